// The scanner working in place delivers exactly what it delivers over a read-only text,
// with every view inside the text it rewrote.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/XmlParser.h"

namespace {

// Every part as text, then "|" and the stop; `check` sees each view that was handed out.
std::string Render(TXmlParser& scanner, const std::function<void(std::string_view)>& check) {
  std::string out;
  while (scanner.Scan()) {
    // The part kind goes out as its enum number, which is enough because the two renderings are
    // compared with each other and not with a written text.
    out += std::to_string(scanner.CurPartType()) + ":" + std::string(scanner.CurName());
    for (const TXmlAttributeView& attribute : scanner.CurAttrViews()) {
      check(attribute.Name);
      check(attribute.Value);
      out += " " + std::string(attribute.Name) + "=[" + std::string(attribute.Value) + "]";
    }
    if (scanner.CurPartType() == ptContent) {
      check(scanner.CurContentView());
      out += "[" + std::string(scanner.CurContentView()) + "]";
      // The same content is asked for again as an owned string after the view was taken, so the
      // two forms must agree in either mode.
      EXPECT_EQ(scanner.CurContent(), scanner.CurContentView());
    }
    out += ";";
  }
  return out + "|" + std::to_string(static_cast<int>(scanner.Stop()));
}

TEST(XmlScannerInPlace, MatchesTheReadOnlyScan) {
  const char* const texts[] = {
      "<A B=\"1\" C='x&amp;y' D=\"a\tb\r\nc\" E=plain F G=\"&#65;&#x42;&bogus;&\"/>",
      "<A>  one &lt;two&gt;\n three &#32; </A>tail &amp; more",
      "<A V='\"' W=\"'\" X=\"&quot;&apos;\">&unknown; & &#xZZ; &#;</A>",
      "<A B=\"&amp;&amp;&amp;\tend\"><B/><!-- c --><?p x?></A>",
      "<A B=\"unclosed &amp;",
      "<A B='x\ty",
      "<A B=x&amp;y/><C D=v/>",
      "text only &amp; &lt;",
  };
  for (const char* text : texts) {
    TXmlParser readOnly(text);
    const std::string expected = Render(readOnly, [](std::string_view) {});
    // The in-place scan writes into its text, and a string literal must not be written to, so it
    // gets its own copy; the extra 1 takes in the terminating zero that ends the text.
    std::vector<char> buffer(text, text + std::char_traits<char>::length(text) + 1);
    TXmlParser inPlace(buffer.data(), TXmlParser::TInPlace{});
    const char* first = buffer.data();
    const char* last = buffer.data() + buffer.size();
    const std::string got = Render(inPlace, [&](std::string_view view) {
      // An empty view, such as the value of F in the first text, has no characters to place, so
      // its pointer is not held to the buffer.
      if (!view.empty()) {
        EXPECT_TRUE(view.data() >= first && view.data() + view.size() <= last) << text;
      }
    });
    // The stop reason is part of both strings, so the unclosed texts must also end alike. In the
    // fourth text three five-character references each shrink to one character, which moves the
    // rest of the value forward within the buffer.
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(XmlScannerInPlace, ReadsNullAsEmpty) {
  TXmlParser scanner(nullptr, TXmlParser::TInPlace{});
  EXPECT_FALSE(scanner.Scan());
  EXPECT_EQ(scanner.Stop(), TScanStop::EndOfText);
}

}  // namespace
