#pragma once
// Server-side faults for long fault runs against the alert service: seeded, one at a time,
// each either applied at once to the newest logged-in connection or armed for the next
// "get_alerts" answer that carries alerts (or any answer, for the unknown window id).
//
//   TFaultInjector faults(server, *service, 7);
//   faults.OnApplied = [](EServerFault kind) { ... };
//   faults.Inject(EServerFault::MalformedXml);
//
// The injector installs the service's poll-reply hook; the alert-made hook stays free for
// the run. Alerts that a fault itself made unreadable while the session goes on are
// counted apart in UnreadableAlerts(): every alert of an answer that is not well-formed
// XML (the client drops it as a whole) or whose alerts come only after more elements than
// a client's XML tree takes (it keeps no more), and the one alert whose QUALITY became a
// word (the client drops only that alert). The service has counted them as delivered. A
// flood runs beside the service's replies for its time; it keeps the injector busy. Most
// other faults end the connection, so the client's next login resumes before them.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include "AlertService.h"
#include "FloodWriter.h"
#include "SimServer.h"

enum class EServerFault {
  CloseAtOnce,
  CloseMidFrame,
  CloseMidZlibBlock,
  CorruptZlib,
  NegativeLength,
  HugeLength,
  BytesAfterStreamEnd,
  MalformedXml,
  NonNumericQuality,
  UnknownWindowId,
  HeldPoll,
  GracefulRestart,
  // The connection is closed and for kLoginTroubleMs every login is answered unreadably,
  // or told to restart at once: a login storm unless the client spaces its logins.
  UnreadableLogins,
  RestartingLogins,
  // Hostile inputs, each far beyond what a real server sends:
  BombFrame,           // ~1.5 MB on the wire inflating to kBombFrames frames of 1 MiB, then closed
  OversizedFrame,      // an answer whose length is just past the largest frame a client takes
  LongDescription,     // one alert's description grows by kLongDescriptionBytes without a blank
  // An answer names kFloodWindows windows that no client registered ahead of its own: far
  // more elements than a client's XML tree takes, so none of the answer's alerts is read.
  UnknownWindowFlood,
  HugeIcon,            // one alert gets a new type whose icon is kHugeIconSide pixels each way
  // For kFloodMs, as fast as the socket takes them, frames of id 0 and length 0 (about
  // 1000 to 1 deflated); the alert service's replies still go out between them.
  EmptyFrameFlood,
  // For kFloodMs, as fast as the socket takes them, the login's reply with its restart key
  // again and again on the login's id; the replies of the alert service go out between.
  LoginReplyFlood,
  // Every alert of one answer gets a new type of its own, and the download of each such
  // icon is answered with kLongIconReplyBytes.
  LongIconReplies,
  // EmptyFrameFlood on the connection that carries a tunnel's download.
  TunnelEmptyFrameFlood,
};
inline constexpr int kServerFaultCount = 23;
inline constexpr int kLoginTroubleMs = 3000;

inline constexpr int kBombFrames = 1536;
inline constexpr int32_t kOversizedFrameLength = (64 << 20) + 1;
inline constexpr size_t kLongDescriptionBytes = 4 << 20;
inline constexpr int kFloodWindows = 200000;
inline constexpr int kHugeIconSide = 5600;
// Served for every general-information download while ServeHugeGeneralInfo is on: a document
// of this size that is not well-formed (its last end tag is misspelt).
inline constexpr size_t kHugeGeneralInfoBytes = 32 << 20;
// The prefix of the alert types that HugeIcon makes.
inline constexpr char kHugeIconType[] = "HUGE";
inline constexpr int kFloodMs = 5000;
// Inflated bytes of empty frames in one deflated block of the flood (a whole number of
// frames), and blocks in one piece of it.
inline constexpr size_t kEmptyFloodBlockBytes = 1 << 20;
inline constexpr int kEmptyFloodBlocksPerPiece = 16;
// Inflated bytes of repeated login replies in one piece of their flood, at least.
inline constexpr size_t kLoginFloodPieceBytes = 256 << 10;
// The length of LongIconReplies' answers: a one-pixel GIF and zero bytes after it.
inline constexpr size_t kLongIconReplyBytes = 62 << 20;
// The prefix of the alert types that LongIconReplies makes.
inline constexpr char kLongIconType[] = "LONG";
inline constexpr int kLongIconWaitMs = 10000;

// Whether the fault is one of the hostile inputs above.
bool IsHostileFault(EServerFault kind);

// "close_at_once", "malformed_xml", ...: the names the figures print.
const char* ServerFaultName(EServerFault kind);

// The window id of the element that UnknownWindowId adds: never one of a client (it is
// not hexadecimal), and the descriptions of its alerts start with kGhostDescription.
inline constexpr char kUnknownWindowId[] = "GHOST-ID";
inline constexpr char kGhostDescription[] = "Ghost alert";

namespace fault_bytes {

// A deflate stored block that declares `declared` bytes of content and carries `content`
// (declared >= content size; at most 65535). Behind a sync flush it continues any deflate
// stream, since stored data does not depend on what came before.
std::string StoredBlock(uint16_t declared, const std::string& content);
// `body` with its "</DATA>" end tag misspelt, so the document is not well-formed; nothing
// when the body has no DATA element.
std::optional<std::string> WithMismatchedEndTag(const std::string& body);
// `body` with the first QUALITY attribute's value replaced by a word; nothing when no
// alert carries one.
std::optional<std::string> WithWordQuality(const std::string& body);
// The ID attribute of the element that holds the first QUALITY attribute (the alert that
// WithWordQuality spoils); nothing when there is none or it has no numeric ID.
std::optional<int64_t> FirstQualityAlertId(const std::string& body);
// `body` with a WINDOW element for kUnknownWindowId holding `count` alerts added as the
// first child of DATA; nothing when the body has no DATA element.
std::optional<std::string> WithUnknownWindow(const std::string& body, int count);
// `body` with `count` empty WINDOW elements of distinct ids that are not hexadecimal
// ("FLOOD-1", ...) added as the first children of DATA; nothing without a DATA element.
std::optional<std::string> WithWindowFlood(const std::string& body, int count);
// `body` with `extra` bytes of "x" put at the end of the first DESCRIPTION attribute's
// value (behind the run's tag, which a client that cuts the text keeps); nothing when no
// alert has one.
std::optional<std::string> WithLongDescription(const std::string& body, size_t extra);
// `body` with the first TYPE attribute's value replaced by `type`; nothing without one.
std::optional<std::string> WithAlertType(const std::string& body, const std::string& type);
// `body` with every TYPE attribute's value replaced by `prefix` and its number, from 1;
// nothing without one.
std::optional<std::string> WithNumberedAlertTypes(const std::string& body, const std::string& prefix);
// `count` copies of the frame (id, body), deflated as one piece (see DeflatedPiece).
std::string DeflatedFrames(int32_t id, const std::string& body, size_t count);
// Raw deflate of `bytes` from a fresh window, ended by a sync flush: it refers to nothing
// before itself, so it continues any deflate stream that ends on a flush.
std::string DeflatedPiece(const std::string& bytes);
// The same for `size` bytes of `filler` between `prefix` and `suffix`, made in pieces so that
// the whole text is never held.
std::string DeflatedFill(const std::string& prefix, char filler, size_t size, const std::string& suffix);

}  // namespace fault_bytes

class TFaultInjector : public QObject {
  Q_OBJECT
public:
  // Installs the poll-reply hook on `service` (and removes it again in the destructor);
  // both must outlive the injector.
  TFaultInjector(TSimServer& server, TAlertService& service, uint32_t seed);
  ~TFaultInjector() override;

  // Applies `kind` now, or arms it for the next fitting "get_alerts" answer. False, with
  // nothing done, while another fault is armed or held, or when no logged-in connection
  // is open for a fault that needs one.
  bool Inject(EServerFault kind);
  // A fault waits for its answer, a held answer waits for the client's restart, or an
  // applied fault still acts.
  bool Busy() const {
    return armed_.has_value() || (held_ && heldConnection_ && heldConnection_->IsOpen()) || StillActing();
  }
  // A flood is being written.
  bool Flooding() const;
  // A flood is being written, or LongIconReplies' answer went out and no icon download has
  // taken a long reply yet (for kLongIconWaitMs at most).
  bool StillActing() const;

  // Called when a fault takes effect on the wire.
  std::function<void(EServerFault kind)> OnApplied;

  // ---- observation -------------------------------------------------------------------
  const std::map<EServerFault, int>& Applied() const { return applied_; }
  // Ids of the alerts of answers that a fault made unreadable while the session went on.
  const std::set<int64_t>& UnreadableAlerts() const { return unreadable_; }
  // Pings that reached the server while an answer was held.
  int PingsWhileHeld() const { return pingsWhileHeld_; }
  // The newest open connection with an accepted login, or null.
  TSimConnection* LoggedInConnection() const;

  // Answers every general-information download with the huge document described at
  // kHugeGeneralInfoBytes (the client fetches it at the start and a minute after each
  // unreadable one). Each answer is applied as `huge_general_info`.
  void ServeHugeGeneralInfo(bool on) { hugeGeneralInfo_ = on; }
  // Called for every huge general-information document served.
  std::function<void()> OnHugeGeneralInfo;
  // Downloads answered with kLongIconReplyBytes: the icons of LongIconReplies, and every
  // texture while ServeLongTextures is on.
  int LongIconRepliesServed() const { return longIconRepliesServed_; }
  void ServeLongTextures(bool on) { longTextures_ = on; }
  // Pieces written by the floods so far.
  int64_t FloodPiecesWritten() const;
  // Makes the bytes of the hostile faults now (a few hundred milliseconds), so that they
  // cost nothing while a run measures the loop; they are made on first use otherwise.
  static void PrepareHostileBytes();

private:
  bool ApplyNow(EServerFault kind, TSimConnection& connection);
  bool OnPollReply(TSimConnection& connection, int32_t id, const std::string& body,
                   const std::vector<TSimAlert>& alerts);
  bool Fits(EServerFault kind, const std::vector<TSimAlert>& alerts) const;
  void ApplyToReply(EServerFault kind, TSimConnection& connection, int32_t id, const std::string& body,
                    const std::vector<TSimAlert>& alerts);
  void SendChangedReply(EServerFault kind, TSimConnection& connection, int32_t id, const std::optional<std::string>& body,
                        const std::string& original, const std::vector<TSimAlert>& alerts);
  void CloseInMidBlock(TSimConnection& connection, int32_t id, const std::string& body);
  void HoldReply(TSimConnection& connection);
  void StartFlood(TSimConnection& connection, std::string piece);
  bool OnDownload(TSimConnection& connection, const TSimRequest& request);
  void SendLongReply(TSimConnection& connection, int32_t id);
  void CountApplied(EServerFault kind);
  uint32_t Random(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  TSimServer& server_;
  TAlertService& service_;
  std::mt19937 random_;
  std::optional<EServerFault> armed_;
  bool held_ = false;
  QPointer<TSimConnection> heldConnection_;
  std::map<EServerFault, int> applied_;
  std::set<int64_t> unreadable_;
  int pingsWhileHeld_ = 0;
  int ghostCount_ = 0;
  int hugeIconCount_ = 0;
  bool hugeGeneralInfo_ = false;
  int longIconCount_ = 0;
  int longIconRepliesServed_ = 0;
  QDeadlineTimer longIconAwaited_{0};  // expired: none awaited
  bool longTextures_ = false;
  std::unique_ptr<TFloodWriter> flood_;
  int64_t floodPiecesBefore_ = 0;  // of the floods that have ended
};
