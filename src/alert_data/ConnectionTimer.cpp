// The connection object's 500 ms tick and the general-information document.
#include <QByteArray>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/GenericNetRequest.h"
#include "alert_data/LocalTime.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kHour = 1.0 / 24;
constexpr double kSecond = 1.0 / 86400;
constexpr int32_t kTicksBeforeEmptyUpdates = 1;
constexpr int32_t kTicksBeforePing = 5;
constexpr int32_t kTicksBeforeRestart = 24;

}  // namespace

void TAllAlertsConnection::TimerTick() {
  if (LocalNow() >= NextGeneralInfoTime && WindowCount() > 0) RequestGeneralInfo();
  if (ChartExpiry > 0 && LocalNow() >= ChartExpiry) ExpireCharts();
  CheckSession();
  if (WindowCount() <= 0 || DisconnectedForGood) {
    SendEmptyUpdates();
    return;
  }
  const int32_t ticks = ++TicksWithoutAlerts;
  QPointer<TAllAlertsConnection> self(this);
  if (ticks > kTicksBeforeEmptyUpdates) SendEmptyUpdates();
  if (!self) return;
  if (ticks > kTicksBeforePing) Ping();
  if (ticks > kTicksBeforeRestart) Restart();
}

void TAllAlertsConnection::CheckSession() {
  if (session_ && session_->State() == TSessionState::Closed) {
    TTalkWithServer* closed = session_;
    session_ = nullptr;
    closed->Release();
    if (!DisconnectedForGood) InvalidateAllWindows();
  }
}

void TAllAlertsConnection::Ping() {
  if (session_) SendRequest(MakeMessageToServer({"command", "ping"}), nullptr);
}

void TAllAlertsConnection::SendEmptyUpdates() {
  const TAlertRecords none;
  QPointer<TAllAlertsConnection> self(this);
  for (TAlertWindowConnection* window : WindowSnapshot()) {
    if (!self) return;
    if (HasWindow(window)) window->DeliverAlerts(none, false);
  }
}

void TAllAlertsConnection::ExpireCharts() {
  if (OnExpireCharts) OnExpireCharts();
  ChartExpiry = 0;
}

void TAllAlertsConnection::RequestGeneralInfo() {
  delete GeneralInfoRequest;
  GeneralInfoRequest = nullptr;
  GeneralInfoRequest = new TGenericNetRequest(kGeneralInfoLocation, [this] { ReceiveGeneralInfo(); });
  NextGeneralInfoTime = LocalNow() + 5 * kMinute;
}

void TAllAlertsConnection::NotifyGeneralInfo() {
  QPointer<TAllAlertsConnection> self(this);
  for (TAlertWindowConnection* window : WindowSnapshot()) {
    if (!self) return;
    if (HasWindow(window) && window->OnGeneralInfo) window->OnGeneralInfo();
  }
}

// Runs inside the fetch's OnDone; the fetch frees itself afterwards.
void TAllAlertsConnection::ReceiveGeneralInfo() {
  IXmlNodePtr top;
  const std::string body = GeneralInfoRequest ? GeneralInfoRequest->Body : std::string();
  try {
    top = FindXmlNode(ParseXml(body), {0});
  } catch (const std::exception& e) {
    ReportException(e, "GetAlertData, TAllAlertsConnection.ReceiveGeneralInfo, \"" + ReportQuote(body) + "\"");
    top = nullptr;
  }
  GeneralInfoRequest = nullptr;
  if (!top) {
    NextGeneralInfoTime = LocalNow() + kMinute;
    return;
  }
  NextGeneralInfoTime = LocalNow() + 8 * kHour;
  GeneralInfo = top;
  QPointer<TAllAlertsConnection> self(this);
  NotifyGeneralInfo();
  if (self) ApplyChartTime(top);
}

void TAllAlertsConnection::ApplyChartTime(const IXmlNodePtr& info) {
  const IXmlNodePtr chartTime = info->GetChildByName("CHART_TIME");
  if (!chartTime) return;
  const QByteArray text = QByteArray::fromStdString(chartTime->GetText()).trimmed();
  const int32_t seconds = ServerStrToIntDef(text.toStdString(), 0);
  if (seconds <= 0) return;
  const double expiry = LocalNow() + seconds * kSecond;
  if (ChartExpiry != 0 && ChartExpiry + 2 * kHour < expiry) ExpireCharts();
  ChartExpiry = expiry;
}
