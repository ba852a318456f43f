/*
 * Escapes a file-name part through the shared EscapeBytes, with '_' as the marker byte.
 */
#include "platform/FileNameEncode.h"

#include "platform/UrlEncode.h"

namespace {

bool KeptInFileName(unsigned char byte) { return IsAsciiAlphanumeric(byte) || byte == '.'; }

}  // namespace

std::string FileNameEncode(const std::string& text) {
  return EscapeBytes(text, '_', KeptInFileName);
}
