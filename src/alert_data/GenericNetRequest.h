#pragma once
// The fetch of one location: "GSM:" and a path on the alert server (a "download" over the
// session) or an "HTTP://" location. It retries until it has the file, then calls OnDone
// once and frees itself. Every live fetch is ticked by one shared 1000 ms timer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server_connection/MessageToServer.h"

class TGenericNetRequest {
public:
  // The largest file kept: the files fetched this way (the general information) are a few
  // kilobytes. A larger one is reported with its length and finishes the request with an
  // empty Body, as a file that cannot be read; from the server it is dropped as it arrives,
  // never held.
  static constexpr size_t kMaxBodyBytes = 1024 * 1024;

  // Starts the first attempt. `onDone` is required; its handler reads Body. The request
  // frees itself after OnDone; a holder may delete it earlier, which cancels what is
  // outstanding and never calls OnDone.
  TGenericNetRequest(const std::string& location, std::function<void()> onDone);
  ~TGenericNetRequest();
  TGenericNetRequest(const TGenericNetRequest&) = delete;
  TGenericNetRequest& operator=(const TGenericNetRequest&) = delete;

  const std::string Location;
  std::string Body;  // the fetched file; empty when the request finished without one or it was too long

  int32_t RetryCount() const { return retryCount_; }
  int32_t Countdown() const { return countdown_; }
  bool Waiting() const { return waiting_; }
  bool Done() const { return done_; }
  int32_t ServerRequestId() const { return serverRequestId_; }

  // One pass of the shared timer: every live request gets one tick, in creation order.
  static void OnTimerGlobal();
  // Stops the shared timer (tests drive OnTimerGlobal themselves) or starts it again.
  static void SetTimerRunning(bool running);
  static int LiveCount();
  // Frees the list and the timer (library unload); live requests are not freed.
  static void FreeRequestList();

  // An HTTP GET of `location`; `complete(succeeded, body)` is called exactly once, maybe
  // inside the call. The result cancels the GET when called before completion. Set by
  // the HTTP queue; while unset every HTTP attempt fails.
  using TCancel = std::function<void()>;
  using THttpStarter =
      std::function<TCancel(const std::string& location, std::function<void(bool succeeded, const std::string& body)>)>;
  static THttpStarter StartHttp;

private:
  void TakeBody(const std::string& body);
  void RequestNow(bool finishing);
  void RequestFromServer();
  void RequestHttp();
  void OnServerMessage(bool success, const std::string& body);
  void OnHttpMessage(bool succeeded, const std::string& body);
  void ScheduleRetry();
  void Tick();
  void Finish(const char* location);

  std::function<void()> onDone_;
  int32_t retryCount_ = 0;
  int32_t countdown_ = 0;
  bool waiting_ = false;
  bool fromServer_ = false;
  bool done_ = false;
  int32_t serverRequestId_ = 0;
  TCancel httpCancel_;
  bool httpRunning_ = false;
  bool constructing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with the request
};
