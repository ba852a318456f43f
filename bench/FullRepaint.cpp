// A full repaint of a grid holding 1000 alerts with every column kind shown, a formatting
// set with colours, bold text and a texture, and every icon and chart loaded, against the
// same grid drawing plain text in every cell, in the same run. Images come from the icon
// cache's own containers, so each lookup costs what it costs in the library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "BenchMain.h"
#include "ConnectionTestAccess.h"
#include "alert_data/AlertIcons.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/AlertCellPainter.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/MiscDefaults.h"
#include "platform/FileNameEncode.h"

namespace {

const QSize kGridSize(1100, 600);
// MakeAlerts picks a type with i % 4, so the divisor must follow this array's length. Each entry
// also needs its colour and QUALITY format in kGeneralInfo; its icon is added by
// FillIconContainers.
const char* const kTypes[] = {"UPT", "DNT", "HIB", "LOB"};

// The names in here tie to code below: LIST_2 is the set passed to ApplyWindowLayout, and
// paper.gif must match the texture stored by FillIconContainers, otherwise the lookup answers
// isNotRequested.
const char kGeneralInfo[] =
    "<GENERAL_INFO><FORMATTING><LIST_2>"
    "<UPT FG_COLOR='#006400' BG_COLOR='#C8F0C8'/><DNT FG_COLOR='#B22222' BOLD='1'/>"
    "<HIB BG_IMAGE='paper.gif' FG_COLOR='#000080'/><LOB BG_COLOR='#F0C8C8' BOLD='1'/>"
    "</LIST_2></FORMATTING><QUALITY>"
    "<UPT FORMAT='%.2f'/><DNT FORMAT='%.1f%%'/><HIB FORMAT='Q %g'/><LOB FORMAT='%8.3f'/>"
    "</QUALITY></GENERAL_INFO>";

TAlertRecords MakeAlerts(int count) {
  TAlertRecords alerts(count);
  for (int i = 0; i < count; ++i) {
    TAlertRecord& alert = alerts[i];
    alert.Symbol = "S" + std::to_string(i);
    alert.AlertType = kTypes[i % 4];
    alert.Description = "New high " + alert.Symbol + " running up on heavy volume today";
    // Times run backwards one second per alert from 45000.5, the value the fixed clock returns:
    // alert 0 is at that instant and alert 999 lies 999 seconds before it.
    alert.Time = 45000.5 - i / 86400.0;
    alert.TimeStamp = 1;
    // The cycle of 7 shares no factor with the 4 types, so each format meets each of the values
    // 1.5 to 7.5 within 28 alerts.
    alert.Quality = 1.5 + i % 7;
    alert.RelVol = 1.25 + i % 3;
    alert.Num = 1000 * i + 7;
    // The remainder runs from 0 to 10, giving 0.0 to 1.0 with both ends included.
    alert.DayRange = (i % 11) / 10.0;
  }
  return alerts;
}

// Format_RGB32 has no alpha, so colours given without an alpha byte, such as 0xFF00FF, still come
// out opaque.
QImage Solid(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Every image the grid can ask for, stored in the icon cache's containers.
void FillIconContainers(const TAlertRecords& alerts) {
  for (const char* type : kTypes) IconContainer(ikAlert)->Add(std::string(type) + ".gif", Solid(40, 20, 0xFF00FF));
  IconContainer(ikTexture)->Add("paper.gif", Solid(16, 16, 0xEEEEDD));
  // Symbols are unique, so 1000 alerts store 2000 chart images; the container sizes are part of
  // what the lookups cost.
  for (const TAlertRecord& alert : alerts) {
    const std::string name = FileNameEncode(alert.Symbol) + ".gif";
    IconContainer(ikWeeklyChart)->Add("W_" + name, Solid(53, 20, 0x3080FF));
    IconContainer(ikDailyChart)->Add("D_" + name, Solid(66, 20, 0xFF8030));
  }
  // This replaces the normal lookup with a direct container read. The lambda copies no image and
  // only passes on the container's pointer, so the containers must outlive any painting that uses
  // it.
  SetCellIconLookup([](const std::string& name, TIconKind kind, const QImage*& graphic,
                       TIconStatus& status) {
    graphic = IconContainer(kind)->GetBitmap(name);
    status = graphic ? isLoaded : isNotRequested;
  });
}

// The baseline: the same grid drawing every cell as plain text while Plain is set. Header
// cells show the caption of their kind; alert cells their text (times in the most detailed
// format that fits).
class TPlainTextGrid : public TAlertGrid {
public:
  using TAlertGrid::TAlertGrid;
  bool Plain = false;

protected:
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) override {
    // With Plain unset the cell goes through the alert grid's full drawing, so both benchmarks
    // share one widget, layout and alert list.
    if (!Plain) return TAlertGrid::DrawCell(painter, col, row, rect, state);
    DrawPlainCell(painter, col, row, rect, state);
    // The qualified call skips TAlertGrid's own cell drawing but keeps the TDrawGrid step beneath
    // it.
    TDrawGrid::DrawCell(painter, col, row, rect, state);
  }

private:
  bool Vertical() const { return Direction() == agdDown || Direction() == agdUp; }

  // Kinds lie along columns when alerts run up or down, and along rows otherwise; the header is
  // then row 0 or column 0. The background is filled before the text is known, so cells past the
  // last alert and kinds without text still cost a fill.
  void DrawPlainCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
    painter.fillRect(rect, (state & gdFixed) ? FixedColor() : Color());
    const bool vertical = Vertical();
    const TDataTypes kind = GetColumnType(vertical ? col : row);
    std::string text;
    if (vertical ? row == 0 : col == 0) {
      text = DataTypeCaptions[kind];
    } else {
      const int index = AlertIndexAt(col, row);
      // The 4 pixels are the 2-pixel inset on each side used by drawText below: a 76-pixel time
      // cell leaves 72 for its text.
      if (Alerts().IsValidIndex(index)) text = CellText(Alerts().Get(index), kind, rect.width() - 4);
    }
    if (text.empty()) return;
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromLatin1(text));
  }

  std::string CellText(const TAlertRecord& alert, TDataTypes kind, int width) const {
    switch (kind) {
      case cdSymbol:
        return alert.Symbol;
      case cdDescription:
        return alert.Description;
      case cdTime: {
        const QFontMetrics metrics(font());
        const TPossibleTimeFormats& formats = GetPossibleTimeFormats();
        std::string text;
        // Formats are tried from the back of the list, stopping at the first that fits. If none
        // fits, the text keeps the front format, the last one tried, and is drawn although too
        // wide.
        for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
          text = FormatTime(alert.Time + GetTimeOffset(), *it);
          if (metrics.horizontalAdvance(QString::fromLatin1(text)) <= width) break;
        }
        return text;
      }
      case cdQuality:
        return FormatNumber(alert.Quality, 2);
      case cdRelVol:
        return FormatNumber(alert.RelVol, 2);
      case cdDailyRange:
        return FormatNumber(alert.DayRange, 2);
      case cdNum:
        return std::to_string(alert.Num);
      default:
        return "";
    }
  }

  static std::string FormatTime(double localTime, const std::string& format) {
    return QDateTimeFromDateTime(localTime).toString(QString::fromLatin1(format)).toLatin1().toStdString();
  }

  static std::string FormatNumber(double value, int decimals) {
    // NaN becomes an empty string, so DrawPlainCell leaves just the background instead of drawing
    // "nan".
    if (std::isnan(value)) return "";
    return QString::number(value, 'f', decimals).toStdString();
  }
};

struct FullGrid {
  FullGrid() {
    panel.resize(kGridSize);
    grid = new TPlainTextGrid(&panel);
    // The twelve widths add up to 684 pixels, which leaves ample room in the 1100-pixel panel for
    // all columns to show at once.
    grid->ApplyWindowLayout({{cdAge, 51}, {cdTime, 76}, {cdIcon, 40}, {cdDailyRange, 45},
                             {cdSymbol, 45}, {cdDescription, 176}, {cdQuality, 50},
                             {cdNum, 33}, {cdRelVol, 42}, {cdWeeklyChart, 40},
                             {cdDailyChart, 66}, {cdBlank, 20}},
                            agdDown, "LIST_2");
    grid->AlertsArrived(MakeAlerts(1000), false);
    panel.show();
    // Handles the events raised by show() here, so that they don't fall into the first measured
    // frame.
    QApplication::processEvents();
  }
  TAlertPanel panel;
  TPlainTextGrid* grid = nullptr;
};

// Built on first use, which must come after the QApplication exists. The heap object is not
// destroyed at static exit; tearDown deletes it while the application is alive. The pointer is not
// cleared, so nothing may call this afterwards.
FullGrid* TheGrid() {
  static FullGrid* grid = new FullGrid();
  return grid;
}

void RenderLoop(benchmark::State& state, bool plain) {
  TPlainTextGrid& grid = *TheGrid()->grid;
  grid.Plain = plain;
  // One image serves all iterations, keeping its allocation out of the timing.
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    grid.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  grid.Plain = false;
}

void BM_FullRepaint(benchmark::State& state) { RenderLoop(state, false); }
void BM_PlainTextRepaint(benchmark::State& state) { RenderLoop(state, true); }

BENCHMARK(BM_PlainTextRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

void StartQuietConnection() {
  StartMiscDefaults();
  StartAlertIcons();
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  TConnectionTestAccess::Timer(*connection).stop();
  connection->SetServerAddress("127.0.0.1:9");
  // Index 0 selects the root GENERAL_INFO element. It is put straight into the connection as if
  // received, and has to be there before FormattingChanged is called.
  TConnectionTestAccess::GeneralInfoDocument(*connection) = FindXmlNode(ParseXml(kGeneralInfo), {0});
  // A clock that stands still keeps anything derived from the current time equal from frame to
  // frame.
  SetLocalClock([] { return 45000.5; });
}

}  // namespace

int main(int argc, char** argv) {
  const auto setUp = [] {
    StartQuietConnection();
    // The count must match the 1000 alerts FullGrid loads: with fewer here, the later symbols
    // would find no charts.
    FillIconContainers(MakeAlerts(1000));
    TheGrid()->grid->FormattingChanged();
  };
  // The grid goes first, while everything it paints from still exists. The lookup is cleared
  // before the icons stop because its lambda reads their containers, and the connection is freed
  // last.
  const auto tearDown = [] {
    delete TheGrid();
    SetCellIconLookup({});
    StopAlertIcons();
    StopFormattingSets();
    FreeAllAlertsConnection();
  };
  return RunBenchmarks(argc, argv, setUp, tearDown);
}
