#pragma once
// The abstract transport of a session: one byte connection with settings and events.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ConnectionSettings.h"

class TGenericServerConnection {
public:
  using Event = std::function<void(TGenericServerConnection* sender)>;

  virtual ~TGenericServerConnection() = default;

  TSocksSettings Socks;          // none unless its server is set and its level is 4 or 5
  THttpProxySettings HttpProxy;  // used by the HTTP tunnel only

  Event OnDisconnected;  // the connection ended or failed to open (may come more than once)
  Event OnConnected;     // the connection is up and Send may be called
  Event OnDataAvailable; // received bytes wait for ReadData (raised again while some wait untaken)
  std::function<void(TGenericServerConnection* sender, const std::string& text)> OnDebugMessage;

  std::string ErrorMessage;  // why the connection could not be made; set before OnDisconnected

  // Starts connecting and returns at once. True: OnConnected or OnDisconnected follows
  // later. False: failed at once, ErrorMessage says why, OnDisconnected was already raised.
  virtual bool Connect() = 0;
  // Queues bytes; never blocks, never drops bytes while the connection is up.
  virtual void Send(const std::string& data) = 0;
  // Ends the connection; unless it has ended already, OnDisconnected is raised inside.
  virtual void Close() = 0;
  // Takes at most `most` of the bytes received so far, in order (possibly none). Bytes left
  // untaken stay here, and OnDataAvailable is raised for them again on a later turn.
  virtual void ReadData(std::string& data, size_t most) = 0;

protected:
  void RaiseDisconnected() { if (OnDisconnected) OnDisconnected(this); }
  void RaiseConnected() { if (OnConnected) OnConnected(this); }
  void RaiseDataAvailable() { if (OnDataAvailable) OnDataAvailable(this); }
  void RaiseDebugMessage(const std::string& text) { if (OnDebugMessage) OnDebugMessage(this, text); }
};
