// Alerts per second through the client's whole input path (session framing and inflate,
// XML tree, alert records, delivery to OnAlerts), fed from a recorded compressed stream of
// "get_alerts" replies through a fake transport; raw zlib inflate of the same stream is
// the reference in the same run. Besides, a flood of login replies with restart keys
// followed by one alert reply: replies per second and the longest turn of the loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <QElapsedTimer>
#include <QTimer>
#include <zlib.h>

#include "BenchMain.h"
#include "ConnectionTestAccess.h"
#include "SimWireCodec.h"
#include "alert_data/AlertReaders.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/XmlNode.h"
#include "server_connection/GenericServerConnection.h"

namespace {

constexpr int kReplies = 200;
constexpr int kAlertsPerWindow = 40;
constexpr int kWindows = 2;

// A transport that connects on the next turn, records the ids of the client's requests
// while asked to, and hands the session whatever bytes the benchmark feeds it.
class TFeedTransport : public TGenericServerConnection {
public:
  static inline TFeedTransport* Current = nullptr;
  static inline bool Recording = false;
  static inline int32_t LastPollId = 0;
  static inline int32_t LastLoginId = 0;

  TFeedTransport() { Current = this; }
  ~TFeedTransport() override {
    if (Current == this) Current = nullptr;
  }
  bool Connect() override {
    QMetaObject::invokeMethod(qApp, [this] { RaiseConnected(); }, Qt::QueuedConnection);
    return true;
  }
  void Send(const std::string& data) override {
    if (Recording) Record(data);
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    RaiseDisconnected();
  }
  void ReadData(std::string& data, size_t most) override {
    data.assign(incoming_, 0, std::min(most, incoming_.size()));
    incoming_.erase(0, data.size());
  }
  void Feed(const std::string& bytes) {
    incoming_ += bytes;
    RaiseDataAvailable();
  }

private:
  void Record(const std::string& data) {
    std::string bytes = data;
    if (!preambleSkipped_) {
      bytes.erase(0, sim_wire::kPreambleLength);
      preambleSkipped_ = true;
    }
    std::string inflated, trailing, error;
    inflater_.Inflate(bytes, inflated, trailing);
    parser_.Feed(inflated);
    TSimRequest request;
    while (parser_.Next(request, error) == TSimRequestParser::EStatus::Done)
      if (request.Command() == "get_alerts") LastPollId = request.Id;
      else if (request.Command() == "login") LastLoginId = request.Id;
  }

  bool closed_ = false;
  bool preambleSkipped_ = false;
  std::string incoming_;
  TSimInflater inflater_;
  TSimRequestParser parser_;
};

std::string ReplyBody(const std::vector<std::string>& windowIds, int replyIndex) {
  std::string body = "<R><DATA>";
  for (const std::string& id : windowIds) {
    body += "<W ID=\"" + id + "\">";
    for (int i = 0; i < kAlertsPerWindow; ++i)
      body += "<A SYMBOL=\"SYM" + std::to_string(i) + "\" TYPE=\"NHP\" TIME=\"" + std::to_string(1700000000 + replyIndex) +
              "\" DESCRIPTION=\"New high: 12.34 (+0.56)\" QUALITY=\"1.25\" RELVOL=\"3.5\" NUM=\"" + std::to_string(i) +
              "\" DAY_RANGE=\"87.5\"/>";
    body += "</W>";
  }
  return body + "</DATA><RESTART LAST_ID=\"" + std::to_string(replyIndex) + "\"/></R>";
}

// One sync-flushed piece of the server's stream per reply.
std::vector<std::string> RecordStream(const std::vector<std::string>& windowIds, int32_t pollId) {
  TSimDeflater deflater;
  std::vector<std::string> pieces;
  for (int r = 0; r < kReplies; ++r) {
    std::string piece;
    deflater.Add(sim_wire::EncodeFrame(pollId, ReplyBody(windowIds, r)), piece);
    deflater.SyncFlush(piece);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

struct TClient {
  TAllAlertsConnection* Connection = TAllAlertsConnection::GetInstance();
  std::vector<std::unique_ptr<TAlertWindowConnection>> Windows;
  std::vector<std::string> Ids;
  int64_t Alerts = 0;
  std::vector<std::string> Stream;
  int32_t LoginId = 0;

  TClient() {
    TConnectionTestAccess::Timer(*Connection).stop();
    TConnectionTestAccess::SessionTransport(*Connection) = [](const std::string&, const std::string&) {
      return std::make_unique<TFeedTransport>();
    };
    for (int w = 0; w < kWindows; ++w) {
      Windows.push_back(std::make_unique<TAlertWindowConnection>());
      Windows.back()->OnAlerts = [this](const TAlertRecords& alerts, bool) { Alerts += static_cast<int64_t>(alerts.size()); };
      Ids.push_back(Windows.back()->WindowId);
    }
    TFeedTransport::Recording = true;
    Connection->SetUsername("bench");
    StartSession();
    TFeedTransport::Recording = false;
    Stream = RecordStream(Ids, TFeedTransport::LastPollId);
    LoginId = TFeedTransport::LastLoginId;
  }

  // A new session, connected, with its first "get_alerts" written.
  void StartSession() {
    Connection->Reset();
    for (int i = 0; i < 10 && !(TFeedTransport::Current && TConnectionTestAccess::AlertsPending(*Connection)); ++i)
      QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
  }

  void Play() {
    for (const std::string& piece : Stream) {
      TFeedTransport::Current->Feed(piece);
      QCoreApplication::sendPostedEvents();  // the next poll goes out
    }
  }
};

TClient& Client() {
  static TClient client;
  return client;
}

void BM_ClientInputPath(benchmark::State& state) {
  TClient& client = Client();
  for (auto _ : state) {
    state.PauseTiming();
    client.StartSession();
    const int64_t before = client.Alerts;
    state.ResumeTiming();
    client.Play();
    if (client.Alerts - before != int64_t{kReplies} * kWindows * kAlertsPerWindow) {
      state.SkipWithError("alerts were lost on the way");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kReplies * kWindows * kAlertsPerWindow);
}
BENCHMARK(BM_ClientInputPath)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State& state) {
  const std::vector<std::string>& stream = Client().Stream;
  std::string out(1 << 20, '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    for (const std::string& piece : stream) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(piece.size());
      while (z.avail_in > 0) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_SYNC_FLUSH) < Z_OK) break;
      }
    }
    benchmark::DoNotOptimize(out.data());
    inflateEnd(&z);
  }
  // Counted in the same unit as the client: the alerts that the stream carries.
  state.SetItemsProcessed(state.iterations() * kReplies * kWindows * kAlertsPerWindow);
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

constexpr int kLoginReplies = 50000;

void BM_LoginReplyFlood(benchmark::State& state) {
  TClient& client = Client();
  const std::string login =
      "<API><ACCOUNT_STATUS STATE=\"good\" NEXT_PAYMENT=\"0\"/><RESTART LAST_ID=\"12\" KEY=\"k3y\" "
      "SEQUENCE=\"7\"/><STATUS/><TIME SECONDS=\"1700000000\" MILLISECONDS=\"250\"/></API>";
  std::string plain;
  for (int i = 0; i < kLoginReplies; ++i) plain += sim_wire::EncodeFrame(client.LoginId, login);
  plain += sim_wire::EncodeFrame(TFeedTransport::LastPollId, ReplyBody(client.Ids, 0));
  TSimDeflater deflater;
  std::string stream;
  deflater.Add(plain, stream);
  deflater.SyncFlush(stream);
  int64_t longestTurnNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    client.StartSession();
    const int64_t before = client.Alerts;
    state.ResumeTiming();
    TFeedTransport::Current->Feed(stream);
    QElapsedTimer clock;
    while (client.Alerts == before) {
      clock.start();
      QCoreApplication::sendPostedEvents();
      longestTurnNs = std::max<int64_t>(longestTurnNs, clock.nsecsElapsed());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLoginReplies);
  state.counters["longest_turn_ms"] = static_cast<double>(longestTurnNs) / 1e6;
}
BENCHMARK(BM_LoginReplyFlood)->Unit(benchmark::kMillisecond);

// The XML tree alone on the same replies: the share of the input path that parsing takes.
void BM_XmlTreeOnly(benchmark::State& state) {
  const TClient& client = Client();
  std::vector<std::string> bodies;
  for (int r = 0; r < kReplies; ++r) bodies.push_back(ReplyBody(client.Ids, r));
  for (auto _ : state)
    for (const std::string& body : bodies) benchmark::DoNotOptimize(ParseXml(body));
  state.SetItemsProcessed(state.iterations() * kReplies * kWindows * kAlertsPerWindow);
}
BENCHMARK(BM_XmlTreeOnly)->Unit(benchmark::kMillisecond);

// The XML tree and the alert records on the same replies, without session or delivery.
void BM_XmlTreeAndRecords(benchmark::State& state) {
  const TClient& client = Client();
  std::vector<std::string> bodies;
  for (int r = 0; r < kReplies; ++r) bodies.push_back(ReplyBody(client.Ids, r));
  for (auto _ : state)
    for (const std::string& body : bodies)
      benchmark::DoNotOptimize(ReadWindowAlerts(FindXmlNode(ParseXml(body), {0, "DATA"})));
  state.SetItemsProcessed(state.iterations() * kReplies * kWindows * kAlertsPerWindow);
}
BENCHMARK(BM_XmlTreeAndRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
