/*
 * Alters the server's output, either by whole replies or by bytes. Intercept finds a reply's
 * command through its connection and applies the rule for it, parking held replies in held_ until
 * a release takes them out. The sim_faults functions build damaged output from the connection's
 * queueing calls, whose order decides what the client receives.
 */
#include "SimFaultScript.h"

#include "SimConnection.h"

void TSimReplyRules::Set(const std::string& command, EAction action) {
  if (action == EAction::Send)
    actions_.erase(command);
  else
    actions_[command] = action;
}

TSimReplyRules::EAction TSimReplyRules::For(const std::string& command) const {
  const auto found = actions_.find(command);
  return found == actions_.end() ? EAction::Send : found->second;
}

bool TSimReplyRules::Intercept(TSimConnection& connection, int32_t id, const std::string& body) {
  const std::string command = connection.CommandOf(id);
  switch (For(command)) {
    case EAction::Send:
      return false;
    case EAction::Hold:
      // The command is stored with the reply, as the id may be reused for another command before
      // the release.
      held_.push_back({&connection, id, command, body});
      return true;
    case EAction::Drop:
      return true;
  }
  return false;
}

int TSimReplyRules::Release(const std::string& command) { return ReleaseMatching(&command); }

int TSimReplyRules::ReleaseAll() { return ReleaseMatching(nullptr); }

int TSimReplyRules::ReleaseMatching(const std::string* command) {
  std::vector<THeldReply> releasing;
  std::vector<THeldReply> kept;
  for (THeldReply& reply : held_)
    (command == nullptr || reply.Command == *command ? releasing : kept).push_back(std::move(reply));
  held_ = std::move(kept);
  int sent = 0;
  for (const THeldReply& reply : releasing) {
    // Replies whose connection is gone or closed are discarded uncounted: three held with one
    // closed returns 2.
    if (!reply.Connection || !reply.Connection->IsOpen()) continue;
    // Reply would consult the rules again, and a Hold still in force would park the reply once
    // more.
    reply.Connection->SendFrame(reply.Id, reply.Body);
    ++sent;
  }
  return sent;
}

namespace sim_faults {

void SendFrameWithLength(TSimConnection& connection, int32_t id, int32_t declaredLength,
                         const std::string& body) {
  connection.QueueContent(sim_wire::EncodeFrameHeader(id, declaredLength) + body);
}

void CloseMidFrame(TSimConnection& connection, int32_t id, const std::string& body,
                   size_t bytesSent) {
  connection.QueueContent(sim_wire::EncodeFrame(id, body).substr(0, bytesSent));
  // Must come before Close, which drops whatever is still queued.
  connection.FlushNow();
  connection.Close();
}

void SendCorruptZlib(TSimConnection& connection) {
  // Flushed even with no content pending, so the zlib header exists and the bad bytes start where
  // a block header is expected.
  connection.SyncFlushStream();
  connection.QueueRaw(std::string(kCorruptDeflate, sizeof(kCorruptDeflate) - 1));
}

void SendUncompressed(TSimConnection& connection, const std::string& bytes) {
  connection.QueueRaw(bytes);
}

void FinishStreamThenSend(TSimConnection& connection, const std::string& after) {
  connection.FinishStream();
  connection.QueueRaw(after);
}

}  // namespace sim_faults
