/*
 * Writes each text into every buffer made so far, cut to fit, and returns the newest; a buffer too
 * small is followed by one at least twice its size, so 300 bytes after 256 get 512.
 */
#include "library/SharedResultText.h"

#include <algorithm>
#include <cstring>

const char* TSharedResultText::Set(const std::string& text) {
  const size_t needed = text.size() + 1;
  if (buffers_.empty() || buffers_.back().Capacity < needed) {
    const size_t capacity = std::max({needed, size_t{256}, buffers_.empty() ? 0 : 2 * buffers_.back().Capacity});
    buffers_.push_back({std::make_unique<char[]>(capacity), capacity});
  }
  for (TBuffer& buffer : buffers_) {
    const size_t length = std::min(text.size(), buffer.Capacity - 1);
    std::memcpy(buffer.Bytes.get(), text.data(), length);
    buffer.Bytes[length] = '\0';
  }
  return buffers_.back().Bytes.get();
}
