// Cell painting: the text rules through a canvas with fixed metrics (every character 5
// pixels wide, lines 10 high), then the grid's pixels at the cell rectangles it computes,
// with the icon source and the clock replaced.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "CLocaleTest.h"
#include "ConnectionTestAccess.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertCellPainter.h"
#include "alert_windows/CellPainter.h"
#include "alert_windows/DescriptionLinesCache.h"
#include "alert_windows/FormattingSets.h"
#include "platform/FileNameEncode.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// The widths in the case tables count in these units: "2000000" is 7 characters and needs 35
// pixels, so a cell of 34 is the first that is too narrow for it.
constexpr int kCharWidth = 5;
constexpr int kLineHeight = 10;

// Stands in for a real canvas and records what the painter draws. The record lists grow until a
// test clears them, so a test with several cases clears the list it checks before painting the
// next one. SetBold leaves the metrics as they are, so a bold text measures the same here as a
// plain one.
class TFixedCanvas : public TCellCanvas {
public:
  struct TLine {
    int X, Y;
    std::string Text;
    // True when the painter passed a colour to draw behind the text, false when it passed null.
    bool Opaque;
  };
  void SetBold(bool bold) override { Bold = bold; }
  void SetTextColor(const QColor& color) override { TextColor = color; }
  // Counts bytes, so the expected widths hold for single-byte text. The two counters let a test
  // prove that nothing was measured, or that no long text was.
  int TextWidth(const std::string& text) override {
    ++Measured;
    LongestMeasured = std::max(LongestMeasured, text.size());
    return kCharWidth * static_cast<int>(text.size());
  }
  int LineHeight() override { return kLineHeight; }
  // Returns the settable member, so a test can act out a font change without any real font; the
  // widths stay the same, which leaves the key as the one thing that differs.
  std::string FontKey() override { return Font; }
  void FillRect(const QRect& rect, const QColor& color) override { Fills.emplace_back(rect, color); }
  // The image is dropped and the fill recorded as transparent, which keeps textures apart from
  // colour fills in the same list.
  void FillTexture(const QRect& rect, const QImage&) override { Fills.emplace_back(rect, Qt::transparent); }
  void DrawRaisedEdge(const QRect& rect) override { Edges.push_back(rect); }
  void DrawTextLine(int x, int y, const QRect&, const std::string& text, const QColor* opaque) override {
    Lines.push_back({x, y, text, opaque != nullptr});
  }
  void DrawImage(const QRect& target, const QImage&) override { Images.push_back(target); }

  bool Bold = false;
  std::string Font = "fixed";
  int Measured = 0;  // calls of TextWidth
  size_t LongestMeasured = 0;
  QColor TextColor;
  std::vector<std::pair<QRect, QColor>> Fills;
  std::vector<QRect> Edges;
  std::vector<TLine> Lines;
  std::vector<QRect> Images;
};

// The C locale fixes "." as the decimal point, which the expected "2.00M" and "1.26" depend on.
// The painters made in a test share one canvas, so their output adds up there.
class CellTextTest : public CLocaleTest {
protected:
  // The cell starts at (100, 50) and not at the origin, so a painter that forgot to add the cell's
  // own position would show up in the expected coordinates.
  TCellPainter Painter(int width, int height = 20, TAlertGridDirection direction = agdDown) {
    return TCellPainter(canvas, direction, QRect(100, 50, width, height));
  }
  TFixedCanvas canvas;
};

TEST_F(CellTextTest, EllipsizeMeasuresEachCharacter) {
  struct Case {
    int Width;
    const char* Text;
    const char* Expected;
  };
  // The dots take 15 pixels. At 25 wide 10 are left, which gives "AB..."; at 29 the 14 left still
  // hold two characters. Below 15 the dots are returned although they are wider than the cell,
  // even at width 0, while an empty text stays empty.
  const std::vector<Case> cases = {
      {30, "ABCDEF", "ABCDEF"}, {25, "ABCDEF", "AB..."}, {29, "ABCDEF", "AB..."},
      {20, "ABCDEF", "A..."},   {14, "ABC", "..."},     {10, "ABC", "..."},
      {0, "A", "..."},          {5, "", ""},
  };
  for (const Case& c : cases) {
    TCellPainter cell = Painter(c.Width);
    EXPECT_EQ(cell.Ellipsize(c.Text), c.Expected) << c.Width << " " << c.Text;
  }
}

// Counts in cells too narrow for their digits scale to K and M with ever fewer decimals.
TEST_F(CellTextTest, NumbersAndRelativeVolume) {
  struct Case {
    int Width;
    int32_t Value;
    const char* Expected;
  };
  // Decimals are dropped one at a time until the text fits: 2000000 needs 35, "2.00M" 25, "2.0M"
  // 20 and "2M" 10. The unit is chosen before rounding, so 999999 becomes "1000K" and not "1M".
  // Values under a thousand are not scaled: 999 at 14 gives dots although "1K" would fit.
  const std::vector<Case> cases = {
      {35, 2000000, "2000000"}, {34, 2000000, "2.00M"}, {24, 2000000, "2.0M"},
      {19, 2000000, "2M"},      {9, 2000000, "..."},    {15, 999, "999"},
      {14, 999, "..."},         {39, 12345678, "12.35M"}, {29, 12345678, "12.3M"},
      {24, 12345, "12K"},       {14, 12345, "..."},     {25, 999999, "1000K"},
  };
  for (const Case& c : cases) {
    TCellPainter cell = Painter(c.Width);
    EXPECT_EQ(cell.FormatNum(c.Value), c.Expected) << c.Width << " " << c.Value;
  }
  // The two decimals are fixed here: "1.26" needs 20 pixels, and one pixel less gives dots instead
  // of fewer decimals.
  EXPECT_EQ(Painter(20).FormatRelVol(1.256), "1.26");
  EXPECT_EQ(Painter(19).FormatRelVol(1.256), "...");
  EXPECT_EQ(Painter(25).FormatRelVol(-0.5), "-0.50");
}

// Left and right lines by direction, centred lines opaque, all centred in the height; a
// line wider than the cell starts at its left.
TEST_F(CellTextTest, LinePlacementByDirection) {
  struct Case {
    TAlertGridDirection Direction;
    int Default;
    int X;
  };
  // "AB" is 10 wide in a cell of 40, so left is 100, right is 100 + 30 and centred is 100 + 15.
  // Default 0 asks for left, 1 for right and 2 for centred, but agdLeft turns a right default into
  // left and agdRight turns a left default into right.
  const std::vector<Case> cases = {
      {agdDown, 0, 100}, {agdDown, 1, 130}, {agdUp, 1, 130},
      {agdLeft, 1, 100}, {agdRight, 0, 130}, {agdDown, 2, 115},
  };
  for (const Case& c : cases) {
    canvas.Lines.clear();
    TCellPainter cell = Painter(40, 20, c.Direction);
    cell.ShowText("AB", c.Default);
    ASSERT_EQ(canvas.Lines.size(), 1u);
    EXPECT_EQ(canvas.Lines[0].X, c.X) << c.Direction << " " << c.Default;
    // 50 + (20 - 10) / 2: the line is 10 high in a cell of 20.
    EXPECT_EQ(canvas.Lines[0].Y, 55);
    EXPECT_EQ(canvas.Lines[0].Opaque, c.Default == 2 && c.Direction < agdLeft);
  }
  canvas.Lines.clear();
  // The text is 30 wide and 10 high in a cell of 10 by 4. Plain alignment would put it at x 80 and
  // y 47, outside the cell, so both are held at the cell's corner.
  Painter(10, 4).ShowText("ABCDEF", 1);
  EXPECT_EQ(canvas.Lines.at(0).X, 100);
  EXPECT_EQ(canvas.Lines.at(0).Y, 50);
  EXPECT_THROW(Painter(40).ShowText("AB", 3), EAssertionFailed);
}

TEST_F(CellTextTest, TextRectangleNarrowing) {
  struct Case {
    int Width;
    bool Edge;
    QRect Expected;
  };
  // The edge takes one pixel on each of the four sides; after that a width above 10 gives up one
  // more on the left and right. So 20 with an edge goes to 18 and then 16, 12 with an edge stops
  // at 10, and 11 without an edge becomes 9.
  const std::vector<Case> cases = {
      {20, true, QRect(102, 51, 16, 18)}, {12, true, QRect(101, 51, 10, 18)},
      {11, false, QRect(101, 50, 9, 20)}, {10, false, QRect(100, 50, 10, 20)},
  };
  for (const Case& c : cases) {
    canvas.Edges.clear();
    TCellPainter cell = Painter(c.Width);
    cell.NarrowText(c.Edge);
    EXPECT_EQ(cell.TextRect(), c.Expected) << c.Width;
    EXPECT_EQ(canvas.Edges.size(), c.Edge ? 1u : 0u);
  }
}

// Whole words per line; a word too long for a line and the last line when text is left
// over end in "..."; at least one line however low the cell.
TEST_F(CellTextTest, DescriptionLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    int Height;
    const char* Text;
    Lines Expected;
  };
  // Each line holds ten characters and the height divided by 10 gives the number of lines. When
  // text is left over, the dots go after the whole words of the last line, which is then cut to
  // fit: "jumps over" becomes "jumps o...", while "three" has room and becomes "three...". Line
  // breaks end a line, an empty line counts as one, and runs of blanks shrink to a single blank.
  const std::vector<Case> cases = {
      {30, "The quick brown fox jumps over the lazy dog", {"The quick", "brown fox", "jumps o..."}},
      {40, "The quick brown fox jumps over the lazy dog",
       {"The quick", "brown fox", "jumps over", "the laz..."}},
      {50, "The quick brown fox jumps over the lazy dog",
       {"The quick", "brown fox", "jumps over", "the lazy", "dog"}},
      {30, "Supercalifragilistic is   long", {"Superca...", "is long"}},
      {30, "a\r\nb\n\nc", {"a", "b", "..."}},
      {5, "two words", {"two words"}},
      {5, "three words here", {"three..."}},
      {30, "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Painter(50, c.Height).DescriptionLines(c.Text), c.Expected) << c.Text << " " << c.Height;
  }
  canvas.Lines.clear();
  // Two lines take 20 of the 25 pixels; the 5 left over are halved to 2, so the block starts at 52
  // and the second line follows 10 lower.
  Painter(50, 25, agdDown).ShowDescription("one two three", 1);
  ASSERT_EQ(canvas.Lines.size(), 2u);
  EXPECT_EQ(canvas.Lines[0].Y, 52);
  EXPECT_EQ(canvas.Lines[1].Y, 62);
  EXPECT_EQ(canvas.Lines[0].X, 115);  // "one two", right-aligned
}

// Fields from outside may be megabytes long: painting looks at no more than a cell can
// show, and a field cut so shows that it goes on.
TEST_F(CellTextTest, LongFieldsAreCutBeforeMeasuring) {
  // Four megabytes. The text of words grows by three characters at a time and ends slightly above
  // this, which is why the cut length is compared with the size of the case's own text.
  const size_t huge = 4 << 20;
  std::string words;
  while (words.size() < huge) words += "ab ";
  struct Case {
    const char* Name;
    std::string Text;
    int Width, Height;
    bool Description;
    std::vector<std::string> Expected;  // empty: the cut shown part, "..." at its end
  };
  // A cell 50 wide shows ten characters. The text without blanks is a single word, so it fills one
  // line although two would fit. The newlines give an empty first line and then the dots, because
  // more lines follow.
  const std::vector<Case> cases = {
      {"symbol", std::string(huge, 'W'), 50, 20, false, {"WWWWWWW..."}},
      {"symbol in a wide cell", std::string(huge, 'W'), 6000, 20, false, {}},
      {"description without blanks", std::string(huge, 'W'), 50, 20, true, {"WWWWWWW..."}},
      {"description of words", words, 50, 20, true, {"ab ab ab", "ab ab a..."}},
      {"description of lines", std::string(huge, '\n'), 50, 20, true, {"", "..."}},
  };
  for (const Case& c : cases) {
    canvas.LongestMeasured = 0;
    TCellPainter cell = Painter(c.Width, c.Height);
    const std::vector<std::string> lines =
        c.Description ? cell.DescriptionLines(c.Text) : std::vector<std::string>{cell.Ellipsize(c.Text)};
    // The longest text handed to TextWidth shows that the cut comes before measuring; checking the
    // result alone would also pass if the whole text had been measured first.
    EXPECT_LE(canvas.LongestMeasured, kMaxPaintedTextLength) << c.Name;
    // After a cut the painter reports the full length of the text it was given, not the length it
    // kept.
    EXPECT_EQ(cell.CutLength(), c.Text.size()) << c.Name;
    if (!c.Expected.empty()) EXPECT_EQ(lines, c.Expected) << c.Name;
  }
  // The cell has room for 1200 characters, so the dots come from the length limit and not from the
  // width: a single character over the limit is enough to get them.
  const std::string shown = Painter(6000).Ellipsize(std::string(kMaxPaintedTextLength + 1, 'W'));
  EXPECT_EQ(shown, std::string(kMaxPaintedTextLength, 'W') + "...");
  // A cell high enough for all of the part shown still ends it in "...".
  const std::vector<std::string> all = Painter(50, 10000).DescriptionLines(words);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "ab ab ab");
  EXPECT_TRUE(std::string_view(all.back()).ends_with("...")) << all.back();
  // Zero means that this painter has cut nothing.
  EXPECT_EQ(Painter(50).CutLength(), 0u);
}

// Wrapped lines are found again by font, cell size and text: a repaint of the same cell
// measures nothing, any change wraps again.
TEST_F(CellTextTest, DescriptionLinesAreKeptBetweenPaints) {
  TDescriptionLinesCache cache;
  struct Case {
    const char* Change;
    int Width, Height;
    const char* Font;
    const char* Text;
    bool Wraps;
  };
  // The order matters, because the cases share one cache and the steps from "wider" to "other
  // text" each change one thing against the case before. The last case returns to the first cell
  // and must still find its lines, so new entries do not push out the older ones at once.
  const std::vector<Case> cases = {
      {"first paint", 50, 30, "fixed", "The quick brown fox jumps", true},
      {"same cell", 50, 30, "fixed", "The quick brown fox jumps", false},
      {"wider", 60, 30, "fixed", "The quick brown fox jumps", true},
      {"higher", 60, 40, "fixed", "The quick brown fox jumps", true},
      {"other font", 60, 40, "bold", "The quick brown fox jumps", true},
      {"other text", 60, 40, "bold", "The quick brown fox jumped", true},
      {"first again", 50, 30, "fixed", "The quick brown fox jumps", false},
  };
  for (const Case& c : cases) {
    canvas.Font = c.Font;
    TCellPainter uncached = Painter(c.Width, c.Height);
    const std::vector<std::string> expected = uncached.DescriptionLines(c.Text);
    TCellPainter cell = Painter(c.Width, c.Height);
    cell.DescriptionCache = &cache;
    // Taken after the uncached painter has wrapped the text for comparison, so the difference
    // counts the measuring of the cached painter alone.
    const int before = canvas.Measured;
    EXPECT_EQ(cell.DescriptionLines(c.Text), expected) << c.Change;
    EXPECT_EQ(canvas.Measured > before, c.Wraps) << c.Change;
  }
  // Three times the limit in different texts: the cache has to drop lines to end at no more than
  // twice kMaxEntries.
  for (size_t i = 0; i < 3 * TDescriptionLinesCache::kMaxEntries; ++i) {
    TCellPainter cell = Painter(50, 30);
    cell.DescriptionCache = &cache;
    cell.DescriptionLines("alert " + std::to_string(i));
  }
  EXPECT_LE(cache.Size(), 2 * TDescriptionLinesCache::kMaxEntries);
}

TEST_F(CellTextTest, TimeTakesTheMostDetailedFormatThatFits) {
  StartMiscDefaults();
  SetPossibleTimeFormats("h:mm:ss|h:mm");
  // Days with the time of day as a fraction: 9:30:15 is 34215 seconds of 86400.
  const double time = 45000 + (9 * 3600 + 30 * 60 + 15) / 86400.0;
  // "9:30:15" needs 35 pixels, so at 34 the next format is taken. When none fits, the last one is
  // still drawn, and without dots.
  const std::vector<std::pair<int, std::string>> cases = {
      {35, "9:30:15"}, {34, "9:30"}, {5, "9:30"}};
  for (const auto& [width, expected] : cases) {
    canvas.Lines.clear();
    Painter(width).ShowTime(time);
    ASSERT_EQ(canvas.Lines.size(), 1u);
    EXPECT_EQ(canvas.Lines[0].Text, expected) << width;
  }
  StopMiscDefaults();
}

// The server's pattern formats the quality; a missing pattern draws nothing; a rejected
// one draws nothing and is reported once on the next turn, never from inside painting.
TEST_F(CellTextTest, QualityPatterns) {
  // The names match by case, so "upt" finds nothing. A type listed twice draws nothing, just like
  // one without a FORMAT. "BAD" asks for an integer where the quality is a floating-point number,
  // which makes it the rejected pattern.
  const IXmlNodePtr info = FindXmlNode(ParseXml(
      "<GI><QUALITY><UPT FORMAT='%.1f%%'/><LONG FORMAT='%.4f'/><BAD FORMAT='%d'/>"
      "<NONE/><TWICE FORMAT='%f'/><TWICE FORMAT='%f'/></QUALITY></GI>"), {0});
  struct Case {
    const char* Type;
    int Width;
    std::vector<std::string> Drawn;
  };
  const std::vector<Case> cases = {
      {"UPT", 40, {"12.3%"}}, {"upt", 40, {}}, {"LONG", 20, {"1..."}}, {"NONE", 40, {}},
      {"TWICE", 40, {}},      {"MISSING", 40, {}}, {"BAD", 40, {}},
  };
  for (const Case& c : cases) {
    canvas.Lines.clear();
    TCellPainter cell = Painter(c.Width);
    cell.GeneralInfo = info;
    cell.ShowQuality(c.Type, 12.34);
    std::vector<std::string> drawn;
    for (const auto& line : canvas.Lines) drawn.push_back(line.Text);
    EXPECT_EQ(drawn, c.Drawn) << c.Type;
  }
  const std::string location = "Location=AlertGrids, ShowQuality";
  // The loop above has already painted "BAD"; its waiting report is delivered here so that it
  // falls into the count taken before the next painter starts.
  test_support::ProcessPostedEvents();
  const int before = Occurrences(DebugText(), location);
  TCellPainter cell = Painter(40);
  cell.GeneralInfo = info;
  // Two paints with different values through one painter must give a single report.
  cell.ShowQuality("BAD", 1);
  cell.ShowQuality("BAD", 2);
  EXPECT_EQ(Occurrences(DebugText(), location), before);
  test_support::ProcessPostedEvents();
  const std::string after = DebugText();
  EXPECT_EQ(Occurrences(after, location), before + 1);
  EXPECT_NE(after.find("Class=EConvertError"), std::string::npos);
}

TEST_F(CellTextTest, AgeBarDoublings) {
  const double now = 45000.5;
  struct Case {
    double Seconds;
    int Width;
    int A;
  };
  // The black part is two pixels for each doubling of one second needed to reach the age, with at
  // least two: 3 seconds take two doublings and 4 pixels, 60 take six (64) and 12 pixels, 86400
  // take seventeen and 34. An alert time in the future counts as age 0.
  const std::vector<Case> cases = {
      {0, 60, 2},  {-100, 60, 2}, {1.5, 60, 2},    {3, 60, 4},   {60, 60, 12},
      {3600, 60, 24}, {86400, 60, 34}, {86400, 34, 34}, {86400, 20, 34},
  };
  for (const Case& c : cases) {
    canvas.Fills.clear();
    Painter(c.Width).ShowAge(now - c.Seconds / 86400, now);
    const int right = 100 + c.Width;
    std::vector<std::pair<QRect, QColor>> expected = {
        {ExclusiveRect(100, 50, std::min(100 + c.A, right), 70), QColor(0, 0, 0)}};
    // The blue part starts on the last black column and covers it. At width 34 a single blue
    // column remains for a day's age; at width 20 the bar is cut at the cell's edge and no blue is
    // drawn.
    if (100 + c.A - 1 < right) expected.push_back({ExclusiveRect(100 + c.A - 1, 50, right, 70), QColor(0, 0, 255)});
    EXPECT_EQ(canvas.Fills, expected) << c.Seconds << " " << c.Width;
  }
}

TEST_F(CellTextTest, RangeBars) {
  const QColor white(255, 255, 255);
  struct Case {
    double Value;
    int Width;
    std::vector<std::pair<QRect, QColor>> Fills;
  };
  // Values outside 0 to 1 fill the whole cell. Inside, the cell is painted white first and the bar
  // runs from the middle to value times width, growing stronger with the distance from 0.5. For
  // 0.9 at width 51 the end is 45.9, rounded to 46, and the red and blue parts are (1 - 0.9) * 2 *
  // 255 = 51.
  const std::vector<Case> cases = {
      {1.5, 50, {{ExclusiveRect(100, 50, 150, 70), QColor(0, 255, 0)}}},
      {-0.1, 50, {{ExclusiveRect(100, 50, 150, 70), QColor(255, 0, 0)}}},
      {NAN, 50, {{ExclusiveRect(100, 50, 150, 70), white}}},
      {0.5, 51, {{ExclusiveRect(100, 50, 151, 70), white}}},
      {1, 50, {{ExclusiveRect(100, 50, 150, 70), white}, {ExclusiveRect(125, 50, 150, 70), QColor(0, 255, 0)}}},
      {0, 51, {{ExclusiveRect(100, 50, 151, 70), white}, {ExclusiveRect(100, 50, 126, 70), QColor(255, 0, 0)}}},
      // halves to even: 12.5 -> 12 and 127.5 -> 128
      {0.25, 50, {{ExclusiveRect(100, 50, 150, 70), white}, {ExclusiveRect(112, 50, 125, 70), QColor(255, 128, 128)}}},
      {0.75, 50, {{ExclusiveRect(100, 50, 150, 70), white}, {ExclusiveRect(125, 50, 138, 70), QColor(128, 255, 128)}}},
      // odd width: both bars include the middle column
      {0.9, 51, {{ExclusiveRect(100, 50, 151, 70), white}, {ExclusiveRect(125, 50, 146, 70), QColor(51, 255, 51)}}},
  };
  for (const Case& c : cases) {
    canvas.Fills.clear();
    Painter(c.Width).ShowRange(c.Value);
    // The order of the fills is compared too: white after the bar would hide it.
    EXPECT_EQ(canvas.Fills, c.Fills) << c.Value << " " << c.Width;
  }
}

TEST_F(CellTextTest, IconPlacement) {
  const QImage icon(40, 20, QImage::Format_RGB32);
  struct Case {
    TAlertGridDirection Direction;
    int ColWidth;
    QRect Expected;
  };
  // The icon is 40 by 20. In a column of 60 it is centred at 100 + 10, put at the left for
  // agdLeft, and at 160 - 40 for agdRight. In a column of 30 it shrinks in proportion to 30 by 15,
  // and (30 - 15) / 2 gives the top offset of 7.
  const std::vector<Case> cases = {
      {agdDown, 60, QRect(110, 55, 40, 20)}, {agdUp, 30, QRect(100, 57, 30, 15)},
      {agdLeft, 60, QRect(100, 55, 40, 20)}, {agdRight, 60, QRect(120, 55, 40, 20)},
  };
  for (const Case& c : cases) {
    canvas.Images.clear();
    TCellPainter(canvas, c.Direction, QRect(100, 50, c.ColWidth, 30)).ShowIcon(icon, c.ColWidth, 30);
    EXPECT_EQ(canvas.Images, std::vector<QRect>{c.Expected}) << c.Direction;
  }
}

// A narrow chart cell shows the chart's right-hand columns through the reused scratch.
TEST_F(CellTextTest, ChartCroppedFromTheRight) {
  // Each column has its own red value, at most 52 * 4 = 208, so a crop that is off by one column
  // is noticed.
  QImage chart(53, 20, QImage::Format_RGB32);
  for (int x = 0; x < 53; ++x)
    for (int y = 0; y < 20; ++y) chart.setPixel(x, y, qRgb(x * 4, y, 0));
  QImage scratch;
  Painter(53, 30).ShowChart(chart, 53, scratch);
  // A chart that fits is drawn directly and leaves the scratch image untouched.
  EXPECT_TRUE(scratch.isNull());
  Painter(40, 30).ShowChart(chart, 53, scratch);
  ASSERT_EQ(scratch.size(), QSize(40, 20));
  // 53 - 40 = 13 columns are dropped on the left.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(scratch.pixel(x, 7), chart.pixel(13 + x, 7)) << x;
  // The same address after another paint of that size shows that the buffer was not allocated
  // again. constBits is used because bits could detach the image and change the address by itself.
  const uchar* bits = scratch.constBits();
  Painter(40, 30).ShowChart(chart, 53, scratch);
  EXPECT_EQ(scratch.constBits(), bits);
  // The target takes the full cell height of 30, although the chart has 20 rows.
  EXPECT_EQ(canvas.Images, (std::vector<QRect>{QRect(100, 50, 53, 30), QRect(100, 50, 40, 30),
                                              QRect(100, 50, 40, 30)}));
}

// ---- pixels of the grid ---------------------------------------------------------------

class CellPixelsTest : public AlertGridFixture {
protected:
  void SetUp() override {
    // Stopped before the grid exists and again after it is gone, so that a test does not meet
    // formatting sets left by another.
    StopFormattingSets();
    AlertGridFixture::SetUp();
    // An image missing from the map is answered as requested but not yet loaded, so a test can
    // paint the waiting state first and add the image later. The grid receives pointers into the
    // map; adding further images does not move those already there.
    SetCellIconLookup([this](const std::string& name, TIconKind kind, const QImage*& graphic,
                             TIconStatus& status) {
      const auto found = images.find({name, kind});
      graphic = found == images.end() ? nullptr : &found->second;
      status = found == images.end() ? isRequested : isLoaded;
    });
  }
  void TearDown() override {
    // The lookup refers to this fixture and its images, so it is taken away before the fixture
    // goes.
    SetCellIconLookup({});
    SetLocalClock({});
    AlertGridFixture::TearDown();
    StopFormattingSets();
  }

  void UseFormatting(const std::string& sets) {
    // Putting in the document is not enough: the grid is told to read its formatting again right
    // after.
    TConnectionTestAccess::GeneralInfoDocument(*connection) =
        FindXmlNode(ParseXml("<GI><FORMATTING>" + sets + "</FORMATTING></GI>"), {0});
    grid->FormattingChanged();
  }

  // One fixed pixel format lets the tests compare raw pixel values with those of the images they
  // built.
  QImage Grab() { return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
  QColor CentreOf(const QImage& image, int col, int row) {
    const QRect rect = grid->CellRect(col, row);
    return At(image, rect.center().x(), rect.center().y());
  }

  static QImage Solid(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
  }

  std::map<std::pair<std::string, TIconKind>, QImage> images;
};

// Every direction puts each alert's formatting colour in the cells the positions give;
// a type without an entry keeps the grid colour.
TEST_F(CellPixelsTest, DirectionsPlaceEachAlertsBackground) {
  UseFormatting("<LIST_2><AAA BG_COLOR='#FF0000'/><BBB BG_COLOR='#0000FF'/></LIST_2>");
  TAlertRecords alerts = MakeAlerts(3);
  alerts[0].AlertType = "AAA";
  alerts[1].AlertType = "BBB";
  alerts[2].AlertType = "CCC";
  grid->AlertsArrived(alerts, false);
  const std::map<std::string, QColor> colours = {
      {"AAA", QColor(255, 0, 0)}, {"BBB", QColor(0, 0, 255)}, {"CCC", grid->Color()}};
  const int n = grid->Alerts().Count();
  ASSERT_EQ(n, 3);
  for (TAlertGridDirection direction : {agdDown, agdUp, agdLeft, agdRight}) {
    // The blank column comes first, so the centre pixel read for each alert shows background and
    // not text.
    grid->ApplyWindowLayout({{cdBlank, 50}, {cdSymbol, 50}}, direction, "LIST_2");
    const QImage image = Grab();
    for (int i = 0; i < n; ++i) {
      // Index 0 belongs to no alert in any of the directions. With three alerts, alert 0 is at 1
      // for agdDown and agdRight and at 3 for agdUp and agdLeft.
      const QPoint cell = direction == agdDown ? QPoint(0, i + 1)
                          : direction == agdUp ? QPoint(0, n - i)
                          : direction == agdLeft ? QPoint(n - i, 0)
                                                 : QPoint(i + 1, 0);
      EXPECT_EQ(CentreOf(image, cell.x(), cell.y()), colours.at(grid->Alerts().Get(i).AlertType))
          << "direction " << direction << " alert " << i;
    }
  }
}

// Before the texture arrives the cell is plain grid colour with the grid's text colour;
// once loaded the texture is tiled from the widget's origin and the font colour applies.
TEST_F(CellPixelsTest, TextureTilesFromTheWidgetOrigin) {
  UseFormatting("<LIST_2><NHP BG_IMAGE='t/paper.gif' BG_COLOR='#FF0000' FG_COLOR='#00FF00'/></LIST_2>");
  grid->ApplyWindowLayout({{cdBlank, 50}, {cdSymbol, 80}}, agdDown, "LIST_2");
  grid->AlertsArrived({MakeAlert("WWWWWW")}, false);
  // The limits leave room for the blended pixels at the edges of smoothed glyphs.
  auto greenish = [](const QImage& image, const QRect& rect) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QColor c(image.pixel(x, y));
        if (c.green() > 150 && c.red() < 100 && c.blue() < 100) return true;
      }
    return false;
  };
  QImage image = Grab();
  // The entry's red BG_COLOR is not used while its texture is still on the way.
  EXPECT_EQ(CentreOf(image, 0, 1), grid->Color());
  EXPECT_FALSE(greenish(image, grid->CellRect(1, 1)));

  QImage texture(8, 8, QImage::Format_RGB32);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) texture.setPixel(x, y, qRgb(x * 30, y * 30, 100));
  // The image is stored under the bare file name, without the directory that the formatting entry
  // gives. The next paint picks it up with no further notice to the grid.
  images[{"paper.gif", ikTexture}] = texture;
  image = Grab();
  const QRect blank = grid->CellRect(0, 1);
  // The remainders are taken of viewport coordinates, not of offsets in the cell, so a pattern
  // restarted at each cell would fail unless the cell began on a multiple of 8.
  for (const QPoint& p : {blank.topLeft(), blank.center(), blank.bottomRight()})
    EXPECT_EQ(image.pixel(p), texture.pixel(p.x() % 8, p.y() % 8)) << p.x() << "," << p.y();
  EXPECT_TRUE(greenish(image, grid->CellRect(1, 1)));
}

TEST_F(CellPixelsTest, HeaderRaisedEdgeAndEmptyList) {
  grid->ApplyWindowLayout({{cdBlank, 50}, {cdSymbol, 50}}, agdDown, "LIST_2");
  // Passing through rgb() gives the palette colours the same 8-bit opaque form as colours read
  // from pixels; QColor compares finer parts than that.
  const QColor light(grid->palette().color(QPalette::Light).rgb());
  const QColor dark(grid->palette().color(QPalette::Dark).rgb());
  // If the edge colours matched the header's own, the checks below could not tell an edge from
  // none.
  ASSERT_NE(light, grid->FixedColor());
  ASSERT_NE(dark, grid->FixedColor());
  QImage image = Grab();
  const QRect header = grid->CellRect(0, 0);
  EXPECT_EQ(At(image, header.left(), header.top()), light);
  // One pixel above the lower corner, and below the upper one for the dark side: the two edges
  // meet in those corners, and the test leaves open which of them wins there.
  EXPECT_EQ(At(image, header.left(), header.bottom() - 1), light);
  EXPECT_EQ(At(image, header.right(), header.bottom()), dark);
  EXPECT_EQ(At(image, header.right(), header.top() + 1), dark);
  EXPECT_EQ(At(image, header.left() + 1, header.top() + 1), grid->FixedColor());
  // Without alerts there is still a row below the header, painted in the plain grid colour.
  EXPECT_EQ(CentreOf(image, 0, 1), grid->Color());
  EXPECT_EQ(CentreOf(image, 1, 1), grid->Color());

  grid->CellPainter().Ctl3D = false;
  image = Grab();
  EXPECT_EQ(At(image, header.left(), header.top()), grid->FixedColor());
  EXPECT_EQ(At(image, header.right(), header.bottom()), grid->FixedColor());
}

// The age bar, the range bar, the icon and the cropped weekly chart in their cells.
TEST_F(CellPixelsTest, BarsIconAndChart) {
  SetLocalClock([] { return 45000.5; });
  // With the clock fixed and no server offset, the alert made 60 seconds earlier has an age of
  // exactly 60 seconds.
  TConnectionTestAccess::ServerTimeOffset(*connection) = 0;
  grid->ApplyWindowLayout({{cdAge, 51}, {cdDailyRange, 50}, {cdIcon, 40}, {cdWeeklyChart, 40}},
                          agdDown, "LIST_2");
  TAlertRecord alert = MakeAlert("A.B", 45000.5 - 60 / 86400.0);
  alert.DayRange = 0.25;
  grid->AlertsArrived({alert}, false);
  images[{"NHP.gif", ikAlert}] = Solid(40, 20, QColor(255, 0, 255));
  QImage chart(53, 20, QImage::Format_RGB32);
  for (int x = 0; x < 53; ++x)
    for (int y = 0; y < 20; ++y) chart.setPixel(x, y, qRgb(x * 4, 0, 255 - x * 4));
  // The chart is looked up by the encoded symbol; the dot in "A.B" makes the test go through that
  // encoding.
  images[{"W_" + FileNameEncode("A.B") + ".gif", ikWeeklyChart}] = chart;
  const QImage image = Grab();

  const QRect age = grid->CellRect(0, 1);
  const int mid = age.center().y();
  const QColor black(0, 0, 0), blue(0, 0, 255), white(255, 255, 255), pink(255, 128, 128);
  // An age of 60 seconds gives 12 columns, the last of which is covered by blue, so black ends at
  // offset 10.
  EXPECT_EQ(At(image, age.left() + 10, mid), black);
  EXPECT_EQ(At(image, age.left() + 11, mid), blue);
  EXPECT_EQ(At(image, age.right(), mid), blue);

  const QRect range = grid->CellRect(1, 1);
  ASSERT_EQ(range.width(), 50);
  // A range of 0.25 in 50 pixels puts the bar from 12 (12.5 rounded to even) up to the middle at
  // 25, so offsets 12 and 24 are its first and last columns.
  EXPECT_EQ(At(image, range.left() + 11, mid), white);
  EXPECT_EQ(At(image, range.left() + 12, mid), pink);
  EXPECT_EQ(At(image, range.left() + 24, mid), pink);
  EXPECT_EQ(At(image, range.left() + 25, mid), white);

  const QRect icon = grid->CellRect(2, 1);
  const int iconTop = icon.top() + (icon.height() - 20) / 2;
  EXPECT_EQ(At(image, icon.left(), iconTop), QColor(255, 0, 255));
  EXPECT_EQ(At(image, icon.right(), iconTop + 19), QColor(255, 0, 255));
  // The pixel above the icon can be checked only when the row is higher than the icon.
  if (iconTop > icon.top()) {
    EXPECT_NE(At(image, icon.left(), iconTop - 1), QColor(255, 0, 255));
  }

  const QRect weekly = grid->CellRect(3, 1);
  ASSERT_EQ(weekly.width(), 40);
  for (int x : {0, 1, 20, 39})
    EXPECT_EQ(image.pixel(weekly.left() + x, weekly.center().y()), chart.pixel(13 + x, 0)) << x;
}

// The lines kept between paints follow the grid's font: after a font change that keeps
// the cell's size, a grid paints its description as one that had the font from the start.
TEST_F(CellPixelsTest, DescriptionLinesFollowTheFont) {
  TAlertRecord alert = MakeAlert("S");
  alert.Description = "one two three four five six seven eight nine ten";
  QFont small = grid->font();
  small.setPixelSize(10);
  QFont big = small;
  big.setPixelSize(14);
  auto show = [&](TAlertGrid& shown, const QFont& font) {
    shown.setFont(font);
    shown.ApplyWindowLayout({{cdIcon, 40}, {cdDescription, 90}}, agdDown, "LIST_2");
    shown.AlertsArrived({alert}, false);
    test_support::ProcessPostedEvents();
  };
  // Painting with the small font first fills the line cache; without it the font change would have
  // nothing stale to show.
  show(*grid, small);
  const QSize cell = grid->CellRect(1, 1).size();
  Grab();
  grid->setFont(big);
  test_support::ProcessPostedEvents();
  ASSERT_EQ(grid->CellRect(1, 1).size(), cell);  // the rows keep the icon's height

  TAlertPanel otherPanel(&host);
  // Equal geometry makes the cells coincide, so the two viewports can be compared pixel by pixel.
  otherPanel.setGeometry(panel->geometry());
  auto* other = new TAlertGrid(&otherPanel);
  otherPanel.show();
  show(*other, big);
  ASSERT_EQ(other->CellRect(1, 1), grid->CellRect(1, 1));
  EXPECT_EQ(Grab(), other->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A field longer than a cell shows is reported once for the grid, on a later turn.
TEST_F(CellPixelsTest, CutFieldReportedOnce) {
  grid->ApplyWindowLayout({{cdSymbol, 50}, {cdDescription, 100}}, agdDown, "LIST_2");
  test_support::ProcessPostedEvents();
  const std::string report = "is painted from its first " + std::to_string(kMaxPaintedTextLength);
  const int before = Occurrences(DebugText(), report);
  TAlertRecords alerts = MakeAlerts(2);
  // Both alerts are cut and both are painted twice below, which still has to give a single report.
  for (TAlertRecord& alert : alerts) alert.Description.assign(1 << 20, 'W');
  grid->AlertsArrived(alerts, false);
  Grab();
  Grab();
  test_support::ProcessPostedEvents();
  EXPECT_EQ(Occurrences(DebugText(), report), before + 1);
  EXPECT_NE(DebugText().find("a Description of 1048576 bytes"), std::string::npos);
}

// In agdRight the icon sits against the right edge of its alert column.
TEST_F(CellPixelsTest, IconAgainstTheRightEdge) {
  grid->ApplyWindowLayout({{cdIcon, 20}, {cdSymbol, 20}}, agdRight, "LIST_2");
  grid->AlertsArrived({MakeAlert("S")}, false);
  images[{"NHP.gif", ikAlert}] = Solid(40, 20, QColor(255, 0, 255));
  const QRect cell = grid->CellRect(1, 0);
  // Keeps the pixel 40 columns left of the right edge inside the cell, where it must show the grid
  // colour.
  ASSERT_GT(cell.width(), 41);
  const QImage image = Grab();
  const int y = cell.top() + (cell.height() - 20) / 2 + 5;
  EXPECT_EQ(At(image, cell.right(), y), QColor(255, 0, 255));
  // The icon is 40 wide, so it covers the columns from right - 39 to right.
  EXPECT_EQ(At(image, cell.right() - 39, y), QColor(255, 0, 255));
  EXPECT_EQ(At(image, cell.right() - 40, y), grid->Color());
}

}  // namespace
