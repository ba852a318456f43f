/*
 * Holds an element's attributes as views in document order and builds a sorted, duplicate-free
 * copy when a lookup first needs one. The views point either into text owned elsewhere or into an
 * owned copy of the pairs. Each assignment replaces the views and discards the sorted copy, so the
 * two cannot disagree.
 */
#include "alert_data/XmlAttributes.h"

#include <algorithm>

// Pairs and views over them for attributes that no document text holds.
struct TXmlAttributes::TOwnedCopy {
  std::vector<Pair> Pairs;
  std::vector<TXmlAttributeView> Views;

  // The views point into the strings of Pairs, so Pairs must not change afterwards. The object is
  // held through a unique_ptr, which keeps those strings in place when the pointer moves.
  explicit TOwnedCopy(std::vector<Pair> pairs) : Pairs(std::move(pairs)) {
    Views.reserve(Pairs.size());
    for (const Pair& pair : Pairs) Views.push_back({pair.first, pair.second});
  }
};

TXmlAttributes::TXmlAttributes(const TXmlAttributes& other) { *this = other; }

TXmlAttributes& TXmlAttributes::operator=(const TXmlAttributes& other) {
  if (this == &other) return *this;
  std::vector<Pair> pairs;
  pairs.reserve(other.written_.size());
  // Copies the characters as well as the views, so the copy stays valid after the document behind
  // the source is gone.
  for (const TXmlAttributeView& view : other.written_) pairs.emplace_back(view.Name, view.Value);
  owned_ = pairs.empty() ? nullptr : std::make_unique<TOwnedCopy>(std::move(pairs));
  written_ = owned_ ? std::span<const TXmlAttributeView>(owned_->Views) : std::span<const TXmlAttributeView>();
  sorted_.clear();
  // Without attributes the empty sorted_ is already correct, so no sorting is needed.
  sortedMade_ = written_.empty();
  return *this;
}

TXmlAttributes::TXmlAttributes() = default;
TXmlAttributes::~TXmlAttributes() = default;

void TXmlAttributes::Assign(std::vector<Pair> pairs) {
  owned_ = std::make_unique<TOwnedCopy>(std::move(pairs));
  written_ = owned_->Views;
  sorted_.clear();
  sortedMade_ = written_.empty();
}

void TXmlAttributes::AssignViews(std::span<const TXmlAttributeView> views) {
  owned_.reset();
  written_ = views;
  sorted_.clear();
  sortedMade_ = written_.empty();
}

// A name given twice keeps its first value, so that lookups by name stay unambiguous.
const std::vector<TXmlAttributes::Pair>& TXmlAttributes::Sorted() const {
  if (sortedMade_) return sorted_;
  sorted_.reserve(written_.size());
  for (const TXmlAttributeView& view : written_) sorted_.emplace_back(view.Name, view.Value);
  auto byName = [](const Pair& a, const Pair& b) { return a.first < b.first; };
  // Stability matters: equal names stay in document order, and unique then keeps the first. From
  // b=1, a=2, b=3 this leaves a=2, b=1.
  std::stable_sort(sorted_.begin(), sorted_.end(), byName);
  auto sameName = [](const Pair& a, const Pair& b) { return a.first == b.first; };
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end(), sameName), sorted_.end());
  sortedMade_ = true;
  return sorted_;
}

const TXmlAttributes::Pair* TXmlAttributes::Find(const std::string& name) const {
  const std::vector<Pair>& pairs = Sorted();
  auto it = std::lower_bound(pairs.begin(), pairs.end(), name,
                             [](const Pair& pair, const std::string& key) { return pair.first < key; });
  return it != pairs.end() && it->first == name ? &*it : nullptr;
}

std::string TXmlAttributes::Value(const std::string& name) const { return std::string(ValueView(name)); }

std::string_view TXmlAttributes::ValueView(std::string_view name) const {
  // Scans in document order without building the sorted pairs; the first match is the same value
  // that Find gives for a repeated name.
  for (const TXmlAttributeView& view : written_)
    if (view.Name == name) return view.Value;
  return {};
}
