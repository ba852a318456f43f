// The XML tree: which documents become which trees, the exact error texts, lookups by
// name, attribute rules, paths, and documents nested far deeper than any stack.
#include <gtest/gtest.h>

#include <string>

#include "alert_data/XmlNode.h"

namespace {

// A node as name[attr=value ...]{text}(children,...); the root has no name.
std::string Dump(const IXmlNodePtr& node) {
  // Dump calls itself once per level of the tree, so it suits only shallow trees. The deep nesting
  // test therefore walks its parsed tree with a loop, and gives ParseAndDump only texts that raise
  // before Dump is reached.
  std::string out = node->GetName();
  const TXmlAttributes& attributes = node->GetAttributes();
  // Brackets are written from inside the loop, so a node without attributes shows none. An
  // attribute with an empty value still shows as "B=", which keeps it apart from a missing one.
  for (int i = 0; i < attributes.Count(); ++i) {
    out += (i == 0 ? "[" : " ") + attributes.At(i).first + "=" + attributes.At(i).second;
    if (i + 1 == attributes.Count()) out += "]";
  }
  if (!node->GetText().empty()) out += "{" + node->GetText() + "}";
  // Children appear in index order, and a leaf gets no parentheses. The root's empty name is why a
  // document with one element A dumps as "(A)".
  for (int i = 0; i < node->GetChildCount(); ++i) {
    out += (i == 0 ? "(" : ",") + Dump(node->GetChild(i));
    if (i + 1 == node->GetChildCount()) out += ")";
  }
  return out;
}

// The dump of the parsed tree, or "!" and the class and text of the exception.
std::string ParseAndDump(const std::string& text) {
  try {
    return Dump(ParseXml(text));
  } catch (const EVqError& e) {
    // The handler catches the base class, so className() is what tells the tree's EXmlException
    // from a plain "Exception". Expected strings start with "!" to keep a raised text from passing
    // as a dump.
    return std::string("!") + e.className() + ": " + e.message();
  }
}

// Holds one document and the exact ParseAndDump result, which is either a tree or "!" with the
// error text. The accepting and the rejecting test share it.
struct TreeCase {
  const char* text;
  const char* tree;
};

TEST(SimpleXml, BuildsTreesFromDocuments) {
  // The rows fix the text rules. Each run of text is trimmed and runs split by a child are joined
  // with nothing between, so " x " and " y " around B give "xy". Inner white space, line breaks
  // included, shrinks to one space. A numeric reference becomes a single byte, an unknown entity
  // stays as written, and of two attributes C the first value, 3, wins.
  const TreeCase cases[] = {
      {"", ""},
      {"<A/>", "(A)"},
      {"<A></A>", "(A)"},
      {"<A> x <B/> y </A>", "(A{xy}(B))"},
      {"<A>one\r\n   two&amp;three</A>", "(A{one two&three})"},
      {"<A><B/><B/><C/></A>", "(A(B,B,C))"},
      {"<A/><B/>", "(A,B)"},
      {"x <A>y</A> z", "{xz}(A{y})"},
      {"<!-- c --><A><!-- d --><B/></A><!-- e -->", "(A(B))"},
      {"<a><A/></a>", "(a(A))"},
      {"<A ID=\"1\" B=\"\"/>", "(A[B= ID=1])"},
      {"<A C=\"3\" B=\"2\" C=\"1\"/>", "(A[B=2 C=3])"},
      {"<A><B x='1'>t<C/>u</B><D/></A>", "(A(B[x=1]{tu}(C),D))"},
      {"<A>&#xE9;&unknown;</A>", "(A{\xE9&unknown;})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAndDump(c.text), c.tree) << c.text;
}

TEST(SimpleXml, RejectsMalformedDocumentsWithFixedTexts) {
  // An end tag is compared with the innermost open element. With nothing open that is the nameless
  // root, so a lone end tag A reports an empty start name. Markup kinds the tree does not take are
  // refused by their part type name, even inside an element, and a "<" followed by a space is a
  // malformed tag, not text.
  const TreeCase cases[] = {
      {"<A>", "!EXmlException: Unexpected end of file."},
      {"<A><B><C></C></B>", "!EXmlException: Unexpected end of file."},
      {"<A></B>", "!EXmlException: Tags don't match: <A></B>"},
      {"<A><B></A></B>", "!EXmlException: Tags don't match: <B></A>"},
      {"<A></a>", "!EXmlException: Tags don't match: <A></a>"},
      {"</A>", "!EXmlException: Tags don't match: <></A>"},
      {"<A/></A>", "!EXmlException: Tags don't match: <></A>"},
      {"<?xml version=\"1.0\"?><A/>", "!EXmlException: Unsupported element type: ptXmlProlog"},
      {"<A><![CDATA[x]]></A>", "!EXmlException: Unsupported element type: ptCData"},
      {"<A><?p x?></A>", "!EXmlException: Unsupported element type: ptPI"},
      {"<!DOCTYPE A><A/>", "!EXmlException: Unsupported element type: ptDtdc"},
      {"<A", "!EXmlException: Unexpected end of file."},
      {"<A/><B", "!EXmlException: Unexpected end of file."},
      {"<A><B x=\"1></B></A>", "!EXmlException: Unexpected end of file."},
      {"<A><!-- x </A>", "!EXmlException: Unexpected end of file."},
      {"<A>1 < 2</A>", "!EXmlException: Malformed tag."},
      {"<A></>", "!EXmlException: Malformed tag."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAndDump(c.text), c.tree) << c.text;
}

TEST(SimpleXml, ChildByNameFindsOnlyUniqueNames) {
  IXmlNodePtr root = ParseXml("<A><B/><B/><C/></A>");
  IXmlNodePtr a = root->GetChild(0);
  // A name shared by two children gives null, just as a missing name does, so a caller cannot tell
  // the two apart from this result.
  EXPECT_EQ(a->GetChildByName("B"), nullptr);
  EXPECT_EQ(a->GetChildByName("C"), a->GetChild(2));
  // The two B elements look the same but are separate nodes, and comparing the pointers proves
  // that neither stands in for the other.
  EXPECT_NE(a->GetChild(1), a->GetChild(0));
  EXPECT_EQ(a->GetChild(1)->GetName(), "B");
  // An index past either end gives null and raises nothing. The lookup table below relies on this
  // for -1.
  EXPECT_EQ(a->GetChild(3), nullptr);
  EXPECT_EQ(a->GetChild(-1), nullptr);
  EXPECT_EQ(root->GetChildByName("a"), nullptr);
  EXPECT_EQ(root->GetChildByName(""), nullptr);

  // The names are out of alphabetical order, and Z is a prefix of Zz, so a lookup that mixed up
  // sorted position and document index, or matched only a prefix, would return the wrong child.
  IXmlNodePtr r = ParseXml("<R><Z/><M/><A/><M/><Q/><Zz/></R>")->GetChild(0);
  // Each number is the expected child index. For the repeated M, the wrongly cased z and the
  // missing B it is -1, where GetChild gives null, so one comparison covers hits and misses.
  const std::pair<const char*, int> lookups[] = {
      {"Z", 0}, {"A", 2}, {"Q", 4}, {"Zz", 5}, {"M", -1}, {"z", -1}, {"B", -1}};
  for (const auto& [name, index] : lookups) {
    EXPECT_EQ(r->GetChildByName(name), r->GetChild(index)) << name;
  }
  EXPECT_EQ(ParseXml("<A/>")->GetChild(0)->GetChildByName("A"), nullptr);
}

TEST(SimpleXml, AttributesAreSortedBytewiseAndLookedUpExactly) {
  IXmlNodePtr root = ParseXml("<A b='1' B='2' \xE9='3' a='4' E='' T=\"a\tb  c\"/>");
  const TXmlAttributes& attributes = root->GetChild(0)->GetAttributes();
  std::string order;
  for (int i = 0; i < attributes.Count(); ++i) order += attributes.At(i).first + ",";
  // Order follows unsigned byte values: capitals, then small letters, then 0xE9 last. Comparing
  // signed chars would put 0xE9 first.
  EXPECT_EQ(order, "B,E,T,a,b,\xE9,");
  EXPECT_EQ(attributes.Value("b"), "1");
  // Value returns an empty string for a missing name as well as for an empty value. Find tells
  // them apart: null for x, an entry with an empty second for E.
  EXPECT_EQ(attributes.Value("x"), "");
  EXPECT_EQ(attributes.Find("x"), nullptr);
  ASSERT_NE(attributes.Find("E"), nullptr);
  EXPECT_EQ(attributes.Find("E")->second, "");

  // The default "d" is returned only when the attribute is missing, so E, present but empty, reads
  // as "". The tab in T becomes a space, yet the two spaces after b stay, unlike in element text
  // where they would shrink to one.
  const std::pair<const char*, const char*> reads[] = {
      {"B", "2"}, {"b", "1"}, {"E", ""}, {"T", "a b  c"}, {"e", "d"}, {"", "d"}};
  for (const auto& [name, value] : reads) {
    EXPECT_EQ(GetXmlAttribute(root, {0}, name, "d"), value) << name;
  }
  IXmlNodePtr id = ParseXml("<A ID=\"1\"/>");
  EXPECT_EQ(GetXmlAttribute(id, {0}, "id", "d"), "d");
  EXPECT_EQ(GetXmlAttribute(id, {0}, "ID", "d"), "1");
}

TEST(SimpleXml, PathsWalkByIndexAndName) {
  IXmlNodePtr root = ParseXml("<API><STATUS CODE=\"7\"/><S X=\"s\"/><L/><L/></API>");
  // An empty path has no steps to take, so it yields the starting node itself.
  EXPECT_EQ(FindXmlNode(root, {}), root);
  EXPECT_EQ(FindXmlNode(root, {0, "STATUS"}), root->GetChild(0)->GetChild(0));
  EXPECT_EQ(FindXmlNode(root, {0, std::string("STATUS")}), root->GetChild(0)->GetChild(0));
  // A char step is taken as a one-letter name. Read as an integer, 'S' would be an index far past
  // the four children and the result would be null.
  EXPECT_EQ(FindXmlNode(root, {0, 'S'}), root->GetChild(0)->GetChild(1));
  EXPECT_EQ(FindXmlNode(root, {0, 3}), root->GetChild(0)->GetChild(3));
  // X is missing, so the walk ends with null there and the step 2 after it is not applied to
  // anything.
  EXPECT_EQ(FindXmlNode(root, {0, "X", 2}), nullptr);
  // A name step keeps the uniqueness rule of GetChildByName: the two L elements can be reached by
  // index, as with 3 above, but not by name.
  EXPECT_EQ(FindXmlNode(root, {0, "L"}), nullptr);
  EXPECT_EQ(FindXmlNode(root, {1}), nullptr);
  EXPECT_EQ(FindXmlNode(nullptr, {}), nullptr);
  EXPECT_EQ(FindXmlNode(nullptr, {0, "STATUS"}), nullptr);
  EXPECT_EQ(GetXmlAttribute(root, {0, "STATUS"}, "CODE", "d"), "7");
  EXPECT_EQ(GetXmlAttribute(root, {0, "MISSING"}, "CODE", "d"), "d");
  EXPECT_EQ(GetXmlAttribute(nullptr, {}, "CODE", "d"), "d");

  // An empty document still gives a root node, not null. Its first step finds no child, so the
  // attribute read falls back to the default.
  IXmlNodePtr empty = ParseXml("");
  EXPECT_EQ(empty->GetChildCount(), 0);
  EXPECT_EQ(empty->GetChild(0), nullptr);
  EXPECT_EQ(GetXmlAttribute(empty, {0, "STATUS"}, "CODE", "d"), "d");
}

TEST(SimpleXml, PathStepOfWrongKindRaisesOnlyWhenReached) {
  IXmlNodePtr root = ParseXml("<API><STATUS/></API>");
  // In each path the steps before the bad one exist, so the walk does reach it. The element number
  // counts from zero, and the number in parentheses depends on the step's type: 1 for both bool
  // values, 3 for the double.
  const std::pair<TXmlPath, const char*> paths[] = {
      {{0, true}, "Invalid argument type in element 1 of path. (1)"},
      {{0, "STATUS", 2.5}, "Invalid argument type in element 2 of path. (3)"},
      {{false}, "Invalid argument type in element 0 of path. (1)"},
  };
  for (const auto& [path, text] : paths) {
    try {
      FindXmlNode(root, path);
      // Reached only when FindXmlNode returns instead of raising. ADD_FAILURE records the failure
      // without throwing, so the handlers below do not see it.
      ADD_FAILURE() << text;
    } catch (const EXmlException&) {
      // This handler has to come before the EVqError one. EXmlException is also caught as
      // EVqError, so in the other order it would never be chosen.
      ADD_FAILURE() << "raised the tree's own class: " << text;
    } catch (const EVqError& e) {
      EXPECT_STREQ(e.className(), "Exception");
      EXPECT_EQ(e.message(), text);
    }
    // The default value covers missing nodes and attributes, but does not hide a step of the wrong
    // type.
    EXPECT_THROW(GetXmlAttribute(root, path, "A", "d"), EVqError);
  }
  // Here an earlier step already fails, on X or on child 5, or there is no node to start from. The
  // wrong step is then not looked at, and the result is null or the default.
  EXPECT_EQ(FindXmlNode(root, {0, "X", true}), nullptr);
  EXPECT_EQ(FindXmlNode(root, {5, 1.0}), nullptr);
  EXPECT_EQ(GetXmlAttribute(root, {0, "X", true}, "A", "d"), "d");
  EXPECT_EQ(FindXmlNode(nullptr, {true}), nullptr);
}

TEST(SimpleXml, TextEndsAtTheFirstZeroByte) {
  // The explicit length 7 carries the zero byte and the unfinished tag after it into the string;
  // without it the literal would end at the zero. The tag B would raise if it were read, so a
  // clean tree shows that parsing stopped.
  EXPECT_EQ(Dump(ParseXml(std::string("<A/>\0<B", 7))), "(A)");
  // The zero cuts the text inside the quoted value, and in the next case inside the open element
  // A, so both are reported as an early end of file.
  EXPECT_EQ(ParseAndDump(std::string("<A x='1\0'/>", 11)), "!EXmlException: Unexpected end of file.");
  EXPECT_EQ(ParseAndDump(std::string("<A>\0</A>", 8)), "!EXmlException: Unexpected end of file.");
  EXPECT_EQ(Dump(ParseXml(static_cast<const char*>(nullptr))), "");
}

TEST(SimpleXml, KeptSubtreeOutlivesItsRoot) {
  IXmlNodePtr root = ParseXml("<A><B X='1'><C><D/></C></B><E/></A>");
  IXmlNodePtr b = FindXmlNode(root, {0, "B"});
  IXmlNodePtr d = FindXmlNode(root, {0, "B", "C", "D"});
  // From here only b and d are held. Each must keep its own node alive, and b its whole subtree,
  // since Dump(b) goes on to read C and D.
  root.reset();
  EXPECT_EQ(Dump(b), "B[X=1](C(D))");
  EXPECT_EQ(d->GetName(), "D");
}

TEST(SimpleXml, DeepNestingNeedsNoDeepStack) {
  // Nesting goes exactly to the element limit, which is the deepest tree a document may have.
  constexpr size_t kDepth = kMaxXmlElements;
  std::string open, close;
  for (size_t i = 0; i < kDepth; ++i) open += "<A>";
  for (size_t i = 0; i < kDepth; ++i) close += "</A>";

  IXmlNodePtr node = ParseXml(open + "x" + close);
  size_t depth = 0;
  // The walk starts at the nameless root and stops at the innermost A, which has no child, so the
  // steps taken equal kDepth. Each assignment also gives up the handle on the level above, so
  // releasing a deep chain is tested too.
  while (node->GetChildCount() == 1) {
    node = node->GetChild(0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(node->GetText(), "x");
  node.reset();

  // These texts fail with kDepth elements still open, so dropping a half-built tree must not need
  // a call per level either. One more start tag reports the limit, not the end of file, because it
  // is refused as soon as it is met.
  EXPECT_EQ(ParseAndDump(open), "!EXmlException: Unexpected end of file.");
  EXPECT_EQ(ParseAndDump(open + "</B>"), "!EXmlException: Tags don't match: <A></B>");
  EXPECT_EQ(ParseAndDump(open + "<A>"), "!EXmlException: Too many elements: more than 65536.");
}

// `count` copies of `element`, then `tail`.
std::string Repeated(const std::string& element, size_t count, const std::string& tail = "") {
  std::string text;
  text.reserve(element.size() * count + tail.size());
  for (size_t i = 0; i < count; ++i) text += element;
  return text + tail;
}

// The elements and attributes of the parsed document, or the exception's text.
std::string CountOrError(const std::string& text) {
  try {
    IXmlNodePtr root = ParseXml(text);
    size_t attributes = 0;
    // Only direct children of the root are visited, which suits the flat documents built here.
    // Written() counts attributes as they stand in the tag, duplicates included; the tags repeat
    // the name a, which the looked-up list would hold just once.
    for (int i = 0; i < root->GetChildCount(); ++i) attributes += root->ChildAt(i)->GetAttributes().Written().size();
    return std::to_string(root->GetChildCount()) + " elements, " + std::to_string(attributes) + " attributes";
  } catch (const EVqError& e) {
    return std::string("!") + e.className() + ": " + e.message();
  }
}

// Expected texts are built from the limits, so most rows follow a changed limit. The deep nesting
// message and the count of W elements in the nested document are literals and must be changed by
// hand.
const std::string kElements = std::to_string(kMaxXmlElements);
const std::string kAttributes = std::to_string(kMaxXmlAttributes);
const std::string kTagAttributes = std::to_string(TXmlParser::kMaxTagAttributes);
const std::string kFullTag = "<E" + Repeated(" a", TXmlParser::kMaxTagAttributes) + "/>";
const std::string kOverfullTag = "<E" + Repeated(" a", TXmlParser::kMaxTagAttributes + 1) + "/>";
const size_t kFullTags = kMaxXmlAttributes / TXmlParser::kMaxTagAttributes;
// The division must leave no remainder. Then kFullTags full tags use up the document's attribute
// limit exactly, and a single further attribute is the first one past it.
static_assert(kMaxXmlAttributes % TXmlParser::kMaxTagAttributes == 0);

// A document may hold up to each bound, and one more is refused with the bound's name.
TEST(SimpleXml, ElementAndAttributeCountsAreBounded) {
  // Each limit is tried exactly full and one over. A document whose attributes are used up still
  // accepts the element b without attributes, hence kFullTags + 1 elements, while b with one
  // attribute is refused.
  const struct {
    std::string name, text, outcome;
  } cases[] = {
      {"elements at the bound", Repeated("<a/>", kMaxXmlElements), kElements + " elements, 0 attributes"},
      {"one element more", Repeated("<a/>", kMaxXmlElements + 1),
       "!EXmlException: Too many elements: more than " + kElements + "."},
      {"attributes of one tag at the bound", kFullTag, "1 elements, " + kTagAttributes + " attributes"},
      {"one attribute more in the tag", kOverfullTag,
       "!EXmlException: Too many attributes in one tag: more than " + kTagAttributes + "."},
      {"one attribute more in a start tag", "<E" + Repeated(" a=''", TXmlParser::kMaxTagAttributes + 1) + "></E>",
       "!EXmlException: Too many attributes in one tag: more than " + kTagAttributes + "."},
      {"attributes of the document at the bound", Repeated(kFullTag, kFullTags, "<b/>"),
       std::to_string(kFullTags + 1) + " elements, " + kAttributes + " attributes"},
      {"one attribute more in the document", Repeated(kFullTag, kFullTags, "<b c/>"),
       "!EXmlException: Too many attributes: more than " + kAttributes + "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CountOrError(c.text), c.outcome) << c.name;
}

// Elements in the whole tree below `node`, without recursion.
size_t ElementsBelow(const IXmlNode* node) {
  size_t count = 0;
  // An explicit stack replaces recursion, so depth costs heap memory only. The raw pointers do not
  // own the nodes; the caller must hold the tree until the count is done. The starting node is not
  // counted.
  std::vector<const IXmlNode*> pending{node};
  while (!pending.empty()) {
    const IXmlNode* next = pending.back();
    pending.pop_back();
    for (int i = 0; i < next->GetChildCount(); ++i) pending.push_back(next->ChildAt(i));
    count += next->GetChildCount();
  }
  return count;
}

// What a parse up to the bounds kept and left out, or the exception's text.
std::string KeptAndLeftOut(const std::string& text) {
  try {
    TXmlLeftOut leftOut;
    const IXmlNodePtr root = ParseXmlUpToBounds(text, leftOut);
    std::string out = std::to_string(ElementsBelow(root.get())) + " kept";
    // A parse that stayed within the limits leaves Bound empty and Elements at zero, and then only
    // the kept count is given.
    if (leftOut.Bound.empty() && leftOut.Elements == 0) return out;
    out += "; " + std::to_string(leftOut.Elements) + " left out (";
    // Depth 1 means children of the root. Only three depths are printed, which is enough for the
    // documents below.
    for (size_t depth = 1; depth <= 3; ++depth) out += (depth > 1 ? " " : "") + std::to_string(leftOut.AtDepth(depth));
    return out + ") past " + leftOut.Bound;
  } catch (const EVqError& e) {
    return std::string("!") + e.className() + ": " + e.message();
  }
}

// Past a bound the tree keeps every element before the first that would pass it, and the
// rest is counted by depth (end tags close what is open, kept or not) without being read
// further; before that point a malformed document still fails.
TEST(SimpleXml, AParseUpToTheBoundsKeepsWhatComesBeforeThem) {
  // The bound falls on the second child of the 21845th W: it and the next W are left out.
  const std::string nested = "<R><a/>" + Repeated("<W><a/><a>x</a></W>", 21846) + "</R>";
  // For the nested row, R and its first a make 2, and 21844 W elements of 3 each bring that to
  // 65534. The next W and its first a reach 65536. Left out are its second a, then the last W with
  // two a's: one element at depth 2 and three at depth 3.
  const struct {
    std::string name, text, outcome;
  } cases[] = {
      {"within the bounds", Repeated("<a/>", kMaxXmlElements), kElements + " kept"},
      {"elements", Repeated("<a/>", kMaxXmlElements + 3), kElements + " kept; 3 left out (3 0 0) past more than " +
                                                              kElements + " elements"},
      {"elements of a nested document", nested,
       kElements + " kept; 4 left out (0 1 3) past more than " + kElements + " elements"},
      {"attributes", Repeated(kFullTag, kFullTags, "<b c/><d/>"),
       std::to_string(kFullTags) + " kept; 2 left out (2 0 0) past more than " + kAttributes + " attributes"},
      {"attributes of one tag", "<R><a/>" + kOverfullTag + "<a/></R><b/>",
       "2 kept; 3 left out (1 2 0) past a tag with more than " + kTagAttributes + " attributes"},
      {"a malformed rest", Repeated("<a/>", kMaxXmlElements + 1, "</x><a><?xml "),
       kElements + " kept; 2 left out (2 0 0) past more than " + kElements + " elements"},
      {"malformed before the bound", "<a></b>" + Repeated("<a/>", kMaxXmlElements + 1),
       "!EXmlException: Tags don't match: <a></b>"},
  };
  // In the row with a malformed rest, the stray end tag has nothing to close and the unfinished
  // prolog raises nothing, so both left-out elements count at depth 1. In the one-tag row the end
  // tag of R, a kept element, still closes it, which puts b at depth 1.
  for (const auto& c : cases) EXPECT_EQ(KeptAndLeftOut(c.text), c.outcome) << c.name;
}

}  // namespace
