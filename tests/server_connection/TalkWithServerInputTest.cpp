// The session's incoming side: cutting frames, routing replies, hostile input, the end
// of the session and callbacks that drop it.
#include "SessionFixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QPointer>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "server_connection/WakeMeSoon.h"
#include "server_connection/ZLibStreams.h"

using session_test::Frame;
using session_test::Int32;
using session_test::SharedDebugText;
using test_support::ProcessPostedEvents;

namespace {

// Runs GLib's default main context, and nothing of Qt's own loops, for about `ms`
// milliseconds: the way a host without a Qt event loop drives the library.
void PumpGLibOnly(int ms) {
  using TIteration = int (*)(void* context, int mayBlock);
  static const auto iterate = reinterpret_cast<TIteration>(dlsym(RTLD_DEFAULT, "g_main_context_iteration"));
  ASSERT_NE(iterate, nullptr) << "Qt runs without GLib here";
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    while (iterate(nullptr, 0)) {
    }
    usleep(1000);
  }
}

}  // namespace

static const char kDataLocation[] = "Location=TalkWithServer, TTalkWithServer.ServerConnectionDataAvailable";

// Three frames, one of them empty, cut from the plain stream at every byte offset: each
// frame is dispatched once, when its last byte has arrived, and in order.
TEST_F(SessionTest, FramesSplitAtEveryOffset) {
  const std::string frames[] = {Frame(1, "<first/>"), Frame(8, ""), Frame(7, "<third a=\"1\"/>")};
  const std::string plain = frames[0] + frames[1] + frames[2];
  const std::vector<Reply> expected = {{true, "<first/>", "a"}, {true, "", "b"}, {true, "<third a=\"1\"/>", "c"}};
  for (size_t cut = 0; cut <= plain.size(); ++cut) {
    NewSession();
    ConnectUp();
    Send("a");
    Send("b");
    Send("c");
    ServerSends(plain.substr(0, cut));
    size_t complete = 0;
    for (size_t end = 0; complete < 3 && end + frames[complete].size() <= cut; ++complete)
      end += frames[complete].size();
    ASSERT_EQ(replies.size(), complete) << "cut at " << cut;
    ServerSends(plain.substr(cut));
    ASSERT_EQ(replies, expected) << "cut at " << cut;
  }
}

// The compressed stream fed one byte per read gives the same frames.
TEST_F(SessionTest, CompressedStreamByteByByte) {
  ConnectUp();
  Send("a");
  Send("b", true);
  const std::string stream = server->Piece(Frame(1, std::string(5000, 'x')) + Frame(8, "p1") + Frame(8, "p2"));
  for (char byte : stream) transport().Receive(std::string(1, byte));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], (Reply{true, std::string(5000, 'x'), "a"}));
  EXPECT_EQ(replies[2], (Reply{true, "p2", "b"}));
}

// A cancelled request's reply frees its slot and calls nothing; ids that match no
// waiting request are dropped without a report.
TEST_F(SessionTest, CancelledAndUnknownIdsCallNothing) {
  ConnectUp();
  const int32_t cancelled = Send("cancelled");
  session->CancelRequest(cancelled);
  session->CancelRequest(0);
  session->CancelRequest(99);
  ServerSends(Frame(cancelled, "late") + Frame(0, "zero") + Frame(-3, "negative") + Frame(5, "free") +
              Frame(1000, "beyond"));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(session->PendingRequests()[cancelled - 1].Message.empty());
  EXPECT_EQ(SharedDebugText(), "");
}

// A persistent request gets every reply, each after OnAnyResponse; at the end it gets
// one failure without OnAnyResponse, after the session's OnDisconnected.
TEST_F(SessionTest, PersistentRequestHearsEveryReplyThenFailsOnce) {
  ConnectUp();
  const int32_t id = Send("listen", true);
  Send("once");
  ServerSends(Frame(id, "1") + Frame(id, "2"));
  EXPECT_EQ(events, (std::vector<std::string>{"any ok listen [1]", "reply ok listen", "any ok listen [2]",
                                              "reply ok listen"}));
  events.clear();
  transport().DropConnection();
  EXPECT_EQ(session->State(), TSessionState::Closed);
  EXPECT_EQ(events, (std::vector<std::string>{"disconnected", "reply failed listen", "any failed once []",
                                              "reply failed once"}));
  EXPECT_TRUE(session->PendingRequests().empty());
}

// Callbacks that run during the end may send (failed at once) and cancel; every waiting
// callback fails exactly once, in slot order, a cancelled one not at all, and a second
// end report of the transport changes nothing.
TEST_F(SessionTest, EndOfSessionFailsEachWaitingCallbackOnce) {
  ConnectUp();
  int32_t victim = 0;
  session->SendMessage(MakeMessageToServer({"command", "canceller"}), false,
                       [&](bool ok, const std::string&, const TMessageToServer&) {
                         replies.push_back({ok, "", "canceller"});
                         session->CancelRequest(victim);
                         EXPECT_EQ(Send("inside"), 0);
                       });
  victim = Send("victim");
  Send("third");
  session->CancelRequest(Send("cancelled before"));
  events.clear();
  transport().DropConnection();
  transport().DropConnection();
  EXPECT_EQ(replies, (std::vector<Reply>{{false, "", "canceller"}, {false, "", "inside"}, {false, "", "third"}}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 1);
}

struct HostileCase {
  const char* name;
  std::function<std::string(session_test::ServerStream&)> stream;
  size_t dispatchedFirst;  // requests answered before the fault
};

static std::string DictionaryStream(session_test::ServerStream&) {
  session_test::ServerStream server;
  const std::string dictionary = "dictionary";
  deflateSetDictionary(&server.Raw(), reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  return server.Piece(Frame(1, "x"));
}

// Bad input ends the session as invalid data, once, without a hang: the frames cut
// before the fault are dispatched (those inflated in the same slice as a zlib fault are
// not: the session has ended by then), the fault is reported, the transport is closed and every
// waiting callback fails.
TEST_F(SessionTest, HostileInputEndsTheSessionAsInvalidData) {
  const HostileCase cases[] = {
      {"not zlib", [](auto&) { return std::string("garbage that is no zlib stream"); }, 0},
      {"corrupt block", [](auto& s) { return s.Piece(Frame(1, "ok")) + std::string("\xFF\xFF\xFF\xFF", 4); }, 0},
      {"preset dictionary", DictionaryStream, 0},
      {"negative length", [](auto& s) { return s.Piece(Frame(1, "ok") + Int32(8) + Int32(-1) + "body"); }, 1},
      {"length overflows", [](auto& s) { return s.Piece(Int32(8) + Int32(INT32_MAX - 7)); }, 0},
      {"length over the maximum",
       [](auto& s) { return s.Piece(Int32(8) + Int32(TTalkWithServer::kMaxFrameLength + 1)); }, 0},
      {"most negative length", [](auto& s) { return s.Piece(Int32(8) + Int32(INT32_MIN)); }, 0},
      {"data after the stream end", [](auto& s) { return s.Finish(Frame(1, "ok")) + "more"; }, 1},
  };
  for (const auto& c : cases) {
    NewSession();
    FreeSharedDebugWindow();
    ConnectUp();
    Send("a");
    Send("b");
    transport().Receive(c.stream(*server));
    EXPECT_EQ(session->State(), TSessionState::Closed) << c.name;
    EXPECT_EQ(session->ErrorMessage().rfind("Invalid data from server: ", 0), 0u) << c.name;
    EXPECT_GE(log->closeCalls, 1) << c.name;
    ASSERT_EQ(replies.size(), 2u) << c.name;
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].success, i < c.dispatchedFirst) << c.name;
    const std::string report = SharedDebugText();
    EXPECT_NE(report.find(kDataLocation), std::string::npos) << c.name << ": " << report;
    EXPECT_NE(report.find(session->ErrorMessage().substr(26)), std::string::npos) << c.name;
    // More input after the end is ignored.
    transport().Receive(server->Piece(Frame(1, "after")));
    EXPECT_EQ(replies.size(), 2u) << c.name;
  }
}

TEST_F(SessionTest, ZlibTextsReachTheErrorMessage) {
  ConnectUp();
  transport().Receive("garbage that is no zlib stream");
  EXPECT_EQ(session->ErrorMessage(), "Invalid data from server: data error");
  EXPECT_NE(SharedDebugText().find("Class=EZDecompressionError, Message=data error"), std::string::npos);
}

// The largest allowed length only waits for more data; an empty read changes nothing.
TEST_F(SessionTest, LargestLengthWaitsAndEmptyReadsAreHarmless) {
  ConnectUp();
  Send("a");
  transport().Receive("");
  ServerSends(Int32(1) + Int32(TTalkWithServer::kMaxFrameLength) + "partial");
  transport().Receive("");
  EXPECT_EQ(session->State(), TSessionState::Connected);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(SharedDebugText(), "");

  NewSession();
  ConnectUp();
  Send("a");
  transport().Receive("");
  ServerSends(Frame(1, "fine"));
  EXPECT_EQ(replies, (std::vector<Reply>{{true, "fine", "a"}}));
}

// A callback that releases the session while more frames wait in the same read: the
// later requests fail once instead of being answered, nothing more is dispatched, and
// the session and its transport are freed on a later turn.
TEST_F(SessionTest, CallbackReleasesTheSessionMidBatch) {
  ConnectUp();
  TTalkWithServer* raw = session.release();
  QPointer<TTalkWithServer> alive(raw);
  session_test::FakeTransport* fake = log->live;
  const int32_t first = raw->SendMessage(MakeMessageToServer({"command", "a"}), false,
                                         [&](bool ok, const std::string& body, const TMessageToServer&) {
                                           replies.push_back({ok, body, "a"});
                                           raw->Release();
                                           EXPECT_EQ(raw->State(), TSessionState::Closed);
                                           fake->Receive(server->Piece(Frame(7, "nested")));
                                         });
  const int32_t second = raw->SendMessage(MakeMessageToServer({"command", "b"}), false, Recorder());
  const int32_t third = raw->SendMessage(MakeMessageToServer({"command", "c"}), false, Recorder());
  events.clear();
  fake->Receive(server->Piece(Frame(first, "1") + Frame(second, "2") + Frame(third, "3")));
  // Failures go in slot order: c holds id 7, b id 8.
  EXPECT_EQ(replies, (std::vector<Reply>{{true, "1", "a"}, {false, "", "c"}, {false, "", "b"}}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 1);
  EXPECT_GE(log->closeCalls, 1);
  ASSERT_TRUE(alive);
  EXPECT_EQ(TTalkWithServer::ReleasedSessionCount(), 1u);
  PumpGLibOnly(50);
  EXPECT_FALSE(alive);
  EXPECT_TRUE(log->destroyed);
  EXPECT_EQ(TTalkWithServer::ReleasedSessionCount(), 0u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 1);
}

// A session released inside its own callback, which then runs a nested event loop, stays
// valid until that callback has returned; a host that pumps only GLib frees it after.
TEST_F(SessionTest, AReleasedSessionIsFreedOnlyOutsideItsOwnCalls) {
  ConnectUp();
  TTalkWithServer* raw = session.release();
  QPointer<TTalkWithServer> alive(raw);
  bool aliveInNestedLoop = false;
  raw->SendMessage(MakeMessageToServer({"command", "a"}), false,
                   [&](bool, const std::string&, const TMessageToServer&) {
                     raw->Release();
                     QEventLoop nested;
                     QTimer::singleShot(30, &nested, &QEventLoop::quit);
                     nested.exec();
                     aliveInNestedLoop = !alive.isNull();
                   });
  ServerSends(Frame(1, "1"));
  EXPECT_TRUE(aliveInNestedLoop);
  ASSERT_TRUE(alive);
  PumpGLibOnly(50);
  EXPECT_FALSE(alive);
}

// Deleting a session outside its dispatch fails the waiting callbacks once and does not
// hear the transport's own end report while it is half destroyed.
TEST_F(SessionTest, DeleteFailsWaitingCallbacksOnce) {
  for (bool connected : {false, true}) {
    NewSession();
    if (connected) ConnectUp();
    Send("waiting");
    Send("persistent", true);
    session.reset();
    EXPECT_EQ(replies, (std::vector<Reply>{{false, "", "waiting"}, {false, "", "persistent"}}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 1);
    if (connected) {
      EXPECT_TRUE(log->destroyed);
      EXPECT_FALSE(log->heardWhileDestroyed);
    }
  }
}

// A callback may run a nested event loop in which more data arrives: every frame is
// still dispatched once and in stream order.
TEST_F(SessionTest, NestedDeliveryInsideACallback) {
  ConnectUp();
  std::vector<std::string> order;
  auto note = [&](const std::string& tag) {
    return [&order, tag](bool, const std::string& body, const TMessageToServer&) { order.push_back(tag + body); };
  };
  const int32_t a = session->SendMessage(MakeMessageToServer({"command", "a"}), false,
                                         [&](bool, const std::string& body, const TMessageToServer&) {
                                           order.push_back("a" + body);
                                           ServerSends(Frame(7, "3"));
                                         });
  const int32_t b = session->SendMessage(MakeMessageToServer({"command", "b"}), false, note("b"));
  ASSERT_EQ(session->SendMessage(MakeMessageToServer({"command", "c"}), false, note("c")), 7);
  ServerSends(Frame(a, "1") + Frame(b, "2"));
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b2", "c3"}));
}

// A callback that raises on its reply has not been served: after the report its request
// is failed as any other (OnAnyResponse, then the callback with failure), once. A raising
// OnAnyResponse is reported and the reply still reaches its callback.
TEST_F(SessionTest, ARaisingHandlerStillEndsItsRequest) {
  ConnectUp();
  std::vector<std::string> calls;
  const int32_t id = session->SendMessage(MakeMessageToServer({"command", "quote"}), false,
                                          [&](bool ok, const std::string& body, const TMessageToServer&) {
                                            calls.push_back(std::string(ok ? "ok " : "failed ") + body);
                                            if (ok) throw std::runtime_error("bad reply");
                                          });
  ServerSends(Frame(id, "<x/>"));
  EXPECT_EQ(calls, (std::vector<std::string>{"ok <x/>", "failed "}));
  EXPECT_EQ(events, (std::vector<std::string>{"any ok quote [<x/>]", "any failed quote []"}));
  EXPECT_NE(SharedDebugText().find("Message=bad reply, Location=TTalkWithServer.SendGoodResponse, "),
            std::string::npos);
  transport().DropConnection();
  EXPECT_EQ(calls.size(), 2u);

  NewSession();
  ConnectUp();
  session->OnAnyResponse = [](bool, const std::string&, const TMessageToServer&) {
    throw std::runtime_error("status handler");
  };
  const int32_t next = Send("next");
  ServerSends(Frame(next, "<y/>"));
  EXPECT_EQ(replies, (std::vector<Reply>{{true, "<y/>", "next"}}));
  EXPECT_NE(SharedDebugText().find("Message=status handler"), std::string::npos);
}

// An exception in a callback is reported with the request (its password masked) and
// does not stop the next frame.
TEST_F(SessionTest, CallbackExceptionIsReportedWithoutThePassword) {
  ConnectUp();
  const int32_t login = session->SendMessage(
      MakeMessageToServer({"command", "login", "username", "u", "password", "hunter2"}), false,
      [](bool ok, const std::string&, const TMessageToServer&) {
        if (ok) throw std::runtime_error("bad reply");
      });
  Send("next");
  ServerSends(Frame(login, "<x/>") + Frame(8, "<y/>"));
  EXPECT_EQ(replies, (std::vector<Reply>{{true, "<y/>", "next"}}));
  EXPECT_EQ(SharedDebugText(),
            "Class=Exception, Message=bad reply, Location=TTalkWithServer.SendGoodResponse, "
            "(\"command\" --> \"login\", \"username\" --> \"u\", \"password\" --> \"********\")");
  transport().DropConnection();
  EXPECT_EQ(SharedDebugText().find("hunter2"), std::string::npos);
}

// A zlib bomb: a few hundred kilobytes that inflate to hundreds of megabytes of frames, in
// one read. Each frame is cut as soon as it is complete, so the inflated bytes waiting
// never grow past one frame plus what one slice of input inflates to.
TEST_F(SessionTest, InflatedBytesWaitingStayBounded) {
  ConnectUp();
  size_t mostWaiting = 0;
  size_t frames = 0;
  session->SendMessage(MakeMessageToServer({"command", "flood"}), true,
                       [&](bool ok, const std::string&, const TMessageToServer&) {
                         if (!ok) return;  // the session's end
                         ++frames;
                         mostWaiting = std::max(mostWaiting, TSessionTestAccess::Inflated(*session).size());
                       });
  constexpr size_t kBody = 1 << 20;
  constexpr size_t kFrames = 100;
  const std::string frame = Frame(1, std::string(kBody, 'z'));
  std::string stream;
  for (size_t i = 0; i < kFrames; ++i) stream += server->Piece(frame);
  ASSERT_LT(stream.size(), kFrames * kBody / 100);
  transport().Receive(stream);
  // One turn inflates at most kMaxInflatedPerTurn (plus the pass that crosses it); the
  // rest follows on later turns.
  const size_t perTurn = (TTalkWithServer::kMaxInflatedPerTurn + TZLibDecompressor::kOutputPassSize) / kBody + 1;
  EXPECT_GT(frames, 0u);
  EXPECT_LE(frames, perTurn);
  EXPECT_LE(frames, 6u);  // a few milliseconds of inflating, not tens
  ASSERT_TRUE(test_support::WaitUntil([&] { return frames == kFrames; }));
  EXPECT_EQ(session->State(), TSessionState::Connected);
  EXPECT_LE(mostWaiting, frame.size() + TZLibDecompressor::kOutputPassSize);
}

// A large frame arriving over many reads is inflated into room for its whole declared
// length, made once its header is in: its first part is never copied into a larger
// buffer (which would hold it twice), and once it is answered the room is given back.
TEST_F(SessionTest, LargeFrameIsBufferedOnceAndItsRoomGivenBack) {
  ConnectUp();
  size_t answered = 0;
  session->SendMessage(MakeMessageToServer({"command", "big"}), true,
                       [&](bool ok, const std::string& body, const TMessageToServer&) {
                         if (ok) answered = body.size();
                       });
  constexpr size_t kBody = 16 << 20;
  const std::string piece = server->Piece(Frame(1, std::string(kBody, 'z')));
  constexpr size_t kReads = 64;
  const std::string& buffer = TSessionTestAccess::Inflated(*session);
  std::set<const char*> places;
  for (size_t i = 0; i < kReads; ++i) {
    const size_t from = piece.size() * i / kReads, to = piece.size() * (i + 1) / kReads;
    transport().Receive(piece.substr(from, to - from));
    if (answered == 0 && !buffer.empty()) places.insert(buffer.data());
  }
  ASSERT_TRUE(test_support::WaitUntil([&] { return answered == kBody; }));
  EXPECT_EQ(places.size(), 1u);
  EXPECT_LE(buffer.capacity(), TTalkWithServer::kKeptInputCapacity);

  // Two large frames in one read: the room is given back after them as well.
  answered = 0;
  transport().Receive(server->Piece(Frame(1, std::string(kBody, 'y')) + Frame(1, std::string(2 << 20, 'x'))));
  ASSERT_TRUE(test_support::WaitUntil([&] { return answered == 2u << 20; }));
  EXPECT_LE(buffer.capacity(), TTalkWithServer::kKeptInputCapacity);
  EXPECT_EQ(session->State(), TSessionState::Connected);
}

// A reply longer than its request takes, and a frame that no waiting request would hear,
// are dropped as they arrive, never held: the request hears a good reply without a body
// (reported once), and the frames behind them arrive as ever.
TEST_F(SessionTest, RepliesPastWhatTheirRequestTakesAreDroppedAsTheyArrive) {
  ConnectUp();
  const int32_t limited =
      session->SendMessage(MakeMessageToServer({"command", "download"}), false, Recorder(), 1000);
  const int32_t within =
      session->SendMessage(MakeMessageToServer({"command", "small"}), false, Recorder(), 1000);
  const int32_t next = Send("next");
  constexpr size_t kBody = 16 << 20;
  const std::string piece = server->Piece(Frame(limited, std::string(kBody, 'z')) + Frame(77, std::string(kBody, 'u')) +
                                          Frame(within, std::string(1000, 's')) + Frame(next, "after"));
  const std::string& buffer = TSessionTestAccess::Inflated(*session);
  size_t mostHeld = 0;
  constexpr size_t kReads = 64;
  for (size_t i = 0; i < kReads; ++i) {
    const size_t from = piece.size() * i / kReads, to = piece.size() * (i + 1) / kReads;
    transport().Receive(piece.substr(from, to - from));
    mostHeld = std::max(mostHeld, buffer.size());
  }
  ASSERT_TRUE(test_support::WaitUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies, (std::vector<Reply>{
                         {true, "", "download"}, {true, std::string(1000, 's'), "small"}, {true, "after", "next"}}));
  EXPECT_LT(mostHeld, size_t{1} << 20);
  EXPECT_EQ(SharedDebugText(), "A reply of 16777216 bytes to (\"command\" --> \"download\") is longer than the "
                               "request takes (1000 bytes): it was dropped unread");
  EXPECT_EQ(session->State(), TSessionState::Connected);
}

// A close right behind input that takes several turns waits for it: every frame is
// answered first, then the session ends; other events keep running in between. The input
// takes several turns by its inflated bytes (large frames) or by its frames (empty ones).
TEST_F(SessionTest, CloseBehindWaitingInputComesAfterItsFrames) {
  const struct {
    const char* name;
    size_t frames, body;
  } cases[] = {{"large frames", 64, 1 << 20}, {"many frames", 3 * TTalkWithServer::kMaxFramesPerTurn + 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    ConnectUp();
    size_t frames = 0;
    bool ended = false;
    session->SendMessage(MakeMessageToServer({"command", "flood"}), true,
                         [&](bool ok, const std::string&, const TMessageToServer&) {
                           if (ok) ++frames;
                           else ended = true;
                         });
    const std::string frame = Frame(1, std::string(c.body, 'z'));
    std::string stream;
    for (size_t i = 0; i < c.frames; ++i) stream += server->Piece(frame);
    transport().Receive(stream);
    transport().DropConnection();
    EXPECT_LT(frames, c.frames);
    EXPECT_FALSE(ended);
    EXPECT_EQ(session->State(), TSessionState::Connected);
    int timerTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerTicks; });
    ticker.start(0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return ended; }));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(session->State(), TSessionState::Closed);
    EXPECT_GT(timerTicks, 0);
  }
}

// Counts turns of the event loop: a wake-up that asks for the next one each time it comes.
struct TTurnCounter {
  TWakeMeSoon wakeUp;
  size_t turns = 0;
  TTurnCounter() {
    wakeUp.OnWakeUp = [this] {
      ++turns;
      wakeUp.RequestWakeUp();
    };
    wakeUp.RequestWakeUp();
  }
};

// Frames no request hears, with empty bodies: ids of no request, chosen at random so that
// the stream does not compress away, or all 0 (about 1000 to 1 compressed).
std::string UnheardFrames(size_t count, std::mt19937* random) {
  std::string plain;
  plain.reserve(count * 8);
  for (size_t i = 0; i < count; ++i) {
    const int32_t id = random ? static_cast<int32_t>((*random)() | 0x80000000u) : 0;
    plain += Frame(id, "");
  }
  return plain;
}

// A flood of frames that no request hears, with replies between them: the compressed input
// the session holds stays within its bound (the rest waits in the transport), no turn cuts
// more than its bound of frames, and the replies arrive in order, each once, while other
// events run between the turns.
TEST_F(SessionTest, FloodOfUnheardFramesStaysBoundedAndRepliesGetThrough) {
  ConnectUp();
  Send("listen", true);
  std::mt19937 random(5);
  std::string stream;
  std::vector<Reply> expected;
  for (int i = 0; i < 4; ++i) {
    stream += server->Piece(UnheardFrames(20000, &random));
    stream += server->Piece(UnheardFrames(400000, nullptr) + Frame(1, "alert " + std::to_string(i)));
    expected.push_back({true, "alert " + std::to_string(i), "listen"});
  }
  ASSERT_GT(stream.size(), 2 * TTalkWithServer::kMaxCompressedInput);
  ASSERT_GT(4 * 420000 * 8, 2 * TTalkWithServer::kMaxInflatedPerTurn);
  size_t mostHeld = 0, mostFrames = 0;
  TTurnCounter counter;
  QTimer sampler;
  const auto sample = [&] {
    mostHeld = std::max(mostHeld, TSessionTestAccess::CompressedHeld(*session));
    mostFrames = std::max(mostFrames, TSessionTestAccess::FramesThisTurn(*session));
  };
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start(0);
  transport().Receive(stream);
  sample();
  EXPECT_LT(replies.size(), expected.size());
  ASSERT_TRUE(test_support::WaitUntil([&] { return replies.size() == expected.size(); }));
  test_support::RunEventLoopFor(20);
  EXPECT_EQ(replies, expected);
  EXPECT_LE(mostHeld, TTalkWithServer::kMaxCompressedInput);
  EXPECT_LE(mostFrames, TTalkWithServer::kMaxFramesPerTurn);
  EXPECT_GE(counter.turns, 4 * 420000 / TTalkWithServer::kMaxFramesPerTurn - 1);
  EXPECT_EQ(session->State(), TSessionState::Connected);
}

// A persistent request flooded with replies: a turn hands it at most kMaxFramesPerTurn of
// them, posted events and timers run between the turns, and every reply arrives in order.
TEST_F(SessionTest, FloodedPersistentRequestHearsABoundedShareATurn) {
  ConnectUp();
  TTurnCounter counter;
  int timerTicks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerTicks; });
  ticker.start(0);
  std::vector<size_t> turnOfReply;
  std::vector<int> tickOfReply;
  std::string bodies;
  const int32_t id = session->SendMessage(MakeMessageToServer({"command", "login"}), true,
                                          [&](bool ok, const std::string& body, const TMessageToServer&) {
                                            if (!ok) return;
                                            turnOfReply.push_back(counter.turns);
                                            tickOfReply.push_back(timerTicks);
                                            bodies += body + ",";
                                          });
  constexpr size_t kReplies = 5 * TTalkWithServer::kMaxFramesPerTurn + 17;
  std::string plain, expected;
  for (size_t i = 0; i < kReplies; ++i) {
    plain += Frame(id, std::to_string(i));
    expected += std::to_string(i) + ",";
  }
  const std::string stream = server->Piece(plain);
  // Handed over from a turn of the loop, as a transport does.
  QMetaObject::invokeMethod(qApp, [&] { transport().Receive(stream); }, Qt::QueuedConnection);
  ASSERT_TRUE(test_support::WaitUntil([&] { return turnOfReply.size() == kReplies; }));
  EXPECT_EQ(bodies, expected);
  std::map<size_t, size_t> perTurn;
  for (size_t turn : turnOfReply) ++perTurn[turn];
  size_t most = 0;
  for (const auto& [turn, count] : perTurn) most = std::max(most, count);
  EXPECT_LE(most, TTalkWithServer::kMaxFramesPerTurn);
  EXPECT_GT(tickOfReply.back(), tickOfReply.front());
}

// Several reads within one turn (the tunnel hands its blocks over one by one) share the
// budget of that turn, for frames and for inflated bytes alike; the rest follows on later
// turns, in order.
TEST_F(SessionTest, ReadsWithinOneTurnShareItsBudget) {
  const struct {
    const char* name;
    size_t frames, body, mostInOneTurn;
  } cases[] = {
      {"many frames", 3 * TTalkWithServer::kMaxFramesPerTurn, 10, TTalkWithServer::kMaxFramesPerTurn},
      {"large frames", 24, 1 << 20,
       (TTalkWithServer::kMaxInflatedPerTurn + TZLibDecompressor::kOutputPassSize) / (1 << 20) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    ConnectUp();
    std::string order;
    size_t answered = 0;
    session->SendMessage(MakeMessageToServer({"command", "listen"}), true,
                         [&](bool ok, const std::string& body, const TMessageToServer&) {
                           if (!ok) return;
                           ++answered;
                           order += body.substr(0, body.find('|')) + ",";
                         });
    std::string plain, expected;
    for (size_t i = 0; i < c.frames; ++i) {
      std::string body = std::to_string(i) + "|";
      body.resize(std::max(c.body, body.size()), 'x');
      plain += Frame(1, body);
      expected += std::to_string(i) + ",";
    }
    const std::string stream = server->Piece(plain);
    constexpr size_t kReads = 300;
    for (size_t i = 0; i < kReads; ++i) {
      const size_t from = stream.size() * i / kReads, to = stream.size() * (i + 1) / kReads;
      transport().Receive(stream.substr(from, to - from));
    }
    EXPECT_GT(answered, 0u);
    EXPECT_LE(answered, c.mostInOneTurn);
    ASSERT_TRUE(test_support::WaitUntil([&] { return answered == c.frames; }));
    EXPECT_EQ(order, expected);
  }
}
