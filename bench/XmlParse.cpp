// Parsing a "get_alerts" reply of 1000 alerts into the XML tree, next to Qt's stream
// reader tokenizing the same bytes and a plain copy of them (the physical floor).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <cstring>
#include <string>
#include <vector>

#include "alert_data/XmlNode.h"

namespace {

// Every field is computed from the index, so each run builds the same bytes. The periods differ:
// symbols repeat after 6 alerts and types after 5, so a pair recurs only after 30. Alert 7, for
// example, gets MSFT, CAO, TIME 1700000049, QUALITY 7.7, RELVOL 8.25 and NUM 100007. The &amp; in
// the description gives a parser an entity to deal with.
std::string MakeAlertsReply(int alerts) {
  static const char* const kSymbols[] = {"AAPL", "MSFT", "GE", "XOM", "BRK.B", "T"};
  static const char* const kTypes[] = {"NHP", "NLP", "CAO", "RUN", "GDOWN"};
  std::string reply = "<API><DATA><WINDOW ID=\"W17\">";
  for (int i = 0; i < alerts; ++i) {
    reply += "<ALERT SYMBOL=\"" + std::string(kSymbols[i % 6]) + "\" TYPE=\"" + kTypes[i % 5] +
             "\" TIME=\"" + std::to_string(1700000000 + i * 7) +
             "\" DESCRIPTION=\"New high (filtered) &amp; running up " + std::to_string(i % 97) +
             " cents in 5 minutes\" QUALITY=\"" + std::to_string(i % 1000) + "." +
             std::to_string(i % 10) + "\" RELVOL=\"" + std::to_string(1 + i % 9) + ".25" +
             "\" NUM=\"" + std::to_string(100000 + i) + "\" DAY_RANGE=\"" +
             std::to_string(i % 100) + "\"/>";
  }
  return reply + "</WINDOW></DATA></API>";
}

// Built on the first call and kept, so the three benchmarks work on identical bytes. Each fetches
// it before its loop, which keeps the building out of the timing.
const std::string& Reply() {
  static const std::string reply = MakeAlertsReply(1000);
  return reply;
}

void BM_ParseXml(benchmark::State& state) {
  const std::string& reply = Reply();
  for (auto _ : state) {
    // No length is passed, only the terminated text. The tree goes out of scope inside the loop,
    // so its destruction is timed with the parse.
    IXmlNodePtr root = ParseXml(reply.c_str());
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply.size());
}
BENCHMARK(BM_ParseXml);

void BM_QtStreamReaderTokens(benchmark::State& state) {
  const std::string& reply = Reply();
  // This copy is made before the loop so that only the reading is timed.
  const QByteArray bytes(reply.data(), static_cast<qsizetype>(reply.size()));
  for (auto _ : state) {
    QXmlStreamReader reader(bytes);
    // atEnd() also turns true after an error, so a malformed reply ends this loop too; hasError()
    // then tells the two apart.
    while (!reader.atEnd()) {
      if (reader.readNext() == QXmlStreamReader::StartElement) {
        benchmark::DoNotOptimize(reader.attributes().size());
      }
    }
    if (reader.hasError()) state.SkipWithError("Qt's reader rejected the reply");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply.size());
}
BENCHMARK(BM_QtStreamReaderTokens);

void BM_CopyBytes(benchmark::State& state) {
  const std::string& reply = Reply();
  // Allocated and zeroed once, ahead of the timed copies.
  std::vector<char> target(reply.size());
  for (auto _ : state) {
    std::memcpy(target.data(), reply.data(), reply.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply.size());
}
BENCHMARK(BM_CopyBytes);

}  // namespace

BENCHMARK_MAIN();
