#pragma once
// A subscriber to the list of the user's symbol lists (see ListMaster.h).
#include <functional>

#include "alert_data/ListMaster.h"

// One subscriber: registers with the master and asks for the list of lists at once (so
// without a user name it has its empty list before the owner could set OnListsReady).
class TListOfListsReal {
public:
  TListOfListsReal();
  // Unregisters.
  ~TListOfListsReal();
  TListOfListsReal(const TListOfListsReal&) = delete;
  TListOfListsReal& operator=(const TListOfListsReal&) = delete;

  // Waits for the next delivery and asks the master for a fresh request.
  void Request();

  bool Waiting = false;
  std::function<void()> OnListsReady;  // called after Lists was filled
  TLists Lists;                        // the last list delivered; empty before the first
};
