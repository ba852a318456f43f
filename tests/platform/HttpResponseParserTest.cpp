// The HTTP response parser on scripted bytes, fed whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "platform/HttpResponseParser.h"

namespace {

using TResult = THttpResponseParser::TResult;

// Every parser here gets this bound. The length that is too long declares 5000, the body read to
// the close holds 1200 bytes, and the chunked case sends 800 bytes and then announces another 800,
// which would make 1600.
constexpr size_t kTestBodyLimit = 1000;

// One scripted response and its outcome. What a row states is not all compared: the test below
// decides by Expected and Status which fields count.
struct TParserCase {
  const char* Name;
  std::string Bytes;
  TResult Expected;
  // Status 0 in a failed row means the status line itself was refused, and the test then checks
  // that code and reason stay empty. In a failed row with another status, Status and Reason only
  // tell the reader what had been sent.
  int32_t Status;
  std::string Reason;
  // Compared for complete responses only. For a failed one the test just checks that no more than
  // the bound was handed over.
  std::string Body;
};

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The table is built once and returned by reference, so the test can loop over it without copying
// the long bodies. Chunk sizes are hexadecimal: the "320" in the case over the bound is 3 * 256 +
// 2 * 16 = 800 bytes.
const std::vector<TParserCase>& ParserCases() {
  static const std::vector<TParserCase> cases = {
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", TResult::Complete, 200, "OK", "hello"},
      {"chunked, extension and trailer",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
       TResult::Complete, 200, "OK", "hello world"},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop", TResult::Complete, 404, "Not Found", "nop"},
      {"body to the close", "HTTP/1.0 200 OK\n\nabc", TResult::Complete, 200, "OK", "abc"},
      {"interim response first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       TResult::Complete, 200, "OK", "x"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", TResult::Complete, 204, "No Content", ""},
      {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", TResult::Failed, 200, "OK", "abc"},
      {"cut headers", "HTTP/1.1 200 OK\r\nContent-Len", TResult::Failed, 200, "OK", ""},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", TResult::Failed, 200, "OK", ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", TResult::Failed, 200, "OK", ""},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       TResult::Failed, 200, "OK", ""},
      {"length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", TResult::Failed, 200, "OK", ""},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", TResult::Failed, 200, "OK", ""},
      {"chunk size overlong", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\n",
       TResult::Failed, 200, "OK", ""},
      {"chunk data without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n",
       TResult::Failed, 200, "OK", "ab"},
      {"chunks over the bound",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n320\r\n" + std::string(800, 'a') + "\r\n320\r\n",
       TResult::Failed, 200, "OK", std::string(800, 'a')},
      {"body to the close over the bound", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1200, 'b'), TResult::Failed, 200, "OK", ""},
      {"bad status code", "HTTP/1.1 2x0 OK\r\n\r\n", TResult::Failed, 0, "", ""},
      {"not a response", "SSH-2.0-peer\r\n\r\n", TResult::Failed, 0, "", ""},
      {"endless headers", "HTTP/1.1 200 OK\r\n" + Repeat("X-Filler: yes\r\n", 6000), TResult::Failed, 200, "OK", ""},
      {"endless header line", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'y'), TResult::Failed, 200, "OK", ""},
  };
  return cases;
}

// Plays the connection: feeds the bytes in pieces of `step`, then reports the close. `step` must
// not be zero for non-empty input, since the loop would not advance.
TResult RunParser(THttpResponseParser& parser, const std::string& bytes, size_t step, std::string& body) {
  // Appends, because one body may arrive in several blocks, such as one for each chunk.
  const auto onBody = [&body](const std::string& block) { body += block; };
  // Stops at the first verdict, so bytes behind it are not fed. The last piece is cut to what is
  // left: the 43 bytes of the first case in steps of 7 end with a piece of 1.
  for (size_t at = 0; at < bytes.size() && parser.Result() == TResult::Incomplete; at += step)
    parser.Feed(bytes.data() + at, std::min(step, bytes.size() - at), onBody);
  // The close decides what is still open: a body without a length is complete here, while 3 bytes
  // of a promised 10 are a failure. A verdict reached earlier must survive this call.
  return parser.FeedEnd();
}

TEST(HttpResponseParser, WholeAndBytewiseFeedsAgree) {
  for (const TParserCase& c : ParserCases()) {
    // Whole input, single bytes and sevens put the cuts at different places, inside line ends and
    // chunk sizes too. Each run needs a new parser and an empty body, as both carry state.
    for (size_t step : {c.Bytes.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.Name) + ", step " + std::to_string(step));
      THttpResponseParser parser(kTestBodyLimit);
      std::string body;
      EXPECT_EQ(RunParser(parser, c.Bytes, step, body), c.Expected);
      if (c.Expected == TResult::Complete || c.Status == 0) {
        EXPECT_EQ(parser.StatusCode(), c.Status);
        EXPECT_EQ(parser.ReasonPhrase(), c.Reason);
      }
      if (c.Expected == TResult::Complete) {
        EXPECT_EQ(body, c.Body);
      }
      EXPECT_LE(body.size(), kTestBodyLimit);
    }
  }
}

// Sets LC_CTYPE while it lives (the library runs under whatever locale the host set).
class TCharacterLocale {
public:
  // A null name only asks for the current locale. The answer is copied into a string before the
  // next setlocale call, which may overwrite the storage it points to.
  explicit TCharacterLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    // Null means the locale is not installed, and the current one then stays in force.
    set_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~TCharacterLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool Set() const { return set_; }

private:
  std::string old_;
  bool set_ = false;
};

// An 8-bit Turkish locale lowers "I" to a dotless i, which is no ASCII letter: header
// names and values still match in any letter case.
TEST(HttpResponseParser, HeaderNamesIgnoreOnlyAsciiCaseWhateverTheLocale) {
  TCharacterLocale turkish("tr_TR");
  // The skip returns from the test, and the destructor still puts the old locale back for the
  // tests that follow.
  if (!turkish.Set()) GTEST_SKIP() << "no tr_TR locale on this machine";
  THttpResponseParser parser(kTestBodyLimit);
  std::string body;
  EXPECT_EQ(RunParser(parser, "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\n2\r\nab\r\n0\r\n\r\n", 1, body),
            TResult::Complete);
  // The result alone would not prove the match: with the header unrecognised, the response could
  // count as a body read to the close, chunk sizes included.
  EXPECT_EQ(body, "ab");
}

}  // namespace
