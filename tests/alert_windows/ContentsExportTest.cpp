// The CSV export of "Save Contents...": column order, header texts, the text of every
// value, quoting, line ends, and the file choice and error report behind the command.
#include <cmath>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/ContentsExport.h"
#include "alert_windows/ContentsSaver.h"
#include "alert_windows/GridCommands.h"

namespace {

using TKinds = std::vector<TDataTypes>;
using TFields = std::vector<std::string>;

// Sets the default locale for one test and restores the old one.
class TLocaleScope {
public:
  explicit TLocaleScope(const QLocale& locale) : old_(QLocale()) { QLocale::setDefault(locale); }
  ~TLocaleScope() { QLocale::setDefault(old_); }

private:
  QLocale old_;
};

TEST(ContentsExport, ColumnOrderHasEveryKindOnce) {
  struct TCase {
    const char* Name;
    TKinds Shown;
    TKinds Expected;
  };
  const TCase cases[] = {
      {"new grid",
       {cdAge, cdTime, cdIcon, cdDailyRange, cdSymbol, cdDescription, cdNum, cdRelVol},
       {cdAge, cdTime, cdIcon, cdDailyRange, cdSymbol, cdDescription, cdNum, cdRelVol, cdBlank, cdQuality,
        cdWeeklyChart, cdDailyChart}},
      {"only a blank column",
       {cdBlank},
       {cdBlank, cdIcon, cdTime, cdSymbol, cdDescription, cdQuality, cdRelVol, cdAge, cdNum, cdDailyRange,
        cdWeeklyChart, cdDailyChart}},
      {"duplicates and more than 12 columns",
       {cdSymbol, cdSymbol, cdIcon, cdSymbol, cdIcon, cdIcon, cdIcon, cdIcon, cdIcon, cdIcon, cdIcon, cdIcon, cdIcon},
       {cdSymbol, cdIcon, cdBlank, cdTime, cdDescription, cdQuality, cdRelVol, cdAge, cdNum, cdDailyRange,
        cdWeeklyChart, cdDailyChart}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ExportColumnOrder(c.Shown), c.Expected) << c.Name;
}

TEST(ContentsExport, HeaderLineOfANewGrid) {
  const TKinds kinds =
      ExportColumnOrder({cdAge, cdTime, cdIcon, cdDailyRange, cdSymbol, cdDescription, cdNum, cdRelVol});
  EXPECT_EQ(CsvLine(ExportHeaderFields(kinds)),
            "Time,Date,\"C / Unix Time\",\"Alert Type\",Range,Symbol,Description,#,\"Relative Volume\",Quality\r\n");
}

TEST(ContentsExport, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"AAPL", "AAPL"},
      {"", ""},
      {"two words", "\"two words\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\r\nbreak", "\"line\r\nbreak\""},
      {std::string("tab\there"), "\"tab\there\""},
      {std::string("\x01", 1), std::string("\"\x01\"", 3)},
      {"caf\xe9", "caf\xe9"},  // bytes above 127 are written as they are
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(CsvField(field), expected) << field;
  EXPECT_EQ(CsvLine({"a", "", "b c"}), "a,,\"b c\"\r\n");
}

// Values in the C locale: times and dates in its formats, numbers with ".", NaN empty.
TEST(ContentsExport, ValuesOfOneAlert) {
  TLocaleScope locale(QLocale::c());
  TAlertRecord alert;
  alert.AlertType = "NHP";
  alert.Symbol = "DELL";
  alert.Description = "New high, \"fast\"";
  alert.Time = 45000.5;  // 2023-03-15 12:00:00
  alert.TimeStamp = 1678881600;
  alert.Quality = 12.5;
  alert.RelVol = 1.23456;
  alert.Num = 0;
  alert.DayRange = 0.5;
  const TKinds kinds = ExportColumnOrder({cdBlank});
  // The C locale: long time "HH:mm:ss" (its zone dropped), short date "d MMM yyyy".
  const std::string time = "12:00:00", date = "15 Mar 2023";
  EXPECT_EQ(ExportAlertFields(alert, kinds),
            (TFields{"NHP", time, date, "1678881600", "DELL", "New high, \"fast\"", "12.5", "1.2346", "0", "50.00%"}));

  alert.Quality = alert.RelVol = alert.DayRange = NAN;
  alert.Time = 0;
  alert.TimeStamp = 0;
  const TFields fields = ExportAlertFields(alert, kinds);
  EXPECT_EQ(fields[1], "00:00:00");
  EXPECT_EQ(fields[2], "30 Dec 1899");
  EXPECT_EQ(fields[3], "0");
  EXPECT_EQ((TFields{fields[6], fields[7], fields[9]}), (TFields{"", "", ""}));
}

TEST(ContentsExport, QualityInGeneralFormat) {
  TLocaleScope locale(QLocale::c());
  const std::pair<double, const char*> cases[] = {
      {3, "3"}, {0.1, "0.1"}, {1234567.25, "1234567.25"}, {1e20, "1e+20"}, {-2.5e-7, "-2.5e-07"},
      {1.0 / 3, "0.333333333333333"},
  };
  for (const auto& [value, expected] : cases) {
    TAlertRecord alert;
    alert.Quality = value;
    EXPECT_EQ(ExportAlertFields(alert, {cdQuality}), TFields{expected}) << value;
  }
}

// With "," as decimal separator every non-empty number field is quoted, and a time format
// with a blank quotes every time.
TEST(ContentsExport, LocaleSeparatorsAreQuoted) {
  TLocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
  TAlertRecord alert;
  alert.Quality = 2.5;
  alert.RelVol = 1.5;
  alert.DayRange = 0.25;
  EXPECT_EQ(CsvLine(ExportAlertFields(alert, {cdQuality, cdRelVol, cdDailyRange})),
            "\"2,5\",\"1,5000\",\"25,00%\"\r\n");
  TLocaleScope american(QLocale(QLocale::English, QLocale::UnitedStates));
  alert.Time = 45000.75;
  const std::string line = CsvLine(ExportAlertFields(alert, {cdTime}));
  EXPECT_EQ(line.substr(0, 1), "\"") << line;
  EXPECT_NE(line.find("PM"), std::string::npos) << line;
}

class ContentsExportGridTest : public AlertGridFixture {
protected:
  void SetUp() override {
    AlertGridFixture::SetUp();
    ASSERT_TRUE(folder.isValid());
    grid->Commands().ContentsSaver().ChooseFile = [this](std::string& path) {
      ++choices;
      if (chosenPath.empty()) return false;
      path = chosenPath;
      return true;
    };
    grid->Commands().ContentsSaver().ShowError = [this](const std::string& message) { errors.push_back(message); };
  }
  std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
  }
  void Save() { grid->SimulateMenuClick("History,\"Save Contents...\""); }

  QTemporaryDir folder;
  std::string chosenPath;
  int choices = 0;
  std::vector<std::string> errors;
};

// Live alerts are written newest first, whatever the direction; only the columns' kinds
// decide the order.
TEST_F(ContentsExportGridTest, WritesTheAlertsInListOrder) {
  TLocaleScope locale(QLocale::c());
  grid->ApplyWindowLayout({{cdSymbol, 40}, {cdNum, 20}}, agdUp, grid->FormattingName());
  grid->AlertsArrived(MakeAlerts(1, 0), false);
  grid->AlertsArrived(MakeAlerts(1, 1), false);  // the newest
  chosenPath = folder.filePath(QStringLiteral("out.csv")).toStdString();
  Save();
  const std::string contents = ReadFile(chosenPath);
  const std::string header = kUtf8ByteOrderMark + std::string("Symbol,#,\"Alert Type\",Time,Date,\"C / Unix Time\",Description,Quality,\"Relative Volume\",Range\r\n");
  ASSERT_EQ(contents.substr(0, header.size()), header);
  const size_t newest = contents.find("\r\nS1,"), oldest = contents.find("\r\nS0,");
  EXPECT_NE(newest, std::string::npos);
  EXPECT_LT(newest, oldest);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 3);
  EXPECT_TRUE(errors.empty());
}

// An empty grid writes the header alone, replacing what the file held.
TEST_F(ContentsExportGridTest, EmptyGridReplacesTheFileWithTheHeader) {
  chosenPath = folder.filePath(QStringLiteral("old.csv")).toStdString();
  {
    QFile old(QString::fromStdString(chosenPath));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(std::string(5000, 'x').c_str());
  }
  Save();
  EXPECT_EQ(ReadFile(chosenPath), kUtf8ByteOrderMark + CsvLine(ExportHeaderFields(ExportColumnOrder(grid->ColumnTypes()))));
}

// Cancelling writes and shows nothing; a write that fails shows the one message and
// leaves the grid as it was.
TEST_F(ContentsExportGridTest, CancelAndWriteFailure) {
  grid->AlertsArrived(MakeAlerts(2), false);
  Save();
  EXPECT_EQ(choices, 1);
  EXPECT_TRUE(errors.empty());

  chosenPath = folder.filePath(QStringLiteral("no/such/folder/out.csv")).toStdString();
  Save();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(chosenPath), std::string::npos) << errors[0];
  EXPECT_EQ(grid->Alerts().Count(), 2);
}

// Lowers the process's file-size limit for one scope, so that writes beyond it fail (with
// EFBIG, the signal ignored), as on a full medium.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// A write that fails part way keeps the old file whole, leaves nothing else behind, and
// is reported once.
TEST_F(ContentsExportGridTest, FailedWriteKeepsTheOldFile) {
  chosenPath = folder.filePath(QStringLiteral("kept.csv")).toStdString();
  const std::string old = "old,contents\r\n";
  {
    QFile file(QString::fromStdString(chosenPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old.data(), static_cast<qint64>(old.size()));
  }
  grid->AlertsArrived(MakeAlerts(300), false);
  ASSERT_GT(ContentsCsv(grid->Alerts(), grid->ColumnTypes()).size(), 8192u);
  {
    TFileSizeLimit limit(4096);
    Save();
  }
  EXPECT_EQ(ReadFile(chosenPath), old);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.csv")});
}

// The lines of a CSV text as a spreadsheet reads them: quoted fields with doubled quotes,
// lines ending with CR LF.
std::vector<TFields> ReadCsv(const std::string& text) {
  std::vector<TFields> lines;
  TFields line;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (quoted) {
      if (c != '"') field += c;
      else if (next == '"') field += text[i++];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || (c == '\r' && next == '\n')) {
      line.push_back(field);
      field.clear();
      if (c == '\r') {
        lines.push_back(line);
        line.clear();
        ++i;
      }
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && line.empty() && !quoted) << "the text does not end with a line end";
  return lines;
}

// The file is UTF-8 with a byte-order mark: the server's Latin-1 texts are converted once,
// and locale texts outside Latin-1 (digits, decimal separator, AM/PM) come through; a
// time zone goes with its brackets; every field reads back as it was.
TEST_F(ContentsExportGridTest, LocaleTextsComeThroughAsUtf8) {
  struct TCase {
    const char* Locale;
    const char* Time;
    const char* Date;
    const char* RelVol;
  };
  const TCase cases[] = {
      {"ar_EG", "\u0661:\u0660\u0665:\u0660\u0667 \u0645", "\u0661\u0665\u200f/\u0663\u200f/\u0662\u0660\u0662\u0663",
       "1\u066b5000"},
      {"fa_IR", "\u06f1\u06f3:\u06f0\u06f5:\u06f0\u06f7", "\u06f2\u06f0\u06f2\u06f3/\u06f3/\u06f1\u06f5", "1\u066b5000"},
      {"ko_KR", "\uc624\ud6c4 1\uc2dc 5\ubd84 7\ucd08", "23. 3. 15.", "1.5000"},
      {"zh_TW", "13:05:07", "2023/3/15", "1.5000"},
      {"C", "13:05:07", "15 Mar 2023", "1.5000"},
  };
  grid->ApplyWindowLayout({{cdTime, 50}, {cdDescription, 50}, {cdRelVol, 40}}, agdDown, grid->FormattingName());
  TAlertRecord alert = MakeAlert("CAF\xc9");
  alert.Description = "Caf\xe9 \"up\", \xbd%";
  alert.Time = 45000 + (13 * 3600 + 5 * 60 + 7) / 86400.0;
  alert.TimeStamp = 1678885507;
  alert.RelVol = 1.5;
  grid->AlertsArrived({alert}, false);
  chosenPath = folder.filePath(QStringLiteral("locale.csv")).toStdString();
  for (const TCase& c : cases) {
    TLocaleScope locale{QLocale(QString::fromLatin1(c.Locale))};
    Save();
    const std::string contents = ReadFile(chosenPath);
    ASSERT_EQ(contents.substr(0, 3), kUtf8ByteOrderMark) << c.Locale;
    const std::vector<TFields> lines = ReadCsv(contents.substr(3));
    ASSERT_EQ(lines.size(), 2u) << c.Locale;
    EXPECT_EQ(lines[0], (TFields{"Time", "Date", "C / Unix Time", "Description", "Relative Volume", "Alert Type",
                                 "Symbol", "Quality", "#", "Range"}))
        << c.Locale;
    EXPECT_EQ(lines[1], (TFields{c.Time, c.Date, "1678885507", "Caf\xc3\xa9 \"up\", \xc2\xbd%", c.RelVol, "NHP",
                                 "CAF\xc3\x89", "", "0", ""}))
        << c.Locale;
    EXPECT_TRUE(errors.empty()) << c.Locale;
  }
}

// The save dialog is made once with its settings and kept.
TEST_F(ContentsExportGridTest, SaveDialogSettings) {
  QFileDialog& dialog = grid->Commands().ContentsSaver().SaveDialog();
  EXPECT_EQ(&grid->Commands().ContentsSaver().SaveDialog(), &dialog);
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
  EXPECT_EQ(dialog.nameFilters(), (QStringList{QStringLiteral("Excel files (*.csv)"), QStringLiteral("All files (*)")}));
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
}

}  // namespace
