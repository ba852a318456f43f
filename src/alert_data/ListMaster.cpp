/*
 * Fetches the user's lists and hands them to the subscribers that wait. Request notes the login
 * count and sends; ReceiveData checks that count, parses the body and passes the result to
 * Deliver, which clears each Waiting flag before its callback. Failures go to ScheduleRetry, whose
 * timer leads back to Request. requestId_ is nonzero while a request is outstanding and keeps a
 * second one from being sent.
 */
#include "alert_data/ListMaster.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/ListOfListsReal.h"
#include "alert_data/XmlNode.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int32_t kMaxRetrySeconds = 10;

// Freed by StopListOfListsUnit at library unload; a plain pointer runs no destructor at
// process exit, when its QTimer child would outlive the QApplication.
TListMaster* gMaster = nullptr;

// Optional blanks around an optionally signed decimal that fits 32 bits.
int32_t RequireInt32(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  int32_t value = 0;
  if (!ParseInt32(std::string_view(first, static_cast<size_t>(last - first)), value))
    throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

TLists ReadListOfLists(const std::string& body) {
  const IXmlNodePtr root = ParseXml(body);
  TLists lists;
  const IXmlNodePtr listsNode = FindXmlNode(root, {0, "LISTS"});
  if (!listsNode) return lists;
  for (int i = 0; i < listsNode->GetChildCount(); ++i) {
    const IXmlNodePtr child = listsNode->GetChild(i);
    const TXmlAttributes& attributes = child->GetAttributes();
    const TXmlAttributes::Pair* id = attributes.Find("ID");
    // A missing ID becomes an empty text and fails the conversion. One bad ID gives up the whole
    // reply, as the exception leaves before any entry is returned.
    lists.push_back({RequireInt32(id ? id->second : std::string()), attributes.Value("NAME")});
  }
  return lists;
}

TListMaster* TListMaster::GetInstance() {
  if (!gMaster) gMaster = new TListMaster();
  return gMaster;
}

TListMaster* TListMaster::ExistingInstance() { return gMaster; }

TListMaster::TListMaster() : retryTimer_(new QTimer(this)) {
  retryTimer_->setSingleShot(true);
  connect(retryTimer_, &QTimer::timeout, this, [this] {
    // Qt does not support exceptions that leave a slot and pass through its event loop, so they
    // end here.
    try {
      OnRetryTimer();
    } catch (const std::exception& e) {
      ReportException(e, "ListOfListsUnit, TListMaster.OnRetryTimer");
    }
  });
}

TListMaster::~TListMaster() {
  if (requestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->CancelRequest(requestId_);
  // The constructor is public, so an instance other than the shared one may be destroyed and must
  // not clear the pointer.
  if (gMaster == this) gMaster = nullptr;
}

void TListMaster::AddSubscriber(TListOfListsReal* subscriber) { subscribers_.push_back(subscriber); }

void TListMaster::RemoveSubscriber(TListOfListsReal* subscriber) {
  const auto it = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
  if (it == subscribers_.end()) return;
  *it = subscribers_.back();
  subscribers_.pop_back();
}

void TListMaster::RequestNow() {
  // Takes effect even when Request then finds one outstanding: if that one fails, the next wait is
  // 1 s again.
  retryCount_ = 0;
  Request();
}

void TListMaster::Request() {
  if (requestId_ != 0) return;
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection || !connection->HaveUsername()) {
    // The callbacks may free this object, so nothing of it is touched after Deliver.
    Deliver(TLists());
    return;
  }
  resetCountAtRequest_ = connection->ResetCount();
  // The master outlives its request: its destructor cancels it.
  requestId_ = connection->SendRequest(MakeMessageToServer({"command", "get_list_of_lists"}),
                                       [this](bool success, const std::string& body, const TMessageToServer&) {
                                         ReceiveData(success, body);
                                       });
}

void TListMaster::ReceiveData(bool success, const std::string& body) {
  // Cleared before delivery so that a callback can start a new request.
  requestId_ = 0;
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!success || !connection || connection->ResetCount() != resetCountAtRequest_) {
    ScheduleRetry();
    return;
  }
  TLists lists;
  try {
    lists = ReadListOfLists(body);
  } catch (const std::exception& e) {
    ReportException(e, "ListOfListsUnit, TListMaster.ReceiveData, \"" + body + "\"");
    ScheduleRetry();
    return;
  }
  // Outside the try, so an exception from a subscriber's callback is not taken for a bad reply and
  // retried.
  Deliver(lists);
}

void TListMaster::ScheduleRetry() {
  ++retryCount_;
  // The first failure waits 1000 ms, the third 3000 ms, the twelfth 10000 ms. A success does not
  // reset the count; RequestNow does.
  retryTimer_->setInterval(std::min(retryCount_, kMaxRetrySeconds) * 1000);
  retryTimer_->start();
}

void TListMaster::OnRetryTimer() {
  retryTimer_->stop();
  // When nobody waits any more, the chain of retries ends here.
  const bool anyWaiting = std::any_of(subscribers_.begin(), subscribers_.end(),
                                      [](const TListOfListsReal* s) { return s->Waiting; });
  if (anyWaiting) Request();
}

// Subscribers may come and go, and the master itself may be freed, inside OnListsReady.
void TListMaster::Deliver(const TLists& lists) {
  const QPointer<TListMaster> self(this);
  // Callbacks may change subscribers_, which would break a loop over it. A subscriber added
  // meanwhile is not in the copy and is not served by this call.
  const std::vector<TListOfListsReal*> snapshot = subscribers_;
  for (TListOfListsReal* subscriber : snapshot) {
    if (!self) return;
    // Compares only the pointer, so a subscriber that was removed and freed by an earlier callback
    // is never read.
    if (std::find(subscribers_.begin(), subscribers_.end(), subscriber) == subscribers_.end()) continue;
    if (!subscriber->Waiting) continue;
    // Cleared before the callback, which may set it again to wait for another reply.
    subscriber->Waiting = false;
    subscriber->Lists = lists;
    if (subscriber->OnListsReady) subscriber->OnListsReady();
  }
}

// The destructor sets gMaster to null, so a second call does nothing and a later GetInstance makes
// a new master.
void StopListOfListsUnit() { delete gMaster; }
