// Status frames: the light by status report, the fading mark strip read back as pixels,
// the ring of messages in the plain-text hint, reset by double click, and list membership.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include "ConnectionTestAccess.h"
#include "QuietConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/StatusFrames.h"

namespace {

constexpr int kStripLeft = 8;  // the strip's place inside a frame of the default size
constexpr int kStripTop = 4;
const QPoint kLightCentre(113 + 8, 4 + 8);

enum class Light { Yellow, Green, Red, Other };

// Which ball a pixel belongs to, by its dominant channels.
Light ClassifyLight(QRgb pixel) {
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  if (r > 150 && g > 150 && b < 100) return Light::Yellow;
  if (g > 120 && r < 80 && b < 80) return Light::Green;
  if (r > 150 && g < 80 && b < 80) return Light::Red;
  return Light::Other;
}

const char* LightName(Light light) {
  switch (light) {
    case Light::Yellow: return "yellow";
    case Light::Green: return "green";
    case Light::Red: return "red";
    default: return "other";
  }
}

// The kinds of the non-empty marks, oldest first: "G", "Y" or "R" each.
std::string MarkKinds(const TStatusFrame& frame) {
  std::string kinds;
  for (const auto& mark : frame.Marks())
    if (mark.Kind != mkNone) kinds += "?RYG"[mark.Kind & 3];
  return kinds;
}

// A fresh connection object and status-frame list per test, with the connection's timer
// stopped; frames made by Frame() have their own timer stopped too, so ticks come only
// from the test.
class StatusFramesTest : public ::testing::Test {
protected:
  void SetUp() override {
    connection = test_support::NewQuietConnection();
    StartStatusFrames();
  }
  void TearDown() override {
    frames.clear();
    StopStatusFrames();
    FreeAllAlertsConnection();
    SetLocalClock(nullptr);
  }

  TStatusFrame& Frame() {
    frames.push_back(std::make_unique<TStatusFrame>());
    frames.back()->Timer()->stop();
    return *frames.back();
  }
  void Report(TStatusKind kind, const std::string& text = "") {
    ASSERT_TRUE(connection->OnStatus);
    connection->OnStatus(kind, text);
  }
  static QImage Grab(TStatusFrame& frame) { return frame.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  TAllAlertsConnection* connection = nullptr;
  std::vector<std::unique_ptr<TStatusFrame>> frames;
};

TEST(MarkColor, BrightnessAndKind) {
  struct Case {
    int brightness;
    uint8_t kind;
    uint32_t expected;  // red in the low byte
  };
  const Case cases[] = {
      {255, mkRed, 0x0000FF},    {255, mkYellow, 0x00FFFF}, {255, mkGreen, 0x00FF00},
      {128, mkGreen, 0x008000},  {300, mkYellow, 0x00FFFF}, {-5, mkRed, 0},
      {0, mkGreen, 0},           {200, mkNone, 0},          {200, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkColor(c.brightness, c.kind), c.expected) << c.brightness << " kind " << int(c.kind);
}

// The form's layout, its anchoring to the right, and the running 100 ms timer.
TEST_F(StatusFramesTest, LayoutAnchoredRightWithRunningTimer) {
  TStatusFrame frame;
  EXPECT_EQ(frame.size(), QSize(134, 25));
  EXPECT_EQ(frame.CurrentStatusRed()->geometry(), QRect(113, 4, 17, 17));
  EXPECT_EQ(frame.CurrentStatusGreen()->geometry(), QRect(113, 4, 17, 17));
  EXPECT_EQ(frame.PaintBox()->geometry(), QRect(8, 4, 104, 17));
  EXPECT_TRUE(frame.Timer()->isActive());
  EXPECT_EQ(frame.Timer()->interval(), 100);

  frame.show();
  frame.resize(200, 40);
  EXPECT_EQ(frame.CurrentStatusYellow()->geometry(), QRect(179, 4, 17, 17));
  EXPECT_EQ(frame.PaintBox()->geometry(), QRect(74, 4, 104, 17));
}

// Status reports reach the frame through the connection's OnStatus; after a tick exactly
// one light is shown and the grabbed frame has that colour where the light stands.
TEST_F(StatusFramesTest, LightAndMarksByStatusReports) {
  struct Case {
    const char* name;
    bool disconnectedAtCreation;
    std::vector<int> kinds;
    Light light;
    const char* marks;
  };
  const Case cases[] = {
      {"no report", false, {}, Light::Green, ""},
      {"success", false, {skNetworkSuccess}, Light::Green, "G"},
      {"failure", false, {skNetworkFailure}, Light::Yellow, "Y"},
      {"failure then success", false, {skNetworkFailure, skNetworkSuccess}, Light::Green, "YG"},
      {"disconnected with marks", false, {skNetworkSuccess, skDisconnectedForGood}, Light::Red, "GR"},
      {"disconnected twice", false, {skNetworkSuccess, skDisconnectedForGood, skDisconnectedForGood},
       Light::Red, "GR"},
      {"disconnected without marks", false, {skDisconnectedForGood}, Light::Red, ""},
      {"reset after red mark", false, {skNetworkSuccess, skDisconnectedForGood, skReset}, Light::Yellow, "GR"},
      {"success after reset", false,
       {skNetworkSuccess, skDisconnectedForGood, skReset, skNetworkSuccess}, Light::Green, "GRG"},
      {"unknown kind", false, {7}, Light::Green, ""},
      {"created disconnected", true, {}, Light::Red, ""},
      {"created disconnected, then reset", true, {skReset}, Light::Green, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionTestAccess::DisconnectedForGood(*connection) = c.disconnectedAtCreation;
    TStatusFrame& frame = Frame();
    for (int kind : c.kinds) Report(static_cast<TStatusKind>(kind));
    frame.TimerTick();

    EXPECT_EQ(!frame.CurrentStatusRed()->isHidden(), c.light == Light::Red);
    EXPECT_EQ(!frame.CurrentStatusYellow()->isHidden(), c.light == Light::Yellow);
    EXPECT_EQ(!frame.CurrentStatusGreen()->isHidden(), c.light == Light::Green);
    EXPECT_STREQ(LightName(ClassifyLight(Grab(frame).pixel(kLightCentre))), LightName(c.light));
    EXPECT_EQ(MarkKinds(frame), c.marks);
    frames.clear();
  }
}

// Expected colours of one mark box: its left and top edges, right and bottom edges, inside.
struct MarkPixels {
  QRgb leftTop;
  QRgb rightBottom;
  QRgb inside;
};

// Checks the box of a mark whose left edge is at strip x, and the black gap after it.
void ExpectMarkAt(const QImage& image, int x, const MarkPixels& expected) {
  auto at = [&](int sx, int sy) { return image.pixel(kStripLeft + sx, kStripTop + sy) & 0xFFFFFF; };
  const QRgb leftTop = expected.leftTop & 0xFFFFFF;
  const QRgb rightBottom = expected.rightBottom & 0xFFFFFF;
  const QRgb inside = expected.inside & 0xFFFFFF;
  EXPECT_EQ(at(x, 15), leftTop) << "bottom left corner, x " << x;
  EXPECT_EQ(at(x, 8), leftTop) << "left edge";
  EXPECT_EQ(at(x, 1), leftTop) << "top left corner";
  EXPECT_EQ(at(x + 2, 1), leftTop) << "top edge";
  EXPECT_EQ(at(x + 3, 1), rightBottom) << "top right corner";
  EXPECT_EQ(at(x + 3, 14), rightBottom) << "right edge";
  EXPECT_EQ(at(x + 3, 15), rightBottom) << "bottom right corner";
  EXPECT_EQ(at(x + 1, 15), rightBottom) << "bottom edge";
  EXPECT_EQ(at(x + 1, 2), inside) << "inside, top";
  EXPECT_EQ(at(x + 2, 14), inside) << "inside, bottom";
  EXPECT_EQ(at(x + 1, 0), 0u) << "above the box";
  EXPECT_EQ(at(x + 1, 16), 0u) << "below the box";
  EXPECT_EQ(at(x + 4, 8), 0u) << "gap after the box";
}

// One mark's place and fading: new marks stand at the right end for two ticks, then the
// strip steps 7 pixels left; each tick darkens the mark by one step until it is black.
TEST_F(StatusFramesTest, NewestMarkPixelsAfterTicks) {
  struct Case {
    TStatusKind kind;
    int ticks;
    int x;
    MarkPixels pixels;
  };
  const Case cases[] = {
      {skNetworkSuccess, 0, 98, {qRgb(0, 255, 0), qRgb(0, 127, 0), qRgb(0, 191, 0)}},
      {skNetworkSuccess, 1, 98, {qRgb(0, 254, 0), qRgb(0, 127, 0), qRgb(0, 190, 0)}},
      {skNetworkSuccess, 2, 91, {qRgb(0, 253, 0), qRgb(0, 126, 0), qRgb(0, 189, 0)}},
      {skNetworkFailure, 55, 91, {qRgb(200, 200, 0), qRgb(100, 100, 0), qRgb(150, 150, 0)}},
      {skNetworkFailure, 254, 91, {qRgb(1, 1, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)}},
      {skNetworkSuccess, 256, 91, {qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)}},
      {skNetworkSuccess, 1000, 91, {qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", ticks " << c.ticks);
    TStatusFrame& frame = Frame();
    Report(c.kind);
    for (int i = 0; i < c.ticks; ++i) frame.TimerTick();
    const QImage image = Grab(frame);
    ExpectMarkAt(image, c.x, c.pixels);
    if (c.x == 91) {
      EXPECT_EQ(image.pixel(kStripLeft + 99, kStripTop + 8) & 0xFFFFFF, 0u) << "right end empty";
    }
    frames.clear();
  }
}

// A red mark is drawn in red; a sixteenth mark pushes out the oldest, and once the strip
// has stepped left the oldest place is not drawn.
TEST_F(StatusFramesTest, FullStripShiftsAndDropsOldest) {
  TStatusFrame& frame = Frame();
  Report(skNetworkFailure);  // pushed out by the fifteen below
  for (int i = 0; i < 14; ++i) Report(skNetworkSuccess);
  Report(skDisconnectedForGood);
  EXPECT_EQ(MarkKinds(frame), std::string(14, 'G') + "R");

  const MarkPixels newGreen{qRgb(0, 255, 0), qRgb(0, 127, 0), qRgb(0, 191, 0)};
  const QImage atOnce = Grab(frame);
  for (int i = 0; i < 14; ++i) ExpectMarkAt(atOnce, 7 * i, newGreen);
  const int newestX = 98;
  EXPECT_EQ(atOnce.pixel(kStripLeft + newestX + 1, kStripTop + 8) & 0xFFFFFF, 0xBF0000u) << "red mark";

  frame.TimerTick();
  frame.TimerTick();
  const QImage shifted = Grab(frame);
  const MarkPixels olderGreen{qRgb(0, 253, 0), qRgb(0, 126, 0), qRgb(0, 189, 0)};
  for (int i = 0; i < 13; ++i) ExpectMarkAt(shifted, 7 * i, olderGreen);
  EXPECT_EQ(shifted.pixel(kStripLeft + 91 + 1, kStripTop + 8) & 0xFFFFFF, 0xBD0000u) << "red mark stepped left";
  EXPECT_EQ(shifted.pixel(kStripLeft + 99, kStripTop + 8) & 0xFFFFFF, 0u);
}

// The hint's message lines: repeats counted, the ring of ten kept oldest first across its
// wrap, empty texts ignored.
TEST_F(StatusFramesTest, MessageRingInHint) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<std::string> lines;
  };
  std::vector<std::string> eleven, lastTen;
  for (int i = 0; i <= 10; ++i) eleven.push_back("m" + std::to_string(i));
  lastTen.assign(eleven.begin() + 1, eleven.end());
  std::vector<std::string> tenThenRepeat(eleven.begin(), eleven.begin() + 10);
  tenThenRepeat.push_back("m9");
  std::vector<std::string> tenThenRepeatLines(eleven.begin(), eleven.begin() + 9);
  tenThenRepeatLines.push_back("m9 (2)");
  std::vector<std::string> elevenThenRepeat = eleven;
  elevenThenRepeat.push_back("m10");
  std::vector<std::string> elevenThenRepeatLines(lastTen.begin(), lastTen.end() - 1);
  elevenThenRepeatLines.push_back("m10 (2)");

  const Case cases[] = {
      {"one", {"Connected"}, {"Connected"}},
      {"repeat", {"a", "a", "a"}, {"a (3)"}},
      {"older repeat takes a new slot", {"a", "b", "a"}, {"a", "b", "a"}},
      {"exact comparison", {"a", "A", "a "}, {"a", "A", "a "}},
      {"empty ignored", {"a", "", "a"}, {"a (2)"}},
      {"eleven keep the newest ten", eleven, lastTen},
      {"repeat across the wrap", tenThenRepeat, tenThenRepeatLines},
      {"repeat after the wrap", elevenThenRepeat, elevenThenRepeatLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStatusFrame& frame = Frame();
    for (const std::string& m : c.messages) frame.AddMessage(m);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    expected += "Last message:  ";
    EXPECT_EQ(frame.HintText().substr(0, expected.size()), expected);
    frames.clear();
  }
}

// The last line gives the local date and time; a report with an empty text adds its mark
// but leaves the hint alone.
TEST_F(StatusFramesTest, HintTimeAndEmptyReports) {
  const QDateTime fixed(QDate(2024, 3, 5), QTime(12, 34, 56));
  SetLocalClock([day = DateTimeFromQDateTime(fixed)] { return day; });
  TStatusFrame& frame = Frame();
  EXPECT_EQ(frame.HintText(), "");
  EXPECT_TRUE(frame.toolTip().isEmpty());

  Report(skNetworkFailure, "Connection refused");
  const std::string hint = frame.HintText();
  const std::string head = "Connection refused\r\nLast message:  ";
  ASSERT_EQ(hint.substr(0, head.size()), head);
  EXPECT_NE(hint.find("34:56", head.size()), std::string::npos) << hint;
  EXPECT_EQ(hint.find('\n', head.size()), std::string::npos) << hint;

  Report(skNetworkSuccess);
  EXPECT_EQ(MarkKinds(frame), "YG");
  EXPECT_EQ(frame.HintText(), hint);
}

// Server text is shown as plain text: mark-up, entities and Latin-1 bytes come out as they
// were sent when the tooltip is rendered, and the frame's children show the same hint.
TEST_F(StatusFramesTest, HintIsPlainText) {
  SetLocalClock([] { return 45356.5; });
  TStatusFrame& frame = Frame();
  const std::string nasty = "<b>bold</b> &amp; <img src=x> \"q\" 'a'   caf\xE9";
  Report(skDisconnectedForGood, nasty);
  Report(skNetworkFailure, "<i>second</i>");

  QTextDocument rendered;
  rendered.setHtml(frame.toolTip());
  QString shown = rendered.toPlainText();
  shown.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::Nbsp, QLatin1Char(' '));
  QString hint = QString::fromLatin1(frame.HintText());
  hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  EXPECT_EQ(shown, hint);
  EXPECT_TRUE(hint.startsWith(QString::fromLatin1(nasty + "\n<i>second</i>\nLast message:  ")));

  frame.show();
  const QPoint inLight = frame.CurrentStatusGreen()->rect().center();
  QHelpEvent help(QEvent::ToolTip, inLight, frame.CurrentStatusGreen()->mapToGlobal(inLight));
  QApplication::sendEvent(frame.CurrentStatusGreen(), &help);
  EXPECT_EQ(QToolTip::text(), frame.toolTip());
  QToolTip::hideText();
}

// A double click on the red light resets the connection, which clears the red state of
// every frame; other lights ignore double clicks.
TEST_F(StatusFramesTest, DoubleClickOnRedResets) {
  TStatusFrame& first = Frame();
  TStatusFrame& second = Frame();
  first.show();
  Report(skNetworkSuccess);
  Report(skDisconnectedForGood, "Disconnected by server.");
  TConnectionTestAccess::DisconnectedForGood(*connection) = true;
  first.TimerTick();
  const int64_t resets = connection->ResetCount();

  QTest::mouseDClick(first.CurrentStatusGreen(), Qt::LeftButton);
  EXPECT_EQ(connection->ResetCount(), resets);
  ASSERT_FALSE(first.CurrentStatusRed()->isHidden());
  QTest::mouseDClick(first.CurrentStatusRed(), Qt::LeftButton);

  EXPECT_EQ(connection->ResetCount(), resets + 1);
  EXPECT_FALSE(connection->DisconnectedForGood());
  EXPECT_FALSE(first.Red());
  EXPECT_FALSE(second.Red());
  first.TimerTick();
  EXPECT_FALSE(first.CurrentStatusYellow()->isHidden()) << "newest mark is the red one";
}

// Frames join the list in order of creation and leave it when destroyed, also with their
// owner; reports then reach only the live ones. Stopping the module unsubscribes.
TEST_F(StatusFramesTest, FramesLeaveListWhenDestroyed) {
  TStatusFrameList* list = GetStatusFrameList();
  ASSERT_NE(list, nullptr);
  auto owner = std::make_unique<QWidget>();
  auto* owned = new TStatusFrame(owner.get());
  TStatusFrame& kept = Frame();
  auto gone = std::make_unique<TStatusFrame>();
  EXPECT_EQ(list->Frames(), (std::vector<TStatusFrame*>{owned, &kept, gone.get()}));

  gone.reset();
  owner.reset();
  EXPECT_EQ(list->Frames(), std::vector<TStatusFrame*>{&kept});
  Report(skNetworkFailure, "lost");
  EXPECT_EQ(MarkKinds(kept), "Y");

  StopStatusFrames();
  EXPECT_FALSE(connection->OnStatus);
  EXPECT_EQ(GetStatusFrameList(), nullptr);
  frames.clear();  // destroyed after the list: nothing to leave
}

}  // namespace
