#pragma once
// Small GIF images made on the fly for the simulated server's "download" replies: alert and
// filter icons, background textures and weekly and daily chart images.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IconPalette.h"

// Encodes `pixels` (width * height palette indexes, rows top to bottom) as one GIF89a frame.
// `palette` holds 0xRRGGBB colours; it is padded to a power of two of at least 2 entries.
// Raises std::runtime_error when giflib refuses the image.
std::string EncodeGif(int width, int height, const std::vector<uint8_t>& pixels,
                      const std::vector<uint32_t>& palette);

// One frame of `width` x `height` pixels of one colour, encoded row by row: a huge image
// costs a few kilobytes and never a whole image in memory.
std::string EncodeUniformGif(int width, int height, uint32_t colour);

// The colour (0xRRGGBB) that names an image: the same name always gives the same colour.
uint32_t ServerImageColour(const std::string& name);

// Sizes of the images made below.
inline constexpr int kServerIconWidth = 40;
inline constexpr int kServerIconHeight = 20;
inline constexpr int kServerTextureSize = 8;
inline constexpr int kServerWeeklyChartWidth = 53;
inline constexpr int kServerDailyChartWidth = 66;
inline constexpr int kServerChartHeight = 20;
inline constexpr uint32_t kServerChartBackground = 0xFFFFFF;
inline constexpr uint32_t kServerChartLine = 0x0000C0;
inline constexpr uint32_t kServerChartLastColumn = 0xFF0000;

// The file served for a download path (location + file):
//   "/Alerts/<type>.gif", "/Filters/<name>.gif": a 40 x 20 icon inside a one-pixel black
//       frame with a glyph at its left (up or down arrow, spike or flag, by the type's
//       name); an alert type in `palette` has its colours, any other icon is filled with
//       ServerImageColour(<file>) and has a dark glyph;
//   "/Texture/<name>" (<name> may hold folders): an 8 x 8 light paper of two near-white
//       tints of ServerImageColour(<name>);
//   "/GifCharts/W_<symbol>.gif", "/GifCharts/D_<symbol>.gif": a 53 x 20 (weekly) or
//       66 x 20 (daily) chart: white, a blue price line (a random walk that depends on the
//       symbol) over a grey baseline, and a red right-most column so that a cut from the
//       right can be seen.
// nullopt for any other path (the server answers those with an empty body).
std::optional<std::string> MakeServerImage(const std::string& path, const TIconPalette& palette = {});
