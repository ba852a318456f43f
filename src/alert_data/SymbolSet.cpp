/*
 * Keeps symbols in a sorted vector and finds them by binary search, with one case-insensitive
 * order shared by adding, removing and lookup. JoinSymbols then writes that vector out as text,
 * one symbol per line.
 */
#include "alert_data/SymbolSet.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

void TSymbolSet::Add(const std::string& symbol) {
  // Gives the first item not below the symbol: either its equal or the place to insert it. With
  // "AAPL" and "MSFT" stored, "msft" finds "MSFT" and the stored spelling stays.
  const auto it = std::lower_bound(items_.begin(), items_.end(), symbol, LessIgnoringAsciiCase);
  if (it != items_.end() && EqualsIgnoringAsciiCase(*it, symbol)) return;
  items_.insert(it, symbol);
}

void TSymbolSet::Remove(const std::string& symbol) {
  const auto it = std::lower_bound(items_.begin(), items_.end(), symbol, LessIgnoringAsciiCase);
  if (it != items_.end() && EqualsIgnoringAsciiCase(*it, symbol)) items_.erase(it);
}

bool TSymbolSet::Contains(const std::string& symbol) const {
  return std::binary_search(items_.begin(), items_.end(), symbol, LessIgnoringAsciiCase);
}

std::string JoinSymbols(const TSymbolSet& symbols) {
  std::string result;
  size_t expected = 0;
  for (const std::string& symbol : symbols.Items()) {
    result += symbol;
    result += '\n';
    expected += symbol.size() + 1;
  }
  VQ_ASSERT(result.size() == expected);
  return result;
}
