/*
 * Converts a grid's layout to and from comma-separated text and hands the alert configuration to
 * the window connection. Read parses the whole text into a record without touching the grid, and
 * ApplyLayout then changes the grid from that record, so a text that fails to parse leaves the
 * layout alone. WindowConfig writes its tokens in the order ReadCurrentForm expects. Applying a
 * layout can release the grid, so the steps after it check a QPointer first.
 */
#include "alert_windows/AlertGridConfig.h"

#include <algorithm>
#include <limits>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/CommaText.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using TConfigText = TWindowConfigText;

const char kFormattingPrefix[] = "LIST_";
const char kReportLocation[] = "AlertGrids, SetWindowConfg(";

// The exception ends the whole parse, which is how one bad number discards the complete text.
int32_t RequireInt32(const std::string& text) {
  int32_t value = 0;
  if (!ParseInt32(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

int32_t IntOrOne(const std::string& text) {
  int32_t value = 0;
  return ParseInt32(text, value) ? value : 1;
}

TGridColumnLayout ReadEntry(const std::string& type, const std::string& size) {
  const int32_t kind = RequireInt32(type);
  const int32_t pixels = RequireInt32(size);
  // The kind must be a valid index for the tables by kind, and a size must be at least 1: the
  // tokens 99 and 0 give a cdBlank entry 1 pixel wide.
  return {kind >= 0 && kind < kDataTypeCount ? static_cast<TDataTypes>(kind) : cdBlank,
          std::max<int32_t>(1, pixels)};
}

// "A" followed by type and width pairs: always agdDown.
TConfigText ReadOldForm(const std::vector<std::string>& tokens) {
  TConfigText result;
  // The letter plus whole pairs make an odd count: "A,2,50,5,80" has five tokens and gives two
  // entries. "A" alone also passes, with no entries, and ApplyLayout then supplies a blank one.
  if (tokens.size() % 2 == 0) return result;
  result.OldForm = true;
  for (size_t i = 1; i + 1 < tokens.size(); i += 2) result.Columns.push_back(ReadEntry(tokens[i], tokens[i + 1]));
  result.Outcome = TConfigText::wcLayout;
  return result;
}

// "B" and "C": n, n type and size pairs, direction, formatting set, two optional heights.
TConfigText ReadCurrentForm(const std::vector<std::string>& tokens) {
  TConfigText result;
  if (tokens.size() < 2) return result;
  const int32_t n = RequireInt32(tokens[1]);
  if (n < 0) throw EConvertError("Invalid number of entries: " + tokens[1]);
  // The 4 are the letter, the count, the direction and the formatting set, so n = 2 needs 8
  // tokens. The sum is 64-bit so that a huge n cannot overflow it, and the check must precede the
  // loop, which indexes the tokens unchecked.
  const uint64_t needed = 2 * static_cast<uint64_t>(n) + 4;
  if (tokens.size() < needed) return result;
  const size_t count = static_cast<size_t>(n);
  for (size_t i = 0; i < count; ++i) result.Columns.push_back(ReadEntry(tokens[2 + 2 * i], tokens[3 + 2 * i]));
  // With n = 2 the direction is token 6, the formatting set token 7 and the optional heights
  // tokens 8 and 9.
  const int32_t direction = RequireInt32(tokens[2 * count + 2]);
  if (direction < agdDown || direction > agdRight) {
    result.Outcome = TConfigText::wcRejected;
    return result;
  }
  result.Direction = static_cast<TAlertGridDirection>(direction);
  result.FormattingNumber = tokens[2 * count + 3];
  if (tokens.size() > 2 * count + 4) {
    result.HasDescriptionHeight = true;
    result.DescriptionHeight = IntOrOne(tokens[2 * count + 4]);
  }
  if (tokens.size() > 2 * count + 5) {
    result.HasBacktallyHeight = true;
    result.BacktallyHeight = IntOrOne(tokens[2 * count + 5]);
  }
  result.Outcome = TConfigText::wcLayout;
  return result;
}

}  // namespace

TWindowConfigText TAlertGridConfig::Read(const std::string& text) {
  const std::vector<std::string> tokens = SplitCommaText(text);
  if (tokens.empty()) throw EConvertError("The window configuration is empty");
  if (tokens[0] == "A") return ReadOldForm(tokens);
  if (tokens[0] == "B" || tokens[0] == "C") return ReadCurrentForm(tokens);
  return {};
}

// "LIST_7" gives 7; "LIST_0" and a name without an underscore give 0.
int TAlertGridConfig::FormattingSetNumber(const std::string& name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return 0;
  int32_t value = 0;
  return ParseInt32(name.substr(underscore + 1), value) && value > 0 ? value : 0;
}

std::string TAlertGridConfig::WindowConfig() const {
  const bool vertical = grid_.Vertical();
  const std::vector<TDataTypes>& types = grid_.ColumnTypes();
  std::string text = "C," + std::to_string(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    const int index = static_cast<int>(i);
    // The size is the one along the direction in which kinds run; ApplyWindowLayout puts it back
    // on the same axis.
    text += "," + std::to_string(types[i]) + "," +
            std::to_string(vertical ? grid_.ColWidths(index) : grid_.RowHeights(index));
  }
  text += "," + std::to_string(grid_.Direction()) + "," + std::to_string(FormattingSetNumber(grid_.FormattingName()));
  TAlertPanel& panel = *grid_.Panel();
  text += "," + std::to_string(panel.GetDescriptionHeight()) + "," + std::to_string(panel.GetBacktallyHeight());
  return text;
}

void TAlertGridConfig::SetWindowConfig(const std::string& value) {
  QPointer<TAlertGrid> grid(&grid_);
  try {
    TWindowConfigText config = Read(value);
    // Returning here skips the relayout at the end, which an ignored or unparsable text still
    // gets.
    if (config.Outcome == TWindowConfigText::wcRejected) return;
    if (config.Outcome == TWindowConfigText::wcLayout) ApplyLayout(config);
  } catch (const std::exception& e) {
    ReportException(e, kReportLocation + value + ")");
  }
  if (grid) grid->Relayout();
}

void TAlertGridConfig::ApplyLayout(TWindowConfigText& config) {
  QPointer<TAlertGrid> grid(&grid_);
  // The width of column 0 is read now, before ApplyWindowLayout changes the columns.
  if (config.Columns.empty()) config.Columns.push_back({cdBlank, std::max(1, grid_.ColWidths(0))});
  const std::string formatting =
      config.OldForm ? grid_.FormattingName() : kFormattingPrefix + config.FormattingNumber;
  grid_.ApplyWindowLayout(config.Columns, config.OldForm ? agdDown : config.Direction, formatting);
  if (!grid) return;
  grid_.Invalidate();
  if (config.HasDescriptionHeight) grid_.Panel()->SetDescriptionHeight(config.DescriptionHeight);
  if (config.HasBacktallyHeight) grid_.Panel()->SetBacktallyHeight(config.BacktallyHeight);
}

std::string TAlertGridConfig::DataConfig() const { return grid_.Connection()->Config; }

void TAlertGridConfig::SetDataConfig(const std::string& value) {
  std::string config = value;
  // "x?a=1" stores "a=1" and "a=1" is stored whole, while "x?a?b" is cleared and ends at the next
  // check.
  if (const size_t mark = config.find('?'); mark != std::string::npos) {
    config.erase(0, mark + 1);
    if (config.find('?') != std::string::npos) config.clear();
  }
  if (config.empty()) return;
  grid_.Connection()->SetConfig(config);
  // The command is a toggle, so it runs only while real time is off. The configuration is set
  // first, so the window goes live with the new one.
  if (!grid_.RealTimeItem->isChecked()) grid_.PopupMenu().RunCommand(gcToggleRealTime);
}
