#include "platform/HttpResponseParser.h"

#include "platform/TextConversions.h"

namespace {

constexpr uint64_t kMaxChunkSizeDigits = 15;  // keeps a chunk size far below 2^64

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

THttpResponseParser::THttpResponseParser(size_t maxBodySize) : maxBodySize_(maxBodySize) {}

THttpResponseParser::TResult THttpResponseParser::Fail(const char* text) {
  errorText_ = text;
  stage_ = TStage::Done;
  return result_ = TResult::Failed;
}

THttpResponseParser::TResult THttpResponseParser::Succeed() {
  stage_ = TStage::Done;
  return result_ = TResult::Complete;
}

// Collects one line (ending LF, an optional CR before it dropped); false while incomplete.
bool THttpResponseParser::TakeLine(const char*& data, const char* end, std::string& line) {
  const char* newline = std::find(data, end, '\n');
  const size_t take = static_cast<size_t>(newline - data);
  line_.append(data, take);
  data = newline == end ? end : newline + 1;
  if (newline == end) return false;
  // Done only on the joined line, because the CR may have arrived in an earlier piece than its LF.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  line.swap(line_);
  line_.clear();
  return true;
}

// In "HTTP/1.1 404 Not Found" the code is at 9 to 11 and the reason starts at 13; "HTTP/1.1 200"
// alone is the shortest line accepted. Codes under 100 fail, which leaves 0 to mean that no status
// was read.
bool THttpResponseParser::ParseStatusLine(const std::string& line) {
  // "HTTP/1.x SP code [SP reason]"
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ') return false;
  uint64_t code = 0;
  if (!ParseUnsignedDecimal(line.substr(9, 3), code) || code < 100) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  statusCode_ = static_cast<int32_t>(code);
  reason_ = line.size() > 13 ? line.substr(13) : std::string();
  return true;
}

bool THttpResponseParser::ParseHeader(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string name = line.substr(0, colon);
  const std::string value = Trim(line.substr(colon + 1));
  if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
    uint64_t length = 0;
    if (!ParseUnsignedDecimal(value, length)) return false;
    // A repeated Content-Length is accepted only with the same value, as a different one would
    // leave the body's end ambiguous.
    if (hasLength_ && length != remaining_) return false;
    hasLength_ = true;
    remaining_ = length;
  } else if (EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
    if (!EqualsIgnoringAsciiCase(value, "chunked")) return false;
    chunked_ = true;
  }
  return true;
}

// The order matters: 204 and 304 have no body whatever their headers say, and chunked coding
// overrides a Content-Length.
bool THttpResponseParser::BeginBody() {
  if ((statusCode_ >= 100 && statusCode_ < 200)) {
    // An interim response: the real one follows.
    stage_ = TStage::StatusLine;
    // Nothing from the interim headers may shape the real response. headerBytes_ is kept, so a
    // long run of interim responses still meets the bound.
    statusCode_ = 0;
    reason_.clear();
    chunked_ = hasLength_ = false;
    remaining_ = 0;
    return true;
  }
  if (statusCode_ == 204 || statusCode_ == 304) {
    Succeed();
  } else if (chunked_) {
    stage_ = TStage::ChunkSize;
  } else if (hasLength_) {
    if (remaining_ > maxBodySize_) return false;
    stage_ = TStage::FixedBody;
    // Without this an empty body would stay incomplete, as Feed does no work until more bytes
    // arrive.
    if (remaining_ == 0) Succeed();
  } else {
    stage_ = TStage::BodyToClose;
  }
  return true;
}

bool THttpResponseParser::ParseChunkSize(const std::string& line) {
  // Extensions after ';' are ignored: "1A;x=1" gives 26.
  const std::string digits = Trim(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > kMaxChunkSizeDigits) return false;
  uint64_t size = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  // Compares with the room left, which avoids an overflowing sum: with a limit of 100 and 90 bytes
  // read, a chunk of 10 passes and 11 fails. The min keeps the subtraction from wrapping.
  if (size > maxBodySize_ - std::min<uint64_t>(bodySize_, maxBodySize_)) return false;
  remaining_ = size;
  stage_ = size == 0 ? TStage::Trailers : TStage::ChunkData;
  return true;
}

// Hands out at most limit bytes and advances data past them. bodySize_ grows by the same amount,
// from which Feed works out how much was consumed.
void THttpResponseParser::EmitBody(const char*& data, const char* end, uint64_t limit,
                                   const std::function<void(const std::string&)>& onBody) {
  const size_t take = static_cast<size_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(end - data)));
  if (take == 0) return;
  bodySize_ += take;
  if (onBody) onBody(std::string(data, take));
  data += take;
}

// One line of the status line, the headers or the trailers; all of them together are bounded.
THttpResponseParser::TResult THttpResponseParser::FeedHeadLine(const char*& data, const char* end) {
  std::string line;
  const char* before = data;
  const bool got = TakeLine(data, end, line);
  headerBytes_ += static_cast<size_t>(data - before);
  if (headerBytes_ > kMaxHeaderBytes) return Fail(stage_ == TStage::StatusLine ? "Status line too long" : "Header too long");
  if (!got) return result_;
  if (stage_ == TStage::StatusLine) {
    if (!ParseStatusLine(line)) return Fail("Bad status line");
    stage_ = TStage::Headers;
  } else if (stage_ == TStage::Trailers) {
    if (line.empty()) return Succeed();
  } else if (line.empty()) {
    if (!BeginBody()) return Fail("Bad body length");
  } else if (!ParseHeader(line)) {
    return Fail("Bad header");
  }
  return result_;
}

THttpResponseParser::TResult THttpResponseParser::Feed(const char* data, size_t size,
                                                       const std::function<void(const std::string&)>& onBody) {
  const char* end = data + size;
  std::string line;
  // Bytes after the end of the response are left unread.
  while (data < end && stage_ != TStage::Done) {
    switch (stage_) {
      case TStage::StatusLine:
      case TStage::Headers:
      case TStage::Trailers:
        if (FeedHeadLine(data, end) != TResult::Incomplete) return result_;
        break;
      case TStage::ChunkSize: {
        if (!TakeLine(data, end, line)) {
          // Chunk size lines are not counted in headerBytes_, so an unfinished one has its own
          // limit.
          if (line_.size() > 1024) return Fail("Bad chunk size");
          break;
        }
        if (!ParseChunkSize(line)) return Fail("Bad chunk size");
        break;
      }
      case TStage::FixedBody:
      case TStage::ChunkData: {
        const uint64_t before = bodySize_;
        EmitBody(data, end, remaining_, onBody);
        remaining_ -= bodySize_ - before;
        if (remaining_ == 0) {
          // A fixed body ends the response, but a chunk must still be followed by its line end.
          if (stage_ == TStage::FixedBody) return Succeed();
          stage_ = TStage::ChunkDataEnd;
        }
        break;
      }
      case TStage::ChunkDataEnd: {
        if (!TakeLine(data, end, line)) {
          // Only a lone CR may be waiting for its LF; any other byte fails now instead of being
          // collected until a newline comes.
          if (!line_.empty() && line_ != "\r") return Fail("Bad chunk end");
          break;
        }
        if (!line.empty()) return Fail("Bad chunk end");
        stage_ = TStage::ChunkSize;
        break;
      }
      case TStage::BodyToClose:
        // Tested before anything is emitted, so none of the piece that passes the limit reaches
        // the owner.
        if (bodySize_ + static_cast<uint64_t>(end - data) > maxBodySize_) return Fail("Body too long");
        EmitBody(data, end, static_cast<uint64_t>(end - data), onBody);
        break;
      case TStage::Done:
        break;
    }
  }
  return result_;
}

THttpResponseParser::TResult THttpResponseParser::FeedEnd() {
  if (stage_ == TStage::Done) return result_;
  if (stage_ == TStage::BodyToClose) return Succeed();
  return Fail("Connection closed before the response was complete");
}

bool THttpResponseParser::HeadersDone() const {
  switch (stage_) {
    case TStage::StatusLine:
    case TStage::Headers:
      return false;
    case TStage::Done:
      // After a failure the answer is false even if the headers had been read, so the client does
      // not publish that status.
      return result_ == TResult::Complete;
    default:
      return true;
  }
}
