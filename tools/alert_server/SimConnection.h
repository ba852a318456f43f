#pragma once
// One client connection of the simulated alert server. It checks the client's preamble,
// inflates the client's zlib stream, cuts it into requests and hands each one to the
// server's handler for its "command"; replies go out as frames in the server's own zlib
// stream. Everything queued during one turn of the event loop leaves in one sync-flushed
// piece, written from a posted event.
//
// Handlers receive the connection by reference and may keep a QPointer to it to reply
// later (held replies), reply several times on one id (persistent requests), or close it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <QObject>

#include "SimWireCodec.h"

class QTcpSocket;
class TSimServer;

class TSimConnection : public QObject {
  Q_OBJECT
public:
  enum class EState { AwaitingPreamble, Open, Closed };

  ~TSimConnection() override;

  // ---- replies -------------------------------------------------------------------------

  // Queues the frame (id, body), unless the server's reply rules hold or drop replies to
  // the command that `id` was received with. Call it any number of times on one id.
  // Nothing is sent on a closed connection.
  void Reply(int32_t id, const std::string& body);
  // Queues the frame (id, body) whatever the reply rules say.
  void SendFrame(int32_t id, const std::string& body);
  // Closes at once: what is queued and not yet written is dropped, bytes already written
  // still reach the client, then the socket closes. Call FlushNow() first to send the queue.
  void Close();

  // ---- lower level, for fault scripts --------------------------------------------------

  // Appends bytes to the uncompressed content of the server's stream.
  void QueueContent(const std::string& bytes);
  // Appends bytes to the wire as they are, after everything queued before them (queued
  // content is sync-flushed first so it stays whole).
  void QueueRaw(const std::string& bytes);
  // Ends the current piece of the zlib stream now (writes the zlib header if the stream
  // has produced nothing yet).
  void SyncFlushStream();
  // Puts a self-contained deflate piece (one that refers to nothing before itself and ends
  // on a flush) into the stream: the stream is fully flushed first, so that what the
  // connection compresses later never refers past the piece. The stream's check value at
  // its end no longer matches.
  void QueueDeflatedPiece(const std::string& piece);
  // Finishes the zlib stream (trailer included); content queued later is dropped.
  void FinishStream();
  // Writes everything queued to the socket now instead of on the next turn.
  void FlushNow();
  // As FlushNow, and hands the operating system what it takes of the socket's buffer now
  // instead of at the socket's next write notification.
  void FlushToSystem();
  // Wire bytes queued and not yet taken by the operating system: those waiting for the
  // flush and those in the socket's own buffer.
  size_t BytesQueued() const;
  // Asks the operating system to keep at most about `bytes` of this connection's output
  // (it takes no more once that much waits for the client); by default it grows its send
  // buffer to megabytes.
  void LimitSystemSendBuffer(int bytes);

  // ---- observation ---------------------------------------------------------------------

  EState State() const { return state_; }
  bool IsOpen() const { return state_ != EState::Closed; }
  // Requests received, in order (kept only while the server records).
  const std::vector<TSimRequest>& Requests() const { return requests_; }
  // Every byte received, preamble included, before inflation (kept only while recording).
  const std::string& RawReceived() const { return rawReceived_; }
  // Why the server closed the connection ("bad preamble", a zlib or request error); empty
  // while open and when the client or a handler closed it.
  const std::string& Error() const { return error_; }
  // The "command" of the latest request received with `id`, or "" when there was none.
  std::string CommandOf(int32_t id) const;
  TSimServer& Server() const { return *server_; }

signals:
  // After the handler has run.
  void RequestArrived(const TSimRequest& request);
  // Once, when the connection closes for any reason.
  void Closed();
  // The socket has handed queued bytes to the operating system.
  void BytesWritten();

protected:
  bool event(QEvent* event) override;

private:
  friend class TSimServer;
  TSimConnection(TSimServer* server, QTcpSocket* socket);

  void OnReadyRead();
  void OnDisconnected();
  std::string TakePreamble(const std::string& bytes);
  void ReceiveStream(const std::string& bytes);
  void DispatchRequests();
  void Dispatch(const TSimRequest& request);
  void Fail(const std::string& reason);
  void MarkClosed();
  void RequestFlush();

  TSimServer* server_;
  QTcpSocket* socket_;
  EState state_ = EState::AwaitingPreamble;
  size_t preambleSeen_ = 0;
  TSimInflater inflater_;
  TSimRequestParser parser_;
  TSimDeflater deflater_;
  std::string outgoing_;       // wire bytes waiting for the flush
  bool contentPending_ = false;  // content added since the last sync flush
  bool flushPosted_ = false;
  std::map<int32_t, std::string> idCommands_;
  std::vector<TSimRequest> requests_;
  std::string rawReceived_;
  std::string error_;
};
