/*
 * Downloads queued icons through a fixed set of holders and stores the replies. SendRequests pairs
 * queued icons with free holders, and OnCompleted takes the holder back, stores the image and
 * either finishes the icon or queues it again. After a failed download open_ is false and each
 * SendRequests call sends just one icon, until a stored image sets it again. The timer keeps calls
 * coming when no reply does.
 */
#include "alert_data/IconDispatch.h"

#include <functional>
#include <QTimer>

#include "alert_data/AlertIcons.h"
#include "alert_data/IconCacheState.h"
#include "alert_data/RequestHolder.h"
#include "server_connection/MiscDebugWindows.h"

TIconDispatch::TIconDispatch() : timer_(std::make_unique<QTimer>()) {
  for (int i = 0; i < kIconRequestHolders; ++i) {
    holders_.push_back(std::make_unique<TRequestHolder>());
    holders_.back()->OnCompleted = [this](TRequestHolder* holder, TIconInfo* icon, bool success,
                                          const std::string& body) { OnCompleted(holder, icon, success, body); };
    freeHolders_.push_back(holders_.back().get());
  }
  timer_->setInterval(kIconTickMs);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { OnTick(); });
  timer_->start();
}

TIconDispatch::~TIconDispatch() {
  // Detached first, so that cancelling cannot call back into a dispatcher that is being destroyed.
  for (auto& holder : holders_) holder->OnCompleted = nullptr;
  holders_.clear();  // each cancels its download in flight
}

void TIconDispatch::OnTick() {
  g_icons->EvictionReported = false;
  SendRequests();
}

void TIconDispatch::CancelDownload(const TIconInfo* icon) {
  for (auto& holder : holders_) {
    if (holder->Icon != icon) continue;
    holder->Cancel();
    // The holder is only returned here; the next SendRequests puts it to use.
    freeHolders_.push_back(holder.get());
  }
}

void TIconDispatch::SendRequests() {
  while (!freeHolders_.empty() && !g_icons->Queue->IsEmpty()) {
    TDLinkedList* node = g_icons->Queue->First();
    // Unlinked before the download starts, because a node still in the list could not be inserted
    // again for a retry.
    node->Remove();
    TIconInfo* icon = node->Owner;
    icon->State = kRequesting;
    TRequestHolder* holder = freeHolders_.back();
    freeHolders_.pop_back();
    holder->Start(icon);
    if (!open_) break;
  }
}

void TIconDispatch::OnCompleted(TRequestHolder* holder, TIconInfo* icon, bool success, const std::string& body) {
  // Returned first, so that the SendRequests at the end can use this holder again.
  freeHolders_.push_back(holder);
  icon->Status = isReplied;
  // Left at kRequesting, the icon would be passed over by RequestFirst and never retried.
  icon->State = kIdle;
  if (!success) open_ = false;
  else if (body.empty()) icon->Status = isUnavailable;
  else StoreReply(icon, body);
  if (icon->Status == isLoaded || icon->Status == isUnavailable) icon->State = kFinished;
  else RequestFirst(icon);
  // After a failure nothing is sent from here. The icon waits at the front of the queue for the
  // next tick, which spaces out the attempts.
  if (success) SendRequests();
}

void TIconDispatch::StoreReply(TIconInfo* icon, const std::string& body) {
  try {
    const QImage bitmap = DecodeGifBody(body);
    // Any body that decodes restarts the count, so only unreadable replies in a row add up.
    icon->UnreadableReplies = 0;
    SaveIcon(icon->Name, *icon->Container, bitmap);
    if (icon->Container->Add(icon->Name, bitmap)) {
      open_ = true;
      icon->Status = isLoaded;
      NoteStoredImage(icon);
    } else {
      icon->Status = isUnavailable;
    }
    InvalidateIconControls();
  } catch (const std::exception& e) {
    ReportException(e, "AlertIcons, TIconDispatch.OnCompleted)");
    // A body that never decodes would otherwise be asked for again without end.
    if (++icon->UnreadableReplies >= kMaxUnreadableReplies) icon->Status = isUnavailable;
  }
}

void TIconDispatch::Flush(const std::vector<TIconKind>& kinds) {
  // Holders go first, because they point to icons that the registry loop below frees.
  for (auto& holder : holders_) {
    if (holder->Icon && HasKind(kinds, holder->Icon->Kind)) {
      holder->Cancel();
      freeHolders_.push_back(holder.get());
    }
  }
  for (int kind = 0; kind < kIconKindCount; ++kind) {
    if (!HasKind(kinds, static_cast<TIconKind>(kind))) continue;
    g_icons->Containers[kind]->Clear();
    g_icons->Use[kind].Icons = 0;
    g_icons->Use[kind].Bytes = 0;
  }
  auto& registry = g_icons->Registry;
  for (auto entry = registry.begin(); entry != registry.end();) {
    if (HasKind(kinds, entry->second->Kind)) entry = registry.erase(entry);  // leaves the queue too
    else ++entry;
  }
  // The cancelled holders are free now and can serve queued icons of the kinds that were not
  // flushed.
  SendRequests();
  InvalidateIconControls();
}

TIconDispatch* IconDispatch() { return g_icons ? g_icons->Dispatch.get() : nullptr; }
