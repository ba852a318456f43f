#include "platform/AsyncSocket.h"

#include <algorithm>
#include <utility>
#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

#include "platform/Exceptions.h"
#include "platform/SocksClient.h"
#include "platform/TextConversions.h"

namespace {

// Conventional socket error numbers for the failures the owner may want to tell apart.
constexpr int kErrorConnectionRefused = 10061;
constexpr int kErrorTimedOut = 10060;
constexpr int kErrorConnectionAborted = 10053;
constexpr int kErrorNetworkDown = 10050;
constexpr int kErrorOther = 10000;

const QEvent::Type kWakeUpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

int ErrorCode(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::RemoteHostClosedError: return 0;
    case QAbstractSocket::ConnectionRefusedError: return kErrorConnectionRefused;
    case QAbstractSocket::SocketTimeoutError: return kErrorTimedOut;
    case QAbstractSocket::NetworkError: return kErrorNetworkDown;
    default: return kErrorOther;
  }
}

// A decimal port from 1 to 65535, or ESocketException.
quint16 ParsePort(const std::string& text) {
  uint64_t value = 0;
  if (text.size() > 5 || !ParseUnsignedDecimal(text, value) || value < 1 || value > 65535) throw ESocketException("connect: Invalid port '" + text + "'");
  return static_cast<quint16>(value);
}

[[noreturn]] void CannotResolve(const std::string& host) {
  throw ESocketException("connect: WSocketResolveHost: Cannot convert host address '" + host + "'");
}

QHostAddress ParseAddress(const std::string& host) {
  QHostAddress address;
  if (!host.empty()) address.setAddress(Latin1(host));
  return address;
}

// Every address of a host, IPv4 first; a dotted or IPv6 address stands for itself.
QList<QHostAddress> Lookup(const std::string& host) {
  QHostAddress literal = ParseAddress(host);
  if (!literal.isNull()) return {literal};
  if (host.empty() || host.find('\0') != std::string::npos) return {};
  const QHostInfo info =
      QHostInfo::fromName(Latin1(host));
  if (info.error() != QHostInfo::NoError) return {};
  QList<QHostAddress> v4, v6;
  for (const QHostAddress& a : info.addresses())
    (a.protocol() == QAbstractSocket::IPv4Protocol ? v4 : v6).append(a);
  return v4 + v6;
}

QHostAddress Resolve(const std::string& host) {
  const QList<QHostAddress> all = Lookup(host);
  if (all.isEmpty()) CannotResolve(host);
  return all.first();
}

std::string IPv4Bytes(quint32 ip) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((ip >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

std::string AddressBytes(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return IPv4Bytes(address.toIPv4Address());
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  return std::string(reinterpret_cast<const char*>(v6.c), 16);
}

}  // namespace

TAsyncSocket::TAsyncSocket() = default;

TAsyncSocket::~TAsyncSocket() {
  if (tcp_) {
    tcp_->disconnect(this);
    tcp_->abort();
  }
}

void TAsyncSocket::Connect() {
  VQ_ASSERT_MSG(!connectCalled_, "TAsyncSocket.Connect is allowed once");
  connectCalled_ = true;
  const quint16 targetPort = ParsePort(Port);
  const bool useSocks = !SocksServer.empty() && !SocksPort.empty() &&
                        (SocksLevel == "4" || SocksLevel == "5");
  QHostAddress peer;
  quint16 peerPort = targetPort;
  if (useSocks) {
    peerPort = ParsePort(SocksPort);
    peer = Resolve(SocksServer);
    PrepareSocks(targetPort);
  } else {
    peer = Resolve(Addr);
  }
  tcp_ = std::make_unique<QTcpSocket>();
  // The library's own settings name the only proxy it uses: whatever the environment or
  // the host application set for Qt must not come between it and its peer.
  tcp_->setProxy(QNetworkProxy::NoProxy);
  connect(tcp_.get(), &QTcpSocket::connected, this, &TAsyncSocket::HandleTcpConnected);
  connect(tcp_.get(), &QTcpSocket::readyRead, this, &TAsyncSocket::HandleTcpReadyRead);
  connect(tcp_.get(), &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
    if (s == QAbstractSocket::UnconnectedState) HandleTcpEnded();
  });
  SetState(TSocketState::ssConnecting);
  tcp_->connectToHost(peer, peerPort);
}

void TAsyncSocket::PrepareSocks(quint16 targetPort) {
  TSocksRequest request;
  request.Level = SocksLevel == "4" ? 4 : 5;
  request.Port = targetPort;
  request.Usercode = SocksUsercode;
  request.Password = SocksPassword;
  request.Authentication = SocksAuthentication;
  if (request.Level == 4) {
    // SOCKS 4 carries only an IPv4 address: the target is resolved here.
    for (const QHostAddress& a : Lookup(Addr))
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        request.Address = IPv4Bytes(a.toIPv4Address());
        break;
      }
    if (request.Address.empty()) CannotResolve(Addr);
  } else {
    const QHostAddress literal = ParseAddress(Addr);
    if (literal.isNull()) request.Name = Addr;
    else request.Address = AddressBytes(literal);
  }
  socks_ = std::make_unique<TSocksClient>(std::move(request));
  socksRequest_ = socks_->Start();
}

int TAsyncSocket::Receive(char* buffer, int size) {
  if (!buffer || size <= 0 || input_.empty()) return 0;
  const size_t count = std::min(input_.size(), static_cast<size_t>(size));
  input_.copy(buffer, count);
  input_.erase(0, count);
  return static_cast<int>(count);
}

void TAsyncSocket::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (state_ == TSocketState::ssConnected) tcp_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  else if (state_ != TSocketState::ssClosed || !connectCalled_) pendingOutput_ += bytes;
}

void TAsyncSocket::Close() {
  if (state_ == TSocketState::ssClosed) return;
  DetachTcpSocket();
  SetState(TSocketState::ssClosed);
  tcpConnected_ = tcpEnded_ = false;
  received_.clear();
  input_.clear();
  pendingOutput_.clear();
  if (OnSessionClosed) OnSessionClosed(0);
}

void TAsyncSocket::customEvent(QEvent* event) {
  if (event->type() != kWakeUpEvent) return QObject::customEvent(event);
  wakeUpPosted_ = false;
  Process();
}

void TAsyncSocket::PostWakeUp() {
  if (wakeUpPosted_) return;
  wakeUpPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(kWakeUpEvent));
}

void TAsyncSocket::HandleTcpConnected() {
  tcpConnected_ = true;
  PostWakeUp();
}

void TAsyncSocket::HandleTcpReadyRead() {
  received_ += tcp_->readAll().toStdString();
  PostWakeUp();
}

void TAsyncSocket::HandleTcpEnded() {
  received_ += tcp_->readAll().toStdString();
  const int code = ErrorCode(tcp_->error());
  if (code != 0) {
    tcpError_ = code;
    lastErrorText_ = tcp_->errorString().toStdString();
  }
  tcpEnded_ = true;
  PostWakeUp();
}

// Runs on a posted event: turns what the TCP socket reported into notifications, in the
// order connected, data, closed. Stops as soon as the owner closed or dropped the socket.
void TAsyncSocket::Process() {
  if (state_ == TSocketState::ssConnecting && tcpConnected_) {
    tcpConnected_ = false;
    if (socks_) {
      SetState(TSocketState::ssSocksNegotiating);
      tcp_->write(socksRequest_.data(), static_cast<qint64>(socksRequest_.size()));
    } else if (!BecomeConnected()) {
      return;
    }
  }
  if (state_ == TSocketState::ssSocksNegotiating && !FeedNegotiation()) return;
  if (state_ == TSocketState::ssConnected && !DeliverData()) return;
  if (tcpEnded_ && state_ != TSocketState::ssClosed) EndSession();
}

// Returns whether processing may go on.
bool TAsyncSocket::FeedNegotiation() {
  std::string toSend;
  TSocksClient::TStatus status = socks_->Received(std::exchange(received_, std::string()), toSend);
  if (status == TSocksClient::TStatus::stNeedMore && tcpEnded_) {
    socks_->ConnectionClosed();
    status = socks_->Status();
  }
  if (status == TSocksClient::TStatus::stFailed) {
    tcpError_ = socks_->ErrorCode();
    lastErrorText_ = socks_->ErrorText();
    EndSession();
    return false;
  }
  if (!toSend.empty()) tcp_->write(toSend.data(), static_cast<qint64>(toSend.size()));
  if (status == TSocksClient::TStatus::stNeedMore) return true;
  input_ += socks_->TakeLeftover();
  return BecomeConnected();
}

bool TAsyncSocket::BecomeConnected() {
  SetState(TSocketState::ssConnected);
  if (!pendingOutput_.empty()) {
    const std::string bytes = std::exchange(pendingOutput_, std::string());
    tcp_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  QPointer<TAsyncSocket> self(this);
  if (OnSessionConnected) OnSessionConnected(0);
  return self && state_ == TSocketState::ssConnected;
}

// Raises OnDataAvailable while bytes wait. When the owner took only part of them, the
// rest is offered on the next turn, and a close waits until then.
bool TAsyncSocket::DeliverData() {
  input_ += std::exchange(received_, std::string());
  if (input_.empty()) return true;
  const size_t before = input_.size();
  QPointer<TAsyncSocket> self(this);
  if (OnDataAvailable) OnDataAvailable(0);
  if (!self || state_ != TSocketState::ssConnected) return false;
  if (!input_.empty() && input_.size() < before) {
    PostWakeUp();
    return false;
  }
  return true;
}

// The TCP connection ended, failed to open, or the SOCKS negotiation failed.
void TAsyncSocket::EndSession() {
  const bool wasConnected = state_ == TSocketState::ssConnected;
  int error = tcpError_;
  if (!wasConnected && error == 0) error = socks_ ? kSocksErrorShortReply : kErrorConnectionAborted;
  DetachTcpSocket();
  SetState(TSocketState::ssClosed);
  tcpEnded_ = false;
  pendingOutput_.clear();
  QPointer<TAsyncSocket> self(this);
  if (!wasConnected && OnSessionConnected) OnSessionConnected(error);
  if (self && OnSessionClosed) OnSessionClosed(error);
}

void TAsyncSocket::SetState(TSocketState state) {
  const TSocketState old = state_;
  if (old == state) return;
  state_ = state;
  if (OnChangeState) OnChangeState(old, state);
}

// Stops listening to the TCP socket; queued bytes still leave when it was connected.
void TAsyncSocket::DetachTcpSocket() {
  if (!tcp_) return;
  tcp_->disconnect(this);
  if (tcp_->state() == QAbstractSocket::ConnectedState && state_ == TSocketState::ssConnected)
    tcp_->disconnectFromHost();
  else
    tcp_->abort();
}
