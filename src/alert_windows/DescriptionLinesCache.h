#pragma once
// Description lines already wrapped, found again by the font, the cell's size and the text
// shown, so that a repaint measures nothing a second time. Two generations of at most
// kMaxEntries each: when the newer one is full, the older one goes.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class TDescriptionLinesCache {
public:
  static constexpr size_t kMaxEntries = 256;
  // Null when not held.
  const std::vector<std::string>* Find(const std::string& key);
  const std::vector<std::string>& Store(const std::string& key, std::vector<std::string> lines);
  size_t Size() const { return newer_.size() + older_.size(); }

private:
  using TLines = std::unordered_map<std::string, std::vector<std::string>>;
  TLines newer_;
  TLines older_;
};
