#include "server_connection/HttpTunnels.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/Exceptions.h"
#include "platform/HttpClient.h"
#include "platform/P64.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/TunnelLeadingLines.h"
#include "server_connection/WakeMeSoon.h"

namespace {

constexpr int32_t kStatusOk = 200;
constexpr char kSendLocation[] = "HttpTunnels, THttpTunnel.CheckForSend";

std::string ClientOutcome(const THttpCli& client) {
  return std::to_string(client.StatusCode()) + ", " + client.ReasonPhrase();
}

std::string StateNumber(const THttpCli& client) { return std::to_string(static_cast<int>(client.State())); }

}  // namespace

THttpTunnel::THttpTunnel(std::string tunnelUrl)
    : sendWakeUp_(std::make_unique<TWakeMeSoon>()),
      readWakeUp_(std::make_unique<TWakeMeSoon>()),
      reader_(std::make_unique<THttpCli>()),
      writer_(std::make_unique<THttpCli>()),
      tunnelUrl_(std::move(tunnelUrl)) {
  sendWakeUp_->OnWakeUp = [this] { CheckForSend(); };
  readWakeUp_->OnWakeUp = [this] { OfferWaitingData(); };
  reader_->MaxBodySize = SIZE_MAX;  // the download lasts as long as the tunnel
  reader_->OnDocData = [this](const std::string& block) { ReaderDocData(block); };
  reader_->OnRequestDone = [this](uint16_t error) { ReaderRequestDone(error); };
  writer_->OnRequestDone = [this](uint16_t error) { WriterRequestDone(error); };
}

// Destroying a tunnel that is not yet closed raises OnDisconnected, even if Connect was never
// called, so that handler must still be usable here.
THttpTunnel::~THttpTunnel() { Close(); }

bool THttpTunnel::Connect() {
  VQ_ASSERT(readerState_ == TReaderState::New);
  readerState_ = TReaderState::Starting;
  // Proxy settings are public fields that the owner fills in after construction, so they are
  // copied to the clients only now.
  ConfigureProxy(*writer_);
  ConfigureProxy(*reader_);
  reader_->URL = tunnelUrl_;
  // While this is set, ReaderRequestDone knows that the request ended inside GetASync and fills
  // ErrorMessage before Close raises OnDisconnected.
  insideConnect_ = true;
  try {
    reader_->GetASync();
  } catch (const std::exception& e) {
    ErrorMessage = "THttpTunnel.Connect, " + ExceptionClassName(e) + ", " + ExceptionMessage(e) + ", " +
                   ClientOutcome(*reader_);
    Close();
  }
  insideConnect_ = false;
  return readerState_ != TReaderState::Closed;
}

// An HTTP proxy wins over SOCKS; with neither, both are cleared.
void THttpTunnel::ConfigureProxy(THttpCli& client) const {
  const bool httpProxy = !HttpProxy.Host.empty();
  const bool socks = !httpProxy && Socks.LevelSelected();
  client.Proxy = httpProxy ? HttpProxy : THttpProxySettings{};
  client.Socks = socks ? Socks : TSocksSettings{};
}

void THttpTunnel::ReaderDocData(const std::string& block) {
  if (readerState_ == TReaderState::Closed) return;
  if (reader_->StatusCode() != kStatusOk) {
    // A proxy's or server's error page is no tunnel data.
    CloseWithDiagnostic("HTTP tunnel refused:  " + ClientOutcome(*reader_));
    return;
  }
  Buffer(block);
  if (readerState_ == TReaderState::Starting && !TakeLeadingLines()) return;
  if (Buffered() >= kMaxBufferedDownload) reader_->PauseReceiving();
  if (readerState_ == TReaderState::Connected && Buffered() > 0) RaiseDataAvailable();
}

// Appends behind the waiting bytes; the bytes already read go once they are the larger part.
void THttpTunnel::Buffer(const std::string& block) {
  if (readOffset_ > 0 && readOffset_ >= Buffered()) {
    readBuffer_.erase(0, readOffset_);
    readOffset_ = 0;
  }
  readBuffer_ += block;
}

// False while the lines are incomplete, or when the tunnel closed over them.
bool THttpTunnel::TakeLeadingLines() {
  const TTunnelLeadingLines lines = SplitTunnelLeadingLines(readBuffer_);
  if (lines.Result == TTunnelLeadingLines::TResult::Incomplete) return false;
  if (lines.Result == TTunnelLeadingLines::TResult::Failed) {
    CloseWithDiagnostic("Invalid data from HTTP tunnel:  " + lines.Error);
    return false;
  }
  if (!ResolveTunnelUploadAddress(lines.UploadLine, tunnelUrl_, uploadUrl_)) {
    CloseWithDiagnostic("Invalid data from HTTP tunnel:  the upload address is no http address");
    return false;
  }
  writer_->URL = uploadUrl_;
  readOffset_ = lines.RestOffset;
  readerState_ = TReaderState::Connected;
  RaiseConnected();
  return readerState_ == TReaderState::Connected;
}

// The download has ended, whether the server closed it or it failed. Bytes the session
// has not read yet are offered first: the tunnel closes once they are read.
void THttpTunnel::ReaderRequestDone(uint16_t error) {
  if (readerState_ == TReaderState::Closed) return;
  // The download ended before GetASync returned (a location that is no http address).
  if (insideConnect_) ErrorMessage = "THttpTunnel.Connect, " + ClientOutcome(*reader_);
  if (error == heNone && reader_->StatusCode() != kStatusOk) {
    CloseWithDiagnostic("HTTP tunnel refused:  " + ClientOutcome(*reader_));
  } else if (error == heBadResponse) {
    CloseWithDiagnostic("Invalid data from HTTP tunnel:  " + reader_->ReasonPhrase());
  } else if (readerState_ == TReaderState::Connected && Buffered() > 0) {
    downloadEnded_ = true;
    readWakeUp_->RequestWakeUp();
  } else {
    Close();
  }
}

void THttpTunnel::ReadData(std::string& data, size_t most) {
  data.clear();
  if (readerState_ != TReaderState::Connected && readerState_ != TReaderState::Closed) return;
  if (readOffset_ == 0 && readBuffer_.size() <= most) {
    data.swap(readBuffer_);
  } else {
    const size_t count = std::min(most, Buffered());
    data.assign(readBuffer_, readOffset_, count);
    readOffset_ += count;
  }
  if (Buffered() == 0) {
    readBuffer_.clear();
    readOffset_ = 0;
  }
  // Untaken bytes are offered again, and an ended download closes, on the next turn.
  if (Buffered() > 0 || downloadEnded_) readWakeUp_->RequestWakeUp();
  if (readerState_ == TReaderState::Connected && Buffered() < kMaxBufferedDownload) reader_->ResumeReceiving();
}

void THttpTunnel::OfferWaitingData() {
  if (readerState_ != TReaderState::Connected) return;
  if (Buffered() > 0)
    RaiseDataAvailable();
  else if (downloadEnded_)
    Close();
}

void THttpTunnel::Send(const std::string& data) {
  VQ_ASSERT_MSG(readerState_ != TReaderState::New && readerState_ != TReaderState::Starting,
                "THttpTunnel.Send before the tunnel is connected");
  if (readerState_ != TReaderState::Connected) return;
  writeBuffer_ += data;
  sendWakeUp_->RequestWakeUp();
}

void THttpTunnel::CheckForSend() {
  if (writerState_ == TWriterState::Uploading || writerState_ == TWriterState::Stopped) return;
  // A Retry passes with an empty writeBuffer_, because its bytes are already in postBody_.
  if (writerState_ == TWriterState::Idle && writeBuffer_.empty()) return;
  if (writer_->Busy()) {
    // A chunk is cut from WriteBuffer only when it can leave at once: a writer busy with
    // a request is waited for (its end wakes this up again).
    const THttpState state = writer_->State();
    if (state == THttpState::Connecting || state == THttpState::WaitingHeader) return;
    RaiseDebugMessage("HTTP Not Ready on Write:  " + ClientOutcome(*writer_) + ", State=" + StateNumber(*writer_));
    writerState_ = TWriterState::Stopped;
    Close();
    return;
  }
  StartUpload();
}

// A new chunk leaves WriteBuffer only once its body is made; a retry posts the body again.
void THttpTunnel::StartUpload() {
  const bool retry = writerState_ == TWriterState::Retry;
  // Set before PostASync, so that a request ending inside that call keeps the state
  // WriterRequestDone gives it.
  writerState_ = TWriterState::Uploading;
  try {
    if (!retry) {
      const size_t chunkSize = std::min(writeBuffer_.size(), kMaxChunkBytes);
      // With sequenceNumber_ 7 and "abc" waiting, the body is "sequence=7&body=" followed by the
      // P64 form of "abc". Bytes beyond kMaxChunkBytes wait for the next POST.
      postBody_ = "sequence=" + std::to_string(sequenceNumber_) + "&body=" + P64Encode(writeBuffer_.substr(0, chunkSize));
      writeBuffer_.erase(0, chunkSize);
    }
    writer_->PostASync(postBody_);
  } catch (const std::exception& e) {
    ReportException(e, kSendLocation);
    RaiseDebugMessage("Unexpected Exception:  THttpTunnel.CheckForSend, " + ExceptionClassName(e) + ", " +
                      ExceptionMessage(e) + ", " + ClientOutcome(*writer_));
    writerState_ = TWriterState::Stopped;
    Close();
  }
}

void THttpTunnel::WriterRequestDone(uint16_t error) {
  if (writer_->Busy()) return;
  writerState_ = TWriterState::Idle;
  if (error == heNone && writer_->StatusCode() == kStatusOk) {
    // A success takes back one failure instead of clearing the count: two failures and a success
    // leave 1, so a line that fails more often than it succeeds still uses up the budget.
    if (failureCount_ > 0) --failureCount_;
    // The number advances only after a success, so a retry repeats the number of the chunk it
    // resends.
    ++sequenceNumber_;
    sendWakeUp_->RequestWakeUp();
    return;
  }
  if (++failureCount_ > kFailureBudget) {
    RaiseDebugMessage(WriterOutcome("ERROR sending data to server:  "));
    Close();
    return;
  }
  if (error != heNone || writer_->StatusCode() != 0) RaiseDebugMessage(WriterOutcome("Error sending data to server:  "));
  if (writerState_ != TWriterState::Idle) return;  // the handler closed the tunnel
  writerState_ = TWriterState::Retry;
  sendWakeUp_->RequestWakeUp();
}

std::string THttpTunnel::WriterOutcome(const char* label) const {
  return label + ClientOutcome(*writer_) + ", state: " + StateNumber(*writer_);
}

void THttpTunnel::CloseWithDiagnostic(const std::string& text) {
  RaiseDebugMessage(text);
  Close();
}

void THttpTunnel::Close() {
  if (readerState_ == TReaderState::Closed) return;
  // Marked closed first, so that a nested Close returns at once and OnDisconnected is raised a
  // single time. The callbacks are cleared before each Abort to keep an aborted request from
  // calling back into the tunnel.
  readerState_ = TReaderState::Closed;
  reader_->OnDocData = nullptr;
  reader_->OnRequestDone = nullptr;
  reader_->Abort();
  writer_->OnRequestDone = nullptr;
  writer_->Abort();
  writerState_ = TWriterState::Stopped;
  RaiseDisconnected();
}
