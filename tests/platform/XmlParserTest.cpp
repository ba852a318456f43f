// The XML scanner: the parts it delivers, how it prepares content and attribute values,
// and how it stops on text that ends or breaks inside markup.
#include <gtest/gtest.h>

#include <string>

#include "platform/XmlParser.h"

namespace {

const char* StopName(TScanStop stop) {
  switch (stop) {
    case TScanStop::Running: return "running";
    case TScanStop::EndOfText: return "end";
    case TScanStop::UnclosedMarkup: return "unclosed";
    case TScanStop::MalformedTag: return "malformed";
  }
  return "?";
}

// Every part as a short text, then "|" and why the scan stopped. Tags show their
// attributes as name=[value]; content shows as [text]; other kinds by their name.
std::string Render(const char* text) {
  TXmlParser scanner(text);
  std::string out;
  while (scanner.Scan()) {
    switch (scanner.CurPartType()) {
      case ptStartTag:
      case ptEmptyTag:
        out += "<" + std::string(scanner.CurName());
        // Attributes are written in the order the scanner gives them, and repeated names are kept,
        // so a case can show both.
        for (const auto& [name, value] : scanner.CurAttr()) out += " " + name + "=[" + value + "]";
        out += scanner.CurPartType() == ptEmptyTag ? "/>" : ">";
        break;
      case ptEndTag:
        out += "</" + std::string(scanner.CurName()) + ">";
        break;
      case ptContent:
        out += "[" + scanner.CurContent() + "]";
        break;
      default:
        // Kinds without a form of their own end in a space, which is why the expected texts below
        // read like "ptComment <A/>".
        out += PartTypeName(scanner.CurPartType());
        out += " ";
    }
  }
  // The reason is read after the loop, since until Scan returns false it would still be Running.
  return out + "|" + StopName(scanner.Stop());
}

// One input and the full rendering expected for it, stop reason included.
struct ScanCase {
  const char* text;
  const char* parts;
};

// The xml target counts as a prolog when whitespace follows it; "<?xml?>" and "<?xml-stylesheet
// x?>" are plain instructions. In the DOCTYPE case the quoted "]>" does not end the declaration,
// so <A/> is still found after it. "<A >< B" delivers its first tag and then stops, because a
// space cannot follow the opening bracket.
TEST(XmlScanner, DeliversPartsOfEveryKind) {
  const ScanCase cases[] = {
      {"", "|end"},
      {"<A><B/></A>", "<A><B/></A>|end"},
      {"<A >< B", "<A>|malformed"},
      {"</A >", "</A>|end"},
      {"<?xml version=\"1.0\"?><A/>", "ptXmlProlog <A/>|end"},
      {"<?xml\tversion='1.0'?>", "ptXmlProlog |end"},
      {"<?xml?><?xml-stylesheet x?><?p?>", "ptPI ptPI ptPI |end"},
      {"<!-- a <B> -- c --><A/>", "ptComment <A/>|end"},
      {"<!DOCTYPE A [ <!ENTITY e \"]>\"> ]><A/>", "ptDtdc <A/>|end"},
      {"<!ELEMENT A ANY>", "ptDtdc |end"},
      {"<A><![CDATA[ <B> ]]></A>", "<A>ptCData </A>|end"},
      {"x<A/>y", "[x]<A/>[y]|end"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.parts) << c.text;
}

// References are replaced, whitespace runs become one space and the ends are trimmed; content that
// is whitespace alone gives no part. For &#321; the value is 0x141, whose low byte 0x41 is "A". A
// numeric reference with missing or wrong digits comes out as a space, while an unknown name, or
// one without its semicolon, stays as written.
TEST(XmlScanner, PreparesContent) {
  const ScanCase cases[] = {
      {"<A> \r\n\t </A>", "<A></A>|end"},
      {"<A>  x  </A>", "<A>[x]</A>|end"},
      {"<A>one\r\n   two&amp;three</A>", "<A>[one two&three]</A>|end"},
      {"&lt;&gt;&amp;&apos;&quot;", "[<>&'\"]|end"},
      {"&#65;&#x42;&#x6a;&#x6A;", "[ABjj]|end"},
      {"&#321;&#x141;", "[AA]|end"},  // only the low 8 bits count
      {"a&#;b&#x;c&#1a;d&#xg;e&#X41;f", "[a b c d e f]|end"},
      {"a &#32; &#10;b", "[a b]|end"},  // references first, then whitespace
      {"&nbsp;&Amp;", "[&nbsp;&Amp;]|end"},
      {"a & b &&c; &x y;", "[a & b &&c; &x y;]|end"},
      {"&amp", "[&amp]|end"},
      {"\xE9\xFF\x01", "[\xE9\xFF\x01]|end"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.parts) << c.text;
}

// Unlike content, values are not trimmed or collapsed: each whitespace character becomes one
// space, so "\r\n" gives two. An unquoted value ends at whitespace, at ">" or at a closing "/>",
// so "x/y" keeps its slash. A name without a value, or with nothing after "=", gets an empty one.
TEST(XmlScanner, ReadsAttributes) {
  const ScanCase cases[] = {
      {"<A ID=\"1\" b='2'/>", "<A ID=[1] b=[2]/>|end"},
      {"<A B=\"\">", "<A B=[]>|end"},
      {"<A B=\"a\tb  c\r\nd\">", "<A B=[a b  c  d]>|end"},
      {"<A B=\" x \">", "<A B=[ x ]>|end"},
      {"<A B=\"&lt;&#65;&#9;&zz;&\">", "<A B=[<A &zz;&]>|end"},
      {"<A B=\"it's\" C='say \"x\"'>", "<A B=[it's] C=[say \"x\"]>|end"},
      {"<A B=\"1<2>3\">", "<A B=[1<2>3]>|end"},
      {"<A B = \"1\"\tC\n=\n'2'>", "<A B=[1] C=[2]>|end"},
      {"<A B=x C=y/>", "<A B=[x] C=[y]/>|end"},
      {"<A B=x/y>", "<A B=[x/y]>|end"},
      {"<A B=>", "<A B=[]>|end"},
      {"<A B C>", "<A B=[] C=[]>|end"},
      {"<A B=\"1\" B=\"2\">", "<A B=[1] B=[2]>|end"},
      {"<A B=\"1\"C=\"2\">", "<A B=[1] C=[2]>|end"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.parts) << c.text;
}

// Unclosed means the text ran out before the markup ended; malformed means a character stood where
// it is not allowed. The opening characters do not count towards the closing ones, so "<!-->" and
// "<?>" are still open. Parts before the bad markup are delivered, as "a < b" shows, but the
// broken part itself is not.
TEST(XmlScanner, StopsInsideUnfinishedOrBrokenMarkup) {
  const ScanCase cases[] = {
      {"<", "|unclosed"},
      {"<A", "|unclosed"},
      {"<A/", "|unclosed"},
      {"<A B=\"1>", "|unclosed"},
      {"<A B='1\"/>", "|unclosed"},
      {"<A B", "|unclosed"},
      {"<A B=x", "|unclosed"},
      {"</A", "|unclosed"},
      {"<!-- x ->", "|unclosed"},
      {"<!-->", "|unclosed"},
      {"<?p ?", "|unclosed"},
      {"<?>", "|unclosed"},
      {"<![CDATA[ x ]>", "|unclosed"},
      {"<!DOCTYPE A [ >", "|unclosed"},
      {"<A/><>", "<A/>|malformed"},
      {"a < b", "[a]|malformed"},
      {"</>", "|malformed"},
      {"</A B>", "|malformed"},
      {"<A =\"1\">", "|malformed"},
      {"<A \"1\">", "|malformed"},
      {"<A / >", "|malformed"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.parts) << c.text;
}

// A tag keeps kMaxTagAttributes attributes; the rest are read past, dropped and counted
// (their values prepared apart from the kept ones), and the scan goes on after the tag.
TEST(XmlScanner, DropsTheAttributesOfATagPastTheBound) {
  std::string attributes;
  for (size_t i = 0; i < TXmlParser::kMaxTagAttributes; ++i) attributes += " a" + std::to_string(i) + "='1&amp;2'";
  const std::string text = "<A" + attributes + "/><B" + attributes + " b='x&lt;y' c>z</B>";
  std::string writable = text;
  TXmlParser copying(text.c_str());
  TXmlParser inPlace(writable.data(), TXmlParser::TInPlace{});
  for (TXmlParser* scanner : {&copying, &inPlace}) {
    for (const char* name : {"A", "B"}) {
      ASSERT_TRUE(scanner->Scan());
      EXPECT_EQ(scanner->CurName(), name);
      ASSERT_EQ(scanner->CurAttrViews().size(), TXmlParser::kMaxTagAttributes);
      const TXmlAttributeView& last = scanner->CurAttrViews().back();
      EXPECT_EQ(last.Name, "a1023");
      EXPECT_EQ(last.Value, "1&2");
      EXPECT_EQ(scanner->CurDroppedAttributes(), name == std::string("A") ? 0u : 2u);
    }
    ASSERT_TRUE(scanner->Scan());
    EXPECT_EQ(scanner->CurContentView(), "z");
    EXPECT_EQ(scanner->CurDroppedAttributes(), 0u);
    ASSERT_TRUE(scanner->Scan());
    EXPECT_EQ(scanner->CurPartType(), ptEndTag);
    EXPECT_FALSE(scanner->Scan());
    EXPECT_STREQ(StopName(scanner->Stop()), "end");
  }
}

TEST(XmlScanner, TextEndsAtTheFirstZeroByte) {
  // The array is longer than the text the scanner sees. Here the zero byte falls inside a quoted
  // value, which leaves the tag unclosed; in the next text it falls after "x", so <B/> is never
  // reached.
  const char text[] = "<A B=\"1\0\"/>";
  EXPECT_EQ(Render(text), "|unclosed");
  const char content[] = "<A/>x\0<B/>";
  EXPECT_EQ(Render(content), "<A/>[x]|end");
  EXPECT_EQ(Render(nullptr), "|end");
}

TEST(XmlScanner, StaysStoppedAndNamesPointIntoTheText) {
  const char text[] = "<ALERT ID=\"1\"></ALERT>";
  TXmlParser scanner(text);
  EXPECT_EQ(scanner.CurPartType(), ptNone);
  EXPECT_EQ(scanner.Stop(), TScanStop::Running);
  ASSERT_TRUE(scanner.Scan());
  EXPECT_EQ(scanner.CurName().data(), text + 1);
  ASSERT_TRUE(scanner.Scan());
  // The start tag takes the first 14 characters and "</" the next two, so the end tag's name
  // begins at offset 16.
  EXPECT_EQ(scanner.CurName().data(), text + 16);
  // The end tag must not show the attributes of the start tag scanned before it.
  EXPECT_TRUE(scanner.CurAttr().empty());
  EXPECT_FALSE(scanner.Scan());
  // A further call after the end must change nothing: the stop reason stays and no part is
  // current.
  EXPECT_FALSE(scanner.Scan());
  EXPECT_EQ(scanner.Stop(), TScanStop::EndOfText);
  EXPECT_EQ(scanner.CurPartType(), ptNone);
}

// Render prints these names for kinds it has no form for, so the expected texts above depend on
// them.
TEST(XmlScanner, NamesEveryPartKind) {
  const std::pair<TPartType, const char*> names[] = {
      {ptNone, "ptNone"},         {ptXmlProlog, "ptXmlProlog"}, {ptComment, "ptComment"},
      {ptPI, "ptPI"},             {ptDtdc, "ptDtdc"},           {ptStartTag, "ptStartTag"},
      {ptEmptyTag, "ptEmptyTag"}, {ptEndTag, "ptEndTag"},       {ptContent, "ptContent"},
      {ptCData, "ptCData"}};
  for (const auto& [type, name] : names) EXPECT_STREQ(PartTypeName(type), name);
}

}  // namespace
