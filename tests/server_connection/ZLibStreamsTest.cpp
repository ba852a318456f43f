// The session's two zlib streams against real zlib on the other side.
#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

#include "SessionTestSupport.h"
#include "server_connection/ZLibStreams.h"

using session_test::InflateAll;
using session_test::ServerStream;

// The compressor only ever appends; the owner takes Output by clearing it.
static std::string TakeOutput(TZLibCompressor& compressor) {
  std::string out;
  out.swap(compressor.Output());
  return out;
}

static std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Pieces are held back until the flush, then leave as one sync-flushed piece that
// starts with the default-level header; a flush with nothing added produces nothing.
TEST(ZLibCompressor, PiecesInflateBackAfterOneSyncFlush) {
  TZLibCompressor compressor(2);
  compressor.Add("first ");
  compressor.Add("");
  EXPECT_EQ(compressor.HeldBack(), "first ");
  compressor.Add("second ");
  compressor.Add("third");
  EXPECT_EQ(compressor.HeldBack(), "third");
  compressor.Flush();
  EXPECT_TRUE(compressor.HeldBack().empty());
  const std::string piece = TakeOutput(compressor);
  ASSERT_GE(piece.size(), 6u);
  EXPECT_EQ(piece.substr(0, 2), std::string("\x78\x9C", 2));
  EXPECT_EQ(piece.substr(piece.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  EXPECT_EQ(InflateAll(piece), "first second third");

  compressor.Flush();
  EXPECT_TRUE(compressor.Output().empty());

  compressor.Add("fourth");
  compressor.Flush();
  EXPECT_EQ(InflateAll(piece + TakeOutput(compressor)), "first second thirdfourth");
}

// Output larger than one 4096-byte pass (incompressible input at level 0 and 2).
TEST(ZLibCompressor, LargePiecesSpanSeveralPasses) {
  for (int level : {0, 1, 2, 3}) {
    TZLibCompressor compressor(level);
    const std::string a = RandomBytes(20000, 1), b = RandomBytes(9000, 2);
    compressor.Add(a);
    compressor.Add(b);
    compressor.Flush();
    EXPECT_EQ(InflateAll(TakeOutput(compressor)), a + b) << "level index " << level;
  }
}

// A deflate failure raises out of the call that reached deflate, with zlib's text; the
// piece of a failing Flush stays held back, and the dead compressor does nothing more.
TEST(ZLibCompressor, FailureRaisesOnceThenIsDead) {
  for (bool failInFlush : {false, true}) {
    TZLibCompressor compressor(2);
    internal_state* state = TZLibTestAccess::BreakStream(compressor);
    compressor.Add("first");
    try {
      if (failInFlush)
        compressor.Flush();
      else
        compressor.Add("second");
      ADD_FAILURE() << "no exception";
    } catch (const EZCompressionError& e) {
      EXPECT_EQ(e.message(), "stream error");
    }
    EXPECT_TRUE(compressor.Dead());
    EXPECT_EQ(compressor.HeldBack(), "first");
    EXPECT_NO_THROW(compressor.Add("third"));
    EXPECT_NO_THROW(compressor.Flush());
    EXPECT_TRUE(compressor.Output().empty());
    TZLibTestAccess::Restore(compressor, state);
  }
}

struct DecompressCase {
  const char* name;
  size_t plainSize;
  size_t readSize;  // the compressed stream is fed in reads of this size
};

// Whatever the read size, all inflated bytes reach Output: 10000 bytes in one call take
// three passes of 4096 bytes.
TEST(ZLibDecompressor, InflatesEveryByteWhateverTheReadSize) {
  const DecompressCase cases[] = {
      {"one call, 10000 bytes", 10000, SIZE_MAX},
      {"one call, 100000 bytes", 100000, SIZE_MAX},
      {"byte by byte", 3000, 1},
      {"odd reads", 50000, 777},
  };
  for (const auto& c : cases) {
    const std::string plain = RandomBytes(c.plainSize, 7);
    ServerStream server;
    const std::string stream = server.Piece(plain);
    TZLibDecompressor decompressor;
    for (size_t pos = 0; pos < stream.size(); pos += std::min(c.readSize, stream.size()))
      decompressor.Decompress(stream.substr(pos, c.readSize));
    EXPECT_EQ(decompressor.Output(), plain) << c.name;
    EXPECT_FALSE(decompressor.Finished()) << c.name;
  }
}

struct BrokenStreamCase {
  const char* name;
  std::string stream;
  std::string expectedMessage;
};

static std::string DictionaryStream() {
  ServerStream server;
  const std::string dictionary = "a preset dictionary";
  deflateSetDictionary(&server.Raw(), reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  return server.Piece("data that needs the dictionary");
}

// A broken stream raises once with zlib's text, after which the object is dead: later
// calls, even with good data, neither raise nor produce output.
TEST(ZLibDecompressor, BrokenStreamRaisesOnceThenIsDead) {
  ServerStream good;
  const std::string goodPiece = good.Piece("hello");
  const BrokenStreamCase cases[] = {
      {"not zlib at all", "this is not a zlib stream", "data error"},
      {"corrupt deflate data", goodPiece.substr(0, 2) + std::string("\xFF\xFF\xFF\xFF\xFF", 5), "data error"},
      {"preset dictionary", DictionaryStream(), "need dictionary"},
  };
  for (const auto& c : cases) {
    TZLibDecompressor decompressor;
    try {
      decompressor.Decompress(c.stream);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.className(), "EZDecompressionError");
      EXPECT_EQ(e.message(), c.expectedMessage) << c.name;
    }
    EXPECT_TRUE(decompressor.Dead()) << c.name;
    decompressor.Output().clear();
    EXPECT_NO_THROW(decompressor.Decompress(goodPiece)) << c.name;
    EXPECT_TRUE(decompressor.Output().empty()) << c.name;
  }
}

// The end of the compressed stream stops inflation; what follows is flagged, not inflated.
TEST(ZLibDecompressor, DataAfterStreamEndIsFlaggedNotInflated) {
  ServerStream server;
  const std::string stream = server.Finish("complete");
  for (bool sameCall : {true, false}) {
    TZLibDecompressor decompressor;
    if (sameCall) {
      decompressor.Decompress(stream + "extra");
    } else {
      decompressor.Decompress(stream);
      EXPECT_FALSE(decompressor.DataAfterEnd());
      decompressor.Decompress("extra");
    }
    EXPECT_TRUE(decompressor.Finished());
    EXPECT_TRUE(decompressor.DataAfterEnd());
    EXPECT_EQ(decompressor.Output(), "complete");
  }
}

TEST(ZLibDecompressor, EmptyInputIsNoError) {
  TZLibDecompressor decompressor;
  EXPECT_NO_THROW(decompressor.Decompress(""));
  EXPECT_FALSE(decompressor.Dead());
}

TEST(ZLibErrors, ClassNamesAndHierarchy) {
  const EZCompressionError compression("stream error");
  const EZLibError& base = compression;
  EXPECT_STREQ(base.className(), "EZCompressionError");
  EXPECT_STREQ(EZLibError("x").className(), "EZLibError");
}
