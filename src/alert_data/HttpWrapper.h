#pragma once
// One HTTP client of the queue's pool: runs one queued GET at a time with the connection
// object's HTTP-proxy and SOCKS settings and HTTP time-out, and reports every completion
// to its status event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <QTimer>

#include "platform/HttpClient.h"

class THttpQueueRequest;
class THttpWrapper;
using THttpWrapperEvent = std::function<void(THttpWrapper& client)>;

// One client of the pool.
class THttpWrapper {
public:
  THttpWrapper();
  ~THttpWrapper();
  THttpWrapper(const THttpWrapper&) = delete;
  THttpWrapper& operator=(const THttpWrapper&) = delete;

  // Takes `request` and starts its GET. The client must be idle. The completion may run
  // before Start returns.
  void Start(std::unique_ptr<THttpQueueRequest> request);
  bool Succeeded() const { return StatusCode == 200; }

  std::unique_ptr<THttpQueueRequest> Request;  // the request in progress
  THttpCli Client;
  std::string Body;  // read by OnDone, emptied right after it
  int32_t StatusCode = 0;
  uint16_t ErrorCode = 0;
  bool TimedOut = false;
  QTimer Timer;  // the one-shot time-out of the request in progress

private:
  void HttpDocData(const std::string& block);
  void HttpRequestDone(uint16_t errorCode);
  void OnTimeout();
  void ReportResult(const std::string& text);
  void ApplyConnectionSettings();
};
