#pragma once
// The colours the simulated server draws an alert type's icon in, taken from the formatting
// sets of its general-information document, so that an icon matches the rows of its type.
#include <cstdint>
#include <map>
#include <string>

struct TIconColours {
  uint32_t Glyph = 0;  // 0xRRGGBB
  uint32_t Fill = 0;
};

// Alert type -> icon colours. The first formatting set (in document order) that gives a type
// a font colour decides: the glyph takes the font colour, the fill the set's background
// colour for the type or, without one, a light tint of the font colour. Types no set colours
// are left out, and so is everything of a document that cannot be read.
using TIconPalette = std::map<std::string, TIconColours>;
TIconPalette IconPaletteOf(const std::string& generalInfo);

// `colour` moved towards white by `share` (0: unchanged, 1: white).
uint32_t Lighten(uint32_t colour, double share);
