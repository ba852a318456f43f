#pragma once
// Readers of the server's login and alert replies: parsed XML in, plain values out. They
// change no state, so the connection object applies what they return.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alert_data/AlertRecord.h"
#include "alert_data/XmlNode.h"

// A decimal 32-bit integer (optional sign, digits only); `fallback` for anything else.
int32_t ServerStrToIntDef(std::string_view text, int32_t fallback);

// The empty text gives NaN; any other text ServerStrToFloat, which raises EConvertError
// when it is not a number.
double ServerStrToFloatOrNaN(const std::string& text);

// The longest texts an alert record keeps; a longer one is cut there. A window shows no
// more of a description than this, and symbols and type codes are a few letters. Every
// grid keeps up to a thousand alerts, so these bound what a window can hold.
inline constexpr size_t kMaxAlertDescriptionLength = 16384;
inline constexpr size_t kMaxAlertCodeLength = 256;  // SYMBOL and TYPE

// One record per child element of `node` (tag names are not looked at), in document
// order; none when `node` is null. Raises EConvertError, naming the attribute, for a
// QUALITY, RELVOL or DAY_RANGE that is not a number. Texts past the bounds above are cut
// and, with `cutTexts`, counted there.
TAlertRecords ReadAlertRecords(const IXmlNodePtr& node, size_t* cutTexts = nullptr);

// One window's part of an alert reply.
struct TWindowAlerts {
  std::string WindowId;  // the ID attribute, as the server wrote it
  TAlertRecords Alerts;
};

// An alert element whose QUALITY, RELVOL or DAY_RANGE is not a number.
struct TUnreadableAlert {
  std::string WindowId;
  std::string Symbol;
  std::string ClassName;  // of the conversion error
  std::string Message;    // names the value and its attribute
};
// The unreadable alerts of one reply: how many, and the first of them.
struct TUnreadableAlerts {
  size_t Count = 0;
  TUnreadableAlert First;
};

// One entry per child element of `node` (the DATA element), in document order; none
// when `node` is null. An unreadable alert is left out of its window's batch and, when
// `unreadable` is given, counted there; the others keep their order. Texts are cut as by
// ReadAlertRecords.
std::vector<TWindowAlerts> ReadWindowAlerts(const IXmlNodePtr& node, TUnreadableAlerts* unreadable = nullptr,
                                            size_t* cutTexts = nullptr);

// The status text for the alerts one reply lost: the first names its alert, and the
// count follows when there were more.
std::string UnreadableAlertsText(const TUnreadableAlerts& unreadable);

// Where alerts stand in the replies that carry them, counted as TXmlLeftOut counts depth:
// <API><DATA><WINDOW><ALERT/> in an alert reply, <API><HISTORY><ALERT/> in a history reply.
inline constexpr size_t kAlertDepthInAlertReply = 4;
inline constexpr size_t kAlertDepthInHistoryReply = 3;

// The status text for a reply that ParseXmlUpToBounds cut: `reply` names it ("An alert
// reply"); the alerts at `alertDepth` after the bound are counted as dropped.
std::string LeftOutAlertsText(const std::string& reply, const TXmlLeftOut& leftOut, size_t alertDepth);

// Tells the debug window that `count` alert texts of one reply were cut to the bounds
// above, unless `reported` says it was told before (or count is 0); sets `reported`.
void ReportCutAlertTexts(size_t count, bool& reported);

// ---- login reply; `root` is what ParseXml returned -------------------------------------

// Account states of the login reply. The values are those the account event has always
// carried (0 to 5); keep them.
enum class TAccountState : uint8_t {
  None = 0,  // no state reported yet, and after every restart or reset
  Good = 1,
  AnotherUser = 2,  // another user is logged in with this account
  BadUsername = 3,
  BadPassword = 4,
  RequirePayment = 5,
};

struct TAccountStatusReading {
  bool Known = false;  // ACCOUNT_STATUS present with a STATE of the table
  TAccountState State = TAccountState::None;
  int32_t NextPayment = 0;  // NEXT_PAYMENT for "good", 0 otherwise
};
TAccountStatusReading ReadAccountStatus(const IXmlNodePtr& root);

struct TRestartKeys {
  std::string RestartAfter;
  std::string RestartKey;
  std::string Sequence;
};
// When RESTART is present, each of its attributes replaces the matching key (a missing
// one keeps the value in `keys`) and the result is true; otherwise `keys` stays.
bool ReadRestart(const IXmlNodePtr& root, TRestartKeys& keys);

struct TServerTimeReading {
  int32_t Seconds = 0;       // 0 when missing or not a number
  int32_t Milliseconds = 0;  // 0 when missing or not a number
};
TServerTimeReading ReadServerTime(const IXmlNodePtr& root);

struct TLoginStatusReading {
  bool DisconnectForGood = false;  // DISCONNECT_FOR_GOOD is exactly "1"
  bool GracefulRestart = false;    // GRACEFUL_RESTART is exactly "1"
  std::string ErrorMessage;        // "VQ-ErrorMsg"
};
TLoginStatusReading ReadLoginStatus(const IXmlNodePtr& root);

// The status text of a session ended for good.
std::string DisconnectedForGoodText(const std::string& serverMessage);
