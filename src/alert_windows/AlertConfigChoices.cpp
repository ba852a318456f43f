/*
 * Fills the four choice arrays from the configuration element, one child element for each entry,
 * with the child's tag name as its code, name or id and the attributes as its texts. Each array is
 * first sized to its group, and the loop after it relies on that size to index the children. The
 * helpers at the end are string conversions without state.
 */
#include "alert_windows/AlertConfigChoices.h"

#include "platform/Exceptions.h"

namespace {

// The group's children; the array takes their count, keeping the elements it has.
template <typename T>
IXmlNodePtr ResizeToGroup(std::vector<T>& choices, const IXmlNodePtr& config, const char* group) {
  const IXmlNodePtr node = FindXmlNode(config, {group});
  // A missing group gives size 0, so the caller's loop does not run and the null node is not used.
  // With 5 entries held and 3 children, entries 0 to 2 stay and the last two are dropped.
  choices.resize(node ? static_cast<size_t>(node->GetChildCount()) : 0);
  return node;
}

std::string Attribute(const IXmlNodePtr& node, const char* name) { return node->GetAttributes().Value(name); }

}  // namespace

void ReadAlertConfigChoices(const IXmlNodePtr& config, TAlertConfigRecord& choices) {
  const IXmlNodePtr types = ResizeToGroup(choices.AlertTypeChoices, config, "ALERT_TYPES");
  for (size_t i = 0; i < choices.AlertTypeChoices.size(); ++i) {
    const IXmlNodePtr child = types->GetChild(static_cast<int>(i));
    TAlertTypeChoice& choice = choices.AlertTypeChoices[i];
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.QualityName = Attribute(child, "QUALITY_NAME");
  }
  const IXmlNodePtr filters = ResizeToGroup(choices.FilterChoices, config, "WINDOW_SPECIFIC_FILTERS");
  for (size_t i = 0; i < choices.FilterChoices.size(); ++i) {
    const IXmlNodePtr child = filters->GetChild(static_cast<int>(i));
    TFilterChoice& choice = choices.FilterChoices[i];
    const std::string type = Attribute(child, "TYPE");
    if (type == "D") {
      choice.Kind = EFilterKind::Value;
      choice.Units = Attribute(child, "UNITS");
    } else if (type == "B") {
      choice.Kind = EFilterKind::YesNo;
    } else {
      // When this raises, the alert types and the filters before this one are already stored,
      // while exchanges and symbol lists are still as they were.
      RaiseAssertion(("Invalid filter type:  " + type).c_str(), __FILE__, __LINE__);
    }
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.Name = child->GetName();
  }
  const IXmlNodePtr exchanges = ResizeToGroup(choices.ExchangeChoices, config, "EXCHANGES");
  for (size_t i = 0; i < choices.ExchangeChoices.size(); ++i) {
    const IXmlNodePtr child = exchanges->GetChild(static_cast<int>(i));
    TExchangeChoice& choice = choices.ExchangeChoices[i];
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    // Anything but exactly "1" leaves the exchange enabled.
    choice.Disabled = Attribute(child, "DISABLED") == "1";
  }
  const IXmlNodePtr lists = ResizeToGroup(choices.SymbolListChoices, config, "SYMBOL_LISTS");
  for (size_t i = 0; i < choices.SymbolListChoices.size(); ++i) {
    const IXmlNodePtr child = lists->GetChild(static_cast<int>(i));
    choices.SymbolListChoices[i].Id = child->GetName();
    choices.SymbolListChoices[i].Name = Attribute(child, "NAME");
  }
}

// "R&D" becomes "R&&D". A pair already doubled is doubled again, so apply this once to a text.
std::string EscapeAmpersands(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    result += c;
    if (c == '&') result += '&';
  }
  return result;
}

std::string FilterIconFileName(const std::string& name) { return name + ".gif"; }

bool IsFlagSet(const std::string& text) { return text == "1"; }
