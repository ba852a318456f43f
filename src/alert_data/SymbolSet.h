#pragma once
// The symbols of one list, as the list updates carry them.
#include <cstddef>
#include <string>
#include <vector>

// A sorted set of symbols that compares without regard to letter case (ASCII) and ignores
// duplicates: adding a symbol already present, in any case, changes nothing. Iteration
// follows the sort order, which is the order in which symbols are sent.
class TSymbolSet {
public:
  void Add(const std::string& symbol);
  void Remove(const std::string& symbol);
  bool Contains(const std::string& symbol) const;
  void Clear() { items_.clear(); }
  bool Empty() const { return items_.empty(); }
  size_t Size() const { return items_.size(); }
  const std::vector<std::string>& Items() const { return items_; }

private:
  std::vector<std::string> items_;
};

// Every symbol of the set in its order, each followed by one line feed (the last too).
std::string JoinSymbols(const TSymbolSet& symbols);
