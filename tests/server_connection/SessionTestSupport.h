#pragma once
// Test doubles for the session: a transport that records what the session sends and
// lets the test push received bytes and disconnects, and real-zlib helpers that build
// the server's stream and read back the client's. Header-only: the benchmark and the
// fuzz target use it too.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

#include "TestDeflater.h"
#include "server_connection/GenericServerConnection.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/TalkWithServer.h"
#include "server_connection/ZLibStreams.h"

// Reaches into the compressor to make deflate fail: with its state pointer gone, zlib
// answers every call with a stream error. Restore puts it back so the stream ends cleanly.
struct TZLibTestAccess {
  static internal_state* BreakStream(TZLibCompressor& compressor) {
    internal_state* state = compressor.stream_->state;
    compressor.stream_->state = nullptr;
    return state;
  }
  static void Restore(TZLibCompressor& compressor, internal_state* state) { compressor.stream_->state = state; }
};

struct TSessionTestAccess {
  static TZLibCompressor& Compressor(TTalkWithServer& session) { return *session.compressor_; }
  static std::string& Inflated(TTalkWithServer& session) { return session.decompressor_->Output(); }
  // Compressed bytes the session holds, not yet inflated.
  static size_t CompressedHeld(const TTalkWithServer& session) {
    return session.compressedInput_.size() - session.compressedPos_;
  }
  // Frames cut and handed on in the session's current turn.
  static size_t FramesThisTurn(const TTalkWithServer& session) { return session.turn_.Frames; }
};

namespace session_test {

inline constexpr char kPreamble[] = "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";
inline constexpr size_t kPreambleSize = sizeof(kPreamble) - 1;

// What a fake transport saw; outlives the transport, which the session owns.
struct TransportLog {
  std::string host, port;
  TSocksSettings socks;
  THttpProxySettings httpProxy;
  bool failConnect = false;          // Connect fails at once with connectError
  std::string connectError = "DNS error";
  std::vector<std::string> sends;    // every Send call
  int closeCalls = 0;
  int disconnectsRaised = 0;
  bool heardWhileDestroyed = false;  // someone listened to the end report of the destructor
  bool destroyed = false;
  class FakeTransport* live = nullptr;

  std::string Sent() const {
    std::string all;
    for (const auto& piece : sends) all += piece;
    return all;
  }
};

class FakeTransport : public TGenericServerConnection {
public:
  explicit FakeTransport(std::shared_ptr<TransportLog> log) : log_(std::move(log)) { log_->live = this; }
  ~FakeTransport() override {
    log_->heardWhileDestroyed = !ended_ && OnDisconnected != nullptr;
    if (!ended_) EndConnection();
    log_->destroyed = true;
    log_->live = nullptr;
  }

  bool Connect() override {
    log_->socks = Socks;
    log_->httpProxy = HttpProxy;
    if (!log_->failConnect) return true;
    ErrorMessage = log_->connectError;
    EndConnection();
    return false;
  }
  void Send(const std::string& data) override { log_->sends.push_back(data); }
  void Close() override {
    ++log_->closeCalls;
    if (!ended_) EndConnection();
  }
  void ReadData(std::string& data, size_t most) override {
    data.assign(inbox_, 0, std::min(most, inbox_.size()));
    inbox_.erase(0, data.size());
  }

  // Test drivers.
  void BecomeConnected() { RaiseConnected(); }
  void Receive(const std::string& bytes) {
    inbox_ += bytes;
    RaiseDataAvailable();
  }
  void DropConnection() { EndConnection(); }
  void Debug(const std::string& text) { RaiseDebugMessage(text); }

private:
  void EndConnection() {
    ended_ = true;
    ++log_->disconnectsRaised;
    RaiseDisconnected();
  }

  std::shared_ptr<TransportLog> log_;
  std::string inbox_;
  bool ended_ = false;
};

// Points the session's transport seam at a fake that reports into `log`.
inline void UseFakeTransport(TTalkWithServer& session, const std::shared_ptr<TransportLog>& log) {
  session.MakeTransport = [log](const std::string& host, const std::string& port) {
    log->host = host;
    log->port = port;
    return std::make_unique<FakeTransport>(log);
  };
}

// Everything the shared debug window holds: the memo's lines and the text still queued.
inline std::string SharedDebugText() {
  TMiscDebugWindow* window = SharedDebugWindow();
  if (!window) return std::string();
  std::string all;
  for (const QString& line : window->Lines()) all += line.toLatin1().toStdString() + "\n";
  return all + window->PendingText();
}

inline std::string Int32(int32_t value) {
  std::string out;
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
  return out;
}

inline std::string Field(const std::string& text) { return Int32(static_cast<int32_t>(text.size())) + text; }

// One reply frame of the server: id, length and body.
inline std::string Frame(int32_t id, const std::string& body) {
  return Int32(id) + Int32(static_cast<int32_t>(body.size())) + body;
}

// The server's side of the stream: real deflate, one sync-flushed piece per Piece call.
using ServerStream = test_support::TTestDeflater;

// Inflates a zlib stream that was sync-flushed but not finished; throws on an error.
inline std::string InflateAll(const std::string& compressed) {
  const test_support::TInflated inflated = test_support::InflateAll(compressed);
  if (inflated.Result != Z_OK && inflated.Result != Z_STREAM_END) throw std::runtime_error("inflate failed");
  return inflated.Content;
}

// The requests in the plain content of the client's stream, each as its list of fields
// (the end mark not included).
inline std::vector<std::vector<std::string>> ParseRequests(const std::string& plain) {
  std::vector<std::vector<std::string>> requests(1);
  size_t pos = 0;
  bool atName = true;
  while (pos + 4 <= plain.size()) {
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(plain[pos + i]);
    pos += 4;
    if (atName && length == 0) {
      requests.emplace_back();
      continue;
    }
    if (pos + length > plain.size()) throw std::runtime_error("cut field");
    requests.back().push_back(plain.substr(pos, length));
    pos += length;
    atName = !atName;
  }
  if (pos != plain.size()) throw std::runtime_error("trailing bytes");
  requests.pop_back();  // the empty list after the last end mark
  return requests;
}

}  // namespace session_test
