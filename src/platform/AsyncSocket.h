#pragma once
// An asynchronous TCP client socket driven by the event loop, optionally through a
// SOCKS 4 or SOCKS 5 proxy. Notifications reach the owner from a posted event, in order:
// connected, then data, then closed; data still waiting is delivered before the close.
// Proxies set in the environment or for the whole application are never used: only the
// SOCKS proxy given here.
#include <functional>
#include <memory>
#include <string>
#include <QHostInfo>
#include <QObject>

#include "platform/ConnectionSettings.h"
#include "platform/SocksClient.h"

class QTcpSocket;

// The error of a host name that could not be resolved (by OnSessionConnected and
// OnSessionClosed; LastErrorText then begins "connect: WSocketResolveHost: Cannot convert
// host address").
constexpr int kSocketErrorHostNotFound = 11001;

enum class TSocketState { ssClosed, ssConnecting, ssSocksNegotiating, ssConnected };

class TAsyncSocket : public QObject {
  Q_OBJECT
public:
  TAsyncSocket();
  // Closes the connection without any notification.
  ~TAsyncSocket() override;

  // Target: a host name or dotted address, and the port as decimal text.
  std::string Addr;
  std::string Port;
  // Used when its server is set and its level is 4 or 5. SOCKS 5 with a user name offers
  // user name and password authentication.
  TSocksSettings Socks;

  // Notifications; unset ones are skipped. A failed attempt is reported with a non-zero
  // error by OnSessionConnected and then by OnSessionClosed. OnSessionClosed comes once.
  std::function<void(int error)> OnSessionConnected;
  std::function<void(int error)> OnSessionClosed;
  std::function<void(int error)> OnDataAvailable;
  std::function<void(TSocketState oldState, TSocketState newState)> OnChangeState;

  // Starts connecting and returns at once: host names (the target's, or the SOCKS
  // server's and for SOCKS 4 the target's) are looked up off the GUI thread, and each
  // address of a name is tried in turn. A name that does not resolve fails later with
  // kSocketErrorHostNotFound. Raises ESocketException for an invalid port or SOCKS request
  // and for an empty host, the latter with a message that begins "connect:
  // WSocketResolveHost: Cannot convert host address". Allowed once.
  void Connect();
  // Copies up to `size` waiting bytes into `buffer`; returns how many, 0 when none wait.
  int Receive(char* buffer, int size);
  // Queues bytes; they leave once the connection is made (after any SOCKS negotiation).
  // Never blocks; dropped once the socket has closed.
  void Send(const std::string& bytes);
  // Ends the connection; unless it has closed already, OnSessionClosed is raised before
  // Close returns. Data not yet received is discarded.
  void Close();

  TSocketState State() const { return state_; }
  // Why the last attempt or connection failed; never holds a password.
  const std::string& LastErrorText() const { return lastErrorText_; }

protected:
  void customEvent(QEvent* event) override;

private Q_SLOTS:
  void TargetLookedUp(const QHostInfo& info);

private:
  void PrepareSocks(quint16 targetPort);
  void AbortTargetLookup();
  void StartTcp();
  void PostWakeUp();
  void HandleTcpConnected();
  void HandleTcpReadyRead();
  void HandleTcpEnded();
  void Process();
  bool FeedNegotiation();
  bool DeliverData();
  void EndSession();
  bool BecomeConnected();
  void SetState(TSocketState state);
  void DetachTcpSocket();

  std::unique_ptr<QTcpSocket> tcp_;
  std::unique_ptr<TSocksClient> socks_;
  TSocksRequest socksSettings_;
  std::string peerHost_;  // what the TCP connection goes to: the target or the SOCKS server
  quint16 peerPort_ = 0;
  int targetLookupId_ = -1;  // a SOCKS 4 target's lookup in progress
  TSocketState state_ = TSocketState::ssClosed;
  bool connectCalled_ = false;
  bool wakeUpPosted_ = false;
  bool tcpConnected_ = false;  // the TCP connection is up, not yet processed
  bool tcpEnded_ = false;      // the TCP connection ended or failed, not yet processed
  int tcpError_ = 0;
  std::string received_;       // bytes from the TCP socket, not yet processed
  std::string input_;          // bytes for the owner's Receive
  std::string pendingOutput_;  // bytes sent before the connection was made
  std::string socksRequest_;   // the first bytes for the proxy
  std::string lastErrorText_;
};
