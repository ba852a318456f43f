// The text colours and weight of painted cells, read from the grid's pixels: a formatting
// entry's font colour and bold flag, the grid's own font colour and weight otherwise, and
// black header captions whatever the grid's colours.
#include <string>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "ConnectionTestAccess.h"
#include "alert_windows/FormattingSets.h"

namespace {

class CellColoursTest : public AlertGridFixture {
protected:
  void SetUp() override {
    StopFormattingSets();
    AlertGridFixture::SetUp();
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Text, kGridText);
    grid->setPalette(palette);
    TConnectionTestAccess::GeneralInfoDocument(*connection) = FindXmlNode(
        ParseXml("<GI><FORMATTING><LIST_2><GRN FG_COLOR='#00FF00'/><BLD BOLD='1'/></LIST_2></FORMATTING></GI>"), {0});
    grid->FormattingChanged();
    grid->ApplyWindowLayout({{cdSymbol, 150}}, agdDown, "LIST_2");
    TAlertRecords alerts;
    for (const char* type : {"GRN", "BLD", "PLN"}) {  // newest first: rows 1, 2, 3
      alerts.push_back(MakeAlert("WWWWWW"));
      alerts.back().AlertType = type;
    }
    grid->AlertsArrived(alerts, false);
    ASSERT_EQ(grid->Alerts().Get(0).AlertType, "GRN");
  }
  void TearDown() override {
    AlertGridFixture::TearDown();
    StopFormattingSets();
  }

  QImage Grab() { return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Pixels of cell (col, row), its edges left out, for which `test` holds.
  template <class TTest>
  int Count(const QImage& image, int col, int row, TTest test) {
    const QRect cell = grid->CellRect(col, row).adjusted(2, 2, -2, -2);
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) count += test(QColor(image.pixel(x, y)));
    return count;
  }
  int Ink(const QImage& image, int row, const QColor& background) {
    return Count(image, 0, row, [&](const QColor& c) { return c != background; });
  }
  static bool Reddish(const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }
  static bool Greenish(const QColor& c) { return c.green() > 150 && c.red() < 110 && c.blue() < 110; }
  static bool Dark(const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }

  const QColor kGridText{220, 0, 0};
};

// The entry's font colour replaces the grid's; a type without an entry keeps the grid's;
// header captions are black.
TEST_F(CellColoursTest, TextColoursOfEntriesGridAndHeader) {
  const QImage image = Grab();
  EXPECT_GT(Count(image, 0, 1, Greenish), 0) << "the entry's font colour";
  EXPECT_EQ(Count(image, 0, 1, Reddish), 0);
  EXPECT_GT(Count(image, 0, 3, Reddish), 0) << "the grid's font colour";
  EXPECT_EQ(Count(image, 0, 3, Greenish), 0);
  EXPECT_GT(Count(image, 0, 0, Dark), 0) << "the header caption";
  EXPECT_EQ(Count(image, 0, 0, Reddish), 0) << "the header caption is black, not the grid's font colour";
}

// Bold comes only from the entry: a bold grid font paints every other cell plain.
TEST_F(CellColoursTest, BoldOnlyFromTheEntry) {
  const QImage plainFont = Grab();
  const int bold = Ink(plainFont, 2, grid->Color()), plain = Ink(plainFont, 3, grid->Color());
  ASSERT_GT(plain, 0);
  EXPECT_GT(bold, plain + plain / 10) << "the entry's bold flag";

  QFont font = grid->font();
  font.setBold(true);
  grid->setFont(font);
  const QImage boldFont = Grab();
  EXPECT_EQ(Ink(boldFont, 3, grid->Color()), plain) << "a bold grid font is painted plain";
  EXPECT_EQ(Ink(boldFont, 2, grid->Color()), bold);
}

}  // namespace
