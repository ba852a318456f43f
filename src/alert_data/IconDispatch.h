#pragma once
// The icon cache's dispatcher: sends queued downloads through up to kIconRequestHolders
// request holders, on every lookup and on its kIconTickMs tick, and stores their replies.
#include <memory>
#include <string>
#include <vector>

#include "alert_data/ImageContainers.h"

class QTimer;
struct TIconInfo;
class TRequestHolder;

// Sends queued downloads and reads their replies. One instance, made by StartAlertIcons.
class TIconDispatch {
public:
  TIconDispatch();
  ~TIconDispatch();
  TIconDispatch(const TIconDispatch&) = delete;
  TIconDispatch& operator=(const TIconDispatch&) = delete;

  // While free holders remain and the queue is not empty, sends the front icon; only one
  // when the dispatcher is closed.
  void SendRequests();
  void Flush(const std::vector<TIconKind>& kinds);
  // Cancels the download of `icon` when one is in flight; its holder is free again.
  void CancelDownload(const TIconInfo* icon);
  // Called by a holder with the reply or the failure of its download.
  void OnCompleted(TRequestHolder* holder, TIconInfo* icon, bool success, const std::string& body);

  // True after a download was stored, false after one failed (and at creation).
  bool Open() const { return open_; }
  int FreeHolderCount() const { return static_cast<int>(freeHolders_.size()); }
  // The periodic 5000 ms tick; tests stop it and call SendRequests themselves.
  QTimer* Timer() const { return timer_.get(); }

private:
  void StoreReply(TIconInfo* icon, const std::string& body);
  void OnTick();

  std::unique_ptr<QTimer> timer_;
  bool open_ = false;
  std::vector<std::unique_ptr<TRequestHolder>> holders_;
  std::vector<TRequestHolder*> freeHolders_;  // a stack: the last released is reused first
};

// The dispatcher; null while the module is stopped.
TIconDispatch* IconDispatch();
