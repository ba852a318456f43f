#pragma once
// The XML tree through which every reply of the alert server is read: elements,
// attributes and text only, parsed by our own 8-bit scanner.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/XmlScanner.h"

VQ_DECLARE_EXCEPTION(EXmlException, EVqError);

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

class IXmlNode;
// Nodes are shared: a parent holds its children, a reader may keep any subtree.
using IXmlNodePtr = std::shared_ptr<const IXmlNode>;
using TNodeList = std::vector<IXmlNodePtr>;

class IXmlNode {
public:
  virtual ~IXmlNode() = default;
  virtual const std::string& GetText() const = 0;            // content parts joined
  virtual const TXmlAttributes& GetAttributes() const = 0;
  virtual int GetChildCount() const = 0;
  virtual IXmlNodePtr GetChild(int index) const = 0;          // null outside 0..count-1
  virtual IXmlNodePtr GetChildByName(const std::string& name) const = 0;  // unique names only
  virtual const std::string& GetName() const = 0;             // empty for the root
  // The child without taking a share of the tree: valid while this node is held; null
  // outside 0..count-1.
  virtual const IXmlNode* ChildAt(int index) const = 0;
};

// One step of a path: a child index or a child name. Other kinds raise EVqError
// "Invalid argument type in element %d of path. (%d)" with the step's kind code
// (1 boolean, 3 float) when the walk reaches them.
class TXmlPathElement {
public:
  TXmlPathElement(int index) : kind_(0), index_(index) {}
  TXmlPathElement(const char* name) : kind_(11), name_(name ? name : "") {}
  TXmlPathElement(const std::string& name) : kind_(11), name_(name) {}
  TXmlPathElement(char c) : kind_(2), name_(1, c) {}
  TXmlPathElement(bool) : kind_(1) {}
  TXmlPathElement(double) : kind_(3) {}
  int KindCode() const { return kind_; }
  int Index() const { return index_; }
  const std::string& Name() const { return name_; }

private:
  int kind_;
  int index_ = 0;
  std::string name_;
};
using TXmlPath = std::vector<TXmlPathElement>;

// Parses the text up to its first zero byte (null reads as empty) in place. The root is
// unnamed; its children are the top-level elements and its text is the content outside
// them. Raises EXmlException on a malformed document: "Unexpected end of file." (an
// element or markup left open), "Tags don't match: <open></end>", "Unsupported element
// type: ptXmlProlog" (or ptPI, ptDtdc, ptCData), "Malformed tag." (a tag without a name,
// an attribute without a name, or more than a name in an end tag).
IXmlNodePtr ParseXml(const char* text);
IXmlNodePtr ParseXml(const std::string& text);

// Walks the path from node (which may be null); null as soon as a step fails.
IXmlNodePtr FindXmlNode(const IXmlNodePtr& node, const TXmlPath& path);
// The attribute of the node at the path, or `defaultValue` when either is missing.
std::string GetXmlAttribute(const IXmlNodePtr& node, const TXmlPath& path,
                            const std::string& attrName, const std::string& defaultValue);
