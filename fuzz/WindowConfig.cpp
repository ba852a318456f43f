// Reads arbitrary bytes as a window configuration string. Only EConvertError may leave the
// reader; a layout read is written again in the "C" form and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "alert_windows/AlertGridConfig.h"
#include "platform/Exceptions.h"

namespace {

using TConfigText = TWindowConfigText;

// Doubling inner quotes keeps the text one token even when it holds commas or quotes: a"b,c
// becomes "a""b,c".
std::string Quoted(const std::string& token) {
  std::string text = "\"";
  for (char c : token) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

// Puts the column count ahead of the kind and size pairs, so one column of kind 0 and size 20,
// direction 1, formatting 2 and no heights gives C,1,0,20,1,"2".
std::string WriteCurrentForm(const TConfigText& config) {
  std::string text = "C," + std::to_string(config.Columns.size());
  for (const TGridColumnLayout& column : config.Columns)
    text += "," + std::to_string(column.Kind) + "," + std::to_string(column.Size);
  text += "," + std::to_string(config.Direction) + "," + Quoted(config.FormattingNumber);
  // A height is written only if it was read, since SameLayout also compares the two presence
  // flags.
  if (config.HasDescriptionHeight) text += "," + std::to_string(config.DescriptionHeight);
  if (config.HasBacktallyHeight) text += "," + std::to_string(config.BacktallyHeight);
  return text;
}

// The column counts are compared first, which keeps the loop's index inside both vectors. Outcome
// and OldForm are not compared.
bool SameLayout(const TConfigText& a, const TConfigText& b) {
  if (a.Columns.size() != b.Columns.size() || a.Direction != b.Direction) return false;
  for (size_t i = 0; i < a.Columns.size(); ++i)
    if (a.Columns[i].Kind != b.Columns[i].Kind || a.Columns[i].Size != b.Columns[i].Size) return false;
  return a.FormattingNumber == b.FormattingNumber && a.HasDescriptionHeight == b.HasDescriptionHeight &&
         a.DescriptionHeight == b.DescriptionHeight && a.HasBacktallyHeight == b.HasBacktallyHeight &&
         a.BacktallyHeight == b.BacktallyHeight;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TConfigText config;
  try {
    config = TAlertGridConfig::Read(text);
  } catch (const EConvertError&) {
    return 0;
  }
  if (config.Outcome != TConfigText::wcLayout) return 0;
  for (const TGridColumnLayout& column : config.Columns)
    if (column.Kind >= kDataTypeCount || column.Size < 1) __builtin_trap();
  // Old-form layouts get the column checks above but no round trip.
  if (config.OldForm) return 0;
  // This second Read is outside the try, so an EConvertError raised by the rewritten text ends the
  // run as a failure too.
  if (!SameLayout(TAlertGridConfig::Read(WriteCurrentForm(config)), config)) __builtin_trap();
  return 0;
}
