/*
 * Escapes the bytes that a given test does not keep, counting them first and then writing the
 * result.
 */
#include "platform/UrlEncode.h"

#include "platform/TextConversions.h"

namespace {

bool KeptInUrl(unsigned char byte) {
  return IsAsciiAlphanumeric(byte) || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

bool IsAsciiAlphanumeric(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

std::string EscapeBytes(const std::string& text, char marker, bool (*keep)(unsigned char byte)) {
  // An escaped byte takes three characters instead of one, hence two extra each: "a b" needs 3 + 2
  // = 5 for "a%20b".
  size_t escaped = 0;
  for (char c : text)
    if (!keep(static_cast<unsigned char>(c))) ++escaped;
  std::string result;
  result.reserve(text.size() + 2 * escaped);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      result += c;
    } else {
      result += marker;
      result += UpperHexDigit(byte >> 4);
      // UpperHexDigit drops the high four bits itself.
      result += UpperHexDigit(byte);
    }
  }
  return result;
}

std::string UrlEncode(const std::string& text) { return EscapeBytes(text, '%', KeptInUrl); }
