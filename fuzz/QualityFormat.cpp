// Feeds arbitrary patterns and values to the quality formatter. Only EConvertError may
// leave it, and an accepted pattern's text is bounded by the pattern's own length plus one
// bounded value text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "alert_windows/QualityFormat.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string pattern(reinterpret_cast<const char*>(data), size);
  try {
    const std::string text = FormatFloatPattern(pattern, value);
    // 309 whole digits, their thousands separators, 18 decimals and a few signs at most.
    constexpr size_t kLongestValue = kMaxPatternWidth + 309 + 103 + 18 + 8;
    if (text.size() > pattern.size() + kLongestValue) __builtin_trap();
  } catch (const EConvertError&) {
  }
  return 0;
}
