// The formatting table built from the FORMATTING element: colour and file-name parsing,
// the entries' flags, lookups without case, and when the table is rebuilt.
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "ConnectionTestAccess.h"
#include "DataFolder.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/QualityFormat.h"

namespace {

class FormattingSetsTest : public ::testing::Test {
protected:
  void SetUp() override { StopFormattingSets(); }
  void TearDown() override { StopFormattingSets(); }

  static IXmlNodePtr Formatting(const std::string& children) {
    return FindXmlNode(ParseXml("<FORMATTING>" + children + "</FORMATTING>"), {"FORMATTING"});
  }
};

TEST_F(FormattingSetsTest, ParseHtmlColor) {
  struct Case {
    const char* Text;
    bool Valid;
    TColorValue Color;
  };
  const std::vector<Case> cases = {
      {"#00ff00", true, 0x00FF00}, {"#00FF00", true, 0x00FF00}, {"#FF0000", true, 255},
      {"#0000FF", true, 0xFF0000}, {"#123456", true, 0x563412}, {"#aBcDeF", true, 0xEFCDAB},
      {"00FF00", false, 0},        {"#0F0", false, 0},          {"#00FF00 ", false, 0},
      {"#00GG00", false, 0},       {"", false, 0},              {"#-12345", false, 0},
  };
  for (const Case& c : cases) {
    TColorValue color = 0xDEAD;
    EXPECT_EQ(ParseHtmlColor(c.Text, color), c.Valid) << c.Text;
    EXPECT_EQ(color, c.Color) << c.Text;
  }
  EXPECT_EQ(ColorValueToQColor(0x563412), QColor(0x12, 0x34, 0x56));
}

TEST_F(FormattingSetsTest, FileNamePart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"textures\\paper.gif", "paper.gif"}, {"a/b:paper.gif", "paper.gif"},
      {"dir/", ""},                         {"paper.gif", "paper.gif"},
      {"", ""},                             {"c:\\x/y\\z", "z"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(FileNamePart(text), expected) << text;
}

// Each attribute sets its flag only when it reads well; BOLD only for exactly "1".
TEST_F(FormattingSetsTest, EntryFlagsFromAttributes) {
  LoadFormatting(Formatting(
      "<LIST_1 SHORT_NAME='One'>"
      "<A FG_COLOR='#FF0000' BG_COLOR='#0000ff' BG_IMAGE='t/paper.gif' BOLD='1'/>"
      "<B FG_COLOR='FF0000' BG_COLOR='#00GG00' BG_IMAGE='t/' BOLD='true'/>"
      "<C BOLD='01'/><D BOLD='yes' OTHER='x'>text</D>"
      "</LIST_1>"));
  const TAlertDisplayInfo* a = FindDisplayInfo("LIST_1", "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Flags, DisplayFlag(adfFontColor) | DisplayFlag(adfBackgroundColor) |
                          DisplayFlag(adfBackgroundImage) | DisplayFlag(adfBold));
  EXPECT_EQ(a->FontColor, 255u);
  EXPECT_EQ(a->BackgroundColor, 0xFF0000u);
  EXPECT_EQ(a->BackgroundImage, "paper.gif");
  for (const char* type : {"B", "C", "D"}) {
    const TAlertDisplayInfo* info = FindDisplayInfo("LIST_1", type);
    ASSERT_NE(info, nullptr) << type;
    EXPECT_EQ(info->Flags, 0) << type;
    EXPECT_EQ(info->FontColor, 0u) << type;
    EXPECT_EQ(info->BackgroundColor, 0u) << type;
    EXPECT_EQ(info->BackgroundImage, "") << type;
  }
}

// Keys ignore case; the set list keeps document order, names exactly and empty sets.
TEST_F(FormattingSetsTest, LookupAndSetList) {
  EXPECT_EQ(FindDisplayInfo("LIST_2", "UPT"), nullptr);  // nothing loaded yet
  LoadFormatting(Formatting(
      "<LIST_2 SHORT_NAME='Dark'><UPT BOLD='1'/></LIST_2><LIST_1/>"
      "<Zed SHORT_NAME='Z'><upt FG_COLOR='#010203'/><DNT/></Zed>"));
  ASSERT_NE(FindDisplayInfo("list_2", "upt"), nullptr);
  EXPECT_TRUE(FindDisplayInfo("list_2", "upt")->Has(adfBold));
  EXPECT_EQ(FindDisplayInfo("ZED", "UPT")->FontColor, 0x030201u);
  EXPECT_NE(FindDisplayInfo("Zed", "DNT"), nullptr);
  EXPECT_EQ(FindDisplayInfo("LIST_1", "UPT"), nullptr);
  EXPECT_EQ(FindDisplayInfo("LIST_3", "UPT"), nullptr);
  EXPECT_EQ(FindDisplayInfo("LIST_2", "DNT"), nullptr);
  EXPECT_EQ(FindDisplayInfo("LIST", "2:UPT"), nullptr);
  const std::vector<TFormattingSet>& sets = FormattingSets();
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].Name, "LIST_2");
  EXPECT_EQ(sets[0].ShortName, "Dark");
  EXPECT_EQ(sets[1].Name, "LIST_1");
  EXPECT_EQ(sets[1].ShortName, "");
  EXPECT_EQ(sets[2].Name, "Zed");
}

// The same element is not loaded twice; an element of equal content is, and null changes
// nothing. After the table is freed, only a new element brings the entries back.
TEST_F(FormattingSetsTest, RebuildOnlyForNewElements) {
  const std::string content = "<LIST_2><UPT BOLD='1'/></LIST_2>";
  const IXmlNodePtr first = Formatting(content);
  LoadFormatting(first);
  FreeFormattingTable();
  LoadFormatting(first);
  EXPECT_EQ(FindDisplayInfo("LIST_2", "UPT"), nullptr);
  LoadFormatting(Formatting(content));
  EXPECT_NE(FindDisplayInfo("LIST_2", "UPT"), nullptr);
  LoadFormatting(nullptr);
  EXPECT_NE(FindDisplayInfo("LIST_2", "UPT"), nullptr);
  LoadFormatting(Formatting("<LIST_9><GAP/></LIST_9>"));
  EXPECT_EQ(FindDisplayInfo("LIST_2", "UPT"), nullptr);
  EXPECT_NE(FindDisplayInfo("LIST_9", "GAP"), nullptr);
  ASSERT_EQ(FormattingSets().size(), 1u);
  StopFormattingSets();
  EXPECT_TRUE(FormattingSets().empty());
  EXPECT_EQ(FindDisplayInfo("LIST_9", "GAP"), nullptr);
}

// A grid takes the FORMATTING element of the connection's general information; a
// document without one (or with two) keeps the previous table.
class FormattingChangedTest : public AlertGridFixture {
protected:
  void SetUp() override {
    StopFormattingSets();
    AlertGridFixture::SetUp();
  }
  void TearDown() override {
    AlertGridFixture::TearDown();
    StopFormattingSets();
  }

  // The general information as the connection keeps it: the document's first element.
  static IXmlNodePtr TopElement(const std::string& text) { return FindXmlNode(ParseXml(text), {0}); }
};

TEST_F(FormattingChangedTest, LoadsFromGeneralInfoAndMarksTheMenu) {
  TConnectionTestAccess::GeneralInfoDocument(*connection) = TopElement(
      "<GENERAL_INFO><FORMATTING><LIST_2><NHP BOLD='1'/></LIST_2></FORMATTING></GENERAL_INFO>");
  grid->PopupMenu().ColorsMenuBuilt = true;
  grid->FormattingChanged();
  EXPECT_FALSE(grid->PopupMenu().ColorsMenuBuilt);
  ASSERT_NE(FindDisplayInfo("LIST_2", "NHP"), nullptr);

  for (const char* other : {"<GENERAL_INFO/>",
                            "<GENERAL_INFO><FORMATTING><LIST_5><X/></LIST_5></FORMATTING>"
                            "<FORMATTING><LIST_6/></FORMATTING></GENERAL_INFO>"}) {
    TConnectionTestAccess::GeneralInfoDocument(*connection) = TopElement(other);
    grid->PopupMenu().ColorsMenuBuilt = true;
    grid->FormattingChanged();
    EXPECT_FALSE(grid->PopupMenu().ColorsMenuBuilt) << other;
    EXPECT_NE(FindDisplayInfo("LIST_2", "NHP"), nullptr) << other;
    EXPECT_EQ(FormattingSets().size(), 1u) << other;
  }
}

// The simulated server's general information: every set loads, every entry of the textured
// set names a texture, and every quality pattern is one the formatter accepts.
TEST_F(FormattingSetsTest, ServedGeneralInformation) {
  const auto text = TDataFolder(DefaultDataFolder()).Read("/Misc/", "GeneralInfo.xml");
  ASSERT_TRUE(text.has_value());
  const IXmlNodePtr info = FindXmlNode(ParseXml(*text), {0});
  LoadFormatting(FindXmlNode(info, {"FORMATTING"}));
  ASSERT_EQ(FormattingSets().size(), 3u);
  EXPECT_EQ(FormattingSets()[2].ShortName, "Paper");
  ASSERT_NE(FindDisplayInfo("LIST_3", "HIB"), nullptr);
  EXPECT_EQ(FindDisplayInfo("LIST_3", "HIB")->BackgroundImage, "greenpaper.gif");
  EXPECT_TRUE(FindDisplayInfo("LIST_3", "HIB")->Has(adfBold));
  const IXmlNodePtr quality = FindXmlNode(info, {"QUALITY"});
  ASSERT_NE(quality, nullptr);
  ASSERT_GT(quality->GetChildCount(), 0);
  for (int i = 0; i < quality->GetChildCount(); ++i) {
    const std::string pattern = quality->GetChild(i)->GetAttributes().Value("FORMAT");
    EXPECT_NO_THROW(FormatFloatPattern(pattern, 1.5)) << pattern;
  }
  EXPECT_NE(FindXmlNode(info, {"CHART_TIME"}), nullptr);
}

}  // namespace
