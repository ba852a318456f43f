/*
 * Builds a read-only tree from XML text and looks things up in it. ParseXml pulls parts from the
 * scanner and keeps a stack of open elements; each part either adds to the element on top, pushes
 * a child or pops one. Finish must run on a node after its last child, because GetChildByName
 * searches the index built there. FindXmlNode and GetXmlAttribute walk the finished tree by child
 * index or name and treat a missing step as an ordinary result, not an error.
 */
#include "alert_data/SimpleXML.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string_view>

#include "platform/XmlScanner.h"

// The binary search relies on the order Assign sets up. The pointer refers into the stored pairs,
// so it is good only until the next Assign.
const TXmlAttributes::Pair* TXmlAttributes::Find(const std::string& name) const {
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), name,
                             [](const Pair& pair, const std::string& key) { return pair.first < key; });
  return it != pairs_.end() && it->first == name ? &*it : nullptr;
}

std::string TXmlAttributes::Value(const std::string& name) const {
  const Pair* pair = Find(name);
  return pair ? pair->second : std::string();
}

// A name given twice keeps its first value, so that lookups by name stay unambiguous.
void TXmlAttributes::Assign(std::vector<Pair> pairs) {
  auto byName = [](const Pair& a, const Pair& b) { return a.first < b.first; };
  if (!std::is_sorted(pairs.begin(), pairs.end(), byName)) {
    // Stability matters: equal names stay in document order, and unique below keeps the first of
    // each run. For b=1, a=2, b=3 the result is a=2, b=1.
    std::stable_sort(pairs.begin(), pairs.end(), byName);
  }
  auto sameName = [](const Pair& a, const Pair& b) { return a.first == b.first; };
  pairs.erase(std::unique(pairs.begin(), pairs.end(), sameName), pairs.end());
  pairs_ = std::move(pairs);
}

namespace {

class TXmlNode final : public IXmlNode {
public:
  TXmlNode(std::string_view name, std::span<const TXmlAttribute> attributes) : name_(name) {
    if (!attributes.empty()) attributes_.Assign({attributes.begin(), attributes.end()});
  }
  ~TXmlNode() override;

  const std::string& GetText() const override { return text_; }
  const TXmlAttributes& GetAttributes() const override { return attributes_; }
  int GetChildCount() const override { return static_cast<int>(children_.size()); }
  IXmlNodePtr GetChild(int index) const override;
  IXmlNodePtr GetChildByName(const std::string& name) const override;
  const std::string& GetName() const override { return name_; }

  void AppendText(const std::string& text) { text_ += text; }
  TXmlNode* AddChild(std::string_view name, std::span<const TXmlAttribute> attributes);
  // Called once the node's last child is in: trims the child array and builds the
  // name index.
  void Finish();

private:
  std::string text_;
  TXmlAttributes attributes_;
  std::string name_;
  TNodeList children_;
  // Indexes of the children whose name no sibling shares, sorted by that name.
  std::vector<int> nameIndex_;
};

// Frees the subtree without recursion, so that a deeply nested document cannot exhaust
// the stack: children that nobody else holds hand their own children to the work list
// before they go.
TXmlNode::~TXmlNode() {
  // Taking the children out first means that the member vector is already empty when its own
  // destructor runs.
  TNodeList pending = std::move(children_);
  while (!pending.empty()) {
    IXmlNodePtr node = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means that only this local pointer holds the node, so it dies at the end of
    // this pass, by then without children. A node that a reader still holds keeps its subtree and
    // frees it later in the same way.
    if (node.use_count() == 1) {
      // Every node is created non-const by the parse, so it may be emptied here.
      auto& grandchildren = const_cast<TXmlNode&>(static_cast<const TXmlNode&>(*node)).children_;
      std::move(grandchildren.begin(), grandchildren.end(), std::back_inserter(pending));
      grandchildren.clear();
    }
  }
}

IXmlNodePtr TXmlNode::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children_[index];
}

// Finds a child only if its name is unique among its siblings; a name used twice gives null, just
// like an absent one. Such children can be reached through GetChild.
IXmlNodePtr TXmlNode::GetChildByName(const std::string& name) const {
  auto it = std::lower_bound(nameIndex_.begin(), nameIndex_.end(), name,
                             [this](int child, const std::string& key) {
                               return children_[child]->GetName() < key;
                             });
  if (it == nameIndex_.end() || children_[*it]->GetName() != name) return nullptr;
  return children_[*it];
}

TXmlNode* TXmlNode::AddChild(std::string_view name, std::span<const TXmlAttribute> attributes) {
  if (children_.size() == children_.capacity()) {
    // Room for ten children at first, then doubling; Finish gives back what stays unused.
    children_.reserve(std::max<size_t>(10, 2 * children_.size()));
  }
  auto child = std::make_shared<TXmlNode>(name, attributes);
  // The raw pointer stays good while the parse runs: growth of the array moves the shared
  // pointers, not the nodes they own.
  TXmlNode* raw = child.get();
  children_.push_back(std::move(child));
  return raw;
}

// Sorts the child positions by name and indexes only the runs of length one. Children a, b, a sort
// to positions 0, 2, 1; the run of a is skipped and the index holds just 1.
void TXmlNode::Finish() {
  children_.shrink_to_fit();
  if (children_.empty()) return;
  std::vector<int> order(children_.size());
  std::iota(order.begin(), order.end(), 0);
  auto nameOf = [this](int child) -> const std::string& { return children_[child]->GetName(); };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return nameOf(a) < nameOf(b); });
  for (size_t first = 0; first < order.size();) {
    size_t next = first + 1;
    while (next < order.size() && nameOf(order[next]) == nameOf(order[first])) ++next;
    if (next == first + 1) nameIndex_.push_back(order[first]);
    first = next;
  }
  nameIndex_.shrink_to_fit();
}

// The elements that are open while the parse runs; the root is always the first.
using TOpenNodes = std::vector<TXmlNode*>;

void CloseNode(TOpenNodes& open, std::string_view endName) {
  TXmlNode* node = open.back();
  // The bottom entry is the unnamed root, which no end tag may close, so a stray end tag at top
  // level is reported as a mismatch with an empty open name.
  if (open.size() == 1 || node->GetName() != endName) {
    throw EXmlException("Tags don't match: <" + node->GetName() + "></" + std::string(endName) + ">");
  }
  node->Finish();
  open.pop_back();
}

void TakePart(const TXmlParser& scanner, TOpenNodes& open) {
  switch (scanner.CurPartType()) {
    case ptComment:
      return;
    case ptStartTag:
      // The new element goes on the stack, so following parts become its content until its end
      // tag.
      open.push_back(open.back()->AddChild(scanner.CurName(), scanner.CurAttr()));
      return;
    case ptEmptyTag:
      // An empty tag gets no end tag, so it is finished here and never pushed.
      open.back()->AddChild(scanner.CurName(), scanner.CurAttr())->Finish();
      return;
    case ptEndTag:
      CloseNode(open, scanner.CurName());
      return;
    case ptContent:
      // Text split by child elements or comments is joined: "x", a child, then "y" gives "xy" for
      // the parent.
      open.back()->AppendText(scanner.CurContent());
      return;
    default:
      throw EXmlException(std::string("Unsupported element type: ") +
                          PartTypeName(scanner.CurPartType()));
  }
}

}  // namespace

IXmlNodePtr ParseXml(const char* text) {
  TXmlParser scanner(text);
  auto root = std::make_shared<TXmlNode>(std::string_view(), std::span<const TXmlAttribute>());
  TOpenNodes open{root.get()};
  while (scanner.Scan()) TakePart(scanner, open);
  // Tested before the open elements, since a scan stopped by a malformed tag usually leaves some
  // open and would otherwise be reported as an early end of file.
  if (scanner.Stop() == TScanStop::MalformedTag) throw EXmlException("Malformed tag.");
  if (scanner.Stop() == TScanStop::UnclosedMarkup || open.size() > 1) {
    throw EXmlException("Unexpected end of file.");
  }
  // The root has no end tag, so its index is built here; without it no top-level element could be
  // found by name.
  root->Finish();
  return root;
}

IXmlNodePtr ParseXml(const std::string& text) { return ParseXml(text.c_str()); }

IXmlNodePtr FindXmlNode(const IXmlNodePtr& node, const TXmlPath& path) {
  IXmlNodePtr current = node;
  // The walk ends at the first missing node, so later steps, even of an unsupported kind, are not
  // looked at. An empty path returns the starting node.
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
  // Find tells an absent attribute from an empty one: an attribute present with an empty value
  // returns that value, not the default.
  const TXmlAttributes::Pair* pair = found->GetAttributes().Find(attrName);
  return pair ? pair->second : defaultValue;
}
