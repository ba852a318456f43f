#pragma once
// The XML replies of the simulated alert service and the reading of alert configuration
// strings. Replies are bare elements under one top element "API": never a prolog,
// DOCTYPE, processing instruction or CDATA section.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AlertGenerator.h"

namespace sim_replies {

// An attribute value with "&", "<", ">" and '"' written as entities and every byte below
// 0x20 as a character reference, so that the value reaches the client unchanged (a raw
// zero byte would end the client's document).
std::string EscapeAttribute(const std::string& value);

using TAttributes = std::vector<std::pair<std::string, std::string>>;
// "<TAG NAME="value" .../>", values escaped.
std::string EmptyElement(const std::string& tag, const TAttributes& attributes);
// One alert as an ALERT element with every attribute the client reads, and its ID.
std::string AlertElement(const TSimAlert& alert);

// ---- login ------------------------------------------------------------------------------

struct TLoginReply {
  std::string AccountState;  // "good", "bad username", ...; empty: no ACCOUNT_STATUS
  std::string NextPayment;   // written only with a "good" state
  // RESTART is written when Key is set.
  std::optional<std::string> LastId;
  std::string Key;
  std::string Sequence;
  bool DisconnectForGood = false;
  std::string ErrorMessage;  // "VQ-ErrorMsg", written when not empty
  bool GracefulRestart = false;
  // TIME is written when Seconds is set.
  std::optional<int64_t> Seconds;
  int Milliseconds = 0;
};
std::string LoginReply(const TLoginReply& reply);

// ---- window registration ----------------------------------------------------------------

// "+" as a blank and "%" with two hexadecimal digits as that byte; a "%" without two
// digits after it stays as written.
std::string UrlDecode(const std::string& text);

// The server's short form of an alert configuration string: its "&"-joined pieces without
// empty ones and pieces lacking "=", each key once (at its first place, with its last
// value). The short form of a short form is itself.
std::string ShortConfigForm(const std::string& config);

// The URL-decoded value of the last "WN=" piece; empty when there is none.
std::string WindowNameOf(const std::string& config);

// STATUS with SHORT_FORM and WINDOW_NAME, or with "VQ-ErrorMsg" when `error` is set.
std::string ConfigReply(const std::string& shortForm, const std::string& windowName,
                        const std::string& error = {});

// ---- alerts -----------------------------------------------------------------------------

// DATA with one WINDOW element per id in `windowIds` (each with its alerts, possibly none)
// followed by one for every other window id the alerts name, in order of first
// appearance; then VIEW_MRU and RESTART with LAST_ID `lastId`. `lowerCaseIds` writes the
// ID attributes in lower case.
std::string AlertsReply(const std::vector<std::string>& windowIds,
                        const std::vector<TSimAlert>& alerts, int64_t lastId,
                        bool lowerCaseIds);

// Whether two window ids are equal regardless of letter case, as the client matches them.
bool SameWindowId(const std::string& a, const std::string& b);

}  // namespace sim_replies
