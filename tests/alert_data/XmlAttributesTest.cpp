// Attributes seen as written and sorted, and copies that outlive the tree they came from.
#include <gtest/gtest.h>

#include <string>

#include "alert_data/XmlNode.h"

namespace {

// Each pair ends with a comma, so repeats and empty values stay visible and an empty list gives
// "".
std::string WrittenOf(const TXmlAttributes& attributes) {
  std::string out;
  for (const TXmlAttributeView& view : attributes.Written())
    out += std::string(view.Name) + "=" + std::string(view.Value) + ",";
  return out;
}

std::string SortedOf(const TXmlAttributes& attributes) {
  std::string out;
  for (int i = 0; i < attributes.Count(); ++i) out += attributes.At(i).first + "=" + attributes.At(i).second + ",";
  return out;
}

TEST(XmlAttributes, WrittenKeepsDocumentOrderAndSortedDropsRepeats) {
  // C is written twice with different values, so the checks show which one is kept: four entries
  // as written, three sorted, and the first C, 3, wins.
  const IXmlNodePtr root = ParseXml("<A C='3' B='x&amp;y' C='1' A=''/><B/>");
  const TXmlAttributes& attributes = root->GetChild(0)->GetAttributes();
  EXPECT_EQ(WrittenOf(attributes), "C=3,B=x&y,C=1,A=,");
  EXPECT_EQ(SortedOf(attributes), "A=,B=x&y,C=3,");
  EXPECT_EQ(attributes.ValueView("C"), "3");
  EXPECT_EQ(attributes.ValueView("Z"), "");
  // Comparing addresses shows that Find returns the stored pair itself; sorted order is A, B, C,
  // so C is at index 2.
  EXPECT_EQ(attributes.Find("C"), &attributes.At(2));
  EXPECT_TRUE(root->GetChild(1)->GetAttributes().Written().empty());
  EXPECT_EQ(root->GetChild(1)->GetAttributes().Count(), 0);
}

TEST(XmlAttributes, CopiesAndAssignedPairsOwnTheirText) {
  TXmlAttributes copy;
  {
    // The tree dies at the end of this block, so text that still pointed into it would dangle in
    // the checks below.
    const IXmlNodePtr root = ParseXml("<A B='2' A='1' B='3'/>");
    copy = root->GetChild(0)->GetAttributes();
  }
  const TXmlAttributes second(copy);
  const TXmlAttributes* const both[] = {&copy, &second};
  for (const TXmlAttributes* attributes : both) {
    EXPECT_EQ(WrittenOf(*attributes), "B=2,A=1,B=3,");
    EXPECT_EQ(SortedOf(*attributes), "A=1,B=2,");
  }
  TXmlAttributes assigned;
  // Assign follows the same rule as parsing: of the two Y pairs the first value, 1, stays.
  assigned.Assign({{"Y", "1"}, {"X", "2"}, {"Y", "3"}});
  EXPECT_EQ(SortedOf(assigned), "X=2,Y=1,");
  EXPECT_EQ(assigned.Value("Y"), "1");
}

TEST(XmlAttributes, ManyChildrenAreFoundByUniqueName) {
  std::string text = "<R>";
  // Names repeat after 30, so indexes 30 to 39 carry C0 to C9 again, while C10 to C29 occur once.
  for (int i = 0; i < 40; ++i) text += "<C" + std::to_string(i % 30) + "/>";
  const IXmlNodePtr r = ParseXml(text + "</R>")->GetChild(0);
  EXPECT_EQ(r->GetChildByName("C29"), r->GetChild(29));
  EXPECT_EQ(r->GetChildByName("C3"), nullptr);  // C3 also at index 33
  EXPECT_EQ(r->GetChildByName("C30"), nullptr);
  EXPECT_EQ(r->ChildAt(39), r->GetChild(39).get());
  EXPECT_EQ(r->ChildAt(40), nullptr);
  EXPECT_EQ(r->ChildAt(-1), nullptr);
}

}  // namespace
