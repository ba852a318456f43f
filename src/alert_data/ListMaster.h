#pragma once
// The list of the user's symbol lists as the alert server reports it.
//
// The single TListMaster sends "get_list_of_lists", reads the reply into TLists and hands
// it to every subscriber (TListOfListsReal) that waits for it. A failed reply, or one that
// belongs to an earlier login, is asked for again after a one-shot delay of the smaller of
// the number of failures and 10 seconds, for as long as a subscriber still waits. Without
// a user name an empty list is delivered at once, inside the request.
//
// Everything runs on the thread of the QApplication.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <QObject>

#include "server_connection/MessageToServer.h"

class QTimer;

struct TListEntry {
  int32_t Id = 0;
  std::string Name;  // empty when the reply gives none
};
// In the order of the reply's elements; empty: no lists, or no user name.
using TLists = std::vector<TListEntry>;

// Reads a "get_list_of_lists" reply: one entry per child of LISTS under the top element
// (none without LISTS). Raises EXmlException for a body that is no XML document and
// EConvertError for a child whose ID is missing or not a 32-bit decimal integer.
TLists ReadListOfLists(const std::string& body);

class TListOfListsReal;

class TListMaster : public QObject {
public:
  // The master, made on first use.
  static TListMaster* GetInstance();
  // The master when it exists; never makes one.
  static TListMaster* ExistingInstance();

  TListMaster();
  // Cancels the outstanding request.
  ~TListMaster() override;

  // Appends; removing moves the last subscriber into the place of the removed one.
  void AddSubscriber(TListOfListsReal* subscriber);
  void RemoveSubscriber(TListOfListsReal* subscriber);
  // A fresh request: the retry delay starts again at 1 s.
  void RequestNow();
  // Sends unless a request is outstanding; without a user name delivers an empty list
  // at once.
  void Request();
  // Hands `lists` to every waiting subscriber in array order and calls its OnListsReady.
  void Deliver(const TLists& lists);
  void OnRetryTimer();

  const std::vector<TListOfListsReal*>& Subscribers() const { return subscribers_; }
  QTimer* RetryTimer() const { return retryTimer_; }
  int32_t RetryCount() const { return retryCount_; }
  int32_t RequestId() const { return requestId_; }

private:
  void ReceiveData(bool success, const std::string& body);
  void ScheduleRetry();

  QTimer* retryTimer_;
  int32_t retryCount_ = 0;
  std::vector<TListOfListsReal*> subscribers_;
  int32_t requestId_ = 0;
  int64_t resetCountAtRequest_ = 0;
};

// Frees the master (library unload); the subscribers still registered are forgotten.
void StopListOfListsUnit();
