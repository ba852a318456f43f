#pragma once
// The simulated alert server: listens on 127.0.0.1, accepts connections (TSimConnection)
// and routes every request to the handler registered for its "command". It runs on the
// event loop of the thread that creates it, so tests drive it in-process next to the
// client.
//
//   TSimServer server;
//   server.Listen();  // port 0: a free one, see Port()
//   server.SetHandler("ping", [](TSimConnection& c, const TSimRequest& r) {
//     c.Reply(r.Id, "<PONG/>");
//   });
//
// A handler may reply at once, keep a QPointer<TSimConnection> and reply later, reply
// several times on one id, or close the connection. A request whose command has no
// handler goes to the default handler (which by default does nothing, so no reply) and
// its command is recorded in UnknownCommands(). An exception thrown by a handler is
// recorded in HandlerErrors() and does not stop the connection.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include "SimConnection.h"
#include "SimFaultScript.h"

using TSimHandler = std::function<void(TSimConnection& connection, const TSimRequest& request)>;

class TSimServer : public QObject {
  Q_OBJECT
public:
  explicit TSimServer(QObject* parent = nullptr);
  ~TSimServer() override;

  // Listens on 127.0.0.1:`port` (0 picks a free port). False with ListenError() set
  // when the port cannot be taken.
  bool Listen(uint16_t port = 0);
  uint16_t Port() const;
  std::string ListenError() const;

  // Replaces the handler of `command`; an empty handler removes it.
  void SetHandler(const std::string& command, TSimHandler handler);
  // Receives requests whose command has no handler.
  void SetDefaultHandler(TSimHandler handler);

  // While recording (the default) every connection keeps its requests and raw bytes and
  // stays in Connections() after it closes, until the server is destroyed. Without it a
  // closed connection is freed on a later turn: hold connections in a QPointer.
  void SetRecording(bool recording) { recording_ = recording; }
  bool Recording() const { return recording_; }

  // Connections still open.
  int ConnectionCount() const;
  // Every connection accepted and not yet freed, in the order of acceptance.
  std::vector<TSimConnection*> Connections() const;
  // The newest connection not yet freed, or nullptr.
  TSimConnection* LastConnection() const;

  // The commands that reached the default handler, in order (while recording).
  const std::vector<std::string>& UnknownCommands() const { return unknownCommands_; }
  // "command: message" for every exception a handler threw (while recording).
  const std::vector<std::string>& HandlerErrors() const { return handlerErrors_; }

  // Hold or drop the replies to chosen commands (see SimFaultScript.h).
  TSimReplyRules& ReplyRules() { return replyRules_; }

  // The longest time the server spent in one call from the event loop (reading and
  // answering a connection's requests, writing its replies), in milliseconds: a run that
  // measures a client's stalls in the same loop tells the server's own share by it.
  int64_t LongestTurnMs() const { return longestTurnMs_; }
  void NoteTurn(int64_t ms) { longestTurnMs_ = std::max(longestTurnMs_, ms); }

signals:
  void ConnectionAccepted(TSimConnection* connection);
  // After the handler has run.
  void RequestArrived(TSimConnection* connection, const TSimRequest& request);

private:
  friend class TSimConnection;
  void OnNewConnection();
  void Dispatch(TSimConnection& connection, const TSimRequest& request);
  void ConnectionClosed(TSimConnection* connection);

  QTcpServer listener_;
  std::map<std::string, TSimHandler> handlers_;
  TSimHandler defaultHandler_;
  bool recording_ = true;
  std::vector<QPointer<TSimConnection>> connections_;
  std::vector<std::string> unknownCommands_;
  std::vector<std::string> handlerErrors_;
  TSimReplyRules replyRules_;
  int64_t longestTurnMs_ = 0;
};
