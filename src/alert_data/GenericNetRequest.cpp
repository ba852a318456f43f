/*
 * Fetches one location, over the server session or by HTTP, and keeps trying until a reply comes.
 * Each request joins a shared list when constructed and leaves it when destroyed. An attempt ends
 * either in Finish, which calls the handler and deletes the request, or in ScheduleRetry, which
 * arms a countdown. The shared timer runs that countdown down and then calls RequestNow again. A
 * location of neither kind goes through the same countdown and finishes without a fetch.
 */
#include "alert_data/GenericNetRequest.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <QTimer>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/HttpQueue.h"  // HTTP locations go through the HTTP queue
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

// HTTP locations go through the HTTP queue.
TGenericNetRequest::THttpStarter TGenericNetRequest::StartHttp = StartHttpThroughQueue;

namespace {

constexpr int kTimerIntervalMs = 1000;
constexpr int32_t kHttpRetryTicks = 90;

struct TRequestList {
  std::vector<TGenericNetRequest*> Requests;
  QTimer Timer;
};

// Null until the first request, and again after FreeRequestList. Code that must not bring the list
// back tests this instead of calling TheList.
std::unique_ptr<TRequestList>& List() {
  static std::unique_ptr<TRequestList> list;
  return list;
}

TRequestList& TheList() {
  if (!List()) {
    List() = std::make_unique<TRequestList>();
    List()->Timer.setInterval(kTimerIntervalMs);
    QObject::connect(&List()->Timer, &QTimer::timeout, [] { TGenericNetRequest::OnTimerGlobal(); });
    List()->Timer.start();
  }
  return *List();
}

template <typename F>
void Guarded(F&& f, const std::string& location) {
  try {
    f();
  } catch (const std::exception& e) {
    ReportException(e, location);
  }
}

}  // namespace

TGenericNetRequest::TGenericNetRequest(const std::string& location, std::function<void()> onDone)
    : Location(location), onDone_(std::move(onDone)) {
  TheList().Requests.push_back(this);
  // While this is set, an HTTP reply that arrives inside StartHttp must not delete the object,
  // because the new expression has not returned yet.
  constructing_ = true;
  try {
    RequestNow(false);
  } catch (const std::exception& e) {
    ReportException(e, "GenericNetRequest, TGenericNetRequest.Create(" + location + ", ...)");
    done_ = true;
    waiting_ = false;
  }
  constructing_ = false;
}

TGenericNetRequest::~TGenericNetRequest() {
  // An id of 0 means nothing is outstanding. OnServerMessage zeroes it before finishing, so a
  // request freed from there cancels nothing.
  if (serverRequestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(serverRequestId_);
  if (httpRunning_ && httpCancel_) httpCancel_();
  // Asks List, not TheList, so that a request outliving FreeRequestList does not create a new list
  // and timer.
  if (List()) {
    auto& requests = List()->Requests;
    requests.erase(std::remove(requests.begin(), requests.end(), this), requests.end());
  }
}

// Calls OnDone and frees the request, whatever OnDone raises.
void TGenericNetRequest::Finish(const char* location) {
  Guarded([this] { onDone_(); }, location);
  // No member may be touched after this, so callers return straight after Finish.
  delete this;
}

void TGenericNetRequest::RequestNow(bool finishing) {
  if (finishing && done_) {
    Finish("GenericNetRequest, TGenericNetRequest.RequestNow");
    return;
  }
  if (done_) return;
  if (StartsWithIgnoringAsciiCase(Location, "HTTP://")) {
    RequestHttp();
  } else if (StartsWithIgnoringAsciiCase(Location, "GSM:")) {
    RequestFromServer();
  } else {
    // Nothing is fetched, but the handler still gets its call. With fromServer_ false the
    // countdown starts at 90, and the 90th tick finds done_ set and finishes with an empty Body.
    done_ = true;
    ScheduleRetry();
  }
}

void TGenericNetRequest::RequestFromServer() {
  fromServer_ = true;
  // Drops the four prefix characters and splits after the last slash: "GSM:/a/b.txt" gives
  // directory "/a/" and file "b.txt". Without a slash the whole path goes as the directory and the
  // file is empty.
  const std::string path = Location.substr(4);
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? path : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) {
    ScheduleRetry();
    return;
  }
  serverRequestId_ = connection->SendRequest(
      MakeMessageToServer({"command", "download", "location", directory, "file", file}),
      [this](bool success, const std::string& body, const TMessageToServer&) { OnServerMessage(success, body); },
      kMaxBodyBytes);
}

void TGenericNetRequest::RequestHttp() {
  if (!StartHttp) {
    ScheduleRetry();
    return;
  }
  // The callback captures a bare this, so it needs the weak pointer to tell whether the request
  // still exists when the reply comes.
  const std::weak_ptr<bool> alive = alive_;
  httpRunning_ = true;
  TCancel cancel = StartHttp(Location, [this, alive](bool succeeded, const std::string& body) {
    if (!alive.expired()) OnHttpMessage(succeeded, body);
  });
  // A completion inside StartHttp may have finished and freed this request already.
  if (alive.expired() || !httpRunning_) return;
  httpCancel_ = std::move(cancel);
}

void TGenericNetRequest::TakeBody(const std::string& body) {
  // A body of exactly 1048576 bytes is kept. One byte more leaves Body empty, and the request
  // still finishes instead of retrying.
  if (body.size() <= kMaxBodyBytes) {
    Body = body;
    return;
  }
  Body.clear();
  DebugOutput("GenericNetRequest: " + ReportQuote(Location) + " has " + std::to_string(body.size()) +
              " bytes, more than the largest taken, " + std::to_string(kMaxBodyBytes) + "; it is taken as unreadable");
}

void TGenericNetRequest::OnServerMessage(bool success, const std::string& body) {
  serverRequestId_ = 0;
  if (!success) {
    ScheduleRetry();
    return;
  }
  TakeBody(body);
  Finish("GenericNetRequest, TGenericNetRequest.OnServerMessage");
}

void TGenericNetRequest::OnHttpMessage(bool succeeded, const std::string& body) {
  httpRunning_ = false;
  httpCancel_ = nullptr;
  if (!succeeded) {
    ScheduleRetry();
    return;
  }
  TakeBody(body);
  if (constructing_) {
    // The holder has not even got the request yet: finish on the next tick instead.
    done_ = true;
    // The next tick takes this to 0 and calls RequestNow(true), which sees done_ and finishes with
    // the Body stored above.
    countdown_ = 1;
    waiting_ = true;
    return;
  }
  Finish("GenericNetRequest, TGenericNetRequest.OnHttpMessage");
}

void TGenericNetRequest::ScheduleRetry() {
  if (fromServer_) {
    countdown_ = 1;
  } else {
    ++retryCount_;
    // HTTP waits 90 ticks after each of the first 90 failures, then one tick longer each time: the
    // 91st failure waits 91. Server fetches wait a single tick and leave retryCount_ alone.
    countdown_ = std::max(kHttpRetryTicks, retryCount_);
  }
  waiting_ = true;
}

void TGenericNetRequest::Tick() {
  if (!waiting_) return;
  if (--countdown_ > 0) return;
  // Cleared before RequestNow, which may set it again through ScheduleRetry or free the request.
  waiting_ = false;
  RequestNow(true);
}

void TGenericNetRequest::OnTimerGlobal() {
  if (!List()) return;
  // Requests may free themselves (or others) during their ticks: walk a snapshot and skip
  // those that have left the list.
  const std::vector<TGenericNetRequest*> snapshot = List()->Requests;
  try {
    for (TGenericNetRequest* request : snapshot) {
      // The pointer is compared with the current list before it is used: if the first request's
      // handler deletes the second, the second is skipped.
      const auto& live = List()->Requests;
      if (std::find(live.begin(), live.end(), request) != live.end()) request->Tick();
    }
  } catch (const std::exception& e) {
    ReportException(e, "GenericNetRequest, TGenericNetRequest.OnTimerGlobal");
  }
}

void TGenericNetRequest::SetTimerRunning(bool running) {
  if (running)
    TheList().Timer.start();
  else
    TheList().Timer.stop();
}

int TGenericNetRequest::LiveCount() { return List() ? static_cast<int>(List()->Requests.size()) : 0; }

void TGenericNetRequest::FreeRequestList() { List().reset(); }
