/*
 * Passes each status report of the connection object on to the registered frames as marks and
 * messages. The constructor hooks into the connection's single callback and the destructor unhooks
 * it, so the list must outlive every report.
 */
#include "alert_windows/StatusFrameList.h"

#include <algorithm>

#include "alert_windows/StatusFrames.h"

namespace {

// A plain pointer, not a unique_ptr: StopStatusFrames frees it, and a destructor run at
// exit would reach for the connection object after the library has shut down.
TStatusFrameList* g_statusFrames = nullptr;

}  // namespace

TStatusFrameList::TStatusFrameList() {
  // The callback captures this, which is why the destructor has to clear it.
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
    connection->OnStatus = [this](TStatusKind kind, const std::string& text) { StatusChanged(kind, text); };
}

TStatusFrameList::~TStatusFrameList() {
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->OnStatus = nullptr;
}

void TStatusFrameList::Add(TStatusFrame* frame) {
  // A frame added twice is kept once, so it gets each report once.
  if (std::find(frames_.begin(), frames_.end(), frame) == frames_.end()) frames_.push_back(frame);
}

void TStatusFrameList::Remove(TStatusFrame* frame) {
  frames_.erase(std::remove(frames_.begin(), frames_.end(), frame), frames_.end());
}

void TStatusFrameList::StatusChanged(TStatusKind kind, const std::string& text) {
  // A frame's reaction may add or remove frames. The copy keeps the loop valid, and the lookup
  // below skips frames that have left and may be destroyed; frames added meanwhile wait for the
  // next report.
  const std::vector<TStatusFrame*> snapshot = frames_;
  for (TStatusFrame* frame : snapshot) {
    if (std::find(frames_.begin(), frames_.end(), frame) == frames_.end()) continue;
    switch (kind) {
      case skDisconnectedForGood: frame->SetRed(); break;
      case skReset: frame->ClearRed(); break;
      case skNetworkSuccess: frame->AddGreenMark(); break;
      case skNetworkFailure: frame->AddYellowMark(); break;
      default: break;
    }
    frame->AddMessage(text);
  }
}

TStatusFrameList* GetStatusFrameList() { return g_statusFrames; }

void StartStatusFrames() {
  if (!g_statusFrames) g_statusFrames = new TStatusFrameList();
}

void StopStatusFrames() {
  TStatusFrameList* list = g_statusFrames;
  // Cleared before the delete, so GetStatusFrameList gives null while the list is being destroyed.
  g_statusFrames = nullptr;
  delete list;
}
