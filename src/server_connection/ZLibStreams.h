#pragma once
// The two zlib streams of a session: a compressor that holds back the newest piece until
// the next piece or the flush, and a decompressor. Both produce output in passes of
// 4096 bytes, only ever append to Output (the owner takes it by clearing it), and are
// dead for good once a call has failed: later calls return at once, without output and
// without raising.
#include <memory>
#include <string>

#include "platform/Exceptions.h"

struct z_stream_s;

// Messages are zlib's own texts for the failing result code ("data error", ...).
VQ_DECLARE_EXCEPTION(EZLibError, EVqError);
VQ_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
VQ_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

class TZLibCompressor {
public:
  // Level is an index into {no compression, fastest, zlib's default, best}: 0 to 3.
  // Raises EZCompressionError when zlib cannot start the stream.
  explicit TZLibCompressor(int level);
  ~TZLibCompressor();
  TZLibCompressor(const TZLibCompressor&) = delete;
  TZLibCompressor& operator=(const TZLibCompressor&) = delete;

  // Compresses the piece held back so far (no flush) and holds back `bytes` instead.
  // Empty bytes change nothing. Raises EZCompressionError.
  void Add(const std::string& bytes);
  // Compresses the held-back piece with a sync flush; nothing when nothing was added
  // since the last flush. On failure the piece stays held back. Raises EZCompressionError.
  void Flush();

  std::string& Output() { return output_; }
  const std::string& HeldBack() const { return heldBack_; }
  bool Dead() const { return dead_; }

private:
  friend struct TZLibTestAccess;
  void Compress(const std::string& bytes, bool syncFlush);

  std::unique_ptr<z_stream_s> stream_;
  std::string heldBack_;
  std::string output_;
  bool dead_ = false;
};

class TZLibDecompressor {
public:
  // Output grows by up to this many bytes before each call into zlib.
  static constexpr size_t kOutputPassSize = 4096;
  // Raises EZDecompressionError when zlib cannot start the stream. The stream's checksum
  // is neither computed nor checked: the server's stream never ends, so there is nothing to
  // check it against (and computing it costs about a seventh of the input path).
  TZLibDecompressor();
  ~TZLibDecompressor();
  TZLibDecompressor(const TZLibDecompressor&) = delete;
  TZLibDecompressor& operator=(const TZLibDecompressor&) = delete;

  // Inflates `bytes` with a sync flush and appends the result to Output. Stops at the
  // end of the compressed stream; what follows it is not inflated (DataAfterEnd).
  // Raises EZDecompressionError for any zlib result but success, stream end and the
  // buffer error that only means a full pass left nothing more; the bytes of earlier
  // passes of the same call stay in Output.
  void Decompress(const std::string& bytes);
  // One pass of Decompress: appends at most kOutputPassSize bytes inflated from the start
  // of `size` bytes at `data` and returns how many of them it used (all of them once the
  // stream has ended or failed). When OutputPending holds afterwards, zlib has more output
  // for the bytes used so far: the next pass gives it, also without new input.
  size_t DecompressPass(const char* data, size_t size);
  bool OutputPending() const { return outputPending_; }

  std::string& Output() { return output_; }
  bool Dead() const { return dead_; }
  // The compressed stream has ended.
  bool Finished() const { return finished_; }
  // Bytes arrived after the end of the compressed stream.
  bool DataAfterEnd() const { return dataAfterEnd_; }

private:
  std::unique_ptr<z_stream_s> stream_;
  std::string output_;
  bool dead_ = false;
  bool finished_ = false;
  bool dataAfterEnd_ = false;
  bool outputPending_ = false;  // the last pass filled its room
};
