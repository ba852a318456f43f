#include "alert_data/XmlNode.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>

namespace {

class TXmlDocument;

enum class TXmlBound { None, TagAttributes, Elements, Attributes };

// What a bound's error says, and how a report of what it left out names it.
std::string BoundError(TXmlBound bound) {
  switch (bound) {
    case TXmlBound::TagAttributes:
      return "Too many attributes in one tag: more than " + std::to_string(TXmlParser::kMaxTagAttributes) + ".";
    case TXmlBound::Elements:
      return "Too many elements: more than " + std::to_string(kMaxXmlElements) + ".";
    default:
      return "Too many attributes: more than " + std::to_string(kMaxXmlAttributes) + ".";
  }
}

std::string BoundPhrase(TXmlBound bound) {
  switch (bound) {
    case TXmlBound::TagAttributes:
      return "a tag with more than " + std::to_string(TXmlParser::kMaxTagAttributes) + " attributes";
    case TXmlBound::Elements:
      return "more than " + std::to_string(kMaxXmlElements) + " elements";
    default:
      return "more than " + std::to_string(kMaxXmlAttributes) + " attributes";
  }
}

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
  // The bound that one more element with these attributes would pass.
  TXmlBound BoundPassedBy(size_t attributes, size_t droppedAttributes) const;
  // An element within the bounds.
  TXmlNode* NewNode(std::string_view name, std::span<const TXmlAttributeView> attributes);
  // Hands every node its attributes once the last one is in.
  void Finish();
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

TXmlBound TXmlDocument::BoundPassedBy(size_t attributes, size_t droppedAttributes) const {
  if (droppedAttributes > 0) return TXmlBound::TagAttributes;
  if (nodeCount_ == kMaxXmlNodes) return TXmlBound::Elements;
  if (attributes > kMaxXmlAttributes - attributes_.size()) return TXmlBound::Attributes;
  return TXmlBound::None;
}

TXmlNode* TXmlDocument::NewNode(std::string_view name, std::span<const TXmlAttributeView> attributes) {
  if (chunks_.back().size() == chunks_.back().capacity()) {
    const size_t capacity = std::min({kLargestChunk, 2 * chunks_.back().capacity(), kMaxXmlNodes - nodeCount_});
    chunks_.emplace_back().reserve(capacity);
  }
  ++nodeCount_;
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

// Builds the tree from the scanner's parts. With a TXmlLeftOut, an element past a bound
// ends the building: from there on elements are only counted, by their depth.
class TTreeBuilder {
public:
  TTreeBuilder(TXmlDocument& document, TXmlLeftOut* leftOut)
      : document_(document), leftOut_(leftOut), open_{document.Root()} {}

  void Take(const TXmlParser& scanner) {
    if (counting_) Count(scanner.CurPartType());
    else Build(scanner);
  }
  // Raises for a text that ended badly while the tree was still being built.
  void Finish(TScanStop stop) const;

private:
  void Build(const TXmlParser& scanner);
  void AddElement(const TXmlParser& scanner, bool opens);
  void CloseNode(std::string_view endName);
  void LeaveOut(TXmlBound bound);
  void Count(TPartType type);

  TXmlDocument& document_;
  TXmlLeftOut* leftOut_;
  TOpenNodes open_;
  bool counting_ = false;
  size_t depth_ = 0;  // while counting: the elements open below the root, kept or not
};

void TTreeBuilder::Build(const TXmlParser& scanner) {
  switch (scanner.CurPartType()) {
    case ptComment:
      return;
    case ptStartTag:
    case ptEmptyTag:
      AddElement(scanner, scanner.CurPartType() == ptStartTag);
      return;
    case ptEndTag:
      CloseNode(scanner.CurName());
      return;
    case ptContent:
      open_.back()->AppendText(scanner.CurContentView());
      return;
    default:
      throw EXmlException(std::string("Unsupported element type: ") + PartTypeName(scanner.CurPartType()));
  }
}

void TTreeBuilder::AddElement(const TXmlParser& scanner, bool opens) {
  const TXmlBound bound = document_.BoundPassedBy(scanner.CurAttrViews().size(), scanner.CurDroppedAttributes());
  if (bound != TXmlBound::None) {
    LeaveOut(bound);
    Count(scanner.CurPartType());
    return;
  }
  TXmlNode* child = document_.NewNode(scanner.CurName(), scanner.CurAttrViews());
  open_.back()->AddChild(child);
  if (opens) open_.push_back(child);
}

void TTreeBuilder::CloseNode(std::string_view endName) {
  TXmlNode* node = open_.back();
  if (open_.size() == 1 || node->GetName() != endName) {
    throw EXmlException("Tags don't match: <" + node->GetName() + "></" + std::string(endName) + ">");
  }
  open_.pop_back();
}

void TTreeBuilder::LeaveOut(TXmlBound bound) {
  if (!leftOut_) throw EXmlException(BoundError(bound));
  leftOut_->Bound = BoundPhrase(bound);
  counting_ = true;
  depth_ = open_.size() - 1;
}

// End tags are not matched any more: they only close the innermost open element.
void TTreeBuilder::Count(TPartType type) {
  if (type == ptEndTag) {
    if (depth_ > 0) --depth_;
    return;
  }
  if (type != ptStartTag && type != ptEmptyTag) return;
  ++leftOut_->Elements;
  if (depth_ < TXmlLeftOut::kCountedDepths) ++leftOut_->ByDepth[depth_];
  if (type == ptStartTag) ++depth_;
}

void TTreeBuilder::Finish(TScanStop stop) const {
  if (counting_) return;
  if (stop == TScanStop::MalformedTag) throw EXmlException("Malformed tag.");
  if (stop == TScanStop::UnclosedMarkup || open_.size() > 1) throw EXmlException("Unexpected end of file.");
}

IXmlNodePtr Parse(const char* text, TXmlLeftOut* leftOut) {
  auto document = std::make_shared<TXmlDocument>(text);
  TXmlParser scanner(document->Text(), TXmlParser::TInPlace{});
  TTreeBuilder builder(*document, leftOut);
  while (scanner.Scan()) builder.Take(scanner);
  builder.Finish(scanner.Stop());
  document->Finish();
  return document->Share(document->Root());
}

}  // namespace

IXmlNodePtr ParseXml(const char* text) { return Parse(text, nullptr); }

IXmlNodePtr ParseXmlUpToBounds(const std::string& text, TXmlLeftOut& leftOut) {
  leftOut = {};
  return Parse(text.c_str(), &leftOut);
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
