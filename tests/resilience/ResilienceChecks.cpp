#include "ResilienceChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// The client restarts a silent session after 12.5 s; it reconnects on the next 500 ms
// tick. The rest is slack for slow (sanitized) builds.
constexpr int64_t kRecoveryLimitMs = 20000;
// Every fault costs a login or a few; a client that does not space its logins after bad
// login replies makes thousands a minute.
constexpr int kLoginsPerMinuteLimit = 120;
// Under AddressSanitizer the runtime's own books (the stacks of every allocation site, the
// quarantine of freed blocks) grow through the run, and everything runs several times
// slower: the memory figures are printed there but held to their bounds only in plain
// builds, and a turn of the loop may take longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The host's loop never waits on the library (name lookups included), and no input makes
// one turn of it do more than a bounded amount of work.
constexpr int64_t kStallLimitMs = kSanitized ? 1000 : 250;
// The most resident memory that hostile inputs may add to the run's own start, which lies
// below what a run without them reaches.
constexpr int64_t kHostilePeakAllowanceKb = 50 * 1024;
// Heap in use still grows by design after the reference is taken: every grid fills up to its
// 1000 alerts (some 15 kB a second at this run's rate, about 0.7 MB in a minute's run), the
// simulated server and the ledger keep every alert, and the buffers of a transport (up to a
// few hundred kB) may be full at the end. What the hostile inputs would leave behind is far
// more: texts or images of megabytes.
constexpr int64_t kHeapGrowthAllowanceKb = 3 * 1024;
// The floods are made of valid frames, with the alert replies still between them: alerts
// must keep coming, and each flood has a longest gap between two alerts under it.
struct TGapLimit {
  const char* Kind;
  int64_t Ms;
};
const TGapLimit kFloodGapLimits[] = {
    // A long reply is dropped as it is inflated, a few hundred ms of turns; at 8 alerts a
    // second a window the gap stays below the 2.5 s after which the client pings a server
    // that sends no alert reply.
    {"long_icon_replies", 2500},
    // A flood at full speed fills the buffers of the path (the proxy's sockets alone hold
    // some 5 MB of it, 5 GB of empty frames) in front of every reply, and no reader inflates
    // that in less than several seconds: alerts come back, at the latest, through the
    // session's restart after 12.5 s without an alert reply and its reconnect. A client
    // whose timers the flood starves never gets there.
    {"empty_frame_flood", 15000},
    {"login_reply_flood", 15000},
    {"tunnel_empty_frame_flood", 15000},
};
// Tunnel faults that a retried upload mends without a new tunnel, and one that needs one.
const char* const kUploadFaultsMendedByRetry[] = {"upload_failed", "upload_reply_lost"};
constexpr char kTunnelFaultThatReconnects[] = "download_dropped";

int CountOf(const std::map<std::string, int>& counts, const std::string& kind) {
  const auto found = counts.find(kind);
  return found == counts.end() ? 0 : found->second;
}

void CheckFloodGaps(const TRunFigures& figures) {
  for (const TGapLimit& limit : kFloodGapLimits) {
    if (!figures.FaultsByKind.count(limit.Kind)) continue;
    const auto gap = figures.LongestGapMsByKind.find(limit.Kind);
    if (gap == figures.LongestGapMsByKind.end()) {
      ADD_FAILURE() << "no alert arrived under " << limit.Kind;
      continue;
    }
    EXPECT_LE(gap->second, limit.Ms) << limit.Kind;
  }
  if (figures.FaultsByKind.count("long_icon_replies")) {
    EXPECT_GT(figures.LongIconRepliesServed, 0);
  }
}

void CheckTunnelReconnects(const TRunFigures& figures) {
  for (const char* kind : kUploadFaultsMendedByRetry)
    EXPECT_EQ(CountOf(figures.ReconnectsByKind, kind), 0) << kind << " made the client open a new tunnel";
  EXPECT_GT(CountOf(figures.ReconnectsByKind, kTunnelFaultThatReconnects), 0);
}

}  // namespace

int ResilienceRunSeconds() {
  const char* text = std::getenv("VQ_RESILIENCE_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

bool ResilienceRunHostile() {
  const char* text = std::getenv("VQ_RESILIENCE_HOSTILE");
  return text && *text && std::string(text) != "0";
}

std::string ResilienceRunHostileOnly() {
  const char* text = std::getenv("VQ_RESILIENCE_HOSTILE");
  return text && std::string(text) != "1" && std::string(text) != "0" ? text : "";
}

void RunAndCheckResilience(const TRunSettings& settings) {
  const TRunFigures figures = RunResilience(settings);
  ASSERT_EQ(figures.Error, "");
  std::printf("%s\n", figures.OneLine().c_str());
  std::fflush(stdout);
  std::string timeline;
  for (const std::string& line : figures.Timeline) timeline += line + "\n";
  for (const std::string& line : figures.ServerLog) timeline += "server: " + line + "\n";
  SCOPED_TRACE("faults:\n" + timeline + "status: " + figures.StatusHintAtEnd);

  EXPECT_TRUE(figures.AllKindsApplied);
  if (settings.Hostile && (settings.HostileOnly.empty() || settings.HostileOnly == "huge_general_info")) {
    EXPECT_GT(figures.FaultsByKind.count("huge_general_info"), 0u);
  }
  EXPECT_GT(figures.Alerts.Delivered, 0);
  EXPECT_EQ(figures.Alerts.Lost, 0);
  EXPECT_EQ(figures.Alerts.Duplicated, 0);
  EXPECT_EQ(figures.Alerts.Misrouted, 0);
  EXPECT_EQ(figures.Alerts.Strays, 0);
  EXPECT_EQ(figures.CallbacksOfUnknownWindows, 0);
  EXPECT_LE(figures.MaxRecoveryMs, kRecoveryLimitMs) << figures.SlowestFault;
  EXPECT_GT(figures.PingsWhileHeld, 0);
  EXPECT_GT(figures.ResumedLogins, 0);
  EXPECT_LE(figures.LoginsPerMinute(), kLoginsPerMinuteLimit);
  EXPECT_LE(figures.LongestStallMs, kStallLimitMs);
  CheckFloodGaps(figures);
  if (settings.SelectTunnel) CheckTunnelReconnects(figures);

  EXPECT_GT(figures.StatusFailuresSeen, 0);
  EXPECT_GT(figures.StatusRecoveriesSeen, 0);
  EXPECT_TRUE(figures.StatusGreenAtEnd);
  bool readerFailureShown = false;
  for (const std::string& line : figures.StatusMessages)
    readerFailureShown = readerFailureShown || line.find("Exception in ReceiveAlertData") != std::string::npos;
  EXPECT_TRUE(readerFailureShown);

  ASSERT_GT(figures.ReferenceRssKb, 0);
  if (kSanitized) return;
  if (!settings.Hostile) {
    EXPECT_LE(figures.FinalRssKb * 10, figures.ReferenceRssKb * 11)
        << "resident memory grew from " << figures.ReferenceRssKb << " kB to " << figures.FinalRssKb << " kB";
    return;
  }
  EXPECT_LE(figures.PeakRssKb, figures.StartRssKb + kHostilePeakAllowanceKb)
      << "resident memory rose from " << figures.StartRssKb << " kB to " << figures.PeakRssKb << " kB";
  // After a large block is freed the allocator may keep its pages: what is still handed out
  // must level off.
  EXPECT_LE(figures.FinalHeapKb, figures.ReferenceHeapKb + std::max(figures.ReferenceHeapKb / 10, kHeapGrowthAllowanceKb))
      << "heap in use grew from " << figures.ReferenceHeapKb << " kB to " << figures.FinalHeapKb << " kB";
}
