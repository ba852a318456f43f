/*
 * Turns alert data and login results into the XML text sent to the client, and takes apart the
 * "&"-joined strings that describe an alert window. The functions work only on their arguments and
 * keep no state between calls. Replies are put together from EmptyElement, which passes attribute
 * values through EscapeAttribute, while tag and attribute names go in as given. AlertsReply first
 * sorts the alerts into windows, ignoring letter case, and then writes them window by window.
 * ShortConfigForm and WindowNameOf share one splitter, so they agree on where a piece begins and
 * ends.
 */
#include "AlertReplies.h"

#include <cctype>
#include <map>

namespace sim_replies {
namespace {

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for another character; UrlDecode
// tests for the -1 before it combines two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps empty pieces: "a=1&&b=2" gives "a=1", "" and "b=2", and an empty string gives one empty
// piece. Callers have to skip what they can't use.
std::vector<std::string> SplitPieces(const std::string& config) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // "<=" rather than "<" lets a trailing "&" yield its last empty piece; the loop ends because
  // `start` is then moved past the size.
  while (start <= config.size()) {
    size_t end = config.find('&', start);
    if (end == std::string::npos) end = config.size();
    pieces.push_back(config.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string Lower(std::string text) {
  // std::tolower is defined only for values of unsigned char and EOF, so a negative char has to be
  // converted first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The alerts grouped by window: the registered windows first (with or without alerts),
// then the other windows the alerts name, in order of first appearance.
struct TWindowGroups {
  // Holds the spelling first seen for each window, in output order; the map below is sorted by key
  // and can't give that order.
  std::vector<std::string> Ids;
  // The pointers refer to elements of the vector given to GroupByWindow, so the groups must not
  // outlive it or see it change.
  std::map<std::string, std::vector<const TSimAlert*>> AlertsByLowerId;
};

TWindowGroups GroupByWindow(const std::vector<std::string>& registered,
                            const std::vector<TSimAlert>& alerts) {
  TWindowGroups groups;
  auto add = [&](const std::string& id) {
    // emplace inserts only when the lower-case key is new. With "W1" registered, an alert for "w1"
    // adds no second window and is listed under "W1".
    if (groups.AlertsByLowerId.emplace(Lower(id), std::vector<const TSimAlert*>{}).second)
      groups.Ids.push_back(id);
  };
  for (const std::string& id : registered) add(id);
  for (const TSimAlert& alert : alerts) {
    add(alert.WindowId);
    groups.AlertsByLowerId[Lower(alert.WindowId)].push_back(&alert);
  }
  return groups;
}

}  // namespace

std::string EscapeAttribute(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x20; the
        // cast keeps the bytes of UTF-8 text as they are.
        if (static_cast<unsigned char>(c) < 0x20)
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        else
          out += c;
    }
  }
  return out;
}

std::string EmptyElement(const std::string& tag, const TAttributes& attributes) {
  std::string out = "<" + tag;
  for (const auto& [name, value] : attributes) out += " " + name + "=\"" + EscapeAttribute(value) + "\"";
  return out + "/>";
}

std::string AlertElement(const TSimAlert& alert) {
  return EmptyElement("ALERT", {{"ID", std::to_string(alert.Id)},
                                {"SYMBOL", alert.Symbol},
                                {"TYPE", alert.Type},
                                {"TIME", std::to_string(alert.Time)},
                                {"DESCRIPTION", alert.Description},
                                {"QUALITY", alert.Quality},
                                {"RELVOL", alert.RelVol},
                                {"NUM", std::to_string(alert.Num)},
                                {"DAY_RANGE", alert.DayRange}});
}

std::string LoginReply(const TLoginReply& reply) {
  std::string body = "<API>";
  if (!reply.AccountState.empty()) {
    TAttributes account{{"STATE", reply.AccountState}};
    if (reply.AccountState == "good") account.emplace_back("NEXT_PAYMENT", reply.NextPayment);
    body += EmptyElement("ACCOUNT_STATUS", account);
  }
  if (!reply.Key.empty()) {
    TAttributes restart;
    if (reply.LastId) restart.emplace_back("LAST_ID", *reply.LastId);
    restart.emplace_back("KEY", reply.Key);
    restart.emplace_back("SEQUENCE", reply.Sequence);
    body += EmptyElement("RESTART", restart);
  }
  // STATUS is written even when no attribute applies, then as a bare "<STATUS/>".
  TAttributes status;
  if (reply.DisconnectForGood) status.emplace_back("DISCONNECT_FOR_GOOD", "1");
  if (!reply.ErrorMessage.empty()) status.emplace_back("VQ-ErrorMsg", reply.ErrorMessage);
  if (reply.GracefulRestart) status.emplace_back("GRACEFUL_RESTART", "1");
  body += EmptyElement("STATUS", status);
  if (reply.Seconds)
    body += EmptyElement("TIME", {{"SECONDS", std::to_string(*reply.Seconds)},
                                  {"MILLISECONDS", std::to_string(reply.Milliseconds)}});
  return body + "</API>";
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". The bound i + 2 < size admits a sequence that
      // ends exactly at the end of the text.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ShortConfigForm(const std::string& config) {
  std::vector<std::pair<std::string, std::string>> pieces;  // key, value
  std::map<std::string, size_t> placeOfKey;
  for (const std::string& piece : SplitPieces(config)) {
    const size_t equals = piece.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string key = piece.substr(0, equals), value = piece.substr(equals + 1);
    // A known key keeps its index into `pieces`, so "a=1&b=2&a=3" becomes "a=3&b=2". Keys are
    // compared as written, with letter case and without URL decoding.
    const auto [place, isNew] = placeOfKey.emplace(key, pieces.size());
    if (isNew)
      pieces.emplace_back(std::move(key), std::move(value));
    else
      pieces[place->second].second = std::move(value);
  }
  std::string out;
  for (const auto& [key, value] : pieces) out += (out.empty() ? "" : "&") + key + "=" + value;
  return out;
}

std::string WindowNameOf(const std::string& config) {
  // Overwritten by each match, so the last "WN=" piece wins, just as the last value does in
  // ShortConfigForm.
  std::string name;
  for (const std::string& piece : SplitPieces(config))
    if (piece.compare(0, 3, "WN=") == 0) name = UrlDecode(piece.substr(3));
  return name;
}

std::string ConfigReply(const std::string& shortForm, const std::string& windowName,
                        const std::string& error) {
  if (!error.empty()) return "<API>" + EmptyElement("STATUS", {{"VQ-ErrorMsg", error}}) + "</API>";
  return "<API>" +
         EmptyElement("STATUS", {{"SHORT_FORM", shortForm}, {"WINDOW_NAME", windowName}}) +
         "</API>";
}

std::string AlertsReply(const std::vector<std::string>& windowIds,
                        const std::vector<TSimAlert>& alerts, int64_t lastId,
                        bool lowerCaseIds) {
  std::string body = "<API><DATA>";
  const TWindowGroups groups = GroupByWindow(windowIds, alerts);
  for (const std::string& id : groups.Ids) {
    body += "<WINDOW ID=\"" + EscapeAttribute(lowerCaseIds ? Lower(id) : id) + "\">";
    // `at` can't fail here, because GroupByWindow adds an id to Ids only together with its
    // lower-case key in the map.
    for (const TSimAlert* alert : groups.AlertsByLowerId.at(Lower(id))) body += AlertElement(*alert);
    body += "</WINDOW>";
  }
  body += "</DATA><VIEW_MRU/>";
  body += EmptyElement("RESTART", {{"LAST_ID", std::to_string(lastId)}});
  return body + "</API>";
}

bool SameWindowId(const std::string& a, const std::string& b) {
  // Lower changes bytes in place and never the length, so differing sizes settle the answer
  // without making copies.
  return a.size() == b.size() && Lower(a) == Lower(b);
}

}  // namespace sim_replies
