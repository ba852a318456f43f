#include "platform/HttpClient.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "platform/AsyncSocket.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

namespace {

const QEvent::Type kFreeSocketEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kReadOnEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

static_assert(THttpCli::kMaxReadPerTurn % THttpCli::kReadSize == 0, "a turn makes whole reads");

// Holds a dropped socket until a later turn of the loop: the socket may be calling us when
// it is dropped. A posted event of our own runs under any loop that delivers Qt's posted
// events, a GLib-only one included, where a deferred delete never would.
class TDroppedSocket : public QObject {
public:
  explicit TDroppedSocket(std::unique_ptr<TAsyncSocket> socket) : socket_(std::move(socket)) {
    QCoreApplication::postEvent(this, new QEvent(kFreeSocketEvent));
  }

protected:
  void customEvent(QEvent* event) override {
    if (event->type() != kFreeSocketEvent) return QObject::customEvent(event);
    // The object owns itself, so it must be created with new; deleting it frees the socket too.
    delete this;
  }

private:
  std::unique_ptr<TAsyncSocket> socket_;
};

// A space counts as well, since it would split the request line, as CR or LF would. The unsigned
// cast keeps bytes from 128 up from comparing as negative.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 32 || u == 127;
  });
}

}  // namespace

bool ParseHttpLocation(const std::string& url, THttpLocation& location) {
  constexpr size_t kSchemeLength = 7;  // "http://"
  if (url.size() <= kSchemeLength || !EqualsIgnoringAsciiCase(url.substr(0, kSchemeLength), "http://")) return false;
  if (HasControlCharacter(url)) return false;
  const std::string rest = url.substr(kSchemeLength);
  const size_t slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  location.Path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (location.Path[0] != '/') location.Path.insert(0, "/");
  const size_t fragment = location.Path.find('#');
  if (fragment != std::string::npos) location.Path.resize(fragment);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t colon = authority.rfind(':');
  location.Host = authority.substr(0, colon);
  location.Port = "80";
  if (colon != std::string::npos) {
    uint64_t port = 0;
    if (!ParseUnsignedDecimal(authority.substr(colon + 1), port) || port == 0 || port > 65535) return false;
    // Rewritten from the number, so that BuildRequest compares one form of the port with "80".
    location.Port = std::to_string(port);
  }
  return !location.Host.empty();
}

THttpCli::THttpCli() = default;

THttpCli::~THttpCli() { DropSocket(); }

std::string THttpCli::BuildRequest(const char* method, const THttpLocation& location,
                                   const std::string& body) const {
  const std::string hostHeader = location.Port == "80" ? location.Host : location.Host + ":" + location.Port;
  std::string request = method;
  request += " ";
  const bool viaProxy = !Proxy.Host.empty();
  // A proxy needs the whole location to know where to forward; a server gets only the path.
  request += viaProxy ? "http://" + hostHeader + location.Path : location.Path;
  request += " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
  if (viaProxy && !Proxy.Username.empty()) {
    const std::string credentials = Proxy.Username + ":" + Proxy.Password;
    const QByteArray encoded = QByteArray(credentials.data(), static_cast<qsizetype>(credentials.size())).toBase64();
    request += "Proxy-Authorization: Basic " + encoded.toStdString() + "\r\n";
  }
  if (std::string_view(method) == "POST") {
    request += std::string("Content-Type: ") + kFormContentType + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // Each request has its own connection, so the server may also mark the end of the body by
  // closing.
  request += "Accept: */*\r\nConnection: close\r\n\r\n";
  request += body;
  return request;
}

void THttpCli::GetASync() { Start("GET", std::string()); }

void THttpCli::PostASync(const std::string& body) { Start("POST", body); }

void THttpCli::Start(const char* method, const std::string& body) {
  VQ_ASSERT(!busy_);
  busy_ = true;
  state_ = THttpState::Connecting;
  ++generation_;
  paused_ = peerClosed_ = false;
  closeError_ = 0;
  statusCode_ = 0;
  reasonPhrase_.clear();
  THttpLocation location;
  if (!ParseHttpLocation(URL, location)) {
    Complete(heBadLocation, 0, "Bad location");
    return;
  }
  parser_ = std::make_shared<THttpResponseParser>(MaxBodySize);
  const std::string request = BuildRequest(method, location, body);
  socket_ = std::make_unique<TAsyncSocket>();
  const bool viaProxy = !Proxy.Host.empty();
  socket_->Addr = viaProxy ? Proxy.Host : location.Host;
  socket_->Port = viaProxy ? std::to_string(Proxy.Port) : location.Port;
  socket_->Socks = Socks;
  socket_->OnSessionConnected = [this](int error) { OnConnected(error); };
  socket_->OnDataAvailable = [this](int) { OnData(); };
  socket_->OnSessionClosed = [this](int error) { OnClosed(error); };
  try {
    socket_->Connect();
  } catch (const ESocketException& e) {
    Complete(heConnectFailed, 0, e.message());
    return;
  }
  socket_->Send(request);
}

void THttpCli::OnConnected(int error) {
  if (error == 0 && state_ == THttpState::Connecting) state_ = THttpState::WaitingHeader;
  // Complete clears the socket's handlers, so the OnSessionClosed that follows a failed attempt is
  // not reported a second time.
  if (error != 0) Complete(heConnectFailed, 0, socket_->LastErrorText().empty() ? "Connection failed" : socket_->LastErrorText());
}

// The socket has bytes: they are read from a wake-up of our own, one bounded read a turn.
void THttpCli::OnData() {
  if (busy_ && !paused_) PostReadOn();
}

// Reads at most kMaxReadPerTurn bytes of the response; true when it stopped at that bound
// with more perhaps waiting. Ends the request once the response is complete or broken,
// and after the peer's close once every byte before it is read. Handlers called from here
// may pause, abort, start the next request or free the client: after each block the
// request is checked to be the same one still running.
bool THttpCli::ReadResponse() {
  char buffer[kReadSize];
  QPointer<THttpCli> self(this);
  const uint64_t generation = generation_;
  const auto sameRequest = [this, self, generation] { return self && generation_ == generation && busy_; };
  const std::shared_ptr<THttpResponseParser> parser = parser_;
  size_t taken = 0;
  while (sameRequest() && socket_ && !paused_) {
    if (taken >= kMaxReadPerTurn) return true;
    const int got = socket_->Receive(buffer, sizeof buffer);
    if (got <= 0) {
      if (peerClosed_) EndWithTheClose();
      return false;
    }
    taken += static_cast<size_t>(got);
    const auto result = parser->Feed(buffer, static_cast<size_t>(got), [this, &sameRequest](const std::string& block) {
      if (!sameRequest()) return;
      NoteResponseHead();
      // A copy: the handler may replace or clear OnDocData while it runs.
      if (const auto onDocData = OnDocData) onDocData(block);
    });
    if (!sameRequest()) return false;
    NoteResponseHead();
    if (result == THttpResponseParser::TResult::Complete) {
      Complete(heNone, parser->StatusCode(), parser->ReasonPhrase());
      return false;
    }
    if (result == THttpResponseParser::TResult::Failed) {
      Complete(heBadResponse, 0, parser->ErrorText());
      return false;
    }
  }
  return false;
}

void THttpCli::PauseReceiving() { paused_ = busy_; }

void THttpCli::ResumeReceiving() {
  if (!paused_) return;
  paused_ = false;
  PostReadOn();
}

void THttpCli::PostReadOn() {
  if (readOnPosted_) return;
  readOnPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(kReadOnEvent));
}

void THttpCli::customEvent(QEvent* event) {
  if (event->type() != kReadOnEvent) return QObject::customEvent(event);
  readOnPosted_ = false;
  // A handler of the read in progress may run a nested event loop: its turns must not feed
  // the parser behind the bytes the read still holds, so they only ask for a read after it.
  if (reading_) {
    readAgain_ = true;
    return;
  }
  if (!busy_ || paused_) return;
  QPointer<THttpCli> self(this);
  reading_ = true;
  const bool more = ReadResponse();
  if (!self) return;
  reading_ = false;
  if (more || std::exchange(readAgain_, false)) PostReadOn();
}

// The status is known from the response's head on, before the body is handed out.
void THttpCli::NoteResponseHead() {
  if (state_ == THttpState::WaitingBody || !parser_ || !parser_->HeadersDone()) return;
  state_ = THttpState::WaitingBody;
  statusCode_ = parser_->StatusCode();
  reasonPhrase_ = parser_->ReasonPhrase();
}

// The socket's bytes stay readable after the close: the response ends once they are read.
void THttpCli::OnClosed(int error) {
  if (!busy_ || !parser_) return;
  peerClosed_ = true;
  closeError_ = error;
  if (!paused_) PostReadOn();
}

void THttpCli::EndWithTheClose() {
  if (parser_->FeedEnd() == THttpResponseParser::TResult::Complete)
    Complete(heNone, parser_->StatusCode(), parser_->ReasonPhrase());
  else
    Complete(closeError_ != 0 && parser_->StatusCode() == 0 ? heConnectFailed : heConnectionLost, 0,
             "Connection closed before the response was complete");
}

void THttpCli::Abort() {
  if (busy_) Complete(heAborted, 404, "Connection aborted on request");
}

// The handlers are cleared before Close, which would otherwise raise OnSessionClosed at once and
// re-enter OnClosed. Moving socket_ out first leaves it null for a nested call.
void THttpCli::DropSocket() {
  if (!socket_) return;
  std::unique_ptr<TAsyncSocket> socket = std::move(socket_);
  socket->OnSessionConnected = nullptr;
  socket->OnDataAvailable = nullptr;
  socket->OnSessionClosed = nullptr;
  socket->OnChangeState = nullptr;
  socket->Close();
  new TDroppedSocket(std::move(socket));
}

void THttpCli::Complete(uint16_t error, int32_t statusCode, const std::string& reason) {
  if (!busy_) return;
  DropSocket();
  busy_ = false;
  paused_ = peerClosed_ = false;
  state_ = THttpState::Ready;
  statusCode_ = statusCode;
  reasonPhrase_ = reason;
  if (OnRequestDone) {
    auto done = OnRequestDone;  // the handler may replace it or free this client
    done(error);
  }
}
