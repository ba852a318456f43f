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

}  // namespace
