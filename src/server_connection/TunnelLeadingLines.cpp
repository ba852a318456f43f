/*
 * Cuts the two leading lines off a download body and turns the second into an absolute http
 * address. Splitting keeps no state between calls: a caller passes the body from its start again,
 * with more bytes, while the result is Incomplete. Resolving then takes the line found and the
 * tunnel's own URL.
 */
#include "server_connection/TunnelLeadingLines.h"

#include <algorithm>

#include "platform/HttpClient.h"
#include "platform/TextConversions.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndSize = 2;
constexpr size_t kSchemeSize = 7;  // "http://"

bool IsSafeAddressByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127;
}

bool StartsWithHttpScheme(const std::string& text) { return StartsWithIgnoringAsciiCase(text, "http://"); }

}  // namespace

TTunnelLeadingLines SplitTunnelLeadingLines(const std::string& body) {
  TTunnelLeadingLines lines;
  const size_t first = body.find(kLineEnd);
  const size_t second = first == std::string::npos ? first : body.find(kLineEnd, first + kLineEndSize);
  // The limit counts the second CR LF too. A body still below it stays Incomplete, because the
  // missing line end may yet arrive.
  if (second == std::string::npos || second + kLineEndSize > kMaxTunnelLeadingBytes) {
    if (body.size() >= kMaxTunnelLeadingBytes) {
      lines.Result = TTunnelLeadingLines::TResult::Failed;
      lines.Error = "no upload address in the first " + std::to_string(kMaxTunnelLeadingBytes) + " bytes";
    }
    return lines;
  }
  lines.Result = TTunnelLeadingLines::TResult::Complete;
  // For "ok\r\n/up\r\n", first is 2 and second is 7, so the line is the 3 bytes from 4, "/up", and
  // RestOffset is 9.
  lines.UploadLine = body.substr(first + kLineEndSize, second - first - kLineEndSize);
  lines.RestOffset = second + kLineEndSize;
  return lines;
}

bool ResolveTunnelUploadAddress(const std::string& line, const std::string& tunnelUrl, std::string& address) {
  if (line.empty() || !std::all_of(line.begin(), line.end(), IsSafeAddressByte)) return false;
  if (StartsWithHttpScheme(line)) {
    address = line;
  } else {
    // A scheme of any other kind ("https:", "mailto:") is not relative.
    if (line.substr(0, line.find('/')).find(':') != std::string::npos) return false;
    if (!StartsWithHttpScheme(tunnelUrl)) return false;
    // The search starts behind the scheme, whose own slashes would otherwise end the origin.
    const size_t pathStart = tunnelUrl.find_first_of("/?#", kSchemeSize);
    const std::string origin = tunnelUrl.substr(0, pathStart);
    if (line.front() == '/') {
      address = origin + line;
    } else {
      const std::string path = pathStart == std::string::npos ? "/" : tunnelUrl.substr(pathStart);
      const std::string directory = path.substr(0, path.find_first_of("?#"));
      address = origin + directory.substr(0, directory.rfind('/') + 1) + line;
    }
  }
  // The address is already assigned here, so its content counts only when the result is true.
  THttpLocation location;
  return ParseHttpLocation(address, location);
}
