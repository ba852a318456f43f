#pragma once
// A deferred call: calls OnWakeUp once on a later turn of the event loop, however often
// it was requested meanwhile. Delivery is a posted event, so deferred calls of different
// objects run in the order of their first requests, also inside nested event loops.
#include <functional>
#include <QObject>

class TWakeMeSoon : public QObject {
  Q_OBJECT
public:
  TWakeMeSoon();
  ~TWakeMeSoon() override;  // a posted wake-up is discarded: OnWakeUp is never called after

  std::function<void()> OnWakeUp;

  void RequestWakeUp();
  bool Pending() const { return pending_; }

protected:
  void customEvent(QEvent* event) override;

private:
  bool pending_ = false;
};
