#pragma once
// Writes one self-contained deflate piece into a connection's stream again and again for a
// while, as fast as the socket takes it: pieces go to the operating system until it takes
// no more and kMaxQueuedBytes wait in the socket, then the next come when the socket has
// handed some on. One call writes at most kMaxBytesPerTurn and goes on from a posted
// event, so a turn of the event loop costs the server little even while the client takes
// everything; a client that reads slowly slows the flood down through TCP; and the replies
// the connection makes meanwhile go out between the pieces.
//
//   TFloodWriter flood(connection, fault_bytes::DeflatedFill("", '\0', 1 << 20, ""), 5000);
//   connect(&flood, &TFloodWriter::Finished, ...);
#include <cstdint>
#include <string>
#include <QObject>
#include <QPointer>
#include <QTimer>

class TSimConnection;

class TFloodWriter : public QObject {
  Q_OBJECT
public:
  // Wire bytes the flood lets wait in the connection and its socket, past what the
  // operating system holds.
  static constexpr size_t kMaxQueuedBytes = 64 * 1024;
  // Wire bytes one call writes at most.
  static constexpr size_t kMaxBytesPerTurn = 1024 * 1024;
  // The send buffer the flood asks of the operating system for its connection. Left to
  // itself, the system grows it to 4 MiB here: 4 GiB of empty frames queued in front of
  // every reply in the server's own socket, which no reader inflates in less than several
  // seconds.
  static constexpr int kSystemSendBufferBytes = 64 * 1024;

  // Starts at once. `piece` refers to nothing before itself and ends on a flush (see
  // TSimConnection::QueueDeflatedPiece); the flood ends after `durationMs` or with the
  // connection.
  TFloodWriter(TSimConnection& connection, std::string piece, int durationMs);
  ~TFloodWriter() override;

  bool Running() const { return running_; }
  int64_t PiecesWritten() const { return pieces_; }

signals:
  // Once, when the flood ends for either reason.
  void Finished();

private:
  void TopUp();
  void Stop();

  QPointer<TSimConnection> connection_;
  std::string piece_;
  QTimer end_;
  bool running_ = true;
  bool toppingUp_ = false;
  bool continuationPosted_ = false;
  int64_t pieces_ = 0;
};
