#pragma once
// The choices the alert server offers for an alert configuration ("edit_config_new"
// reply): alert types, window-specific filters, exchanges and symbol lists, each with the
// controls the dialog made for it, and the reading of them from the reply's CONFIG element.
#include <cstdint>
#include <string>
#include <vector>

#include "alert_data/XmlNode.h"

class QCheckBox;
class QLineEdit;
class QWidget;

struct TAlertTypeChoice {
  std::string Code;
  std::string Description;
  std::string QualityName;  // empty: the type has no minimum-quality setting
  QCheckBox* CheckBox = nullptr;
  QLineEdit* QualityEdit = nullptr;  // null when QualityName is empty
  bool Changed = false;              // already has a box among the recent changes
};

// A yes/no filter's Control is a QCheckBox, a value filter's a QLineEdit.
enum class EFilterKind : uint8_t { YesNo, Value };

struct TFilterChoice {
  EFilterKind Kind = EFilterKind::YesNo;
  std::string Description;
  std::string Units;
  QWidget* Control = nullptr;
  std::string Name;
  bool Changed = false;
};

struct TExchangeChoice {
  std::string Code;
  std::string Description;
  bool Disabled = false;
  QCheckBox* CheckBox = nullptr;
};

struct TSymbolListChoice {
  std::string Id;
  std::string Name;
  QCheckBox* CheckBox = nullptr;
};

// Element i of each array is row i of its page.
struct TAlertConfigRecord {
  std::vector<TAlertTypeChoice> AlertTypeChoices;
  std::vector<TFilterChoice> FilterChoices;
  std::vector<TExchangeChoice> ExchangeChoices;
  std::vector<TSymbolListChoice> SymbolListChoices;
};

// Reads the four groups of `config` (null: no choices) into `choices`. Each array takes the
// count of its group's children and keeps the elements it has, controls included; the
// texts are replaced. Raises EAssertionFailed for a filter whose TYPE is neither "D" nor "B".
void ReadAlertConfigChoices(const IXmlNodePtr& config, TAlertConfigRecord& choices);

std::string EscapeAmpersands(const std::string& text);    // every "&" doubled
std::string FilterIconFileName(const std::string& name);  // name + ".gif"
bool IsFlagSet(const std::string& text);                  // exactly "1"
