#pragma once
// The simulated server's side of the HTTP tunnel, as pure functions: the head of an HTTP
// request, the form body of an upload ("sequence=N&body=TEXT") and the text encoding of
// its bytes. Written apart from the library's tunnel code, so that each checks the other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim_tunnel {

inline constexpr char kReadPath[] = "/Read.php";
inline constexpr char kWritePath[] = "/Write.php";
// The download's first line (which the client skips), without its CR LF.
inline constexpr char kFirstLine[] = "VELQOR-TUNNEL 1";

// Bounds of what a client may send: a request head, and an upload body (6000 bytes of
// stream take 8000 characters; the rest is slack for the field names and the number).
inline constexpr size_t kMaxRequestHead = 16 * 1024;
inline constexpr size_t kMaxUploadBody = 16 * 1024;

// Bytes back from the 64-character text: "a"-"z" 0-25, "A"-"Z" 26-51, "0"-"9" 52-61,
// "_" 62, "-" 63; a last group of two or three characters carries one or two bytes.
// False for any other character and for a length that leaves a single character over.
bool P64Decode(std::string_view text, std::string& bytes);

struct TUpload {
  int64_t Sequence = 0;
  std::string Bytes;
};
// Reads "sequence=" decimal "&body=" text. False, with `error` set, for anything else:
// other or missing fields, a sign or a number above 2^31 - 1, text that does not decode.
bool DecodeUpload(std::string_view body, TUpload& upload, std::string& error);

// One request head: "METHOD SP target SP HTTP/1.x" and header lines up to the blank line.
// The target may be in origin form ("/Read.php") or, through a proxy, absolute form
// ("http://host:port/Read.php").
struct TRequestHead {
  std::string Method;
  std::string Path;   // the target's path, without its query
  std::string Query;  // after "?", without it
  size_t ContentLength = 0;
};

class TRequestHeadParser {
public:
  enum class EStatus { NeedMore, Done, Error };

  // Takes bytes; Done once the blank line has arrived, with `consumed` telling how many
  // of these bytes belonged to the head (the rest starts the body). Error for a head that
  // is broken or larger than kMaxRequestHead.
  EStatus Feed(std::string_view bytes, size_t& consumed);
  const TRequestHead& Head() const { return head_; }
  const std::string& Error() const { return error_; }

private:
  EStatus ParseHead();
  bool ParseRequestLine(std::string_view line);
  bool ParseHeaderLine(std::string_view line);
  EStatus Fail(std::string text);

  std::string buffer_;
  TRequestHead head_;
  std::string error_;
  EStatus status_ = EStatus::NeedMore;
};

}  // namespace sim_tunnel
