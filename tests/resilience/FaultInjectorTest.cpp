// The server-side faults of the resilience run put on the wire what they promise, and the
// injector books as unreadable exactly the alerts of the answers it spoilt.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <QTcpSocket>

#include "AlertService.h"
#include "FaultInjector.h"
#include "FloodWriter.h"
#include "SimTestClient.h"
#include "SimWireCodec.h"
#include "TestSupport.h"

using test_support::WaitUntil;

namespace {

const std::string kReply =
    "<API><DATA><WINDOW ID=\"0000000A\"><ALERT ID=\"1\" QUALITY=\"2.50\" DESCRIPTION=\"d\"/></WINDOW>"
    "</DATA><VIEW_MRU/><RESTART LAST_ID=\"1\"/></API>";

// Inflates raw deflate input from a fresh window (the stored block needs none).
std::string InflateRaw(const std::string& bytes, int& result) {
  const test_support::TInflated inflated = test_support::InflateAll(bytes, -MAX_WBITS);
  result = inflated.Result;
  return inflated.Content;
}

}  // namespace

// A stored block cut short gives out what it carries and waits for the rest.
TEST(FaultBytes, StoredBlockCutShortInflatesItsPart) {
  int result = 0;
  EXPECT_EQ(InflateRaw(fault_bytes::StoredBlock(10, "frame"), result), "frame");
  EXPECT_EQ(result, Z_OK);
  EXPECT_EQ(InflateRaw(fault_bytes::StoredBlock(5, "frame"), result), "frame");
}

// Each spoiling keeps the document's shape except for the one fault it makes.
TEST(FaultBytes, SpoiltReplies) {
  const std::string mismatched = fault_bytes::WithMismatchedEndTag(kReply).value();
  EXPECT_NE(mismatched.find("</DATUM>"), std::string::npos);
  EXPECT_EQ(mismatched.find("</DATA>"), std::string::npos);

  const std::string word = fault_bytes::WithWordQuality(kReply).value();
  EXPECT_NE(word.find("QUALITY=\"high\""), std::string::npos);
  EXPECT_EQ(word.find("2.50"), std::string::npos);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId(kReply), 1);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId("<W ID=\"7\"><A SYMBOL=\"x\"/><A ID=\"42\" QUALITY=\"1\"/></W>"), 42);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId("<W ID=\"7\"><A QUALITY=\"1\"/></W>"), std::nullopt);

  const std::string ghost = fault_bytes::WithUnknownWindow(kReply, 2).value();
  EXPECT_EQ(ghost.find(std::string("<DATA><WINDOW ID=\"") + kUnknownWindowId + "\">"), kReply.find("<DATA>"));
  EXPECT_NE(ghost.find(std::string(kGhostDescription) + " 1"), std::string::npos);
  EXPECT_NE(ghost.find("ID=\"0000000A\""), std::string::npos);

  for (const auto& spoil : {fault_bytes::WithMismatchedEndTag, fault_bytes::WithWordQuality})
    EXPECT_FALSE(spoil("<API><RESTART/></API>").has_value());
  EXPECT_FALSE(fault_bytes::WithUnknownWindow("<API/>", 1).has_value());
}

// Pieces deflated apart follow one another in one stream, and a filled piece gives exactly
// its prefix, filler and suffix: the bomb and the huge document are made that way.
TEST(FaultBytes, DeflatedPiecesJoinIntoOneStream) {
  const std::string joined = fault_bytes::DeflatedPiece("head") + fault_bytes::DeflatedFill("<a>", 'x', 300000, "</b>") +
                             fault_bytes::DeflatedFill("", '\0', 1 << 20, "");
  int result = 0;
  const std::string inflated = InflateRaw(joined, result);
  EXPECT_EQ(result, Z_OK);
  EXPECT_EQ(inflated, "head<a>" + std::string(300000, 'x') + "</b>" + std::string(1 << 20, '\0'));
  EXPECT_LT(fault_bytes::DeflatedFill("", '\0', 1 << 20, "").size(), 2000u);  // a bomb's ratio
}

// The hostile changes of an answer keep the alerts and their tags where the run reads them.
TEST(FaultBytes, HostileReplies) {
  const std::string flood = fault_bytes::WithWindowFlood(kReply, 3).value();
  EXPECT_EQ(flood.find("<DATA><WINDOW ID=\"FLOOD-1\"/><WINDOW ID=\"FLOOD-2\"/><WINDOW ID=\"FLOOD-3\"/>"),
            kReply.find("<DATA>"));
  EXPECT_NE(flood.find("ID=\"0000000A\""), std::string::npos);

  const std::string described = fault_bytes::WithLongDescription(kReply, 5).value();
  EXPECT_NE(described.find("DESCRIPTION=\"dxxxxx\""), std::string::npos);
  const std::string typed = fault_bytes::WithAlertType("<A TYPE=\"NHP\" DATA_TYPE=\"x\"/>", "HUGE7").value();
  EXPECT_EQ(typed, "<A TYPE=\"HUGE7\" DATA_TYPE=\"x\"/>");

  EXPECT_FALSE(fault_bytes::WithWindowFlood("<API/>", 1).has_value());
  EXPECT_FALSE(fault_bytes::WithLongDescription("<API/>", 1).has_value());
  EXPECT_FALSE(fault_bytes::WithAlertType("<A DATA_TYPE=\"x\"/>", "T").has_value());
  EXPECT_EQ(fault_bytes::WithNumberedAlertTypes("<A TYPE=\"NHP\" DATA_TYPE=\"x\"/><A TYPE=\"UPT\"/>", "L-").value(),
            "<A TYPE=\"L-1\" DATA_TYPE=\"x\"/><A TYPE=\"L-2\"/>");
  EXPECT_FALSE(fault_bytes::WithNumberedAlertTypes("<A DATA_TYPE=\"x\"/>", "T").has_value());
}

// A fault that needs a logged-in connection does nothing without one; an armed fault makes
// the injector busy until its answer comes, and a spoilt answer's alerts are booked.
TEST(FaultInjector, ArmsAndBooksUnreadableAlerts) {
  TSimServer server;
  ASSERT_TRUE(server.Listen());
  auto service = InstallAlertService(server);
  TFaultInjector injector(server, *service, 1);
  std::vector<EServerFault> applied;
  injector.OnApplied = [&](EServerFault kind) { applied.push_back(kind); };

  EXPECT_FALSE(injector.Inject(EServerFault::CloseAtOnce));
  EXPECT_TRUE(injector.Inject(EServerFault::MalformedXml));
  EXPECT_TRUE(injector.Busy());
  EXPECT_FALSE(injector.Inject(EServerFault::NonNumericQuality));

  sim_test::TTestClient client(server.Port());
  client.SendSession(sim_test::Request(1, {{"command", "login"}, {"username", "u"}}) +
                     sim_test::Request(2, {{"command", "set_config_info"}, {"window_id", "0000000A"},
                                           {"long_form", "WN=A"}}) +
                     sim_test::Request(3, {{"command", "get_alerts"}}));
  ASSERT_TRUE(WaitUntil([&] { return service->GenerateAlerts("0000000A", 3) == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return !applied.empty(); }));
  EXPECT_EQ(applied, std::vector<EServerFault>{EServerFault::MalformedXml});
  EXPECT_FALSE(injector.Busy());
  EXPECT_EQ(injector.UnreadableAlerts().size(), 3u);
  EXPECT_TRUE(WaitUntil([&] {
    return sim_test::InflateAll(client.Received()).Content.find("</DATUM>") != std::string::npos;
  }));

  // A word for a number spoils one alert: only that one is booked.
  EXPECT_TRUE(injector.Inject(EServerFault::NonNumericQuality));
  client.SendRaw(client.Compress(sim_test::Request(4, {{"command", "get_alerts"}})));
  ASSERT_TRUE(WaitUntil([&] { return service->GenerateAlerts("0000000A", 3) == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return applied.size() == 2; }));
  EXPECT_EQ(applied.back(), EServerFault::NonNumericQuality);
  EXPECT_EQ(injector.UnreadableAlerts().size(), 4u);

  EXPECT_TRUE(injector.Inject(EServerFault::CloseAtOnce));
  EXPECT_TRUE(client.WaitForClose());
  EXPECT_EQ(applied.back(), EServerFault::CloseAtOnce);
}

namespace {

// A client of the simulated server that inflates its stream as it comes and cuts the
// frames, counting the empty ones and keeping the start of the others, so that a flood of
// gigabytes is never held.
class TFloodReader {
public:
  struct TFrameSeen {
    int32_t Id;
    size_t Length;
    std::string Start;  // at most kKeptBodyBytes of the body
  };
  static constexpr size_t kKeptBodyBytes = 64 * 1024;
  static constexpr qint64 kReadBytes = 256 * 1024;

  explicit TFloodReader(uint16_t port) {
    inflateInit(&stream_);
    // While paused, what has come waits in the system: TCP holds the server back.
    socket_.setReadBufferSize(kReadBytes);
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.waitForConnected(5000);
  }
  ~TFloodReader() { inflateEnd(&stream_); }

  void Send(const std::string& requests, bool first = false) {
    const std::string bytes = (first ? sim_test::kPreamble : std::string()) + deflater_.Piece(requests);
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // Reads and cuts up to kReadBytes of what has arrived, unless paused (or only reads it
  // while discarding); false once the stream is broken.
  bool Read() {
    if (paused_) return ok_;
    const QByteArray data = socket_.read(kReadBytes);
    received_ += static_cast<size_t>(data.size());
    if (discarding_) return ok_;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream_.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 16];
    while (ok_ && (stream_.avail_in > 0 || stream_.avail_out == 0)) {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      const int result = inflate(&stream_, Z_SYNC_FLUSH);
      ok_ = result == Z_OK || result == Z_BUF_ERROR;
      Cut(std::string_view(buffer, sizeof buffer - stream_.avail_out));
      if (result == Z_BUF_ERROR) break;
    }
    return ok_;
  }
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    return WaitUntil([&] { return !Read() || done(); }, timeoutMs) && ok_;
  }
  void Pause(bool paused) { paused_ = paused; }
  // From now on the bytes are read and thrown away, uncut.
  void Discard() { discarding_ = true; }
  void Disconnect() { socket_.disconnectFromHost(); }

  int64_t EmptyFrames() const { return emptyFrames_; }
  // The body of the last frame has not all come yet.
  bool InFrame() const { return bodyLeft_ > 0; }
  // The last frame of `id` that has come whole, or null.
  const TFrameSeen* LastWhole(int32_t id) const {
    for (size_t i = frames_.size() - (InFrame() ? 1 : 0); i-- > 0;)
      if (frames_[i].Id == id) return &frames_[i];
    return nullptr;
  }
  const std::vector<TFrameSeen>& Frames() const { return frames_; }
  size_t Received() const { return received_; }

private:
  void Cut(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bodyLeft_ > 0) {
        const size_t count = std::min(bodyLeft_, bytes.size());
        TFrameSeen& frame = frames_.back();
        frame.Start.append(bytes.substr(0, std::min(count, kKeptBodyBytes - std::min(kKeptBodyBytes, frame.Start.size()))));
        bodyLeft_ -= count;
        bytes.remove_prefix(count);
        continue;
      }
      if (header_.empty()) SkipEmptyFrames(bytes);
      const size_t count = std::min(bytes.size(), 8 - header_.size());
      header_.append(bytes.substr(0, count));
      bytes.remove_prefix(count);
      if (header_.size() < 8) return;
      const int32_t id = sim_wire::DecodeInt32(header_.data());
      const int32_t length = sim_wire::DecodeInt32(header_.data() + 4);
      header_.clear();
      if (id == 0 && length == 0) {
        ++emptyFrames_;
        continue;
      }
      frames_.push_back({id, static_cast<size_t>(length), {}});
      bodyLeft_ = static_cast<size_t>(length);
    }
  }

  // Zero bytes up to the first other one are empty frames: counted at the speed of a scan.
  void SkipEmptyFrames(std::string_view& bytes) {
    const size_t zeros = static_cast<size_t>(std::find_if(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) - bytes.begin());
    emptyFrames_ += static_cast<int64_t>(zeros / 8);
    bytes.remove_prefix(zeros / 8 * 8);
  }

  QTcpSocket socket_;
  sim_test::TDeflater deflater_;
  z_stream stream_{};
  bool ok_ = true;
  bool paused_ = false;
  bool discarding_ = false;
  size_t received_ = 0;
  std::string header_;
  size_t bodyLeft_ = 0;
  int64_t emptyFrames_ = 0;
  std::vector<TFrameSeen> frames_;
};

constexpr char kWindow[] = "0000000A";
constexpr int32_t kLoginId = 1;
constexpr int32_t kPollId = 3;

// A server with the alert service and the injector, and a reader logged in with one
// window and a poll waiting.
struct TFloodFixture {
  TFloodFixture() : service(InstallAlertService(server)), injector(server, *service, 1), reader(Listening(server)) {
    reader.Send(sim_test::Request(kLoginId, {{"command", "login"}, {"username", "u"}}) +
                    sim_test::Request(2, {{"command", "set_config_info"}, {"window_id", kWindow}, {"long_form", "WN=A"}}) +
                    sim_test::Request(kPollId, {{"command", "get_alerts"}}),
                true);
    loggedIn = reader.WaitFor([&] { return reader.LastWhole(kLoginId); });
  }
  static uint16_t Listening(TSimServer& server) { return server.Listen() ? server.Port() : 0; }
  int FramesOf(int32_t id) const {
    int count = 0;
    for (const TFloodReader::TFrameSeen& frame : reader.Frames()) count += frame.Id == id;
    return count;
  }

  TSimServer server;
  std::unique_ptr<TAlertService> service;
  TFaultInjector injector;
  TFloodReader reader;
  bool loggedIn = false;
};

}  // namespace

// The empty-frame flood is a valid stream of empty frames with the service's replies whole
// between them; it keeps the injector busy and ends with the connection.
TEST(FaultInjector, EmptyFrameFloodCarriesRepliesBetweenItsFrames) {
  TFloodFixture fixture;
  ASSERT_TRUE(fixture.loggedIn);
  TFloodReader& reader = fixture.reader;
  TFaultInjector& injector = fixture.injector;
  ASSERT_TRUE(injector.Inject(EServerFault::EmptyFrameFlood));
  EXPECT_TRUE(injector.Flooding());
  EXPECT_FALSE(injector.Inject(EServerFault::CloseAtOnce));
  ASSERT_EQ(fixture.service->GenerateAlerts(kWindow, 2), 2);
  ASSERT_TRUE(reader.WaitFor([&] { return reader.LastWhole(kPollId); }, 20000));
  EXPECT_GT(reader.EmptyFrames(), 0);
  const TFloodReader::TFrameSeen& poll = *reader.LastWhole(kPollId);
  EXPECT_NE(poll.Start.find("<ALERT "), std::string::npos);
  EXPECT_NE(poll.Start.find("</API>"), std::string::npos);
  const int64_t before = reader.EmptyFrames();
  ASSERT_TRUE(reader.WaitFor([&] { return reader.EmptyFrames() > before; }));

  reader.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return !injector.Flooding(); }));
  EXPECT_TRUE(injector.Inject(EServerFault::MalformedXml));
}

// A client that stops reading stops the flood through TCP, so that what waits in the server
// stays bounded, and it goes on once the client reads again; a flood ends after its time.
TEST(FloodWriter, FollowsTheReaderAndEndsInTime) {
  TFloodFixture fixture;
  ASSERT_TRUE(fixture.loggedIn);
  TFloodReader& reader = fixture.reader;
  TSimConnection* connection = fixture.server.LastConnection();
  ASSERT_NE(connection, nullptr);
  reader.Discard();
  reader.Pause(true);
  const std::string piece = fault_bytes::DeflatedFill("", '\0', kEmptyFloodBlockBytes, "");
  TFloodWriter flood(*connection, piece, 60000);
  test_support::RunEventLoopFor(1000);
  const int64_t written = flood.PiecesWritten();
  test_support::RunEventLoopFor(300);
  EXPECT_EQ(flood.PiecesWritten(), written) << "the flood went on while nothing was read";
  EXPECT_LT(connection->BytesQueued(), TFloodWriter::kMaxQueuedBytes + piece.size());
  reader.Pause(false);
  ASSERT_TRUE(reader.WaitFor([&] { return flood.PiecesWritten() > written; }));

  TFloodWriter brief(*connection, piece, 100);
  EXPECT_TRUE(brief.Running());
  EXPECT_TRUE(WaitUntil([&] { return !brief.Running(); }));
}

// The login-reply flood repeats the reply of the login, restart key included and without a
// position, on the login's id.
TEST(FaultInjector, LoginReplyFloodRepeatsTheKeyedReply) {
  TFloodFixture fixture;
  ASSERT_TRUE(fixture.loggedIn);
  TFloodReader& reader = fixture.reader;
  const std::string login = reader.LastWhole(kLoginId)->Start;
  const size_t key = login.find(" KEY=\"");
  ASSERT_NE(key, std::string::npos);
  const std::string keyAttribute = login.substr(key, login.find('"', key + 6) + 1 - key);

  ASSERT_TRUE(fixture.injector.Inject(EServerFault::LoginReplyFlood));
  ASSERT_TRUE(reader.WaitFor([&] { return fixture.FramesOf(kLoginId) > 10000; }));
  const TFloodReader::TFrameSeen& repeated = *reader.LastWhole(kLoginId);
  EXPECT_NE(repeated.Start.find(keyAttribute), std::string::npos);
  EXPECT_NE(repeated.Start.find("STATE=\"good\""), std::string::npos);
  EXPECT_EQ(repeated.Start.find("LAST_ID"), std::string::npos);
  EXPECT_EQ(reader.EmptyFrames(), 0);
}

// Long icon replies give each alert of an answer a new type, and the icon of such a type
// comes as a long reply that starts as a GIF; textures too, while that is on.
TEST(FaultInjector, LongIconRepliesAnswerTheNewTypesIcons) {
  TFloodFixture fixture;
  ASSERT_TRUE(fixture.loggedIn);
  TFloodReader& reader = fixture.reader;
  ASSERT_TRUE(fixture.injector.Inject(EServerFault::LongIconReplies));
  ASSERT_EQ(fixture.service->GenerateAlerts(kWindow, 2), 2);
  ASSERT_TRUE(reader.WaitFor([&] { return reader.LastWhole(kPollId); }));
  const std::string poll = reader.LastWhole(kPollId)->Start;
  EXPECT_NE(poll.find(std::string(" TYPE=\"") + kLongIconType + "1-1\""), std::string::npos);
  EXPECT_NE(poll.find(std::string(" TYPE=\"") + kLongIconType + "1-2\""), std::string::npos);
  EXPECT_TRUE(fixture.injector.StillActing());

  fixture.injector.ServeLongTextures(true);
  reader.Send(sim_test::Request(4, {{"command", "download"}, {"location", "/Alerts/"}, {"file", "LONG1_2D1.gif"}}) +
              sim_test::Request(5, {{"command", "download"}, {"location", "/Texture/"}, {"file", "paper.gif"}}));
  ASSERT_TRUE(reader.WaitFor([&] { return reader.LastWhole(4) && reader.LastWhole(5); }, 20000));
  for (int32_t id : {4, 5}) {
    const TFloodReader::TFrameSeen* frame = reader.LastWhole(id);
    EXPECT_EQ(frame->Length, kLongIconReplyBytes);
    EXPECT_EQ(frame->Start.substr(0, 4), "GIF8");
  }
  EXPECT_EQ(fixture.injector.LongIconRepliesServed(), 2);
  EXPECT_FALSE(fixture.injector.StillActing());
}
