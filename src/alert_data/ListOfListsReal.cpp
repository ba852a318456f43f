/*
 * Ties a subscription at the shared list master to the object's lifetime; Waiting is set before
 * the request, which may deliver at once.
 */
#include "alert_data/ListOfListsReal.h"

TListOfListsReal::TListOfListsReal() {
  TListMaster::GetInstance()->AddSubscriber(this);
  Request();
}

TListOfListsReal::~TListOfListsReal() {
  if (TListMaster* master = TListMaster::ExistingInstance()) master->RemoveSubscriber(this);
}

void TListOfListsReal::Request() {
  Waiting = true;
  TListMaster::GetInstance()->RequestNow();
}
