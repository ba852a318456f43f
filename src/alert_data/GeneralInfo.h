#pragma once
// The server's general-information document: fetched when due (at the first tick that
// finds a window, then every 8 hours; a minute after an unreadable one, and again when a
// fetch has not delivered within 5 minutes), kept, and announced to every window; its
// CHART_TIME sets when the chart images expire. Part of the connection object, which owns
// it; its connection timer decides when.
#include <memory>
#include <string>

#include "alert_data/XmlNode.h"

class TAllAlertsConnection;
class TGenericNetRequest;

class TGeneralInfo {
public:
  explicit TGeneralInfo(TAllAlertsConnection& connection);
  // Cancels a fetch in progress.
  ~TGeneralInfo();
  TGeneralInfo(const TGeneralInfo&) = delete;
  TGeneralInfo& operator=(const TGeneralInfo&) = delete;

  // Replaces any fetch in progress by a new one; the next is due 5 minutes from now.
  void RequestGeneralInfo();
  // Frees the fetch in progress, which cancels its server request.
  void CancelFetch();
  // Flushes the chart images; no expiry is set afterwards.
  void ExpireCharts();
  // The next tick that finds a window fetches the document again (a reset).
  void FetchAtNextTick();

  // Top element of the last good document; null before the first.
  const IXmlNodePtr& Document() const { return document_; }
  double NextGeneralInfoTime() const { return nextGeneralInfoTime_; }
  double ChartExpiry() const { return chartExpiry_; }  // 0: never

private:
  friend struct TConnectionTestAccess;
  void ReceiveGeneralInfo();
  // A delivered document: kept and announced when it has a top element, else reported
  // (when it does not parse) and fetched again in a minute.
  void TakeDocument(const std::string& body);
  void NotifyGeneralInfo();
  void ApplyChartTime(const IXmlNodePtr& info);

  TAllAlertsConnection& connection_;
  IXmlNodePtr document_;
  // The fetch in progress; it frees itself after it has delivered.
  std::unique_ptr<TGenericNetRequest> request_;
  double nextGeneralInfoTime_ = 0;
  double chartExpiry_ = 0;
};
