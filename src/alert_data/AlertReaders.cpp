#include "alert_data/AlertReaders.h"

#include <limits>
#include <span>

#include "alert_data/LocalTime.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MessageToServer.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

std::string Attribute(const IXmlNodePtr& node, const char* name) { return node->GetAttributes().Value(name); }

// The attributes that an alert record reads, each a view of the value the element gives
// first; empty when absent.
struct TAlertAttributes {
  // Views into the element's own storage, so they hold only while the node lives; ReadAlertRecord
  // copies them into strings before it returns.
  std::string_view Symbol, Type, Time, Description, Quality, RelVol, Num, DayRange, Historical;
};

// Maps an attribute name to the field it fills, or null for a name that no record reads. Switching
// on the length first leaves at most two string comparisons per attribute. A new attribute has to
// go under the case of its exact length, or it is never matched.
std::string_view* AlertField(TAlertAttributes& fields, std::string_view name) {
  switch (name.size()) {
    case 3:
      return name == "NUM" ? &fields.Num : nullptr;
    case 4:
      return name == "TYPE" ? &fields.Type : name == "TIME" ? &fields.Time : nullptr;
    case 6:
      return name == "SYMBOL" ? &fields.Symbol : name == "RELVOL" ? &fields.RelVol : nullptr;
    case 7:
      return name == "QUALITY" ? &fields.Quality : nullptr;
    case 9:
      return name == "DAY_RANGE" ? &fields.DayRange : nullptr;
    case 10:
      return name == "HISTORICAL" ? &fields.Historical : nullptr;
    case 11:
      return name == "DESCRIPTION" ? &fields.Description : nullptr;
    default:
      return nullptr;
  }
}

// One pass over the element's attributes as written (a reply carries many alerts, each
// with up to ten of them). Going backwards leaves the first of a repeated name in place.
TAlertAttributes ReadAlertAttributes(const IXmlNode& node) {
  TAlertAttributes fields;
  const std::span<const TXmlAttributeView> written = node.GetAttributes().Written();
  for (auto it = written.rbegin(); it != written.rend(); ++it)
    if (std::string_view* field = AlertField(fields, it->Name)) *field = it->Value;
  return fields;
}

// Tries the plain decimal reader on the view first, which needs no string copy. Text it refuses
// goes to ServerStrToFloatOrNaN, where the empty text gives NaN and a bad one raises. The error is
// raised again with the attribute name added, for instance " in QUALITY", because the conversion
// itself does not know which attribute it was reading.
double AlertFloat(std::string_view text, const char* attribute) {
  double value;
  if (ReadPlainDecimal(text, value)) return value;
  try {
    return ServerStrToFloatOrNaN(std::string(text));
  } catch (const EConvertError& e) {
    throw EConvertError(ExceptionMessage(e) + " in " + attribute);
  }
}

// Alerts of one reply mostly share their second, so the last conversion is kept.
struct TLocalTimeMemo {
  int32_t Seconds = 0;
  double Local = 0;
  // The starting pair 0 and 0 makes a first stamp of 0 give local time 0 without a conversion.
  // After that a call converts only when the second differs from the one before it, so stamps 50,
  // 50, 51 cost two conversions.
  double Convert(int32_t seconds) {
    if (seconds != Seconds) {
      Seconds = seconds;
      Local = UnixToLocal(seconds);
    }
    return Local;
  }
};

// Counts the cut in `cut`.
std::string_view Bounded(std::string_view text, size_t bound, size_t& cut) {
  // Lengths are in bytes, and a text exactly as long as the bound is left whole. With a bound of
  // 256, a text of 300 bytes gives a view of its first 256 and adds one to the count.
  if (text.size() <= bound) return text;
  ++cut;
  return text.substr(0, bound);
}

// Cuts the views before any string is built, so an overlong text is never copied in full. The cuts
// are counted before the numbers are converted, so they stay counted when a conversion raises. The
// fields are converted in the order written, so with several bad numbers the error names QUALITY
// before RELVOL, and RELVOL before DAY_RANGE.
TAlertRecord ReadAlertRecord(const IXmlNode& node, TLocalTimeMemo& times, size_t& cut) {
  TAlertAttributes fields = ReadAlertAttributes(node);
  fields.Symbol = Bounded(fields.Symbol, kMaxAlertCodeLength, cut);
  fields.Type = Bounded(fields.Type, kMaxAlertCodeLength, cut);
  fields.Description = Bounded(fields.Description, kMaxAlertDescriptionLength, cut);
  // Read once because the record keeps both the Unix seconds and the local time made from them. A
  // missing or malformed TIME becomes 0 and does not make the alert unreadable.
  const int32_t timeStamp = ServerStrToIntDef(fields.Time, 0);
  // Built whole: constructing the strings costs less than assigning to empty ones.
  return TAlertRecord{.Symbol = std::string(fields.Symbol),
                      .AlertType = std::string(fields.Type),
                      .TimeStamp = timeStamp,
                      .Time = times.Convert(timeStamp),
                      .Description = std::string(fields.Description),
                      .Quality = AlertFloat(fields.Quality, "QUALITY"),
                      .RelVol = AlertFloat(fields.RelVol, "RELVOL"),
                      .Num = ServerStrToIntDef(fields.Num, 0),
                      .DayRange = AlertFloat(fields.DayRange, "DAY_RANGE"),
                      .Historical = ServerStrToIntDef(fields.Historical, 0)};
}

// The alerts of one element. With `unreadable`, an alert that cannot be read is left out
// and noted there with `windowId`; without it, its conversion error is raised.
TAlertRecords ReadRecordsOf(const IXmlNode& node, size_t& cut, std::string_view windowId = {},
                            TUnreadableAlerts* unreadable = nullptr) {
  const int count = node.GetChildCount();
  TAlertRecords rows;
  rows.reserve(static_cast<size_t>(count));
  // One memo for each element's alerts, shared by its records; it is not kept from one window to
  // the next.
  TLocalTimeMemo times;
  for (int i = 0; i < count; ++i) {
    const IXmlNode& alert = *node.ChildAt(i);
    if (!unreadable) {
      // No handler here, so the first bad number ends the whole read and the rows gathered so far
      // are lost with it.
      rows.push_back(ReadAlertRecord(alert, times, cut));
      continue;
    }
    try {
      rows.push_back(ReadAlertRecord(alert, times, cut));
    } catch (const EConvertError& e) {
      // The count is compared before it grows, so just the first unreadable alert fills First,
      // while later ones only raise the count. Since the counter belongs to the caller, first
      // means first of the reply and not of this window. Errors other than EConvertError are not
      // caught here and end the read.
      if (unreadable->Count++ == 0)
        unreadable->First = {std::string(windowId),
                             std::string(Bounded(alert.GetAttributes().ValueView("SYMBOL"), kMaxAlertCodeLength, cut)),
                             ExceptionClassName(e), ExceptionMessage(e)};
    }
  }
  return rows;
}

IXmlNodePtr TopChild(const IXmlNodePtr& root, const char* name) { return FindXmlNode(root, {0, name}); }

}  // namespace

// The result of ParseInt32 is not looked at: value starts as the fallback and keeps it when
// nothing is parsed into it.
int32_t ServerStrToIntDef(std::string_view text, int32_t fallback) {
  int32_t value = fallback;
  ParseInt32(text, value);
  return value;
}

double ServerStrToFloatOrNaN(const std::string& text) {
  // An absent attribute arrives here as the empty text, so a missing number is told apart from a
  // real 0. Test the result with isnan, since NaN compares unequal even to itself.
  if (text.empty()) return -std::numeric_limits<double>::quiet_NaN();
  return ServerStrToFloat(text);
}

TAlertRecords ReadAlertRecords(const IXmlNodePtr& node, size_t* cutTexts) {
  if (!node) return {};
  size_t cut = 0;
  TAlertRecords records = ReadRecordsOf(*node, cut);
  // Added to what the caller already counted, not assigned, so one counter can serve several
  // calls. It stays unchanged when a conversion error ends the read.
  if (cutTexts) *cutTexts += cut;
  return records;
}

std::vector<TWindowAlerts> ReadWindowAlerts(const IXmlNodePtr& node, TUnreadableAlerts* unreadable,
                                            size_t* cutTexts) {
  std::vector<TWindowAlerts> entries;
  if (!node) return entries;
  // Stands in when the caller wants no notes. ReadRecordsOf raises on a null pointer, so without
  // this local one a single bad number would lose the batches of all windows.
  TUnreadableAlerts unnoted;
  if (!unreadable) unreadable = &unnoted;
  const int count = node->GetChildCount();
  entries.reserve(static_cast<size_t>(count));
  size_t cut = 0;
  for (int i = 0; i < count; ++i) {
    const IXmlNode& child = *node->ChildAt(i);
    const std::string_view windowId = child.GetAttributes().ValueView("ID");
    // An element without alerts still gets an entry with an empty batch, and so does one whose
    // alerts were all unreadable. A repeated ID gives separate entries; nothing is merged here.
    entries.push_back({std::string(windowId), ReadRecordsOf(child, cut, windowId, unreadable)});
  }
  if (cutTexts) *cutTexts += cut;
  return entries;
}

std::string UnreadableAlertsText(const TUnreadableAlerts& unreadable) {
  if (unreadable.Count == 0) return {};
  const TUnreadableAlert& first = unreadable.First;
  std::string text = "Exception in ReceiveAlertData:  " + first.ClassName + ", " + first.Message +
                     "; alert dropped: symbol \"" + first.Symbol + "\", window \"" + first.WindowId + "\"";
  // The number includes the alert already described: with a count of 3 the text names the first
  // and ends with "3 alerts of this reply dropped". With a count of 1 this part is left off.
  if (unreadable.Count > 1) text += "; " + std::to_string(unreadable.Count) + " alerts of this reply dropped";
  return text;
}

std::string LeftOutAlertsText(const std::string& reply, const TXmlLeftOut& leftOut, size_t alertDepth) {
  return reply + " is larger than the XML tree takes (" + leftOut.Bound + "): " +
         std::to_string(leftOut.AtDepth(alertDepth)) + " alerts after the bound were dropped";
}

void ReportCutAlertTexts(size_t count, bool& reported) {
  // A count of 0 returns before the flag is set, so a reply without cuts does not use up the one
  // report.
  if (count == 0 || reported) return;
  reported = true;
  DebugOutput(std::to_string(count) + " alert texts of a reply were cut to the longest an alert keeps (descriptions " +
              std::to_string(kMaxAlertDescriptionLength) + " bytes, symbols and types " +
              std::to_string(kMaxAlertCodeLength) + "); further cuts are not reported");
}

TAccountStatusReading ReadAccountStatus(const IXmlNodePtr& root) {
  TAccountStatusReading reading;
  const IXmlNodePtr node = TopChild(root, "ACCOUNT_STATUS");
  if (!node) return reading;
  const TXmlAttributes& attributes = node->GetAttributes();
  const auto* nextPayment = attributes.Find("NEXT_PAYMENT");
  // A missing NEXT_PAYMENT and one that is not a number both become 0.
  const int32_t payment = ServerStrToIntDef(nextPayment ? nextPayment->second : "0", 0);
  static const std::pair<const char*, TAccountState> kStates[] = {
      {"bad username", TAccountState::BadUsername},
      {"bad password", TAccountState::BadPassword},
      {"require payment", TAccountState::RequirePayment},
      {"another user", TAccountState::AnotherUser},
      {"good", TAccountState::Good}};
  const std::string state = attributes.Value("STATE");
  // The state has to match a table text exactly, including case. For any other text Known stays
  // false and State stays None, so a caller must look at Known before it takes the state as
  // reported.
  for (const auto& [text, value] : kStates) {
    if (state != text) continue;
    reading.Known = true;
    reading.State = value;
    reading.NextPayment = value == TAccountState::Good ? payment : 0;
    break;
  }
  return reading;
}

bool ReadRestart(const IXmlNodePtr& root, TRestartKeys& keys) {
  const IXmlNodePtr node = TopChild(root, "RESTART");
  if (!node) return false;
  const TXmlAttributes& attributes = node->GetAttributes();
  // Find tells a missing attribute from an empty one: a missing one leaves the key as it was,
  // while one present but empty overwrites it with the empty text.
  const auto take = [&attributes](const char* name, std::string& key) {
    if (const auto* pair = attributes.Find(name)) key = pair->second;
  };
  take("LAST_ID", keys.RestartAfter);
  take("KEY", keys.RestartKey);
  take("SEQUENCE", keys.Sequence);
  return true;
}

TServerTimeReading ReadServerTime(const IXmlNodePtr& root) {
  const IXmlNodePtr node = TopChild(root, "TIME");
  if (!node) return {};
  // The two parts are read separately, so an unreadable MILLISECONDS still leaves the seconds
  // usable.
  return {ServerStrToIntDef(Attribute(node, "SECONDS"), 0), ServerStrToIntDef(Attribute(node, "MILLISECONDS"), 0)};
}

TLoginStatusReading ReadLoginStatus(const IXmlNodePtr& root) {
  TLoginStatusReading reading;
  const IXmlNodePtr node = TopChild(root, "STATUS");
  if (!node) return reading;
  // Any value but "1", such as "true" or "01", counts as false, and so does a missing attribute.
  reading.DisconnectForGood = Attribute(node, "DISCONNECT_FOR_GOOD") == "1";
  reading.GracefulRestart = Attribute(node, "GRACEFUL_RESTART") == "1";
  reading.ErrorMessage = Attribute(node, "VQ-ErrorMsg");
  return reading;
}

std::string DisconnectedForGoodText(const std::string& serverMessage) {
  if (serverMessage.empty()) return "Disconnected by server.";
  return "Message from server:  " + serverMessage;
}
