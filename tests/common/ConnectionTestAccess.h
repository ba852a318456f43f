#pragma once
// Reaches into the connection object and its parts: tests and benchmarks drive the tick
// themselves, read the state the parts keep and set it up for a case.
#include <QTimer>

#include "alert_data/AlertPoller.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/ConnectionTimer.h"
#include "alert_data/GeneralInfo.h"
#include "alert_data/GenericNetRequest.h"
#include "alert_data/HistoryStreams.h"
#include "alert_data/LoginSequence.h"

struct TConnectionTestAccess {
  // ---- the 500 ms timer: tests stop it and tick by hand -----------------------------------
  static QTimer& Timer(TAllAlertsConnection& c) { return *c.timer_->timer_; }
  static void TimerTick(TAllAlertsConnection& c) { c.timer_->TimerTick(); }
  static void CheckSession(TAllAlertsConnection& c) { c.timer_->CheckSession(); }
  static int32_t TicksWithoutAlerts(TAllAlertsConnection& c) { return c.timer_->ticksWithoutAlerts_; }

  // ---- login --------------------------------------------------------------------------------
  static TLoginSequence& Login(TAllAlertsConnection& c) { return *c.login_; }
  static TLoginBackoff& LoginBackoff(TAllAlertsConnection& c) { return c.login_->backoff_; }
  static bool& DisconnectedForGood(TAllAlertsConnection& c) { return c.login_->disconnectedForGood_; }
  static std::string& RestartAfter(TAllAlertsConnection& c) { return c.login_->restartAfter_; }
  static std::string& RestartKey(TAllAlertsConnection& c) { return c.login_->restartKey_; }
  static double& ServerTimeOffset(TAllAlertsConnection& c) { return c.login_->serverTimeOffset_; }

  // ---- general information -------------------------------------------------------------------
  static TGeneralInfo& GeneralInfo(TAllAlertsConnection& c) { return *c.generalInfo_; }
  static IXmlNodePtr& GeneralInfoDocument(TAllAlertsConnection& c) { return c.generalInfo_->document_; }
  static TGenericNetRequest* GeneralInfoRequest(TAllAlertsConnection& c) { return c.generalInfo_->request_.get(); }
  static double& ChartExpiry(TAllAlertsConnection& c) { return c.generalInfo_->chartExpiry_; }
  static double NextGeneralInfoTime(TAllAlertsConnection& c) { return c.generalInfo_->nextGeneralInfoTime_; }
  // A document as if the fetch had delivered it.
  static void TakeGeneralInfo(TAllAlertsConnection& c, const std::string& body) { c.generalInfo_->TakeDocument(body); }

  // ---- poll and listens ------------------------------------------------------------------------
  static bool AlertsPending(TAllAlertsConnection& c) { return c.poller_->alertsPending_; }
  static int32_t HistoryListenId(TAllAlertsConnection& c) { return c.streams_->historyListenId_; }
  static int32_t BacktallyListenId(TAllAlertsConnection& c) { return c.streams_->backtallyListenId_; }
  static bool BacktallyResend(TAllAlertsConnection& c) { return c.streams_->backtallyResend_; }

  // ---- settings and sessions --------------------------------------------------------------------
  static bool ProxyChanged(TAllAlertsConnection& c) { return c.proxyChanged_; }
  // Copied into every new session's MakeTransport.
  static TTalkWithServer::TransportFactory& SessionTransport(TAllAlertsConnection& c) { return c.sessionTransport_; }
};
