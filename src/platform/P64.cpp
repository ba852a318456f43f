/*
 * Encodes bytes as text by looking up 6-bit values in a table that is built at run time and shared
 * by all calls. BuildP64Alphabet has to run first, since P64Encode checks the table's size before
 * it indexes it.
 */
#include "platform/P64.h"

#include <algorithm>
#include <cstdint>

#include "platform/Exceptions.h"

namespace {

constexpr size_t kAlphabetSize = 64;

std::string gAlphabet;

void AppendRange(std::string& alphabet, char first, char last) {
  for (char c = first; c <= last; ++c) alphabet += c;
}

}  // namespace

void BuildP64Alphabet() {
  std::string alphabet;
  AppendRange(alphabet, 'a', 'z');
  AppendRange(alphabet, 'A', 'Z');
  AppendRange(alphabet, '0', '9');
  alphabet += '_';
  alphabet += '-';
  VQ_ASSERT_MSG(alphabet.size() == kAlphabetSize, "The P64 alphabet must hold 64 characters");
  gAlphabet = std::move(alphabet);
}

// 5 bytes give 4 for the full group and 2 + 1 for the rest, 7 in all.
size_t P64EncodedSize(size_t byteCount) {
  const size_t rest = byteCount % 3;
  return byteCount / 3 * 4 + (rest == 0 ? 0 : rest + 1);
}

std::string P64Encode(const std::string& bytes) {
  VQ_ASSERT_MSG(gAlphabet.size() == kAlphabetSize, "P64Encode before BuildP64Alphabet");
  std::string out;
  out.reserve(P64EncodedSize(bytes.size()));
  // Places past the end read as zero bits: the single byte 0xFF makes the group 0xFF0000, whose
  // indices 63 and 48 give "-W".
  const auto byteAt = [&bytes](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    const size_t characters = std::min<size_t>(bytes.size() - i, 3) + 1;
    for (size_t c = 0; c < characters; ++c) out += gAlphabet[(group >> (18 - 6 * c)) & 0x3F];
  }
  return out;
}
