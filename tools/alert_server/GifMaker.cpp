// GIF images for the simulated server, written with giflib into memory.
#include "GifMaker.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

int AppendToString(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

struct TGifCloser {
  void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};

struct TColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::unique_ptr<ColorMapObject, TColourMapDeleter> MakeColourMap(const std::vector<uint32_t>& palette) {
  int size = 2;
  while (size < static_cast<int>(palette.size()) && size < 256) size *= 2;
  std::unique_ptr<ColorMapObject, TColourMapDeleter> map(GifMakeMapObject(size, nullptr));
  if (!map) throw std::runtime_error("GIF colour map");
  for (int i = 0; i < size; ++i) {
    const uint32_t rgb = i < static_cast<int>(palette.size()) ? palette[i] : 0;
    map->Colors[i] = {static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
                      static_cast<GifByteType>(rgb)};
  }
  return map;
}

void Check(int result, const char* step) {
  if (result == GIF_ERROR) throw std::runtime_error(std::string("GIF encoding: ") + step);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

enum class TIconGlyph { UpArrow, DownArrow, Flag, Spike };

std::string TypeOf(const std::string& iconFile) { return iconFile.substr(0, iconFile.find('.')); }

// Highs and ups point up, lows and downs down, spikes are spikes; other types get a flag.
TIconGlyph GlyphOf(const std::string& type) {
  const auto has = [&](char letter) { return type.find(letter) != std::string::npos; };
  if (has('H') || has('U')) return TIconGlyph::UpArrow;
  if (has('L') || has('D')) return TIconGlyph::DownArrow;
  if (has('S')) return TIconGlyph::Spike;
  return TIconGlyph::Flag;
}

// Whether the glyph covers (x, y) of the 12 x 14 box left of the icon's middle.
bool GlyphCovers(TIconGlyph glyph, int x, int y) {
  switch (glyph) {
    case TIconGlyph::UpArrow:
      return (y < 6 && std::abs(x - 6) <= y) || (y >= 6 && x >= 4 && x <= 8);
    case TIconGlyph::DownArrow:
      return (y > 7 && std::abs(x - 6) <= 13 - y) || (y <= 7 && x >= 4 && x <= 8);
    case TIconGlyph::Flag:
      return x == 2 || (y < 7 && x > 2 && x < 11 && (x + y) % 2 == 0);
    case TIconGlyph::Spike:
      return y == 12 || (std::abs(x - 6) * 6 <= y && y < 12);
  }
  return false;
}

// A framed icon with a glyph at its left, in the type's colours from `palette`, else filled
// with the file name's colour and a dark glyph.
std::string MakeIcon(const std::string& name, const TIconPalette& palette) {
  constexpr int kGlyphLeft = 4, kGlyphTop = 3, kGlyphWidth = 12, kGlyphHeight = 14;
  const std::string type = TypeOf(name);
  const TIconGlyph glyph = GlyphOf(type);
  const auto found = palette.find(type);
  const TIconColours colours =
      found != palette.end() ? found->second : TIconColours{0x202020, ServerImageColour(name)};
  std::vector<uint8_t> pixels(kServerIconWidth * kServerIconHeight, 1);
  for (int y = 0; y < kServerIconHeight; ++y)
    for (int x = 0; x < kServerIconWidth; ++x) {
      uint8_t& pixel = pixels[y * kServerIconWidth + x];
      if (x == 0 || y == 0 || x == kServerIconWidth - 1 || y == kServerIconHeight - 1) pixel = 0;
      const int gx = x - kGlyphLeft, gy = y - kGlyphTop;
      if (gx >= 0 && gx < kGlyphWidth && gy >= 0 && gy < kGlyphHeight && GlyphCovers(glyph, gx, gy)) pixel = 2;
    }
  return EncodeGif(kServerIconWidth, kServerIconHeight, pixels, {0x000000, colours.Fill, colours.Glyph});
}

// A light paper: two near-white tints of the name's colour in fine diagonal lines, so that
// dark text stays readable on it.
std::string MakeTexture(const std::string& name) {
  const uint32_t colour = ServerImageColour(name);
  std::vector<uint8_t> pixels(kServerTextureSize * kServerTextureSize);
  for (int y = 0; y < kServerTextureSize; ++y)
    for (int x = 0; x < kServerTextureSize; ++x) pixels[y * kServerTextureSize + x] = (x + y) % 4 == 0;
  return EncodeGif(kServerTextureSize, kServerTextureSize, pixels, {Lighten(colour, 0.9), Lighten(colour, 0.8)});
}

// A price line: a random walk that depends on the name, drawn joined, over a grey baseline
// at the first price; the right-most column is red so that a cut from the right shows.
std::string MakeChart(const std::string& name, int width) {
  constexpr int kTop = 2, kBottom = kServerChartHeight - 3;
  std::vector<uint8_t> pixels(width * kServerChartHeight, 0);
  uint32_t seed = ServerImageColour(name) | 1;
  const int baseline = kServerChartHeight / 2;
  for (int x = 1; x < width - 1; ++x) pixels[baseline * width + x] = 3;
  int y = baseline;
  for (int x = 1; x < width - 1; ++x) {
    seed = seed * 1103515245u + 12345u;
    const int next = std::clamp(y + static_cast<int>((seed >> 16) % 5) - 2, kTop, kBottom);
    for (int row = std::min(y, next); row <= std::max(y, next); ++row) pixels[row * width + x] = 1;
    y = next;
  }
  for (int row = 0; row < kServerChartHeight; ++row) pixels[row * width + width - 1] = 2;
  return EncodeGif(width, kServerChartHeight, pixels,
                   {kServerChartBackground, kServerChartLine, kServerChartLastColumn, 0xC8C8C8});
}

}  // namespace

namespace {

// One frame whose rows `row` fills, one at a time, so that no whole image is ever held.
std::string EncodeGifRows(int width, int height, const std::vector<uint32_t>& palette,
                          const std::function<void(int y, GifPixelType* line)>& row) {
  std::string out;
  int error = 0;
  std::unique_ptr<GifFileType, TGifCloser> gif(EGifOpen(&out, AppendToString, &error));
  if (!gif) throw std::runtime_error("GIF encoding: open");
  auto map = MakeColourMap(palette);
  EGifSetGifVersion(gif.get(), true);
  Check(EGifPutScreenDesc(gif.get(), width, height, map->BitsPerPixel, 0, map.get()), "screen");
  Check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr), "image");
  std::vector<GifPixelType> line(width);
  for (int y = 0; y < height; ++y) {
    row(y, line.data());
    Check(EGifPutLine(gif.get(), line.data(), width), "line");
  }
  GifFileType* raw = gif.release();
  Check(EGifCloseFile(raw, &error), "close");
  return out;
}

}  // namespace

std::string EncodeGif(int width, int height, const std::vector<uint8_t>& pixels,
                      const std::vector<uint32_t>& palette) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
    throw std::runtime_error("GIF encoding: bad image size");
  return EncodeGifRows(width, height, palette, [&](int y, GifPixelType* line) {
    std::copy(pixels.begin() + static_cast<size_t>(y) * width, pixels.begin() + static_cast<size_t>(y + 1) * width,
              line);
  });
}

std::string EncodeUniformGif(int width, int height, uint32_t colour) {
  if (width <= 0 || height <= 0) throw std::runtime_error("GIF encoding: bad image size");
  return EncodeGifRows(width, height, {colour, colour},
                       [width](int, GifPixelType* line) { std::fill(line, line + width, GifPixelType{0}); });
}

uint32_t ServerImageColour(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  // Keep every channel away from black and white so that the colour is plainly seen.
  const uint32_t r = 0x30 + (hash & 0xFF) % 0xA0;
  const uint32_t g = 0x30 + ((hash >> 8) & 0xFF) % 0xA0;
  const uint32_t b = 0x30 + ((hash >> 16) & 0xFF) % 0xA0;
  return (r << 16) | (g << 8) | b;
}

std::optional<std::string> MakeServerImage(const std::string& path, const TIconPalette& palette) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return std::nullopt;
  const std::string folder = path.substr(0, slash + 1);
  const std::string file = path.substr(slash + 1);
  if (folder == "/Alerts/" || folder == "/Filters/") {
    if (!EndsWith(file, ".gif")) return std::nullopt;
    return MakeIcon(file, folder == "/Alerts/" ? palette : TIconPalette());
  }
  // Formatting sets name textures by a path of their own ("textures/paper.gif").
  const std::string textures = "/Texture/";
  if (StartsWith(path, textures)) return MakeTexture(path.substr(textures.size()));
  if (folder == "/GifCharts/" && EndsWith(file, ".gif") && file.size() > 6) {
    if (StartsWith(file, "W_")) return MakeChart(file, kServerWeeklyChartWidth);
    if (StartsWith(file, "D_")) return MakeChart(file, kServerDailyChartWidth);
  }
  return std::nullopt;
}
