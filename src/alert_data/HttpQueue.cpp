#include "alert_data/HttpQueue.h"

#include "platform/Exceptions.h"

namespace {

constexpr int32_t kQueueClients = 3;

std::unique_ptr<THttpQueue>& TheQueue() {
  static std::unique_ptr<THttpQueue> queue;
  return queue;
}

}  // namespace

THttpQueue::THttpQueue(int32_t count) {
  VQ_ASSERT(count > 0);
  for (int32_t i = 0; i < count; ++i) {
    clients_.push_back(std::make_unique<THttpWrapper>());
    idle_.push_back(clients_.back().get());
  }
}

THttpQueue::~THttpQueue() {
  // A client freed with its running request must not hand itself back to this queue.
  for (auto& client : clients_)
    if (client->Request) client->Request->OnRelease = nullptr;
  clients_.clear();
}

THttpQueueRequest* THttpQueue::Add(const std::string& url, THttpWrapperEvent onDone) {
  auto* request = new THttpQueueRequest;
  request->Url = url;
  const bool hasCallback = static_cast<bool>(onDone);
  request->OnDone = std::move(onDone);
  request->OnRelease = [this](THttpWrapper& client) { Release(client); };
  const std::weak_ptr<bool> alive = request->Alive;
  pending_.push_back(request);
  SendRequests();
  // A request that completed inside SendRequests is gone already: nothing to cancel.
  return hasCallback && !alive.expired() ? request : nullptr;
}

// A start that completes at once releases its client inside this loop; the flag keeps
// that from nesting, and the loop itself hands the next request to the released client.
void THttpQueue::SendRequests() {
  if (sending_) return;
  sending_ = true;
  try {
    while (!idle_.empty() && !pending_.empty()) {
      THttpQueueRequest* request = pending_.front();
      pending_.pop_front();
      if (request->Cancelled) {
        delete request;
        continue;
      }
      THttpWrapper* client = idle_.back();
      idle_.pop_back();
      client->Start(std::unique_ptr<THttpQueueRequest>(request));
    }
  } catch (...) {
    sending_ = false;
    throw;
  }
  sending_ = false;
}

void THttpQueue::Release(THttpWrapper& client) {
  idle_.push_back(&client);
  SendRequests();
}

THttpQueue& GetHttpQueue() {
  if (!TheQueue()) TheQueue() = std::make_unique<THttpQueue>(kQueueClients);
  return *TheQueue();
}

void FreeHttpQueue() { TheQueue().reset(); }

TGenericNetRequest::TCancel StartHttpThroughQueue(const std::string& location,
                                                  std::function<void(bool succeeded, const std::string& body)> complete) {
  THttpQueueRequest* request = GetHttpQueue().Add(location, [complete](THttpWrapper& client) {
    complete(client.Succeeded(), client.Body);
  });
  if (!request) return nullptr;
  const std::weak_ptr<bool> alive = request->Alive;
  return [request, alive] {
    if (!alive.expired()) request->Cancel();
  };
}
