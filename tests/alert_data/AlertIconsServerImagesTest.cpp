// The GIF files that the simulated server makes for icon downloads decode to the sizes
// the icon cache and the painting expect.
#include <optional>
#include <gtest/gtest.h>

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
