// Icon downloads from the simulated server: statuses, the queue, the 50 holders, the
// closed dispatcher after a failure, bodies that cannot be stored, flushes and repaints.
#include <map>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include "AlertDataFixture.h"
#include "ConnectionTestAccess.h"
#include "GifMaker.h"
#include "alert_data/AlertIcons.h"
#include "alert_data/IconDispatch.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;

struct THeldDownload {
  QPointer<TSimConnection> Connection;
  int32_t Id;
  std::string Path;
};

class PaintCounter : public QWidget {
public:
  int Paints = 0;

protected:
  void paintEvent(QPaintEvent*) override { ++Paints; }
};

class AlertIconsTest : public AlertDataFixture {
protected:
  void SetUp() override {
    AlertDataFixture::SetUp();
    StartAlertIcons();
    IconDispatch()->Timer()->stop();
    server.SetHandler("download", [this](TSimConnection& c, const TSimRequest& r) {
      downloads.push_back(r);
      const std::string path = r.Value("location") + r.Value("file");
      if (holding) held.push_back({&c, r.Id, path});
      else c.Reply(r.Id, BodyFor(path));
    });
  }
  void TearDown() override {
    StopAlertIcons();
    AlertDataFixture::TearDown();
  }

  std::string BodyFor(const std::string& path) const {
    const auto found = bodies.find(path);
    return found != bodies.end() ? found->second : MakeServerImage(path).value_or("");
  }

  TIconStatus Lookup(const std::string& name, TIconKind kind = ikAlert, bool background = false,
                     const QImage** image = nullptr) {
    const QImage* graphic = nullptr;
    TIconStatus status = isNotRequested;
    GetIcon(name, kind, graphic, status, background);
    if (image) *image = graphic;
    return status;
  }
  bool WaitForStatus(const std::string& name, TIconKind kind, TIconStatus wanted) {
    return WaitUntil([&] { return Lookup(name, kind) == wanted; });
  }
  bool WaitForDownloads(size_t count) {
    return WaitUntil([&] { return downloads.size() >= count; });
  }
  int InFlight() const { return kIconRequestHolders - IconDispatch()->FreeHolderCount(); }
  // Answers held download `index` with the file for its path.
  void Answer(size_t index) {
    ASSERT_LT(index, held.size());
    ASSERT_TRUE(held[index].Connection);
    held[index].Connection->Reply(held[index].Id, BodyFor(held[index].Path));
  }
  // Lets an image be stored, so that the dispatcher is open.
  void OpenDispatcher() {
    Lookup("seed.gif");
    ASSERT_TRUE(WaitForStatus("seed.gif", ikAlert, isLoaded));
    ASSERT_TRUE(IconDispatch()->Open());
  }

  std::vector<TSimRequest> downloads;
  std::vector<THeldDownload> held;
  std::map<std::string, std::string> bodies;
  bool holding = false;
};

TEST_F(AlertIconsTest, FirstLookupSendsOneDownloadAndStoredIconStaysLoaded) {
  holding = true;
  const QImage* image = reinterpret_cast<const QImage*>(1);
  EXPECT_EQ(Lookup("NHP.gif", ikAlert, false, &image), isNotRequested);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(InFlight(), 1);  // sent at once
  ASSERT_TRUE(WaitForDownloads(1));
  const std::vector<TSimPair> pairs = {{"command", "download"}, {"location", "/Alerts/"}, {"file", "NHP.gif"}};
  EXPECT_EQ(downloads[0].Pairs, pairs);

  EXPECT_EQ(Lookup("NHP.gif"), isRequested);
  Answer(0);
  ASSERT_TRUE(WaitForStatus("NHP.gif", ikAlert, isLoaded));
  ASSERT_EQ(Lookup("NHP.gif", ikAlert, false, &image), isLoaded);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(40, 20));
  EXPECT_EQ(image->pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image->pixel(20, 10), 0xFF000000u | ServerImageColour("NHP.gif"));

  IconDispatch()->SendRequests();
  TIconStatus status = isNotRequested;
  GetAlertIcon("NHP", image, status, true);
  EXPECT_EQ(status, isLoaded);
  EXPECT_EQ(InFlight(), 0);
  ProcessPostedEvents();
  EXPECT_EQ(downloads.size(), 1u);
}

// What ends an icon for good, and how many downloads it takes.
TEST_F(AlertIconsTest, RepliesThatCannotBeStoredEndAsUnavailable) {
  const std::string noFrame = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13) + ";";
  const struct {
    const char* name;
    std::string body;
    size_t downloads;
    TIconStatus final;
    QSize size;
  } cases[] = {
      {"empty.gif", "", 1, isUnavailable, {}},
      {"text.gif", "<html>not found</html>", kMaxUnreadableReplies, isUnavailable, {}},
      {"cut.gif", MakeServerImage("/Alerts/x.gif")->substr(0, 12), kMaxUnreadableReplies, isUnavailable, {}},
      {"noframe.gif", noFrame, kMaxUnreadableReplies, isUnavailable, {}},
      {"small.gif", EncodeGif(16, 16, std::vector<uint8_t>(256, 1), {0, 0x00FF00}), 1, isLoaded, {40, 20}},
      {"large.gif", EncodeGif(90, 45, std::vector<uint8_t>(90 * 45, 1), {0, 0x00FF00}), 1, isLoaded, {40, 20}},
  };
  for (const auto& c : cases) {
    downloads.clear();
    bodies["/Alerts/" + std::string(c.name)] = c.body;
    EXPECT_EQ(Lookup(c.name), isNotRequested);
    ASSERT_TRUE(WaitUntil([&] { return Lookup(c.name) == c.final && InFlight() == 0; })) << c.name;
    for (int tick = 0; tick < 3; ++tick) IconDispatch()->SendRequests();
    EXPECT_EQ(InFlight(), 0) << c.name;
    ProcessPostedEvents();
    EXPECT_EQ(downloads.size(), c.downloads) << c.name;
    const QImage* image = nullptr;
    EXPECT_EQ(Lookup(c.name, ikAlert, false, &image), c.final) << c.name;
    EXPECT_EQ(image ? image->size() : QSize(), c.size) << c.name;
  }
}

// The lines that reached the shared debug window, written or still waiting.
int ReportsNaming(const std::string& text) {
  const TMiscDebugWindow* window = SharedDebugWindow();
  if (!window) return 0;
  int count = 0;
  const std::string all = window->Lines().join("\n").toStdString() + "\n" + window->PendingText();
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
  return count;
}

// Every kind's download takes a reply as long as the largest image taken needs; a longer
// one is dropped as it arrives (reported once) and its icon is unavailable without another
// download, though the image in it would have decoded. Other icons of the kind still load.
TEST_F(AlertIconsTest, RepliesLongerThanTheLargestImageAreDroppedUnread) {
  FreeSharedDebugWindow();
  std::vector<uint8_t> noise(static_cast<size_t>(kMaxImageSide) * kMaxImageSide);
  uint32_t seed = 1;
  for (uint8_t& pixel : noise) pixel = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  std::vector<uint32_t> greys(256);
  for (uint32_t i = 0; i < greys.size(); ++i) greys[i] = i * 0x010101u;
  const std::string largest = EncodeGif(kMaxImageSide, kMaxImageSide, noise, greys);  // noise compresses worst
  ASSERT_LE(largest.size(), kMaxIconReplyBytes);
  bodies["/Texture/largest"] = largest;
  const QImage* image = nullptr;
  Lookup("largest", ikTexture);
  ASSERT_TRUE(WaitForStatus("largest", ikTexture, isLoaded));
  ASSERT_EQ(Lookup("largest", ikTexture, false, &image), isLoaded);
  EXPECT_EQ(image->size(), QSize(kMaxImageSide, kMaxImageSide));

  const struct {
    TIconKind kind;
    const char *folder, *overlong, *normal;
  } cases[] = {{ikAlert, "/Alerts/", "LONG.gif", "NHP.gif"},
               {ikTexture, "/Texture/", "long", "paper"},
               {ikWeeklyChart, "/GifCharts/", "W_LONG.gif", "W_IBM.gif"},
               {ikDailyChart, "/GifCharts/", "D_LONG.gif", "D_IBM.gif"},
               {ikFilter, "/Filters/", "long.gif", "wsf_vol.gif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlong);
    downloads.clear();
    std::string padded = BodyFor(c.folder + std::string(c.normal));
    padded.resize(kMaxIconReplyBytes + 1, '\0');  // bytes after the image's end
    EXPECT_FALSE(DecodeGifBody(padded).isNull());
    bodies[c.folder + std::string(c.overlong)] = padded;
    Lookup(c.overlong, c.kind);
    Lookup(c.normal, c.kind);
    ASSERT_TRUE(WaitUntil([&] { return Lookup(c.overlong, c.kind) == isUnavailable && InFlight() == 0; }));
    for (int tick = 0; tick < 3; ++tick) IconDispatch()->SendRequests();
    ProcessPostedEvents();
    EXPECT_EQ(downloads.size(), 2u);
    EXPECT_EQ(Lookup(c.normal, c.kind), isLoaded);
    EXPECT_EQ(IconContainer(c.kind)->GetBitmap(c.overlong), nullptr);
  }
  EXPECT_EQ(ReportsNaming("is longer than the request takes (" + std::to_string(kMaxIconReplyBytes) + " bytes)"),
            std::size(cases));
}

// The same name under two kinds is two icons, downloaded from two folders.
TEST_F(AlertIconsTest, KindsKeepTheirOwnIconsAndFolders) {
  for (TIconKind kind : {ikAlert, ikFilter, ikWeeklyChart, ikDailyChart, ikTexture}) Lookup("W_X.gif", kind);
  ASSERT_TRUE(WaitForDownloads(5));
  std::vector<std::string> locations;
  for (const TSimRequest& r : downloads) locations.push_back(r.Value("location"));
  EXPECT_EQ(locations, (std::vector<std::string>{"/Alerts/", "/Filters/", "/GifCharts/", "/GifCharts/", "/Texture/"}));
  const QImage* image = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return Lookup("W_X.gif", ikDailyChart, false, &image) == isLoaded; }));
  EXPECT_EQ(image->size(), QSize(66, 20));
  ASSERT_TRUE(WaitUntil([&] { return Lookup("W_X.gif", ikTexture, false, &image) == isLoaded; }));
  EXPECT_EQ(image->size(), QSize(kServerTextureSize, kServerTextureSize));
  EXPECT_EQ(IconContainer(ikAlert)->NameCount(), 1);
  EXPECT_EQ(IconContainer(ikFilter)->NameCount(), 1);
}

// With every holder busy new icons wait in the queue: background ones at the back,
// foreground ones at the front, and a later foreground lookup moves a waiting icon forward.
TEST_F(AlertIconsTest, FiftyInFlightAndTheQueueOrder) {
  holding = true;
  for (int i = 0; i < kIconRequestHolders; ++i) Lookup("busy" + std::to_string(i) + ".gif");
  EXPECT_EQ(InFlight(), kIconRequestHolders);
  Lookup("back1.gif", ikAlert, true);
  Lookup("back2.gif", ikAlert, true);
  Lookup("front.gif");
  Lookup("back1.gif", ikAlert, true);  // keeps its place
  Lookup("back2.gif");                 // moves to the front
  EXPECT_EQ(Lookup("front.gif"), isNotRequested);
  ASSERT_TRUE(WaitForDownloads(kIconRequestHolders));
  IconDispatch()->SendRequests();
  EXPECT_EQ(InFlight(), kIconRequestHolders);

  std::vector<std::string> next;
  for (size_t answered = 0; answered < 3; ++answered) {
    Answer(answered);
    ASSERT_TRUE(WaitForDownloads(kIconRequestHolders + answered + 1));
    next.push_back(downloads.back().Value("file"));
    EXPECT_EQ(InFlight(), kIconRequestHolders);
  }
  EXPECT_EQ(next, (std::vector<std::string>{"front.gif", "back2.gif", "back1.gif"}));
}

// After a failure only one download leaves per call (lookup or tick), failed icons first,
// until an image is stored; then every free holder is used again.
TEST_F(AlertIconsTest, AfterAFailureOneDownloadPerCallUntilAnImageIsStored) {
  OpenDispatcher();
  holding = true;
  for (int i = 0; i < 5; ++i) Lookup("f" + std::to_string(i) + ".gif");
  EXPECT_EQ(InFlight(), 5);
  ASSERT_TRUE(WaitForDownloads(6));
  held.front().Connection->Close();
  ASSERT_TRUE(WaitUntil([&] { return InFlight() == 0; }));
  EXPECT_FALSE(IconDispatch()->Open());
  EXPECT_EQ(Lookup("f0.gif"), isReplied);
  TConnectionTestAccess::CheckSession(*connection);  // the closed session goes

  held.clear();
  downloads.clear();
  IconDispatch()->SendRequests();  // the tick
  EXPECT_EQ(InFlight(), 1);
  Lookup("late.gif", ikAlert, true);  // joins the back, behind the failed icons
  EXPECT_EQ(InFlight(), 2);
  IconDispatch()->SendRequests();
  EXPECT_EQ(InFlight(), 3);
  ASSERT_TRUE(WaitForDownloads(3));
  for (const TSimRequest& r : downloads) EXPECT_NE(r.Value("file"), "late.gif");

  Answer(0);
  ASSERT_TRUE(WaitUntil([&] { return IconDispatch()->Open(); }));
  EXPECT_EQ(InFlight(), 2 + 3);  // the two held plus the rest of the queue
  ASSERT_TRUE(WaitForDownloads(6));
}

// Chart expiry forgets the charts, cancels their downloads in flight and leaves the other
// kinds alone.
TEST_F(AlertIconsTest, ExpiringChartsFlushesOnlyTheChartKinds) {
  Lookup("NHP.gif");
  Lookup("W_IBM.gif", ikWeeklyChart);
  Lookup("D_IBM.gif", ikDailyChart);
  Lookup("wsf_x.gif", ikFilter);
  ASSERT_TRUE(WaitUntil([&] { return Lookup("D_IBM.gif", ikDailyChart) == isLoaded && InFlight() == 0; }));
  holding = true;
  Lookup("W_MSFT.gif", ikWeeklyChart);
  ASSERT_TRUE(WaitForDownloads(5));

  TConnectionTestAccess::GeneralInfo(*connection).ExpireCharts();
  EXPECT_EQ(InFlight(), 0);
  EXPECT_EQ(IconContainer(ikWeeklyChart)->NameCount(), 0);
  EXPECT_EQ(IconContainer(ikDailyChart)->NameCount(), 0);
  Answer(0);  // a cancelled download stores nothing
  ProcessPostedEvents();
  EXPECT_EQ(IconContainer(ikWeeklyChart)->NameCount(), 0);
  EXPECT_EQ(Lookup("NHP.gif"), isLoaded);
  EXPECT_EQ(Lookup("wsf_x.gif", ikFilter), isLoaded);
  EXPECT_EQ(Lookup("W_IBM.gif", ikWeeklyChart), isNotRequested);
  EXPECT_EQ(Lookup("W_MSFT.gif", ikWeeklyChart), isNotRequested);

  holding = false;
  ASSERT_TRUE(WaitForStatus("W_MSFT.gif", ikWeeklyChart, isLoaded));
}

// An unreadable reply is asked again at once but only up to the limit, and a flush of the
// kind gives the name a fresh start.
TEST_F(AlertIconsTest, FlushGivesAnUnavailableIconAnotherTry) {
  bodies["/Filters/bad.gif"] = "GIF89a";
  Lookup("bad.gif", ikFilter);
  ASSERT_TRUE(WaitForStatus("bad.gif", ikFilter, isUnavailable));
  EXPECT_EQ(downloads.size(), static_cast<size_t>(kMaxUnreadableReplies));
  bodies.erase("/Filters/bad.gif");
  FlushIcons({ikFilter});
  EXPECT_EQ(Lookup("bad.gif", ikFilter), isNotRequested);
  ASSERT_TRUE(WaitForStatus("bad.gif", ikFilter, isLoaded));
}

TEST_F(AlertIconsTest, RegisteredControlsRepaintWhenAnImageIsStored) {
  PaintCounter shown;
  shown.resize(50, 50);
  shown.show();
  auto gone = std::make_unique<QWidget>();
  PaintCounter twice;
  RegisterIconControl(&shown);
  RegisterIconControl(gone.get());
  RegisterIconControl(&twice);
  RegisterIconControl(&twice);
  EXPECT_EQ(IconControlCount(), 4);
  UnregisterIconControl(&twice);
  EXPECT_EQ(IconControlCount(), 2);
  gone.reset();
  ASSERT_TRUE(WaitUntil([&] { return shown.Paints > 0; }));

  const int before = shown.Paints;
  Lookup("NHP.gif");
  ASSERT_TRUE(WaitForStatus("NHP.gif", ikAlert, isLoaded));
  EXPECT_TRUE(WaitUntil([&] { return shown.Paints > before; }));
  UnregisterIconControl(&shown);
  EXPECT_EQ(IconControlCount(), 0);  // the deleted control's entry went too
}

// Past the bound the least recently looked-up icons of the kind go from the registry, the
// queue, the holders and the container together: a dropped download in flight frees its
// holder and its late reply stores nothing; a dropped icon is fetched again when next
// looked up. The drops of one tick are reported once.
TEST_F(AlertIconsTest, LeastRecentlyUsedIconsGoPastTheBound) {
  FreeSharedDebugWindow();
  OpenDispatcher();
  holding = true;
  const auto name = [](int i) { return "D_S" + std::to_string(i) + ".gif"; };
  for (int i = 0; i < kMaxIconsPerKind; ++i) Lookup(name(i), ikDailyChart);
  Lookup(name(0), ikDailyChart);  // now the most recent
  EXPECT_EQ(IconEvictionCount(), 0);
  EXPECT_EQ(InFlight(), kIconRequestHolders);
  constexpr int kExtra = kIconRequestHolders + 10;  // the dropped are in flight and queued
  for (int i = kMaxIconsPerKind; i < kMaxIconsPerKind + kExtra; ++i) Lookup(name(i), ikDailyChart);
  EXPECT_EQ(IconCount(ikDailyChart), kMaxIconsPerKind);
  EXPECT_EQ(IconEvictionCount(), kExtra);
  EXPECT_EQ(InFlight(), kIconRequestHolders);  // freed holders took the next icons

  holding = false;
  ASSERT_TRUE(WaitForDownloads(kIconRequestHolders + 1));
  for (size_t i = 0; i < held.size(); ++i) Answer(i);
  ASSERT_TRUE(WaitUntil([&] { return IconContainer(ikDailyChart)->NameCount() == kMaxIconsPerKind && InFlight() == 0; },
                        30000));
  const QImage* image = nullptr;
  EXPECT_EQ(Lookup(name(0), ikDailyChart, false, &image), isLoaded);
  for (int i = 1; i <= kExtra; ++i) EXPECT_EQ(IconContainer(ikDailyChart)->GetBitmap(name(i)), nullptr) << i;
  EXPECT_EQ(IconCount(ikDailyChart), kMaxIconsPerKind);
  EXPECT_EQ(Lookup("seed.gif"), isLoaded);  // other kinds keep theirs
  ProcessPostedEvents();
  EXPECT_EQ(ReportsNaming("Icon cache: more than"), 1);

  downloads.clear();
  EXPECT_EQ(Lookup(name(1), ikDailyChart), isNotRequested);  // fetched again, the oldest goes
  ASSERT_TRUE(WaitForStatus(name(1), ikDailyChart, isLoaded));
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_EQ(IconEvictionCount(), kExtra + 1);
  IconDispatch()->Timer()->start(1);  // a tick ends the burst: the next drop is reported
  test_support::RunEventLoopFor(20);
  IconDispatch()->Timer()->stop();
  Lookup(name(2), ikDailyChart);
  ProcessPostedEvents();
  EXPECT_EQ(ReportsNaming("Icon cache: more than"), 2);
  EXPECT_EQ(ReportsNaming("(" + std::to_string(kExtra + 2) + " dropped so far)"), 1);
}

// Large textures are bounded by their bytes: the least recently used goes once the kind
// holds more than the bound.
TEST_F(AlertIconsTest, TexturesAreBoundedByTheirBytes) {
  const int side = 1000;  // two fit with their names
  const int fit = static_cast<int>(kMaxIconBytesPerKind / (int64_t{side} * side * 4));
  for (int i = 0; i <= fit; ++i)
    bodies["/Texture/big" + std::to_string(i)] = EncodeGif(side, side, std::vector<uint8_t>(side * side, 1), {0, 0x808080});
  for (int i = 0; i <= fit; ++i) {
    Lookup("big" + std::to_string(i), ikTexture);
    ASSERT_TRUE(WaitForStatus("big" + std::to_string(i), ikTexture, isLoaded)) << i;
  }
  EXPECT_EQ(IconEvictionCount(), 1);
  EXPECT_EQ(IconCount(ikTexture), fit);
  EXPECT_EQ(IconContainer(ikTexture)->NameCount(), fit);
  EXPECT_EQ(IconContainer(ikTexture)->GetBitmap("big0"), nullptr);
  EXPECT_EQ(Lookup("big0", ikTexture), isNotRequested);
}

// Stopping the module cancels the downloads in flight; their late replies reach nothing.
TEST_F(AlertIconsTest, StoppingCancelsDownloadsInFlight) {
  holding = true;
  Lookup("a.gif");
  Lookup("b.gif", ikTexture);
  ASSERT_TRUE(WaitForDownloads(2));
  StopAlertIcons();
  EXPECT_EQ(IconDispatch(), nullptr);
  Answer(0);
  Answer(1);
  ProcessPostedEvents();
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(Lookup("a.gif"), isNotRequested);  // stopped: nothing is looked up
  for (const TPendingRequest& pending : connection->Session()->PendingRequests())
    EXPECT_TRUE(pending.Message.empty());
}

}  // namespace
