#pragma once
// Real zlib on the tests' side of a compressed stream: a deflater whose every piece ends
// in a flush, and an inflater of a whole stream that says how far it got.
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace test_support {

// One zlib stream; each Piece is compressed and ends in a sync flush (or `flush`).
class TTestDeflater {
public:
  explicit TTestDeflater(int level = Z_DEFAULT_COMPRESSION) {
    if (deflateInit(&stream_, level) != Z_OK) throw std::runtime_error("deflateInit");
  }
  ~TTestDeflater() { deflateEnd(&stream_); }
  TTestDeflater(const TTestDeflater&) = delete;
  TTestDeflater& operator=(const TTestDeflater&) = delete;

  std::string Piece(const std::string& plain, int flush = Z_SYNC_FLUSH) {
    std::string out;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream_.avail_in = static_cast<uInt>(plain.size());
    char buffer[16384];
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      deflate(&stream_, flush);
      out.append(buffer, sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0);
    return out;
  }
  // The rest of the stream, with its end mark and trailer.
  std::string Finish(const std::string& plain = std::string()) { return Piece(plain, Z_FINISH); }
  // For tests that set a dictionary or parameters of their own.
  z_stream& Raw() { return stream_; }

private:
  z_stream stream_{};
};

struct TInflated {
  std::string Content;
  int Result = Z_OK;     // the last inflate result: Z_OK, Z_STREAM_END or an error
  std::string Trailing;  // bytes after the end of a finished stream
};

// Inflates a stream from its first byte, as far as it goes. `windowBits` as for
// inflateInit2: negative for raw deflate without a zlib header.
inline TInflated InflateAll(const std::string& bytes, int windowBits = MAX_WBITS) {
  TInflated out;
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) throw std::runtime_error("inflateInit");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  char buffer[16384];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    out.Result = inflate(&stream, Z_SYNC_FLUSH);
    out.Content.append(buffer, sizeof buffer - stream.avail_out);
  } while (out.Result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  if (out.Result == Z_BUF_ERROR) out.Result = Z_OK;  // all there was is out; the stream goes on
  if (out.Result == Z_STREAM_END)
    out.Trailing.assign(reinterpret_cast<const char*>(stream.next_in), stream.avail_in);
  inflateEnd(&stream);
  return out;
}

}  // namespace test_support
