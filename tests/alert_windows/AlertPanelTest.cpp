// The alert panel: heights in whole lines for two fonts, the always-hidden backtally bar,
// splitter drags, font changes, texts and the grid slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include "AlertGridFixture.h"
#include "TestSupport.h"
#include "alert_windows/AlertPanels.h"

namespace {

QFont FontOfPixelSize(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  return font;
}

// A panel in a host widget of a fixed size, with its font set to `pixels`.
struct PanelFixture {
  explicit PanelFixture(int pixels) {
    host.resize(400, 300);
    panel = new TAlertPanel(&host);
    panel->resize(400, 300);
    panel->setFont(FontOfPixelSize(pixels));
    h = QFontMetrics(panel->font()).height();
  }
  QWidget host;
  TAlertPanel* panel = nullptr;
  int h = 0;  // the memo's line height
};

// The arithmetic of snapping: half-to-even rounding, the minimum line, line heights below 1,
// and sums beyond 32 bits.
TEST(SnapToLines, Table) {
  struct Case {
    int64_t wanted;
    bool atLeastOne;
    int margin;
    int lineHeight;
    int expected;
  };
  const Case cases[] = {
      {0, true, 7, 13, 0},                 // nothing asked for
      {10, true, 7, 13, 20},               // 3/13 rounds to 0: one line at least
      {10, false, 7, 13, 0},               // ...or closed
      {30, true, 7, 13, 33},               // 23/13 rounds to 2
      {12, false, 7, 13, 0},               // under half a line closes
      {14, false, 7, 13, 20},              // over half a line keeps one
      {7 + 5, false, 7, 10, 0},            // exactly half of line 1 rounds to even 0
      {7 + 15, false, 7, 10, 27},          // 1.5 rounds to 2
      {7 + 25, false, 7, 10, 27},          // 2.5 rounds to 2
      {7 + 35, false, 7, 10, 47},          // 3.5 rounds to 4
      {-5, true, 7, 13, 20},               // negative: one line at least
      {-5, false, 7, 13, 0},
      {INT32_MIN, false, 7, 13, 0},
      {30, true, 7, 0, 30},                // line height 0 counts as 1
      {30, true, 7, -4, 30},
      {1, true, 7, 0, 8},
      {INT32_MAX, true, 7, 13, 7 + ((int64_t(INT32_MAX) - 7) / 13) * 13},  // stays in range
      {INT32_MAX, true, 5, 1, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TAlertPanel::SnapToLines(c.wanted, c.atLeastOne, c.margin, c.lineHeight), c.expected)
        << "wanted " << c.wanted << " margin " << c.margin << " line " << c.lineHeight;
}

// A panel made without a parent holds one line of the fallback height; given a host, the
// description area holds one whole line of the font it shows in.
TEST(AlertPanel, DescriptionFitsTheHostFontOnceParented) {
  for (int pixels : {11, 14, 20}) {
    QWidget host;
    host.setFont(FontOfPixelSize(pixels));
    host.resize(400, 300);
    auto* panel = new TAlertPanel();
    panel->setParent(&host);
    const int line = QFontMetrics(panel->DescriptionMemo()->font()).height();
    EXPECT_EQ(panel->GetDescriptionHeight(), 7 + line) << pixels;
    EXPECT_EQ(panel->DescriptionMemo()->height(), 7 + line) << pixels;
  }
}

// A description longer than the memo shows is cut before the memo lays it out (a megabyte
// without blanks froze the host for minutes), ends in "...", and is reported once a panel.
TEST(AlertPanel, LongDescriptionShownFromItsStart) {
  TAlertPanel panel;
  panel.SetDescription(std::string(kMaxDescriptionShown, 'a'));
  EXPECT_EQ(panel.DescriptionMemo()->toPlainText().size(), qsizetype(kMaxDescriptionShown));
  const std::string report = "is shown from its first " + std::to_string(kMaxDescriptionShown);
  test_support::ProcessPostedEvents();
  const int before = Occurrences(DebugText(), report);
  for (size_t size : {size_t(1) << 20, size_t(4) << 20}) {
    panel.SetDescription(std::string(size, 'W') + "tail");
    const QString shown = panel.DescriptionMemo()->toPlainText();
    EXPECT_EQ(shown.size(), qsizetype(kMaxDescriptionShown + 3)) << size;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("WWW")) && shown.endsWith(QStringLiteral("W..."))) << size;
  }
  test_support::ProcessPostedEvents();
  EXPECT_EQ(Occurrences(DebugText(), report), before + 1);
  EXPECT_NE(DebugText().find("a description of 1048580 bytes"), std::string::npos);
  panel.SetDescription("short");
  EXPECT_EQ(panel.DescriptionMemo()->toPlainText(), QStringLiteral("short"));
}

TEST(AlertPanel, NewPanel) {
  TAlertPanel panel;
  EXPECT_EQ(panel.GetDescriptionHeight(), 20);
  EXPECT_EQ(panel.GetBacktallyHeight(), 0);
  EXPECT_FALSE(panel.DescriptionMemo()->isHidden());
  EXPECT_FALSE(panel.DescriptionSplitter()->isHidden());
  EXPECT_TRUE(panel.BacktallyBar()->isHidden());
  EXPECT_TRUE(panel.BacktallySplitter()->isHidden());
  EXPECT_EQ(panel.RunStopButton()->text(), QStringLiteral("Run"));
  EXPECT_EQ(panel.DescriptionMemo()->toPlainText(),
            QStringLiteral("Click on an alert to see the description here."));
}

// Description heights for two line heights, measured through the font.
TEST(AlertPanel, DescriptionHeightInWholeLines) {
  for (int pixels : {11, 19}) {
    PanelFixture f(pixels);
    const int h = f.h;
    ASSERT_GT(h, 2);
    struct Case {
      int wanted;
      int expected;
    };
    const Case cases[] = {{1, 7 + h},           {7 + h / 2 - 1, 7 + h}, {7 + 2 * h, 7 + 2 * h},
                          {7 + 2 * h + h / 3, 7 + 2 * h},             {7 + 3 * h - h / 3, 7 + 3 * h},
                          {-40, 7 + h}};
    for (const Case& c : cases) {
      f.panel->SetDescriptionHeight(c.wanted);
      EXPECT_EQ(f.panel->GetDescriptionHeight(), c.expected) << "font " << pixels << " wanted " << c.wanted;
      EXPECT_FALSE(f.panel->DescriptionMemo()->isHidden());
      EXPECT_EQ(f.panel->DescriptionMemo()->geometry().bottom(), f.panel->height() - 1);
      EXPECT_EQ(f.panel->DescriptionMemo()->height(), c.expected);
      EXPECT_EQ(f.panel->GridArea()->height(), f.panel->height() - c.expected - 2);
    }
    f.panel->SetDescriptionHeight(0);
    EXPECT_EQ(f.panel->GetDescriptionHeight(), 0);
    EXPECT_TRUE(f.panel->DescriptionMemo()->isHidden());
    EXPECT_TRUE(f.panel->DescriptionSplitter()->isHidden());
    EXPECT_EQ(f.panel->GridArea()->height(), f.panel->height());
  }
}

// The bar is snapped in its bold font with a margin of 5, and closed again at once.
TEST(AlertPanel, BacktallyBarStaysHidden) {
  for (int pixels : {11, 19}) {
    PanelFixture f(pixels);
    QFont bold = f.panel->font();
    bold.setBold(true);
    const int hb = QFontMetrics(bold).height();
    EXPECT_EQ(f.panel->SnapBacktallyHeight(5 + 2 * hb, true), 5 + 2 * hb);
    EXPECT_EQ(f.panel->SnapBacktallyHeight(1, true), 5 + hb);
    f.panel->SetBacktallyHeight(50);
    EXPECT_EQ(f.panel->GetBacktallyHeight(), 0);
    EXPECT_EQ(f.panel->WantedBacktallyHeight(), 50);
    f.panel->ShowAllPanels();
    EXPECT_EQ(f.panel->GetBacktallyHeight(), 0);
    EXPECT_TRUE(f.panel->BacktallyBar()->isHidden());
    EXPECT_TRUE(f.panel->BacktallySplitter()->isHidden());
  }
}

TEST(AlertPanel, ShowAllPanelsReopensAClosedDescription) {
  PanelFixture f(13);
  f.panel->SetDescriptionHeight(0);
  f.panel->ShowAllPanels();
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 7 + f.h);
  EXPECT_FALSE(f.panel->DescriptionMemo()->isHidden());
  EXPECT_FALSE(f.panel->DescriptionSplitter()->isHidden());
}

// Splitter drags snap with no minimum line: under half a line closes the area.
TEST(AlertPanel, SplitterHookSnapsWithoutMinimum) {
  PanelFixture f(13);
  const int h = f.h;
  for (auto [dragged, expected] : {std::pair{7 + h / 2 - 1, 0}, std::pair{7 + h / 2 + 1, 7 + h},
                                   std::pair{7 + 2 * h + 1, 7 + 2 * h}, std::pair{0, 0}}) {
    int size = dragged;
    EXPECT_TRUE(f.panel->DescriptionSplitterCanResize(size));
    EXPECT_EQ(size, expected) << dragged;
    EXPECT_EQ(f.panel->WantedDescriptionHeight(), dragged);
  }
}

void SendMouse(QWidget* target, QEvent::Type type, int localY, Qt::MouseButtons buttons) {
  const QPointF local(5, localY);
  QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A real drag on the splitter: moving up grows the memo by the distance, snapped; moving
// down past half a line closes it.
TEST(AlertPanel, SplitterDragResizesTheMemo) {
  PanelFixture f(13);
  const int h = f.h;
  f.panel->SetDescriptionHeight(7 + 2 * h);
  TBottomSplitter* splitter = f.panel->DescriptionSplitter();

  SendMouse(splitter, QEvent::MouseButtonPress, 1, Qt::LeftButton);
  SendMouse(splitter, QEvent::MouseMove, 1 - h, Qt::LeftButton);
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 7 + 2 * h);  // a line follows; nothing moves yet
  SendMouse(splitter, QEvent::MouseButtonRelease, 1 - h, Qt::NoButton);
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 7 + 3 * h);
  EXPECT_EQ(f.panel->WantedDescriptionHeight(), 7 + 3 * h);

  splitter = f.panel->DescriptionSplitter();
  SendMouse(splitter, QEvent::MouseButtonPress, 0, Qt::LeftButton);
  SendMouse(splitter, QEvent::MouseButtonRelease, 3 * h, Qt::NoButton);
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 0);
  EXPECT_TRUE(f.panel->DescriptionMemo()->isHidden());
  EXPECT_TRUE(f.panel->DescriptionSplitter()->isHidden());
}

// A font change keeps the height asked for and snaps it to the new line height; a closed
// area stays closed.
TEST(AlertPanel, FontChangeKeepsWantedHeights) {
  PanelFixture f(11);
  const int wanted = 7 + 2 * f.h + 1;
  f.panel->SetDescriptionHeight(wanted);
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 7 + 2 * f.h);

  f.panel->setFont(FontOfPixelSize(23));
  const int h2 = QFontMetrics(f.panel->font()).height();
  ASSERT_NE(h2, f.h);
  EXPECT_EQ(f.panel->DescriptionMemo()->font().pixelSize(), 23);
  EXPECT_EQ(f.panel->GetDescriptionHeight(),
            TAlertPanel::SnapToLines(wanted, true, 7, h2));
  EXPECT_EQ(f.panel->RunStopButton()->width(),
            QFontMetrics(f.panel->font()).horizontalAdvance(QStringLiteral("Stop")) + 12);

  int dragged = 7 + h2 / 2 - 1;
  f.panel->DescriptionSplitterCanResize(dragged);
  f.panel->DescriptionSplitter()->SetControlHeight(dragged);
  f.panel->DescriptionSplitterMoved();
  ASSERT_EQ(f.panel->GetDescriptionHeight(), 0);
  f.panel->setFont(FontOfPixelSize(11));
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 0);
  EXPECT_TRUE(f.panel->DescriptionMemo()->isHidden());
}

// Huge heights from a configuration string lay out without overflow.
TEST(AlertPanel, HugeHeightsStayInRange) {
  PanelFixture f(13);
  f.panel->SetDescriptionHeight(INT32_MAX);
  EXPECT_GT(f.panel->GetDescriptionHeight(), INT32_MAX - f.h - 7);
  EXPECT_EQ(f.panel->GridArea()->height(), 0);
  EXPECT_EQ(f.panel->DescriptionMemo()->geometry().bottom(), f.panel->height() - 1);
  f.panel->SetDescriptionHeight(INT32_MIN);
  EXPECT_EQ(f.panel->GetDescriptionHeight(), 7 + f.h);
}

// Texts: the memo shows server bytes as plain Latin-1 text; the backtally text is stored
// until the panel has a parent and then read as rich text.
TEST(AlertPanel, Texts) {
  TAlertPanel panel;
  panel.SetDescription("<b>IBM</b> at 10:00 \xE9");
  EXPECT_EQ(panel.DescriptionMemo()->toPlainText(),
            QString::fromLatin1("<b>IBM</b> at 10:00 \xE9"));

  panel.SetBacktallyText("\\b Done\\b0  50%\\par next \\{x\\} \\'e9{\\*\\hidden gone}");
  EXPECT_TRUE(panel.BacktallyEdit()->toPlainText().isEmpty());
  QWidget host;
  panel.setParent(&host);
  EXPECT_EQ(panel.BacktallyEdit()->toPlainText(), QString::fromLatin1("Done 50%\nnext {x} \xE9"));

  TAlertPanel parented(&host);
  EXPECT_EQ(parented.BacktallyEdit()->toPlainText(),
            QStringLiteral("Backtally:  Calculate your odds of winning or losing for the strategy "
                           "in this window."));
  for (auto [text, shown] : {std::pair{"}}{x", "x"}, std::pair{"y\\'4", "y4"},
                             std::pair{"\\", "}"}}) {  // broken rich text shows what it can
    parented.SetBacktallyText(text);
    EXPECT_EQ(parented.BacktallyEdit()->toPlainText(), QString::fromLatin1(shown)) << text;
  }
  panel.setParent(nullptr);
}

// The text areas show their own colours whatever the host's palette: the description white
// on black, the backtally text black on beige.
TEST(AlertPanel, TextAreasShowTheirOwnColours) {
  QWidget host;
  QPalette hostColours = host.palette();
  hostColours.setColor(QPalette::Base, QColor(0, 0, 128));
  hostColours.setColor(QPalette::Text, QColor(255, 255, 0));
  host.setPalette(hostColours);
  TAlertPanel panel(&host);
  panel.resize(400, 300);
  panel.SetDescription("WWWWWWWWWWWWWWWWWWWW");
  panel.SetBacktallyText("WWWWWWWWWWWWWWWWWWWW");
  panel.BacktallyEdit()->resize(300, 40);
  struct TCase {
    QAbstractScrollArea* Area;
    QColor Background;
    bool LightText;
  };
  const TCase cases[] = {{panel.DescriptionMemo(), Qt::black, true},
                         {panel.BacktallyEdit(), QColor(0xEC, 0xE9, 0xD8), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Background.name().toStdString());
    const QImage image = c.Area->viewport()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), c.Background);
    int textPixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const int darkest = std::min({pixel.red(), pixel.green(), pixel.blue()});
        const int lightest = std::max({pixel.red(), pixel.green(), pixel.blue()});
        textPixels += c.LightText ? darkest > 200 : lightest < 60;
      }
    EXPECT_GT(textPixels, 20);
  }
}

TEST(AlertPanel, RunStopButton) {
  TAlertPanel panel;
  int clicks = 0;
  panel.RunStopButton()->click();
  panel.SetRunStopHandler([&] { ++clicks; });
  panel.RunStopButton()->click();
  EXPECT_EQ(clicks, 1);
  panel.SetRunning(true);
  EXPECT_TRUE(panel.Running());
  EXPECT_EQ(panel.RunStopButton()->text(), QStringLiteral("Stop"));
  panel.SetRunning(false);
  EXPECT_EQ(panel.RunStopButton()->text(), QStringLiteral("Run"));
}

// The grid fills the area above the bottom controls; the panel owns it.
TEST(AlertPanel, GridSlot) {
  PanelFixture f(13);
  f.host.show();
  QPointer<QWidget> first = new QWidget;
  f.panel->SetGrid(first);
  ASSERT_EQ(f.panel->Grid(), first.data());
  QApplication::processEvents();
  EXPECT_EQ(first->size(), f.panel->GridArea()->size());
  f.panel->SetDescriptionHeight(7 + 3 * f.h);
  QApplication::processEvents();
  EXPECT_EQ(first->height(), f.panel->height() - (7 + 3 * f.h) - 2);

  f.panel->SetGrid(new QWidget);
  EXPECT_TRUE(first.isNull());
  QPointer<QWidget> second = f.panel->Grid();
  delete f.panel;
  EXPECT_TRUE(second.isNull());
}

}  // namespace
