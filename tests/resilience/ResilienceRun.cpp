/*
 * Drives the library through a timed series of faults against a simulated server and gathers the
 * figures of the run. TRun sets up server, proxy and library, applies faults in shuffled rounds,
 * lets the last alerts drain and then collects. Step() turns the event loop and does the periodic
 * work: it notes stalls, ends a fault that has been recovered from, and samples status and memory.
 * A fault is started by Schedule(), counts from Applied(), which may come later from a callback,
 * and ends in NoteRecovery() once a further alert has arrived. The ledger links both ends: the
 * server's hook books what is generated, the host what is delivered.
 */
#include "ResilienceRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

#include "AlertReplies.h"
#include "AlertService.h"
#include "FakeResolver.h"
#include "FaultInjector.h"
#include "ResilienceHost.h"
#include "SimServer.h"
#include "SimTunnel.h"
#include "TestSupport.h"

namespace {

// Styles 0 to 2, so each layout and each alert configuration of the host is open from the start.
constexpr int kAlertWindows = 3;
constexpr int kProxyDownMs = 2000;
constexpr int kSettleMs = 15000;        // the faults stop this long before the end
constexpr int kDrainTimeoutMs = 20000;  // after generation stops, for the last alerts
constexpr int kStatusSampleMs = 100;
constexpr int kMemorySampleMs = 1000;
// The library reaches the SOCKS proxy (or without one the server) by a name that the test
// program's resolver answers slowly, so reconnects go through the name lookup.
constexpr char kProxyName[] = "socks.resilience.test";
constexpr char kServerName[] = "alerts.resilience.test";
constexpr int kLookupDelayMs = 200;
constexpr int kSlowUploadMs = 400;
constexpr char kProxyUser[] = "resilience";
constexpr char kProxyPassword[] = "proxy-pass";

int64_t ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  // The second field of statm counts pages: with 4 kB pages, 25600 of them are 102400 kB. An
  // unreadable file gives 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most the process ever had resident, in kB; 0 when it cannot be read.
int64_t HighWaterKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// 0 when the allocator cannot say (only glibc's can).
int64_t HeapInUseKb() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  // hblkhd adds the blocks the allocator maps one by one, which uordblks leaves out; large texts
  // and images would otherwise be missed.
  return static_cast<int64_t>((info.uordblks + info.hblkhd) / 1024);
#else
  return 0;
#endif
}

// One kind of fault of the run: on the server, on the proxy, or in the host.
struct TFaultKind {
  // Says which of the fields below counts: Server or Host for those groups, and the name alone for
  // the proxy and the tunnel.
  enum class EGroup { Server, Proxy, Host, Tunnel } Group;
  EServerFault Server = EServerFault::CloseAtOnce;
  EHostFault Host = EHostFault::ChangeDataConfig;
  std::string Name;
};

// Shared by the faults of a round and by the document and texture replies set up in StartServer(),
// so that a run limited to one hostile kind leaves out the others everywhere.
bool HostileKindRuns(const TRunSettings& settings, const std::string& name) {
  return settings.Hostile && (settings.HostileOnly.empty() || settings.HostileOnly == name);
}

// The empty-frame flood goes over the transport of the run: the TCP kind in TCP runs, the
// tunnel's in tunnel runs.
bool FitsTransport(EServerFault fault, bool withTunnel) {
  if (fault == EServerFault::EmptyFrameFlood) return !withTunnel;
  if (fault == EServerFault::TunnelEmptyFrameFlood) return withTunnel;
  return true;
}

// Faults of the tunnel port: what they do to the next uploads or the download.
const char* const kTunnelFaults[] = {"upload_failed", "upload_reply_lost", "download_dropped", "uploads_delayed"};

// The kinds of one round. Their number is also the goal of RoundDone(), so each name here must be
// the one later passed to Applied(); a kind that cannot occur in this run would keep the round
// open until the hard end.
std::vector<TFaultKind> AllKinds(bool withProxy, bool withTunnel, const TRunSettings& settings) {
  std::vector<TFaultKind> kinds;
  for (int i = 0; i < kServerFaultCount; ++i) {
    const auto fault = static_cast<EServerFault>(i);
    if (IsHostileFault(fault) && !HostileKindRuns(settings, ServerFaultName(fault))) continue;
    if (!FitsTransport(fault, withTunnel)) continue;
    kinds.push_back({TFaultKind::EGroup::Server, fault, {}, ServerFaultName(fault)});
  }
  for (int i = 0; i < kHostFaultCount; ++i) {
    const auto fault = static_cast<EHostFault>(i);
    kinds.push_back({TFaultKind::EGroup::Host, {}, fault, HostFaultName(fault)});
  }
  if (withProxy) kinds.push_back({TFaultKind::EGroup::Proxy, {}, {}, "proxy_restart"});
  if (withTunnel)
    for (const char* name : kTunnelFaults) kinds.push_back({TFaultKind::EGroup::Tunnel, {}, {}, name});
  return kinds;
}

// The hint's lines as text: the tooltip wraps them in a paragraph and escapes them.
std::set<std::string> HintLines(const std::string& hint) {
  // Latin-1 both ways, matching how StatusHint() encodes the tooltip.
  std::string text = QTextDocumentFragment::fromHtml(QString::fromLatin1(hint)).toPlainText().toLatin1().toStdString();
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.rfind("Last message:", 0) != 0) lines.insert(line);
  }
  return lines;
}

// One run from set-up to figures. Clock, ledger and counters are not reset, so each run needs a
// new object.
class TRun {
public:
  // The seed fixes the order of the faults and the pauses drawn between them; the alert service
  // and the injector get the same seed.
  explicit TRun(const TRunSettings& settings) : settings_(settings), random_(settings.Seed) {}
  TRunFigures Run();

private:
  bool SetUp();
  bool StartServer();
  bool StartProxy();
  bool OpenLibrary();
  void FaultPhase();
  void Settle();
  void Step();
  void Schedule();
  bool StartFault(const TFaultKind& kind);
  void StartTunnelFault(const std::string& name);
  // A run goes over the tunnel exactly when the caller gave a function to select it.
  bool OverTunnel() const { return static_cast<bool>(settings_.SelectTunnel); }
  void RestartProxyWhenDue();
  void Applied(const std::string& name);
  bool FaultStillActing() const;
  void NoteRecovery();
  void AlertDelivered();
  void ConnectionAccepted(TSimConnection* connection);
  // The two names differ between the start of a fault and the moment it takes effect: gaps are
  // charged to the applied one, reconnects to the started one.
  std::string CurrentKind() const { return appliedName_.empty() ? "set-up" : appliedName_; }
  std::string StartedKind() const { return startedName_.empty() ? "set-up" : startedName_; }
  void SampleStatus();
  void SampleMemory();
  void Collect();
  bool RoundDone() const;
  int64_t Now() const { return clock_.elapsed(); }

  TRunSettings settings_;
  std::mt19937 random_;
  QElapsedTimer clock_;
  TRunFigures figures_;
  TAlertLedger ledger_;

  QTemporaryDir dir_;
  // Service, injector and tunnel are built on the server, so they are declared after it and
  // destroyed before it.
  std::unique_ptr<TSimServer> server_;
  std::unique_ptr<TAlertService> service_;
  std::unique_ptr<TFaultInjector> injector_;
  std::unique_ptr<TSimTunnelServer> tunnel_;
  int proxyPort_ = 0;
  std::unique_ptr<test_support::PeerProcess> proxy_;
  TAlertsLibrary library_;
  std::unique_ptr<test_support::LoopStallWatch> stallWatch_;
  // Points into library_ or at the caller's linked exports, and the host keeps a reference to the
  // same table: it must stay valid until host_ is gone.
  const TLibraryExports* api_ = nullptr;
  std::unique_ptr<TResilienceHost> host_;

  // Faults of the current round still to be started, taken from the back.
  std::vector<TFaultKind> round_;
  // Kinds applied at least once in the whole run; it is not cleared between rounds.
  std::set<std::string> appliedKinds_;
  size_t kindCount_ = 0;
  // True from the start of a fault until its recovery; no other fault starts meanwhile.
  bool faultInProgress_ = false;
  // -1 while the started fault has not yet taken effect.
  int64_t appliedAtMs_ = -1;
  std::string appliedName_;
  // Alerts delivered when the fault took effect; recovery needs one more.
  int64_t deliveriesAtApply_ = 0;
  int64_t nextFaultMs_ = 0;
  // When the stopped proxy is to start again, or -1 when none is due.
  int64_t proxyUpAtMs_ = -1;
  int64_t nextStatusMs_ = 0, nextMemoryMs_ = 0, referenceMs_ = 0;
  EStatusLight lastLight_ = EStatusLight::None;
  int accepted_ = 0;
  std::string startedName_;  // the fault started last, applied or not yet
  std::string closeKind_;    // the fault started last when a connection last closed
  bool gapsOn_ = false;    // while alerts are generated after the first one arrived
  int64_t lastDeliveryMs_ = -1;
  std::set<std::string> kindsSinceDelivery_;
};

TRunFigures TRun::Run() {
  // Done before the clock and the stall watch start, so the time it takes counts in neither.
  if (settings_.Hostile) TFaultInjector::PrepareHostileBytes();
  clock_.start();
  stallWatch_ = std::make_unique<test_support::LoopStallWatch>();
  if (SetUp()) {
    FaultPhase();
    Settle();
    Collect();
  }
  // Also reached after a failed set-up. The host goes first, because closing it releases its
  // windows through the library's functions; only then may the library be unloaded or shut down.
  host_.reset();
  library_.Unload();
  if (settings_.LinkedExports && settings_.ShutDownLinked) settings_.ShutDownLinked();
  test_support::ProcessPostedEvents();
  return figures_;
}

// ---- set-up ------------------------------------------------------------------------------

bool TRun::SetUp() {
  // The order matters: the library is told the ports of the server and the proxy, so both must be
  // listening before it is opened.
  if (!StartServer()) return false;
  // An empty program path means a run without a proxy; which path is looked at depends on the
  // transport.
  const bool withProxy = !(OverTunnel() ? settings_.TinyproxyProgram : settings_.DantedProgram).empty();
  if (withProxy && !StartProxy()) return false;
  if (!OpenLibrary()) return false;
  const bool flowing = test_support::WaitUntil([&] { return ledger_.DeliveredCount() > 0; }, 20000);
  if (!flowing) figures_.Error = "no alert arrived after the login";
  // Waiting for the first alert belongs to set-up and is not charged to any fault as a gap.
  gapsOn_ = true;
  // Taken with windows open and alerts flowing; the bound on the hostile peak is measured from
  // here.
  figures_.StartRssKb = ResidentKb();
  // A third of the run after this point, but at most a minute: 20 s for a run of 60 s, and 60 s
  // for one of 300 s, where a third would be 100 s.
  referenceMs_ = std::min<int64_t>(60000, settings_.Seconds * 1000 / 3) + Now();
  return flowing;
}

bool TRun::StartServer() {
  server_ = std::make_unique<TSimServer>();
  server_->SetRecording(false);
  if (!server_->Listen()) {
    figures_.Error = "server: " + server_->ListenError();
    return false;
  }
  TAlertServiceOptions options;
  options.AlertsPerSecond = settings_.AlertsPerSecond;
  options.Seed = settings_.Seed;
  service_ = InstallAlertService(*server_, options);
  // The tag puts the alert's id into its description, where the host's callback reads it back.
  // That is how the ledger matches a delivered alert with the generated one.
  service_->SetAlertMadeHook([this](TSimAlert& alert) {
    alert.Description += TAlertLedger::Tag(alert.Id);
    ledger_.Generated(alert.Id, alert.WindowId);
  });
  injector_ = std::make_unique<TFaultInjector>(*server_, *service_, settings_.Seed);
  if (OverTunnel()) {
    tunnel_ = std::make_unique<TSimTunnelServer>(*server_);
    if (!tunnel_->Listen()) {
      figures_.Error = "tunnel: " + tunnel_->ListenError();
      return false;
    }
  }
  // Server faults report themselves, since they may take effect some time after Inject() has
  // returned.
  injector_->OnApplied = [this](EServerFault kind) { Applied(ServerFaultName(kind)); };
  // Not one of the round's faults: the client fetches the document at its start and a
  // minute after each unreadable one, whatever the run does.
  injector_->ServeHugeGeneralInfo(HostileKindRuns(settings_, "huge_general_info"));
  // Counted directly and not through Applied(): it neither starts a recovery nor counts towards
  // the round.
  injector_->OnHugeGeneralInfo = [this] { ++figures_.FaultsByKind["huge_general_info"]; };
  // Textures are fetched once, when the first alerts are painted.
  injector_->ServeLongTextures(HostileKindRuns(settings_, "long_icon_replies"));
  QObject::connect(server_.get(), &TSimServer::ConnectionAccepted,
                   [this](TSimConnection* connection) { ConnectionAccepted(connection); });
  QObject::connect(server_.get(), &TSimServer::RequestArrived,
                   [this](TSimConnection* connection, const TSimRequest& request) {
                     const std::string command = request.Command();
                     // Ties the server's window id to the window name carried in the
                     // configuration: alerts are generated for an id but delivered under a name,
                     // and the ledger needs both to see a misrouted one.
                     if (command == "set_config_info")
                       ledger_.Registered(request.Value("window_id"),
                                          sim_replies::WindowNameOf(request.Value("long_form")));
                     else if (command == "login" && service_->Resumed(*connection))
                       ++figures_.ResumedLogins;
                     // Counts resumed logins too, so ResumedLogins is a part of Logins.
                     if (command == "login") ++figures_.Logins;
                   });
  return true;
}

// Starts danted (tinyproxy for a tunnel run), again on the same port when it ran before.
bool TRun::StartProxy() {
  // Chosen once: the library is given the port only in OpenLibrary(), so a restarted proxy must
  // come back on the same one.
  if (proxyPort_ == 0) proxyPort_ = test_support::FreeTcpPort();
  const std::string folder = dir_.path().toStdString();
  const std::string conf = folder + "/proxy.conf";
  proxy_ = std::make_unique<test_support::PeerProcess>();
  if (OverTunnel()) {
    test_support::WriteTextFile(conf, test_support::TinyproxyConfig(proxyPort_, kProxyUser, kProxyPassword));
    if (proxy_->Start(settings_.TinyproxyProgram, {"-d", "-c", conf}, proxyPort_)) return true;
  } else {
    test_support::WriteTextFile(conf, test_support::DantedConfig(proxyPort_, folder + "/danted.log"));
    if (proxy_->Start(settings_.DantedProgram, {"-f", conf}, proxyPort_)) return true;
  }
  figures_.Error = "the proxy did not start: " + proxy_->Output();
  return false;
}

bool TRun::OpenLibrary() {
  // Linked exports take precedence; the library file is loaded only without them.
  if (settings_.LinkedExports) {
    api_ = settings_.LinkedExports;
  } else if (library_.Load(settings_.LibraryFile)) {
    api_ = &library_.Exports();
  } else {
    figures_.Error = "library: " + library_.Error();
    return false;
  }
  const TLibraryExports& api = *api_;
  // Registered before the library gets any address, so that its first lookup already finds the
  // names.
  test_support::SetFakeHost(kProxyName, {"127.0.0.1"}, kLookupDelayMs);
  test_support::SetFakeHost(kServerName, {"127.0.0.1"}, kLookupDelayMs);
  // Through SOCKS 5 the proxy resolves the target: that name must be one it knows.
  const std::string serverHost = proxy_ ? "127.0.0.1" : kServerName;
  api.SetTcpIpServerAddress((serverHost + ":" + std::to_string(server_->Port())).c_str());
  if (proxy_ && OverTunnel()) api.SetHttpProxyInformation(kProxyUser, kProxyPassword, kProxyName, proxyPort_);
  else if (proxy_) api.SetSocksProxyInformation(kProxyName, 5, proxyPort_, "", "");
  if (OverTunnel()) settings_.SelectTunnel(tunnel_->ReadUrl());
  host_ = std::make_unique<TResilienceHost>(api, ledger_);
  // Both hooks are set before Open(), so that no alert or fault can pass by unnoticed once windows
  // exist.
  host_->OnHostFault = [this](EHostFault fault) { Applied(HostFaultName(fault)); };
  host_->OnAlert = [this] { AlertDelivered(); };
  if (!host_->Open(kAlertWindows)) {
    figures_.Error = "the library made no window";
    return false;
  }
  // Given last, when the address, the proxy and the windows are all in place.
  api.SetUsernameAndPassword("resilience", "not-logged");
  return true;
}

// ---- the run -----------------------------------------------------------------------------

void TRun::Step() {
  // Short turns, so that the checks below and the due times in FaultPhase() are looked at every
  // few milliseconds.
  test_support::RunEventLoopFor(5);
  // Only a new worst stall is recorded, and it is charged to the fault applied last, even if that
  // one has already been recovered from.
  if (stallWatch_->WorstLatenessMs() > figures_.LongestStallMs) {
    figures_.LongestStallMs = stallWatch_->WorstLatenessMs();
    figures_.StallFault = appliedName_.empty() ? "set-up" : appliedName_;
  }
  // Recovery needs three things: the fault has taken effect, an alert arrived after that, and no
  // tunnel fault is still waiting to be used up.
  if (faultInProgress_ && appliedAtMs_ >= 0 && ledger_.DeliveredCount() > deliveriesAtApply_ && !FaultStillActing())
    NoteRecovery();
  if (Now() >= nextStatusMs_) SampleStatus();
  if (Now() >= nextMemoryMs_) SampleMemory();
}

void TRun::FaultPhase() {
  kindCount_ = AllKinds(proxy_ != nullptr, OverTunnel(), settings_).size();
  // Times count from the start of Run(), set-up included. A run of 60 s ends its faults at 45 s;
  // one of 30 s would give 15 s and is raised to 20 s.
  const int64_t end = std::max<int64_t>(20000, settings_.Seconds * 1000 - kSettleMs);
  // Past `end` the loop goes on only for kinds not yet applied or a fault not yet over. This
  // limit, 120 s for a run of 60 s, stops it when a client never recovers.
  const int64_t hardEnd = settings_.Seconds * 1000 + 60000;
  nextFaultMs_ = Now() + 1000;
  // A flood goes on after the first alert behind it, and long icon replies come after it:
  // the next fault waits until the injector's fault has done acting.
  while (Now() < hardEnd && (Now() < end || !RoundDone() || faultInProgress_ || injector_->StillActing())) {
    Step();
    // The proxy has no timer of its own: its restart is polled here, on each turn of the loop.
    RestartProxyWhenDue();
    if (!faultInProgress_ && !injector_->StillActing() && Now() >= nextFaultMs_ && (Now() < end || !RoundDone()))
      Schedule();
  }
}

bool TRun::RoundDone() const { return appliedKinds_.size() >= kindCount_; }

void TRun::Schedule() {
  // Each round holds every kind once, in a new order, so none is repeated before all of the round
  // have been started.
  if (round_.empty()) {
    round_ = AllKinds(proxy_ != nullptr, OverTunnel(), settings_);
    std::shuffle(round_.begin(), round_.end(), random_);
  }
  faultInProgress_ = true;
  appliedAtMs_ = -1;  // set when the fault takes effect, which may be at once
  // The name must be in place before the fault starts, because connections closed while it starts
  // are charged to it. It is put back when the fault could not start.
  const std::string startedBefore = startedName_;
  startedName_ = round_.back().Name;
  // A fault that could not start stays at the back of the round and is tried again after the pause
  // below.
  if (StartFault(round_.back())) {
    round_.pop_back();
  } else {
    startedName_ = startedBefore;
    faultInProgress_ = false;
    nextFaultMs_ = Now() + 100;  // no connection to act on yet
  }
}

bool TRun::StartFault(const TFaultKind& kind) {
  switch (kind.Group) {
    case TFaultKind::EGroup::Server:
      return injector_->Inject(kind.Server);
    case TFaultKind::EGroup::Host:
      // Only armed here: it runs, and is applied, inside the next alert callback.
      host_->ArmHostFault(kind.Host);
      return true;
    case TFaultKind::EGroup::Tunnel:
      StartTunnelFault(kind.Name);
      return true;
    case TFaultKind::EGroup::Proxy:
      proxy_->Stop();
      // The server's ends are closed as well, so that no connection outlives the proxy it came
      // through. Applied() follows only when the proxy is back.
      for (TSimConnection* connection : server_->Connections()) connection->Close();
      proxyUpAtMs_ = Now() + kProxyDownMs;
      return true;
  }
  return false;
}

void TRun::StartTunnelFault(const std::string& name) {
  // The counts and the flag are used up by the tunnel as uploads and downloads meet them. The
  // delay has no end of its own and is reset in NoteRecovery().
  TSimTunnelFaults& faults = tunnel_->Faults();
  if (name == "upload_failed") faults.FailUploads = 2;
  else if (name == "upload_reply_lost") faults.LoseUploadReplies = 1;
  else if (name == "download_dropped") faults.DropDownloadMidPiece = true;
  else faults.DelayMs = kSlowUploadMs;  // until the next alert arrives
  Applied(name);
}

// The proxy comes back after its pause; the fault counts from then.
void TRun::RestartProxyWhenDue() {
  if (proxyUpAtMs_ < 0 || Now() < proxyUpAtMs_) return;
  // Cleared before the start, so a proxy that fails to start is not tried again; the fault then
  // never counts as applied.
  proxyUpAtMs_ = -1;
  if (!StartProxy()) return;
  Applied("proxy_restart");
}

void TRun::Applied(const std::string& name) {
  ++figures_.FaultsByKind[name];
  appliedKinds_.insert(name);
  appliedName_ = name;
  // Charged with the gap that ends at the next alert. For a host fault this is the following
  // alert, because the host calls OnAlert before it runs the fault.
  kindsSinceDelivery_.insert(name);
  appliedAtMs_ = Now();
  // The alert in whose callback a host fault runs is already booked, so it does not pass for a
  // recovery: with 40 delivered here, the 41st ends the fault.
  deliveriesAtApply_ = ledger_.DeliveredCount();
}

// A tunnel fault counts from its application, but is over only once the uploads or the
// download it waits for have taken it: until then an alert does not end it.
bool TRun::FaultStillActing() const {
  // DelayMs is left out below: a slowed upload path still delivers alerts, and the first one after
  // the fault is what ends the delay.
  if (!tunnel_) return false;
  const TSimTunnelFaults& faults = tunnel_->Faults();
  return faults.FailUploads > 0 || faults.LoseUploadReplies > 0 || faults.DropDownloadMidPiece;
}

// A gap belongs to the faults applied inside it, or when there were none, to the fault
// applied last (a flood acts for seconds after the first alert behind it).
void TRun::AlertDelivered() {
  const int64_t now = Now();
  // With alerts at 5000 and 8200 ms and two faults applied between them, both kinds get a gap of
  // 3200 ms; with none applied, the last applied kind gets it.
  if (kindsSinceDelivery_.empty()) kindsSinceDelivery_.insert(CurrentKind());
  if (gapsOn_ && lastDeliveryMs_ >= 0)
    for (const std::string& kind : kindsSinceDelivery_) {
      int64_t& longest = figures_.LongestGapMsByKind[kind];
      longest = std::max(longest, now - lastDeliveryMs_);
    }
  lastDeliveryMs_ = now;
  kindsSinceDelivery_.clear();
}

// A reconnect belongs to the fault started last when the connection before it closed:
// most faults close it while they are applied, before they count as applied.
void TRun::ConnectionAccepted(TSimConnection* connection) {
  // The first connection is the initial login and no reconnect. When no close was noted before
  // this one, the fault started last is charged.
  if (++accepted_ > 1) ++figures_.ReconnectsByKind[closeKind_.empty() ? StartedKind() : closeKind_];
  closeKind_.clear();
  // The server is the context object, so this handler is disconnected when the server is
  // destroyed.
  QObject::connect(connection, &TSimConnection::Closed, server_.get(), [this] { closeKind_ = StartedKind(); });
}

void TRun::NoteRecovery() {
  const int64_t took = Now() - appliedAtMs_;
  // Cuts the time to tenths of a second: 12345 ms becomes 123, then 12.3, printed as "12.300"
  // after the cut to six characters.
  figures_.Timeline.push_back(std::to_string(appliedAtMs_ / 100 / 10.0).substr(0, 6) + " s " + appliedName_ +
                              " +" + std::to_string(took) + " ms");
  if (took > figures_.MaxRecoveryMs) {
    figures_.MaxRecoveryMs = took;
    figures_.SlowestFault = appliedName_;
  }
  faultInProgress_ = false;
  if (tunnel_) tunnel_->Faults().DelayMs = 0;
  // A pause of 300 to 1199 ms, so that faults do not fall into step with the client's own timers.
  nextFaultMs_ = Now() + 300 + static_cast<int64_t>(random_() % 900);
}

void TRun::Settle() {
  // Alerts go on without new faults for at least 3 s; in a run of 60 s they go on until 55 s if
  // the faults ended early enough.
  const int64_t generateUntil = std::max<int64_t>(Now() + 3000, settings_.Seconds * 1000 - kDrainTimeoutMs / 4);
  while (Now() < generateUntil) Step();
  service_->SetAlertsPerSecond(0);
  // Once generation has stopped, long waits between alerts are expected and must not count as
  // gaps.
  gapsOn_ = false;
  // Alerts the faults themselves made unreadable cannot arrive, so the drain does not wait for
  // them. It ends as soon as nothing else is missing.
  const std::set<int64_t>& unreadable = injector_->UnreadableAlerts();
  const int64_t drainEnd = Now() + kDrainTimeoutMs;
  while (Now() < drainEnd && ledger_.Missing(unreadable) > 0) Step();
  test_support::RunEventLoopFor(1500);  // late duplicates would show now
}

// ---- observation -------------------------------------------------------------------------

void TRun::SampleStatus() {
  nextStatusMs_ = Now() + kStatusSampleMs;
  const EStatusLight light = host_->StatusLight();
  if (light != lastLight_) {
    // Counts changes, not samples: a light that stays red counts once, while yellow turning red
    // counts again.
    if (light == EStatusLight::Yellow || light == EStatusLight::Red) ++figures_.StatusFailuresSeen;
    // Green counts as a recovery only straight after yellow or red; the first green of the run
    // does not.
    if (light == EStatusLight::Green && lastLight_ != EStatusLight::None) ++figures_.StatusRecoveriesSeen;
    lastLight_ = light;
  }
  // A set, so a message that stays in view for many samples is kept once.
  for (const std::string& line : HintLines(host_->StatusHint())) figures_.StatusMessages.insert(line);
}

void TRun::SampleMemory() {
  nextMemoryMs_ = Now() + kMemorySampleMs;
  const int64_t resident = ResidentKb();
  figures_.PeakRssKb = std::max(figures_.PeakRssKb, resident);
  // Zero means not yet taken: the first sample at or after the reference time sets all three
  // figures, and later ones leave them alone.
  if (figures_.ReferenceRssKb == 0 && Now() >= referenceMs_) {
    figures_.ReferenceRssKb = resident;
    figures_.ReferenceHeapKb = HeapInUseKb();
    figures_.ReferenceSecond = static_cast<int>(Now() / 1000);
  }
}

void TRun::Collect() {
  // One last sample while the host still exists, so that a change since the last Step() is counted
  // too.
  SampleStatus();
  figures_.StatusGreenAtEnd = host_->StatusLight() == EStatusLight::Green;
  figures_.FinalRssKb = ResidentKb();
  figures_.FinalHeapKb = HeapInUseKb();
  // The kernel's high-water mark also covers short peaks between two samples; where it cannot be
  // read, the samples stand.
  figures_.PeakRssKb = std::max({figures_.PeakRssKb, figures_.FinalRssKb, HighWaterKb()});
  figures_.Reconnects = std::max(0, accepted_ - 1);
  figures_.Alerts = ledger_.Figures(injector_->UnreadableAlerts());
  figures_.UnreadableByFault = static_cast<int64_t>(injector_->UnreadableAlerts().size());
  figures_.PingsWhileHeld = injector_->PingsWhileHeld();
  figures_.ServerLongestTurnMs = server_->LongestTurnMs();
  figures_.FloodPieces = injector_->FloodPiecesWritten();
  figures_.LongIconRepliesServed = injector_->LongIconRepliesServed();
  // Read again, because the last wait of Settle() runs outside Step() and could hold a longer
  // stall.
  figures_.LongestStallMs = stallWatch_->WorstLatenessMs();
  figures_.CallbacksOfUnknownWindows = host_->CallbacksOfUnknownWindows();
  figures_.AllKindsApplied = RoundDone();
  figures_.Seconds = Now() / 1000;
  figures_.StatusHintAtEnd = host_->StatusHint();
  if (tunnel_) {
    figures_.TunnelDownloads = tunnel_->Figures().Downloads;
    figures_.UploadsRepeated = tunnel_->Figures().UploadsRepeated;
  }
  const std::vector<std::string>& log = service_->Log();
  figures_.ServerLog.assign(log.size() > 20 ? log.end() - 20 : log.begin(), log.end());
}

}  // namespace

// "; "-separated parts, so that a figure is one more part.
std::string TRunFigures::OneLine() const {
  std::vector<std::string> parts;
  // Joins its pieces without separators, so each piece brings its own spaces and units.
  const auto part = [&parts](const auto&... pieces) {
    std::ostringstream text;
    (text << ... << pieces);
    parts.push_back(text.str());
  };
  std::ostringstream faults;
  int total = 0;
  for (const auto& [kind, count] : FaultsByKind) {
    // Each entry starts with a space, so a list follows its label directly and an empty one leaves
    // nothing behind.
    faults << ' ' << kind << '=' << count;
    total += count;
  }
  part("resilience ", Seconds, " s: faults", faults.str(), " (total ", total, ")");
  std::ostringstream reconnects;
  for (const auto& [kind, count] : ReconnectsByKind) reconnects << ' ' << kind << '=' << count;
  part("reconnects ", Reconnects, " (resumed ", ResumedLogins, "):", reconnects.str());
  part("alerts generated ", Alerts.Generated, ", delivered ", Alerts.Delivered, ", lost ", Alerts.Lost,
       ", duplicated ", Alerts.Duplicated, ", unreadable by fault ", Alerts.Unreadable, ", misrouted ",
       Alerts.Misrouted, ", strays ", Alerts.Strays, ", of released windows ", Alerts.OfReleased);
  part("slowest recovery ", MaxRecoveryMs, " ms (", SlowestFault, ")");
  std::ostringstream gaps;
  for (const auto& [kind, ms] : LongestGapMsByKind) gaps << ' ' << kind << '=' << ms << "ms";
  part("longest alert gap", gaps.str());
  part("pings while held ", PingsWhileHeld);
  part("logins ", Logins, " (", LoginsPerMinute(), " per minute)");
  part("longest loop stall ", LongestStallMs, " ms (", StallFault.empty() ? "set-up" : StallFault,
       "), the server's own longest turn ", ServerLongestTurnMs, " ms");
  // Figures that belong to some runs only are left out when they are zero.
  if (FloodPieces > 0) part("flood pieces written ", FloodPieces);
  if (LongIconRepliesServed > 0) part("long icon replies served ", LongIconRepliesServed);
  part("memory peak ", PeakRssKb / 1024, " MB, at start ", StartRssKb / 1024, " MB, at ", ReferenceSecond, " s ",
       ReferenceRssKb / 1024, " MB, final ", FinalRssKb / 1024, " MB");
  part("heap in use at ", ReferenceSecond, " s ", ReferenceHeapKb / 1024, " MB, final ", FinalHeapKb / 1024, " MB");
  if (TunnelDownloads > 0) part("tunnel downloads ", TunnelDownloads, ", uploads repeated ", UploadsRepeated);
  std::string line;
  // The separator goes before every part but the first, so none is left hanging at the end.
  for (const std::string& p : parts) line += (line.empty() ? "" : "; ") + p;
  return line;
}

TRunFigures RunResilience(const TRunSettings& settings) { return TRun(settings).Run(); }
