/*
 * Deflates outgoing pieces and inflates incoming bytes; both directions go through RunPass, which
 * lends zlib a fixed room at the end of the output string and trims off what stayed unfilled. A
 * pass that fills its room exactly may have left more inside zlib, so both loops then run another
 * one. Add and Flush decide which piece Compress gets and when, while Decompress repeats
 * DecompressPass until the input is used and nothing is pending. A failing pass sets dead_ before
 * it throws, and later calls test that first.
 */
#include "server_connection/ZLibStreams.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr size_t kPassSize = TZLibDecompressor::kOutputPassSize;
// zlib counts input in unsigned int; larger inputs are fed in chunks of this size.
constexpr size_t kMaxChunk = 1u << 30;
// Indexed by the constructor's level, which is not zlib's own number: 2 gives
// Z_DEFAULT_COMPRESSION (-1) and 3 gives 9.
constexpr int kLevels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

std::string ZLibText(int code) {
  const char* text = zError(code);
  return text ? text : "unknown zlib error";
}

// One pass: room for kPassSize more bytes at the end of `output`, filled by `step`, which
// returns zlib's result. Returns the result and sets `produced`.
template <typename Step>
int RunPass(z_stream& stream, std::string& output, size_t& produced, Step step) {
  const size_t old = output.size();
  output.resize(old + kPassSize);
  // The resize may have moved the string's buffer, so the pointer is taken anew for each pass.
  stream.next_out = reinterpret_cast<Bytef*>(&output[old]);
  stream.avail_out = kPassSize;
  const int result = step();
  produced = kPassSize - stream.avail_out;
  // With 100 bytes before the pass and 4000 of the room left over, produced is 96 and the string
  // ends at 196.
  output.resize(old + produced);
  return result;
}

}  // namespace

TZLibCompressor::TZLibCompressor(int level) : stream_(std::make_unique<z_stream>()) {
  VQ_ASSERT(level >= 0 && level <= 3);
  const int result = deflateInit2(stream_.get(), kLevels[level], Z_DEFLATED, kWindowBits, kMemLevel,
                                  Z_DEFAULT_STRATEGY);
  if (result < 0) throw EZCompressionError(ZLibText(result));
}

TZLibCompressor::~TZLibCompressor() { deflateEnd(stream_.get()); }

void TZLibCompressor::Add(const std::string& bytes) {
  if (bytes.empty() || dead_) return;
  // Holding back the newest piece leaves Flush real input to carry the sync flush. If this call
  // throws, `bytes` is not taken.
  if (!heldBack_.empty()) Compress(heldBack_, false);
  heldBack_ = bytes;
}

void TZLibCompressor::Flush() {
  if (heldBack_.empty() || dead_) return;
  Compress(heldBack_, true);
  heldBack_.clear();
}

void TZLibCompressor::Compress(const std::string& bytes, bool syncFlush) {
  if (dead_) return;
  z_stream& stream = *stream_;
  size_t offset = 0;
  do {
    const size_t chunk = std::min(bytes.size() - offset, kMaxChunk);
    const bool lastChunk = offset + chunk == bytes.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
    stream.avail_in = static_cast<uInt>(chunk);
    // Only the last chunk flushes, so a piece cut into several chunks still gets its flush at its
    // very end.
    const int flush = (syncFlush && lastChunk) ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    bool lastPassFilled = false;
    do {
      size_t produced = 0;
      const int result = RunPass(stream, output_, produced, [&] { return deflate(&stream, flush); });
      // After a pass that filled its room, the extra pass may find nothing left, which zlib
      // reports as Z_BUF_ERROR; without such a pass before it, that result is a failure.
      const bool tolerated = result == Z_OK || (result == Z_BUF_ERROR && lastPassFilled);
      if (!tolerated) {
        dead_ = true;
        throw EZCompressionError(ZLibText(result));
      }
      lastPassFilled = produced == kPassSize;
    } while (stream.avail_in > 0 || lastPassFilled);
    offset += chunk;
  } while (offset < bytes.size());
}

TZLibDecompressor::TZLibDecompressor() : stream_(std::make_unique<z_stream>()) {
  const int result = inflateInit(stream_.get());
  if (result < 0) throw EZDecompressionError(ZLibText(result));
  inflateValidate(stream_.get(), 0);
}

TZLibDecompressor::~TZLibDecompressor() { inflateEnd(stream_.get()); }

void TZLibDecompressor::Decompress(const std::string& bytes) {
  if (bytes.empty() || dead_) return;
  size_t used = 0;
  do {
    // Once all input is used but output is pending, this passes a size of 0 and just drains zlib.
    used += DecompressPass(bytes.data() + used, bytes.size() - used);
  } while ((used < bytes.size() || outputPending_) && !finished_);
}

size_t TZLibDecompressor::DecompressPass(const char* data, size_t size) {
  if (dead_) return size;
  if (finished_) {
    dataAfterEnd_ = dataAfterEnd_ || size > 0;
    return size;
  }
  z_stream& stream = *stream_;
  const auto chunk = static_cast<uInt>(std::min(size, kMaxChunk));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = chunk;
  size_t produced = 0;
  const int result = RunPass(stream, output_, produced, [&] { return inflate(&stream, Z_SYNC_FLUSH); });
  const size_t used = chunk - stream.avail_in;
  outputPending_ = produced == kPassSize;
  if (result == Z_STREAM_END) {
    finished_ = true;
    outputPending_ = false;
    // If the stream ends after 90 of 100 bytes, this becomes true and all 100 count as used, so a
    // caller's loop does not offer the rest again.
    dataAfterEnd_ = used < size;
    return size;
  }
  // A buffer error only says that a pass without input found nothing more to give; with
  // input that it could not take, as Z_NEED_DICT and every other result, the stream is stuck.
  const bool stuck = result == Z_BUF_ERROR && size > 0;
  if ((result != Z_OK && result != Z_BUF_ERROR) || stuck) {
    dead_ = true;
    outputPending_ = false;
    throw EZDecompressionError(ZLibText(result));
  }
  return used;
}
