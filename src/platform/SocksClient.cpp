/*
 * Builds the request bytes of a SOCKS negotiation and reads the proxy's replies from a buffer, one
 * state at a time. Start checks the request, sets the first reading state and returns the opening
 * bytes; it has to come before Received can make progress. Received then runs steps until one
 * lacks bytes, connects or fails, and a step may append the next request for the owner to send.
 * Complete replies are removed whole, so what remains after the last one is the target's data.
 */
#include "platform/SocksClient.h"

#include <utility>

#include "platform/Exceptions.h"

namespace {

// SOCKS 4
constexpr uint8_t kSocks4Version = 0x04;
constexpr uint8_t kSocks4CommandConnect = 0x01;
constexpr uint8_t kSocks4ReplyVersion = 0x00;
constexpr uint8_t kSocks4Granted = 90;
constexpr size_t kSocks4ReplySize = 8;

// SOCKS 5
constexpr uint8_t kSocks5Version = 0x05;
constexpr uint8_t kSocks5MethodNoAuth = 0x00;
constexpr uint8_t kSocks5MethodUserPassword = 0x02;
constexpr uint8_t kSocks5MethodNoneAcceptable = 0xFF;
constexpr size_t kSocks5GreetReplySize = 2;
constexpr uint8_t kSocks5CommandConnect = 0x01;
constexpr uint8_t kSocks5Reserved = 0x00;
constexpr uint8_t kSocks5AddressIPv4 = 0x01;
constexpr uint8_t kSocks5AddressDomain = 0x03;
constexpr uint8_t kSocks5AddressIPv6 = 0x04;
constexpr uint8_t kSocks5Succeeded = 0x00;
// Version, reply, reserved, address type and the first address byte (the length of a
// domain name), enough to know the size of the whole reply.
constexpr size_t kSocks5ConnectHeaderSize = 5;
constexpr size_t kSocks5PortSize = 2;

// RFC 1929
constexpr uint8_t kUserPasswordVersion = 0x01;
constexpr uint8_t kUserPasswordSuccess = 0x00;
constexpr size_t kUserPasswordReplySize = 2;

// The largest length that a one-byte prefix can state. SOCKS 4 user ids have no prefix but are
// held to the same bound.
constexpr size_t kMaxFieldLength = 255;
constexpr size_t kIPv4Size = 4;
constexpr size_t kIPv6Size = 16;

char Byte(uint8_t value) { return static_cast<char>(value); }
// The cast keeps bytes from 0x80 up from turning negative where char is signed, so they compare
// correctly with the constants above.
uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

// High byte first whatever the host's byte order: port 8080 (0x1F90) becomes 0x1F, 0x90.
void AppendPort(std::string& out, uint16_t port) {
  out += Byte(static_cast<uint8_t>(port >> 8));
  out += Byte(static_cast<uint8_t>(port & 0xFF));
}

// A length-prefixed field of at most 255 bytes.
void AppendField(std::string& out, const std::string& field) {
  // The cast keeps the low 8 bits, so a longer field would announce a wrong length. Validate
  // refuses such fields before a request is built.
  out += Byte(static_cast<uint8_t>(field.size()));
  out += field;
}

const char* Socks4ReplyText(uint8_t code) {
  switch (code) {
    case 91: return "request rejected or failed";
    case 92: return "no identd on the client";
    case 93: return "identd did not confirm the user id";
    default: return "unknown reply";
  }
}

const char* Socks5ReplyText(uint8_t code) {
  switch (code) {
    case 1: return "general failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown reply";
  }
}

// For requests that cannot be expressed, before anything is sent. What goes wrong later with the
// proxy is recorded by Fail instead of thrown.
[[noreturn]] void Refuse(const std::string& text) { throw ESocketException("SOCKS: " + text); }

}  // namespace

TSocksClient::TSocksClient(TSocksRequest request) : request_(std::move(request)) {}

void TSocksClient::Validate() const {
  const TSocksRequest& r = request_;
  if (r.Level != 4 && r.Level != 5) Refuse("invalid level " + std::to_string(r.Level));
  if (r.Usercode.size() > kMaxFieldLength) Refuse("user name longer than 255 bytes");
  if (r.Password.size() > kMaxFieldLength) Refuse("password longer than 255 bytes");
  if (r.Level == 4) {
    if (r.Address.size() != kIPv4Size) Refuse("SOCKS 4 needs an IPv4 address of the target");
    // The user id is ended by a zero byte: one inside it would end it early and turn the
    // rest into data for the target.
    if (r.Usercode.find('\0') != std::string::npos) Refuse("user name holds a zero byte");
    // Name and Authentication play no part in a SOCKS 4 request, so the checks below do not apply
    // to it.
    return;
  }
  if (r.Authentication && r.Usercode.empty()) Refuse("authentication needs a user name");
  // An address of another length, say 6 bytes, is ignored rather than refused, and the host name
  // is used. Socks5ConnectRequest makes the same choice and has to stay in step with this test.
  const bool byAddress = r.Address.size() == kIPv4Size || r.Address.size() == kIPv6Size;
  if (!byAddress && r.Name.empty()) Refuse("no target host");
  if (!byAddress && r.Name.size() > kMaxFieldLength) Refuse("host name longer than 255 bytes");
}

std::string TSocksClient::Start() {
  // Runs before the state changes, so a refused request leaves the client as it was.
  Validate();
  if (request_.Level == 4) {
    state_ = TState::stSocks4ReadReply;
    return Socks4ConnectRequest();
  }
  state_ = TState::stSocks5ReadGreetReply;
  return Socks5Greeting();
}

// Port 80 with the user id "ab" gives 11 bytes: 04 01 00 50, the four address bytes, then 61 62
// 00. An empty user id still sends the ending zero.
std::string TSocksClient::Socks4ConnectRequest() const {
  std::string out;
  out += Byte(kSocks4Version);
  out += Byte(kSocks4CommandConnect);
  AppendPort(out, request_.Port);
  out += request_.Address;
  out += request_.Usercode;
  out += '\0';
  return out;
}

// With a user name both "no authentication" and user name and password are offered, so
// that a proxy which needs no authentication is not refused over leftover credentials.
std::string TSocksClient::Socks5Greeting() const {
  // The result is 05 02 00 02 with Authentication and 05 01 00 without.
  std::string out;
  out += Byte(kSocks5Version);
  if (request_.Authentication) {
    out += Byte(2);  // number of methods offered
    out += Byte(kSocks5MethodNoAuth);
    out += Byte(kSocks5MethodUserPassword);
  } else {
    out += Byte(1);
    out += Byte(kSocks5MethodNoAuth);
  }
  return out;
}

// Sent once the proxy has picked the user and password method. User "ab" with password "c" gives
// 01 02 61 62 01 63; an empty password is a lone zero length byte.
std::string TSocksClient::Socks5AuthRequest() const {
  std::string out;
  out += Byte(kUserPasswordVersion);
  AppendField(out, request_.Usercode);
  AppendField(out, request_.Password);
  return out;
}

std::string TSocksClient::Socks5ConnectRequest() const {
  std::string out;
  out += Byte(kSocks5Version);
  out += Byte(kSocks5CommandConnect);
  out += Byte(kSocks5Reserved);
  if (request_.Address.size() == kIPv4Size) {
    out += Byte(kSocks5AddressIPv4);
    out += request_.Address;
  } else if (request_.Address.size() == kIPv6Size) {
    out += Byte(kSocks5AddressIPv6);
    out += request_.Address;
  } else {
    // The name goes to the proxy unresolved. A name of 9 bytes makes a request of 4 + 1 + 9 + 2 =
    // 16 bytes.
    out += Byte(kSocks5AddressDomain);
    AppendField(out, request_.Name);
  }
  AppendPort(out, request_.Port);
  return out;
}

TSocksClient::TStatus TSocksClient::Received(std::string_view bytes, std::string& toSend) {
  // Keeps late bytes out of the buffer that Fail has emptied.
  if (state_ == TState::stFailed) return TStatus::stFailed;
  // A reply may come in pieces, or together with what follows it, so bytes are gathered before
  // they are read. Once connected, the loop stops at once and they simply stay here for
  // TakeLeftover.
  input_.append(bytes.data(), bytes.size());
  DoLoop(toSend);
  return Status();
}

void TSocksClient::ConnectionClosed() {
  // A close after success is no negotiation error, and one after a failure must not replace the
  // error already recorded.
  if (state_ == TState::stConnected || state_ == TState::stFailed) return;
  Fail(kSocksErrorShortReply, "the proxy closed the connection during the negotiation");
}

TSocksClient::TStatus TSocksClient::Status() const {
  switch (state_) {
    case TState::stConnected: return TStatus::stConnected;
    case TState::stFailed: return TStatus::stFailed;
    // A client that has not been started also reports stNeedMore.
    default: return TStatus::stNeedMore;
  }
}

std::string TSocksClient::TakeLeftover() {
  // Until then the buffer may hold part of a reply, which must not pass for the target's data.
  if (state_ != TState::stConnected) return {};
  return std::exchange(input_, std::string());
}

// A step returns stContinue after moving to a later state, whose reply may already be buffered.
// One call can thus carry the negotiation through several replies.
void TSocksClient::DoLoop(std::string& toSend) {
  TStep step = TStep::stContinue;
  while (step == TStep::stContinue) {
    switch (state_) {
      case TState::stSocks4ReadReply: step = DoSocks4ReadReply(); break;
      case TState::stSocks5ReadGreetReply: step = DoSocks5ReadGreetReply(toSend); break;
      case TState::stSocks5ReadAuthReply: step = DoSocks5ReadAuthReply(toSend); break;
      case TState::stSocks5ReadConnectHeader: step = DoSocks5ReadConnectHeader(); break;
      case TState::stSocks5ReadConnectRest: step = DoSocks5ReadConnectRest(); break;
      // No reply is expected in these states; stWait is what ends the loop.
      case TState::stNotStarted:
      case TState::stConnected:
      case TState::stFailed: step = TStep::stWait; break;
    }
  }
}

TSocksClient::TStep TSocksClient::DoSocks4ReadReply() {
  // Nothing is consumed while waiting, so the next call reads the reply again from its first byte.
  if (input_.size() < kSocks4ReplySize) return TStep::stWait;
  if (At(input_, 0) != kSocks4ReplyVersion)
    return Fail(kSocksErrorProtocol, "SOCKS 4: bad reply version " + std::to_string(At(input_, 0)));
  const uint8_t code = At(input_, 1);
  if (code != kSocks4Granted)
    return Fail(kSocksErrorRefused, "SOCKS 4: " + std::string(Socks4ReplyText(code)) +
                                        " (code " + std::to_string(code) + ")");
  // The six bytes after the code are dropped unread.
  Consume(kSocks4ReplySize);
  state_ = TState::stConnected;
  return TStep::stWait;
}

TSocksClient::TStep TSocksClient::DoSocks5ReadGreetReply(std::string& toSend) {
  if (input_.size() < kSocks5GreetReplySize) return TStep::stWait;
  if (At(input_, 0) != kSocks5Version)
    return Fail(kSocksErrorProtocol, "SOCKS 5: bad reply version " + std::to_string(At(input_, 0)));
  const uint8_t method = At(input_, 1);
  // Mirrors what Socks5Greeting offers; a method added there has to be accepted here too.
  const bool offered =
      method == kSocks5MethodNoAuth || (method == kSocks5MethodUserPassword && request_.Authentication);
  // This value also counts as not offered, so it is tested first to be reported as an
  // authentication failure and not as a protocol error.
  if (method == kSocks5MethodNoneAcceptable)
    return Fail(kSocksErrorAuthentication, "SOCKS 5: no acceptable authentication method");
  if (!offered)
    return Fail(kSocksErrorProtocol, "SOCKS 5: the proxy chose a method not offered (" +
                                         std::to_string(method) + ")");
  Consume(kSocks5GreetReplySize);
  if (method == kSocks5MethodUserPassword) {
    toSend += Socks5AuthRequest();
    state_ = TState::stSocks5ReadAuthReply;
  } else {
    toSend += Socks5ConnectRequest();
    state_ = TState::stSocks5ReadConnectHeader;
  }
  return TStep::stContinue;
}

TSocksClient::TStep TSocksClient::DoSocks5ReadAuthReply(std::string& toSend) {
  if (input_.size() < kUserPasswordReplySize) return TStep::stWait;
  if (At(input_, 0) != kUserPasswordVersion)
    return Fail(kSocksErrorProtocol,
                "SOCKS 5: bad authentication reply version " + std::to_string(At(input_, 0)));
  if (At(input_, 1) != kUserPasswordSuccess)
    return Fail(kSocksErrorAuthentication, "SOCKS 5: user name or password not accepted");
  Consume(kUserPasswordReplySize);
  toSend += Socks5ConnectRequest();
  state_ = TState::stSocks5ReadConnectHeader;
  return TStep::stContinue;
}

// Works out the length of the whole reply without consuming it: the five bytes stay buffered, and
// connectReplySize_ counts from the version byte.
TSocksClient::TStep TSocksClient::DoSocks5ReadConnectHeader() {
  if (input_.size() < kSocks5ConnectHeaderSize) return TStep::stWait;
  if (At(input_, 0) != kSocks5Version)
    return Fail(kSocksErrorProtocol, "SOCKS 5: bad reply version " + std::to_string(At(input_, 0)));
  const uint8_t code = At(input_, 1);
  // Tested before the address type, so a refusal is reported as such whatever address type comes
  // with it.
  if (code != kSocks5Succeeded)
    return Fail(kSocksErrorRefused, "SOCKS 5: " + std::string(Socks5ReplyText(code)) +
                                        " (code " + std::to_string(code) + ")");
  // Version, reply, reserved, type: 4 bytes before the bound address.
  switch (At(input_, 3)) {
    case kSocks5AddressIPv4: connectReplySize_ = 4 + kIPv4Size + kSocks5PortSize; break;
    case kSocks5AddressIPv6: connectReplySize_ = 4 + kIPv6Size + kSocks5PortSize; break;
    // Byte 4 is the name's length here, so a 9-byte name makes 16 bytes in all. For the other two
    // types it is already part of the address, giving fixed sizes of 10 and 22.
    case kSocks5AddressDomain: connectReplySize_ = 4 + 1 + At(input_, 4) + kSocks5PortSize; break;
    default:
      return Fail(kSocksErrorProtocol,
                  "SOCKS 5: unknown address type " + std::to_string(At(input_, 3)));
  }
  state_ = TState::stSocks5ReadConnectRest;
  return TStep::stContinue;
}

TSocksClient::TStep TSocksClient::DoSocks5ReadConnectRest() {
  // The bound address and port are not used, but have to be waited for and removed, or they would
  // be taken for the target's first data.
  if (input_.size() < connectReplySize_) return TStep::stWait;
  Consume(connectReplySize_);
  state_ = TState::stConnected;
  return TStep::stWait;
}

// Returns stWait so that a step can record its error and end the loop in one return statement.
TSocksClient::TStep TSocksClient::Fail(int code, std::string text) {
  state_ = TState::stFailed;
  errorCode_ = code;
  errorText_ = std::move(text);
  input_.clear();
  return TStep::stWait;
}

void TSocksClient::Consume(size_t count) { input_.erase(0, count); }
