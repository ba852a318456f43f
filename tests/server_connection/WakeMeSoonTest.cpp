// Deferred calls: one call per posted wake-up, reported exceptions, and no call after destruction.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <stdexcept>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

using test_support::ProcessPostedEvents;

TEST(WakeMeSoon, RequestsBeforeDeliveryGiveOneCall) {
  TWakeMeSoon wake;
  int calls = 0;
  wake.OnWakeUp = [&] { ++calls; };
  wake.RequestWakeUp();
  wake.RequestWakeUp();
  wake.RequestWakeUp();
  EXPECT_TRUE(wake.Pending());
  EXPECT_EQ(calls, 0);
  ProcessPostedEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(wake.Pending());
}

// Pending is cleared before OnWakeUp runs, so a request from inside gives a second call
// on a later turn rather than being swallowed.
TEST(WakeMeSoon, RequestInsideTheCallGivesASecondCallLater) {
  TWakeMeSoon wake;
  int calls = 0;
  bool pendingInside = true;
  wake.OnWakeUp = [&] {
    pendingInside = wake.Pending();
    if (++calls == 1) wake.RequestWakeUp();
  };
  wake.RequestWakeUp();
  QCoreApplication::sendPostedEvents(&wake);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(pendingInside);
  EXPECT_TRUE(wake.Pending());
  ProcessPostedEvents();
  EXPECT_EQ(calls, 2);
}

// Deferred calls of different objects run in the order of their first requests.
TEST(WakeMeSoon, ObjectsRunInRequestOrder) {
  TWakeMeSoon first, second;
  std::string order;
  first.OnWakeUp = [&] { order += "1"; };
  second.OnWakeUp = [&] { order += "2"; };
  second.RequestWakeUp();
  first.RequestWakeUp();
  second.RequestWakeUp();
  ProcessPostedEvents();
  EXPECT_EQ(order, "21");
}

TEST(WakeMeSoon, ExceptionIsReportedAndTheNextRequestWorks) {
  FreeSharedDebugWindow();
  TWakeMeSoon wake;
  int calls = 0;
  wake.OnWakeUp = [&] {
    if (++calls == 1) throw std::runtime_error("wake-up failed");
  };
  wake.RequestWakeUp();
  ProcessPostedEvents();
  EXPECT_EQ(session_test::SharedDebugText(),
            "Class=Exception, Message=wake-up failed, Location=WakeMeSoon, TWakeMeSoon.WndPrc");
  EXPECT_FALSE(wake.Pending());
  wake.RequestWakeUp();
  ProcessPostedEvents();
  EXPECT_EQ(calls, 2);
}

TEST(WakeMeSoon, DestroyedWhilePendingNeverCalls) {
  int calls = 0;
  auto wake = std::make_unique<TWakeMeSoon>();
  wake->OnWakeUp = [&] { ++calls; };
  wake->RequestWakeUp();
  wake.reset();
  ProcessPostedEvents();
  EXPECT_EQ(calls, 0);
}

// The owner may free the object from inside its own call.
TEST(WakeMeSoon, OwnerFreesItInsideTheCall) {
  auto wake = std::make_unique<TWakeMeSoon>();
  int calls = 0;
  wake->OnWakeUp = [&] {
    ++calls;
    wake.reset();
  };
  wake->RequestWakeUp();
  ProcessPostedEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(wake, nullptr);
}
