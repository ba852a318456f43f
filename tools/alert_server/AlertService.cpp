/*
 * Answers the login, window, alert poll and download requests that reach a TSimServer, and makes
 * the alerts those polls collect. State is kept per connection, but the alerts sit in a shared
 * TAlertStream that streamsByKey_ also holds after a login, so a later login naming the current
 * restart key goes on where an earlier connection stopped. Alerts come from the generation timer
 * or GenerateAlerts, pass through AddAlerts into a stream, and leave when a get_alerts request is
 * waiting or arrives. One counter numbers the alerts of all streams, and each client's Delivered
 * marks how far it has been served.
 */
#include "AlertService.h"

#include "GifMaker.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>

#include "AlertReplies.h"

namespace {

constexpr int kGenerationIntervalMs = 100;
// Streams kept for resumption beyond those of open connections.
constexpr size_t kMaxIdleStreams = 256;

// A decimal id without sign; nothing for any other text.
std::optional<int64_t> ReadAlertId(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "12" gives 12, while "12a" stops early, "+5" is no number to
  // from_chars, "-5" is below zero and a value beyond 64 bits reports an error.
  if (text.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

}  // namespace

struct TAlertService::TWindowRegistration {
  std::string Id;
  std::string Name;
  // False for a window registered with long_history "1": it gets no timed alerts and LiveWindowIds
  // leaves it out, though GenerateAlerts can still find it.
  bool Live = true;
  double Credit = 0;  // alerts owed to the window by the generation rate
};

// Held through a unique_ptr so that its address stays fixed: the hold timer's callback keeps a
// plain pointer to it.
struct TAlertService::TClientState {
  QPointer<TSimConnection> Connection;
  // Request id of the latest login, kept so that SendGracefulRestart can send a further reply to
  // that same request.
  int32_t LoginId = 0;
  bool LoggedIn = false;  // an accepted login
  bool Resumed = false;
  std::shared_ptr<TAlertStream> Stream;
  int64_t Delivered = 0;  // the id after which the stream's alerts are still to be sent
  std::vector<TWindowRegistration> Windows;
  // Request id of the get_alerts call still waiting for its answer; 0 means none is waiting.
  int32_t PendingPoll = 0;
  QTimer HoldTimer;

  // The pointer is good only until Windows next grows or shrinks.
  TWindowRegistration* FindWindow(const std::string& id) {
    for (TWindowRegistration& window : Windows)
      if (sim_replies::SameWindowId(window.Id, id)) return &window;
    return nullptr;
  }
  std::vector<std::string> LiveWindowIds() const {
    std::vector<std::string> ids;
    for (const TWindowRegistration& window : Windows)
      if (window.Live) ids.push_back(window.Id);
    return ids;
  }
};

// Members are initialised in the order of their declaration, so dataFolder_ must be declared
// before iconPalette_, which reads through it. Without GeneralInfo.xml the palette is made from an
// empty text.
TAlertService::TAlertService(TSimServer& server, TAlertServiceOptions options)
    : server_(&server),
      options_(std::move(options)),
      dataFolder_(options_.DataFolder),
      iconPalette_(IconPaletteOf(dataFolder_.Read("/Misc/", "GeneralInfo.xml").value_or(""))),
      generator_(options_.Seed) {
  connect(&generationTimer_, &QTimer::timeout, this, &TAlertService::OnGenerationTick);
  Install();
  SetAlertsPerSecond(options_.AlertsPerSecond);
}

// The handlers capture this, so they must be replaced by empty ones before the object goes. A
// command added to Install has to be added to this list too.
TAlertService::~TAlertService() {
  if (!server_) return;
  for (const char* command : {"login", "confirm_login", "set_config_info", "remove_config_info",
                              "get_alerts", "ping", "download"})
    server_->SetHandler(command, {});
}

void TAlertService::Install() {
  using THandlerMethod = void (TAlertService::*)(TSimConnection&, const TSimRequest&);
  const std::pair<const char*, THandlerMethod> handlers[] = {
      {"login", &TAlertService::OnLogin},
      {"confirm_login", &TAlertService::OnConfirmLogin},
      {"set_config_info", &TAlertService::OnSetConfig},
      {"remove_config_info", &TAlertService::OnRemoveConfig},
      {"get_alerts", &TAlertService::OnGetAlerts},
      {"download", &TAlertService::OnDownload},
  };
  for (const auto& [command, method] : handlers)
    server_->SetHandler(command, [this, method](TSimConnection& connection, const TSimRequest& request) {
      (this->*method)(connection, request);
    });
  server_->SetHandler("ping", [](TSimConnection&, const TSimRequest&) {});  // no reply wanted
}

// ---- client state ----------------------------------------------------------------------

TAlertService::TClientState& TAlertService::StateOf(TSimConnection& connection) {
  // The map is keyed by address, so an entry must not outlive its connection, or a later
  // connection at the same address would inherit its state. Both Closed and destroyed therefore
  // lead to Forget; erasing a second time does nothing.
  std::unique_ptr<TClientState>& slot = clients_[&connection];
  if (!slot) {
    slot = std::make_unique<TClientState>();
    slot->Connection = &connection;
    slot->HoldTimer.setSingleShot(true);
    TClientState* state = slot.get();
    connect(&slot->HoldTimer, &QTimer::timeout, this, [this, state] { AnswerPoll(*state); });
    connect(&connection, &TSimConnection::Closed, this, [this, &connection] { Forget(&connection); });
    connect(&connection, &QObject::destroyed, this, [this, &connection] { Forget(&connection); });
  }
  return *slot;
}

const TAlertService::TClientState* TAlertService::FindState(const TSimConnection& connection) const {
  const auto it = clients_.find(const_cast<TSimConnection*>(&connection));
  return it == clients_.end() ? nullptr : it->second.get();
}

void TAlertService::Forget(TSimConnection* connection) {
  // Ends the waiting poll and the window registrations, but a stream from a login survives in
  // streamsByKey_ and can be resumed.
  clients_.erase(connection);
}

int32_t TAlertService::LoginId(const TSimConnection& connection) const {
  const TClientState* state = FindState(connection);
  return state ? state->LoginId : 0;
}

std::vector<std::string> TAlertService::RegisteredWindows(const TSimConnection& connection) const {
  std::vector<std::string> ids;
  if (const TClientState* state = FindState(connection))
    for (const TWindowRegistration& window : state->Windows) ids.push_back(window.Id);
  return ids;
}

bool TAlertService::Resumed(const TSimConnection& connection) const {
  const TClientState* state = FindState(connection);
  return state && state->Resumed;
}

// ---- login -----------------------------------------------------------------------------

void TAlertService::TroubleLoginsFor(ELoginTrouble trouble, int ms) {
  // A later call replaces both the kind of trouble and its end.
  loginTrouble_ = trouble;
  loginTroubleEnd_.setRemainingTime(ms);
}

void TAlertService::OnLogin(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  state.LoginId = request.Id;
  const bool troubled = !loginTroubleEnd_.hasExpired();
  if (troubled && loginTrouble_ == ELoginTrouble::Unreadable) {
    Note("login answered with an unreadable reply");
    connection.Reply(request.Id, "<LOGIN");
    return;
  }
  const std::string user = request.Value("username");
  // Checked before any stream is touched, so a refused login neither uses up a restart key nor
  // takes a stream from another connection.
  if (const std::optional<std::string> refusal = RefusalOf(user, request.Value("password"))) {
    Note("login refused for \"" + user + "\": " + *refusal);
    sim_replies::TLoginReply reply;
    reply.AccountState = *refusal;
    reply.DisconnectForGood = true;
    reply.ErrorMessage = "Invalid user name or password.";
    connection.Reply(request.Id, sim_replies::LoginReply(reply));
    return;
  }
  int64_t afterId = 0;
  std::shared_ptr<TAlertStream> stream = ResumableStream(request, afterId);
  state.Resumed = stream != nullptr;
  if (!stream) stream = NewStream(user);
  RenewKey(stream);
  AttachStream(state, stream, afterId);
  state.LoggedIn = true;
  Note("login accepted for \"" + user + "\"" +
       (state.Resumed ? ", resumed after " + std::to_string(afterId) : ", new stream"));
  sim_replies::TLoginReply reply = KeyedLoginReply(*stream);
  reply.AccountState = "good";
  reply.NextPayment = "0";
  // The id that sending goes on from: 0 for a new stream, otherwise the one ResumableStream
  // settled on.
  reply.LastId = std::to_string(afterId);
  if (troubled) {  // AsksForRestart
    Note("login told to restart at once");
    reply.GracefulRestart = true;
  }
  connection.Reply(request.Id, sim_replies::LoginReply(reply));
  // A poll may have come in before the login. It is answered after the login reply, and at once if
  // the attached stream already has newer alerts; otherwise its hold time runs on.
  if (state.PendingPoll != 0 && stream->HasAfter(state.Delivered)) AnswerPoll(state);
}

// A login reply with the stream's restart key and the server's time.
sim_replies::TLoginReply TAlertService::KeyedLoginReply(const TAlertStream& stream) const {
  sim_replies::TLoginReply reply;
  reply.Key = stream.Key();
  reply.Sequence = std::to_string(stream.Sequence());
  // Read once so that both parts belong to the same moment: 5250 ms gives 5 seconds and 250
  // milliseconds.
  const int64_t now = NowMs();
  reply.Seconds = now / 1000;
  reply.Milliseconds = static_cast<int>(now % 1000);
  return reply;
}

// The account state that refuses the login, or nothing when it is accepted.
std::optional<std::string> TAlertService::RefusalOf(const std::string& user,
                                                    const std::string& password) const {
  // An empty name is refused even when no particular user is configured. Where both name and
  // password are wrong, the name is reported.
  if (user.empty() || (options_.User && user != *options_.User)) return "bad username";
  if (options_.Password && password != *options_.Password) return "bad password";
  return std::nullopt;
}

// The stream that the login's restart key names, when the key is the stream's current one
// and the user is its owner; `afterId` gets the id to resume after.
std::shared_ptr<TAlertStream> TAlertService::ResumableStream(const TSimRequest& request,
                                                             int64_t& afterId) const {
  const std::string key = request.Value("restart_key");
  const auto it = key.empty() ? streamsByKey_.end() : streamsByKey_.find(key);
  // A key presented by another user counts as unknown, and the login then gets a new stream.
  if (it == streamsByKey_.end() || it->second->User() != request.Value("username")) return nullptr;
  const std::optional<int64_t> after = ReadAlertId(request.Value("restart_after"));
  // An id the server never gave out resumes after the newest alert: nothing is sent twice.
  afterId = after && *after < nextAlertId_ ? *after : it->second->LastId();
  return it->second;
}

std::shared_ptr<TAlertStream> TAlertService::NewStream(const std::string& user) {
  // The size counts streams in use as well, but only one that nobody except the map holds (use
  // count 1) is dropped, and one per call. If all are in use, the map grows past the limit.
  if (streamsByKey_.size() >= kMaxIdleStreams) {
    for (auto it = streamsByKey_.begin(); it != streamsByKey_.end(); ++it)
      if (it->second.use_count() == 1) {
        streamsByKey_.erase(it);
        break;
      }
  }
  return std::make_shared<TAlertStream>(user, std::string());
}

void TAlertService::RenewKey(const std::shared_ptr<TAlertStream>& stream) {
  // Must come before Renew, which changes the key the old entry is found by. The old key stops
  // working here, so each key resumes a stream at most once.
  if (const auto it = streamsByKey_.find(stream->Key()); it != streamsByKey_.end() && it->second == stream)
    streamsByKey_.erase(it);
  // Renew also counts the sequence up: a new stream starts at 1, so its first login reply already
  // carries 2.
  stream->Renew(generator_.MakeKey());
  streamsByKey_[stream->Key()] = stream;
}

// The connection takes the stream over: an older connection on it keeps nothing of it.
void TAlertService::AttachStream(TClientState& state, std::shared_ptr<TAlertStream> stream,
                                 int64_t afterId) {
  // Two connections sharing a stream would each send its alerts, since each has its own Delivered.
  for (auto& [connection, other] : clients_)
    if (other.get() != &state && other->Stream == stream) other->Stream = nullptr;
  state.Stream = std::move(stream);
  state.Delivered = afterId;
}

TAlertStream& TAlertService::EnsureStream(TClientState& state) {
  if (!state.Stream) {
    // For polls and alerts that come before a login. This stream has no key and is not in
    // streamsByKY_, so it cannot be resumed, and a login replaces it together with its alerts.
    state.Stream = std::make_shared<TAlertStream>(std::string(), std::string());
    state.Delivered = 0;
  }
  return *state.Stream;
}

void TAlertService::OnConfirmLogin(TSimConnection& connection, const TSimRequest& request) {
  const TClientState& state = StateOf(connection);
  // The outcome is only logged; the request gets no reply.
  const bool current = state.Stream && !request.Value("key").empty() &&
                       request.Value("key") == state.Stream->Key();
  Note(current ? "confirm_login of the current key" : "confirm_login of an unknown key");
}

bool TAlertService::SendGracefulRestart(TSimConnection& connection) {
  const auto it = clients_.find(&connection);
  // Looks the state up without creating one. A connection whose stream was taken over by a newer
  // login is turned down as well.
  if (it == clients_.end() || !it->second->LoggedIn || !it->second->Stream) return false;
  TClientState& state = *it->second;
  // Renewed before the reply is built, so that the client reconnects with the key that is valid
  // from now on.
  RenewKey(state.Stream);
  Note("graceful restart sent");
  sim_replies::TLoginReply reply = KeyedLoginReply(*state.Stream);
  reply.GracefulRestart = true;
  connection.Reply(state.LoginId, sim_replies::LoginReply(reply));
  return true;
}

// Unlike SendGracefulRestart, this leaves the key and sequence as they are and sends nothing; the
// caller gets the text.
std::optional<std::string> TAlertService::LoginReplyAgain(const TSimConnection& connection) const {
  const TClientState* state = FindState(connection);
  if (!state || !state->LoggedIn || !state->Stream) return std::nullopt;
  sim_replies::TLoginReply reply = KeyedLoginReply(*state->Stream);
  reply.AccountState = "good";
  reply.NextPayment = "0";
  return sim_replies::LoginReply(reply);
}

// ---- windows ---------------------------------------------------------------------------

void TAlertService::OnSetConfig(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  const std::string windowId = request.Value("window_id");
  if (windowId.empty()) {
    connection.Reply(request.Id, sim_replies::ConfigReply({}, {}, "No window id."));
    return;
  }
  const std::string longForm = request.Value("long_form");
  const std::string shortForm = sim_replies::ShortConfigForm(longForm);
  const std::string name = sim_replies::WindowNameOf(longForm);
  // Registering a known id again updates its name and Live flag but keeps its credit and the first
  // spelling of the id.
  TWindowRegistration* window = state.FindWindow(windowId);
  if (!window) {
    window = &state.Windows.emplace_back();
    window->Id = windowId;
  }
  window->Name = name;
  window->Live = request.Value("long_history") != "1";
  Note("window " + windowId + " registered as \"" + name + "\"");
  connection.Reply(request.Id, sim_replies::ConfigReply(shortForm, name));
}

void TAlertService::OnRemoveConfig(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  const std::string windowId = request.Value("window_id");
  // Alerts already in the stream for this window stay there and are still delivered.
  std::erase_if(state.Windows, [&](const TWindowRegistration& window) {
    return sim_replies::SameWindowId(window.Id, windowId);
  });
  Note("window " + windowId + " removed");
}

// ---- alerts ----------------------------------------------------------------------------

void TAlertService::OnGetAlerts(TSimConnection& connection, const TSimRequest& request) {
  TClientState& state = StateOf(connection);
  if (state.PendingPoll != 0) AnswerPoll(state);  // one poll at a time: the older one ends
  // Must be set before AnswerPoll, which takes the request id from here and returns at once on 0.
  state.PendingPoll = request.Id;
  if (EnsureStream(state).HasAfter(state.Delivered))
    AnswerPoll(state);
  else
    state.HoldTimer.start(std::max(0, options_.HoldMs));
}

void TAlertService::AnswerPoll(TClientState& state) {
  state.HoldTimer.stop();
  const int32_t id = state.PendingPoll;
  // Cleared before the reply goes out, so that one request is answered once, whether by the timer,
  // new alerts or a newer poll.
  state.PendingPoll = 0;
  if (id == 0 || !state.Connection) return;
  std::vector<TSimAlert> alerts;
  // At least one alert per reply, or Delivered could never advance. With Delivered at 10, alerts
  // 11 to 15 and a limit of 3, this reply takes 11 to 13 and the next poll gets 14 and 15 without
  // waiting.
  if (state.Stream)
    alerts = state.Stream->After(state.Delivered, static_cast<size_t>(std::max(1, options_.MaxAlertsPerReply)));
  if (!alerts.empty()) state.Delivered = alerts.back().Id;
  const std::string body = sim_replies::AlertsReply(state.LiveWindowIds(), alerts, state.Delivered, lowerCaseIds_);
  // A hook that returns true takes over the reply. Delivered has already moved, so these alerts
  // count as sent either way.
  if (pollReplyHook_ && pollReplyHook_(*state.Connection, id, body, alerts)) return;
  state.Connection->Reply(id, body);
}

void TAlertService::AnswerDuePolls(const TAlertStream& stream) {
  for (auto& [connection, state] : clients_)
    if (state->Stream.get() == &stream && state->PendingPoll != 0 && stream.HasAfter(state->Delivered))
      AnswerPoll(*state);
}

void TAlertService::AddAlerts(TClientState& state, const std::string& windowId, int count) {
  TAlertStream& stream = EnsureStream(state);
  const int64_t seconds = NowMs() / 1000;
  for (int i = 0; i < count; ++i) {
    // Ids rise across all streams, so one stream may have gaps. After and HasAfter need only the
    // rising order.
    TSimAlert alert = generator_.Make(nextAlertId_++, windowId, seconds);
    if (alertMadeHook_) alertMadeHook_(alert);
    stream.Add(std::move(alert));
  }
  // Called once after the whole batch, so a waiting poll gets the alerts together, up to the reply
  // limit, rather than just the first.
  AnswerDuePolls(stream);
}

int TAlertService::GenerateAlerts(const std::string& windowId, int count, TSimConnection* connection) {
  if (count <= 0) return 0;
  TClientState* target = nullptr;
  // An open connection passed in is used even without a login or a matching window. Otherwise the
  // connections are searched from the last to the first, for one with the window and then for one
  // that is logged in; with neither, no alerts are made.
  if (connection && connection->IsOpen()) target = &StateOf(*connection);
  if (!target && server_) {
    const std::vector<TSimConnection*> connections = server_->Connections();
    for (auto it = connections.rbegin(); it != connections.rend() && !target; ++it) {
      const auto found = clients_.find(*it);
      if ((*it)->IsOpen() && found != clients_.end() && found->second->FindWindow(windowId))
        target = found->second.get();
    }
    for (auto it = connections.rbegin(); it != connections.rend() && !target; ++it) {
      const auto found = clients_.find(*it);
      if ((*it)->IsOpen() && found != clients_.end() && found->second->LoggedIn) target = found->second.get();
    }
  }
  if (!target) return 0;
  AddAlerts(*target, windowId, count);
  return count;
}

void TAlertService::SetAlertsPerSecond(double perSecond) {
  options_.AlertsPerSecond = perSecond;
  if (perSecond > 0) {
    // Restarted so that the time spent at a rate of 0 does not turn into a burst of alerts on the
    // first tick.
    sinceLastGeneration_.start();
    generationTimer_.start(kGenerationIntervalMs);
  } else {
    generationTimer_.stop();
  }
}

void TAlertService::OnGenerationTick() {
  // Measured time rather than the nominal interval, so a late tick makes up for the delay.
  const double seconds = static_cast<double>(sinceLastGeneration_.restart()) / 1000.0;
  std::vector<TClientState*> states;
  for (auto& [connection, state] : clients_)
    if (state->LoggedIn && state->Stream && state->Connection && state->Connection->IsOpen())
      states.push_back(state.get());
  for (TClientState* state : states)
    for (TWindowRegistration& window : state->Windows)
      if (window.Live) {
        // At 5 alerts per second a tick of 100 ms adds 0.5 to the credit, so two such ticks yield
        // one alert. The fraction stays in Credit for the next tick.
        const int due = TAlertGenerator::TakeDue(window.Credit, options_.AlertsPerSecond, seconds);
        if (due > 0) AddAlerts(*state, window.Id, due);
      }
}

// ---- downloads -------------------------------------------------------------------------

void TAlertService::OnDownload(TSimConnection& connection, const TSimRequest& request) {
  // A hook that returns true handles the request alone: nothing is read, logged or replied here.
  if (downloadHook_ && downloadHook_(connection, request)) return;
  const std::string location = request.Value("location"), file = request.Value("file");
  // Icons, textures and charts missing from the folder are drawn on the fly.
  std::optional<std::string> contents = dataFolder_.Read(location, file);
  if (!contents) contents = MakeServerImage(location + file, iconPalette_);
  Note("download " + location + file +
       (contents ? " (" + std::to_string(contents->size()) + " bytes)" : " (missing)"));
  // A file that is neither in the folder nor drawable is answered with an empty body, so the
  // request still gets its reply.
  connection.Reply(request.Id, contents.value_or(std::string()));
}

// ---- helpers ---------------------------------------------------------------------------

int64_t TAlertService::NowMs() const {
  // A configured clock changes only the times written into alerts and login replies; hold times
  // and the generation rate run on their own timers.
  return options_.Clock ? options_.Clock() : QDateTime::currentMSecsSinceEpoch();
}

void TAlertService::Note(std::string line) {
  // When the log is full, the oldest line makes room for the new one.
  if (log_.size() >= kMaxLogLines) log_.erase(log_.begin());
  log_.push_back(std::move(line));
}

// The caller owns the service, and destroying it takes its handlers off the server.
std::unique_ptr<TAlertService> InstallAlertService(TSimServer& server, TAlertServiceOptions options) {
  return std::make_unique<TAlertService>(server, std::move(options));
}
