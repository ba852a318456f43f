#pragma once
// The alerts one grid shows: at most 1000, in one of two modes. Live mode is a ring whose
// index 0 is the newest alert (a new alert replaces the oldest once full); history mode
// keeps arrival order, index 0 first, and drops every alert beyond the capacity.
#include <cstdint>
#include <vector>

#include "alert_data/AlertRecord.h"

class TAlertList {
public:
  TAlertList();  // empty, live mode, no storage yet

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool Historical() const { return historical_; }

  // True exactly when 0 <= index < Count().
  bool IsValidIndex(int32_t index) const;

  // A copy of the alert at `index` (live: 0 newest, 1 the one before; history: 0 first to
  // arrive). An index that IsValidIndex rejects raises EAssertionFailed.
  TAlertRecord Get(int32_t index) const;
  // The alert at `index` itself, valid until the list next changes.
  const TAlertRecord& At(int32_t index) const;

  // Stores one alert. An alert of the other mode clears the list first and switches it.
  void Add(const TAlertRecord& alert, bool historical);

  // Stores a batch as the server delivered it: a history batch in its order, a live batch
  // so that its first element becomes index 0. An empty batch changes nothing.
  void AddAll(const TAlertRecords& alerts, bool historical);

  // Forgets every alert and releases the storage; the mode stays.
  void Clear();

private:
  std::vector<TAlertRecord> items_;  // empty, or capacity_ slots
  int32_t count_ = 0;
  int32_t capacity_ = 1000;
  int32_t nextSlot_ = 0;  // slot the next stored alert is written to
  bool historical_ = false;
};
