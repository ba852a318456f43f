#pragma once
// The display defaults shared by every alert grid: grid lines, the offset added to alert
// times, and the time formats a grid picks from; plus the list of grids told of changes.
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class QObject;

// Raised when a component handed to AddDefaultsListener does not implement IDefaultsListener.
VQ_DECLARE_EXCEPTION(EIntfCastError, EVqError);

// Time formats for alert times, in QDateTime::toString notation, shortest first (index 0)
// and most detailed last.
using TPossibleTimeFormats = std::vector<std::string>;

// Told that the display defaults changed. Implemented by QObject-derived components
// (the alert grid); the list does not own them.
class IDefaultsListener {
public:
  virtual void DefaultsChanged() = 0;

protected:
  ~IDefaultsListener() = default;
};

// The format that replaces every format when one is rejected: a quoted literal, so any time
// formatted with it reads "Invalid time format!".
inline constexpr const char* kInvalidTimeFormat = "'Invalid time format!'";

// Whether grid lines are drawn: true.
bool GetShowGridLines();

// Days added to an alert's local time before it is formatted: 0.0.
double GetTimeOffset();

// The current formats. The reference stays valid until the next SetPossibleTimeFormats.
const TPossibleTimeFormats& GetPossibleTimeFormats();

// A non-empty text lists formats separated by "|", most detailed first; they are stored in
// reverse order. When any of them is rejected (TimeFormatRejected) the formats become the
// single kInvalidTimeFormat. An empty text takes the formats from the default QLocale
// (TimeFormatsForLocale). Then every listener is told.
void SetPossibleTimeFormats(const std::string& text);

// A format is rejected when it is empty or when a quote opens a literal that never closes
// ("''" stands for one quote, inside or outside a literal). Whatever else QDateTime::toString
// makes of a pattern is accepted.
bool TimeFormatRejected(const std::string& format);

// The formats built from a locale's short time format STF and short date format SDF:
// "M/d/yyyy" gives STF, STF " M/d", STF " M/d/yy", STF " M/d/yyyy"; "d/M/yyyy" gives STF,
// STF " d", STF " d/M", STF " d/M/yy", STF " d/M/yyyy"; any other SDF gives STF, STF " " SDF.
// The comparisons are exact and case-sensitive.
TPossibleTimeFormats TimeFormatsForLocale(const std::string& shortTimeFormat,
                                          const std::string& shortDateFormat);

// Registers a component that implements IDefaultsListener; raises EIntfCastError (and adds
// nothing) for one that does not, or for null. A destroyed component leaves the list by
// itself. Registering a component twice tells it twice.
void AddDefaultsListener(QObject* component);

// Calls DefaultsChanged of every live registered component, in the order of registration.
// A component registered or destroyed during the calls is handled safely.
void NotifyDefaultsListeners();

// Empties `list`, then adds every piece of `text` cut at each `separator`, empty pieces
// included; the piece after the last separator is always added ("" gives one empty piece).
void SplitString(const std::string& text, char separator, std::vector<std::string>& list);

// Module start: formats from the locale, nobody told. Module end: the listener list is
// dropped (not its components) and the formats emptied.
void StartMiscDefaults();
void StopMiscDefaults();
