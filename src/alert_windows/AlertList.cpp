/*
 * Writes alerts round-robin into one array at nextSlot_ and turns an index into a slot only on
 * reading, so a new alert never shifts the stored ones.
 */
#include "alert_windows/AlertList.h"

#include "platform/Exceptions.h"

TAlertList::TAlertList() = default;

bool TAlertList::IsValidIndex(int32_t index) const { return index >= 0 && index < count_; }

TAlertRecord TAlertList::Get(int32_t index) const { return At(index); }

const TAlertRecord& TAlertList::At(int32_t index) const {
  VQ_ASSERT(IsValidIndex(index));
  // With capacity 1000 and nextSlot_ 3, live index 0 is slot 2 and index 3 is (3 - 3 - 1 + 1000) %
  // 1000 = 999; adding the capacity keeps the dividend from going negative.
  const int32_t slot = historical_ ? index : (nextSlot_ - index - 1 + capacity_) % capacity_;
  return items_[slot];
}

void TAlertList::Add(const TAlertRecord& alert, bool historical) {
  if (historical != historical_) {
    Clear();
    historical_ = historical;
  }
  if (count_ < capacity_)
    ++count_;
  else if (historical_)
    return;  // a full history list keeps the first alerts
  if (items_.empty()) items_.resize(capacity_);
  items_[nextSlot_] = alert;
  nextSlot_ = (nextSlot_ + 1) % capacity_;
}

void TAlertList::AddAll(const TAlertRecords& alerts, bool historical) {
  if (historical) {
    for (const TAlertRecord& alert : alerts) Add(alert, true);
  } else {
    // Goes back to front because the live alert added last becomes index 0.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) Add(*it, false);
  }
}

void TAlertList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
  nextSlot_ = 0;  // history slots are read from 0, so a cleared ring restarts there
}
