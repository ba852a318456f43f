/*
 * Plays the server side of HTTP, one request per connection. Each accepted socket gathers bytes in
 * its own buffer until head and body are complete; then the request is recorded and its method
 * decides: a GET becomes the current download, while other methods are answered or held. The
 * methods that write, close or release act on sockets kept at that point, so the event loop must
 * have delivered the request before they have an effect.
 */
#pragma once
// A scripted HTTP peer on loopback for the tunnel's tests: it records every request (head
// and body), keeps each download open for the test to write pieces of its body, and
// answers uploads with scripted statuses, or holds them until the test releases them.
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tunnel_test {

struct TPeerRequest {
  std::string Method;
  std::string Target;
  std::string Head;
  std::string Body;
};

class TTunnelPeer {
public:
  std::string DownloadHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  std::deque<int> UploadStatuses;  // popped per upload; 200 when empty
  // Checked before UploadStatuses, so a held upload uses up no scripted status.
  bool HoldUploads = false;
  std::vector<TPeerRequest> Requests;

  TTunnelPeer() {
    // Port 0 lets the system choose a free port, which Port() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) Accept(socket);
    });
  }
  int Port() const { return server_.serverPort(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

  std::vector<TPeerRequest> Uploads() const {
    std::vector<TPeerRequest> uploads;
    for (const TPeerRequest& r : Requests)
      if (r.Method == "POST") uploads.push_back(r);
    return uploads;
  }
  // Writes bytes of the newest download's body (its head went out with the first).
  void WriteDownload(const std::string& bytes) {
    if (!download_) return;
    download_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    download_->flush();
  }
  void CloseDownload() {
    if (download_) download_->disconnectFromHost();
  }
  // Answers every held upload with `status`.
  void ReleaseUploads(int status = 200) {
    for (const QPointer<QTcpSocket>& socket : held_)
      if (socket) Answer(*socket, status);
    held_.clear();
  }
  size_t HeldUploads() const { return held_.size(); }

private:
  void Accept(QTcpSocket* socket) {
    // Shared by successive calls of the read handler, since a request may arrive in several reads.
    auto buffer = std::make_shared<std::string>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll().toStdString();
      const size_t end = buffer->find("\r\n\r\n");
      if (end == std::string::npos) return;
      TPeerRequest request;
      request.Head = buffer->substr(0, end + 4);
      const size_t space = request.Head.find(' ');
      request.Method = request.Head.substr(0, space);
      request.Target = request.Head.substr(space + 1, request.Head.find(' ', space + 1) - space - 1);
      const size_t length = ContentLength(request.Head);
      // While the body is incomplete the buffer stays whole and the head is parsed afresh on the
      // next read. A head of 100 bytes, blank line included, with a length of 20 needs 120.
      if (buffer->size() < end + 4 + length) return;
      request.Body = buffer->substr(end + 4, length);
      buffer->clear();
      // Later bytes on this connection no longer reach the handler, so it yields one request.
      socket->disconnect(socket);
      Requests.push_back(request);
      if (request.Method == "GET") {
        download_ = socket;
        socket->write(DownloadHead.data(), static_cast<qint64>(DownloadHead.size()));
      } else if (HoldUploads) {
        held_.emplace_back(socket);
      } else {
        int status = 200;
        if (!UploadStatuses.empty()) {
          status = UploadStatuses.front();
          UploadStatuses.pop_front();
        }
        Answer(*socket, status);
      }
    });
  }
  static size_t ContentLength(const std::string& head) {
    const size_t at = head.find("Content-Length: ");
    // 16 is the length of the searched text, and stoul stops at the line end. The search is
    // case-sensitive; without a match the body counts as empty.
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
  }
  static void Answer(QTcpSocket& socket, int status) {
    const std::string reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Refused";
    const std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    socket.write(response.data(), static_cast<qint64>(response.size()));
    // Qt closes the connection only after the bytes written above have gone out.
    socket.disconnectFromHost();
  }

  QTcpServer server_;
  // Turns null when the socket is deleted, hence the tests before use. A newer GET replaces it
  // without closing the older download.
  QPointer<QTcpSocket> download_;
  std::vector<QPointer<QTcpSocket>> held_;
};

}  // namespace tunnel_test
