#pragma once
// The alert grid's two configuration strings: the window configuration (the layout, read
// in the forms "A", "B" and "C" and written as "C") and the data configuration (the alert
// configuration that the window connection registers with the server).
#include <cstdint>
#include <string>
#include <vector>

#include "alert_windows/AlertGrids.h"

// A window configuration string as read, before anything in a grid changes.
struct TWindowConfigText {
  enum TOutcome : uint8_t {
    wcIgnored,   // not an "A", "B" or "C" text of enough tokens: nothing changes
    wcRejected,  // a direction outside 0 to 3: nothing changes, not even a relayout
    wcLayout,    // a layout to apply
  };
  TOutcome Outcome = wcIgnored;
  // Empty: one cdBlank entry at the current width of grid column 0. Types outside 0 to
  // 11 are cdBlank already, sizes at least 1.
  std::vector<TGridColumnLayout> Columns;
  TAlertGridDirection Direction = agdDown;
  bool OldForm = false;          // "A": the formatting set and the panel heights stay
  std::string FormattingNumber;  // the text of the formatting-set token ("B", "C")
  bool HasDescriptionHeight = false;
  int DescriptionHeight = 0;     // a token that is no integer counts as 1
  bool HasBacktallyHeight = false;
  int BacktallyHeight = 0;
};

class TAlertGridConfig {
public:
  explicit TAlertGridConfig(TAlertGrid& grid) : grid_(grid) {}

  // Reads a window configuration string. Throws EConvertError for a token that is not a
  // 32-bit decimal integer where the form needs one, a negative count, or an empty text.
  static TWindowConfigText Read(const std::string& text);
  // The number written for the formatting set: the text after the first "_" of `name` as
  // an integer above 0, else 0.
  static int FormattingSetNumber(const std::string& name);

  // The "C" form of the grid's current layout.
  std::string WindowConfig() const;
  // Applies an "A", "B" or "C" text, then lays the grid out (not after a rejected
  // direction). A bad text changes nothing and is reported to the debug window.
  void SetWindowConfig(const std::string& value);
  // The window connection's alert configuration.
  std::string DataConfig() const;
  // Drops everything up to a first "?" (a text with a second one is ignored); an empty
  // rest is ignored; otherwise the configuration is stored and the window made live.
  void SetDataConfig(const std::string& value);

private:
  void ApplyLayout(TWindowConfigText& config);

  TAlertGrid& grid_;
};
