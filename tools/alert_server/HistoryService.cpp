/*
 * Answers a client's request for a window's older alerts with generated ones. A window
 * registration that asks for long history becomes an ask, and its replies go out under the request
 * id of the connection's "history_listen"; asks that arrive before that listen wait in the
 * connection's state. No alerts are stored: an id stands for the moment id * spacing in seconds,
 * so a range of times or a restart id turns into a range of ids by arithmetic alone.
 */
#include "HistoryService.h"

#include <algorithm>
#include <charconv>
#include <QDateTime>

#include "AlertReplies.h"

namespace {

// Bounds the work of one ask, since Answer builds all its replies in memory before the first is
// sent.
constexpr int64_t kMaxAlertsPerAsk = 100000;

// A decimal integer and nothing else; `fallback` for any other text.
int64_t ReadInteger(const std::string& text, int64_t fallback) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return text.empty() || error != std::errc() || stop != end ? fallback : value;
}

// Leaves the tag open, so the caller ends it with ">" or "/>". RESTART is written for "alerts"
// even when empty.
std::string EventOpening(const std::string& windowId, const std::string& type, const std::string& restart) {
  std::string tag = "<HISTORY WINDOW=\"" + sim_replies::EscapeAttribute(windowId) + "\" TYPE=\"" + type + "\"";
  if (type == "alerts") tag += " RESTART=\"" + sim_replies::EscapeAttribute(restart) + "\"";
  return tag;
}

THistoryAsk ReadAsk(const TSimRequest& request) {
  THistoryAsk ask;
  ask.WindowId = request.Value("window_id");
  // Clamped before narrowing, so a huge count cannot wrap to another sign. A missing or unreadable
  // count becomes 0, which yields no alerts.
  ask.MaxCount = static_cast<int32_t>(std::clamp<int64_t>(
      ReadInteger(request.Value("long_history_max_count"), 0), INT32_MIN, INT32_MAX));
  ask.StartId = request.Value("long_history_start_id");
  ask.StartTime = ReadInteger(request.Value("long_history_start_time"), 0);
  ask.EndTime = ReadInteger(request.Value("long_history_end_time"), 0);
  return ask;
}

}  // namespace

THistoryService::THistoryService(TSimServer& server, THistoryServiceOptions options)
    : server_(&server), options_(std::move(options)), generator_(options_.Seed) {
  // Spacing is a divisor in Answer, and a batch size of 0 would keep its loop from ever moving to
  // the next id.
  options_.SpacingSeconds = std::max(1, options_.SpacingSeconds);
  options_.BatchSize = std::max(1, options_.BatchSize);
  server.SetHandler("history_listen",
                    [this](TSimConnection& connection, const TSimRequest& request) { OnHistoryListen(connection, request); });
  connect(&server, &TSimServer::RequestArrived, this,
          [this](TSimConnection* connection, const TSimRequest& request) { OnRequest(connection, request); });
}

THistoryService::~THistoryService() {
  // The handler captures this object, so it must not stay with a server that outlives it.
  if (server_) server_->SetHandler("history_listen", {});
}

// States are keyed by address; erasing them on destruction keeps a later connection at the same
// address from inheriting an old listen id.
THistoryService::TClientState& THistoryService::StateOf(TSimConnection& connection) {
  const auto [it, added] = clients_.try_emplace(&connection);
  if (added)
    connect(&connection, &QObject::destroyed, this, [this, key = &connection] { clients_.erase(key); });
  return it->second;
}

// The listen stays open for every later answer; asks that came before it are answered now.
void THistoryService::OnHistoryListen(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  state.ListenId = request.Id;
  // The queue is emptied before sending, so a repeated listen does not answer the same asks again.
  const std::vector<THistoryAsk> waiting = std::move(state.Waiting);
  state.Waiting.clear();
  for (const THistoryAsk& ask : waiting) Send(connection, state.ListenId, ask);
}

// Runs after the alert service has answered the registration itself.
void THistoryService::OnRequest(TSimConnection* connection, const TSimRequest& request) {
  if (!connection || request.Command() != "set_config_info") return;
  TClientState& state = StateOf(*connection);
  const std::string windowId = request.Value("window_id");
  // A new registration replaces the window's waiting ask, or cancels it when it wants no history.
  std::erase_if(state.Waiting, [&](const THistoryAsk& ask) { return ask.WindowId == windowId; });
  if (request.Value("long_history") != "1" || windowId.empty()) return;
  const THistoryAsk ask = ReadAsk(request);
  if (asks_.size() >= kMaxAsks) asks_.erase(asks_.begin());
  asks_.push_back(ask);
  // Zero means that no listen has arrived yet.
  if (state.ListenId == 0)
    state.Waiting.push_back(ask);
  else
    Send(*connection, state.ListenId, ask);
}

void THistoryService::Send(TSimConnection& connection, int32_t listenId, const THistoryAsk& ask) {
  for (const std::string& body : Answer(ask)) connection.Reply(listenId, body);
}

// Ids run from the newest asked for down to the oldest sent; more history is available
// when the count stopped the answer before the oldest moment asked for.
std::vector<std::string> THistoryService::Answer(const THistoryAsk& ask) {
  const int64_t spacing = options_.SpacingSeconds;
  const int64_t startId = ReadInteger(ask.StartId, 0);
  // The restart id itself was already sent, so the next ask begins one below it.
  const int64_t newest = startId > 0 ? startId - 1 : (ask.StartTime > 0 ? ask.StartTime : NowSeconds()) / spacing;
  // Rounds up so that no alert is older than the end time: with spacing 60, an end of 5430 gives
  // id 91 (5460 s).
  const int64_t oldestInRange = ask.EndTime > 0 ? std::max<int64_t>(1, (ask.EndTime + spacing - 1) / spacing) : 1;
  const int64_t limit = std::clamp<int64_t>(ask.MaxCount, 0, kMaxAlertsPerAsk);
  // With newest 100, oldest in range 91 and a count of 5, this is 96, and more history remains.
  const int64_t oldestSent = std::max(oldestInRange, newest - limit + 1);
  const bool more = oldestSent > oldestInRange && newest >= oldestInRange;
  std::vector<std::string> replies;
  int64_t id = newest;
  // Runs at least once, so an empty range still gets its "finished" event.
  do {
    std::string alerts;
    for (int n = 0; n < options_.BatchSize && id >= oldestSent; ++n, --id)
      alerts += sim_replies::AlertElement(generator_.Make(id, ask.WindowId, id * spacing));
    const bool lastBatch = id < oldestSent;
    // Continuing the example with batches of 3: ids 100 to 98 carry restart 98, then 97 and 96
    // carry restart 96. It is empty once the range is exhausted.
    const std::string restart = !lastBatch ? std::to_string(id + 1) : more ? std::to_string(oldestSent) : std::string();
    std::string body = "<API>" + EventOpening(ask.WindowId, "alerts", restart) + ">" + alerts + "</HISTORY>";
    if (lastBatch) body += EventOpening(ask.WindowId, "finished", "") + "/>";
    replies.push_back(body + "</API>");
  } while (id >= oldestSent);
  return replies;
}

int64_t THistoryService::NowSeconds() const {
  return (options_.Clock ? options_.Clock() : QDateTime::currentMSecsSinceEpoch()) / 1000;
}

std::unique_ptr<THistoryService> InstallHistoryService(TSimServer& server, THistoryServiceOptions options) {
  return std::make_unique<THistoryService>(server, std::move(options));
}
