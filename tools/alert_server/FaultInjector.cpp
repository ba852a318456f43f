#include "FaultInjector.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "AlertReplies.h"
#include "GifMaker.h"
#include "SimWireCodec.h"

namespace {

constexpr const char* kFaultNames[kServerFaultCount] = {
    "close_at_once",  "close_mid_frame", "close_mid_zlib_block", "corrupt_zlib",
    "negative_length", "huge_length",    "bytes_after_stream_end", "malformed_xml",
    "non_numeric_quality", "unknown_window_id", "held_poll", "graceful_restart",
    "unreadable_logins", "restarting_logins", "bomb_frame", "oversized_frame",
    "long_description", "unknown_window_flood", "huge_icon", "empty_frame_flood",
    "login_reply_flood", "long_icon_replies", "tunnel_empty_frame_flood",
};

// An id that no request has: the client numbers its requests by slot, from 1.
constexpr int32_t kNoRequestId = 0x7FFFFFF0;
constexpr size_t kBombFrameBytes = 1 << 20;
const std::string kHugeInfoStart = "<GENERAL_INFO><NOTE>";
const std::string kHugeInfoEnd = "</NOTE></GENERAL_INF>";

bool AppliesToReply(EServerFault kind) {
  switch (kind) {
    case EServerFault::CloseAtOnce:
    case EServerFault::CorruptZlib:
    case EServerFault::BytesAfterStreamEnd:
    case EServerFault::GracefulRestart:
    case EServerFault::UnreadableLogins:
    case EServerFault::RestartingLogins:
    case EServerFault::BombFrame:
    case EServerFault::EmptyFrameFlood:
    case EServerFault::LoginReplyFlood:
    case EServerFault::TunnelEmptyFrameFlood:
      return false;
    default:
      return true;
  }
}

struct THostileBytes {
  std::string Bomb;              // kBombFrames deflated frames for kNoRequestId
  std::string GeneralInfoBody;   // the huge document, deflated; its frame header goes first
  std::string HugeIcon;          // a GIF file
  std::string EmptyFrames;       // one piece of the empty-frame flood
  std::string LongIconBody;      // deflated; its frame header goes first
};

const THostileBytes& HostileBytes() {
  static const THostileBytes bytes = [] {
    THostileBytes made;
    const std::string frame = fault_bytes::DeflatedFill(
        sim_wire::EncodeFrameHeader(kNoRequestId, static_cast<int32_t>(kBombFrameBytes)), '\0', kBombFrameBytes, "");
    made.Bomb.reserve(frame.size() * kBombFrames);
    for (int i = 0; i < kBombFrames; ++i) made.Bomb += frame;
    made.GeneralInfoBody = fault_bytes::DeflatedFill(
        kHugeInfoStart, 'x', kHugeGeneralInfoBytes - kHugeInfoStart.size() - kHugeInfoEnd.size(), kHugeInfoEnd);
    made.HugeIcon = EncodeUniformGif(kHugeIconSide, kHugeIconSide, 0x808080);
    // Each block starts from a fresh window, so a piece of them repeated stays valid.
    const std::string block = fault_bytes::DeflatedFill("", '\0', kEmptyFloodBlockBytes, "");
    for (int i = 0; i < kEmptyFloodBlocksPerPiece; ++i) made.EmptyFrames += block;
    const std::string pixel = EncodeUniformGif(1, 1, 0x808080);
    made.LongIconBody = fault_bytes::DeflatedFill(pixel, '\0', kLongIconReplyBytes - pixel.size(), "");
    return made;
  }();
  return bytes;
}

}  // namespace

// Relies on the enum order: BombFrame and every kind after it count as hostile, so the place of a
// new kind matters.
bool IsHostileFault(EServerFault kind) { return static_cast<int>(kind) >= static_cast<int>(EServerFault::BombFrame); }

const char* ServerFaultName(EServerFault kind) {
  const int index = static_cast<int>(kind);
  return index >= 0 && index < kServerFaultCount ? kFaultNames[index] : "unknown";
}

// ---- byte-level helpers ------------------------------------------------------------------

namespace fault_bytes {

// Writes the length and its complement low byte first: 300 (0x012C) gives 00 2C 01 D3 FE before
// the content. The stream must be at a byte boundary when the block is added. Content shorter than
// declared is allowed and leaves the block unfinished.
std::string StoredBlock(uint16_t declared, const std::string& content) {
  const uint16_t complement = static_cast<uint16_t>(~declared);
  std::string block(1, '\0');  // BFINAL 0, BTYPE 00 (stored), padded to the byte
  for (uint16_t value : {declared, complement}) {
    block += static_cast<char>(value & 0xFF);
    block += static_cast<char>(value >> 8);
  }
  return block + content.substr(0, declared);
}

std::optional<std::string> WithMismatchedEndTag(const std::string& body) {
  const size_t at = body.find("</DATA>");
  if (at == std::string::npos) return std::nullopt;
  std::string changed = body;
  // The new tag is one byte longer, so the frame length has to be taken from the changed body.
  changed.replace(at, 7, "</DATUM>");
  return changed;
}

std::optional<std::string> WithWordQuality(const std::string& body) {
  // The leading space stops a match inside a longer attribute name that merely ends in QUALITY.
  static const std::string kAttribute = " QUALITY=\"";
  const size_t start = body.find(kAttribute);
  if (start == std::string::npos) return std::nullopt;
  const size_t valueStart = start + kAttribute.size();
  const size_t valueEnd = body.find('"', valueStart);
  if (valueEnd == std::string::npos) return std::nullopt;
  std::string changed = body;
  changed.replace(valueStart, valueEnd - valueStart, "high");
  return changed;
}

// Finds the alert that WithWordQuality spoils, as both look for the first QUALITY attribute. It
// steps back to the "<" of that element and reads the ID there, whichever of the two attributes
// comes first.
std::optional<int64_t> FirstQualityAlertId(const std::string& body) {
  const size_t quality = body.find(" QUALITY=\"");
  const size_t tagStart = quality == std::string::npos ? std::string::npos : body.rfind('<', quality);
  if (tagStart == std::string::npos) return std::nullopt;
  static const std::string kId = " ID=\"";
  const size_t id = body.find(kId, tagStart);
  // An ID beyond the closing ">" belongs to another element and must not be reported for this one.
  if (id == std::string::npos || id > body.find('>', tagStart)) return std::nullopt;
  int64_t value = 0;
  const char* first = body.data() + id + kId.size();
  const auto [end, error] = std::from_chars(first, body.data() + body.size(), value);
  // The number must run right up to the closing quote, so "12a" is refused, as is a value too
  // large for int64_t. Reading *end is valid even at the end of the body, where a std::string
  // holds a zero byte.
  if (error != std::errc() || end == first || *end != '"') return std::nullopt;
  return value;
}

std::optional<std::string> WithUnknownWindow(const std::string& body, int count) {
  static const std::string kData = "<DATA>";
  const size_t at = body.find(kData);
  if (at == std::string::npos) return std::nullopt;
  std::string window = std::string("<WINDOW ID=\"") + kUnknownWindowId + "\">";
  for (int i = 0; i < count; ++i)
    window += sim_replies::EmptyElement(
        "ALERT", {{"SYMBOL", "GHST"}, {"TYPE", "UPT"}, {"DESCRIPTION", std::string(kGhostDescription) + " " +
                                                                           std::to_string(i)},
                  {"QUALITY", "1.5"}});
  window += "</WINDOW>";
  std::string changed = body;
  // Inserted just after the opening tag, so the real windows stay in the answer behind the made-up
  // one.
  changed.insert(at + kData.size(), window);
  return changed;
}

std::optional<std::string> WithWindowFlood(const std::string& body, int count) {
  static const std::string kData = "<DATA>";
  const size_t at = body.find(kData);
  if (at == std::string::npos) return std::nullopt;
  std::string flood;
  // Each window gets its own id, FLOOD-1 up to FLOOD-count, so none repeats another within the
  // answer.
  for (int i = 1; i <= count; ++i) flood += "<WINDOW ID=\"FLOOD-" + std::to_string(i) + "\"/>";
  std::string changed = body;
  changed.insert(at + kData.size(), flood);
  return changed;
}

namespace {

// The position just after `attribute`="; npos when the body has none.
size_t ValueStart(const std::string& body, const std::string& attribute) {
  const std::string marker = " " + attribute + "=\"";
  const size_t at = body.find(marker);
  return at == std::string::npos ? at : at + marker.size();
}

}  // namespace

std::optional<std::string> WithLongDescription(const std::string& body, size_t extra) {
  const size_t start = ValueStart(body, "DESCRIPTION");
  const size_t end = start == std::string::npos ? start : body.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  std::string changed = body;
  // The filler goes in before the closing quote: the original description survives as the start of
  // the long one and the XML stays well-formed.
  changed.insert(end, extra, 'x');
  return changed;
}

std::optional<std::string> WithAlertType(const std::string& body, const std::string& type) {
  const size_t start = ValueStart(body, "TYPE");
  const size_t end = start == std::string::npos ? start : body.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  std::string changed = body;
  changed.replace(start, end - start, type);
  return changed;
}

std::optional<std::string> WithNumberedAlertTypes(const std::string& body, const std::string& prefix) {
  static const std::string kMarker = " TYPE=\"";
  std::string changed;
  size_t copied = 0;
  int number = 0;
  for (size_t at = body.find(kMarker); at != std::string::npos; at = body.find(kMarker, copied)) {
    const size_t start = at + kMarker.size();
    const size_t end = body.find('"', start);
    if (end == std::string::npos) break;
    changed.append(body, copied, start - copied).append(prefix + std::to_string(++number));
    copied = end;
  }
  if (number == 0) return std::nullopt;
  return changed.append(body, copied);
}

std::string DeflatedFrames(int32_t id, const std::string& body, size_t count) {
  const std::string frame = sim_wire::EncodeFrame(id, body);
  std::string frames;
  frames.reserve(frame.size() * count);
  for (size_t i = 0; i < count; ++i) frames += frame;
  return DeflatedPiece(frames);
}

std::string DeflatedPiece(const std::string& bytes) { return DeflatedFill(bytes, ' ', 0, ""); }

// Produces raw deflate data without a zlib header, fit to be placed inside a stream that is
// already running. The sync flush ends it on a byte boundary without closing the stream.
std::string DeflatedFill(const std::string& prefix, char filler, size_t size, const std::string& suffix) {
  TSimDeflater deflater(Z_BEST_COMPRESSION, -MAX_WBITS);
  std::string out;
  deflater.Add(prefix, out);
  // Feeding the filler in chunks keeps the uncompressed text out of memory: 150000 bytes go in as
  // 65536, 65536 and 18928. With size 0 the chunk is empty and the loop is never entered.
  const std::string chunk(std::min<size_t>(size, 1 << 16), filler);
  for (size_t left = size; left > 0;) {
    const size_t length = std::min(left, chunk.size());
    deflater.Add(length == chunk.size() ? chunk : chunk.substr(0, length), out);
    left -= length;
  }
  deflater.Add(suffix, out);
  deflater.SyncFlush(out);
  return out;
}

}  // namespace fault_bytes

// ---- the injector ------------------------------------------------------------------------

TFaultInjector::TFaultInjector(TSimServer& server, TAlertService& service, uint32_t seed)
    : server_(server), service_(service), random_(seed) {
  // The two hooks hold this and are cleared by the destructor, so the service must outlive the
  // injector. The signal connection needs no such step, because Qt drops it together with its
  // receiver.
  service_.SetPollReplyHook([this](TSimConnection& connection, int32_t id, const std::string& body,
                                   const std::vector<TSimAlert>& alerts) {
    return OnPollReply(connection, id, body, alerts);
  });
  connect(&server_, &TSimServer::RequestArrived, this, [this](TSimConnection* connection, const TSimRequest& request) {
    if (held_ && connection == heldConnection_ && request.Command() == "ping") ++pingsWhileHeld_;
  });
  service_.SetDownloadHook(
      [this](TSimConnection& connection, const TSimRequest& request) { return OnDownload(connection, request); });
}

TFaultInjector::~TFaultInjector() {
  service_.SetPollReplyHook({});
  service_.SetDownloadHook({});
}

// Builds the shared bytes ahead of time, so that the first fault needing them isn't delayed by the
// compression.
void TFaultInjector::PrepareHostileBytes() { HostileBytes(); }

bool TFaultInjector::OnDownload(TSimConnection& connection, const TSimRequest& request) {
  const std::string file = request.Value("file");
  const std::string location = request.Value("location");
  if (location == "/Alerts/" && file.rfind(kHugeIconType, 0) == 0) {
    connection.Reply(request.Id, HostileBytes().HugeIcon);
    return true;
  }
  if ((location == "/Alerts/" && file.rfind(kLongIconType, 0) == 0) || (longTextures_ && location == "/Texture/")) {
    SendLongReply(connection, request.Id);
    return true;
  }
  if (!hugeGeneralInfo_ || request.Value("location") != "/Misc/" || file != "GeneralInfo.xml") return false;
  const std::string header = sim_wire::EncodeFrameHeader(request.Id, static_cast<int32_t>(kHugeGeneralInfoBytes));
  connection.QueueDeflatedPiece(fault_bytes::DeflatedPiece(header) + HostileBytes().GeneralInfoBody);
  if (OnHugeGeneralInfo) OnHugeGeneralInfo();
  return true;
}

void TFaultInjector::SendLongReply(TSimConnection& connection, int32_t id) {
  const std::string header = sim_wire::EncodeFrameHeader(id, static_cast<int32_t>(kLongIconReplyBytes));
  connection.QueueDeflatedPiece(fault_bytes::DeflatedPiece(header) + HostileBytes().LongIconBody);
  ++longIconRepliesServed_;
  longIconAwaited_ = QDeadlineTimer(0);
}

TSimConnection* TFaultInjector::LoggedInConnection() const {
  const std::vector<TSimConnection*> connections = server_.Connections();
  // Searches from the back of the list, so the last open connection with a login wins.
  for (auto it = connections.rbegin(); it != connections.rend(); ++it)
    if ((*it)->IsOpen() && service_.LoginId(**it) != 0) return *it;
  return nullptr;
}

// True means applied for an immediate kind but only armed for a reply kind, whose OnApplied call
// comes later. False means another fault is pending, no logged-in connection is open, or the
// action itself failed.
bool TFaultInjector::Inject(EServerFault kind) {
  // A hold whose connection is gone or closed is released first, so that it can't block new
  // faults.
  if (held_ && (!heldConnection_ || !heldConnection_->IsOpen())) held_ = false;
  if (Busy()) return false;
  if (AppliesToReply(kind)) {
    armed_ = kind;
    return true;
  }
  TSimConnection* connection = LoggedInConnection();
  return connection && ApplyNow(kind, *connection);
}

bool TFaultInjector::ApplyNow(EServerFault kind, TSimConnection& connection) {
  switch (kind) {
    case EServerFault::CloseAtOnce:
      connection.Close();
      break;
    case EServerFault::CorruptZlib:
      sim_faults::SendCorruptZlib(connection);
      break;
    case EServerFault::BytesAfterStreamEnd:
      sim_faults::FinishStreamThenSend(connection, "after the end");
      break;
    case EServerFault::GracefulRestart:
      if (!service_.SendGracefulRestart(connection)) return false;
      break;
    case EServerFault::UnreadableLogins:
      service_.TroubleLoginsFor(TAlertService::ELoginTrouble::Unreadable, kLoginTroubleMs);
      connection.Close();
      break;
    case EServerFault::RestartingLogins:
      service_.TroubleLoginsFor(TAlertService::ELoginTrouble::AsksForRestart, kLoginTroubleMs);
      connection.Close();
      break;
    case EServerFault::BombFrame:
      connection.QueueDeflatedPiece(HostileBytes().Bomb);
      connection.FlushNow();
      connection.Close();
      break;
    case EServerFault::EmptyFrameFlood:
    case EServerFault::TunnelEmptyFrameFlood:
      StartFlood(connection, HostileBytes().EmptyFrames);
      break;
    case EServerFault::LoginReplyFlood: {
      const std::optional<std::string> reply = service_.LoginReplyAgain(connection);
      if (!reply) return false;
      const size_t count = kLoginFloodPieceBytes / (reply->size() + 8) + 1;
      StartFlood(connection, fault_bytes::DeflatedFrames(service_.LoginId(connection), *reply, count));
      break;
    }
    default:
      return false;
  }
  CountApplied(kind);
  return true;
}

void TFaultInjector::StartFlood(TSimConnection& connection, std::string piece) {
  if (flood_) floodPiecesBefore_ += flood_->PiecesWritten();
  flood_ = std::make_unique<TFloodWriter>(connection, std::move(piece), kFloodMs);
}

bool TFaultInjector::Flooding() const { return flood_ && flood_->Running(); }

bool TFaultInjector::StillActing() const { return Flooding() || !longIconAwaited_.hasExpired(); }

int64_t TFaultInjector::FloodPiecesWritten() const {
  return floodPiecesBefore_ + (flood_ ? flood_->PiecesWritten() : 0);
}

void TFaultInjector::CountApplied(EServerFault kind) {
  ++applied_[kind];
  if (OnApplied) OnApplied(kind);
}

// ---- faults on an answer -----------------------------------------------------------------

bool TFaultInjector::Fits(EServerFault kind, const std::vector<TSimAlert>& alerts) const {
  return kind == EServerFault::UnknownWindowId || kind == EServerFault::HeldPoll || !alerts.empty();
}

bool TFaultInjector::OnPollReply(TSimConnection& connection, int32_t id, const std::string& body,
                                 const std::vector<TSimAlert>& alerts) {
  if (!armed_ || !Fits(*armed_, alerts)) return false;
  const EServerFault kind = *armed_;
  // Disarmed before the queued call runs, so another answer sent in the meantime isn't caught by
  // the same fault.
  armed_.reset();
  if (kind == EServerFault::HeldPoll) {
    HoldReply(connection);
    return true;
  }
  // The service is answering from inside its own loops: change the connection on the next
  // turn, when closing it can no longer pull state from under them.
  QPointer<TSimConnection> target(&connection);
  QMetaObject::invokeMethod(
      this,
      [this, target, kind, id, body, alerts] {
        if (target && target->IsOpen()) ApplyToReply(kind, *target, id, body, alerts);
      },
      Qt::QueuedConnection);
  return true;
}

void TFaultInjector::ApplyToReply(EServerFault kind, TSimConnection& connection, int32_t id,
                                  const std::string& body, const std::vector<TSimAlert>& alerts) {
  const std::string frame = sim_wire::EncodeFrame(id, body);
  switch (kind) {
    case EServerFault::CloseMidFrame:
      sim_faults::CloseMidFrame(connection, id, body, 1 + Random(static_cast<uint32_t>(frame.size() - 1)));
      break;
    case EServerFault::CloseMidZlibBlock:
      CloseInMidBlock(connection, id, body);
      break;
    case EServerFault::NegativeLength:
      sim_faults::SendFrameWithLength(connection, id, -1 - static_cast<int32_t>(Random(1u << 30)), body);
      break;
    case EServerFault::HugeLength:
      sim_faults::SendFrameWithLength(connection, id, 0x7FFFFFFF - static_cast<int32_t>(Random(8)), body);
      break;
    case EServerFault::MalformedXml:
      SendChangedReply(kind, connection, id, fault_bytes::WithMismatchedEndTag(body), body, alerts);
      return;
    case EServerFault::NonNumericQuality:
      SendChangedReply(kind, connection, id, fault_bytes::WithWordQuality(body), body, alerts);
      return;
    case EServerFault::UnknownWindowId:
      ghostCount_ += 1 + static_cast<int>(Random(3));
      connection.SendFrame(id, fault_bytes::WithUnknownWindow(body, ghostCount_).value_or(body));
      break;
    case EServerFault::OversizedFrame:
      sim_faults::SendFrameWithLength(connection, id, kOversizedFrameLength + static_cast<int32_t>(Random(1024)), body);
      break;
    case EServerFault::LongDescription:
      SendChangedReply(kind, connection, id, fault_bytes::WithLongDescription(body, kLongDescriptionBytes), body, alerts);
      return;
    case EServerFault::UnknownWindowFlood:
      SendChangedReply(kind, connection, id, fault_bytes::WithWindowFlood(body, kFloodWindows), body, alerts);
      return;
    case EServerFault::HugeIcon:
      SendChangedReply(kind, connection, id,
                       fault_bytes::WithAlertType(body, kHugeIconType + std::to_string(++hugeIconCount_)), body, alerts);
      return;
    case EServerFault::LongIconReplies:
      SendChangedReply(kind, connection, id,
                       fault_bytes::WithNumberedAlertTypes(body, kLongIconType + std::to_string(++longIconCount_) + "-"),
                       body, alerts);
      return;
    default:
      connection.SendFrame(id, body);
      return;
  }
  CountApplied(kind);
}

// Sends the changed answer; when the body could not be changed it goes out as it was and
// the fault is armed again for a later answer.
void TFaultInjector::SendChangedReply(EServerFault kind, TSimConnection& connection, int32_t id,
                                      const std::optional<std::string>& body, const std::string& original,
                                      const std::vector<TSimAlert>& alerts) {
  if (!body) {
    connection.SendFrame(id, original);
    armed_ = kind;
    return;
  }
  connection.SendFrame(id, *body);
  if (kind == EServerFault::LongIconReplies) longIconAwaited_.setRemainingTime(kLongIconWaitMs);
  if (kind == EServerFault::NonNumericQuality) {
    if (const std::optional<int64_t> spoilt = fault_bytes::FirstQualityAlertId(original)) unreadable_.insert(*spoilt);
  } else if (kind == EServerFault::MalformedXml || kind == EServerFault::UnknownWindowFlood) {
    // The client reads none of the answer's alerts: not well-formed, or all of them past
    // its element bound.
    for (const TSimAlert& alert : alerts) unreadable_.insert(alert.Id);
  }
  CountApplied(kind);
}

// Ends the deflate piece, starts a stored block that declares the whole frame, sends part
// of it and closes: the client's inflater stops inside a block.
void TFaultInjector::CloseInMidBlock(TSimConnection& connection, int32_t id, const std::string& body) {
  const std::string frame = sim_wire::EncodeFrame(id, body);
  // A stored block holds its length in 16 bits, so a longer frame is declared as 65535 bytes.
  const uint16_t declared = static_cast<uint16_t>(std::min<size_t>(frame.size(), 0xFFFF));
  const size_t sent = 1 + Random(declared - 1u);
  // The raw block bypasses the deflater and is only understood from a byte boundary, which this
  // flush provides.
  connection.SyncFlushStream();
  connection.QueueRaw(fault_bytes::StoredBlock(declared, frame.substr(0, sent)));
  connection.FlushNow();
  connection.Close();
}

// Sends nothing, so the client's poll stays unanswered while the connection remains open; the
// constructor's ping counter runs during this time.
void TFaultInjector::HoldReply(TSimConnection& connection) {
  held_ = true;
  heldConnection_ = &connection;
  connect(&connection, &TSimConnection::Closed, this, [this, closed = QPointer<TSimConnection>(&connection)] {
    // The comparison matters when a newer hold is on another connection: the late close of an
    // earlier one must not release it.
    if (closed == heldConnection_) held_ = false;
  });
  CountApplied(EServerFault::HeldPoll);
}
