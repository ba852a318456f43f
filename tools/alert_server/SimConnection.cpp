/*
 * Carries bytes both ways between one socket and the server. Incoming data passes the preamble
 * check, the inflater and the request parser in turn, and whole requests go on to the server.
 * Outgoing frames are deflated into a buffer that a posted event later writes to the socket. Both
 * directions share the connection state, and the loops test it again on each pass because a
 * handler may close the connection midway.
 */
#include "SimConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTcpSocket>

#include "SimServer.h"

namespace {

QEvent::Type FlushEventType() {
  // Registered once, at the first call, so all connections share one number and event() can tell a
  // flush from other events.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Tells the server how long one call from the event loop took.
class TTurnTimer {
public:
  explicit TTurnTimer(TSimServer& server) : server_(server) { clock_.start(); }
  // Reporting from the destructor counts the turn, in milliseconds, on early returns too.
  ~TTurnTimer() { server_.NoteTurn(clock_.elapsed()); }
  TTurnTimer(const TTurnTimer&) = delete;
  TTurnTimer& operator=(const TTurnTimer&) = delete;

private:
  TSimServer& server_;
  QElapsedTimer clock_;
};

}  // namespace

TSimConnection::TSimConnection(TSimServer* server, QTcpSocket* socket)
    : QObject(server), server_(server), socket_(socket) {
  socket_->setParent(this);
  connect(socket_, &QTcpSocket::readyRead, this, &TSimConnection::OnReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &TSimConnection::OnDisconnected);
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] { emit BytesWritten(); });
}

TSimConnection::~TSimConnection() {
  // The socket is our child; keep its late signals from reaching a half-destroyed object.
  socket_->disconnect(this);
}

// ---- output -----------------------------------------------------------------------------

void TSimConnection::Reply(int32_t id, const std::string& body) {
  if (!IsOpen()) return;
  if (server_->ReplyRules().Intercept(*this, id, body)) return;
  SendFrame(id, body);
}

void TSimConnection::SendFrame(int32_t id, const std::string& body) {
  QueueContent(sim_wire::EncodeFrame(id, body));
}

void TSimConnection::QueueContent(const std::string& bytes) {
  if (!IsOpen() || bytes.empty() || deflater_.Finished()) return;
  // The compressor may keep part of this to itself, so contentPending_ records that a sync flush
  // is still owed before the next write.
  deflater_.Add(bytes, outgoing_);
  contentPending_ = true;
  RequestFlush();
}

void TSimConnection::QueueRaw(const std::string& bytes) {
  if (!IsOpen() || bytes.empty()) return;
  if (contentPending_) SyncFlushStream();
  outgoing_ += bytes;
  RequestFlush();
}

void TSimConnection::QueueDeflatedPiece(const std::string& piece) {
  if (!IsOpen()) return;
  deflater_.FullFlush(outgoing_);
  // The full flush has already pushed out earlier content, so no sync flush is owed behind the
  // piece.
  contentPending_ = false;
  outgoing_ += piece;
  RequestFlush();
}

void TSimConnection::SyncFlushStream() {
  if (!IsOpen()) return;
  deflater_.SyncFlush(outgoing_);
  contentPending_ = false;
  RequestFlush();
}

void TSimConnection::FinishStream() {
  if (!IsOpen()) return;
  deflater_.Finish(outgoing_);
  contentPending_ = false;
  RequestFlush();
}

void TSimConnection::FlushNow() {
  if (!IsOpen()) return;
  // Inside event() this posts one more flush event, as flushPosted_ is already false; if nothing
  // is queued meanwhile, that one finds both the flag and the buffer clear and writes nothing.
  if (contentPending_) SyncFlushStream();
  if (outgoing_.empty()) return;
  socket_->write(outgoing_.data(), static_cast<qint64>(outgoing_.size()));
  outgoing_.clear();
}

void TSimConnection::FlushToSystem() {
  FlushNow();
  if (IsOpen()) socket_->flush();
}

void TSimConnection::LimitSystemSendBuffer(int bytes) {
  socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, bytes);
}

size_t TSimConnection::BytesQueued() const {
  return outgoing_.size() + static_cast<size_t>(std::max<qint64>(0, socket_->bytesToWrite()));
}

void TSimConnection::RequestFlush() {
  // One pending event serves everything queued before it runs.
  if (flushPosted_) return;
  flushPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(FlushEventType()));
}

bool TSimConnection::event(QEvent* event) {
  if (event->type() != FlushEventType()) return QObject::event(event);
  TTurnTimer timer(*server_);
  // Cleared before the flush, so that output queued from here on can post a new event.
  flushPosted_ = false;
  FlushNow();
  return true;
}

void TSimConnection::Close() {
  if (!IsOpen()) return;
  outgoing_.clear();
  contentPending_ = false;
  // Marked before the socket is told to disconnect: if its disconnected signal comes back during
  // that call, MarkClosed() returns at once.
  MarkClosed();
  socket_->disconnectFromHost();
}

void TSimConnection::MarkClosed() {
  if (state_ == EState::Closed) return;
  // Set before the signal, so a slot that calls Close() or Reply() has no effect and Closed cannot
  // be emitted twice.
  state_ = EState::Closed;
  emit Closed();
  server_->ConnectionClosed(this);
}

void TSimConnection::Fail(const std::string& reason) {
  if (!IsOpen()) return;
  // Stored before closing, so slots on Closed can already read the reason.
  error_ = reason;
  Close();
}

// ---- input ------------------------------------------------------------------------------

void TSimConnection::OnReadyRead() {
  TTurnTimer timer(*server_);
  while (IsOpen() && socket_->bytesAvailable() > 0) {
    const QByteArray data = socket_->readAll();
    std::string bytes(data.constData(), static_cast<size_t>(data.size()));
    if (server_->Recording()) rawReceived_ += bytes;
    if (state_ == EState::AwaitingPreamble) bytes = TakePreamble(bytes);
    if (IsOpen() && !bytes.empty()) ReceiveStream(bytes);
  }
}

void TSimConnection::OnDisconnected() { MarkClosed(); }

// Compares the bytes with the part of the preamble still expected, however the client
// splits it; returns what follows the preamble.
std::string TSimConnection::TakePreamble(const std::string& bytes) {
  const size_t wanted = sim_wire::kPreambleLength - preambleSeen_;
  // Were the preamble 10 bytes long with 4 already seen, 8 new bytes would give a count of 6, and
  // the last 2 would be returned as the start of the zlib stream.
  const size_t count = std::min(wanted, bytes.size());
  if (bytes.compare(0, count, sim_wire::kPreamble + preambleSeen_, count) != 0) {
    Fail("bad preamble");
    return {};
  }
  preambleSeen_ += count;
  if (preambleSeen_ == sim_wire::kPreambleLength) state_ = EState::Open;
  return bytes.substr(count);
}

void TSimConnection::ReceiveStream(const std::string& bytes) {
  std::string inflated, trailing;
  const TSimInflater::EResult result = inflater_.Inflate(bytes, inflated, trailing);
  parser_.Feed(inflated);
  // Requests that arrived whole before a fault are still served.
  DispatchRequests();
  // If a request just served closed the connection, or a bad one failed it, Fail() does nothing
  // and the earlier outcome stands.
  if (result == TSimInflater::EResult::Error)
    Fail("invalid zlib data: " + inflater_.ErrorText());
  else if (result == TSimInflater::EResult::StreamEnd && !trailing.empty())
    Fail("bytes after the end of the zlib stream");
}

void TSimConnection::DispatchRequests() {
  while (IsOpen()) {
    TSimRequest request;
    std::string error;
    const TSimRequestParser::EStatus status = parser_.Next(request, error);
    if (status == TSimRequestParser::EStatus::NeedMore) return;
    if (status == TSimRequestParser::EStatus::Error) {
      Fail("bad request: " + error);
      return;
    }
    Dispatch(request);
  }
}

void TSimConnection::Dispatch(const TSimRequest& request) {
  // Noted before the handler runs, so CommandOf() already knows the id there; a reused id takes
  // its latest command, and ids of 0 or less are not kept.
  if (request.Id > 0) idCommands_[request.Id] = request.Command();
  if (server_->Recording()) requests_.push_back(request);
  server_->Dispatch(*this, request);
  emit RequestArrived(request);
}

std::string TSimConnection::CommandOf(int32_t id) const {
  const auto found = idCommands_.find(id);
  return found == idCommands_.end() ? std::string() : found->second;
}
