/*
 * Answers backtally requests at once with a fixed set of made-up events instead of computing
 * anything. Each connection has its own state: the id of its listen and the asks that arrived
 * before one. OnNewRequest either replies on that id or parks the ask, and OnListen later empties
 * the parked ones. All handlers capture this, so they must be gone from the server before the
 * service is.
 */
#include "BacktallyService.h"

#include "AlertReplies.h"

namespace {

std::string Event(const std::string& windowId, const char* type, const std::string& text) {
  std::string element = "<BACKTALLY WINDOW=\"" + sim_replies::EscapeAttribute(windowId) +
                        "\" TYPE=\"" + type + "\"";
  // An empty text gives a self-closed element, which is the form the "finished" event takes.
  if (text.empty()) return "<API>" + element + "/></API>";
  return "<API>" + element + ">" + sim_replies::EscapeAttribute(text) + "</BACKTALLY></API>";
}

TBacktallyAsk ReadAsk(const TSimRequest& request) {
  TBacktallyAsk ask;
  ask.Command = request.Command();
  ask.WindowId = request.Value("window_id");
  for (const TSimPair& pair : request.Pairs)
    if (pair.Name != "command") ask.Pairs.emplace_back(pair.Name, pair.Value);
  return ask;
}

}  // namespace

TBacktallyService::TBacktallyService(TSimServer& server) : server_(&server) {
  server.SetHandler("backtally_listen", [this](TSimConnection& c, const TSimRequest& r) { OnListen(c, r); });
  server.SetHandler("backtally_new_request",
                    [this](TSimConnection& c, const TSimRequest& r) { OnNewRequest(c, r); });
  server.SetHandler("backtally_cancel_request",
                    [this](TSimConnection& c, const TSimRequest& r) { OnCancelRequest(c, r); });
}

// server_ is a QPointer, so it reads as null when the server was destroyed first and there is
// nothing left to unhook.
TBacktallyService::~TBacktallyService() {
  if (!server_) return;
  for (const char* command : {"backtally_listen", "backtally_new_request", "backtally_cancel_request"})
    server_->SetHandler(command, {});
}

TBacktallyService::TClientState& TBacktallyService::StateOf(TSimConnection& connection) {
  const auto [it, added] = clients_.try_emplace(&connection);
  // The cleanup is connected once, when the entry is first made. Without the erase, a later
  // connection allocated at the same address would inherit the old listen id and parked asks.
  if (added)
    connect(&connection, &QObject::destroyed, this, [this, key = &connection] { clients_.erase(key); });
  return it->second;
}

void TBacktallyService::Remember(const TBacktallyAsk& ask) {
  if (asks_.size() >= kMaxAsks) asks_.erase(asks_.begin());
  asks_.push_back(ask);
}

// The listen stays open for every later run; runs that came before it are answered now.
void TBacktallyService::OnListen(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  state.ListenId = request.Id;
  const std::vector<TBacktallyAsk> waiting = std::move(state.Waiting);
  state.Waiting.clear();
  for (const TBacktallyAsk& ask : waiting)
    for (const std::string& body : Answer(ask)) connection.Reply(state.ListenId, body);
}

void TBacktallyService::OnNewRequest(TSimConnection& connection, const TSimRequest& request) {
  const TBacktallyAsk ask = ReadAsk(request);
  Remember(ask);
  if (ask.WindowId.empty()) return;
  TClientState& state = StateOf(connection);
  // Id 0 marks a connection that has sent no listen yet.
  if (state.ListenId == 0) {
    state.Waiting.push_back(ask);
    return;
  }
  for (const std::string& body : Answer(ask)) connection.Reply(state.ListenId, body);
}

void TBacktallyService::OnCancelRequest(TSimConnection& connection, const TSimRequest& request) {
  const TBacktallyAsk ask = ReadAsk(request);
  Remember(ask);
  // Only parked asks can be cancelled; a run with a listen was already answered in full inside
  // OnNewRequest.
  std::erase_if(StateOf(connection).Waiting,
                [&](const TBacktallyAsk& waiting) { return waiting.WindowId == ask.WindowId; });
}

std::vector<std::string> TBacktallyService::Answer(const TBacktallyAsk& ask) {
  std::string echo;
  // Joins the pairs with line breaks and none at the ends: a=1 and b=2 become "a=1", a newline,
  // "b=2".
  for (const auto& [name, value] : ask.Pairs)
    if (name != "window_id") echo += (echo.empty() ? "" : "\n") + name + "=" + value;
  return {Event(ask.WindowId, "progress", "Backtally 100% done."),
          Event(ask.WindowId, "debug", echo), Event(ask.WindowId, "finished", "")};
}

std::unique_ptr<TBacktallyService> InstallBacktallyService(TSimServer& server) {
  return std::make_unique<TBacktallyService>(server);
}
