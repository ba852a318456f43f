#pragma once
// The XML tree through which every reply of the alert server is read: elements,
// attributes and text only, parsed by our own 8-bit scanner.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "alert_data/XmlAttributes.h"
#include "platform/Exceptions.h"
#include "platform/XmlParser.h"

VQ_DECLARE_EXCEPTION(EXmlException, EVqError);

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

// Bounds on one document, checked while it is built so that a hostile reply (a frame
// may hold 64 MiB) cannot ask for millions of nodes. The largest real reply is an alert
// reply for 32 windows that each get a full batch of 1000 alerts (a grid keeps 1000,
// history asks for 1000): 32 036 elements and, at nine attributes an alert, 288 033
// attributes. The bounds leave room for twice the elements and for sixteen attributes an
// alert; a tree at both bounds holds about 13 MB of nodes and 17 MB of attribute views
// besides its text.
inline constexpr size_t kMaxXmlElements = 65536;
inline constexpr size_t kMaxXmlAttributes = 524288;  // over the whole document

// Parses the text up to its first zero byte (null reads as empty) in place. The root is
// unnamed; its children are the top-level elements and its text is the content outside
// them. Raises EXmlException on a malformed document: "Unexpected end of file." (an
// element or markup left open), "Tags don't match: <open></end>", "Unsupported element
// type: ptXmlProlog" (or ptPI, ptDtdc, ptCData), "Malformed tag." (a tag without a name,
// an attribute without a name, or more than a name in an end tag); and past a bound:
// "Too many elements: more than N." (kMaxXmlElements), "Too many attributes: more than
// N." (kMaxXmlAttributes), "Too many attributes in one tag: more than N."
// (TXmlParser::kMaxTagAttributes).
IXmlNodePtr ParseXml(const char* text);
IXmlNodePtr ParseXml(const std::string& text);

// What ParseXmlUpToBounds left out of a document past a bound.
struct TXmlLeftOut {
  static constexpr size_t kCountedDepths = 8;
  // The bound that the first element left out would have passed: "more than N elements",
  // "more than N attributes" or "a tag with more than N attributes"; empty when the whole
  // document is in the tree.
  std::string Bound;
  size_t Elements = 0;  // at every depth
  // ByDepth[d - 1]: the elements left out at depth d (1 for top-level elements, 2 for
  // their children, ...), for d up to kCountedDepths.
  std::array<size_t, kCountedDepths> ByDepth{};
  size_t AtDepth(size_t depth) const { return depth >= 1 && depth <= kCountedDepths ? ByDepth[depth - 1] : 0; }
};

// ParseXml for the replies whose readers can use a part of them: a document past a bound
// is no failure. The tree keeps every element before the first one that would pass a
// bound, with the content before it; the elements open there end there. The rest of the
// text is only scanned, to count the elements left out into `leftOut` by their depth, and
// need not be well-formed. Malformed text before that point raises as in ParseXml.
IXmlNodePtr ParseXmlUpToBounds(const std::string& text, TXmlLeftOut& leftOut);

// Walks the path from node (which may be null); null as soon as a step fails.
IXmlNodePtr FindXmlNode(const IXmlNodePtr& node, const TXmlPath& path);
// The attribute of the node at the path, or `defaultValue` when either is missing.
std::string GetXmlAttribute(const IXmlNodePtr& node, const TXmlPath& path,
                            const std::string& attrName, const std::string& defaultValue);
