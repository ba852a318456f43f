#pragma once
// Faults that tests script into the simulated server's output: replies held back or
// dropped by command, and byte-level damage to a connection's stream.
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <QPointer>

class TSimConnection;

// Decides, per command, what happens to the replies handlers make with Reply().
class TSimReplyRules {
public:
  enum class EAction { Send, Hold, Drop };

  // Send (the default for every command) restores normal replies; Hold keeps them until
  // Release(); Drop discards them. Changing a rule leaves replies already held in place.
  void Set(const std::string& command, EAction action);
  EAction For(const std::string& command) const;

  // Called by TSimConnection::Reply: true when the reply was held or dropped.
  bool Intercept(TSimConnection& connection, int32_t id, const std::string& body);

  // Sends the held replies to `command` in the order they were made, on connections still
  // open; returns how many were sent. The rule itself stays as it is.
  int Release(const std::string& command);
  // The same for every command.
  int ReleaseAll();
  // Replies held now, for all commands.
  size_t HeldCount() const { return held_.size(); }

private:
  struct THeldReply {
    QPointer<TSimConnection> Connection;
    int32_t Id;
    std::string Command;
    std::string Body;
  };
  int ReleaseMatching(const std::string* command);

  std::map<std::string, EAction> actions_;
  std::vector<THeldReply> held_;
};

// Byte-level faults on one connection. Each queues its bytes behind what is already
// queued, so they leave in order with the next flush.
namespace sim_faults {

// The deflate bytes written by SendCorruptZlib: a block header with the reserved block
// type, which any inflater rejects.
inline constexpr char kCorruptDeflate[] = "\xFF\xFF\xFF\xFF";

// A frame whose header declares `declaredLength` (negative, huge, or just wrong) while
// `body` follows it.
void SendFrameWithLength(TSimConnection& connection, int32_t id, int32_t declaredLength,
                         const std::string& body);
// Sends the first `bytesSent` bytes of the frame (id, body), sync-flushed, then closes.
void CloseMidFrame(TSimConnection& connection, int32_t id, const std::string& body,
                   size_t bytesSent);
// Ends the current zlib piece and puts kCorruptDeflate into the stream.
void SendCorruptZlib(TSimConnection& connection);
// Raw bytes into the server's stream as they are, not compressed (for example before
// anything else, where the client expects the zlib header).
void SendUncompressed(TSimConnection& connection, const std::string& bytes);
// Finishes the zlib stream, then sends `after` as raw bytes behind its end.
void FinishStreamThenSend(TSimConnection& connection, const std::string& after);

}  // namespace sim_faults
