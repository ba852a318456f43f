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
//
// The dialog keeps the exchange with the server, the tracking of the user's changes (the
// recent-changes area, the OK button) and the page switches; the Strategies page is a
// TConfigStrategyTree and the controls of the settings pages a TConfigSettingsPages.
#include <cstdint>
#include <memory>
#include <string>
#include <QDialog>
#include <QPointer>

#include "alert_data/XmlNode.h"
#include "alert_windows/AlertConfigChoices.h"
#include "alert_windows/ConfigSettingsPages.h"
#include "alert_windows/ConfigStrategyTree.h"
#include "alert_windows/IconBox.h"
#include "server_connection/MessageToServer.h"

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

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

  // Applies a settings element, or null (every control cleared); no change is recorded.
  void LoadSettings(const IXmlNodePtr& config);

  // ---- read by tests and by the parts of the dialog ------------------------------------
  // The configuration handed to SetConfig, which the request carries.
  const std::string& Config() const { return config_; }
  int32_t RequestId() const { return requestId_; }
  const TAlertConfigRecord& Choices() const { return choices_; }
  int64_t ChoicesSession() const { return choicesSession_; }
  bool SettingsChanged() const { return settingsChanged_; }
  bool WindowNameChanged() const { return windowNameChanged_; }
  QTimer* RetryTimer() const { return retryTimer_; }
  QTabWidget* Pages() const { return pages_.Tabs; }
  QFrame* PleaseWaitPanel() const { return pleaseWaitPanel_; }
  QPushButton* OkayButton() const { return okayButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QWidget* StrategiesTabSheet() const { return pages_.Strategies; }
  QWidget* SelectAlertsTabSheet() const { return pages_.SelectAlerts; }
  QWidget* WindowSpecificFiltersTabSheet() const { return pages_.WindowSpecificFilters; }
  QWidget* ExchangesTabSheet() const { return pages_.Exchanges; }
  QWidget* SymbolListsTabSheet() const { return pages_.SymbolLists; }
  QWidget* WindowNameTabSheet() const { return pages_.WindowName; }
  QLabel* RecentChangesLabel() const { return recentChangesLabel_; }
  QWidget* RecentChangesScrollBox() const { return recentChangesScrollBox_; }
  TConfigStrategyTree& StrategyTree() const { return *strategyTree_; }
  TConfigSettingsPages& SettingsPages() const { return *settingsPages_; }

  // ---- change tracking -----------------------------------------------------------------
  void AlertTypeChanged(int index);
  void FilterChanged(int index);
  void ExchangeClick();
  void SymbolListClick();
  void WindowNameEditChange();
  void ClearRecentChanges();
  void OkayButtonClick();
  void PageChanging(int leavingIndex);
  // A right click on an icon box shows its choice's row when press and release hit it.
  void IconMouseDown(TIconBox* box, Qt::MouseButton button);
  void IconMouseUp(TIconBox* box, Qt::MouseButton button);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateForm();
  void CreatePleaseWaitPanel();
  void CreateButtons();
  void LayOutForm();
  void CreateRecentChangesArea();
  bool ReadChoices(const IXmlNodePtr& config);
  void ShowStrategiesPage();
  // Adds an icon box for a changed choice to the recent-changes area and shows the area.
  void AddRecentChange(TIconBox::EKind kind, int index, const std::string& hint);

  std::string config_;
  int32_t requestId_ = 0;
  TAlertConfigRecord choices_;
  QPointer<TIconBox> pressedIcon_;
  bool windowNameChanged_ = false;
  bool settingsChanged_ = false;
  int64_t choicesSession_ = -1;
  bool loading_ = false;

  TConfigPages pages_;
  std::unique_ptr<TConfigStrategyTree> strategyTree_;
  std::unique_ptr<TConfigSettingsPages> settingsPages_;
  QTimer* retryTimer_ = nullptr;
  QFrame* pleaseWaitPanel_ = nullptr;
  QPushButton* okayButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLabel* recentChangesLabel_ = nullptr;
  QWidget* recentChangesScrollBox_ = nullptr;
};

// The shared dialog, made without an owner on first use.
TConfigureAlertsForm* GetConfigureAlertsForm();
// Frees the shared dialog (only while it is hidden); the next Get makes a new one.
void FreeConfigureAlertsForm();
