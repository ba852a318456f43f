// The formatting table: one sorted list of (set:type, entry) pairs built from the
// FORMATTING element, searched by binary search without regard to case.
#include "alert_windows/FormattingSets.h"

#include <algorithm>
#include <memory>

#include "alert_data/AllAlertsConnection.h"
#include "platform/TextConversions.h"

namespace {

// Turns the FORMATTING element into a lookup table and answers queries from it. LoadFormatting
// walks the sets and their entries, fills the one shared state and sorts it by key;
// FindDisplayInfo builds the same kind of key and searches for it. Until a load has run, lookups
// give null. A load or a free destroys the entries, so pointers handed out earlier die with them.
struct TTableEntry {
  std::string Key;  // set name + ":" + alert type, ASCII lower case
  std::unique_ptr<TAlertDisplayInfo> Info;
};

struct TFormattingState {
  bool TableExists = false;
  std::vector<TTableEntry> Table;
  std::vector<TFormattingSet> Sets;
  IXmlNodePtr LoadedNode;
};

TFormattingState& State() {
  static TFormattingState state;
  return state;
}

// Only A to Z are folded, independent of locale; other bytes stay as they are. Loading and lookup
// must both build keys here, or the search misses: "Night" and "FIRE" give "night:fire".
std::string LowerKey(const std::string& setName, const std::string& alertType) {
  std::string key = setName + ":" + alertType;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

std::unique_ptr<TAlertDisplayInfo> ReadEntry(const IXmlNode& entry) {
  const TXmlAttributes& attributes = entry.GetAttributes();
  auto info = std::make_unique<TAlertDisplayInfo>();
  // A failed parse leaves the colour 0, which is also what "#000000" gives, so only the flag tells
  // black from no colour.
  if (ParseHtmlColor(attributes.Value("FG_COLOR"), info->FontColor))
    info->Flags |= DisplayFlag(adfFontColor);
  if (ParseHtmlColor(attributes.Value("BG_COLOR"), info->BackgroundColor))
    info->Flags |= DisplayFlag(adfBackgroundColor);
  info->BackgroundImage = FileNamePart(attributes.Value("BG_IMAGE"));
  // Tested after the path is cut off: "img/" leaves an empty name and sets no flag.
  if (!info->BackgroundImage.empty()) info->Flags |= DisplayFlag(adfBackgroundImage);
  if (attributes.Value("BOLD") == "1") info->Flags |= DisplayFlag(adfBold);
  return info;
}

void ReadSet(const IXmlNode& set, TFormattingState& state) {
  state.Sets.push_back({set.GetName(), set.GetAttributes().Value("SHORT_NAME")});
  for (int i = 0; i < set.GetChildCount(); ++i) {
    const IXmlNodePtr entry = set.GetChild(i);
    if (!entry) continue;
    state.Table.push_back({LowerKey(set.GetName(), entry->GetName()), ReadEntry(*entry)});
  }
}

}  // namespace

QColor ColorValueToQColor(TColorValue value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void LoadFormatting(const IXmlNodePtr& node) {
  TFormattingState& state = State();
  if (!node || node == state.LoadedNode) return;
  // Holding the element keeps its address from being reused, so the pointer comparison above
  // cannot mistake a new element for this one.
  state.LoadedNode = node;
  state.Table.clear();
  state.TableExists = true;
  state.Sets.clear();
  state.Sets.reserve(node->GetChildCount());
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (const IXmlNodePtr set = node->GetChild(i)) ReadSet(*set, state);
  // The binary search needs this order. Being stable, the sort keeps duplicate keys in document
  // order, so the first one given is found.
  std::stable_sort(state.Table.begin(), state.Table.end(),
                   [](const TTableEntry& a, const TTableEntry& b) { return a.Key < b.Key; });
}

const TAlertDisplayInfo* FindDisplayInfo(const std::string& setName, const std::string& alertType) {
  const TFormattingState& state = State();
  if (!state.TableExists) return nullptr;
  const std::string key = LowerKey(setName, alertType);
  const auto found = std::lower_bound(
      state.Table.begin(), state.Table.end(), key,
      [](const TTableEntry& entry, const std::string& wanted) { return entry.Key < wanted; });
  // lower_bound stops at the first key not below the wanted one, which may be a different key.
  if (found == state.Table.end() || found->Key != key) return nullptr;
  return found->Info.get();
}

const std::vector<TFormattingSet>& FormattingSets() { return State().Sets; }

bool ParseHtmlColor(const std::string& text, TColorValue& color) {
  // Cleared first so that each failing return leaves 0.
  color = 0;
  if (text.size() != 7 || text[0] != '#') return false;
  TColorValue rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return false;
    rgb = rgb * 16 + static_cast<TColorValue>(digit);
  }
  const TColorValue red = (rgb >> 16) & 0xFF;
  const TColorValue green = (rgb >> 8) & 0xFF;
  const TColorValue blue = rgb & 0xFF;
  // Swaps the byte order: "#FF8000" is read as 0xFF8000 and stored as 0x0080FF.
  color = red | (green << 8) | (blue << 16);
  return true;
}

std::string FileNamePart(const std::string& text) {
  const size_t last = text.find_last_of("/:\\");
  return last == std::string::npos ? text : text.substr(last + 1);
}

IXmlNodePtr GetFormattingNode() {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) return nullptr;
  return FindXmlNode(connection->GeneralInfo(), {"FORMATTING"});
}

void FreeFormattingTable() {
  TFormattingState& state = State();
  state.Table.clear();
  state.Table.shrink_to_fit();
  state.TableExists = false;
}

void StopFormattingSets() {
  FreeFormattingTable();
  TFormattingState& state = State();
  state.Sets.clear();
  state.Sets.shrink_to_fit();
  // Once released, the same element can be loaded again.
  state.LoadedNode.reset();
}
