#pragma once
// The two lines that lead the HTTP tunnel's download, each ended by CR LF: a first line
// that the client skips and the address to which uploads are posted. Pure functions, fed
// with the start of the download body.
#include <cstddef>
#include <string>

struct TTunnelLeadingLines {
  enum class TResult { Incomplete, Complete, Failed };
  TResult Result = TResult::Incomplete;
  std::string UploadLine;  // Complete: the second line, without its CR LF
  size_t RestOffset = 0;   // Complete: where the server's byte stream starts
  std::string Error;       // Failed: why
};

// Both lines must have arrived within this many bytes of the body.
inline constexpr size_t kMaxTunnelLeadingBytes = 64 * 1024;

// Looks for the two line ends in `body`, the start of the download.
TTunnelLeadingLines SplitTunnelLeadingLines(const std::string& body);

// The address for uploads from the server's line: an "http://" address as it stands, or
// one relative to `tunnelUrl` ("/path" from its host, "name" beside its last "/"). False
// for a line that holds a blank, a control byte or a byte above 126, or that does not
// make an http address: such a line must never reach a request.
bool ResolveTunnelUploadAddress(const std::string& line, const std::string& tunnelUrl, std::string& address);
