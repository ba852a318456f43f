// Bytes as an HTTP server's response into the client's response parser. The first byte
// picks the size of the pieces the response arrives in; the body bound is kept small so
// that the length checks are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/HttpResponseParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 32;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  constexpr size_t kBodyLimit = 4096;
  THttpResponseParser parser(kBodyLimit);
  size_t bodySize = 0;
  const auto onBody = [&bodySize](const std::string& block) { bodySize += block.size(); };
  for (size_t at = 0; at < length && parser.Result() == THttpResponseParser::TResult::Incomplete; at += step)
    parser.Feed(bytes + at, step < length - at ? step : length - at, onBody);
  parser.FeedEnd();
  if (bodySize > kBodyLimit) std::abort();
  if (parser.Result() == THttpResponseParser::TResult::Incomplete) std::abort();
  return 0;
}
