#pragma once
// One library-owned text for the configuration and name getters. Every call replaces the
// text that every pointer handed out shows; a pointer once handed out stays readable for
// as long as the library is loaded (a longer text than an old buffer holds is cut there).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TSharedResultText {
public:
  const char* Set(const std::string& text);
  void Clear() { Set(std::string()); }

private:
  struct TBuffer {
    std::unique_ptr<char[]> Bytes;
    size_t Capacity;
  };
  std::vector<TBuffer> buffers_;  // the last one is current and the largest
};
