// The server's codec on its own: integers, request cutting at every split, zlib streams.
#include <gtest/gtest.h>

#include "SimTestClient.h"
#include "SimWireCodec.h"

using namespace sim_test;

TEST(SimWireCodecTest, Int32IsLittleEndianAndSigned) {
  const struct {
    int32_t value;
    std::string bytes;
  } cases[] = {{0, std::string(4, '\0')},
               {1, std::string("\x01\0\0\0", 4)},
               {-1, "\xFF\xFF\xFF\xFF"},
               {0x12345678, "\x78\x56\x34\x12"},
               {-2147483647 - 1, std::string("\0\0\0\x80", 4)}};
  for (const auto& test : cases) {
    EXPECT_EQ(sim_wire::EncodeInt32(test.value), test.bytes);
    EXPECT_EQ(sim_wire::DecodeInt32(test.bytes.data()), test.value);
  }
  EXPECT_EQ(sim_wire::EncodeFrame(7, "ab"), std::string("\x07\0\0\0\x02\0\0\0ab", 10));
}

// Two requests fed in two parts, cut at every offset, give the same two requests.
TEST(SimWireCodecTest, ParserCutsRequestsAtEverySplit) {
  const std::string stream = Request(1, {{"command", "ping"}}) +
                             Request(0, {{"command", "x"}, {"empty", ""}});
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    TSimRequestParser parser;
    std::vector<TSimRequest> got;
    for (const std::string& part : {stream.substr(0, cut), stream.substr(cut)}) {
      parser.Feed(part);
      TSimRequest request;
      std::string error;
      TSimRequestParser::EStatus status;
      while ((status = parser.Next(request, error)) == TSimRequestParser::EStatus::Done)
        got.push_back(request);
      ASSERT_EQ(status, TSimRequestParser::EStatus::NeedMore) << error;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Id, 1);
    EXPECT_EQ(got[0].Pairs, (std::vector<TSimPair>{{"command", "ping"}}));
    EXPECT_EQ(got[1].Id, 0);
    EXPECT_EQ(got[1].Pairs, (std::vector<TSimPair>{{"command", "x"}, {"empty", ""}}));
    EXPECT_EQ(parser.Buffered(), 0u);
  }
}

// "message_id" is only the id when it comes first; later it is an ordinary pair.
TEST(SimWireCodecTest, MessageIdOnlyLeadingIsTheId) {
  TSimRequestParser parser;
  parser.Feed(Request(0, {{"command", "c"}, {"message_id", "9"}}));
  TSimRequest request;
  std::string error;
  ASSERT_EQ(parser.Next(request, error), TSimRequestParser::EStatus::Done);
  EXPECT_EQ(request.Id, 0);
  EXPECT_EQ(request.Value("message_id"), "9");
  EXPECT_TRUE(request.Has("command"));
  EXPECT_FALSE(request.Has("password"));
}

TEST(SimWireCodecTest, RequestDumpMasksPassword) {
  const TSimRequest login{3, {{"command", "login"}, {"username", "ann"}, {"password", "s3cret"}}};
  const std::string dump = RequestToString(login);
  EXPECT_EQ(dump, "id=3 command=login username=ann password=****");
  EXPECT_EQ(dump.find("s3cret"), std::string::npos);
}

// The server's stream inflates piece by piece after each sync flush; once finished it
// produces nothing more.
TEST(SimWireCodecTest, DeflaterPiecesAndFinish) {
  TSimDeflater deflater;
  std::string wire;
  deflater.Add("first", wire);
  deflater.SyncFlush(wire);
  EXPECT_EQ(InflateAll(wire).Content, "first");
  EXPECT_EQ(wire.substr(wire.size() - 4), std::string("\0\0\xFF\xFF", 4));
  deflater.Add(std::string(20000, 'z'), wire);
  deflater.Finish(wire);
  EXPECT_TRUE(deflater.Finished());
  const size_t finishedSize = wire.size();
  deflater.Add("late", wire);
  deflater.SyncFlush(wire);
  EXPECT_EQ(wire.size(), finishedSize);
  const TInflated inflated = InflateAll(wire);
  EXPECT_EQ(inflated.Result, Z_STREAM_END);
  EXPECT_EQ(inflated.Content, "first" + std::string(20000, 'z'));
}

// The inflater hands back the bytes after a finished stream, and stays failed after an error.
TEST(SimWireCodecTest, InflaterTrailingBytesAndDeadAfterError) {
  TDeflater client;
  std::string out, trailing;
  TSimInflater ended;
  EXPECT_EQ(ended.Inflate(client.Piece("abc", Z_FINISH) + "xy", out, trailing),
            TSimInflater::EResult::StreamEnd);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(trailing, "xy");

  TSimInflater broken;
  out.clear();
  EXPECT_EQ(broken.Inflate("\x78\x9C\xFF", out, trailing), TSimInflater::EResult::Error);
  EXPECT_FALSE(broken.ErrorText().empty());
  TDeflater fresh;
  EXPECT_EQ(broken.Inflate(fresh.Piece("abc"), out, trailing), TSimInflater::EResult::Error);
  EXPECT_TRUE(out.empty());
}
