// The SOCKS negotiation on scripted proxy replies, without a socket.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SocksClient.h"

namespace {

using TStatus = TSocksClient::TStatus;

// Takes ints so that values such as 0xFF can stand in the braces without a narrowing error. The
// length comes from the list, so zero bytes are kept.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A version 4 request carries the target as four address bytes. The port goes out high byte first,
// as 0x1F, 0x90 in the scripts.
TSocksRequest Socks4(std::string user = "") {
  TSocksRequest r;
  r.Level = 4;
  r.Address = B({127, 0, 0, 1});
  r.Port = 0x1F90;  // 8080
  r.Usercode = std::move(user);
  return r;
}

// The defaults ask for the target by name. An empty name with 4 or 16 address bytes asks by
// address, and with both empty there is no target, which Start must refuse.
TSocksRequest Socks5(std::string name = "alerts.example", std::string address = "") {
  TSocksRequest r;
  r.Level = 5;
  r.Name = std::move(name);
  r.Address = std::move(address);
  r.Port = 8888;  // 22 B8
  return r;
}

// Switches authentication on even for an empty user, which the test of unsendable requests relies
// on.
TSocksRequest Socks5Auth(std::string user, std::string password) {
  TSocksRequest r = Socks5();
  r.Usercode = std::move(user);
  r.Password = std::move(password);
  r.Authentication = true;
  return r;
}

// Version 5, one method offered, method 0: no authentication.
const std::string kGreetNoAuth = B({5, 1, 0});
// With a user name both methods are offered; the proxy picks one.
const std::string kGreetBothMethods = B({5, 2, 0, 2});
// Version 5, command 1 (connect), a reserved zero, address type 3 (name), then the length:
// "alerts.example" has 14 bytes. It must change together with the default name and port in Socks5.
const std::string kConnectByName =
    B({5, 1, 0, 3, 14}) + "alerts.example" + B({0x22, 0xB8});
// A granted connect reply of ten bytes: version, result 0, reserved zero, address type 1, four
// address bytes and two of port.
const std::string kBoundIPv4 = B({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x00});

// One negotiation from the client's side: what it is asked for, what the proxy answers and what
// must come out.
struct TScript {
  const char* name;
  TSocksRequest request;
  // For a successful script this must end exactly with the last reply byte: the short reply test
  // expects every shorter prefix to leave the client waiting. Anything behind it belongs in
  // leftover.
  std::string reply;     // the proxy's replies
  std::string leftover;  // the target's first bytes, right behind the replies
  // All steps joined in order, starting with what Start returns. A script that fails early lists
  // only what went out before the failure, so a client that talks on is caught.
  std::string sent;      // everything the client must send
  TStatus status;
  int errorCode;
};

std::vector<TScript> Scripts() {
  // The fixed front of a version 4 request: version, connect, port, address. Each row adds the
  // user name and the zero byte that ends it, which is there even without a user.
  const std::string socks4Request = B({4, 1, 0x1F, 0x90, 127, 0, 0, 1});
  return {
      {"Socks4Granted", Socks4("trader"), B({0, 90, 0, 0, 0, 0, 0, 0}), "",
       socks4Request + "trader" + B({0}), TStatus::stConnected, 0},
      {"Socks4GrantedWithData", Socks4(), B({0, 90, 0x1F, 0x90, 1, 2, 3, 4}), "hi",
       socks4Request + B({0}), TStatus::stConnected, 0},
      {"Socks4Rejected", Socks4(), B({0, 91, 0, 0, 0, 0, 0, 0}), "", socks4Request + B({0}),
       TStatus::stFailed, kSocksErrorRefused},
      {"Socks4IdentMismatch", Socks4(), B({0, 93, 0, 0, 0, 0, 0, 0}), "", socks4Request + B({0}),
       TStatus::stFailed, kSocksErrorRefused},
      {"Socks4BadVersion", Socks4(), B({4, 90, 0, 0, 0, 0, 0, 0}), "", socks4Request + B({0}),
       TStatus::stFailed, kSocksErrorProtocol},
      {"Socks5ByNameBoundIPv4", Socks5(), B({5, 0}) + kBoundIPv4, "",
       kGreetNoAuth + kConnectByName, TStatus::stConnected, 0},
      {"Socks5BoundDomainWithData", Socks5(), B({5, 0}) + B({5, 0, 0, 3, 5}) + "proxy" + B({0, 80}),
       "data", kGreetNoAuth + kConnectByName, TStatus::stConnected, 0},
      {"Socks5BoundIPv6", Socks5(), B({5, 0, 5, 0, 0, 4}) + std::string(16, '\1') + B({0, 80}), "x",
       kGreetNoAuth + kConnectByName, TStatus::stConnected, 0},
      {"Socks5ByIPv4Address", Socks5("", B({192, 0, 2, 7})), B({5, 0}) + kBoundIPv4, "",
       kGreetNoAuth + B({5, 1, 0, 1, 192, 0, 2, 7, 0x22, 0xB8}), TStatus::stConnected, 0},
      {"Socks5ByIPv6Address", Socks5("", std::string(15, '\0') + B({1})), B({5, 0}) + kBoundIPv4, "",
       kGreetNoAuth + B({5, 1, 0, 4}) + std::string(15, '\0') + B({1, 0x22, 0xB8}),
       TStatus::stConnected, 0},
      {"Socks5AuthAccepted", Socks5Auth("ann", "s3cret"), B({5, 2, 1, 0}) + kBoundIPv4, "",
       kGreetBothMethods + B({1, 3}) + "ann" + B({6}) + "s3cret" + kConnectByName,
       TStatus::stConnected, 0},
      {"Socks5AuthOfferedProxyNeedsNone", Socks5Auth("ann", "s3cret"), B({5, 0}) + kBoundIPv4, "",
       kGreetBothMethods + kConnectByName, TStatus::stConnected, 0},
      {"Socks5AuthProxyPicksUnofferedMethod", Socks5Auth("ann", "s3cret"), B({5, 1}), "", kGreetBothMethods,
       TStatus::stFailed, kSocksErrorProtocol},
      {"Socks5AuthRefused", Socks5Auth("ann", "s3cret"), B({5, 2, 1, 1}), "",
       kGreetBothMethods + B({1, 3}) + "ann" + B({6}) + "s3cret", TStatus::stFailed,
       kSocksErrorAuthentication},
      {"Socks5AuthBadVersion", Socks5Auth("ann", "s3cret"), B({5, 2, 5, 0}), "",
       kGreetBothMethods + B({1, 3}) + "ann" + B({6}) + "s3cret", TStatus::stFailed,
       kSocksErrorProtocol},
      {"Socks5NoAcceptableMethod", Socks5Auth("ann", "s3cret"), B({5, 0xFF}), "", kGreetBothMethods,
       TStatus::stFailed, kSocksErrorAuthentication},
      {"Socks5MethodNotOffered", Socks5(), B({5, 2}), "", kGreetNoAuth, TStatus::stFailed,
       kSocksErrorProtocol},
      {"Socks5GreetBadVersion", Socks5(), B({4, 0}), "", kGreetNoAuth, TStatus::stFailed,
       kSocksErrorProtocol},
      {"Socks5ConnectRefused", Socks5(), B({5, 0, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), "",
       kGreetNoAuth + kConnectByName, TStatus::stFailed, kSocksErrorRefused},
      {"Socks5ConnectBadVersion", Socks5(), B({5, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "",
       kGreetNoAuth + kConnectByName, TStatus::stFailed, kSocksErrorProtocol},
      {"Socks5UnknownAddressType", Socks5(), B({5, 0, 5, 0, 0, 7, 0, 0, 0, 0, 0, 0}), "",
       kGreetNoAuth + kConnectByName, TStatus::stFailed, kSocksErrorProtocol},
  };
}

struct TOutcome {
  std::string sent;
  TStatus status;
  std::string leftover;
};

// Feeds `input` in the given pieces, as a socket would deliver it.
TOutcome Negotiate(const TSocksRequest& request, const std::vector<std::string>& pieces) {
  // The client is used in its required order: Start first, then the replies, then the leftover.
  TSocksClient client(request);
  // `sent` begins with the opening request, and Received adds its answers behind it, so the whole
  // upload can be compared as one string.
  TOutcome out{client.Start(), TStatus::stNeedMore, ""};
  // Goes on feeding after the outcome is settled, so later pieces must neither change the status
  // nor add to what was sent.
  for (const std::string& piece : pieces) out.status = client.Received(piece, out.sent);
  out.leftover = client.TakeLeftover();
  // The error text must not reveal the password. An empty password is left out because find
  // reports an empty string at position 0, which would fail the check.
  if (out.status == TStatus::stFailed && !request.Password.empty()) {
    EXPECT_EQ(client.ErrorText().find(request.Password), std::string::npos) << client.ErrorText();
  }
  return out;
}

// Repeats the negotiation with the input in one piece, because Negotiate does not hand out its
// client or the error code. A connected client must report 0.
int ErrorCodeOf(const TSocksRequest& request, const std::string& input) {
  TSocksClient client(request);
  client.Start();
  std::string sent;
  client.Received(input, sent);
  return client.ErrorCode();
}

// Every script gives the same bytes, outcome and leftover however its replies are cut:
// in two pieces at every offset, and one byte at a time.
TEST(SocksClient, ScriptedRepliesSplitAtEveryOffset) {
  for (const TScript& s : Scripts()) {
    SCOPED_TRACE(s.name);
    const std::string input = s.reply + s.leftover;
    const std::string expectedLeftover = s.status == TStatus::stConnected ? s.leftover : "";
    // Both ends are included, so one of the two pieces may be empty and must do no harm. For
    // "Socks4GrantedWithData", 8 reply bytes and "hi" make 11 cuts; at 9 the "h" comes with the
    // reply and the "i" alone, and the leftover must still be "hi".
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const TOutcome o = Negotiate(s.request, {input.substr(0, cut), input.substr(cut)});
      EXPECT_EQ(o.sent, s.sent);
      EXPECT_EQ(o.status, s.status);
      EXPECT_EQ(o.leftover, expectedLeftover);
    }
    std::vector<std::string> single;
    // The count comes first: each piece is a string of one character, and a zero byte keeps its
    // length of 1.
    for (char c : input) single.emplace_back(1, c);
    const TOutcome o = Negotiate(s.request, single);
    EXPECT_EQ(o.sent, s.sent);
    EXPECT_EQ(o.status, s.status);
    EXPECT_EQ(o.leftover, expectedLeftover);
    EXPECT_EQ(ErrorCodeOf(s.request, input), s.errorCode);
  }
}

// A proxy that closes before its reply is complete fails the negotiation, at every
// point short of the end of a successful exchange.
TEST(SocksClient, ShortReplyFailsWhenTheProxyCloses) {
  for (const TScript& s : Scripts()) {
    // Failing scripts are passed over, since a refusal can settle the outcome before the reply
    // ends.
    if (s.status != TStatus::stConnected) continue;
    SCOPED_TRACE(s.name);
    // Starts at 0, a proxy that closes without a word, and stops one byte short, because the full
    // reply would connect.
    for (size_t size = 0; size < s.reply.size(); ++size) {
      TSocksClient client(s.request);
      client.Start();
      std::string sent;
      ASSERT_EQ(client.Received(s.reply.substr(0, size), sent), TStatus::stNeedMore) << size;
      // Only the close turns waiting into failure. Until then a short reply is just one that has
      // not fully arrived.
      client.ConnectionClosed();
      EXPECT_EQ(client.Status(), TStatus::stFailed);
      EXPECT_EQ(client.ErrorCode(), kSocksErrorShortReply);
      EXPECT_EQ(client.TakeLeftover(), "");
    }
  }
}

// Bytes that arrive after a failure are not kept, and a finished negotiation ignores a close.
TEST(SocksClient, FinishedNegotiationStaysFinished) {
  TSocksClient failed(Socks4());
  failed.Start();
  std::string sent;
  // Code 91 is a refusal, which settles the outcome before "more" arrives.
  failed.Received(B({0, 91, 0, 0, 0, 0, 0, 0}), sent);
  EXPECT_EQ(failed.Received("more", sent), TStatus::stFailed);
  EXPECT_EQ(failed.TakeLeftover(), "");

  TSocksClient done(Socks4());
  done.Start();
  done.Received(B({0, 90, 0, 0, 0, 0, 0, 0}), sent);
  done.ConnectionClosed();
  EXPECT_EQ(done.Status(), TStatus::stConnected);
  // Once connected, further bytes belong to the target, so they are kept for TakeLeftover and not
  // read as a reply.
  EXPECT_EQ(done.Received("late", sent), TStatus::stConnected);
  EXPECT_EQ(done.TakeLeftover(), "late");
}

// Requests the protocol cannot carry fail before anything is sent, and are never cut.
TEST(SocksClient, UnsendableRequestsRaise) {
  // One more than the 255 that a single length byte can state.
  const std::string longText(256, 'n');
  TSocksRequest badLevel = Socks5();
  badLevel.Level = 3;
  TSocksRequest socks4ByName = Socks4();
  // The version 4 request built here has room for an address only, so a name alone gives it no
  // target.
  socks4ByName.Address.clear();
  socks4ByName.Name = "alerts.example";
  TSocksRequest authWithoutUser = Socks5Auth("", "pw");
  struct TCase {
    const char* name;
    TSocksRequest request;
  } cases[] = {
      {"LevelThree", badLevel},
      {"Socks4WithoutAddress", socks4ByName},
      {"Socks4UserTooLong", Socks4(longText)},
      {"Socks4UserWithZeroByte", Socks4(std::string("ann\0x", 5))},
      {"Socks5UserTooLong", Socks5Auth(longText, "pw")},
      {"Socks5PasswordTooLong", Socks5Auth("ann", "P" + longText)},
      {"Socks5HostTooLong", Socks5(longText)},
      {"Socks5NoTarget", Socks5("")},
      {"Socks5AuthWithoutUser", authWithoutUser},
  };
  // The row with a zero byte in the user gives its length of 5 explicitly, or the literal would
  // end at "ann". On the wire that zero would end the user name early.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSocksClient client(c.request);
    try {
      client.Start();
      // Reached only if Start returned. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "no exception";
    } catch (const ESocketException& e) {
      // The exception text is held to the same rule as ErrorText in Negotiate, and an empty
      // password is left out for the same reason.
      if (!c.request.Password.empty()) {
        EXPECT_EQ(e.message().find(c.request.Password), std::string::npos) << e.message();
      }
    }
  }
}

// Names of exactly 255 bytes are the longest allowed and go out whole.
TEST(SocksClient, LongestNamesAreSentWhole) {
  // 255 is the largest value of a length byte, so user, password and host are each tested at their
  // limit.
  const std::string user(255, 'u'), password(255, 'p'), host(255, 'h');
  TSocksRequest request = Socks5Auth(user, password);
  request.Name = host;
  TSocksClient client(request);
  EXPECT_EQ(client.Start(), kGreetBothMethods);
  std::string sent;
  client.Received(B({5, 2}), sent);
  // The login message has its own version, 1, followed by the user and the password, each behind
  // its length byte.
  EXPECT_EQ(sent, B({1, 255}) + user + B({255}) + password);
  // Received appends, so the login is cleared away to compare the connect request alone.
  sent.clear();
  client.Received(B({1, 0}), sent);
  EXPECT_EQ(sent, B({5, 1, 0, 3, 255}) + host + B({0x22, 0xB8}));
}

}  // namespace
