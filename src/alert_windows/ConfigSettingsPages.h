#pragma once
// The settings controls of the "Configure Alerts" dialog: the rows of the Select Alerts,
// Window Specific Filters, Exchanges and Symbol Lists pages (one row a choice), the
// symbol-list radio buttons and the window name edit. It loads a settings element into
// them and writes the alert configuration string from them. The dialog owns it; its
// widgets are children of the pages, and every user change is handed to the dialog.
#include <vector>
#include <cstddef>
#include <string>

#include <QString>

#include "alert_data/XmlNode.h"
#include "alert_windows/AlertConfigChoices.h"

class QGridLayout;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class TConfigureAlertsForm;

// The dialog's pages, in the order of their tabs.
struct TConfigPages {
  QTabWidget* Tabs = nullptr;
  QWidget* Strategies = nullptr;
  QWidget* SelectAlerts = nullptr;
  QWidget* WindowSpecificFilters = nullptr;
  QWidget* Exchanges = nullptr;
  QWidget* SymbolLists = nullptr;
  QWidget* WindowName = nullptr;
};

class TConfigSettingsPages {
public:
  // Builds the scroll boxes, radio buttons and the window name edit on `pages`; rows are
  // made by the Build calls for the choices in `choices`.
  TConfigSettingsPages(TConfigureAlertsForm& form, TAlertConfigRecord& choices, const TConfigPages& pages);
  TConfigSettingsPages(const TConfigSettingsPages&) = delete;
  TConfigSettingsPages& operator=(const TConfigSettingsPages&) = delete;

  // Rows of alert types, filters and exchanges (their icons requested first).
  void BuildChoiceControls();
  // Rows of symbol lists; the Symbol Lists tab shows only when there are some.
  void BuildSymbolListControls();
  // Whether the rows were built for the alert types, filters and exchanges the choices hold
  // now: the same entries in the same order, so that every row writes its own choice.
  bool RowsFitChoices() const { return builtRowsSource_ == RowsSource(); }
  // Applies a settings element, or null (every control cleared).
  void LoadSettings(const IXmlNodePtr& config);
  // The alert configuration string of the controls ("&"-joined key=value pieces).
  void GetConfigString(std::string& config) const;

  QScrollArea* SelectAlertsScrollBox() const { return selectAlertsScrollBox_; }
  QScrollArea* WindowSpecificFiltersScrollBox() const { return windowSpecificFiltersScrollBox_; }
  QScrollArea* ExchangesScrollBox() const { return exchangesScrollBox_; }
  QScrollArea* SymbolListsScrollBox() const { return symbolListsScrollBox_; }
  QRadioButton* AllSymbolsRadioButton() const { return allSymbolsRadioButton_; }
  QRadioButton* SymbolsFromListsRadioButton() const { return symbolsFromListsRadioButton_; }
  QLineEdit* WindowNameEdit() const { return windowNameEdit_; }

private:
  void BuildSymbolListsPage(QWidget* page);
  void AddAlertTypeRow(QGridLayout* rows, int i);
  void AddFilterRow(QGridLayout* rows, int i);
  void AddExchangeRow(QGridLayout* rows, int i);
  void AddSymbolListRow(QGridLayout* rows, int i);
  void LoadAlertTypeSettings(const IXmlNodePtr& config);
  void LoadFilterSettings(const IXmlNodePtr& config);
  void LoadSymbolListSettings(const IXmlNodePtr& config);
  // Every text of the alert types, filters and exchanges that a row shows or writes.
  std::vector<std::string> RowsSource() const;

  TConfigureAlertsForm& form_;
  TAlertConfigRecord& choices_;
  TConfigPages pages_;
  // What BuildChoiceControls last made rows for.
  std::vector<std::string> builtRowsSource_;
  QScrollArea* selectAlertsScrollBox_ = nullptr;
  QScrollArea* windowSpecificFiltersScrollBox_ = nullptr;
  QScrollArea* exchangesScrollBox_ = nullptr;
  QScrollArea* symbolListsScrollBox_ = nullptr;
  QRadioButton* allSymbolsRadioButton_ = nullptr;
  QRadioButton* symbolsFromListsRadioButton_ = nullptr;
  QLineEdit* windowNameEdit_ = nullptr;
};

// A tooltip that shows `text` (8-bit) as it stands, markup included.
QString PlainHint(const std::string& text);
// Frees every child widget of `container`, the last first.
void FreeChildControls(QWidget* container);
