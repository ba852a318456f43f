/*
 * Fetches the general-information document, keeps the last one that had a top element and tells
 * the windows about it. One due time drives the schedule: a request sets it ahead as a time limit,
 * and the delivered document then moves it far out or, when unusable, close. The connection timer
 * compares it with the local clock.
 */
#include "alert_data/GeneralInfo.h"

#include <QByteArray>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/GenericNetRequest.h"
#include "alert_data/LocalTime.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Times are fractions of a day, so 5 * kMinute is 300 / 86400, about 0.00347.
constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kHour = 1.0 / 24;
constexpr double kSecond = 1.0 / 86400;

}  // namespace

TGeneralInfo::TGeneralInfo(TAllAlertsConnection& connection) : connection_(connection) {}

TGeneralInfo::~TGeneralInfo() { CancelFetch(); }

void TGeneralInfo::CancelFetch() { request_.reset(); }

void TGeneralInfo::RequestGeneralInfo() {
  CancelFetch();
  request_ = std::make_unique<TGenericNetRequest>(kGeneralInfoLocation, [this] { ReceiveGeneralInfo(); });
  nextGeneralInfoTime_ = LocalNow() + 5 * kMinute;
}

void TGeneralInfo::FetchAtNextTick() { nextGeneralInfoTime_ = LocalNow(); }

void TGeneralInfo::ExpireCharts() {
  if (connection_.OnExpireCharts) connection_.OnExpireCharts();
  chartExpiry_ = 0;
}

void TGeneralInfo::NotifyGeneralInfo() {
  QPointer<TAllAlertsConnection> self(&connection_);
  for (TAlertWindowConnection* window : connection_.WindowSnapshot()) {
    if (!self) return;
    if (connection_.HasWindow(window) && window->OnGeneralInfo) window->OnGeneralInfo();
  }
}

// Runs inside the fetch's OnDone; the fetch frees itself afterwards, so it is let go here.
void TGeneralInfo::ReceiveGeneralInfo() {
  const std::string body = request_ ? request_->Body : std::string();
  static_cast<void>(request_.release());
  TakeDocument(body);
}

void TGeneralInfo::TakeDocument(const std::string& body) {
  IXmlNodePtr top;
  try {
    top = FindXmlNode(ParseXml(body), {0});
  } catch (const std::exception& e) {
    ReportException(e, "GetAlertData, TAllAlertsConnection.ReceiveGeneralInfo, \"" + ReportQuote(body) + "\"");
    top = nullptr;
  }
  if (!top) {
    nextGeneralInfoTime_ = LocalNow() + kMinute;
    return;
  }
  nextGeneralInfoTime_ = LocalNow() + 8 * kHour;
  document_ = top;
  QPointer<TAllAlertsConnection> self(&connection_);
  NotifyGeneralInfo();
  // A window's handler may have freed the connection, and this object with it.
  if (self) ApplyChartTime(top);
}

void TGeneralInfo::ApplyChartTime(const IXmlNodePtr& info) {
  const IXmlNodePtr chartTime = info->GetChildByName("CHART_TIME");
  if (!chartTime) return;
  const QByteArray text = QByteArray::fromStdString(chartTime->GetText()).trimmed();
  const int32_t seconds = ServerStrToIntDef(text.toStdString(), 0);
  // Missing, unreadable or non-positive times leave the earlier expiry in force.
  if (seconds <= 0) return;
  const double expiry = LocalNow() + seconds * kSecond;
  // With an old expiry of 16:00, a new one of 17:30 only replaces it, while 19:00 lies beyond
  // 18:00 and flushes the images first. Zero means no expiry was set, so there is nothing to
  // compare.
  if (chartExpiry_ != 0 && chartExpiry_ + 2 * kHour < expiry) ExpireCharts();
  // Set after ExpireCharts, which zeroes it.
  chartExpiry_ = expiry;
}
