// Bytes as the body of the HTTP tunnel's download: the start is searched for the two
// leading lines piece by piece, as the tunnel does, and the upload line resolved against
// the tunnel address. The first byte picks the size of the pieces. An address that comes
// out must be an http address without blanks or control bytes; the leading lines are
// never looked for beyond their bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server_connection/TunnelLeadingLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string body;
  for (size_t at = 0; at < bytes.size(); at += step) {
    body += bytes.substr(at, step);
    const TTunnelLeadingLines lines = SplitTunnelLeadingLines(body);
    if (lines.Result == TTunnelLeadingLines::TResult::Incomplete) {
      if (body.size() >= kMaxTunnelLeadingBytes) std::abort();
      continue;
    }
    if (lines.Result == TTunnelLeadingLines::TResult::Failed) return 0;
    if (lines.RestOffset > body.size() || lines.RestOffset > kMaxTunnelLeadingBytes) std::abort();
    if (lines.UploadLine.find("\r\n") != std::string::npos) std::abort();
    std::string address;
    if (ResolveTunnelUploadAddress(lines.UploadLine, "http://tunnel.example:8080/dir/Read.php", address)) {
      for (char c : address)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) std::abort();
      if (address.size() < 8) std::abort();
    }
    return 0;
  }
  return 0;
}
