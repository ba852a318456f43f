#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "platform/AsyncSocket.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

namespace {

const QEvent::Type kFreeSocketEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Holds a dropped socket until a later turn of the loop: the socket may be calling us when
// it is dropped. A posted event of our own runs under any loop that delivers Qt's posted
// events, a GLib-only one included, where a deferred delete never would.
class TDroppedSocket : public QObject {
public:
  explicit TDroppedSocket(TAsyncSocket* socket) : socket_(socket) {
    QCoreApplication::postEvent(this, new QEvent(kFreeSocketEvent));
  }

protected:
  void customEvent(QEvent* event) override {
    if (event->type() != kFreeSocketEvent) return QObject::customEvent(event);
    delete this;
  }

private:
  std::unique_ptr<TAsyncSocket> socket_;
};


constexpr uint64_t kMaxChunkSizeDigits = 15;  // keeps a chunk size far below 2^64

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 32 || u == 127;
  });
}

}  // namespace

// ---- response parser ----------------------------------------------------------------------

THttpResponseParser::THttpResponseParser(size_t maxBodySize) : maxBodySize_(maxBodySize) {}

THttpResponseParser::TResult THttpResponseParser::Fail(const char* text) {
  errorText_ = text;
  stage_ = TStage::Done;
  return result_ = TResult::Failed;
}

THttpResponseParser::TResult THttpResponseParser::Succeed() {
  stage_ = TStage::Done;
  return result_ = TResult::Complete;
}

// Collects one line (ending LF, an optional CR before it dropped); false while incomplete.
bool THttpResponseParser::TakeLine(const char*& data, const char* end, std::string& line) {
  const char* newline = std::find(data, end, '\n');
  const size_t take = static_cast<size_t>(newline - data);
  line_.append(data, take);
  data = newline == end ? end : newline + 1;
  if (newline == end) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  line.swap(line_);
  line_.clear();
  return true;
}

bool THttpResponseParser::ParseStatusLine(const std::string& line) {
  // "HTTP/1.x SP code [SP reason]"
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ') return false;
  uint64_t code = 0;
  if (!ParseUnsignedDecimal(line.substr(9, 3), code) || code < 100) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  statusCode_ = static_cast<int32_t>(code);
  reason_ = line.size() > 13 ? line.substr(13) : std::string();
  return true;
}

bool THttpResponseParser::ParseHeader(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string name = line.substr(0, colon);
  const std::string value = Trim(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Content-Length")) {
    uint64_t length = 0;
    if (!ParseUnsignedDecimal(value, length)) return false;
    if (hasLength_ && length != remaining_) return false;
    hasLength_ = true;
    remaining_ = length;
  } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
    if (!EqualsIgnoringCase(value, "chunked")) return false;
    chunked_ = true;
  }
  return true;
}

bool THttpResponseParser::BeginBody() {
  if ((statusCode_ >= 100 && statusCode_ < 200)) {
    // An interim response: the real one follows.
    stage_ = TStage::StatusLine;
    statusCode_ = 0;
    reason_.clear();
    chunked_ = hasLength_ = false;
    remaining_ = 0;
    return true;
  }
  if (statusCode_ == 204 || statusCode_ == 304) {
    Succeed();
  } else if (chunked_) {
    stage_ = TStage::ChunkSize;
  } else if (hasLength_) {
    if (remaining_ > maxBodySize_) return false;
    stage_ = TStage::FixedBody;
    if (remaining_ == 0) Succeed();
  } else {
    stage_ = TStage::BodyToClose;
  }
  return true;
}

bool THttpResponseParser::ParseChunkSize(const std::string& line) {
  const std::string digits = Trim(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > kMaxChunkSizeDigits) return false;
  uint64_t size = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  if (size > maxBodySize_ - std::min<uint64_t>(bodySize_, maxBodySize_)) return false;
  remaining_ = size;
  stage_ = size == 0 ? TStage::Trailers : TStage::ChunkData;
  return true;
}

void THttpResponseParser::EmitBody(const char*& data, const char* end, uint64_t limit,
                                   const std::function<void(const std::string&)>& onBody) {
  const size_t take = static_cast<size_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(end - data)));
  if (take == 0) return;
  bodySize_ += take;
  if (onBody) onBody(std::string(data, take));
  data += take;
}

// One line of the status line, the headers or the trailers; all of them together are bounded.
THttpResponseParser::TResult THttpResponseParser::FeedHeadLine(const char*& data, const char* end) {
  std::string line;
  const char* before = data;
  const bool got = TakeLine(data, end, line);
  headerBytes_ += static_cast<size_t>(data - before);
  if (headerBytes_ > kMaxHeaderBytes) return Fail("Header too long");
  if (!got) return result_;
  if (stage_ == TStage::StatusLine) {
    if (!ParseStatusLine(line)) return Fail("Bad status line");
    stage_ = TStage::Headers;
  } else if (stage_ == TStage::Trailers) {
    if (line.empty()) return Succeed();
  } else if (line.empty()) {
    if (!BeginBody()) return Fail("Bad body length");
  } else if (!ParseHeader(line)) {
    return Fail("Bad header");
  }
  return result_;
}

THttpResponseParser::TResult THttpResponseParser::Feed(const char* data, size_t size,
                                                       const std::function<void(const std::string&)>& onBody) {
  const char* end = data + size;
  std::string line;
  while (data < end && stage_ != TStage::Done) {
    switch (stage_) {
      case TStage::StatusLine:
      case TStage::Headers:
      case TStage::Trailers:
        if (FeedHeadLine(data, end) != TResult::Incomplete) return result_;
        break;
      case TStage::ChunkSize: {
        if (!TakeLine(data, end, line)) {
          if (line_.size() > 1024) return Fail("Bad chunk size");
          break;
        }
        if (!ParseChunkSize(line)) return Fail("Bad chunk size");
        break;
      }
      case TStage::FixedBody:
      case TStage::ChunkData: {
        const uint64_t before = bodySize_;
        EmitBody(data, end, remaining_, onBody);
        remaining_ -= bodySize_ - before;
        if (remaining_ == 0) {
          if (stage_ == TStage::FixedBody) return Succeed();
          stage_ = TStage::ChunkDataEnd;
        }
        break;
      }
      case TStage::ChunkDataEnd: {
        if (!TakeLine(data, end, line)) {
          if (!line_.empty() && line_ != "\r") return Fail("Bad chunk end");
          break;
        }
        if (!line.empty()) return Fail("Bad chunk end");
        stage_ = TStage::ChunkSize;
        break;
      }
      case TStage::BodyToClose:
        if (bodySize_ + static_cast<uint64_t>(end - data) > maxBodySize_) return Fail("Body too long");
        EmitBody(data, end, static_cast<uint64_t>(end - data), onBody);
        break;
      case TStage::Done:
        break;
    }
  }
  return result_;
}

THttpResponseParser::TResult THttpResponseParser::FeedEnd() {
  if (stage_ == TStage::Done) return result_;
  if (stage_ == TStage::BodyToClose) return Succeed();
  return Fail("Connection closed before the response was complete");
}

bool THttpResponseParser::HeadersDone() const {
  switch (stage_) {
    case TStage::StatusLine:
    case TStage::Headers:
      return false;
    case TStage::Done:
      return result_ == TResult::Complete;
    default:
      return true;
  }
}

// ---- location -----------------------------------------------------------------------------

bool ParseHttpLocation(const std::string& url, THttpLocation& location) {
  constexpr size_t kSchemeLength = 7;  // "http://"
  if (url.size() <= kSchemeLength || !EqualsIgnoringCase(url.substr(0, kSchemeLength), "http://")) return false;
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
    location.Port = std::to_string(port);
  }
  return !location.Host.empty();
}

// ---- client -------------------------------------------------------------------------------

THttpCli::THttpCli() = default;

THttpCli::~THttpCli() { DropSocket(); }

std::string THttpCli::BuildRequest(const char* method, const THttpLocation& location,
                                   const std::string& body) const {
  const std::string hostHeader = location.Port == "80" ? location.Host : location.Host + ":" + location.Port;
  std::string request = method;
  request += " ";
  const bool viaProxy = !Proxy.Host.empty();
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
  statusCode_ = 0;
  reasonPhrase_.clear();
  THttpLocation location;
  if (!ParseHttpLocation(URL, location)) {
    Complete(heBadLocation, 0, "Bad location");
    return;
  }
  parser_ = std::make_shared<THttpResponseParser>(MaxBodySize);
  const std::string request = BuildRequest(method, location, body);
  socket_ = new TAsyncSocket;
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
  if (error != 0) Complete(heConnectFailed, 0, socket_->LastErrorText().empty() ? "Connection failed" : socket_->LastErrorText());
}

// Handlers called from here may abort, start the next request or free the client: after
// each block the request is checked to be the same one still running.
void THttpCli::OnData() {
  char buffer[16384];
  QPointer<THttpCli> self(this);
  const uint64_t generation = generation_;
  const auto sameRequest = [this, self, generation] { return self && generation_ == generation && busy_; };
  const std::shared_ptr<THttpResponseParser> parser = parser_;
  while (sameRequest() && socket_) {
    const int got = socket_->Receive(buffer, sizeof buffer);
    if (got <= 0) return;
    const auto result = parser->Feed(buffer, static_cast<size_t>(got), [this, &sameRequest](const std::string& block) {
      if (!sameRequest()) return;
      NoteResponseHead();
      // A copy: the handler may replace or clear OnDocData while it runs.
      if (const auto onDocData = OnDocData) onDocData(block);
    });
    if (!sameRequest()) return;
    NoteResponseHead();
    if (result == THttpResponseParser::TResult::Complete) {
      Complete(heNone, parser->StatusCode(), parser->ReasonPhrase());
      return;
    }
    if (result == THttpResponseParser::TResult::Failed) {
      Complete(heBadResponse, 0, parser->ErrorText());
      return;
    }
  }
}

// The status is known from the response's head on, before the body is handed out.
void THttpCli::NoteResponseHead() {
  if (state_ == THttpState::WaitingBody || !parser_ || !parser_->HeadersDone()) return;
  state_ = THttpState::WaitingBody;
  statusCode_ = parser_->StatusCode();
  reasonPhrase_ = parser_->ReasonPhrase();
}

void THttpCli::OnClosed(int error) {
  if (!busy_ || !parser_) return;
  if (parser_->FeedEnd() == THttpResponseParser::TResult::Complete)
    Complete(heNone, parser_->StatusCode(), parser_->ReasonPhrase());
  else
    Complete(error != 0 && parser_->StatusCode() == 0 ? heConnectFailed : heConnectionLost, 0,
             "Connection closed before the response was complete");
}

void THttpCli::Abort() {
  if (busy_) Complete(heAborted, 404, "Connection aborted on request");
}

void THttpCli::DropSocket() {
  if (!socket_) return;
  TAsyncSocket* socket = socket_;
  socket_ = nullptr;
  socket->OnSessionConnected = nullptr;
  socket->OnDataAvailable = nullptr;
  socket->OnSessionClosed = nullptr;
  socket->OnChangeState = nullptr;
  socket->Close();
  new TDroppedSocket(socket);
}

void THttpCli::Complete(uint16_t error, int32_t statusCode, const std::string& reason) {
  if (!busy_) return;
  DropSocket();
  busy_ = false;
  state_ = THttpState::Ready;
  statusCode_ = statusCode;
  reasonPhrase_ = reason;
  if (OnRequestDone) {
    auto done = OnRequestDone;  // the handler may replace it or free this client
    done(error);
  }
}
