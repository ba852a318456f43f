#include "server_connection/SocketServerConnections.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string_view>

#include "platform/AsyncSocket.h"
#include "platform/Exceptions.h"

namespace {

// The socket's text for a host it cannot even look up (an empty name).
constexpr std::string_view kResolveFailure = "connect: WSocketResolveHost: Cannot convert host address";

const char* StateName(TSocketState state) {
  switch (state) {
    case TSocketState::ssClosed: return "closed";
    case TSocketState::ssConnecting: return "connecting";
    case TSocketState::ssSocksNegotiating: return "SOCKS negotiation";
    case TSocketState::ssConnected: return "connected";
  }
  return "unknown";
}

}  // namespace

TSocketServerConnection::TSocketServerConnection(std::string host, std::string port)
    : host_(std::move(host)), port_(std::move(port)) {}

TSocketServerConnection::~TSocketServerConnection() {
  DebugLog("TSocketServerConnection.Destroy");
  // Raised while the object is still whole, because the listener may call back into it.
  if (state_ != TSocketTransportState::Closed) RaiseDisconnected();
  if (wsocket1_) {
    // The handlers capture this, so they are cleared before the socket goes; an event raised
    // during its destruction then reaches nobody.
    wsocket1_->OnSessionClosed = nullptr;
    wsocket1_->OnSessionConnected = nullptr;
    wsocket1_->OnDataAvailable = nullptr;
    wsocket1_->OnChangeState = nullptr;
    wsocket1_.reset();
  }
}

bool TSocketServerConnection::Connect() {
  DebugLog("TSocketServerConnection.Connect");
  VQ_ASSERT_MSG(!wsocket1_, "TSocketServerConnection connects once");
  wsocket1_ = std::make_unique<TAsyncSocket>();
  wsocket1_->Addr = host_;
  wsocket1_->Port = port_;
  // The proxy settings are handed over here, so the owner must set Socks before calling Connect.
  wsocket1_->Socks = Socks;
  wsocket1_->OnSessionClosed = [this](int error) { SocketSessionClosed(error); };
  wsocket1_->OnSessionConnected = [this](int error) { SocketSessionConnected(error); };
  wsocket1_->OnDataAvailable = [this](int error) { SocketDataAvailable(error); };
  wsocket1_->OnChangeState = [this](TSocketState oldState, TSocketState newState) {
    DebugLog(std::string("TSocketServerConnection.ChangeState ") + StateName(oldState) + " -> " +
             StateName(newState));
  };
  try {
    DebugLog(std::string("socket state before connect: ") + StateName(wsocket1_->State()));
    wsocket1_->Connect();
    DebugLog(std::string("socket state after connect: ") + StateName(wsocket1_->State()));
    // True means only that the attempt has started; success or failure arrives later through the
    // session events.
    return true;
  } catch (const std::exception& e) {
    const std::string className = ExceptionClassName(e);
    const std::string message = ExceptionMessage(e);
    DebugLog("TSocketServerConnection.Connect failed: " + className + ", " + message);
    if (className == "ESocketException" && message.starts_with(kResolveFailure))
      ErrorMessage = "DNS error";
    else
      ErrorMessage = "TSocketServerConnection.Connect, " + className + ", " + message;
  }
  // ErrorMessage is filled in by now, so a listener can read the reason inside this notification,
  // before Connect returns.
  RaiseDisconnected();
  return false;
}

void TSocketServerConnection::Send(const std::string& data) {
  VQ_ASSERT_MSG(state_ != TSocketTransportState::New, "TSocketServerConnection.Send before the connection is made");
  // Once the connection has closed, data is dropped silently.
  if (state_ == TSocketTransportState::Connected) wsocket1_->Send(data);
}

void TSocketServerConnection::Close() {
  DebugLog("TSocketServerConnection.Close");
  // state_ stays as it is here; it becomes Closed when the socket reports the end.
  if (wsocket1_ && state_ != TSocketTransportState::Closed) wsocket1_->Close();
}

// The socket says how much it holds (at most TAsyncSocket::kMaxHeldInput), so the read is
// sized once.
void TSocketServerConnection::ReadData(std::string& data, size_t most) {
  data.clear();
  if (!wsocket1_) return;
  data.resize(std::min(most, wsocket1_->HeldInput()));
  size_t filled = 0;
  while (filled < data.size()) {
    const size_t room = std::min(data.size() - filled, static_cast<size_t>(INT_MAX));
    const int count = wsocket1_->Receive(data.data() + filled, static_cast<int>(room));
    if (count <= 0) break;
    filled += static_cast<size_t>(count);
  }
  data.resize(filled);
}

void TSocketServerConnection::SocketSessionConnected(int error) {
  DebugLog("TSocketServerConnection.SessionConnected, error " + std::to_string(error));
  // The closed notification follows and ends the transport; the session reads the reason.
  if (error == kSocketErrorHostNotFound) ErrorMessage = "DNS error";
  if (error == 0 && state_ == TSocketTransportState::New) {
    // The state changes before the notification because a listener may send from inside it, and
    // Send asserts that the state is no longer New.
    state_ = TSocketTransportState::Connected;
    RaiseConnected();
  }
}

void TSocketServerConnection::SocketSessionClosed(int error) {
  DebugLog("TSocketServerConnection.SessionClosed, error " + std::to_string(error));
  // With Closed set first, a Send from the listener is dropped and the destructor does not report
  // the end again.
  state_ = TSocketTransportState::Closed;
  RaiseDisconnected();
}

void TSocketServerConnection::SocketDataAvailable(int /*error*/) { RaiseDataAvailable(); }

// Traces of every step end here; nothing is kept or shown.
void TSocketServerConnection::DebugLog(const std::string& /*text*/) {}
