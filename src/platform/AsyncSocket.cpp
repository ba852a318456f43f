#include "platform/AsyncSocket.h"

#include <dlfcn.h>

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
    case QAbstractSocket::HostNotFoundError: return kSocketErrorHostNotFound;
    default: return kErrorOther;
  }
}

[[noreturn]] void InvalidPort(const std::string& text) {
  throw ESocketException("connect: Invalid port '" + text + "'");
}

// A decimal port from 1 to 65535, or ESocketException.
quint16 ParsePort(const std::string& text) {
  uint64_t value = 0;
  if (text.size() > 5 || !ParseUnsignedDecimal(text, value) || value < 1 || value > 65535) InvalidPort(text);
  return static_cast<quint16>(value);
}

quint16 CheckedPort(int32_t port) {
  if (port < 1 || port > 65535) InvalidPort(std::to_string(port));
  return static_cast<quint16>(port);
}

std::string ResolveFailureText(const std::string& host) {
  return "connect: WSocketResolveHost: Cannot convert host address '" + host + "'";
}

[[noreturn]] void CannotResolve(const std::string& host) { throw ESocketException(ResolveFailureText(host)); }

// A text that can stand for a host: an empty one or one with a zero byte never resolves.
bool CanBeHost(const std::string& host) { return !host.empty() && host.find('\0') == std::string::npos; }

QHostAddress ParseAddress(const std::string& host) {
  QHostAddress address;
  if (!host.empty()) address.setAddress(Latin1(host));
  return address;
}

std::string IPv4Bytes(quint32 ip) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((ip >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

// The first IPv4 address of a lookup, as 4 bytes; empty when it has none.
std::string FirstIPv4Bytes(const QList<QHostAddress>& addresses) {
  for (const QHostAddress& a : addresses)
    if (a.protocol() == QAbstractSocket::IPv4Protocol) return IPv4Bytes(a.toIPv4Address());
  return {};
}

// QtNetwork hooks its host-name lookups onto the application object, to be cleaned up when
// the application goes. A host that does not link QtNetwork itself would unload it with
// this library, and destroying its application later would run unmapped code: once the
// library uses QtNetwork, QtNetwork stays loaded for the rest of the process.
void KeepQtNetworkLoaded() {
  static bool kept = false;
  if (kept) return;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&QHostInfo::abortHostLookup), &info) && info.dli_fname)
    kept = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::string AddressBytes(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return IPv4Bytes(address.toIPv4Address());
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  return std::string(reinterpret_cast<const char*>(v6.c), 16);
}

}  // namespace

TAsyncSocket::TAsyncSocket() = default;

TAsyncSocket::~TAsyncSocket() {
  AbortTargetLookup();
  if (tcp_) {
    tcp_->disconnect(this);
    tcp_->abort();
  }
}

void TAsyncSocket::Connect() {
  VQ_ASSERT_MSG(!connectCalled_, "TAsyncSocket.Connect is allowed once");
  connectCalled_ = true;
  const quint16 targetPort = ParsePort(Port);
  const bool useSocks = !Socks.Server.empty() && Socks.LevelSelected();
  peerHost_ = useSocks ? Socks.Server : Addr;
  peerPort_ = useSocks ? CheckedPort(Socks.Port) : targetPort;
  if (!CanBeHost(peerHost_)) CannotResolve(peerHost_);
  KeepQtNetworkLoaded();
  if (useSocks) PrepareSocks(targetPort);
  SetState(TSocketState::ssConnecting);
  if (targetLookupId_ < 0) StartTcp();
}

void TAsyncSocket::PrepareSocks(quint16 targetPort) {
  TSocksRequest& request = socksSettings_;
  request.Level = Socks.Level;
  request.Port = targetPort;
  request.Usercode = Socks.Usercode;
  request.Password = Socks.Password;
  request.Authentication = Socks.Level == 5 && !Socks.Usercode.empty();
  const QHostAddress literal = ParseAddress(Addr);
  bool lookUpTarget = false;
  if (request.Level == 4) {
    // SOCKS 4 carries only an IPv4 address: a target name is looked up here, and until
    // its answer comes four zero bytes stand in for it, so that the request is checked now.
    if (literal.protocol() == QAbstractSocket::IPv4Protocol) request.Address = IPv4Bytes(literal.toIPv4Address());
    else if (!literal.isNull() || !CanBeHost(Addr)) CannotResolve(Addr);
    else {
      lookUpTarget = true;
      request.Address.assign(4, '\0');
    }
  } else {
    if (literal.isNull()) request.Name = Addr;
    else request.Address = AddressBytes(literal);
  }
  socks_ = std::make_unique<TSocksClient>(request);
  socksRequest_ = socks_->Start();
  if (lookUpTarget) targetLookupId_ = QHostInfo::lookupHost(Latin1(Addr), this, SLOT(TargetLookedUp(QHostInfo)));
}

// Receives a SOCKS 4 target's addresses. Named by text, so that Qt keeps no code of this
// library for the lookup, which may outlive it.
void TAsyncSocket::TargetLookedUp(const QHostInfo& info) {
  targetLookupId_ = -1;
  if (state_ != TSocketState::ssConnecting) return;
  socksSettings_.Address = FirstIPv4Bytes(info.addresses());
  if (socksSettings_.Address.empty()) {
    tcpError_ = kSocketErrorHostNotFound;
    lastErrorText_ = ResolveFailureText(Addr);
    tcpEnded_ = true;
    PostWakeUp();
    return;
  }
  socks_ = std::make_unique<TSocksClient>(socksSettings_);
  socksRequest_ = socks_->Start();
  StartTcp();
}

void TAsyncSocket::AbortTargetLookup() {
  if (targetLookupId_ < 0) return;
  QHostInfo::abortHostLookup(targetLookupId_);
  targetLookupId_ = -1;
}

// The socket looks a host name up itself, off this thread, and tries each of its
// addresses in turn.
void TAsyncSocket::StartTcp() {
  tcp_ = std::make_unique<QTcpSocket>();
  // The library's own settings name the only proxy it uses: whatever the environment or
  // the host application set for Qt must not come between it and its peer.
  tcp_->setProxy(QNetworkProxy::NoProxy);
  tcp_->setReadBufferSize(static_cast<qint64>(kTcpReadBufferSize));
  connect(tcp_.get(), &QTcpSocket::connected, this, &TAsyncSocket::HandleTcpConnected);
  connect(tcp_.get(), &QTcpSocket::readyRead, this, &TAsyncSocket::HandleTcpReadyRead);
  connect(tcp_.get(), &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
    if (s == QAbstractSocket::UnconnectedState) HandleTcpEnded();
  });
  tcp_->connectToHost(Latin1(peerHost_), peerPort_);
}

int TAsyncSocket::Receive(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t count = std::min(input_.size() - inputPos_, static_cast<size_t>(size));
  input_.copy(buffer, count, inputPos_);
  inputPos_ += count;
  if (inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  // Qt reads from the network again once its buffer has room.
  if (count < static_cast<size_t>(size) && state_ == TSocketState::ssConnected && tcp_->bytesAvailable() > 0) {
    const qint64 got = tcp_->read(buffer + count, size - static_cast<qint64>(count));
    if (got > 0) count += static_cast<size_t>(got);
  }
  return static_cast<int>(count);
}

size_t TAsyncSocket::HeldInput() const {
  const size_t kept = input_.size() - inputPos_;
  if (!tcp_ || state_ == TSocketState::ssClosed) return kept;
  return kept + static_cast<size_t>(tcp_->bytesAvailable());
}

void TAsyncSocket::KeepInput(std::string_view bytes) {
  if (bytes.empty()) return;
  input_.erase(0, inputPos_);
  inputPos_ = 0;
  input_.append(bytes);
}

std::string TAsyncSocket::TakeKeptInput() {
  std::string bytes = input_.substr(inputPos_);
  input_.clear();
  inputPos_ = 0;
  return bytes;
}

void TAsyncSocket::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (state_ == TSocketState::ssConnected) tcp_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  else if (state_ != TSocketState::ssClosed || !connectCalled_) pendingOutput_ += bytes;
}

void TAsyncSocket::Close() {
  if (state_ == TSocketState::ssClosed) return;
  AbortTargetLookup();
  DetachTcpSocket();
  SetState(TSocketState::ssClosed);
  tcpConnected_ = tcpEnded_ = false;
  input_.clear();
  inputPos_ = 0;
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

// The bytes stay in Qt's buffer, which holds at most kTcpReadBufferSize of them.
void TAsyncSocket::HandleTcpReadyRead() { PostWakeUp(); }

// Qt's buffer goes with the socket: what it still holds is kept for Receive.
void TAsyncSocket::HandleTcpEnded() {
  const QByteArray rest = tcp_->readAll();
  KeepInput(std::string_view(rest.constData(), static_cast<size_t>(rest.size())));
  const int code = ErrorCode(tcp_->error());
  if (code != 0) {
    tcpError_ = code;
    lastErrorText_ = code == kSocketErrorHostNotFound ? ResolveFailureText(peerHost_) : Bytes(tcp_->errorString());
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
  const QByteArray fresh = tcp_->readAll();
  TSocksClient::TStatus status =
      socks_->Received(TakeKeptInput() + std::string(fresh.constData(), static_cast<size_t>(fresh.size())), toSend);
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
  KeepInput(socks_->TakeLeftover());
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

// Raises OnDataAvailable while bytes wait; true once none do. What the owner leaves is
// offered again on the next turn (Qt raises readyRead only for new bytes), and a close
// waits behind it.
bool TAsyncSocket::DeliverData() {
  if (HeldInput() == 0) return true;
  QPointer<TAsyncSocket> self(this);
  if (OnDataAvailable) OnDataAvailable(0);
  if (!self || state_ != TSocketState::ssConnected) return false;
  if (HeldInput() == 0) return true;
  PostWakeUp();
  return false;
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
