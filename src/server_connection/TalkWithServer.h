#pragma once
// One session with the alert server: the preamble and one zlib stream each way over a
// transport, requests written as length-prefixed fields, replies cut from frames of
// id, length and body and routed to the request that waits for them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QObject>

#include "server_connection/GenericServerConnection.h"
#include "server_connection/MessageToServer.h"

class TWakeMeSoon;
class TZLibCompressor;
class TZLibDecompressor;

// Called with (true, body, request) for each reply, or (false, "", request) on failure.
using TServerResponseCallback =
    std::function<void(bool success, const std::string& body, const TMessageToServer& request)>;

struct TPendingRequest {
  TMessageToServer Message;  // empty marks a free slot
  TServerResponseCallback Callback;
  bool Persistent = false;
};

class TTalkWithServer : public QObject {
  Q_OBJECT
public:
  TTalkWithServer();
  // Ends the session when it has not closed (every waiting callback fails).
  ~TTalkWithServer() override;

  // Settings, set by the owner before Connect.
  std::string SocksUsercode;
  std::string SocksPassword;
  std::string SocksServer;
  int32_t SocksLevel = 0;  // 4 or 5 select SOCKS; anything else: none
  int32_t SocksPort = 0;
  std::string ProxyUsername;
  std::string ProxyPassword;
  std::string ProxyHost;
  int32_t ProxyPort = 0;
  int32_t UseHttpTunnel = 0;
  std::string HttpTunnelUrl;
  std::string ServerAddress;  // host, optionally ":" and port (8888 when absent)

  // Events; unset ones are skipped.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  TServerResponseCallback OnAnyResponse;
  std::function<void(const std::string& text)> OnDebugMessage;

  // Opens the transport. Allowed once, on a new session.
  void Connect();
  // Writes one request; the result is its id, or 0 when no reply is wanted or the
  // request was failed at once (closed session, no named pair).
  int32_t SendMessage(const TMessageToServer& msg, bool persistent, TServerResponseCallback callback);
  // Forgets the callback of a waiting request; ids outside the table are ignored.
  void CancelRequest(int32_t id);

  // Drops the session from anywhere, also from inside one of its own callbacks: the
  // session closes at once (waiting callbacks fail unless the owner cleared the
  // events), delivers nothing more, and is freed on a later turn of the event loop.
  void Release();

  // 0 new or connecting, 2 connected, 3 closed.
  uint8_t State() const { return state_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  const std::vector<TPendingRequest>& PendingRequests() const { return pendingRequests_; }

  // Seam for tests: makes the transport for a host and port instead of a socket transport.
  using TransportFactory =
      std::function<std::unique_ptr<TGenericServerConnection>(const std::string& host, const std::string& port)>;
  TransportFactory MakeTransport;

private:
  // Implementation details are the module's own.
  void SendRaw(const std::string& bytes);
  void WriteBytes(const std::string& bytes);
  void WriteInteger(int32_t value);
  void WriteString(const std::string& text);
  void FlushOutput();
  void ProcessIncoming();
  void DoConnected();
  void DoDisconnect();
  void SendGoodResponse(int32_t id, const std::string& body);
  void SendErrorResponse(const TMessageToServer& msg, bool persistent, const TServerResponseCallback& callback);
  void ServerConnectionConnected(TGenericServerConnection* sender);
  void ServerConnectionDisconnected(TGenericServerConnection* sender);
  void ServerConnectionDataAvailable(TGenericServerConnection* sender);
  void ServerConnectionDebugMessage(TGenericServerConnection* sender, const std::string& text);
  void CreateSocketConnection();

  std::unique_ptr<TGenericServerConnection> serverConnection_;
  std::unique_ptr<TWakeMeSoon> flushWakeUp_;
  std::string pendingOutput_;
  std::unique_ptr<TZLibCompressor> compressor_;
  std::unique_ptr<TZLibDecompressor> decompressor_;
  uint8_t state_ = 0;
  std::string errorMessage_;
  std::vector<TPendingRequest> pendingRequests_;
  bool released_ = false;
};
