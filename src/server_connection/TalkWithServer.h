#pragma once
// One session with the alert server: the preamble and one zlib stream each way over a
// transport, requests written as length-prefixed fields, replies cut from frames of
// id, length and body and routed to the request that waits for them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QObject>

#include "server_connection/GenericServerConnection.h"
#include "server_connection/MessageToServer.h"

class TWakeMeSoon;
class TZLibCompressor;
class TZLibDecompressor;

// Called with (true, body, request) for each reply, or (false, "", request) on failure.
using TServerResponseCallback =
    std::function<void(bool success, const std::string& body, const TMessageToServer& request)>;

struct TPendingRequest {
  TMessageToServer Message;  // empty marks a free slot
  TServerResponseCallback Callback;
  bool Persistent = false;
  size_t LongestReply = SIZE_MAX;  // a longer reply body is dropped unread
};

// Where a session is: New until its transport reports the connection (connecting
// included), Connected while it talks, Closed for good afterwards.
enum class TSessionState : uint8_t { New = 0, Connected = 2, Closed = 3 };

class TTalkWithServer : public QObject {
  Q_OBJECT
public:
  // The longest frame body the server may send; a longer length ends the session as
  // invalid data before any of its bytes are kept.
  static constexpr int32_t kMaxFrameLength = 64 * 1024 * 1024;
  // The most compressed input the session holds: it reads from its transport only once
  // what it holds is inflated, and at most this much; the rest waits in the transport
  // (whose own bound then holds the server back). A read of this size costs far less than
  // inflating it.
  static constexpr size_t kMaxCompressedInput = 64 * 1024;
  // The most bytes one turn of the event loop inflates: the rest of the input waits for
  // the session's next turn (and a close of the transport waits behind it), so a small read
  // that inflates to gigabytes keeps the host's loop turning. Inflating in passes of
  // TZLibDecompressor::kOutputPassSize, a turn inflates at most one pass more; the frames
  // are cut after each pass, so the inflated bytes waiting stay within one frame and a pass.
  // A turn of 1 MiB frames of a zlib bomb takes about 3.5 ms at this size (7 ms at 4 MiB).
  static constexpr size_t kMaxInflatedPerTurn = 2 * 1024 * 1024;
  // The most frames one turn cuts and hands on, the dropped ones included: an empty frame
  // costs nothing against kMaxInflatedPerTurn but its header, and a flood of replies to a
  // persistent request would run its callback millions of times in one turn. A login reply
  // costs about 3 us to handle, so a turn of them takes about 3 ms; a turn of empty frames
  // for no request takes some 0.1 ms, and they still go through at 50 million a second.
  static constexpr size_t kMaxFramesPerTurn = 1024;
  // A frame body at least this long, followed by fewer bytes than this, is handed on in
  // the input buffer itself, not copied.
  static constexpr size_t kMovedFrameBytes = 1024 * 1024;
  // The input buffer keeps at most this much room between frames; a larger frame gets
  // room for all of its declared length once its header is in, so its bytes are never
  // copied into a larger buffer while it arrives.
  static constexpr size_t kKeptInputCapacity = 1024 * 1024;

  TTalkWithServer();
  // Ends the session when it has not closed (every waiting callback fails), then frees
  // the transport without listening to it. Not for use inside the session's own
  // callbacks: use Release there.
  ~TTalkWithServer() override;

  // Set by the owner before Connect. The server's port is 8888 when the address has none.
  TConnectionSettings Settings;

  // Events; unset ones are skipped.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  TServerResponseCallback OnAnyResponse;
  std::function<void(const std::string& text)> OnDebugMessage;

  // Opens the transport. Allowed once, on a new session.
  void Connect();
  // Writes one request; the result is its id, or 0 when no reply is wanted or the
  // request was failed at once (closed session, no named pair). A reply whose body is
  // longer than `longestReply` is dropped as it arrives, never held, and answered as a
  // good reply with an empty body (reported in the debug window). Frames for no waiting
  // request are dropped the same way, unanswered.
  int32_t SendMessage(const TMessageToServer& msg, bool persistent, TServerResponseCallback callback,
                      size_t longestReply = SIZE_MAX);
  // Forgets the callback of a waiting request; ids outside the table are ignored.
  void CancelRequest(int32_t id);

  // Drops the session from anywhere, also from inside one of its own callbacks: the
  // session closes at once (OnDisconnected unless the owner cleared it, then one failure
  // call for every waiting request), closes the transport, delivers nothing more, and is
  // freed on a later turn of the event loop, once none of its own calls is on the stack.
  // The owner must not touch it afterwards.
  void Release();
  // Frees every released session not freed yet (library unload).
  static void FreeReleasedSessions();
  // Released sessions waiting to be freed.
  static size_t ReleasedSessionCount();

  TSessionState State() const { return state_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  const std::vector<TPendingRequest>& PendingRequests() const { return pendingRequests_; }

  // Seam for tests: makes the transport for a host and port instead of a socket transport.
  using TransportFactory =
      std::function<std::unique_ptr<TGenericServerConnection>(const std::string& host, const std::string& port)>;
  TransportFactory MakeTransport;

private:
  friend struct TSessionTestAccess;
  // Marks a call into the session from outside (the transport, the event loop, the owner)
  // that may call out; a released session is freed only while it is in none.
  class TCallScope;
  static void FreeLater(TTalkWithServer* session);
  static void FreeIdleReleasedSessions();

  void SendRaw(const std::string& bytes);
  void WriteBytes(const std::string& bytes);
  void FlushOutput();
  void StartTurn();
  void TakeInput();
  bool InflatePass();
  bool ReadTransport();
  bool TurnBudgetSpent() const;
  bool InputWaiting() const;
  void ProcessIncoming();
  std::string TakeFrameBody(std::string& incoming, size_t length);
  static void FitInputBuffer(std::string& incoming);
  // The table slot of request `id`; null outside the table.
  TPendingRequest* SlotOf(int32_t id);
  const TPendingRequest* SlotOf(int32_t id) const;
  size_t LongestReplyTo(int32_t id) const;
  void AnswerDroppedFrame();
  void DiscardIncoming();
  void CloseAsInvalidData(const std::exception& error);
  void DoConnected();
  void DoDisconnect();
  size_t FindFreeSlot() const;
  void TakeSlot(size_t index, const TMessageToServer& msg, bool persistent, TServerResponseCallback callback,
                size_t longestReply);
  void SendGoodResponse(int32_t id, const std::string& body);
  void SendErrorResponse(const TMessageToServer& msg, bool persistent, const TServerResponseCallback& callback);
  void ServerConnectionConnected(TGenericServerConnection* sender);
  void ServerConnectionDisconnected(TGenericServerConnection* sender);
  void ServerConnectionDataAvailable(TGenericServerConnection* sender);
  void ServerConnectionDebugMessage(TGenericServerConnection* sender, const std::string& text);
  void CreateSocketConnection();
  void HookTransport();
  void UnhookTransport();
  bool Finished() const { return released_ || state_ == TSessionState::Closed; }

  std::unique_ptr<TGenericServerConnection> serverConnection_;
  std::unique_ptr<TWakeMeSoon> flushWakeUp_;
  std::unique_ptr<TWakeMeSoon> inputWakeUp_;  // starts a new turn: goes on with the waiting input
  bool disconnectWaiting_ = false;            // the transport closed behind waiting input
  bool transportDrained_ = true;              // the last read took all the transport held
  // The work of this turn; given back by the session's own wake-up.
  struct TTurnBudget {
    size_t Inflated = 0;
    size_t Frames = 0;
  };
  TTurnBudget turn_;
  std::string pendingOutput_;
  std::unique_ptr<TZLibCompressor> compressor_;
  std::unique_ptr<TZLibDecompressor> decompressor_;
  // Start of the bytes of the decompressor's Output not yet cut into frames.
  size_t incomingPos_ = 0;
  // The frame whose body is being dropped as it arrives; none while BytesLeft is 0.
  struct TDroppedFrame {
    int32_t Id = 0;
    size_t Length = 0;
    size_t BytesLeft = 0;
  };
  TDroppedFrame dropped_;
  // Compressed input not yet inflated, from compressedPos_ on; at most kMaxCompressedInput.
  std::string compressedInput_;
  size_t compressedPos_ = 0;
  TSessionState state_ = TSessionState::New;
  std::string errorMessage_;
  std::vector<TPendingRequest> pendingRequests_;
  // Every slot above this index is occupied (-1: every slot is).
  ptrdiff_t freeSlotHint_ = -1;
  bool released_ = false;
  int callDepth_ = 0;
};
