#pragma once
// The one list of all live status frames and the only receiver of the connection object's
// status event. It exists between StartStatusFrames and StopStatusFrames; a frame joins it
// in its constructor and leaves it in its destructor.
#include <string>
#include <vector>

#include "alert_data/AllAlertsConnection.h"

class TStatusFrame;

// Every live status frame, in order of creation; the list does not own them.
class TStatusFrameList {
public:
  // Subscribes StatusChanged to the connection object's OnStatus (making the object).
  TStatusFrameList();
  // Clears OnStatus when the connection object still exists; frames are left alone.
  ~TStatusFrameList();
  TStatusFrameList(const TStatusFrameList&) = delete;
  TStatusFrameList& operator=(const TStatusFrameList&) = delete;

  void Add(TStatusFrame* frame);
  void Remove(TStatusFrame* frame);
  const std::vector<TStatusFrame*>& Frames() const { return frames_; }

  // Hands one status report to every frame in list order: disconnected for good sets red,
  // reset clears it, success and failure add green and yellow marks, other kinds nothing;
  // a non-empty text is added to the messages.
  void StatusChanged(TStatusKind kind, const std::string& text);

private:
  std::vector<TStatusFrame*> frames_;
};

// The list between StartStatusFrames and StopStatusFrames; null outside.
TStatusFrameList* GetStatusFrameList();
// Module start-up and shut-down: create and free the list.
void StartStatusFrames();
void StopStatusFrames();
