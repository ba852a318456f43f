#pragma once
// One resilience run: the simulated server in this process with the alert service and the
// fault injector, optionally a SOCKS proxy (danted) between it and the library, and the
// host with its windows. Faults come in seeded rounds (every kind once per round, in a
// shuffled order, at random gaps), one at a time: the next waits until an alert has
// arrived after the previous one. Then the run stops the faults, lets the alerts drain and
// keeps its figures.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AlertLedger.h"
#include "AlertsLibrary.h"

struct TRunSettings {
  int Seconds = 60;           // fault phase and settling together, at least
  uint32_t Seed = 20240611;
  double AlertsPerSecond = 8;  // per window
  std::string LibraryFile;
  std::string DantedProgram;  // empty: the library talks to the server directly
  // The hostile inputs among the faults (a zlib bomb, oversized frames, huge texts, floods,
  // a huge icon) and a huge general-information document for every fetch.
  bool Hostile = false;
  // With Hostile: the one hostile kind to run (its name, e.g. "bomb_frame"); empty: all.
  std::string HostileOnly;

  // A run over the HTTP tunnel. Nothing in the exports selects the tunnel, so such a run
  // uses the library linked into the test program: LinkedExports instead of LibraryFile,
  // SelectTunnel just before the login (it sets the connection object's tunnel switch and
  // address), ShutDownLinked at the end. Tinyproxy, with Basic authentication, stands
  // between the library and the server's tunnel port; faults hit the uploads and the
  // download as well.
  const TLibraryExports* LinkedExports = nullptr;
  std::function<void(const std::string& tunnelUrl)> SelectTunnel;
  std::function<void()> ShutDownLinked;
  std::string TinyproxyProgram;
};

struct TRunFigures {
  std::map<std::string, int> FaultsByKind;
  int Reconnects = 0;         // connections accepted after the first
  // Each reconnect under the fault started last when the connection before it closed
  // ("set-up" before any).
  std::map<std::string, int> ReconnectsByKind;
  int ResumedLogins = 0;      // logins that resumed with a valid restart key
  TLedgerFigures Alerts;
  int64_t UnreadableByFault = 0;  // alerts in answers that faults made unreadable
  int PingsWhileHeld = 0;
  int Logins = 0;             // login requests that reached the server
  int64_t LongestStallMs = 0;  // worst lateness of a 10 ms timer of the host's loop
  std::string StallFault;      // the fault applied last when it happened ("set-up" before any)
  int64_t MaxRecoveryMs = 0;  // longest time from a fault to the next alert
  std::string SlowestFault;
  // The longest time between two alerts reaching the host while generation ran, under
  // each kind applied inside the gap, or under the kind applied last when none was.
  std::map<std::string, int64_t> LongestGapMsByKind;
  // The server's own longest call from the shared event loop: the part of a stall that is
  // not the library's.
  int64_t ServerLongestTurnMs = 0;
  int64_t FloodPieces = 0;          // deflated pieces the floods wrote
  int LongIconRepliesServed = 0;    // downloads answered with a long reply
  int64_t PeakRssKb = 0;  // the process's high-water mark (VmHWM)
  int64_t StartRssKb = 0;  // resident once the first alert arrived, before any fault
  int64_t ReferenceRssKb = 0, FinalRssKb = 0;
  // Bytes the allocator has handed out and not had back (kB), at the reference and at the
  // end: unlike resident memory, this does not keep what the allocator holds on to after
  // a large block is freed.
  int64_t ReferenceHeapKb = 0, FinalHeapKb = 0;
  int ReferenceSecond = 0;    // when the reference memory was taken
  int StatusFailuresSeen = 0;     // times the status light turned yellow or red
  int StatusRecoveriesSeen = 0;   // times it turned green again
  bool StatusGreenAtEnd = false;
  std::set<std::string> StatusMessages;  // distinct lines of the status hint
  int CallbacksOfUnknownWindows = 0;
  int64_t Seconds = 0;
  bool AllKindsApplied = false;
  std::string Error;          // set when the run could not be made at all
  std::vector<std::string> ServerLog;  // the service's last log lines
  std::string StatusHintAtEnd;
  std::vector<std::string> Timeline;  // "12.3 s malformed_xml +140 ms" per fault
  int TunnelDownloads = 0;        // tunnel runs: downloads the server answered
  int UploadsRepeated = 0;        // tunnel runs: retries of applied uploads, acknowledged only

  int LoginsPerMinute() const { return Seconds > 0 ? static_cast<int>(Logins * 60 / Seconds) : Logins; }
  std::string OneLine() const;
};

// Runs the whole thing on the calling thread's event loop (a QApplication must exist).
TRunFigures RunResilience(const TRunSettings& settings);
