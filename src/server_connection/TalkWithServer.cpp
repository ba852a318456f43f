#include "server_connection/TalkWithServer.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/Exceptions.h"
#include "server_connection/HttpTunnels.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/SocketServerConnections.h"
#include "server_connection/WakeMeSoon.h"
#include "server_connection/ZLibStreams.h"

namespace {

constexpr char kPreamble[] = "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";
constexpr int kCompressionLevelIndex = 2;  // zlib's default level
constexpr char kDefaultPort[] = "8888";
constexpr size_t kFrameHeaderSize = 8;
constexpr size_t kMinTableSize = 8;
constexpr char kDataLocation[] = "TalkWithServer, TTalkWithServer.ServerConnectionDataAvailable";

// Framing faults of the server's stream (zlib faults raise EZDecompressionError).
VQ_DECLARE_EXCEPTION(EServerFrameError, EVqError);

void AppendInteger(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

void AppendField(std::string& out, const std::string& text) {
  AppendInteger(out, static_cast<int32_t>(text.size()));
  out += text;
}

int32_t ReadInteger(const char* bytes) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int32_t>(bits);
}

bool IsEmptyMessage(const TMessageToServer& msg) {
  return std::none_of(msg.begin(), msg.end(), [](const TMessageToServerItem& item) { return !item.Name.empty(); });
}

// The bytes of one request: its id when it wants a reply, every named pair, and the end mark.
std::string EncodeRequest(int32_t id, const TMessageToServer& msg) {
  std::string out;
  if (id > 0) {
    AppendField(out, "message_id");
    AppendField(out, std::to_string(id));
  }
  for (const TMessageToServerItem& item : msg) {
    if (item.Name.empty()) continue;
    AppendField(out, item.Name);
    AppendField(out, item.Value);
  }
  AppendInteger(out, 0);
  return out;
}

// Runs `handler`; an exception goes to the debug window with the location that
// `location` builds (only then, as it renders the request). False when it raised.
template <typename Handler, typename Location>
bool CallGuarded(Handler&& handler, Location&& location) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ReportException(e, location());
  } catch (...) {
    ReportException(EVqError("unknown exception"), location());
  }
  return false;
}

// Released sessions wait here for a turn of the event loop on which they are in none of
// their own calls. The wake-up is the library's own posted event: a deferred delete
// posted outside a Qt event loop never runs under a host that pumps only GLib.
struct TReleasedSessions {
  std::vector<TTalkWithServer*> Waiting;
  TWakeMeSoon WakeUp;
};
// A plain pointer, freed by FreeReleasedSessions at shut-down: a destructor at process exit
// would free sessions and a wake-up object after the QApplication is gone.
TReleasedSessions* gReleased = nullptr;

void ForgetReleased(TTalkWithServer* session) {
  if (gReleased) std::erase(gReleased->Waiting, session);
}

}  // namespace

class TTalkWithServer::TCallScope {
public:
  explicit TCallScope(TTalkWithServer& session) : session_(session) { ++session_.callDepth_; }
  ~TCallScope() {
    if (--session_.callDepth_ == 0 && session_.released_) FreeLater(&session_);
  }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

private:
  TTalkWithServer& session_;
};

void TTalkWithServer::FreeLater(TTalkWithServer* session) {
  if (!gReleased) {
    gReleased = new TReleasedSessions();
    gReleased->WakeUp.OnWakeUp = FreeIdleReleasedSessions;
  }
  if (std::find(gReleased->Waiting.begin(), gReleased->Waiting.end(), session) == gReleased->Waiting.end())
    gReleased->Waiting.push_back(session);
  gReleased->WakeUp.RequestWakeUp();
}

void TTalkWithServer::FreeIdleReleasedSessions() {
  if (!gReleased) return;
  const std::vector<TTalkWithServer*> waiting = gReleased->Waiting;
  for (TTalkWithServer* session : waiting)
    if (session->callDepth_ == 0) delete session;  // its destructor leaves the list
}

void TTalkWithServer::FreeReleasedSessions() {
  TReleasedSessions* released = gReleased;
  if (!released) return;
  while (!released->Waiting.empty()) delete released->Waiting.back();
  gReleased = nullptr;
  delete released;
}

size_t TTalkWithServer::ReleasedSessionCount() { return gReleased ? gReleased->Waiting.size() : 0; }

TTalkWithServer::TTalkWithServer()
    : flushWakeUp_(std::make_unique<TWakeMeSoon>()),
      inputWakeUp_(std::make_unique<TWakeMeSoon>()),
      compressor_(std::make_unique<TZLibCompressor>(kCompressionLevelIndex)),
      decompressor_(std::make_unique<TZLibDecompressor>()),
      errorMessage_("Unable to connect to server.") {
  flushWakeUp_->OnWakeUp = [this] {
    TCallScope scope(*this);
    FlushOutput();
  };
  inputWakeUp_->OnWakeUp = [this] {
    TCallScope scope(*this);
    StartTurn();
  };
  SendRaw(kPreamble);
}

TTalkWithServer::~TTalkWithServer() {
  ForgetReleased(this);
  DoDisconnect();
  // The transport may still report its end while it is destroyed; the session has
  // done its own end already and must not hear it half destroyed.
  UnhookTransport();
  serverConnection_.reset();
}

void TTalkWithServer::Connect() {
  VQ_ASSERT(state_ == TSessionState::New && !serverConnection_);
  if (Settings.UseHttpTunnel != 0)
    serverConnection_ = std::make_unique<THttpTunnel>(Settings.HttpTunnelUrl);
  else
    CreateSocketConnection();
  HookTransport();
  if (Settings.Socks.LevelSelected()) serverConnection_->Socks = Settings.Socks;
  serverConnection_->HttpProxy = Settings.HttpProxy;
  errorMessage_.clear();
  if (serverConnection_->Connect())
    errorMessage_ = "Error in server connection.";
  else
    errorMessage_ = serverConnection_->ErrorMessage;
}

void TTalkWithServer::CreateSocketConnection() {
  const std::string& address = Settings.ServerAddress;
  std::string host = address;
  std::string port = kDefaultPort;
  const size_t colon = address.find(':');
  if (colon != std::string::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  if (MakeTransport)
    serverConnection_ = MakeTransport(host, port);
  else
    serverConnection_ = std::make_unique<TSocketServerConnection>(host, port);
  VQ_ASSERT(serverConnection_ != nullptr);
}

void TTalkWithServer::HookTransport() {
  serverConnection_->OnDisconnected = [this](TGenericServerConnection* s) {
    TCallScope scope(*this);
    ServerConnectionDisconnected(s);
  };
  serverConnection_->OnConnected = [this](TGenericServerConnection* s) {
    TCallScope scope(*this);
    ServerConnectionConnected(s);
  };
  serverConnection_->OnDataAvailable = [this](TGenericServerConnection* s) {
    TCallScope scope(*this);
    ServerConnectionDataAvailable(s);
  };
  serverConnection_->OnDebugMessage = [this](TGenericServerConnection* s, const std::string& text) {
    TCallScope scope(*this);
    ServerConnectionDebugMessage(s, text);
  };
}

void TTalkWithServer::UnhookTransport() {
  if (!serverConnection_) return;
  serverConnection_->OnDisconnected = nullptr;
  serverConnection_->OnConnected = nullptr;
  serverConnection_->OnDataAvailable = nullptr;
  serverConnection_->OnDebugMessage = nullptr;
}

int32_t TTalkWithServer::SendMessage(const TMessageToServer& msg, bool persistent, TServerResponseCallback callback,
                                     size_t longestReply) {
  TCallScope scope(*this);
  if (state_ == TSessionState::Closed || IsEmptyMessage(msg)) {
    if (callback) SendErrorResponse(msg, persistent, callback);
    return 0;
  }
  const size_t slot = callback ? FindFreeSlot() : 0;
  const int32_t id = callback ? static_cast<int32_t>(slot + 1) : 0;
  // The slot is taken only once the request is in the stream: a compression error
  // leaves the table as it was.
  WriteBytes(EncodeRequest(id, msg));
  if (callback) TakeSlot(slot, msg, persistent, std::move(callback), longestReply);
  return id;
}

size_t TTalkWithServer::FindFreeSlot() const {
  for (ptrdiff_t i = freeSlotHint_; i >= 0; --i)
    if (pendingRequests_[i].Message.empty()) return static_cast<size_t>(i);
  return pendingRequests_.size();
}

void TTalkWithServer::TakeSlot(size_t index, const TMessageToServer& msg, bool persistent,
                               TServerResponseCallback callback, size_t longestReply) {
  if (index == pendingRequests_.size()) {
    pendingRequests_.resize(std::max(kMinTableSize, 2 * pendingRequests_.size()));
    freeSlotHint_ = static_cast<ptrdiff_t>(pendingRequests_.size()) - 1;
  } else {
    // FindFreeSlot found the highest free slot: everything above it is occupied now.
    freeSlotHint_ = static_cast<ptrdiff_t>(index) - 1;
  }
  TPendingRequest& request = pendingRequests_[index];
  request.Message = msg;
  request.Callback = std::move(callback);
  request.Persistent = persistent;
  request.LongestReply = longestReply;
}

void TTalkWithServer::CancelRequest(int32_t id) {
  if (id < 1 || static_cast<size_t>(id) > pendingRequests_.size()) return;
  pendingRequests_[id - 1].Callback = nullptr;
}

void TTalkWithServer::Release() {
  if (released_) return;
  TCallScope scope(*this);
  released_ = true;
  DoDisconnect();
  if (serverConnection_) serverConnection_->Close();
}

void TTalkWithServer::WriteBytes(const std::string& bytes) {
  compressor_->Add(bytes);
  flushWakeUp_->RequestWakeUp();
}

void TTalkWithServer::FlushOutput() {
  compressor_->Flush();
  std::string piece;
  piece.swap(compressor_->Output());
  SendRaw(piece);
}

void TTalkWithServer::SendRaw(const std::string& bytes) {
  if (bytes.empty()) return;
  if (state_ == TSessionState::New)
    pendingOutput_ += bytes;
  else if (state_ == TSessionState::Connected)
    serverConnection_->Send(bytes);
}

void TTalkWithServer::ServerConnectionConnected(TGenericServerConnection*) {
  if (state_ != TSessionState::New) return;
  errorMessage_ = "Unexpected disconnect from server.";
  DoConnected();
}

void TTalkWithServer::DoConnected() {
  state_ = TSessionState::Connected;
  std::string waiting;
  waiting.swap(pendingOutput_);
  serverConnection_->Send(waiting);
  if (OnConnected && !Finished()) {
    const auto handler = OnConnected;
    handler();
  }
}

// A transport that failed to open says why; the session's owner reads the reason inside
// OnDisconnected, which may come from inside Connect, before Connect could copy it.
void TTalkWithServer::ServerConnectionDisconnected(TGenericServerConnection* sender) {
  if (state_ == TSessionState::New && sender && !sender->ErrorMessage.empty()) errorMessage_ = sender->ErrorMessage;
  if (!Finished() && InputWaiting()) {
    disconnectWaiting_ = true;  // what came before the close is handled first
    inputWakeUp_->RequestWakeUp();
    return;
  }
  DoDisconnect();
}

void TTalkWithServer::DoDisconnect() {
  if (state_ == TSessionState::Closed) return;
  state_ = TSessionState::Closed;
  pendingOutput_.clear();
  compressor_->Output().clear();
  if (OnDisconnected) {
    const auto handler = OnDisconnected;
    handler();
  }
  // Callbacks run inside this walk; their SendMessage calls fail at once and leave the
  // table alone, so walking it by index is safe.
  for (size_t i = 0; i < pendingRequests_.size(); ++i) {
    TPendingRequest& slot = pendingRequests_[i];
    if (!slot.Callback) continue;
    const TServerResponseCallback callback = std::move(slot.Callback);
    slot.Callback = nullptr;
    const TMessageToServer msg = std::move(slot.Message);
    slot.Message.clear();
    SendErrorResponse(msg, slot.Persistent, callback);
  }
  pendingRequests_.clear();
  freeSlotHint_ = -1;
}

void TTalkWithServer::ServerConnectionDataAvailable(TGenericServerConnection*) {
  if (Finished()) return;
  transportDrained_ = false;
  TakeInput();
}

void TTalkWithServer::StartTurn() {
  turn_ = {};
  TakeInput();
}

// Works through the input while the turn's budget lasts: inflated frames are cut first,
// then the compressed bytes held are inflated a pass at a time, and once they are used up
// more are read from the transport. Past the budget the rest waits for the session's own
// wake-up, which starts a new turn; so does the budget of a turn in which several reads
// came (the tunnel hands its blocks over one by one). A callback's nested event loop may
// come back here: it goes on from the same members, in order.
void TTalkWithServer::TakeInput() {
  bool inputUsedUp = false;
  while (!Finished() && !TurnBudgetSpent()) {
    ProcessIncoming();
    if (!Finished() && decompressor_->DataAfterEnd())
      CloseAsInvalidData(EServerFrameError("data after the end of the compressed stream"));
    if (Finished() || TurnBudgetSpent()) break;
    if (InflatePass()) continue;
    inputUsedUp = !ReadTransport();
    if (inputUsedUp) break;
  }
  if (turn_.Inflated > 0 || turn_.Frames > 0) inputWakeUp_->RequestWakeUp();
  if (inputUsedUp && disconnectWaiting_) {
    disconnectWaiting_ = false;
    DoDisconnect();
  }
}

// Inflates one pass of the compressed input held; false when nothing is left to inflate.
bool TTalkWithServer::InflatePass() {
  if (compressedPos_ == compressedInput_.size() && !decompressor_->OutputPending()) return false;
  const size_t before = decompressor_->Output().size();
  try {
    compressedPos_ += decompressor_->DecompressPass(compressedInput_.data() + compressedPos_,
                                                    compressedInput_.size() - compressedPos_);
  } catch (const std::exception& e) {
    CloseAsInvalidData(e);
  }
  turn_.Inflated += decompressor_->Output().size() - std::min(before, decompressor_->Output().size());
  return true;
}

// Takes at most kMaxCompressedInput from the transport once the input held is used up;
// false when it had nothing.
bool TTalkWithServer::ReadTransport() {
  compressedInput_.clear();
  compressedPos_ = 0;
  if (!serverConnection_) return false;
  try {
    serverConnection_->ReadData(compressedInput_, kMaxCompressedInput);
  } catch (const std::exception& e) {
    CloseAsInvalidData(e);
    compressedInput_.clear();
  }
  transportDrained_ = compressedInput_.size() < kMaxCompressedInput;
  return !compressedInput_.empty() && !Finished();
}

bool TTalkWithServer::TurnBudgetSpent() const {
  return turn_.Inflated >= kMaxInflatedPerTurn || turn_.Frames >= kMaxFramesPerTurn;
}

// Input that came before a close of the transport and is not handled yet.
bool TTalkWithServer::InputWaiting() const {
  return TurnBudgetSpent() || compressedPos_ < compressedInput_.size() || decompressor_->OutputPending() ||
         !transportDrained_;
}

void TTalkWithServer::CloseAsInvalidData(const std::exception& error) {
  DiscardIncoming();
  if (Finished()) return;
  errorMessage_ = "Invalid data from server: " + ExceptionMessage(error);
  ReportException(error, kDataLocation);
  if (serverConnection_) serverConnection_->Close();
  DoDisconnect();
}

void TTalkWithServer::DiscardIncoming() {
  decompressor_->Output().clear();
  incomingPos_ = 0;
  dropped_ = {};
}

void TTalkWithServer::ProcessIncoming() {
  std::string& incoming = decompressor_->Output();
  // Members only across the dispatch: a callback may run a nested event loop that
  // feeds and cuts this same buffer, or release the session.
  while (!Finished() && turn_.Frames < kMaxFramesPerTurn) {
    if (dropped_.BytesLeft > 0) {
      const size_t count = std::min(dropped_.BytesLeft, incoming.size() - incomingPos_);
      incomingPos_ += count;
      dropped_.BytesLeft -= count;
      if (dropped_.BytesLeft > 0) break;
      ++turn_.Frames;
      AnswerDroppedFrame();
      continue;
    }
    if (incoming.size() - incomingPos_ < kFrameHeaderSize) break;
    const int32_t id = ReadInteger(incoming.data() + incomingPos_);
    const int32_t length = ReadInteger(incoming.data() + incomingPos_ + 4);
    if (length < 0) {
      CloseAsInvalidData(EServerFrameError("invalid frame length " + std::to_string(length)));
      return;
    }
    if (length > kMaxFrameLength) {
      CloseAsInvalidData(EServerFrameError("frame length " + std::to_string(length) + " exceeds the maximum of " +
                                           std::to_string(kMaxFrameLength)));
      return;
    }
    if (static_cast<size_t>(length) > LongestReplyTo(id)) {
      incomingPos_ += kFrameHeaderSize;
      dropped_ = {id, static_cast<size_t>(length), static_cast<size_t>(length)};
      continue;
    }
    if (incoming.size() - incomingPos_ - kFrameHeaderSize < static_cast<size_t>(length)) break;
    const std::string body = TakeFrameBody(incoming, static_cast<size_t>(length));
    ++turn_.Frames;
    SendGoodResponse(id, body);
  }
  if (Finished()) {
    DiscardIncoming();
    return;
  }
  incoming.erase(0, incomingPos_);
  incomingPos_ = 0;
  FitInputBuffer(incoming);
}

// 0 for a frame that no waiting request would hear.
size_t TTalkWithServer::LongestReplyTo(int32_t id) const {
  const TPendingRequest* slot = SlotOf(id);
  return slot && slot->Callback ? slot->LongestReply : 0;
}

const TPendingRequest* TTalkWithServer::SlotOf(int32_t id) const {
  return id < 1 || static_cast<size_t>(id) > pendingRequests_.size() ? nullptr : &pendingRequests_[id - 1];
}

TPendingRequest* TTalkWithServer::SlotOf(int32_t id) {
  return const_cast<TPendingRequest*>(std::as_const(*this).SlotOf(id));
}

// The whole body of a dropped frame has gone by: its request, when it still waits, hears
// a good reply without a body (and a cancelled one gives up its slot, as with any reply).
void TTalkWithServer::AnswerDroppedFrame() {
  const TDroppedFrame frame = dropped_;
  dropped_ = {};
  const TPendingRequest* slot = SlotOf(frame.Id);
  if (!slot) return;
  if (slot->Callback)
    DebugOutput("A reply of " + std::to_string(frame.Length) + " bytes to " + MessageToServerToString(slot->Message) +
                " is longer than the request takes (" + std::to_string(slot->LongestReply) +
                " bytes): it was dropped unread");
  SendGoodResponse(frame.Id, std::string());
}

// Room for the frame that has started (its length was checked), or no more than
// kKeptInputCapacity when none has: growing by doubling would hold the first part of a
// large frame twice while it moves, and the room of a large frame would stay taken.
void TTalkWithServer::FitInputBuffer(std::string& incoming) {
  size_t wanted = incoming.size();
  if (incoming.size() >= kFrameHeaderSize)
    wanted = kFrameHeaderSize + static_cast<size_t>(ReadInteger(incoming.data() + 4)) +
             TZLibDecompressor::kOutputPassSize;
  if (incoming.capacity() > std::max(wanted, kKeptInputCapacity)) {
    std::string fitted;
    fitted.reserve(wanted);
    fitted.assign(incoming);
    incoming.swap(fitted);
  } else if (wanted > incoming.capacity()) {
    incoming.reserve(wanted);
  }
}

// The body of the whole frame at incomingPos_, which then moves past it. A large frame that
// fills the buffer but for less than kMovedFrameBytes takes the buffer itself (the few bytes
// after it go to a new one), so its bytes are not held twice while it is answered.
std::string TTalkWithServer::TakeFrameBody(std::string& incoming, size_t length) {
  const size_t end = incomingPos_ + kFrameHeaderSize + length;
  if (incomingPos_ != 0 || length < kMovedFrameBytes || incoming.size() - end >= kMovedFrameBytes) {
    std::string body = incoming.substr(incomingPos_ + kFrameHeaderSize, length);
    incomingPos_ = end;
    return body;
  }
  std::string rest = incoming.substr(end);
  std::string body = std::move(incoming);
  incoming = std::move(rest);
  incomingPos_ = 0;
  body.resize(end);
  body.erase(0, kFrameHeaderSize);
  return body;
}

void TTalkWithServer::SendGoodResponse(int32_t id, const std::string& body) {
  TPendingRequest* found = SlotOf(id);
  if (!found) return;
  TPendingRequest& slot = *found;
  TServerResponseCallback callback;
  TMessageToServer msg;
  if (slot.Persistent) {
    callback = slot.Callback;
    msg = slot.Message;
  } else {
    callback = std::move(slot.Callback);
    msg = std::move(slot.Message);
    slot = TPendingRequest();
    freeSlotHint_ = std::max(freeSlotHint_, static_cast<ptrdiff_t>(id - 1));
  }
  if (!callback) return;
  const bool persistent = slot.Persistent;
  const TServerResponseCallback onAnyResponse = OnAnyResponse;
  const auto location = [&] { return "TTalkWithServer.SendGoodResponse, " + MessageToServerToString(msg); };
  if (onAnyResponse) CallGuarded([&] { onAnyResponse(true, body, msg); }, location);
  if (CallGuarded([&] { callback(true, body, msg); }, location) || persistent) return;
  // The handler did not get through its reply, and its slot is free already: the request
  // ends as a failure, as it would with the session. (A persistent one hears its next reply.)
  SendErrorResponse(msg, false, callback);
}

void TTalkWithServer::SendErrorResponse(const TMessageToServer& msg, bool persistent,
                                        const TServerResponseCallback& callback) {
  const TServerResponseCallback onAnyResponse = OnAnyResponse;
  CallGuarded(
      [&] {
        if (!persistent && onAnyResponse) onAnyResponse(false, std::string(), msg);
        callback(false, std::string(), msg);
      },
      [&] { return "TTalkWithServer.SendErrorResponse, " + MessageToServerToString(msg); });
}

void TTalkWithServer::ServerConnectionDebugMessage(TGenericServerConnection*, const std::string& text) {
  if (OnDebugMessage) OnDebugMessage(text);
}
