#pragma once
// The client side of a SOCKS 4 or SOCKS 5 negotiation (SOCKS 5 with user name and
// password authentication, RFC 1929), as a pure state machine: the owner sends the bytes
// it is given and feeds back whatever the proxy replies, in pieces of any size. No socket
// is touched here.
#include <cstdint>
#include <string>
#include <string_view>

// Error codes of a failed negotiation, reported with the socket's closed notification.
constexpr int kSocksErrorProtocol = 20001;        // bad version, unknown method or address type
constexpr int kSocksErrorRefused = 20002;         // the proxy refused the CONNECT request
constexpr int kSocksErrorAuthentication = 20003;  // user name or password not accepted
constexpr int kSocksErrorShortReply = 20004;      // the proxy closed before its reply was complete

// What to ask of the proxy.
struct TSocksRequest {
  int Level = 5;  // 4 or 5
  // The target. SOCKS 4 needs Address as 4 bytes (network order). SOCKS 5 connects by
  // Address when it holds 4 or 16 bytes, otherwise by the host name in Name.
  std::string Name;
  std::string Address;
  uint16_t Port = 0;
  // SOCKS 4: Usercode is the user id. SOCKS 5: with Authentication, "no authentication"
  // and user name and password authentication are both offered and the proxy's choice is
  // followed; without it, only "no authentication".
  std::string Usercode;
  std::string Password;
  bool Authentication = false;
};

class TSocksClient {
public:
  enum class TStatus { stNeedMore, stConnected, stFailed };

  explicit TSocksClient(TSocksRequest request);

  // The first bytes to send to the proxy. Raises ESocketException for a request that
  // cannot be expressed: a level other than 4 or 5, a SOCKS 4 target without an IPv4
  // address, a user name, password or host name over 255 bytes, or an empty one where the
  // protocol needs one; the password never appears in the message.
  std::string Start();

  // Takes bytes received from the proxy and appends to `toSend` whatever must be sent
  // next. stNeedMore: waiting for more of a reply. stConnected: the proxy has connected
  // to the target; bytes received after its reply are in Leftover(). stFailed: see
  // ErrorCode() and ErrorText(). Once finished, further bytes only add to Leftover().
  TStatus Received(std::string_view bytes, std::string& toSend);

  // The proxy closed the connection: a negotiation that has not finished fails with
  // kSocksErrorShortReply.
  void ConnectionClosed();

  TStatus Status() const;
  int ErrorCode() const { return errorCode_; }
  const std::string& ErrorText() const { return errorText_; }
  // Bytes that followed the final reply: the target's first data.
  std::string TakeLeftover();

private:
  enum class TState {
    stNotStarted,
    stSocks4ReadReply,
    stSocks5ReadGreetReply,
    stSocks5ReadAuthReply,
    stSocks5ReadConnectHeader,
    stSocks5ReadConnectRest,
    stConnected,
    stFailed,
  };
  enum class TStep { stContinue, stWait };

  void DoLoop(std::string& toSend);
  TStep DoSocks4ReadReply();
  TStep DoSocks5ReadGreetReply(std::string& toSend);
  TStep DoSocks5ReadAuthReply(std::string& toSend);
  TStep DoSocks5ReadConnectHeader();
  TStep DoSocks5ReadConnectRest();

  std::string Socks4ConnectRequest() const;
  std::string Socks5Greeting() const;
  std::string Socks5AuthRequest() const;
  std::string Socks5ConnectRequest() const;
  void Validate() const;
  TStep Fail(int code, std::string text);
  void Consume(size_t count);

  TSocksRequest request_;
  TState state_ = TState::stNotStarted;
  std::string input_;        // reply bytes not yet consumed
  size_t connectReplySize_ = 0;
  int errorCode_ = 0;
  std::string errorText_;
};
