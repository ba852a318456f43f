#pragma once
// An asynchronous TCP client socket driven by the event loop, optionally through a
// SOCKS 4 or SOCKS 5 proxy. Notifications reach the owner from a posted event, in order:
// connected, then data, then closed; the close waits until the owner has taken every byte
// received before it. Proxies set in the environment or for the whole application are
// never used: only the SOCKS proxy given here.
//
// Received bytes wait in the socket, at most kMaxHeldInput of them: while Qt's buffer of
// the TCP socket is full nothing more is read from the network, so TCP's flow control
// holds the peer back until the owner takes some.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  // The most bytes Qt's buffer of the TCP socket holds. Large enough that a turn of the
  // loop hands the owner a useful amount over a fast link (64 KiB a turn is hundreds of
  // megabytes a second), small enough that a peer that floods costs the host nothing.
  static constexpr size_t kTcpReadBufferSize = 64 * 1024;
  // The most received bytes that wait for Receive: Qt's buffer, and besides it at most one
  // buffer's worth that came before (with the end of a SOCKS negotiation or of the
  // connection).
  static constexpr size_t kMaxHeldInput = 2 * kTcpReadBufferSize;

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
  // Raised while received bytes wait, and again on each later turn until the owner has
  // taken them all: an owner may take as much as suits it, or none, and wait for the next.
  std::function<void(int error)> OnDataAvailable;
  std::function<void(TSocketState oldState, TSocketState newState)> OnChangeState;

  // Starts connecting and returns at once: host names (the target's, or the SOCKS
  // server's and for SOCKS 4 the target's) are looked up off the GUI thread, and each
  // address of a name is tried in turn. A name that does not resolve fails later with
  // kSocketErrorHostNotFound. Raises ESocketException for an invalid port or SOCKS request
  // and for an empty host, the latter with a message that begins "connect:
  // WSocketResolveHost: Cannot convert host address". Allowed once.
  void Connect();
  // Copies up to `size` waiting bytes into `buffer`, in order; returns how many, 0 when none
  // wait. Taking bytes in blocks costs what the blocks hold, however many wait; the room
  // they leave lets the socket read from the network again.
  int Receive(char* buffer, int size);
  // Queues bytes; they leave once the connection is made (after any SOCKS negotiation).
  // Never blocks; dropped once the socket has closed.
  void Send(const std::string& bytes);
  // Ends the connection; unless it has closed already, OnSessionClosed is raised before
  // Close returns. Data not yet received is discarded.
  void Close();

  TSocketState State() const { return state_; }
  // Received bytes not yet taken by Receive, Qt's buffer included; at most kMaxHeldInput.
  size_t HeldInput() const;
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
  void KeepInput(std::string_view bytes);
  std::string TakeKeptInput();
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
  // Bytes for the owner's Receive that are no longer in Qt's buffer (what followed a SOCKS
  // reply, what was left at the end), read from inputPos_ on.
  std::string input_;
  size_t inputPos_ = 0;
  std::string pendingOutput_;  // bytes sent before the connection was made
  std::string socksRequest_;   // the first bytes for the proxy
  std::string lastErrorText_;
};
