/*
 * Turns reply text into a tree of nodes and answers lookups on it by index, name or path. ParseXml
 * copies the text into a document object, lets the scanner run over that copy, and hands each part
 * to TakePart, which adds nodes and tracks the open elements on a stack. Attributes gather in one
 * array for the whole document and are dealt out to the nodes by Finish, which must run before the
 * tree is returned. Nodes refer to each other by plain pointers, while returned pointers share
 * ownership of the document.
 */
#include "alert_data/XmlNode.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>

namespace {

class TXmlDocument;

class TXmlNode final : public IXmlNode {
public:
  // Only the position of the first attribute is stored here; the attributes themselves stay empty
  // until TakeAttributes runs.
  TXmlNode(const TXmlDocument& document, std::string_view name, uint32_t firstAttribute)
      : document_(document), name_(name), firstAttribute_(firstAttribute) {}

  const std::string& GetText() const override { return text_; }
  const TXmlAttributes& GetAttributes() const override { return attributes_; }
  int GetChildCount() const override { return static_cast<int>(children_.size()); }
  IXmlNodePtr GetChild(int index) const override;
  IXmlNodePtr GetChildByName(const std::string& name) const override;
  const std::string& GetName() const override { return name_; }
  const IXmlNode* ChildAt(int index) const override {
    return index < 0 || index >= GetChildCount() ? nullptr : children_[index];
  }

  void AppendText(std::string_view text) { text_ += text; }
  void AddChild(TXmlNode* child);
  // The node's attributes are the document's entries from its first one on.
  void TakeAttributes(std::span<const TXmlAttributeView> all, uint32_t count) {
    attributes_.AssignViews(all.subspan(firstAttribute_, count));
  }
  uint32_t FirstAttribute() const { return firstAttribute_; }

private:
  const TXmlNode* FindUniqueChild(std::string_view name) const;
  const std::vector<int>& NameIndex() const;

  // A plain reference, since the document owns the node; a shared pointer here would form a cycle
  // and nothing would be freed.
  const TXmlDocument& document_;
  std::string name_;
  std::string text_;
  TXmlAttributes attributes_;
  std::vector<TXmlNode*> children_;
  uint32_t firstAttribute_;
  // Indexes of the children whose name no sibling shares, sorted by that name; made on
  // the first lookup by name among many children.
  mutable std::vector<int> nameIndex_;
  mutable bool nameIndexMade_ = false;
};

// Owns one parsed text and every node made from it. Nodes live in chunks that never
// grow once reserved, so they keep their place, and every node handed out shares the
// document's ownership: a kept subtree keeps the document, and freeing it needs no
// recursion however deep the nesting.
class TXmlDocument : public std::enable_shared_from_this<TXmlDocument> {
public:
  explicit TXmlDocument(const char* text);
  char* Text() { return text_.get(); }
  TXmlNode* Root() { return &chunks_.front().front(); }
  // Throws once a document bound is reached. The returned pointer stays valid as long as the
  // document does.
  TXmlNode* NewNode(std::string_view name, std::span<const TXmlAttributeView> attributes);
  // Hands every node its attributes once the last one is in.
  void Finish();
  // Uses shared_ptr's aliasing form: the result points to the node but counts as an owner of the
  // document. It needs the document itself to be held by a shared_ptr, as ParseXml arranges.
  IXmlNodePtr Share(const TXmlNode* node) const { return IXmlNodePtr(shared_from_this(), node); }

private:
  size_t textLength_;
  std::unique_ptr<char[]> text_;  // rewritten in place by the scanner
  std::vector<std::vector<TXmlNode>> chunks_;
  size_t nodeCount_ = 0;  // in all chunks, the root included
  std::vector<TXmlAttributeView> attributes_;  // every element's, in document order
};

// Alerts take about 200 bytes of text each; the first chunk is sized for that.
constexpr size_t kBytesPerNodeGuess = 128;
constexpr size_t kBytesPerAttributeGuess = 16;
constexpr size_t kLargestChunk = 65536;
// Every element and the root.
constexpr size_t kMaxXmlNodes = kMaxXmlElements + 1;

TXmlDocument::TXmlDocument(const char* text) : textLength_(text ? std::strlen(text) : 0) {
  // One byte more than the text, for the zero that ends it; an empty or null text becomes just
  // that zero.
  text_ = std::make_unique_for_overwrite<char[]>(textLength_ + 1);
  if (textLength_ > 0) std::memcpy(text_.get(), text, textLength_);
  text_[textLength_] = '\0';
  // A text of 12800 bytes reserves room for 16 + 100 = 116 nodes. The 16 gives even an empty text
  // room for its root.
  chunks_.emplace_back().reserve(std::min({kLargestChunk, kMaxXmlNodes, 16 + textLength_ / kBytesPerNodeGuess}));
  // The root takes the first place in the first chunk, where Root() looks for it.
  chunks_.back().emplace_back(*this, std::string_view(), 0);
  nodeCount_ = 1;
  attributes_.reserve(std::min(kMaxXmlAttributes, textLength_ / kBytesPerAttributeGuess));
}

TXmlNode* TXmlDocument::NewNode(std::string_view name, std::span<const TXmlAttributeView> attributes) {
  if (nodeCount_ == kMaxXmlNodes)
    throw EXmlException("Too many elements: more than " + std::to_string(kMaxXmlElements) + ".");
  // The count held never exceeds the bound, so this subtraction cannot wrap, whereas a sum
  // compared with the bound might.
  if (attributes.size() > kMaxXmlAttributes - attributes_.size())
    throw EXmlException("Too many attributes: more than " + std::to_string(kMaxXmlAttributes) + ".");
  // A full chunk is left as it is and a new one begun, because growing it would move its nodes and
  // break the pointers that parents and the open stack hold.
  if (chunks_.back().size() == chunks_.back().capacity()) {
    // Doubles the room each time, for example 116 and then 232 nodes, up to the chunk limit. The
    // check above guarantees that at least one node is left, so the capacity is never zero.
    const size_t capacity = std::min({kLargestChunk, 2 * chunks_.back().capacity(), kMaxXmlNodes - nodeCount_});
    chunks_.emplace_back().reserve(capacity);
  }
  ++nodeCount_;
  // Taken before the insertion, so it is the index at which this node's own attributes begin.
  const auto first = static_cast<uint32_t>(attributes_.size());
  attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
  return &chunks_.back().emplace_back(*this, name, first);
}

// Waits for the end of the parse because attributes_ may reallocate while it grows, which would
// leave earlier spans dangling.
void TXmlDocument::Finish() {
  const std::span<const TXmlAttributeView> all(attributes_);
  // Each node's attributes run up to the next node's first one; the nodes are in
  // document order.
  TXmlNode* previous = nullptr;
  for (std::vector<TXmlNode>& chunk : chunks_) {
    for (TXmlNode& node : chunk) {
      // A node's count is known once the next start is seen. With starts 0, 0 and 3 and five
      // attributes in all, the root gets none, the next node three and the last one two.
      if (previous) previous->TakeAttributes(all, node.FirstAttribute() - previous->FirstAttribute());
      previous = &node;
    }
  }
  // The last node has no successor, so its attributes run to the end of the array. The root always
  // exists, so previous is not null here.
  previous->TakeAttributes(all, static_cast<uint32_t>(all.size()) - previous->FirstAttribute());
}

IXmlNodePtr TXmlNode::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return document_.Share(children_[index]);
}

IXmlNodePtr TXmlNode::GetChildByName(const std::string& name) const {
  const TXmlNode* child = FindUniqueChild(name);
  return child ? document_.Share(child) : nullptr;
}

// Few children are searched one by one; many get an index.
constexpr size_t kChildrenSearchedInTurn = 8;

// Returns null both for an absent name and for one that several children share, whichever of the
// two searches is used.
const TXmlNode* TXmlNode::FindUniqueChild(std::string_view name) const {
  if (children_.size() <= kChildrenSearchedInTurn) {
    const TXmlNode* found = nullptr;
    for (const TXmlNode* child : children_) {
      if (child->name_ != name) continue;
      // A second match makes the name ambiguous, so the search ends without a result.
      if (found) return nullptr;
      found = child;
    }
    return found;
  }
  const std::vector<int>& index = NameIndex();
  // The index holds positions in children_, so the comparison looks up each child's name; the
  // check below is needed because lower_bound may stop at a greater name.
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [this](int child, std::string_view key) { return children_[child]->name_ < key; });
  if (it == index.end() || children_[*it]->name_ != name) return nullptr;
  return children_[*it];
}

const std::vector<int>& TXmlNode::NameIndex() const {
  if (nameIndexMade_) return nameIndex_;
  std::vector<int> order(children_.size());
  std::iota(order.begin(), order.end(), 0);
  auto nameOf = [this](int child) -> const std::string& { return children_[child]->name_; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return nameOf(a) < nameOf(b); });
  // Walks runs of equal names and keeps those of length one. Children named b, a, b sort to
  // positions 1, 0, 2; the run for a is kept and the run for b is dropped, leaving just position
  // 1.
  for (size_t first = 0; first < order.size();) {
    size_t next = first + 1;
    while (next < order.size() && nameOf(order[next]) == nameOf(order[first])) ++next;
    if (next == first + 1) nameIndex_.push_back(order[first]);
    first = next;
  }
  nameIndexMade_ = true;
  return nameIndex_;
}

void TXmlNode::AddChild(TXmlNode* child) {
  if (children_.empty()) children_.reserve(8);
  children_.push_back(child);
}

// The elements that are open while the parse runs; the root is always the first.
using TOpenNodes = std::vector<TXmlNode*>;

void CloseNode(TOpenNodes& open, std::string_view endName) {
  TXmlNode* node = open.back();
  // The root is never closed: an end tag with no element open fails here even if its name is empty
  // too.
  if (open.size() == 1 || node->GetName() != endName) {
    throw EXmlException("Tags don't match: <" + node->GetName() + "></" + std::string(endName) + ">");
  }
  open.pop_back();
}

TXmlNode* AddElement(const TXmlParser& scanner, TXmlDocument& document, TOpenNodes& open) {
  TXmlNode* child = document.NewNode(scanner.CurName(), scanner.CurAttrViews());
  open.back()->AddChild(child);
  return child;
}

void TakePart(const TXmlParser& scanner, TXmlDocument& document, TOpenNodes& open) {
  switch (scanner.CurPartType()) {
    case ptComment:
      return;
    case ptStartTag:
      // A start tag makes its node the parent of what follows; an empty tag adds a node but is not
      // pushed, as no end tag will come to pop it.
      open.push_back(AddElement(scanner, document, open));
      return;
    case ptEmptyTag:
      AddElement(scanner, document, open);
      return;
    case ptEndTag:
      CloseNode(open, scanner.CurName());
      return;
    case ptContent:
      // Text goes to the innermost open element, so parts before and after a child are joined in
      // that element's text.
      open.back()->AppendText(scanner.CurContentView());
      return;
    default:
      throw EXmlException(std::string("Unsupported element type: ") + PartTypeName(scanner.CurPartType()));
  }
}

}  // namespace

IXmlNodePtr ParseXml(const char* text) {
  auto document = std::make_shared<TXmlDocument>(text);
  TXmlParser scanner(document->Text(), TXmlParser::TInPlace{});
  TOpenNodes open{document->Root()};
  while (scanner.Scan()) TakePart(scanner, *document, open);
  // The scanner's own reason is tested before the open count, since a malformed tag can leave
  // elements open and would otherwise be reported as an unexpected end.
  if (scanner.Stop() == TScanStop::MalformedTag) throw EXmlException("Malformed tag.");
  if (scanner.Stop() == TScanStop::TooManyAttributes) {
    throw EXmlException("Too many attributes in one tag: more than " + std::to_string(TXmlParser::kMaxTagAttributes) +
                        ".");
  }
  // More than one entry means that an element beside the root was never closed.
  if (scanner.Stop() == TScanStop::UnclosedMarkup || open.size() > 1) {
    throw EXmlException("Unexpected end of file.");
  }
  document->Finish();
  return document->Share(document->Root());
}

IXmlNodePtr ParseXml(const std::string& text) { return ParseXml(text.c_str()); }

IXmlNodePtr FindXmlNode(const IXmlNodePtr& node, const TXmlPath& path) {
  IXmlNodePtr current = node;
  // An empty path returns the starting node. A failed step leaves null and ends the walk, so later
  // steps are not looked at, not even ones of an unsupported kind.
  for (size_t i = 0; i < path.size() && current; ++i) {
    const TXmlPathElement& step = path[i];
    switch (step.KindCode()) {
      case 0:
        current = current->GetChild(step.Index());
        break;
      case 2:
      case 4:
      case 11:
        current = current->GetChildByName(step.Name());
        break;
      default:
        throw EVqError("Invalid argument type in element " + std::to_string(i) + " of path. (" +
                       std::to_string(step.KindCode()) + ")");
    }
  }
  return current;
}

std::string GetXmlAttribute(const IXmlNodePtr& node, const TXmlPath& path,
                            const std::string& attrName, const std::string& defaultValue) {
  IXmlNodePtr found = FindXmlNode(node, path);
  if (!found) return defaultValue;
  // A present attribute with an empty value returns that empty value, not the default.
  const TXmlAttributes::Pair* pair = found->GetAttributes().Find(attrName);
  return pair ? pair->second : defaultValue;
}
