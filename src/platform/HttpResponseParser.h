#pragma once
// The HTTP/1.1 response parser: status line, headers and a body by length, chunks or
// up to the close, within bounds on the head and the body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The incremental parser of one HTTP response; pure, fed with the bytes as they come.
class THttpResponseParser {
public:
  enum class TResult { Incomplete, Complete, Failed };

  explicit THttpResponseParser(size_t maxBodySize);
  // Takes the next bytes. Body bytes go to `onBody` as they are decoded. Once Complete or
  // Failed, further bytes are ignored.
  TResult Feed(const char* data, size_t size, const std::function<void(const std::string&)>& onBody);
  // The peer closed: a body that runs to the close completes, anything else fails.
  TResult FeedEnd();

  TResult Result() const { return result_; }
  // The final response's status line and headers have been read; its body may follow.
  bool HeadersDone() const;
  int32_t StatusCode() const { return statusCode_; }
  const std::string& ReasonPhrase() const { return reason_; }
  const std::string& ErrorText() const { return errorText_; }

  static constexpr size_t kMaxHeaderBytes = 64 * 1024;

private:
  enum class TStage { StatusLine, Headers, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, BodyToClose, Done };
  TResult FeedHeadLine(const char*& data, const char* end);
  bool TakeLine(const char*& data, const char* end, std::string& line);
  bool ParseStatusLine(const std::string& line);
  bool ParseHeader(const std::string& line);
  bool BeginBody();
  bool ParseChunkSize(const std::string& line);
  void EmitBody(const char*& data, const char* end, uint64_t limit,
                const std::function<void(const std::string&)>& onBody);
  TResult Fail(const char* text);
  TResult Succeed();

  size_t maxBodySize_;
  TStage stage_ = TStage::StatusLine;
  TResult result_ = TResult::Incomplete;
  std::string line_;
  size_t headerBytes_ = 0;
  int32_t statusCode_ = 0;
  std::string reason_;
  std::string errorText_;
  bool chunked_ = false;
  bool hasLength_ = false;
  uint64_t remaining_ = 0;
  uint64_t bodySize_ = 0;
};
