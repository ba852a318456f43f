#pragma once
// The transport over HTTP, for networks that let only web traffic through. The server's
// byte stream arrives as the body of one long GET on the tunnel address, after two lines
// (a first line, skipped, and the address for uploads). The session's bytes leave as form
// POSTs to that address, "sequence=" N "&body=" the P64 text of at most 6000 bytes, one at
// a time and in order; a failed upload is posted again unchanged on the next turn, and the
// fourth failure that outweighs the successes closes the tunnel. The download's bytes wait
// here for the session up to a bound; at the bound the download pauses (the bytes stay in
// its socket and TCP slows the server) until the session has read. An HTTP proxy, or else
// a SOCKS proxy, carries both. Diagnostics go to OnDebugMessage; they never hold a password.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server_connection/GenericServerConnection.h"

class THttpCli;
class TWakeMeSoon;

class THttpTunnel : public TGenericServerConnection {
public:
  enum class TReaderState : uint8_t {
    New = 0,
    Starting = 1,   // the download has started; its two leading lines are not complete
    Connected = 2,
    Closed = 3,
  };
  enum class TWriterState : uint8_t {
    Idle = 0,
    Retry = 1,      // the last upload failed and is due again
    Uploading = 2,
    Stopped = 3,
  };

  static constexpr size_t kMaxChunkBytes = 6000;
  // Download bytes held for the session: at this many the download pauses until the
  // session reads (the rest of the HTTP client's read in progress may cross it).
  static constexpr size_t kMaxBufferedDownload = 256 * 1024;
  static constexpr int32_t kFailureBudget = 3;  // failures above it close the tunnel

  explicit THttpTunnel(std::string tunnelUrl);
  // Closes (OnDisconnected unless already closed), then frees the clients.
  ~THttpTunnel() override;

  bool Connect() override;
  void Send(const std::string& data) override;
  void Close() override;
  void ReadData(std::string& data, size_t most) override;

  TReaderState ReaderState() const { return readerState_; }
  TWriterState WriterState() const { return writerState_; }
  const std::string& UploadUrl() const { return uploadUrl_; }
  int32_t SequenceNumber() const { return sequenceNumber_; }

private:
  friend struct THttpTunnelTestAccess;

  void ConfigureProxy(THttpCli& client) const;
  void ReaderDocData(const std::string& block);
  void Buffer(const std::string& block);
  size_t Buffered() const { return readBuffer_.size() - readOffset_; }
  bool TakeLeadingLines();
  void OfferWaitingData();
  void ReaderRequestDone(uint16_t error);
  void CheckForSend();
  void StartUpload();
  void WriterRequestDone(uint16_t error);
  void CloseWithDiagnostic(const std::string& text);
  std::string WriterOutcome(const char* stateLabel) const;

  TReaderState readerState_ = TReaderState::New;
  std::string readBuffer_;  // the bytes from readOffset_ on wait for ReadData
  size_t readOffset_ = 0;
  bool downloadEnded_ = false;  // the download ended behind bytes the session has not read
  std::string writeBuffer_;
  int32_t sequenceNumber_ = 0;
  TWriterState writerState_ = TWriterState::Idle;
  std::unique_ptr<TWakeMeSoon> sendWakeUp_;
  std::unique_ptr<TWakeMeSoon> readWakeUp_;  // offers bytes a read left untaken
  std::unique_ptr<THttpCli> reader_;
  std::unique_ptr<THttpCli> writer_;
  std::string tunnelUrl_;
  std::string uploadUrl_;
  std::string postBody_;
  int32_t failureCount_ = 0;
  bool insideConnect_ = false;
};
