#pragma once
// The formatting sets: named sets of display attributes (font colour, background colour or
// texture, bold) per alert type, read from the FORMATTING element of the general
// information and shared by every alert grid. Each child of FORMATTING is one set (its tag
// is the set's name, its SHORT_NAME the menu caption); each child of a set is the entry of
// one alert type (its tag), with the optional attributes FG_COLOR, BG_COLOR ("#RRGGBB"),
// BG_IMAGE (a texture file name) and BOLD ("1").
//
// Everything runs on the thread of the QApplication; the table is never rebuilt while a
// cell is painted.
#include <cstdint>
#include <string>
#include <vector>
#include <QColor>

#include "alert_data/XmlNode.h"

// A colour as the server's texts give it: red in the low byte, then green, then blue.
using TColorValue = uint32_t;
QColor ColorValueToQColor(TColorValue value);

enum TAlertDisplayFlag : uint8_t {
  adfFontColor = 0,
  adfBackgroundColor = 1,
  adfBackgroundImage = 2,
  adfBold = 3,
};
// Bit i stands for flag value i.
using TAlertDisplayFlags = uint8_t;
inline constexpr TAlertDisplayFlags DisplayFlag(TAlertDisplayFlag flag) {
  return static_cast<TAlertDisplayFlags>(1u << flag);
}

// The display attributes of one alert type in one set. Owned by the table; valid until
// the next rebuild, so callers use it at once and keep no pointer.
struct TAlertDisplayInfo {
  TAlertDisplayFlags Flags = 0;
  TColorValue FontColor = 0;        // 0 unless adfFontColor
  TColorValue BackgroundColor = 0;  // 0 unless adfBackgroundColor
  std::string BackgroundImage;      // texture name; set exactly when adfBackgroundImage
  bool Has(TAlertDisplayFlag flag) const { return (Flags & DisplayFlag(flag)) != 0; }
};

// One set as the "Colors" submenu lists it.
struct TFormattingSet {
  std::string Name;       // the tag name, matched against TAlertGrid::FormattingName
  std::string ShortName;  // SHORT_NAME, "" when absent
};

// Rebuilds the table and the set list from a FORMATTING element. Nothing happens for null
// or for the very element (the same object) loaded last; an element with equal content is
// loaded again. The element is kept alive until the next load or StopFormattingSets.
void LoadFormatting(const IXmlNodePtr& node);

// The entry of (set, alert type), both compared without regard to ASCII case; null when
// there is none or nothing was loaded yet. When a set or an entry is given twice, one of
// them is found.
const TAlertDisplayInfo* FindDisplayInfo(const std::string& setName, const std::string& alertType);

// The sets in document order; empty before the first load.
const std::vector<TFormattingSet>& FormattingSets();

// True and the colour for "#" and exactly six hexadecimal digits RRGGBB (either case);
// false and 0 for anything else.
bool ParseHtmlColor(const std::string& text, TColorValue& color);

// The text after the last "/", ":" or "\" (possibly empty); the whole text without them.
std::string FileNamePart(const std::string& text);

// The FORMATTING element of the connection's general information; null when there is no
// document, no such element, or more than one.
IXmlNodePtr GetFormattingNode();

// Frees every entry and the table; FindDisplayInfo gives null until the next load.
void FreeFormattingTable();

// Module shut-down: frees the table, empties the set list and releases the loaded element.
void StopFormattingSets();
