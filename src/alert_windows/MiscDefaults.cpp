/*
 * Keeps the time formats that the alert grids share and tells registered components when they are
 * replaced. SetPossibleTimeFormats builds the new set from its text or from the locale, stores it
 * and only then calls the listeners, so they read the new formats. The listeners are held by weak
 * pointers. StartMiscDefaults must run before the formats are read, as the set is empty until
 * then. Nothing locks the two globals, so all calls belong on one thread.
 */
#include "alert_windows/MiscDefaults.h"

#include <algorithm>
#include <memory>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include "platform/TextConversions.h"

namespace {

using TListenerList = std::vector<QPointer<QObject>>;

TPossibleTimeFormats gTimeFormats;
std::unique_ptr<TListenerList> gListeners;  // created on first registration

// QDateTime::toString never fails, so the rejection rule stands in for a trial formatting;
// one rejected format spoils the whole set.
bool AllFormatsAccepted(const TPossibleTimeFormats& formats) {
  return std::none_of(formats.begin(), formats.end(), TimeFormatRejected);
}

TPossibleTimeFormats FormatsFromText(const std::string& text) {
  std::vector<std::string> pieces;
  SplitString(text, '|', pieces);
  // The reverse iterators put the shortest format first: "h:mm M/d|h:mm" is stored as "h:mm",
  // "h:mm M/d".
  TPossibleTimeFormats formats(pieces.rbegin(), pieces.rend());
  // A stray separator is enough for a rejection: "h:mm|" yields an empty piece, and the whole set
  // becomes the invalid format.
  if (!AllFormatsAccepted(formats)) formats = {kInvalidTimeFormat};
  return formats;
}

TPossibleTimeFormats FormatsFromLocale() {
  const QLocale locale;
  return TimeFormatsForLocale(Bytes(locale.timeFormat(QLocale::ShortFormat)),
                              Bytes(locale.dateFormat(QLocale::ShortFormat)));
}

}  // namespace

bool GetShowGridLines() { return true; }

double GetTimeOffset() { return 0.0; }

const TPossibleTimeFormats& GetPossibleTimeFormats() { return gTimeFormats; }

void SetPossibleTimeFormats(const std::string& text) {
  gTimeFormats = text.empty() ? FormatsFromLocale() : FormatsFromText(text);
  NotifyDefaultsListeners();
}

bool TimeFormatRejected(const std::string& format) {
  if (format.empty()) return true;
  bool inLiteral = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '\'') continue;
    // In "h 'o''clock'" the first quote opens the literal, the pair is skipped and the last quote
    // closes it, so the format is accepted; "h 'o" ends inside the literal and is rejected.
    if (i + 1 < format.size() && format[i + 1] == '\'')
      ++i;  // an escaped quote, in a literal or outside one
    else
      inLiteral = !inLiteral;
  }
  return inLiteral;
}

TPossibleTimeFormats TimeFormatsForLocale(const std::string& shortTimeFormat,
                                          const std::string& shortDateFormat) {
  const std::string& stf = shortTimeFormat;
  if (shortDateFormat == "M/d/yyyy")
    return {stf, stf + " M/d", stf + " M/d/yy", stf + " M/d/yyyy"};
  if (shortDateFormat == "d/M/yyyy")
    return {stf, stf + " d", stf + " d/M", stf + " d/M/yy", stf + " d/M/yyyy"};
  return {stf, stf + " " + shortDateFormat};
}

void AddDefaultsListener(QObject* component) {
  if (!dynamic_cast<IDefaultsListener*>(component))
    throw EIntfCastError("Interface not supported");
  if (!gListeners) gListeners = std::make_unique<TListenerList>();
  // Entries of destroyed components are dropped at each registration, which keeps the list from
  // growing as grids come and go.
  std::erase_if(*gListeners, [](const QPointer<QObject>& entry) { return entry.isNull(); });
  gListeners->emplace_back(component);
}

void NotifyDefaultsListeners() {
  if (!gListeners) return;
  const TListenerList snapshot = *gListeners;  // a listener may register or go meanwhile
  // A component registered during the calls is not in the snapshot and is first told at the next
  // change.
  for (const QPointer<QObject>& entry : snapshot) {
    // A component part-way through destruction no longer casts, and is skipped.
    if (auto* listener = dynamic_cast<IDefaultsListener*>(entry.data()))
      listener->DefaultsChanged();
  }
}

void SplitString(const std::string& text, char separator, std::vector<std::string>& list) {
  list.clear();
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    list.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // With no separator left, the rest is the last piece: "a||b" gives "a", "" and "b".
  list.push_back(text.substr(start));
}

void StartMiscDefaults() { SetPossibleTimeFormats(""); }

void StopMiscDefaults() {
  // Notifications do nothing after this, until a new registration creates the list again.
  gListeners.reset();
  gTimeFormats.clear();
}
