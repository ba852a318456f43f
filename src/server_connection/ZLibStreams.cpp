/*
 * Wraps one zlib stream for each direction, each appending what it produces to its own output
 * string. Both feed their input in chunks and call zlib in passes of fixed output room until the
 * input is used up and a pass leaves room to spare. A zlib failure throws once and marks the
 * object dead, after which further input is ignored.
 */
#include "server_connection/ZLibStreams.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr size_t kPassSize = TZLibDecompressor::kOutputPassSize;
// zlib counts input in unsigned int; larger inputs are fed in chunks of this size.
constexpr size_t kMaxChunk = 1u << 30;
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
  // The pointer is set anew for each pass, as the resize may have moved the string's buffer.
  stream.next_out = reinterpret_cast<Bytef*>(&output[old]);
  stream.avail_out = kPassSize;
  const int result = step();
  produced = kPassSize - stream.avail_out;
  // Cuts off the unused room, also when the step failed, so the output holds just the bytes zlib
  // wrote.
  output.resize(old + produced);
  return result;
}

}  // namespace

// make_unique zeroes the z_stream, and its null allocator fields make zlib use its default
// allocation.
TZLibCompressor::TZLibCompressor(int level) : stream_(std::make_unique<z_stream>()) {
  VQ_ASSERT(level >= 0 && level <= 3);
  const int result = deflateInit2(stream_.get(), kLevels[level], Z_DEFLATED, kWindowBits, kMemLevel,
                                  Z_DEFAULT_STRATEGY);
  if (result < 0) throw EZCompressionError(ZLibText(result));
}

TZLibCompressor::~TZLibCompressor() { deflateEnd(stream_.get()); }

void TZLibCompressor::Add(const std::string& bytes) {
  if (bytes.empty() || dead_) return;
  // The newest piece is held back so that Flush has input to attach the sync flush to. Add("a"),
  // Add("b"), Flush() compresses "a" without a flush and "b" with one, so a single flush covers
  // both.
  if (!heldBack_.empty()) Compress(heldBack_, false);
  heldBack_ = bytes;
}

void TZLibCompressor::Flush() {
  // Nothing held means nothing was added since the last flush, so repeated calls add no empty
  // flush blocks to the stream.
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
    // Only the end of the last chunk is flushed; it brings out everything deflated so far, so the
    // receiver can inflate it without waiting for more.
    const int flush = (syncFlush && lastChunk) ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    bool lastPassFilled = false;
    do {
      size_t produced = 0;
      const int result = RunPass(stream, output_, produced, [&] { return deflate(&stream, flush); });
      // A pass that filled its room exactly needs another to learn whether output is left. If none
      // is, zlib may answer Z_BUF_ERROR, which is harmless there but a failure elsewhere.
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
}

TZLibDecompressor::~TZLibDecompressor() { inflateEnd(stream_.get()); }

void TZLibDecompressor::Decompress(const std::string& bytes) {
  if (bytes.empty() || dead_) return;
  if (finished_) {
    // Input behind the end of the stream is dropped and only noted in the flag.
    dataAfterEnd_ = true;
    return;
  }
  size_t offset = 0;
  while (offset < bytes.size()) {
    const size_t chunk = std::min(bytes.size() - offset, kMaxChunk);
    InflateChunk(bytes.data() + offset, static_cast<unsigned>(chunk));
    offset += chunk;
    if (finished_) {
      // The stream may end in the middle of a chunk, leaving avail_in above 0, or before later
      // chunks were fed; both count as data after the end.
      dataAfterEnd_ = stream_->avail_in > 0 || offset < bytes.size();
      return;
    }
  }
}

void TZLibDecompressor::InflateChunk(const char* data, unsigned size) {
  z_stream& stream = *stream_;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = size;
  bool lastPassFilled = false;
  do {
    const uInt inputBefore = stream.avail_in;
    size_t produced = 0;
    const int result = RunPass(stream, output_, produced, [&] { return inflate(&stream, Z_SYNC_FLUSH); });
    if (result == Z_STREAM_END) {
      // Returns with avail_in untouched, from which Decompress tells whether input was left over.
      finished_ = true;
      return;
    }
    // Z_NEED_DICT and every other result would leave the stream stuck: they are failures.
    const bool tolerated = result == Z_OK || (result == Z_BUF_ERROR && lastPassFilled);
    if (!tolerated) {
      // Bytes inflated before the failure stay in output_; only later input is refused.
      dead_ = true;
      throw EZDecompressionError(ZLibText(result));
    }
    // Without this return, a pass that neither reads nor writes would repeat forever while input
    // remains.
    if (produced == 0 && stream.avail_in == inputBefore) return;  // no progress is possible
    // A full pass may leave inflated bytes inside zlib even when avail_in is 0, so the loop goes
    // on until a pass ends short.
    lastPassFilled = produced == kPassSize;
  } while (stream.avail_in > 0 || lastPassFilled);
}
