/*
 * Decodes what a tunnel client sends: the head of an HTTP request, fed in pieces, and the form
 * body of an upload. TRequestHeadParser gathers bytes until the blank line, then ParseHead splits
 * them into lines and fills head_, with the first failure fixing the status for good. DecodeUpload
 * works on a complete body and relies on ParseSequence and P64Decode for its two fields.
 */
#include "SimTunnelCodec.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace sim_tunnel {

namespace {

constexpr int kNotInAlphabet = -1;

int SixBits(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '_') return 62;
  if (c == '-') return 63;
  return kNotInAlphabet;
}

// Plain digits, no sign, at most 2^31 - 1.
bool ParseSequence(std::string_view text, int64_t& value) {
  constexpr int64_t kMaxSequence = INT32_MAX;
  // Ten digits reach at most 9,999,999,999, which fits in 64 bits, so the range test can wait
  // until the end. Leading zeros are accepted: "007" is 7.
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxSequence;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool P64Decode(std::string_view text, std::string& bytes) {
  // A lone last character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3 + 2);
  for (size_t i = 0; i < text.size(); i += 4) {
    const size_t count = std::min<size_t>(4, text.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Missing characters of a short last group count as zero, and count - 1 bytes are taken from
      // the top of the 24 bits. "bq" has the values 1 and 16, the group becomes 0x050000, and the
      // single byte 0x05 comes out.
      const int value = k < count ? SixBits(text[i + k]) : 0;
      if (value == kNotInAlphabet) return false;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    for (size_t k = 0; k + 1 < count; ++k) bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  }
  return true;
}

bool DecodeUpload(std::string_view body, TUpload& upload, std::string& error) {
  constexpr std::string_view kSequence = "sequence=";
  constexpr std::string_view kBody = "&body=";
  if (body.substr(0, kSequence.size()) != kSequence) {
    error = "no sequence field";
    return false;
  }
  body.remove_prefix(kSequence.size());
  // The first "&body=" divides the fields. A further field after the text fails to decode, since
  // "&" and "=" are not in the alphabet.
  const size_t split = body.find(kBody);
  if (split == std::string_view::npos) {
    error = "no body field";
    return false;
  }
  // The fields are written as they are read, so upload may be partly changed when the result is
  // false.
  if (!ParseSequence(body.substr(0, split), upload.Sequence)) {
    error = "bad sequence number";
    return false;
  }
  if (!P64Decode(body.substr(split + kBody.size()), upload.Bytes)) {
    error = "bad body text";
    return false;
  }
  return true;
}

// ---- request head -------------------------------------------------------------------------

TRequestHeadParser::EStatus TRequestHeadParser::Fail(std::string text) {
  error_ = std::move(text);
  return status_ = EStatus::Error;
}

TRequestHeadParser::EStatus TRequestHeadParser::Feed(std::string_view bytes, size_t& consumed) {
  consumed = 0;
  if (status_ != EStatus::NeedMore) return status_;
  const size_t before = buffer_.size();
  // At most one byte beyond the limit is stored, enough to recognise a head that is too long
  // without buffering all of a large input.
  buffer_.append(bytes.substr(0, kMaxRequestHead + 1 - std::min(before, kMaxRequestHead + 1)));
  // The search covers the whole buffer because the blank line may be split between two calls.
  const size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    consumed = bytes.size();
    return buffer_.size() > kMaxRequestHead ? Fail("request head too long") : status_;
  }
  // With 30 bytes held before and the blank line ending at byte 50, 20 of the new bytes belong to
  // the head. The result cannot go below zero, as the earlier bytes did not contain the full
  // terminator.
  consumed = end + 4 - before;
  // The last line keeps its CR LF, so ParseHead finds an end for each line.
  buffer_.resize(end + 2);
  return ParseHead();
}

TRequestHeadParser::EStatus TRequestHeadParser::ParseHead() {
  std::string_view rest = buffer_;
  bool first = true;
  while (!rest.empty()) {
    const size_t eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (first ? !ParseRequestLine(line) : !ParseHeaderLine(line)) return status_;
    first = false;
  }
  return status_ = EStatus::Done;
}

bool TRequestHeadParser::ParseRequestLine(std::string_view line) {
  const size_t space1 = line.find(' ');
  const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
  // The version must be "HTTP/1." plus one character that ends the line. In "GET / HTTP/1.1" the
  // second space is at 5 and the size is 14, that is 5 + 9.
  if (space2 == std::string_view::npos || line.substr(space2 + 1, 7) != "HTTP/1." || line.size() != space2 + 9) {
    Fail("bad request line");
    return false;
  }
  head_.Method = std::string(line.substr(0, space1));
  std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  if (StartsWithIgnoringCase(target, "http://")) {
    target.remove_prefix(7);
    const size_t slash = target.find('/');
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') {
    Fail("bad request target");
    return false;
  }
  const size_t question = target.find('?');
  head_.Path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) head_.Query = std::string(target.substr(question + 1));
  return true;
}

bool TRequestHeadParser::ParseHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    Fail("bad header line");
    return false;
  }
  // Other headers need only a name and a colon; their values are ignored.
  if (!StartsWithIgnoringCase(line, "content-length:") || colon != 14) return true;
  const std::string_view value = Trim(line.substr(colon + 1));
  size_t length = 0;
  // Nine digits stay below 2^32, so the sum cannot overflow even a 32-bit size_t.
  if (value.empty() || value.size() > 9) {
    Fail("bad content length");
    return false;
  }
  for (char c : value) {
    if (c < '0' || c > '9') {
      Fail("bad content length");
      return false;
    }
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  head_.ContentLength = length;
  return true;
}

}  // namespace sim_tunnel
