#include "FloodWriter.h"

#include <QElapsedTimer>

#include "SimConnection.h"
#include "SimServer.h"

TFloodWriter::TFloodWriter(TSimConnection& connection, std::string piece, int durationMs)
    : connection_(&connection), piece_(std::move(piece)) {
  connection.LimitSystemSendBuffer(kSystemSendBufferBytes);
  connect(&connection, &TSimConnection::BytesWritten, this, &TFloodWriter::TopUp);
  connect(&connection, &TSimConnection::Closed, this, &TFloodWriter::Stop);
  end_.setSingleShot(true);
  connect(&end_, &QTimer::timeout, this, &TFloodWriter::Stop);
  end_.start(durationMs);
  TopUp();
}

TFloodWriter::~TFloodWriter() {
  if (connection_) connection_->disconnect(this);
}

// Called by the socket's own notifications too: the writes inside it may report at once.
void TFloodWriter::TopUp() {
  if (toppingUp_ || !running_ || !connection_ || !connection_->IsOpen() || piece_.empty()) return;
  toppingUp_ = true;
  QElapsedTimer clock;
  clock.start();
  size_t written = 0;
  while (running_ && written < kMaxBytesPerTurn && connection_ && connection_->IsOpen() &&
         connection_->BytesQueued() < kMaxQueuedBytes) {
    connection_->QueueDeflatedPiece(piece_);
    connection_->FlushToSystem();
    written += piece_.size();
    ++pieces_;
  }
  toppingUp_ = false;
  if (!connection_) return;
  connection_->Server().NoteTurn(clock.elapsed());
  // The system took everything: no write notification will come to go on.
  if (written >= kMaxBytesPerTurn && !continuationPosted_) {
    continuationPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          continuationPosted_ = false;
          TopUp();
        },
        Qt::QueuedConnection);
  }
}

void TFloodWriter::Stop() {
  if (!running_) return;
  running_ = false;
  end_.stop();
  if (connection_) connection_->disconnect(this);
  emit Finished();
}
