#pragma once
// The HTTP queue: GETs of locations through a small fixed pool of HTTP clients, at most
// one per client at a time, started in the order they were asked for. Each client takes
// the connection object's HTTP-proxy and SOCKS settings and HTTP time-out at the start of
// every request, and every completion is reported to its status event.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alert_data/GenericNetRequest.h"
#include "alert_data/HttpWrapper.h"

// One queued GET. Owned by the queue while it waits and by its client while it runs.
class THttpQueueRequest {
public:
  std::string Url;
  THttpWrapperEvent OnDone;     // unset: nobody waits for the result
  THttpWrapperEvent OnRelease;  // hands the client back to its queue
  bool Cancelled = false;
  // Expires when the request is freed, so that a late Cancel can tell.
  const std::shared_ptr<bool> Alive = std::make_shared<bool>(true);

  // The request then completes (or is dropped) without calling anybody.
  void Cancel() {
    Cancelled = true;
    OnDone = nullptr;
  }
};

class THttpQueue {
public:
  // `count` clients, at least one.
  explicit THttpQueue(int32_t count);
  // Frees the clients with their running requests; waiting requests are not freed.
  ~THttpQueue();
  THttpQueue(const THttpQueue&) = delete;
  THttpQueue& operator=(const THttpQueue&) = delete;

  // Queues a GET of `url` and starts what the free clients can take. Returns the request
  // (for Cancel) when `onDone` is set, null when not. `onDone` may run before Add returns;
  // the request is then freed already and null is returned.
  THttpQueueRequest* Add(const std::string& url, THttpWrapperEvent onDone);

  const std::vector<std::unique_ptr<THttpWrapper>>& Clients() const { return clients_; }
  size_t PendingCount() const { return pending_.size(); }
  size_t IdleCount() const { return idle_.size(); }

private:
  void SendRequests();
  void Release(THttpWrapper& client);

  std::deque<THttpQueueRequest*> pending_;
  std::vector<THttpWrapper*> idle_;  // a stack: the back is used first
  std::vector<std::unique_ptr<THttpWrapper>> clients_;
  bool sending_ = false;
};

// The single queue with three clients, made on the first call.
THttpQueue& GetHttpQueue();
// Frees the single queue (library unload).
void FreeHttpQueue();

// The HTTP branch of the location fetches: a GET through the single queue, as
// TGenericNetRequest::StartHttp wants it.
TGenericNetRequest::TCancel StartHttpThroughQueue(const std::string& location,
                                                  std::function<void(bool succeeded, const std::string& body)> complete);
