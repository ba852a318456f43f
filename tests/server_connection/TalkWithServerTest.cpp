// The session's outgoing side: connecting, the preamble, request bytes, ids and flushes.
#include "SessionFixture.h"

#include "platform/Exceptions.h"
#include "server_connection/ZLibStreams.h"

using session_test::Field;
using session_test::Frame;
using session_test::Int32;
using session_test::kPreamble;
using session_test::kPreambleSize;
using session_test::ParseRequests;
using test_support::ProcessPostedEvents;

static const std::string kEnd = Int32(0);

// Requests written before the connection is up wait behind the preamble and leave as
// the first bytes once it is: preamble, zlib header, then the requests in order.
TEST_F(SessionTest, PreambleThenRequestsWrittenBeforeConnecting) {
  EXPECT_EQ(session->SendMessage(MakeMessageToServer({"command", "ping"}), false, nullptr), 0);
  EXPECT_EQ(Send("ping"), 1);
  ProcessPostedEvents();
  session->Connect();
  EXPECT_TRUE(log->sends.empty());
  transport().BecomeConnected();
  ASSERT_EQ(log->sends.size(), 1u);
  const std::string sent = log->sends[0];
  EXPECT_EQ(sent.substr(0, kPreambleSize), kPreamble);
  EXPECT_EQ(kPreambleSize, 59u);
  EXPECT_EQ(sent.substr(kPreambleSize, 2), std::string("\x78\x9C", 2));
  const std::string golden = std::string("\x07\0\0\0command\x04\0\0\0ping\0\0\0\0", 23) +
                             std::string("\x0A\0\0\0message_id\x01\0\0\0" "1\x07\0\0\0command\x04\0\0\0ping\0\0\0\0", 42);
  EXPECT_EQ(SentPlain(), golden);
}

TEST_F(SessionTest, IdsTakeTheHighestFreeSlotAndTheTableDoubles) {
  ConnectUp();
  std::vector<int32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Send("fill"));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 8, 7, 6, 5, 4, 3, 2}));
  ServerSends(Frame(5, "reply"));
  EXPECT_EQ(Send("again"), 5);
  for (int i = 0; i < 3; ++i) ids.push_back(Send("more"));
  EXPECT_EQ(std::vector<int32_t>(ids.begin() + 8, ids.end()), (std::vector<int32_t>{9, 16, 15}));
  EXPECT_EQ(session->PendingRequests().size(), 16u);
  // A freed slot above the free ones wins; one below them waits its turn.
  ServerSends(Frame(16, "") + Frame(3, ""));
  EXPECT_EQ(Send("x"), 16);
  EXPECT_EQ(Send("y"), 14);
}

// Pairs with an empty name are left out; an empty value is a field of length 0.
TEST_F(SessionTest, EmptyNamesAreSkippedAndEmptyValuesSent) {
  ConnectUp();
  TMessageToServer msg = MakeMessageToServer({"", "dropped", "command", "set", "empty", ""});
  session->SendMessage(msg, false, nullptr);
  ProcessPostedEvents();
  EXPECT_EQ(SentPlain(), Field("command") + Field("set") + Field("empty") + Field("") + kEnd);
}

// A request without any named pair is never written; its callback fails before
// SendMessage returns, as it does on a closed session.
TEST_F(SessionTest, UnsendableRequestsFailAtOnce) {
  ConnectUp();
  EXPECT_EQ(session->SendMessage(MakeMessageToServer({"", "x"}), false, Recorder()), 0);
  EXPECT_EQ(replies, (std::vector<Reply>{{false, "", ""}}));
  EXPECT_EQ(events, (std::vector<std::string>{"any failed  []", "reply failed "}));
  ProcessPostedEvents();
  EXPECT_EQ(log->sends.size(), 1u);  // the preamble only

  transport().DropConnection();
  events.clear();
  replies.clear();
  EXPECT_EQ(Send("late"), 0);
  EXPECT_EQ(Send("late persistent", true), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"any failed late []", "reply failed late", "reply failed late persistent"}));
  EXPECT_TRUE(session->PendingRequests().empty());
}

// Everything written in one turn leaves as one sync-flushed piece; a request written
// inside a reply callback leaves on a later turn, not from inside the callback.
TEST_F(SessionTest, OneTurnOnePieceAndCallbackRequestsLeaveLater) {
  ConnectUp();
  const int32_t first = session->SendMessage(
      MakeMessageToServer({"command", "first"}), false,
      [this](bool, const std::string&, const TMessageToServer&) { Send("from callback"); });
  Send("second");
  EXPECT_EQ(log->sends.size(), 1u);
  ProcessPostedEvents();
  ASSERT_EQ(log->sends.size(), 2u);
  const std::string& piece = log->sends[1];
  EXPECT_EQ(piece.substr(piece.size() - 4), std::string("\0\0\xFF\xFF", 4));
  auto requests = ParseRequests(SentPlain());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], (std::vector<std::string>{"message_id", "1", "command", "first"}));
  EXPECT_EQ(requests[1], (std::vector<std::string>{"message_id", "8", "command", "second"}));

  ServerSends(Frame(first, "done"));
  EXPECT_EQ(log->sends.size(), 2u);
  ProcessPostedEvents();
  ASSERT_EQ(log->sends.size(), 3u);
  requests = ParseRequests(SentPlain());
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], (std::vector<std::string>{"message_id", "7", "command", "from callback"}));
}

// The slot is taken only once the request is in the stream: a compression failure
// leaves the table untouched.
TEST_F(SessionTest, CompressionFailureTakesNoSlot) {
  ConnectUp();
  Send("held back");
  TZLibCompressor& compressor = TSessionTestAccess::Compressor(*session);
  internal_state* state = TZLibTestAccess::BreakStream(compressor);
  EXPECT_THROW(Send("fails"), EZCompressionError);
  ASSERT_EQ(session->PendingRequests().size(), 8u);
  int occupied = 0;
  for (const auto& slot : session->PendingRequests()) occupied += slot.Message.empty() ? 0 : 1;
  EXPECT_EQ(occupied, 1);
  TZLibTestAccess::Restore(compressor, state);
}

struct AddressCase {
  std::string address;
  std::string host;
  std::string port;
};

TEST_F(SessionTest, ServerAddressSplitsAtTheFirstColon) {
  const AddressCase cases[] = {
      {"alerts.example", "alerts.example", "8888"},
      {"alerts.example:9000", "alerts.example", "9000"},
      {"alerts.example:1:2", "alerts.example", "1:2"},
      {"alerts.example:", "alerts.example", ""},
      {"", "", "8888"},
  };
  for (const auto& c : cases) {
    NewSession();
    session->Settings.ServerAddress = c.address;
    session->Connect();
    EXPECT_EQ(log->host, c.host) << c.address;
    EXPECT_EQ(log->port, c.port) << c.address;
  }
}

struct SocksCase {
  int32_t level;
  bool passed;
};

// SOCKS settings reach the transport only for levels 4 and 5; the HTTP proxy settings
// always do. A non-zero tunnel setting still connects through the socket seam.
TEST_F(SessionTest, SocksSettingsOnlyForLevelsFourAndFive) {
  const SocksCase cases[] = {{0, false}, {3, false}, {4, true}, {5, true}, {6, false}};
  for (const auto& c : cases) {
    NewSession();
    const TSocksSettings socks{.Level = c.level, .Server = "socks.example", .Port = 1080, .Usercode = "user", .Password = "pass"};
    const THttpProxySettings httpProxy{.Host = "proxy.example", .Port = 3128, .Username = "puser", .Password = "ppass"};
    session->Settings.Socks = socks;
    session->Settings.HttpProxy = httpProxy;
    session->Connect();
    ASSERT_NE(log->live, nullptr);
    EXPECT_EQ(log->socks, c.passed ? socks : TSocksSettings{}) << c.level;
    EXPECT_EQ(log->httpProxy, httpProxy);
  }
}

TEST_F(SessionTest, ErrorMessageOverTheSessionsLife) {
  EXPECT_EQ(session->State(), TSessionState::New);
  EXPECT_EQ(session->ErrorMessage(), "Unable to connect to server.");
  session->Connect();
  EXPECT_EQ(session->ErrorMessage(), "Error in server connection.");
  int connected = 0;
  session->OnConnected = [&] { ++connected; };
  transport().BecomeConnected();
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(session->State(), TSessionState::Connected);
  EXPECT_EQ(session->ErrorMessage(), "Unexpected disconnect from server.");
  EXPECT_THROW(session->Connect(), EAssertionFailed);
}

// An attempt that fails later keeps "Error in server connection." unless the transport
// says why (a name that did not resolve); once connected, the transport's text is not used.
TEST_F(SessionTest, ALaterFailureTakesTheTransportsReason) {
  const struct {
    const char* reason;
    bool connectFirst;
    const char* expected;
  } cases[] = {{"", false, "Error in server connection."},
               {"DNS error", false, "DNS error"},
               {"DNS error", true, "Unexpected disconnect from server."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + (c.connectFirst ? ", connected first" : ""));
    NewSession();
    std::string reasonInside = "not called";
    session->OnDisconnected = [&] { reasonInside = session->ErrorMessage(); };
    session->Connect();
    if (c.connectFirst) transport().BecomeConnected();
    transport().ErrorMessage = c.reason;
    transport().DropConnection();
    EXPECT_EQ(reasonInside, c.expected);
    EXPECT_EQ(session->ErrorMessage(), c.expected);
  }
}

// A transport that fails at once ends the session inside Connect; its text is the
// session's already then, so the owner's OnDisconnected can report it.
TEST_F(SessionTest, ImmediateConnectFailureEndsTheSessionInsideConnect) {
  log->failConnect = true;
  Send("waiting");
  std::string messageInside = "not called";
  session->OnDisconnected = [&] { messageInside = session->ErrorMessage(); };
  session->Connect();
  EXPECT_EQ(messageInside, "DNS error");  // the owner reads the reason inside its event
  EXPECT_EQ(session->ErrorMessage(), "DNS error");
  EXPECT_EQ(session->State(), TSessionState::Closed);
  EXPECT_EQ(replies, (std::vector<Reply>{{false, "", "waiting"}}));
  EXPECT_THROW(session->Connect(), EAssertionFailed);
}

TEST_F(SessionTest, TransportDebugTextsArePassedOn) {
  std::vector<std::string> texts;
  session->OnDebugMessage = [&](const std::string& text) { texts.push_back(text); };
  session->Connect();
  transport().Debug("tunnel says hi");
  EXPECT_EQ(texts, (std::vector<std::string>{"tunnel says hi"}));
}
