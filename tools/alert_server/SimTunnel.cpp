/*
 * Bridges each HTTP download to its own loopback TCP connection on the simulated server. An
 * exchange parses one request per accepted socket, then hands that socket to a new tunnel or to
 * the upload path. Downloads get an address carrying the tunnel's id, and uploads find their
 * tunnel by it in the shared map. Upload bytes go into the relay in sequence order, and what the
 * relay receives is copied to the download as room allows. Everything is driven by socket signals
 * on one event loop, so objects that end inside their own handlers are freed on a later turn.
 */
#include "SimTunnel.h"

#include <cstdlib>
#include <string_view>
#include <vector>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include "SimServer.h"
#include "SimTunnelCodec.h"

namespace {

// No Content-Length is given because the body has no known size: closing the connection marks its
// end.
constexpr char kDownloadHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";

// The most server bytes a tunnel holds on their way to its download: past it the relay stops
// reading, so a client that reads slowly holds the server back through TCP, as it would over
// the TCP port, instead of the relay buffering whatever the server writes.
constexpr qint64 kRelayBytes = 256 * 1024;

void Write(QTcpSocket& socket, const std::string& bytes) {
  socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace

// ---- one download and its relay to the TCP port -------------------------------------------

class TSimTunnelServer::TTunnel : public QObject {
public:
  TTunnel(TSimTunnelServer& owner, uint64_t id, QTcpSocket* download)
      : owner_(owner), id_(id), download_(download) {
    connect(download_, &QTcpSocket::disconnected, this, [this] { End(); });
    connect(download_, &QTcpSocket::bytesWritten, this, [this] { Relay(); });
    // An application-wide proxy would otherwise apply to this loopback connection too.
    relay_.setProxy(QNetworkProxy::NoProxy);
    relay_.setReadBufferSize(kRelayBytes);
    connect(&relay_, &QTcpSocket::connected, this, [this] {
      Write(relay_, pending_);
      pending_.clear();
    });
    connect(&relay_, &QTcpSocket::readyRead, this, [this] { Relay(); });
    connect(&relay_, &QTcpSocket::disconnected, this, [this] { End(); });
    // A connect that fails emits no disconnected signal, so this handler ends the tunnel in that
    // case. Errors that leave the socket in another state are ignored here.
    connect(&relay_, &QTcpSocket::errorOccurred, this, [this] {
      if (relay_.state() == QAbstractSocket::UnconnectedState) End();
    });
    relay_.connectToHost(QHostAddress::LocalHost, owner_.server_.Port());
  }
  // The relay's signals are cut before abort(), which can emit disconnected at once and would call
  // End() on an object being destroyed. The owner is not told, so its map can be cleared safely
  // around this.
  ~TTunnel() override {
    relay_.disconnect(this);
    relay_.abort();
    if (download_) download_->disconnect(this);
  }

  // The client's bytes, in sequence order, into the relay.
  void Apply(const std::string& bytes) {
    if (relay_.state() == QAbstractSocket::ConnectedState)
      Write(relay_, bytes);
    else
      pending_ += bytes;
  }

  // Both sides close; what the download has been given still reaches the client.
  void End() {
    // The flag is set before anything is closed, so a second call, from either socket or the
    // owner, does nothing.
    if (ended_) return;
    ended_ = true;
    relay_.disconnect(this);
    relay_.abort();
    if (download_) {
      download_->disconnect(this);
      // Unlike abort(), this sends the bytes already queued before it closes.
      download_->disconnectFromHost();
    }
    owner_.TunnelEnded(id_);
  }

  bool Ended() const { return ended_; }
  // The number the next upload must carry; TakeUpload advances it once per applied upload.
  int64_t NextSequence = 0;

private:
  // Qt emits no new readyRead for bytes already in the relay's buffer: the download's
  // bytesWritten calls this again as room comes.
  void Relay() {
    if (!download_) return;
    // With 200 KiB still queued on the download, at most 56 KiB is read now. At 256 KiB nothing is
    // read, the relay's own buffer fills to its limit, and TCP then holds the server back.
    const qint64 room = kRelayBytes - download_->bytesToWrite();
    if (room <= 0) return;
    std::string bytes = relay_.read(room).toStdString();
    if (bytes.empty()) return;
    // A piece of 5 bytes sends 2 and loses 3. A single byte cannot be cut, so it passes whole and
    // the fault stays armed for the next piece.
    if (owner_.faults_.DropDownloadMidPiece && bytes.size() >= 2) {
      owner_.faults_.DropDownloadMidPiece = false;
      ++owner_.figures_.DownloadsDropped;
      Write(*download_, bytes.substr(0, bytes.size() / 2));
      End();
      return;
    }
    Write(*download_, bytes);
  }

  TSimTunnelServer& owner_;
  uint64_t id_;
  // The socket deletes itself once disconnected, which turns this into null.
  QPointer<QTcpSocket> download_;
  QTcpSocket relay_;
  std::string pending_;  // bytes applied before the relay connected
  bool ended_ = false;
};

// ---- one HTTP request on an accepted connection -------------------------------------------

class TSimTunnelServer::TExchange : public QObject {
public:
  // The socket is the parent, so a client that leaves halfway through its request takes the
  // exchange with it.
  TExchange(TSimTunnelServer& owner, QTcpSocket* socket) : QObject(socket), owner_(owner), socket_(socket) {
    connect(socket_, &QTcpSocket::readyRead, this, [this] { Read(); });
  }

private:
  void Read() {
    std::string bytes = socket_->readAll().toStdString();
    if (!headDone_) {
      size_t consumed = 0;
      const auto status = parser_.Feed(bytes, consumed);
      if (status == sim_tunnel::TRequestHeadParser::EStatus::NeedMore) return;
      if (status == sim_tunnel::TRequestHeadParser::EStatus::Error) return Finish(400, "Bad Request");
      headDone_ = true;
      // What is left after the head is the start of the body, which may arrive in the same read.
      bytes.erase(0, consumed);
      if (!Route()) return;
    }
    body_ += bytes;
    const sim_tunnel::TRequestHead& head = parser_.Head();
    if (body_.size() < head.ContentLength) return;
    // Bytes beyond the declared length are dropped; a connection carries one request.
    body_.resize(head.ContentLength);
    socket_->disconnect(this);
    owner_.TakeUpload(socket_, head.Query, body_);
    deleteLater();
  }

  // False when the request has been dealt with from its head alone.
  bool Route() {
    const sim_tunnel::TRequestHead& head = parser_.Head();
    if (head.Method == "GET" && head.Path == sim_tunnel::kReadPath) {
      socket_->disconnect(this);
      owner_.StartDownload(socket_);
      deleteLater();
      return false;
    }
    if (head.Method != "POST" || head.Path != sim_tunnel::kWritePath) {
      Finish(404, "Not Found");
      return false;
    }
    // Checked from the head, so an oversized body is refused before it is collected.
    if (head.ContentLength > sim_tunnel::kMaxUploadBody) {
      Finish(413, "Payload Too Large");
      return false;
    }
    return true;
  }

  void Finish(int status, const char* reason) {
    socket_->disconnect(this);
    // Every refusal made here counts as a refused upload, even a bad head or an unknown path.
    ++owner_.figures_.UploadsRefused;
    owner_.Answer(socket_, status, reason);
    deleteLater();
  }

  TSimTunnelServer& owner_;
  QTcpSocket* socket_;
  sim_tunnel::TRequestHeadParser parser_;
  bool headDone_ = false;
  std::string body_;
};

// ---- the port ------------------------------------------------------------------------------

TSimTunnelServer::TSimTunnelServer(TSimServer& server, QObject* parent) : QObject(parent), server_(server) {
  connect(&listener_, &QTcpServer::newConnection, this, &TSimTunnelServer::OnNewConnection);
}

// Tunnels refer to this object and to download sockets owned by the listener, so they go first.
TSimTunnelServer::~TSimTunnelServer() { tunnels_.clear(); }

bool TSimTunnelServer::Listen(uint16_t port) { return listener_.listen(QHostAddress::LocalHost, port); }

uint16_t TSimTunnelServer::Port() const { return listener_.serverPort(); }

std::string TSimTunnelServer::ListenError() const { return listener_.errorString().toStdString(); }

std::string TSimTunnelServer::ReadUrl() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + sim_tunnel::kReadPath;
}

int TSimTunnelServer::OpenTunnels() const {
  int open = 0;
  for (const auto& [id, tunnel] : tunnels_)
    if (!tunnel->Ended()) ++open;
  return open;
}

void TSimTunnelServer::DropDownloads() {
  // End() erases the tunnel from the map, so the open ones are gathered before any is ended. The
  // pointers stay valid because freeing waits for a later turn.
  std::vector<TTunnel*> open;
  for (const auto& [id, tunnel] : tunnels_)
    if (!tunnel->Ended()) open.push_back(tunnel.get());
  for (TTunnel* tunnel : open) {
    ++figures_.DownloadsDropped;
    tunnel->End();
  }
}

void TSimTunnelServer::OnNewConnection() {
  // One newConnection signal may stand for several waiting sockets.
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new TExchange(*this, socket);
  }
}

void TSimTunnelServer::StartDownload(QTcpSocket* socket) {
  const uint64_t id = nextId_++;
  ++figures_.Downloads;
  const std::string uploadUrl = "http://127.0.0.1:" + std::to_string(Port()) + sim_tunnel::kWritePath +
                                "?tunnel=" + std::to_string(id);
  // Queued before the tunnel exists, so the first line and the upload address come ahead of any
  // relayed byte.
  Write(*socket, std::string(kDownloadHead) + sim_tunnel::kFirstLine + "\r\n" + uploadUrl + "\r\n");
  tunnels_[id] = std::make_unique<TTunnel>(*this, id, socket);
}

void TSimTunnelServer::TakeUpload(QTcpSocket* socket, const std::string& query, const std::string& body) {
  constexpr std::string_view kTunnelKey = "tunnel=";
  // The key must open the query. Text without digits reads as 0, which matches no tunnel since ids
  // start at 1.
  const auto found = query.rfind(kTunnelKey, 0) == 0
                         ? tunnels_.find(std::strtoull(query.c_str() + kTunnelKey.size(), nullptr, 10))
                         : tunnels_.end();
  sim_tunnel::TUpload upload;
  std::string error;
  if (found == tunnels_.end() || found->second->Ended()) {
    ++figures_.UploadsRefused;
    return Answer(socket, 404, "No such tunnel");
  }
  if (!sim_tunnel::DecodeUpload(body, upload, error)) {
    ++figures_.UploadsRefused;
    return Answer(socket, 400, error);
  }
  // Tested before the sequence number, so the number does not advance and a retry of the same
  // upload can still be applied.
  if (faults_.FailUploads > 0) {
    --faults_.FailUploads;
    ++figures_.UploadsFailedByFault;
    return Answer(socket, 500, "Internal Server Error");
  }
  TTunnel& tunnel = *found->second;
  // If upload 3 was applied and its reply lost, the next number is 4, so the retry of 3 ends here
  // with 200 and its bytes are not written twice.
  if (upload.Sequence < tunnel.NextSequence) {
    ++figures_.UploadsRepeated;
    return Answer(socket, 200, "OK");
  }
  if (upload.Sequence > tunnel.NextSequence) {
    ++figures_.UploadsRefused;
    ++figures_.SequenceGaps;
    Answer(socket, 409, "Sequence gap");
    return tunnel.End();
  }
  tunnel.Apply(upload.Bytes);
  ++tunnel.NextSequence;
  ++figures_.UploadsApplied;
  // The number has already advanced, so the client's retry is taken as a repeat. Such an upload
  // counts both as applied and as failed by fault.
  if (faults_.LoseUploadReplies > 0) {
    --faults_.LoseUploadReplies;
    ++figures_.UploadsFailedByFault;
    return Answer(socket, 500, "Internal Server Error");
  }
  Answer(socket, 200, "OK");
}

void TSimTunnelServer::Answer(QTcpSocket* socket, int status, const std::string& reason) {
  // The reason doubles as the body, so "OK" gives a Content-Length of 2.
  const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Length: " + std::to_string(reason.size()) +
                               "\r\nConnection: close\r\n\r\n" + reason;
  QPointer<QTcpSocket> target(socket);
  const auto send = [target, response] {
    if (!target) return;
    Write(*target, response);
    target->disconnectFromHost();
  };
  // The socket is the timer's context: if it is destroyed during the delay, the reply is never
  // sent.
  if (faults_.DelayMs > 0)
    QTimer::singleShot(faults_.DelayMs, socket, send);
  else
    send();
}

// Called from inside the tunnel's own handlers: it is freed on a later turn.
void TSimTunnelServer::TunnelEnded(uint64_t id) {
  const auto found = tunnels_.find(id);
  if (found == tunnels_.end()) return;
  // Ownership passes from the map to the event loop, since End() is still running on this object.
  found->second.release()->deleteLater();
  tunnels_.erase(found);
}
