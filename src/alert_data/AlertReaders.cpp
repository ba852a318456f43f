#include "alert_data/AlertReaders.h"

#include <limits>

#include "alert_data/LocalTime.h"
#include "server_connection/MessageToServer.h"

namespace {

std::string Attribute(const IXmlNodePtr& node, const char* name) { return node->GetAttributes().Value(name); }

// One pass over the element's attributes (a reply carries many alerts, each with up to ten
// of them); a missing attribute reads as the empty text.
TAlertRecord ReadAlertRecord(const IXmlNodePtr& node) {
  const TXmlAttributes& attributes = node->GetAttributes();
  std::string_view time, quality, relVol, num, dayRange, historical;
  TAlertRecord record;
  for (int i = 0; i < attributes.Count(); ++i) {
    const auto& [name, value] = attributes.At(i);
    if (name == "SYMBOL") record.Symbol = value;
    else if (name == "TYPE") record.AlertType = value;
    else if (name == "TIME") time = value;
    else if (name == "DESCRIPTION") record.Description = value;
    else if (name == "QUALITY") quality = value;
    else if (name == "RELVOL") relVol = value;
    else if (name == "NUM") num = value;
    else if (name == "DAY_RANGE") dayRange = value;
    else if (name == "HISTORICAL") historical = value;
  }
  record.TimeStamp = ServerStrToIntDef(time, 0);
  record.Time = UnixToLocal(record.TimeStamp);
  record.Quality = ServerStrToFloatOrNaN(std::string(quality));
  record.RelVol = ServerStrToFloatOrNaN(std::string(relVol));
  record.Num = ServerStrToIntDef(num, 0);
  record.DayRange = ServerStrToFloatOrNaN(std::string(dayRange));
  record.Historical = ServerStrToIntDef(historical, 0);
  return record;
}

IXmlNodePtr TopChild(const IXmlNodePtr& root, const char* name) { return FindXmlNode(root, {0, name}); }

}  // namespace

int32_t ServerStrToIntDef(std::string_view text, int32_t fallback) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size()) return fallback;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return fallback;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return fallback;
  return static_cast<int32_t>(value);
}

double ServerStrToFloatOrNaN(const std::string& text) {
  if (text.empty()) return -std::numeric_limits<double>::quiet_NaN();
  return ServerStrToFloat(text);
}

TAlertRecords ReadAlertRecords(const IXmlNodePtr& node) {
  TAlertRecords rows;
  if (!node) return rows;
  const int count = node->GetChildCount();
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) rows.push_back(ReadAlertRecord(node->GetChild(i)));
  return rows;
}

std::vector<TWindowAlerts> ReadWindowAlerts(const IXmlNodePtr& node) {
  std::vector<TWindowAlerts> entries;
  if (!node) return entries;
  const int count = node->GetChildCount();
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const IXmlNodePtr child = node->GetChild(i);
    entries.push_back({Attribute(child, "ID"), ReadAlertRecords(child)});
  }
  return entries;
}

TAccountStatusReading ReadAccountStatus(const IXmlNodePtr& root) {
  TAccountStatusReading reading;
  const IXmlNodePtr node = TopChild(root, "ACCOUNT_STATUS");
  if (!node) return reading;
  const TXmlAttributes& attributes = node->GetAttributes();
  const auto* nextPayment = attributes.Find("NEXT_PAYMENT");
  const int32_t payment = ServerStrToIntDef(nextPayment ? nextPayment->second : "0", 0);
  static const std::pair<const char*, uint8_t> kStates[] = {
      {"bad username", asBadUsername}, {"bad password", asBadPassword}, {"require payment", asRequirePayment},
      {"another user", asAnotherUser}, {"good", asGood}};
  const std::string state = attributes.Value("STATE");
  for (const auto& [text, value] : kStates) {
    if (state != text) continue;
    reading.Known = true;
    reading.State = value;
    reading.NextPayment = value == asGood ? payment : 0;
    break;
  }
  return reading;
}

bool ReadRestart(const IXmlNodePtr& root, TRestartKeys& keys) {
  const IXmlNodePtr node = TopChild(root, "RESTART");
  if (!node) return false;
  const TXmlAttributes& attributes = node->GetAttributes();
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
  return {ServerStrToIntDef(Attribute(node, "SECONDS"), 0), ServerStrToIntDef(Attribute(node, "MILLISECONDS"), 0)};
}

TLoginStatusReading ReadLoginStatus(const IXmlNodePtr& root) {
  TLoginStatusReading reading;
  const IXmlNodePtr node = TopChild(root, "STATUS");
  if (!node) return reading;
  reading.DisconnectForGood = Attribute(node, "DISCONNECT_FOR_GOOD") == "1";
  reading.GracefulRestart = Attribute(node, "GRACEFUL_RESTART") == "1";
  reading.ErrorMessage = Attribute(node, "VQ-ErrorMsg");
  return reading;
}

std::string DisconnectedForGoodText(const std::string& serverMessage) {
  if (serverMessage.empty()) return "Disconnected by server.";
  return "Message from server:  " + serverMessage;
}
