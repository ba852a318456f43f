#pragma once
// A bare client for the simulated server's tests: a QTcpSocket plus its own zlib streams
// and request encoding, written apart from the server's codec so each checks the other.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <QTcpSocket>
#include <zlib.h>

#include "TestDeflater.h"
#include "TestSupport.h"

namespace sim_test {

inline const std::string kPreamble =
    "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";

inline std::string Le32(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
          static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

inline std::string Field(const std::string& text) {
  return Le32(static_cast<int32_t>(text.size())) + text;
}

// A request as the client library writes it: id (0: none), name/value pairs, end marker.
inline std::string Request(int32_t id, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  if (id > 0) out += Field("message_id") + Field(std::to_string(id));
  for (const auto& [name, value] : pairs) out += Field(name) + Field(value);
  return out + Le32(0);
}

struct TFrame {
  int32_t Id;
  std::string Body;
  bool operator==(const TFrame&) const = default;
};

// Cuts whole frames from inflated server content; a cut last frame is left out.
inline std::vector<TFrame> Frames(const std::string& content) {
  std::vector<TFrame> frames;
  size_t pos = 0;
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(content[at + i]);
    return static_cast<int32_t>(v);
  };
  while (content.size() - pos >= 8) {
    const int32_t id = le32(pos), length = le32(pos + 4);
    if (length < 0 || content.size() - pos - 8 < static_cast<size_t>(length)) break;
    frames.push_back({id, content.substr(pos + 8, static_cast<size_t>(length))});
    pos += 8 + static_cast<size_t>(length);
  }
  return frames;
}

using test_support::InflateAll;
using test_support::TInflated;
// The client's zlib stream: each Piece() is compressed and ends in a sync flush.
using TDeflater = test_support::TTestDeflater;

class TTestClient {
public:
  explicit TTestClient(uint16_t port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    connected_ = socket_.waitForConnected(5000);
  }
  bool Connected() const { return connected_; }

  void SendRaw(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
  }
  // The preamble and one compressed piece with `content`.
  void SendSession(const std::string& content) { SendRaw(kPreamble + deflater_.Piece(content)); }
  std::string Compress(const std::string& content, int flush = Z_SYNC_FLUSH) {
    return deflater_.Piece(content, flush);
  }

  // Every byte the server has sent so far.
  const std::string& Received() {
    const QByteArray data = socket_.readAll();
    received_.append(data.constData(), static_cast<size_t>(data.size()));
    return received_;
  }
  std::vector<TFrame> ReceivedFrames() { return Frames(InflateAll(Received()).Content); }

  bool WaitForFrames(size_t count) {
    return test_support::WaitUntil([&] { return ReceivedFrames().size() >= count; });
  }
  bool WaitForBytes(size_t count) {
    return test_support::WaitUntil([&] { return Received().size() >= count; });
  }
  bool WaitForClose() {
    return test_support::WaitUntil([&] {
      Received();
      return socket_.state() == QAbstractSocket::UnconnectedState;
    });
  }
  void Disconnect() { socket_.disconnectFromHost(); }

private:
  QTcpSocket socket_;
  bool connected_ = false;
  TDeflater deflater_;
  std::string received_;
};

}  // namespace sim_test
