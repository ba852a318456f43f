#pragma once
// The attributes of one element of the XML tree, as the document gives them and sorted
// by name for lookups.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/XmlParser.h"

// Attributes of one element. Count and At see them sorted by name (byte-wise,
// case-sensitive), a name given twice keeping its first value; Written sees them as the
// document gives them. A tree is read from one thread at a time: the sorted pairs are
// made on first use.
class TXmlAttributes {
public:
  using Pair = std::pair<std::string, std::string>;
  TXmlAttributes();
  TXmlAttributes(const TXmlAttributes& other);
  TXmlAttributes& operator=(const TXmlAttributes& other);
  ~TXmlAttributes();

  // The pair with exactly this name, or null.
  const Pair* Find(const std::string& name) const;
  // The value for exactly this name; empty when absent.
  std::string Value(const std::string& name) const;
  // The same without a copy: valid as long as this object is.
  std::string_view ValueView(std::string_view name) const;
  int Count() const { return static_cast<int>(Sorted().size()); }
  const Pair& At(int index) const { return Sorted()[index]; }
  // Every attribute in document order, duplicate names included; valid as long as this
  // object is.
  std::span<const TXmlAttributeView> Written() const { return written_; }

  void Assign(std::vector<Pair> pairs);  // sorts them
  // Takes views that outlive this object (the tree's own text).
  void AssignViews(std::span<const TXmlAttributeView> views);

private:
  struct TOwnedCopy;
  const std::vector<Pair>& Sorted() const;

  std::span<const TXmlAttributeView> written_;
  mutable std::vector<Pair> sorted_;
  mutable bool sortedMade_ = true;
  // Holds what written_ points to when the attributes were assigned as pairs or copied.
  std::unique_ptr<TOwnedCopy> owned_;
};
