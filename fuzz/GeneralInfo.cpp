// Bytes as the general-information document, delivered to the connection object as its
// fetch would: parsed, kept and announced, so that a shown alert grid reloads its
// formatting sets and the "Colors" submenu, and paints alerts of the document's types with
// their colours, textures and quality patterns; CHART_TIME sets the chart expiry.
#include <QImage>
#include <cstdint>
#include <string>

#include "WidgetFuzzing.h"
#include "alert_windows/AlertCellPainter.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"

namespace {

// Every kind of cell, in a layout that shows them all.
const char kEveryKind[] = "C,12,0,20,1,40,2,60,3,45,4,120,5,45,6,42,7,51,8,33,9,45,10,53,11,66,0,1";

// Alerts of the types the seed documents name, and of a few others.
TAlertRecords TypedAlerts() {
  TAlertRecords alerts;
  for (const char* type : {"UPT", "DNT", "HIB", "LOB", "VSP", "GAP", "A", "NHP"}) {
    TAlertRecord alert;
    alert.Symbol = std::string("S") + type;
    alert.AlertType = type;
    alert.Description = "An alert of type " + alert.AlertType;
    alert.Time = 45000.5;
    alert.TimeStamp = 1;
    alert.Quality = 12.345;
    alert.RelVol = 1.5;
    alert.Num = 1234;
    alert.DayRange = 0.25;
    alerts.push_back(alert);
  }
  return alerts;
}

struct TShownGrid {
  TShownGrid() {
    panel.resize(800, 300);
    grid = new TAlertGrid(&panel);
    grid->SetWindowConfig(kEveryKind);
    grid->AlertsArrived(TypedAlerts(), false);
    panel.show();
  }
  TAlertPanel panel;
  TAlertGrid* grid = nullptr;
};

TAllAlertsConnection* gConnection = nullptr;
TShownGrid* gShown = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzApplication(argc, argv);
  gConnection = StartQuietConnection();
  // Textures, icons and charts are never loaded: painting only looks them up.
  SetCellIconLookup([](const std::string&, TIconKind, const QImage*& graphic, TIconStatus& status) {
    graphic = nullptr;
    status = isRequested;
  });
  gShown = new TShownGrid;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  TConnectionTestAccess::TakeGeneralInfo(*gConnection, body);
  TAlertGrid& grid = *gShown->grid;
  grid.PopupMenu().PrepareAt(QPoint(5, 5));
  for (const auto& set : grid.PopupMenu().ColorsNode->Children) {
    grid.PopupMenu().ClickItem(*set);
    QImage image(grid.size(), QImage::Format_RGB32);
    grid.render(&image);
  }
  QCoreApplication::sendPostedEvents();
  return 0;
}
