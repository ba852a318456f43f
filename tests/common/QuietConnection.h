#pragma once
// The one connection object, made afresh for a test, with its timer stopped: nothing goes
// to a server until the test makes it. FreeAllAlertsConnection ends it.
#include "ConnectionTestAccess.h"
#include "alert_data/AllAlertsConnection.h"

namespace test_support {

inline TAllAlertsConnection* NewQuietConnection() {
  AllowNewAllAlertsConnection();
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  TConnectionTestAccess::Timer(*connection).stop();
  return connection;
}

}  // namespace test_support
