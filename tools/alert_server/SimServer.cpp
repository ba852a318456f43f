/*
 * Accepts TCP connections on the loopback address, wraps each socket in a TSimConnection and
 * passes its requests to the handler registered for their command. OnNewConnection fills
 * connections_, Dispatch runs the handler and then emits RequestArrived, and ConnectionClosed
 * frees the connection unless recording keeps it for inspection. The list holds QPointers, so an
 * entry turns null when its connection is deleted, and the methods that read it test for that.
 */
#include "SimServer.h"

#include <QTcpSocket>
#include <exception>

TSimServer::TSimServer(QObject* parent) : QObject(parent) {
  connect(&listener_, &QTcpServer::newConnection, this, &TSimServer::OnNewConnection);
}

TSimServer::~TSimServer() {
  // Connections are children; free them while the rules they may call still exist.
  for (const QPointer<TSimConnection>& connection : connections_) delete connection.data();
}

bool TSimServer::Listen(uint16_t port) {
  return listener_.listen(QHostAddress::LocalHost, port);
}

uint16_t TSimServer::Port() const { return listener_.serverPort(); }

std::string TSimServer::ListenError() const { return listener_.errorString().toStdString(); }

void TSimServer::SetHandler(const std::string& command, TSimHandler handler) {
  if (handler)
    handlers_[command] = std::move(handler);
  else
    handlers_.erase(command);
}

void TSimServer::SetDefaultHandler(TSimHandler handler) { defaultHandler_ = std::move(handler); }

int TSimServer::ConnectionCount() const {
  int count = 0;
  for (const QPointer<TSimConnection>& connection : connections_)
    if (connection && connection->IsOpen()) ++count;
  return count;
}

std::vector<TSimConnection*> TSimServer::Connections() const {
  std::vector<TSimConnection*> alive;
  for (const QPointer<TSimConnection>& connection : connections_)
    if (connection) alive.push_back(connection.data());
  return alive;
}

TSimConnection* TSimServer::LastConnection() const {
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
    if (*it) return it->data();
  return nullptr;
}

void TSimServer::OnNewConnection() {
  // One newConnection signal may stand for several waiting sockets, so the loop drains the queue
  // until it gets nullptr.
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    auto* connection = new TSimConnection(this, socket);
    connections_.emplace_back(connection);
    emit ConnectionAccepted(connection);
  }
}

void TSimServer::Dispatch(TSimConnection& connection, const TSimRequest& request) {
  const std::string command = request.Command();
  const auto found = handlers_.find(command);
  // A copy, so that a handler may replace itself while it runs.
  TSimHandler handler = found != handlers_.end() ? found->second : defaultHandler_;
  if (found == handlers_.end() && recording_) unknownCommands_.push_back(command);
  // A handler may delete the connection. The guard then reads null and the signal is skipped
  // instead of carrying a dangling pointer.
  QPointer<TSimConnection> guard(&connection);
  if (handler) {
    try {
      handler(connection, request);
    } catch (const std::exception& e) {
      if (recording_) handlerErrors_.push_back(command + ": " + e.what());
    } catch (...) {
      if (recording_) handlerErrors_.push_back(command + ": unknown exception");
    }
  }
  if (guard) emit RequestArrived(&connection, request);
}

void TSimServer::ConnectionClosed(TSimConnection* connection) {
  if (recording_) return;
  // Deletion is deferred so that the connection outlives the call that reports its closing. The
  // erase below also sweeps out entries already null.
  connection->deleteLater();
  std::erase_if(connections_, [connection](const QPointer<TSimConnection>& held) {
    return !held || held.data() == connection;
  });
}
