/*
 * Moves an entry found in the older generation back to the newer one, so entries still in use
 * survive when a generation is dropped.
 */
#include "alert_windows/DescriptionLinesCache.h"

#include <utility>

const std::vector<std::string>* TDescriptionLinesCache::Find(const std::string& key) {
  if (const auto found = newer_.find(key); found != newer_.end()) return &found->second;
  const auto old = older_.find(key);
  if (old == older_.end()) return nullptr;
  // Taken out before Store, which may replace the whole older generation.
  std::vector<std::string> lines = std::move(old->second);
  older_.erase(old);
  return &Store(key, std::move(lines));
}

const std::vector<std::string>& TDescriptionLinesCache::Store(const std::string& key,
                                                              std::vector<std::string> lines) {
  if (newer_.size() >= kMaxEntries) {
    older_ = std::move(newer_);
    newer_.clear();
  }
  return newer_.insert_or_assign(key, std::move(lines)).first->second;
}
