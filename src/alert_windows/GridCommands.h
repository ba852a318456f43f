#pragma once
// The alert grid's commands (the TAlertGrid methods of the "Grid commands" block of
// AlertGrids.h): clearing, live alerts and history, the history range, collaboration and
// the backtally button. The grid's constructor installs them as the popup menu's command
// handlers; "Configure..." stays without one.
class QDialog;

// Shows `dialog` modally (QDialog::exec) and tells whether it was accepted. The dialog may
// be freed inside the nested loop; then the result is a refusal.
bool ExecAccepted(QDialog& dialog);
