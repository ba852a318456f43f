#pragma once
// The XML tree through which every reply of the alert server is read: elements,
// attributes and text only, parsed by our own 8-bit scanner.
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
// may hold 64 MiB) cannot ask for millions of nodes. Real replies stay far below: an
// alert reply carries at most about 1000 alerts a window (every grid keeps 1000, history
// asks for 1000), each with about ten attributes.
inline constexpr size_t kMaxXmlElements = 65536;
inline constexpr size_t kMaxXmlAttributes = 262144;  // over the whole document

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

// Walks the path from node (which may be null); null as soon as a step fails.
IXmlNodePtr FindXmlNode(const IXmlNodePtr& node, const TXmlPath& path);
// The attribute of the node at the path, or `defaultValue` when either is missing.
std::string GetXmlAttribute(const IXmlNodePtr& node, const TXmlPath& path,
                            const std::string& attrName, const std::string& defaultValue);
