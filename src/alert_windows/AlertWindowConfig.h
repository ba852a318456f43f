#pragma once
// The shared "Configure Alerts" dialog. It edits one alert configuration string: the
// string goes to the alert server in an "edit_config_new" request, the reply brings the
// choices on offer (alert types, window-specific filters, exchanges, symbol lists) and a
// tree of ready-made strategies, one of them current with the settings being edited. The
// pages are built from that reply; after an accepted display GetConfigString writes the
// new configuration from the controls.
//
// A caller:
//   TConfigureAlertsForm* form = GetConfigureAlertsForm();
//   form->SetConfig(config);                    // sends the request
//   QPointer<TConfigureAlertsForm> guard(form);
//   const int result = form->exec();            // timers and sockets keep running
//   if (guard && result == QDialog::Accepted) form->GetConfigString(config);
//
// Everything runs on the GUI thread. Failed requests are retried by the retry timer (500 ms,
// growing by 500 ms per retry up to 3000 ms, never set back) while the dialog is shown.
// Hiding the dialog cancels the pending request; freeing it cancels it too.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "alert_data/SimpleXML.h"
#include "server_connection/MessageToServer.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TConfigureAlertsForm;

struct TAlertTypeChoice {
  std::string Code;
  std::string Description;
  std::string QualityName;  // empty: the type has no minimum-quality setting
  QCheckBox* CheckBox = nullptr;
  QLineEdit* QualityEdit = nullptr;  // null when QualityName is empty
  bool Changed = false;              // already has a box among the recent changes
};

struct TFilterChoice {
  uint8_t Kind = 0;  // 0 yes/no filter (Control is a QCheckBox), 1 value filter (a QLineEdit)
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

struct TStrategyInfo {
  std::string Description;
  IXmlNodePtr Config;  // the entry's CONFIG child; null when it has none
  bool UserMustModify = false;
};

// An icon of an alert type (44 x 24, sunken frame, icon at 2,2) or of a filter (40 x 20,
// icon at 0,0). Its tag is the index of its choice. A left click opens the choice's help
// page; with right-click jumping enabled a right click shows the choice's row.
class TIconBox : public QWidget {
public:
  enum class EKind { AlertType, Filter };
  TIconBox(TConfigureAlertsForm* form, QWidget* parent);
  void SetKind(EKind kind, int tag, bool rightClickJumps);
  EKind Kind() const { return kind_; }
  int Tag() const { return tag_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TConfigureAlertsForm* form_;
  EKind kind_ = EKind::AlertType;
  int tag_ = 0;
  bool rightClickJumps_ = false;
};

class TConfigureAlertsForm : public QDialog {
  Q_OBJECT
public:
  TConfigureAlertsForm();
  ~TConfigureAlertsForm() override;

  // Keeps `config` and sends "edit_config_new" for it; does not show the dialog.
  void SetConfig(const std::string& config);
  // The alert configuration string of the controls ("&"-joined key=value pieces).
  void GetConfigString(std::string& config) const;
  std::string GetConfigString() const;

  // Cancels a pending request, then sends a new one.
  void RequestConfigData();
  void ReceiveAlertConfigData(bool success, const std::string& body, const TMessageToServer& request);
  void RetryLater();
  void RetryRequest();

  // ---- read by tests and by the icon boxes ---------------------------------------------
  int32_t RequestId() const { return requestId_; }
  const TAlertConfigRecord& Choices() const { return choices_; }
  int64_t ChoicesSession() const { return choicesSession_; }
  bool SettingsChanged() const { return settingsChanged_; }
  bool WindowNameChanged() const { return windowNameChanged_; }
  QTimer* RetryTimer() const { return retryTimer_; }
  QTabWidget* Pages() const { return pages_; }
  QFrame* PleaseWaitPanel() const { return pleaseWaitPanel_; }
  QPushButton* OkayButton() const { return okayButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QWidget* StrategiesTabSheet() const { return strategiesTabSheet_; }
  QWidget* SelectAlertsTabSheet() const { return selectAlertsTabSheet_; }
  QWidget* WindowSpecificFiltersTabSheet() const { return windowSpecificFiltersTabSheet_; }
  QWidget* ExchangesTabSheet() const { return exchangesTabSheet_; }
  QWidget* SymbolListsTabSheet() const { return symbolListsTabSheet_; }
  QWidget* WindowNameTabSheet() const { return windowNameTabSheet_; }
  QScrollArea* SelectAlertsScrollBox() const { return selectAlertsScrollBox_; }
  QScrollArea* WindowSpecificFiltersScrollBox() const { return windowSpecificFiltersScrollBox_; }
  QScrollArea* ExchangesScrollBox() const { return exchangesScrollBox_; }
  QScrollArea* SymbolListsScrollBox() const { return symbolListsScrollBox_; }
  QRadioButton* AllSymbolsRadioButton() const { return allSymbolsRadioButton_; }
  QRadioButton* SymbolsFromListsRadioButton() const { return symbolsFromListsRadioButton_; }
  QLineEdit* WindowNameEdit() const { return windowNameEdit_; }
  QLabel* RecentChangesLabel() const { return recentChangesLabel_; }
  QWidget* RecentChangesScrollBox() const { return recentChangesScrollBox_; }
  QTreeWidget* StrategyTreeView() const { return strategyTreeView_; }
  QPushButton* LoadSettingsButton() const { return loadSettingsButton_; }
  QLabel* StrategyDescriptionLabel() const { return strategyDescriptionLabel_; }
  QWidget* CurrentIconsPanel() const { return currentIconsPanel_; }
  QTreeWidgetItem* CurrentNode() const { return currentNode_; }
  // The image index a tree node shows (0 to 6).
  static int NodeImage(const QTreeWidgetItem* node);
  const TStrategyInfo* NodeInfo(const QTreeWidgetItem* node) const;

  // ---- rows, settings (AlertWindowConfigRows.cpp) --------------------------------------
  void BuildChoiceControls();
  void BuildSymbolListControls();
  // Applies a settings element, or null (every control cleared).
  void LoadSettings(const IXmlNodePtr& config);

  // ---- strategies (AlertWindowConfigStrategies.cpp) ------------------------------------
  void LoadStrategies(const IXmlNodePtr& strategies);
  void MarkCurrentStrategy(QTreeWidgetItem* node);
  void UnmarkCurrentStrategy();
  void UpdateLoadSettingsButton();
  void ShowStrategy(const TStrategyInfo& info);
  void ShowNoStrategy();
  void StrategyTreeViewChange();
  void StrategyTreeViewDblClick();
  void LoadSettingsButtonClick();
  // Milliseconds between a selection change and its display (90; 0 shows it at once).
  void SetChangeDelay(int ms) { changeDelayMs_ = ms; }

  // ---- change tracking and icon boxes (AlertWindowConfigChanges.cpp) -------------------
  void AlertTypeChanged(int index);
  void FilterChanged(int index);
  void ExchangeClick();
  void SymbolListClick();
  void WindowNameEditChange();
  void ClearRecentChanges();
  void OkayButtonClick();
  void PageChanging(int leavingIndex);
  void PaintIconBox(TIconBox& box);
  void IconBoxClick(const TIconBox& box);
  void IconMouseDown(TIconBox* box, Qt::MouseButton button);
  void IconMouseUp(TIconBox* box, Qt::MouseButton button);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateForm();
  void CreateStrategiesPage();
  void CreateChoicePages();
  void CreateWindowNamePage();
  bool ReadChoices(const IXmlNodePtr& config);
  void ReadChoiceGroups(const IXmlNodePtr& config);
  void ShowStrategiesPage();
  void ClearStrategies();
  void AddStrategyNodes(const IXmlNodePtr& element, QTreeWidgetItem* parent, QTreeWidgetItem*& current);
  void SetNodeImage(QTreeWidgetItem* node, int image);
  TIconBox* NextIconBox(int& n);
  TIconBox* AddRecentChangeBox();
  void AddAlertTypeRow(QWidget* box, int i);
  void AddFilterRow(QWidget* box, int i);
  void AddExchangeRow(QWidget* box, int i);
  void AddSymbolListRow(QWidget* box, int i);
  void LoadAlertTypeSettings(const IXmlNodePtr& config);
  void LoadFilterSettings(const IXmlNodePtr& config);
  void LoadSymbolListSettings(const IXmlNodePtr& config);
  void StartChangeTimer();
  // The numbers of alert types, filters and exchanges in choices_.
  std::array<size_t, 3> RowCounts() const;

  // Fields in the order of the form's own data.
  std::string config_;
  int32_t requestId_ = 0;
  TAlertConfigRecord choices_;
  QPointer<TIconBox> pressedIcon_;
  std::vector<std::unique_ptr<TStrategyInfo>> strategies_;
  bool windowNameChanged_ = false;
  bool settingsChanged_ = false;
  QTreeWidgetItem* currentNode_ = nullptr;
  int currentNodeImage_ = 0;
  int64_t choicesSession_ = -1;
  bool loading_ = false;

  // What BuildChoiceControls last made rows for.
  std::array<size_t, 3> builtRowCounts_{};
  int changeDelayMs_ = 90;
  int lastPageIndex_ = 0;
  QTimer* retryTimer_ = nullptr;
  QTimer* changeTimer_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QFrame* pleaseWaitPanel_ = nullptr;
  QPushButton* okayButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QWidget* strategiesTabSheet_ = nullptr;
  QWidget* selectAlertsTabSheet_ = nullptr;
  QWidget* windowSpecificFiltersTabSheet_ = nullptr;
  QWidget* exchangesTabSheet_ = nullptr;
  QWidget* symbolListsTabSheet_ = nullptr;
  QWidget* windowNameTabSheet_ = nullptr;
  QScrollArea* selectAlertsScrollBox_ = nullptr;
  QScrollArea* windowSpecificFiltersScrollBox_ = nullptr;
  QScrollArea* exchangesScrollBox_ = nullptr;
  QScrollArea* symbolListsScrollBox_ = nullptr;
  QRadioButton* allSymbolsRadioButton_ = nullptr;
  QRadioButton* symbolsFromListsRadioButton_ = nullptr;
  QLineEdit* windowNameEdit_ = nullptr;
  QLabel* recentChangesLabel_ = nullptr;
  QWidget* recentChangesScrollBox_ = nullptr;
  QTreeWidget* strategyTreeView_ = nullptr;
  QPushButton* loadSettingsButton_ = nullptr;
  QScrollArea* strategyDescriptionScrollBox_ = nullptr;
  QLabel* strategyDescriptionLabel_ = nullptr;
  QWidget* currentIconsPanel_ = nullptr;
};

// The shared dialog, made without an owner on first use.
TConfigureAlertsForm* GetConfigureAlertsForm();
// Frees the shared dialog (only while it is hidden); the next Get makes a new one.
void FreeConfigureAlertsForm();

// Small helpers of the dialog.
std::string EscapeAmpersands(const std::string& text);  // every "&" doubled
std::string FilterIconFileName(const std::string& name);  // name + ".gif"
bool IsFlagSet(const std::string& text);                // exactly "1"
// Frees every child widget of `container`, the last first.
void FreeChildControls(QWidget* container);
