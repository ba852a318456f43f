#pragma once
// The transport over one TCP connection, direct or through a SOCKS 4 or 5 proxy.
#include <cstdint>
#include <memory>
#include <string>

#include "server_connection/GenericServerConnection.h"

class TAsyncSocket;  // platform/AsyncSocket.h

class TSocketServerConnection : public TGenericServerConnection {
public:
  TSocketServerConnection(std::string host, std::string port);
  // Raises OnDisconnected first when the end was not reported; then frees the socket
  // without further notifications.
  ~TSocketServerConnection() override;

  bool Connect() override;
  void Send(const std::string& data) override;
  void Close() override;
  void ReadData(std::string& data) override;

  // 0 new, 1 connected, 2 closed.
  uint8_t State() const { return state_; }

private:
  void SocketSessionConnected(int error);
  void SocketSessionClosed(int error);
  void SocketDataAvailable(int error);
  void DebugLog(const std::string& text);

  std::unique_ptr<TAsyncSocket> wsocket1_;
  std::string host_;
  std::string port_;
  uint8_t state_ = 0;
};
