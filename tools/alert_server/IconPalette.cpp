/*
 * Reads a general-information XML document in one forward pass and picks a glyph and fill colour
 * for each alert type. IconPaletteOf walks the children of the top element and hands every set
 * inside a FORMATTING element to ReadSet, which adds to one shared palette. A parse error shows
 * only after the walk, so the whole palette is then discarded.
 */
#include "IconPalette.h"

#include <optional>
#include <QXmlStreamReader>

namespace {

constexpr double kFillTint = 0.75;

// "#RRGGBB" as 0xRRGGBB; nothing for any other text.
std::optional<uint32_t> HtmlColour(QStringView text) {
  if (text.size() != 7 || text[0] != u'#') return std::nullopt;
  bool ok = false;
  const uint32_t value = text.mid(1).toUInt(&ok, 16);
  return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

// Reads the type elements of one formatting set; the reader stands on the set's start.
void ReadSet(QXmlStreamReader& xml, TIconPalette& palette) {
  while (xml.readNextStartElement()) {
    const std::string type = xml.name().toString().toStdString();
    const QXmlStreamAttributes attributes = xml.attributes();
    const std::optional<uint32_t> font = HtmlColour(attributes.value(QStringLiteral("FG_COLOR")));
    const std::optional<uint32_t> background = HtmlColour(attributes.value(QStringLiteral("BG_COLOR")));
    // A set without a readable FG_COLOR leaves the type open for a later set, even if it has a
    // BG_COLOR.
    if (font && !palette.count(type)) palette[type] = {*font, background.value_or(Lighten(*font, kFillTint))};
    xml.skipCurrentElement();
  }
}

}  // namespace

uint32_t Lighten(uint32_t colour, double share) {
  uint32_t result = 0;
  for (int shift : {16, 8, 0}) {
    const double channel = (colour >> shift) & 0xFF;
    // Adding 0.5 rounds to nearest: channel 64 with share 0.75 gives 207.75, stored as 207.
    result |= static_cast<uint32_t>(channel + (255 - channel) * share + 0.5) << shift;
  }
  return result;
}

TIconPalette IconPaletteOf(const std::string& generalInfo) {
  TIconPalette palette;
  QXmlStreamReader xml(QByteArray::fromStdString(generalInfo));
  if (!xml.readNextStartElement()) return {};
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("FORMATTING")) {
      xml.skipCurrentElement();
      continue;
    }
    while (xml.readNextStartElement()) ReadSet(xml, palette);
  }
  return xml.hasError() ? TIconPalette() : palette;
}
