#pragma once
// The transport over one TCP connection, direct or through a SOCKS 4 or 5 proxy.
#include <cstdint>
#include <memory>
#include <string>

#include "server_connection/GenericServerConnection.h"

class TAsyncSocket;  // platform/AsyncSocket.h

enum class TSocketTransportState : uint8_t { New, Connected, Closed };

class TSocketServerConnection : public TGenericServerConnection {
public:
  TSocketServerConnection(std::string host, std::string port);
  // Raises OnDisconnected first when the end was not reported; then frees the socket
  // without further notifications.
  ~TSocketServerConnection() override;

  bool Connect() override;
  void Send(const std::string& data) override;
  void Close() override;
  void ReadData(std::string& data, size_t most) override;

  TSocketTransportState State() const { return state_; }

private:
  void SocketSessionConnected(int error);
  void SocketSessionClosed(int error);
  void SocketDataAvailable(int error);
  void DebugLog(const std::string& text);

  std::unique_ptr<TAsyncSocket> wsocket1_;
  std::string host_;
  std::string port_;
  TSocketTransportState state_ = TSocketTransportState::New;
};
