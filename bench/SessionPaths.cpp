// The session's hot paths against their physical reference in the same run.
//
// Input: one compressed server stream of 100000 replies with 300-byte XML bodies, fed
// in 16 KiB reads through a fake transport (inflate, cut frames, dispatch to a callback),
// a turn of the event loop a read, against raw zlib inflate of the same stream in the same
// reads. The same for a flood of empty frames that no request hears (about 1000 to 1
// compressed). Each gives the longest turn of the session while it works.
// Output: 10000 requests written in one turn, encoded, compressed and sync-flushed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <random>
#include <zlib.h>

#include "BenchMain.h"
#include "../tests/server_connection/SessionTestSupport.h"
#include "server_connection/TalkWithServer.h"

namespace {

constexpr int kReplies = 100000;
constexpr size_t kBodySize = 300;
constexpr size_t kReadSize = 16 * 1024;
constexpr int kRequestsPerTurn = 10000;
constexpr int kFloodPieces = 16;
constexpr size_t kFloodFramesPerPiece = 256 * 1024;

// Returns exactly kBodySize bytes. The fields take at most 157 bytes, so blanks pad the body to
// 294 and the 6-byte closing tag completes 300. A longer alert would be cut by the resize,
// breaking the XML.
std::string AlertBody(std::mt19937& random) {
  static const char* const kSymbols[] = {"AAPL", "MSFT", "IBM", "GE", "XOM", "T", "KO", "PFE", "INTC", "CSCO"};
  static const char* const kTypes[] = {"NHP", "NLP", "CAO", "CBO", "RUN", "RDN", "GUP", "GDN"};
  std::string body = "<API><ALERT SYMBOL=\"";
  body += kSymbols[random() % 10];
  body += "\" TYPE=\"";
  body += kTypes[random() % 8];
  body += "\" TIME=\"" + std::to_string(1700000000 + random() % 100000);
  body += "\" PRICE=\"" + std::to_string(random() % 500) + "." + std::to_string(random() % 100);
  body += "\" QUALITY=\"" + std::to_string(random() % 10) + "." + std::to_string(random() % 100);
  body += "\" RELVOL=\"" + std::to_string(random() % 20) + "." + std::to_string(random() % 100);
  body += "\" DESCRIPTION=\"New high on volume " + std::to_string(random() % 1000000) + "\" ID=\"";
  body += std::to_string(random()) + "\"/>";
  const std::string tail = "</API>";
  while (body.size() + tail.size() < kBodySize) body += ' ';
  body.resize(kBodySize - tail.size());
  return body + tail;
}

// The compressed stream, built once: all replies answer the persistent request 1.
const std::string& ServerStreamBytes() {
  static const std::string stream = [] {
    // The fixed seed makes mt19937 repeat its sequence, so separate runs measure the same replies.
    std::mt19937 random(42);
    session_test::ServerStream server;
    std::string compressed;
    std::string plain;
    for (int i = 0; i < kReplies; ++i) {
      plain += session_test::Frame(1, AlertBody(random));
      // Frames collect until they pass 262144 bytes, which at 308 bytes each happens at the 852nd.
      // The exchange hands the text over and leaves plain empty; the return line compresses the
      // remainder.
      if (plain.size() > 256 * 1024) compressed += server.Piece(std::exchange(plain, std::string()));
    }
    return compressed + server.Piece(plain);
  }();
  return stream;
}

// Empty frames for id 0, then one reply for request 1 that marks the end.
const std::string& EmptyFrameFloodBytes() {
  static const std::string stream = [] {
    session_test::ServerStream server;
    std::string compressed;
    const std::string plain(kFloodFramesPerPiece * 8, '\0');
    for (int i = 0; i < kFloodPieces; ++i) compressed += server.Piece(plain);
    return compressed + server.Piece(session_test::Frame(1, "end"));
  }();
  return stream;
}

// Raw zlib inflate of `stream` in reads of kReadSize into one 16 KiB buffer; the bytes it gives.
size_t RawInflateInReads(const std::string& stream) {
  std::string buffer(kReadSize, '\0');
  size_t total = 0;
  z_stream z{};
  inflateInit(&z);
  for (size_t pos = 0; pos < stream.size(); pos += kReadSize) {
    const size_t size = std::min(kReadSize, stream.size() - pos);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + pos));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      inflate(&z, Z_SYNC_FLUSH);
      total += buffer.size() - z.avail_out;
    } while (z.avail_in > 0 || z.avail_out == 0);
  }
  inflateEnd(&z);
  return total;
}

void RawInflateBenchmark(benchmark::State& state, const std::string& stream) {
  size_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(total = RawInflateInReads(stream));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

// A connected session on a fake transport with the persistent request 1 listening.
struct TInputSession {
  std::shared_ptr<session_test::TransportLog> log = std::make_shared<session_test::TransportLog>();
  TTalkWithServer session;
  size_t bodies = 0, bodyBytes = 0;
  int64_t longestTurnNs = 0;

  TInputSession() {
    session_test::UseFakeTransport(session, log);
    session.Connect();
    log->live->BecomeConnected();
    session.SendMessage(MakeMessageToServer({"command", "get_alerts"}), true,
                        [this](bool ok, const std::string& body, const TMessageToServer&) {
                          if (!ok) return;
                          ++bodies;
                          bodyBytes += body.size();
                        });
  }
  // One read handed over, then the turns of the loop that follow it.
  void Read(const std::string& bytes) {
    QElapsedTimer clock;
    clock.start();
    log->live->Receive(bytes);
    longestTurnNs = std::max<int64_t>(longestTurnNs, clock.nsecsElapsed());
    Turn();
  }
  void Turn() {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendPostedEvents();
    longestTurnNs = std::max<int64_t>(longestTurnNs, clock.nsecsElapsed());
  }
  // Reads of kReadSize, a turn after each, and turns until `replies` have come.
  void Play(const std::string& stream, size_t replies) {
    for (size_t pos = 0; pos < stream.size(); pos += kReadSize) Read(stream.substr(pos, kReadSize));
    while (bodies < replies) Turn();
  }
};

void BM_InputRawInflate(benchmark::State& state) { RawInflateBenchmark(state, ServerStreamBytes()); }
BENCHMARK(BM_InputRawInflate)->Unit(benchmark::kMillisecond);

void BM_InputSession(benchmark::State& state) {
  const std::string& stream = ServerStreamBytes();
  size_t bodies = 0, bodyBytes = 0;
  int64_t longestTurnNs = 0;
  for (auto _ : state) {
    TInputSession input;
    input.Play(stream, kReplies);
    bodies = input.bodies;
    bodyBytes = input.bodyBytes;
    longestTurnNs = std::max(longestTurnNs, input.longestTurnNs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (bodyBytes + 8 * bodies)));
  state.counters["replies"] = static_cast<double>(bodies);
  state.counters["longest_turn_ms"] = static_cast<double>(longestTurnNs) / 1e6;
}
BENCHMARK(BM_InputSession)->Unit(benchmark::kMillisecond);

void BM_FloodRawInflate(benchmark::State& state) { RawInflateBenchmark(state, EmptyFrameFloodBytes()); }
BENCHMARK(BM_FloodRawInflate)->Unit(benchmark::kMillisecond);

void BM_InputEmptyFrameFlood(benchmark::State& state) {
  const std::string& stream = EmptyFrameFloodBytes();
  int64_t longestTurnNs = 0;
  for (auto _ : state) {
    TInputSession input;
    input.Play(stream, 1);
    longestTurnNs = std::max(longestTurnNs, input.longestTurnNs);
  }
  const int64_t frames = int64_t{kFloodPieces} * kFloodFramesPerPiece + 1;
  state.SetBytesProcessed(state.iterations() * frames * 8);
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["longest_turn_ms"] = static_cast<double>(longestTurnNs) / 1e6;
}
BENCHMARK(BM_InputEmptyFrameFlood)->Unit(benchmark::kMillisecond);

void BM_OutputTurn(benchmark::State& state) {
  size_t sent = 0;
  for (auto _ : state) {
    // Building and connecting the session stays off the clock; only queuing the requests and
    // writing them out is measured.
    state.PauseTiming();
    auto log = std::make_shared<session_test::TransportLog>();
    auto session = std::make_unique<TTalkWithServer>();
    session_test::UseFakeTransport(*session, log);
    session->Connect();
    log->live->BecomeConnected();
    state.ResumeTiming();
    for (int i = 0; i < kRequestsPerTurn; ++i) {
      // last_id rises with i, so the compressor never sees two identical requests in a turn.
      session->SendMessage(MakeMessageToServer({"command", "get_alerts", "window_id", "0A1B2C3D", "last_id",
                                                int64_t{1700000000} + i, "skip_history", '1'}),
                           false, [](bool, const std::string&, const TMessageToServer&) {});
    }
    // Delivers the posted events by hand, since no event loop runs here; the queued requests are
    // written during this call.
    QCoreApplication::sendPostedEvents();
    state.PauseTiming();
    // Two sends mean the preamble and then a single piece, which proves that the 10000 requests
    // were joined and not written one by one.
    if (log->sends.size() != 2) state.SkipWithError("expected one piece after the preamble");
    sent = log->sends.back().size();
    // Destroyed while timing is paused, so dropping 10000 unanswered requests is not measured.
    session.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRequestsPerTurn));
  state.counters["piece_bytes"] = static_cast<double>(sent);
}
BENCHMARK(BM_OutputTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
