// The GIF files that the simulated server makes for icon downloads decode to the sizes
// the icon cache and the painting expect.
#include <optional>
#include <gtest/gtest.h>

#include "DataFolder.h"
#include "GifMaker.h"
#include "alert_data/AlertIcons.h"
#include "platform/Exceptions.h"

namespace {

TEST(ServerImagesTest, PathsGiveImagesOfTheirKind) {
  const struct {
    const char* path;
    QSize size;
  } cases[] = {
      {"/Alerts/NHP.gif", {kServerIconWidth, kServerIconHeight}},
      {"/Filters/wsf_vol.gif", {kServerIconWidth, kServerIconHeight}},
      {"/Texture/paper", {kServerTextureSize, kServerTextureSize}},
      {"/Texture/textures/paper.gif", {kServerTextureSize, kServerTextureSize}},
      {"/GifCharts/W_IBM.gif", {kServerWeeklyChartWidth, kServerChartHeight}},
      {"/GifCharts/D_BRK_2EA.gif", {kServerDailyChartWidth, kServerChartHeight}},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> body = MakeServerImage(c.path);
    ASSERT_TRUE(body) << c.path;
    EXPECT_EQ(body->substr(0, 6), "GIF89a");
    const QImage image = DecodeGifBody(*body);
    EXPECT_EQ(image.size(), c.size) << c.path;
  }
  const QImage chart = DecodeGifBody(*MakeServerImage("/GifCharts/W_IBM.gif"));
  EXPECT_EQ(chart.pixel(kServerWeeklyChartWidth - 1, 0), 0xFF000000u | kServerChartLastColumn);
  EXPECT_EQ(chart.pixel(0, 0), 0xFF000000u | kServerChartBackground);
  EXPECT_NE(ServerImageColour("A.gif"), ServerImageColour("B.gif"));

  for (const char* path : {"/Alerts/NHP.png", "/Other/x.gif", "/GifCharts/X_IBM.gif", "/Alerts/", "", "NHP.gif"})
    EXPECT_FALSE(MakeServerImage(path)) << path;
}

// The first formatting set that colours a type gives its icon's colours; a set without a
// background gives a light tint of the font colour.
TEST(ServerImagesTest, IconPaletteComesFromTheFormattingSets) {
  const TIconPalette palette = IconPaletteOf(
      "<GENERAL_INFO><CHART_TIME>60</CHART_TIME><FORMATTING>"
      "<LIST_1><UPT FG_COLOR=\"#006400\"/><HIB FG_COLOR=\"#000000\" BG_COLOR=\"#C8F0C8\"/><XX BOLD=\"1\"/></LIST_1>"
      "<LIST_2><UPT FG_COLOR=\"#7CFC00\" BG_COLOR=\"#101010\"/><XX FG_COLOR=\"red\"/><DNT FG_COLOR=\"#B22222\"/></LIST_2>"
      "</FORMATTING></GENERAL_INFO>");
  ASSERT_EQ(palette.size(), 3u);
  EXPECT_EQ(palette.at("UPT").Glyph, 0x006400u);
  EXPECT_EQ(palette.at("UPT").Fill, Lighten(0x006400, 0.75));
  EXPECT_EQ(palette.at("HIB").Glyph, 0x000000u);
  EXPECT_EQ(palette.at("HIB").Fill, 0xC8F0C8u);
  EXPECT_EQ(palette.at("DNT").Glyph, 0xB22222u);
  for (const char* unreadable : {"", "<GENERAL_INFO><FORMATTING><LIST_1><UPT FG_COLOR=\"#006400\">", "not xml"})
    EXPECT_TRUE(IconPaletteOf(unreadable).empty()) << unreadable;
}

// Icons are drawn in their type's colours, each type's glyph its own shape; every type the
// simulated server sends has colours in the shipped formatting sets.
TEST(ServerImagesTest, AlertIconsTakeTheirTypesColours) {
  const std::optional<std::string> info = TDataFolder(DefaultDataFolder()).Read("/Misc/", "GeneralInfo.xml");
  ASSERT_TRUE(info);
  const TIconPalette palette = IconPaletteOf(*info);
  std::vector<QImage> glyphs;
  for (const char* type : {"UPT", "DNT", "HIB", "LOB", "VSP", "GAP"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(palette.count(type));
    const TIconColours colours = palette.at(type);
    const QImage icon = DecodeGifBody(*MakeServerImage("/Alerts/" + std::string(type) + ".gif", palette));
    EXPECT_EQ(icon.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(icon.pixel(30, 10), 0xFF000000u | colours.Fill);
    // The glyph: pixels of the glyph colour inside the frame's left half.
    QImage glyph(icon.width() / 2, icon.height(), QImage::Format_Grayscale8);
    glyph.fill(0);
    int covered = 0;
    for (int y = 1; y < icon.height() - 1; ++y)
      for (int x = 1; x < glyph.width(); ++x)
        if (icon.pixel(x, y) == (0xFF000000u | colours.Glyph)) {
          glyph.setPixel(x, y, 0xFFFFFFFFu);
          ++covered;
        }
    EXPECT_GT(covered, 10);
    glyphs.push_back(glyph);
  }
  // Up (UPT, HIB), down (DNT, LOB), spike (VSP), flag (GAP).
  EXPECT_EQ(glyphs[0], glyphs[2]);
  EXPECT_EQ(glyphs[1], glyphs[3]);
  for (size_t a : {0u, 1u, 4u, 5u})
    for (size_t b : {0u, 1u, 4u, 5u})
      if (a < b) {
        EXPECT_NE(glyphs[a], glyphs[b]) << a << " " << b;
      }
  // A filter icon, or a type no set colours, keeps the colour of its name.
  const QImage filter = DecodeGifBody(*MakeServerImage("/Filters/UPT.gif", palette));
  EXPECT_EQ(filter.pixel(30, 10), 0xFF000000u | ServerImageColour("UPT.gif"));
}

TEST(ServerImagesTest, BodiesThatAreNoGifAreRefused) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  for (const std::string& body : {std::string(), std::string("GIF89a"), png, std::string(64, '\0')})
    EXPECT_THROW(DecodeGifBody(body), EConvertError) << body.size();
}

// Images far beyond any icon, chart or texture are refused from their header; the largest
// allowed one decodes.
TEST(ServerImagesTest, OversizedImagesAreRefused) {
  const auto image = [](int width, int height) {
    return EncodeGif(width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0), {0x000000, 0xFFFFFF});
  };
  EXPECT_EQ(DecodeGifBody(image(kMaxImageSide, 3)).size(), QSize(kMaxImageSide, 3));
  EXPECT_EQ(DecodeGifBody(image(2, kMaxImageSide)).size(), QSize(2, kMaxImageSide));
  for (const QSize size : {QSize(kMaxImageSide + 1, 1), QSize(1, kMaxImageSide + 1), QSize(5600, 5600)}) {
    try {
      DecodeGifBody(image(size.width(), size.height()));
      ADD_FAILURE() << size.width() << "x" << size.height() << " was taken";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "GIF image of " + std::to_string(size.width()) + "x" +
                                           std::to_string(size.height()) + " pixels is larger than the largest taken, " +
                                           std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide));
    }
  }
}

}  // namespace
