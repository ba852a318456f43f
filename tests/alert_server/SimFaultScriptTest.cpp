// Each scripted fault puts exactly the bytes it promises on the wire.
#include <gtest/gtest.h>

#include <functional>

#include "SimServer.h"
#include "SimTestClient.h"
#include "TestSupport.h"

using namespace sim_test;
using test_support::WaitUntil;

namespace {

// Runs `fault` from the handler of a ping (id 1) and returns what the client received
// once the server has flushed or closed.
struct TFaultRun {
  std::string Wire;
  bool Closed = false;
};

TFaultRun RunFault(const std::function<void(TSimConnection&)>& fault) {
  TSimServer server;
  EXPECT_TRUE(server.Listen());
  server.SetHandler("ping", [&](TSimConnection& c, const TSimRequest&) { fault(c); });
  TTestClient client(server.Port());
  client.SendSession(Request(1, {{"command", "ping"}}));
  EXPECT_TRUE(WaitUntil([&] {
    return server.LastConnection() && !server.LastConnection()->Requests().empty();
  }));
  TSimConnection* connection = server.LastConnection();
  TFaultRun run;
  run.Closed = !connection->IsOpen();
  if (run.Closed)
    EXPECT_TRUE(client.WaitForClose());
  else
    EXPECT_TRUE(client.WaitForBytes(1));
  test_support::RunEventLoopFor(20);  // lets the rest of a split write arrive
  run.Wire = client.Received();
  return run;
}

const std::string kGoodFrame = std::string("\x01\0\0\0\x04\0\0\0", 8) + "<A/>";

}  // namespace

// Declared lengths that no frame can have are sent as they are, with the body behind them.
TEST(SimFaultScriptTest, FrameWithBadLength) {
  for (int32_t length : {-1, -2147483647 - 1, 2147483647, 100}) {
    SCOPED_TRACE(length);
    const TFaultRun run = RunFault([&](TSimConnection& c) {
      sim_faults::SendFrameWithLength(c, 1, length, "body");
    });
    const TInflated inflated = InflateAll(run.Wire);
    EXPECT_EQ(inflated.Result, Z_OK);
    EXPECT_EQ(inflated.Content, Le32(1) + Le32(length) + "body");
    EXPECT_FALSE(run.Closed);
  }
}

// The cut frame reaches the client whole up to the cut, then the connection closes.
TEST(SimFaultScriptTest, CloseMidFrame) {
  const TFaultRun run = RunFault([](TSimConnection& c) {
    c.Reply(1, "<A/>");
    sim_faults::CloseMidFrame(c, 1, "<BODY/>", 10);
  });
  EXPECT_TRUE(run.Closed);
  EXPECT_EQ(InflateAll(run.Wire).Content, kGoodFrame + (Le32(1) + Le32(7) + "<BODY/>").substr(0, 10));
}

// Corrupt bytes follow a complete, sync-flushed frame: the client inflates the frame and
// then meets a data error.
TEST(SimFaultScriptTest, CorruptZlibAfterGoodFrame) {
  const TFaultRun run = RunFault([](TSimConnection& c) {
    c.Reply(1, "<A/>");
    sim_faults::SendCorruptZlib(c);
  });
  const TInflated inflated = InflateAll(run.Wire);
  EXPECT_EQ(inflated.Content, kGoodFrame);
  EXPECT_EQ(inflated.Result, Z_DATA_ERROR);
  EXPECT_EQ(run.Wire.substr(run.Wire.size() - 4), "\xFF\xFF\xFF\xFF");
}

// Corrupt bytes before any frame still come after a valid zlib header.
TEST(SimFaultScriptTest, CorruptZlibAsFirstOutput) {
  const TFaultRun run = RunFault([](TSimConnection& c) { sim_faults::SendCorruptZlib(c); });
  EXPECT_EQ(run.Wire.substr(0, 2), "\x78\x9C");
  EXPECT_EQ(InflateAll(run.Wire).Result, Z_DATA_ERROR);
}

// Uncompressed bytes go on the wire unchanged, in order with the stream around them.
TEST(SimFaultScriptTest, UncompressedBytes) {
  const TFaultRun first = RunFault([](TSimConnection& c) {
    sim_faults::SendUncompressed(c, "plain text");
  });
  EXPECT_EQ(first.Wire, "plain text");

  const TFaultRun afterFrame = RunFault([](TSimConnection& c) {
    c.Reply(1, "<A/>");
    sim_faults::SendUncompressed(c, "plain");
  });
  ASSERT_GT(afterFrame.Wire.size(), 5u);
  EXPECT_EQ(afterFrame.Wire.substr(afterFrame.Wire.size() - 5), "plain");
  EXPECT_EQ(InflateAll(afterFrame.Wire.substr(0, afterFrame.Wire.size() - 5)).Content, kGoodFrame);
}

// The stream ends with its trailer; the extra bytes follow its end, and later replies are
// not sent into a finished stream.
TEST(SimFaultScriptTest, FinishedStreamThenMoreBytes) {
  const TFaultRun run = RunFault([](TSimConnection& c) {
    c.Reply(1, "<A/>");
    sim_faults::FinishStreamThenSend(c, "tail");
    c.Reply(1, "<LATE/>");
  });
  const TInflated inflated = InflateAll(run.Wire);
  EXPECT_EQ(inflated.Result, Z_STREAM_END);
  EXPECT_EQ(inflated.Content, kGoodFrame);
  EXPECT_EQ(inflated.Trailing, "tail");
}

// Closing at once drops what was queued in the same turn.
TEST(SimFaultScriptTest, CloseAtOnceDropsQueuedReplies) {
  const TFaultRun run = RunFault([](TSimConnection& c) {
    c.Reply(1, "<A/>");
    c.Close();
  });
  EXPECT_TRUE(run.Closed);
  EXPECT_TRUE(run.Wire.empty());
}
