#pragma once
// A small asynchronous HTTP/1.1 client (GET, and POST of a form body) driven by the event
// loop, over TAsyncSocket (directly or through SOCKS 4/5), optionally through an HTTP
// proxy. One request at a time; the body reaches OnDocData piece by piece as it arrives;
// every started request completes exactly once through OnRequestDone, maybe inside
// GetASync or PostASync when the request cannot even begin (a bad location, a host that
// cannot be resolved). One turn of the event loop reads at most kMaxReadPerTurn bytes of
// the response; the owner may pause receiving, which leaves the response's bytes in the
// socket. Credentials are never logged nor kept in any error text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <QObject>

#include "platform/ConnectionSettings.h"
#include "platform/HttpResponseParser.h"

class TAsyncSocket;

// Completion codes of THttpCli::OnRequestDone; 0 means a complete response was read,
// whatever its status code.
enum THttpError : uint16_t {
  heNone = 0,
  heAborted = 1,        // Abort was called
  heBadLocation = 2,    // not an "http://" location, or one with control characters
  heConnectFailed = 3,  // resolving, connecting or the SOCKS negotiation failed
  heBadResponse = 4,    // the response broke the protocol or one of our bounds
  heConnectionLost = 5  // the peer closed before the response was complete
};

// The parts of an "http://host[:port][/path]" location; false when it is not one.
struct THttpLocation {
  std::string Host;
  std::string Port = "80";
  std::string Path = "/";
};
bool ParseHttpLocation(const std::string& url, THttpLocation& location);

// Where a request stands; the numbers are what diagnostics print.
enum class THttpState : uint8_t {
  Ready = 0,          // no request in progress
  Connecting = 1,     // resolving, connecting, negotiating with a SOCKS proxy
  WaitingHeader = 2,  // the request is sent (or being sent), the response head not yet read
  WaitingBody = 3,    // the response head is read, its body is arriving
};

class THttpCli : public QObject {
  Q_OBJECT
public:
  THttpCli();
  // Drops a request in progress without any notification.
  ~THttpCli() override;

  // Settings, read when GetASync starts a request.
  std::string URL;
  THttpProxySettings Proxy;  // no proxy while its host is empty
  TSocksSettings Socks;      // under the HTTP proxy, if any
  size_t MaxBodySize = 64 * 1024 * 1024;  // SIZE_MAX: a body that may run for ever

  // The content type of every POST.
  static constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
  // Response bytes are read from the socket in reads of this size, at most kMaxReadPerTurn
  // in one turn of the event loop; the rest is read on a later turn, so a fast peer cannot
  // keep the loop in one handler.
  static constexpr size_t kReadSize = 16 * 1024;
  static constexpr size_t kMaxReadPerTurn = 64 * 1024;

  // A block of the body has arrived.
  std::function<void(const std::string& block)> OnDocData;
  // The request ended; the handler may start the next one or free the client.
  std::function<void(uint16_t error)> OnRequestDone;

  // Starts a GET of URL. Raises EAssertionFailed while a request is in progress.
  void GetASync();
  // Starts a POST of `body` to URL as a form (kFormContentType). The same rules as GetASync.
  void PostASync(const std::string& body);
  // Ends the request in progress as a failure: status 404, "Connection aborted on request".
  void Abort();
  // Stops taking the response's bytes, also from inside OnDocData (the blocks of the read
  // in progress still arrive, no further read follows): they wait in the socket, and once
  // it holds its most, TCP slows the peer down. A close of the peer waits behind them.
  // ResumeReceiving reads on from a later turn, with nothing lost. A new request starts
  // receiving.
  void PauseReceiving();
  void ResumeReceiving();
  bool ReceivingPaused() const { return paused_; }

  bool Busy() const { return busy_; }
  THttpState State() const { return state_; }
  // The response's status and reason phrase: set once its head has been read (so already
  // inside OnDocData), and after the end of the request; 0 and the reason of the failure
  // when no response was read.
  int32_t StatusCode() const { return statusCode_; }
  const std::string& ReasonPhrase() const { return reasonPhrase_; }

protected:
  void customEvent(QEvent* event) override;

private:
  void Start(const char* method, const std::string& body);
  std::string BuildRequest(const char* method, const THttpLocation& location, const std::string& body) const;
  void NoteResponseHead();
  void OnConnected(int error);
  void OnData();
  bool ReadResponse();
  void PostReadOn();
  void OnClosed(int error);
  void EndWithTheClose();
  void Complete(uint16_t error, int32_t statusCode, const std::string& reason);
  void DropSocket();

  bool busy_ = false;
  THttpState state_ = THttpState::Ready;
  int32_t statusCode_ = 0;
  std::string reasonPhrase_;
  std::unique_ptr<TAsyncSocket> socket_;  // once dropped, freed on a later turn: it may be calling us
  std::shared_ptr<THttpResponseParser> parser_;
  uint64_t generation_ = 0;  // counts requests, so handlers can tell that a new one began
  bool paused_ = false;
  bool readOnPosted_ = false;  // the wake-up that reads the response is posted
  bool reading_ = false;       // a read of the response is on the stack
  bool readAgain_ = false;     // a wake-up came while it was: read once it returns
  bool peerClosed_ = false;    // the peer closed; the request ends once its bytes are read
  int closeError_ = 0;
};
