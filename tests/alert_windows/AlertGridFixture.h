#pragma once
// An alert grid in a panel inside a shown host widget of a fixed size, with a fresh
// connection object that points at a port nobody listens on and whose timer is stopped.
// Alerts are fed by calling AlertsArrived (or the window connection's DeliverAlerts).
#include <string>
#include <vector>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "QuietConnection.h"
#include "TestSupport.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/MiscDefaults.h"
#include "server_connection/MiscDebugWindows.h"

// Everything the shared debug window holds or is about to show.
inline std::string DebugText() {
  TMiscDebugWindow* window = SharedDebugWindow();
  return window ? window->Lines().join("\n").toStdString() + "\n" + window->PendingText() : "";
}

// How often `part` occurs in `text`.
inline int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// An alert named by its symbol; the description repeats it.
inline TAlertRecord MakeAlert(const std::string& symbol, double time = 45000.5) {
  TAlertRecord alert;
  alert.Symbol = symbol;
  alert.AlertType = "NHP";
  alert.Description = "New high " + symbol;
  alert.Time = time;
  alert.TimeStamp = 1;
  return alert;
}

// `count` alerts "S<first>" .. "S<first + count - 1>", the first element newest.
inline TAlertRecords MakeAlerts(int count, int first = 0) {
  TAlertRecords alerts;
  for (int i = 0; i < count; ++i) alerts.push_back(MakeAlert("S" + std::to_string(first + i)));
  return alerts;
}

class AlertGridFixture : public ::testing::Test {
protected:
  void SetUp() override {
    StartMiscDefaults();
    connection = test_support::NewQuietConnection();
    connection->SetServerAddress("127.0.0.1:" + std::to_string(test_support::FreeTcpPort()));
    host.resize(500, 400);
    panel = new TAlertPanel(&host);
    panel->setGeometry(0, 0, 500, 400);
    grid = new TAlertGrid(panel);
    host.show();
    test_support::ProcessPostedEvents();
  }

  void TearDown() override {
    delete panel;
    FreeAllAlertsConnection();
    test_support::ProcessPostedEvents();
    StopMiscDefaults();
  }

  // The centre of a cell, which must be in view.
  QPoint CellCentre(int col, int row) const {
    const QRect rect = grid->CellRect(col, row);
    EXPECT_FALSE(rect.isEmpty()) << "cell " << col << "," << row << " not in view";
    return rect.center();
  }

  // The symbol GetCellInfo finds at the centre of a cell, "" for no alert.
  std::string SymbolAt(int col, int row) const {
    int index;
    TDataTypes type;
    TCellKind kind;
    grid->GetCellInfo(CellCentre(col, row), index, type, kind);
    return kind == ckAlert ? grid->Alerts().Get(index).Symbol : "";
  }

  int ViewWidth() const { return grid->viewport()->width(); }

  QWidget host;
  TAlertPanel* panel = nullptr;
  TAlertGrid* grid = nullptr;
  TAllAlertsConnection* connection = nullptr;
};
