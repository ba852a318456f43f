/*
 * Turns a list of alerts into CSV text and puts that text into a file. ContentsCsv fixes one
 * column order and uses it for the header line and for each alert, so ExportHeaderFields and
 * AddAlertFields must yield the same number of fields for each kind. CsvLine then quotes and joins
 * the fields, and WriteContentsFile works on the finished bytes. Text becomes UTF-8 when its field
 * is made, so the later steps need no knowledge of encodings.
 */
#include "alert_windows/ContentsExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTime>

#include "platform/TextConversions.h"

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// Brackets around a time zone in time formats, opening and closing at the same index.
const QString kOpeningBrackets = QStringLiteral("([\uFF08");
const QString kClosingBrackets = QStringLiteral(")]\uFF09");

bool IsAsciiLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The locale's long time format as a time of day shows it: without its time-zone part
// (and brackets that held only the zone), and without letters that are no directive of
// ours, which would stand in the text as they are.
QString LongTimeFormat(const QLocale& locale) {
  // 't' is absent because a zone needs the bracket handling below; other unquoted letters that are
  // not listed are dropped.
  static const QString kDirectiveLetters = QStringLiteral("hHmszaApP");
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    // The quote itself is copied too, so literal text reaches QLocale still quoted and its letters
    // are not taken for directives.
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c == QLatin1Char('\'') || !IsAsciiLetter(c)) {
      result += c;
      continue;
    }
    if (c != QLatin1Char('t')) {
      if (kDirectiveLetters.contains(c)) result += c;
      continue;
    }
    // With "h:mm:ss AP (tttt)" the run of t's is skipped, `before` ends in "(" and `after` starts
    // with ")", so both brackets go and "h:mm:ss AP" remains. In "(t x)" the brackets would stay,
    // since they hold more than the zone.
    qsizetype next = i;
    while (next < format.size() && format[next] == QLatin1Char('t')) ++next;
    i = next - 1;
    const QString before = result.trimmed();
    const QString after = format.mid(next).trimmed();
    // back() needs a non-empty string, hence the test for a format that begins with the zone.
    const qsizetype bracket = before.isEmpty() ? -1 : kOpeningBrackets.indexOf(before.back());
    if (bracket >= 0 && after.startsWith(kClosingBrackets[bracket])) {
      result = before.chopped(1);
      // Leaves i on the closing bracket, which the loop's ++i then steps over.
      i = format.indexOf(kClosingBrackets[bracket], next);
    }
  }
  return result.simplified();
}

// Text as the file holds it: UTF-8.
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
std::string ServerText(const std::string& latin1) { return Utf8(Latin1(latin1)); }

// A number as C formats it ("%.<digits>f" or "%.<digits>g"), with the locale's decimal point.
std::string FormatNumber(double value, std::chars_format form, int digits) {
  // The longest fixed result, a sign, 309 digits, the point and 4 decimals, fits with room to
  // spare; an error would give an empty text.
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, form, digits);
  std::string result(text, error == std::errc() ? end : text);
  // to_chars writes "." in every locale. The replacement is a string because a decimal point may
  // take several bytes in UTF-8.
  const std::string point = Utf8(QLocale().decimalPoint());
  if (const size_t dot = result.find('.'); dot != std::string::npos) result.replace(dot, 1, point);
  return result;
}

// NaN gives an empty field, not a missing one, so the columns after it stay under their headers.
std::string NumberOrEmpty(double value, std::chars_format form, int digits) {
  return std::isnan(value) ? std::string() : FormatNumber(value, form, digits);
}

// Time counts days from 30 December 1899 with the time of day as its fraction: 1.5 is noon on 31
// December 1899. Rounding a fraction just below 1 can reach 86400000 ms, which is no valid QTime,
// so the clamp holds it at the day's last millisecond.
void AddTimeFields(const TAlertRecord& alert, std::vector<std::string>& fields) {
  const QLocale locale;
  const double day = std::floor(alert.Time);
  const int ms = static_cast<int>(std::clamp(std::llround((alert.Time - day) * kMillisecondsPerDay), 0LL, 86399999LL));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(day));
  fields.push_back(Utf8(locale.toString(QTime::fromMSecsSinceStartOfDay(ms), LongTimeFormat(locale))));
  fields.push_back(Utf8(locale.toString(date, locale.dateFormat(QLocale::ShortFormat))));
  fields.push_back(std::to_string(alert.TimeStamp));
}

// A kind added here needs its header in ExportHeaderFields, with as many fields, or the later
// columns shift.
void AddAlertFields(const TAlertRecord& alert, TDataTypes kind, std::vector<std::string>& fields) {
  switch (kind) {
    case cdIcon:
      fields.push_back(ServerText(alert.AlertType));
      break;
    case cdTime:
      AddTimeFields(alert, fields);
      break;
    case cdSymbol:
      fields.push_back(ServerText(alert.Symbol));
      break;
    case cdDescription:
      fields.push_back(ServerText(alert.Description));
      break;
    case cdQuality:
      fields.push_back(NumberOrEmpty(alert.Quality, std::chars_format::general, 15));
      break;
    case cdRelVol:
      fields.push_back(NumberOrEmpty(alert.RelVol, std::chars_format::fixed, 4));
      break;
    case cdNum:
      fields.push_back(std::to_string(alert.Num));
      break;
    case cdDailyRange:
      // A DayRange of 0.256 is written as "25.60%", with the locale's decimal point.
      fields.push_back(std::isnan(alert.DayRange) ? std::string()
                                                  : FormatNumber(alert.DayRange * 100, std::chars_format::fixed, 2) + "%");
      break;
    default:
      break;  // blank, age and chart columns export nothing
  }
}

}  // namespace

std::vector<TDataTypes> ExportColumnOrder(const std::vector<TDataTypes>& shown) {
  std::vector<TDataTypes> order;
  // Drops repeats and values outside the known kinds, so the second loop below can offer every
  // kind and add just those still missing.
  const auto add = [&order](TDataTypes kind) {
    if (kind < kDataTypeCount && std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
  };
  for (TDataTypes kind : shown) add(kind);
  for (int kind = 0; kind < kDataTypeCount; ++kind) add(static_cast<TDataTypes>(kind));
  return order;
}

std::vector<std::string> ExportHeaderFields(const std::vector<TDataTypes>& kinds) {
  std::vector<std::string> fields;
  for (TDataTypes kind : kinds) {
    switch (kind) {
      case cdIcon:
        fields.push_back("Alert Type");
        break;
      case cdTime:
        // One kind, three columns: AddTimeFields pushes its values in this same order.
        fields.insert(fields.end(), {"Time", "Date", "C / Unix Time"});
        break;
      case cdSymbol:
      case cdDescription:
      case cdQuality:
      case cdRelVol:
      case cdNum:
      case cdDailyRange:
        fields.push_back(DataTypeCaptions[kind]);
        break;
      default:
        break;
    }
  }
  return fields;
}

std::vector<std::string> ExportAlertFields(const TAlertRecord& alert, const std::vector<TDataTypes>& kinds) {
  std::vector<std::string> fields;
  for (TDataTypes kind : kinds) AddAlertFields(alert, kind, fields);
  return fields;
}

// The field a "b" is written as "a ""b""". The test may look at single bytes because the bytes of
// a multi-byte UTF-8 character are all above 127 and match none of these.
std::string CsvField(const std::string& field) {
  const bool needsQuotes = std::any_of(field.begin(), field.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code >= 1 && code <= 32) || c == '"' || c == ',';
  });
  if (!needsQuotes) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::string ContentsCsv(const TAlertList& alerts, const std::vector<TDataTypes>& shownTypes) {
  const std::vector<TDataTypes> kinds = ExportColumnOrder(shownTypes);
  std::string contents = kUtf8ByteOrderMark + CsvLine(ExportHeaderFields(kinds));
  for (int32_t i = 0; i < alerts.Count(); ++i) contents += CsvLine(ExportAlertFields(alerts.Get(i), kinds));
  return contents;
}

void WriteContentsFile(const std::string& path, const std::string& contents) {
  // Reverses the QFile::encodeName with which the save dialog's path was made.
  const QString name = QFile::decodeName(QByteArray::fromStdString(path));
  QSaveFile file(name);
  file.setDirectWriteFallback(true);  // a writable file in a folder we may not create in
  // Throws, so the code after a check runs only when that step succeeded.
  const auto fail = [&](const char* what) {
    throw EFileSaveError(std::string(what) + " \"" + path + "\". " + file.errorString().toLocal8Bit().toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail("Cannot create file");
  // A short write counts as a failure too; throwing here leaves before commit, which is what puts
  // the new contents in place.
  if (file.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size()))
    fail("Cannot write file");
  if (!file.commit()) fail("Cannot write file");
}
