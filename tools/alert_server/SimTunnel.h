#pragma once
// The simulated server's HTTP tunnel port. A GET on "/Read.php" is answered 200 with a body
// that starts with a first line and the address for uploads, each ended by CR LF, and then
// runs on for as long as the tunnel lasts with the same server-to-client bytes a TCP client
// gets: each download is relayed to a connection of its own on the server's TCP port, so
// the alert service, the reply rules and the fault injector see it as any other client.
// Form POSTs to the upload address carry the client's bytes ("sequence=N&body=TEXT"); they
// are decoded here and written to that relay in sequence order. A number already applied
// (a retry whose 200 was lost) is acknowledged and not applied again. A gap means bytes of
// the stream are lost for good: it is answered 409 and ends that tunnel, download and
// relay, as a broken connection does. Faults: uploads answered with 500, replies lost after
// the bytes were applied, the download dropped in the middle of a piece, replies delayed.
//
//   TSimTunnelServer tunnel(server);  // server listens already
//   tunnel.Listen();                  // port 0: a free one, see Port()
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class TSimServer;

struct TSimTunnelFaults {
  int FailUploads = 0;        // the next n uploads get 500 and are not applied
  int LoseUploadReplies = 0;  // the next n uploads are applied, then answered with 500
  int DelayMs = 0;            // every upload reply waits this long
  bool DropDownloadMidPiece = false;  // the next piece sent on a download is cut in half, then closed
};

struct TSimTunnelFigures {
  int Downloads = 0;
  int UploadsApplied = 0;
  int UploadsRepeated = 0;  // acknowledged, not applied again
  int UploadsRefused = 0;   // gaps, unknown tunnels, bad bodies
  int SequenceGaps = 0;     // uploads past the next number: each ended its tunnel
  int UploadsFailedByFault = 0;
  int DownloadsDropped = 0;
};

class TSimTunnelServer : public QObject {
  Q_OBJECT
public:
  // `server` must listen before the first download arrives and outlive this object.
  explicit TSimTunnelServer(TSimServer& server, QObject* parent = nullptr);
  ~TSimTunnelServer() override;

  bool Listen(uint16_t port = 0);
  uint16_t Port() const;
  std::string ListenError() const;
  // "http://127.0.0.1:PORT/Read.php"
  std::string ReadUrl() const;

  TSimTunnelFaults& Faults() { return faults_; }
  const TSimTunnelFigures& Figures() const { return figures_; }
  // Ends every open download now, as a broken connection does.
  void DropDownloads();
  // Downloads still open.
  int OpenTunnels() const;

private:
  class TTunnel;
  class TExchange;
  friend class TExchange;

  void OnNewConnection();
  void StartDownload(QTcpSocket* socket);
  void TakeUpload(QTcpSocket* socket, const std::string& query, const std::string& body);
  void Answer(QTcpSocket* socket, int status, const std::string& reason);
  void TunnelEnded(uint64_t id);

  TSimServer& server_;
  QTcpServer listener_;
  TSimTunnelFaults faults_;
  TSimTunnelFigures figures_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::unique_ptr<TTunnel>> tunnels_;
};
