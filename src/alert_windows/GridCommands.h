#pragma once
// The alert grid's commands behind the popup menu's "Clear", "History" items, "Configure...",
// "Save Contents..." and "Collaborate...", and the backtally bar's Run/Stop button. Dialogs
// run modally with a nested event loop: alerts keep arriving and the host may release the
// grid meanwhile, which ends the command.
#include <memory>
#include <string>

class QDialog;
class QWidget;
class TAlertGrid;
class TAlertGridMenu;
class TBacktallyConfigWindow;
class TContentsSaver;
class TMiscDebugWindow;
class TSelectHistoryRangeForm;
struct TBacktallyInfo;

// Shows `dialog` modally (QDialog::exec) and tells whether it was accepted. The dialog may
// be freed inside the nested loop; then the result is a refusal.
// A dialog that is open already is not shown again (the report names it): the open display
// keeps its contents and the second request is refused.
bool ExecAccepted(QDialog& dialog);
// True, with the report, when `dialog` is open already; callers check it before they load
// anything into a shared dialog.
bool RefuseWhileOpen(const QDialog& dialog);

class TGridCommands {
public:
  explicit TGridCommands(TAlertGrid& grid);
  ~TGridCommands();

  // Installs the commands as the menu's command handlers.
  void Install(TAlertGridMenu& menu);

  // Empties the list (the next live registration skips the recent alerts) and leaves the
  // header and one empty alert row (column).
  void ClearAlerts();
  // Inverts "RealTime": checked goes live, unchecked asks for up to TAlertList capacity
  // alerts of history in the range last set on the connection. "More" and "Time Frame..."
  // are disabled until the next batch; "Clear" is enabled exactly when live.
  void ToggleRealTime();
  // ToggleRealTime when "RealTime" is not checked.
  void EnsureLive();
  // Empties the grid and asks for the next part of the history.
  void MoreHistory();
  // Shows the grid's history range dialog (created on first use, kept); when accepted,
  // empties the grid and asks for the history of the chosen range.
  void SelectTimeFrame();
  // Edits the window's alert configuration in the shared configuration dialog; when
  // accepted, stores it and goes live. Whether it was accepted. An empty caption keeps
  // the dialog's own.
  bool Configure(const std::string& caption = std::string());
  // Shows the collaboration dialog with the viewing location followed by DataConfig;
  // an accepted text goes to SetDataConfig.
  void Collaborate();
  // Asks for a file and writes every alert held as CSV (ContentsExport.h).
  void SaveContents();
  // Stops a running backtally run, or asks for a new one in the grid's backtally dialog.
  void RunStopBacktally();
  // The progress of a backtally run: the bar's text, the Run/Stop state and diagnostics
  // into the grid's own debug window.
  void BacktallyProgress(const TBacktallyInfo& info);

  // Null until "Time Frame..." was first used.
  TSelectHistoryRangeForm* HistoryRangeForm() const { return historyRangeForm_.get(); }
  // The file choice and error report of "Save Contents...", created on first use.
  TContentsSaver& ContentsSaver();
  // Null until the first backtally diagnostic.
  TMiscDebugWindow* DebugWindow() const { return debugWindow_; }
  // Null until the Run button first opened it; then kept with every choice.
  TBacktallyConfigWindow* BacktallyWindow() const { return backtallyWindow_.get(); }

private:
  // Raises OnBeforeModal with the dialog's window handle when set; false when the grid
  // was released inside it.
  bool BeforeModal(QWidget& dialog);
  // Makes a kept dialog on first use (OnBeforeModal is raised for it then) and shows it
  // modally. True when it was accepted and the grid is still there.
  template <class TDialog>
  bool ExecKeptDialog(std::unique_ptr<TDialog>& dialog);
  // "More" and "Time Frame..." wait for the next batch.
  void DisableHistoryItems();

  TAlertGrid& grid_;
  // The dialogs are children of the grid, freed with these members.
  std::unique_ptr<TSelectHistoryRangeForm> historyRangeForm_;
  std::unique_ptr<TBacktallyConfigWindow> backtallyWindow_;
  std::unique_ptr<TContentsSaver> contentsSaver_;
  // Made and owned as a child of the grid by DebugOutputTo, which keeps the pointer.
  TMiscDebugWindow* debugWindow_ = nullptr;
};
