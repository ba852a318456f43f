/*
 * Runs one GET at a time for the queue, under a one-shot time-out. Start applies the current
 * settings and launches the client; data blocks collect in Body until HttpRequestDone calls the
 * handler, reports the outcome and gives the client back to the queue.
 */
#include "alert_data/HttpWrapper.h"

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/HttpQueue.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int32_t kDefaultHttpTimeoutMs = 10000;

}  // namespace

THttpWrapper::THttpWrapper() {
  Client.OnRequestDone = [this](uint16_t errorCode) { HttpRequestDone(errorCode); };
  Client.OnDocData = [this](const std::string& block) { HttpDocData(block); };
  Timer.setSingleShot(true);
  QObject::connect(&Timer, &QTimer::timeout, [this] { OnTimeout(); });
}

THttpWrapper::~THttpWrapper() {
  Timer.stop();
  // Both callbacks capture this, so they are cut before the members they use are destroyed.
  Client.OnRequestDone = nullptr;
  Client.OnDocData = nullptr;
  Request.reset();
}

void THttpWrapper::ApplyConnectionSettings() {
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) {
    Client.Proxy = {};
    Client.Socks = {};
    Timer.setInterval(kDefaultHttpTimeoutMs);
    return;
  }
  const TConnectionSettings& settings = connection->Settings();
  Client.Proxy = settings.HttpProxy;
  Client.Socks = settings.Socks.LevelSelected() ? settings.Socks : TSocksSettings{};
  Timer.setInterval(connection->HttpTimeout());
}

void THttpWrapper::Start(std::unique_ptr<THttpQueueRequest> request) {
  VQ_ASSERT(Request == nullptr);
  Request = std::move(request);
  ApplyConnectionSettings();
  TimedOut = false;
  // Started before GetASync, since a completion inside that call must find the timer running to
  // stop it. The interval was set just above.
  Timer.start();
  Client.URL = Request->Url;
  Client.GetASync();
}

void THttpWrapper::HttpDocData(const std::string& block) { Body += block; }

void THttpWrapper::OnTimeout() {
  Timer.stop();
  // Set before Abort, so that a completion caused by it is reported as a time-out.
  TimedOut = true;
  Client.Abort();
}

void THttpWrapper::HttpRequestDone(uint16_t errorCode) {
  Timer.stop();
  ErrorCode = errorCode;
  StatusCode = Client.StatusCode();
  if (Request && Request->OnDone) {
    // A copy, because Cancel called from the handler clears the original while it is running.
    const THttpWrapperEvent onDone = Request->OnDone;
    try {
      onDone(*this);
    } catch (const std::exception& e) {
      ReportException(e, "SimpleHttpRequest, THttpWrapper.HttpRequestDone");
    }
  }
  ReportResult("");
  Body.clear();
  // Moved out before OnRelease, which may start the next request on this same client, and Start
  // requires Request to be null. The local keeps the old request alive during the call.
  const std::unique_ptr<THttpQueueRequest> request = std::move(Request);
  if (request && request->OnRelease) request->OnRelease(*this);
}

void THttpWrapper::ReportResult(const std::string& text) {
  std::string status;
  if (!Succeeded()) {
    if (!text.empty())
      status = text;
    else if (TimedOut)
      status = "HTTP timed out";
    else
      status = Client.ReasonPhrase() + " (HTTP)";
  }
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
    connection->ReportNetworkActivity(Succeeded(), status);
}
