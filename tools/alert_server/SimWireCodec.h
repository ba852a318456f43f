#pragma once
// The simulated server's side of the wire: the client's preamble, its zlib stream of
// length-prefixed request fields, and the server's own zlib stream of reply frames.
// Written on its own, apart from the library's session code, so that each checks the other.
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace sim_wire {

// The plain-text lines every client sends before its zlib stream (59 bytes).
inline constexpr char kPreamble[] =
    "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";
inline constexpr size_t kPreambleLength = sizeof(kPreamble) - 1;

// Fields longer than this, or a request that has grown past kMaxRequestBytes without its
// end marker, are taken as a broken stream rather than buffered without bound.
inline constexpr int32_t kMaxFieldLength = 16 * 1024 * 1024;
inline constexpr size_t kMaxRequestBytes = 64 * 1024 * 1024;

// Four bytes, least significant first.
std::string EncodeInt32(int32_t value);
// Reads four bytes at `bytes`, least significant first, as a signed value.
int32_t DecodeInt32(const char* bytes);

// One reply frame: id, length of `body`, body.
std::string EncodeFrame(int32_t id, const std::string& body);
// A frame header that declares `declaredLength` whatever follows it.
std::string EncodeFrameHeader(int32_t id, int32_t declaredLength);

}  // namespace sim_wire

struct TSimPair {
  std::string Name;
  std::string Value;
  bool operator==(const TSimPair&) const = default;
};

// One request as the client wrote it: its message id (0 when it wants no reply) and its
// name/value pairs in wire order, without the leading "message_id" pair.
struct TSimRequest {
  int32_t Id = 0;
  std::vector<TSimPair> Pairs;

  // The value of the first pair called `name`, or "" when there is none.
  std::string Value(const std::string& name) const;
  bool Has(const std::string& name) const;
  std::string Command() const { return Value("command"); }
};

// A one-line dump of a request for logs and test messages: "id=N name=value ...".
// The value of any pair named "password" is written as "****".
std::string RequestToString(const TSimRequest& request);

// The server's outgoing zlib stream: default level, zlib format (or the level and window
// bits given; negative bits make raw deflate without a header). Output accumulates in the
// caller's string; the stream is only finished by Finish().
class TSimDeflater {
public:
  TSimDeflater();
  TSimDeflater(int level, int windowBits);
  ~TSimDeflater();
  TSimDeflater(const TSimDeflater&) = delete;
  TSimDeflater& operator=(const TSimDeflater&) = delete;

  // Compresses `bytes` without flushing; output may lag until SyncFlush.
  void Add(const std::string& bytes, std::string& out);
  // Ends the current piece with an empty stored block so the peer can inflate all of it.
  void SyncFlush(std::string& out);
  // As SyncFlush, and later output refers to nothing before this point.
  void FullFlush(std::string& out);
  // Ends the stream (trailer included). Later calls of any kind produce nothing.
  void Finish(std::string& out);
  bool Finished() const { return finished_; }

private:
  void Run(const std::string& bytes, int flush, std::string& out);

  z_stream stream_{};
  bool finished_ = false;
};

// The client's incoming zlib stream.
class TSimInflater {
public:
  enum class EResult { Ok, StreamEnd, Error };

  TSimInflater();
  ~TSimInflater();
  TSimInflater(const TSimInflater&) = delete;
  TSimInflater& operator=(const TSimInflater&) = delete;

  // Inflates all of `bytes`, appending to `out`. StreamEnd: the client finished its
  // stream; `trailing` receives the bytes that came after its end. Error: zlib's text is
  // in ErrorText() and every later call returns Error at once.
  EResult Inflate(const std::string& bytes, std::string& out, std::string& trailing);
  const std::string& ErrorText() const { return error_; }

private:
  z_stream stream_{};
  bool ended_ = false;
  std::string error_;
};

// Cuts requests from the inflated client stream, however its bytes are split.
class TSimRequestParser {
public:
  enum class EStatus { Done, NeedMore, Error };

  void Feed(const std::string& bytes) { buffer_ += bytes; }
  // Done: `request` holds the next complete request, taken off the buffer. NeedMore: the
  // buffer holds only part of one. Error: the bytes cannot be a request (bad length,
  // bad "message_id"); `error` says why and the parser should not be used again.
  EStatus Next(TSimRequest& request, std::string& error);
  size_t Buffered() const { return buffer_.size() - start_; }

private:
  EStatus ReadField(size_t& pos, std::string& field, std::string& error) const;
  void Consume(size_t end);

  std::string buffer_;
  size_t start_ = 0;
};
