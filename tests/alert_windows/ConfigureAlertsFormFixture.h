#pragma once
// The shared "Configure Alerts" dialog against an in-process simulated server whose
// "edit_config_new" handler answers with a body the test chooses (or holds the request).
// The connection object's timer is stopped; no user name is set, so no login is sent.
// The dialog is shown with show(), never exec().
#include <string>
#include <vector>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <gtest/gtest.h>

#include "QuietConnection.h"
#include "SimServer.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/IconBox.h"

// Alert types NHP (with a quality), RUN (without, its description holding "&" and markup),
// filters MinPrice (value, "$") and Shortable (yes/no), exchanges X_NYSE and X_OTC
// (disabled), one symbol list SL1.
inline const std::string kStandardChoices =
    "<CONFIG><ALERT_TYPES><NHP DESCRIPTION=\"New high\" QUALITY_NAME=\"Min. change\"/>"
    "<RUN DESCRIPTION=\"Up &amp; away &lt;b&gt;now&lt;/b&gt;\"/></ALERT_TYPES>"
    "<WINDOW_SPECIFIC_FILTERS><MinPrice TYPE=\"D\" DESCRIPTION=\"Min Price\" UNITS=\"$\"/>"
    "<Shortable TYPE=\"B\" DESCRIPTION=\"Shortable\"/></WINDOW_SPECIFIC_FILTERS>"
    "<EXCHANGES><X_NYSE DESCRIPTION=\"NYSE\"/><X_OTC DESCRIPTION=\"OTC\" DISABLED=\"1\"/></EXCHANGES>"
    "<SYMBOL_LISTS><SL1 NAME=\"Watch\"/></SYMBOL_LISTS></CONFIG>";

// A reply whose only strategy is current and holds `settings` (a CONFIG element).
inline std::string ReplyWithSettings(const std::string& settings, const std::string& choices = kStandardChoices) {
  return "<API>" + choices + "<STRATEGIES><S NAME=\"Now\" CURRENT=\"1\">" + settings + "</S></STRATEGIES></API>";
}

class ConfigDialogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    connection = test_support::NewQuietConnection();
    connection->OnStatus = [this](TStatusKind kind, const std::string& text) {
      if (kind == skNetworkFailure) failures.push_back(text);
    };
    connection->SetServerAddress("127.0.0.1:" + std::to_string(server.Port()));
    server.SetHandler("edit_config_new", [this](TSimConnection& c, const TSimRequest& r) {
      requests.push_back(r);
      if (hold) {
        held.push_back({QPointer<TSimConnection>(&c), r.Id});
        return;
      }
      c.Reply(r.Id, replyBody);
    });
    form = GetConfigureAlertsForm();
  }

  void TearDown() override {
    if (form) form->hide();
    FreeConfigureAlertsForm();
    FreeAllAlertsConnection();
    test_support::ProcessPostedEvents();
  }

  // Sends `config`, shows the dialog and waits until a reply has been turned into pages.
  bool Open(const std::string& body, const std::string& config = "") {
    replyBody = body;
    form->SetConfig(config);
    form->show();
    return test_support::WaitUntil([this] { return !form->PleaseWaitPanel()->isVisible(); });
  }

  // Waits for `count` requests in all.
  bool WaitForRequests(size_t count) {
    return test_support::WaitUntil([&] { return requests.size() >= count; });
  }

  const TAlertConfigRecord& Choices() const { return form->Choices(); }
  QCheckBox* TypeBox(size_t i) const { return Choices().AlertTypeChoices.at(i).CheckBox; }
  QLineEdit* QualityEdit(size_t i) const { return Choices().AlertTypeChoices.at(i).QualityEdit; }
  QLineEdit* FilterEdit(size_t i) const { return qobject_cast<QLineEdit*>(Choices().FilterChoices.at(i).Control); }
  QCheckBox* FilterBox(size_t i) const { return qobject_cast<QCheckBox*>(Choices().FilterChoices.at(i).Control); }
  QCheckBox* ExchangeBox(size_t i) const { return Choices().ExchangeChoices.at(i).CheckBox; }
  QCheckBox* ListBox(size_t i) const { return Choices().SymbolListChoices.at(i).CheckBox; }

  // The text a hint shows.
  static std::string HintText(const QWidget* widget) {
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText().toStdString();
  }

  // Types into an edit as a user does (textEdited fires).
  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  TSimServer server;
  TAllAlertsConnection* connection = nullptr;
  QPointer<TConfigureAlertsForm> form;
  std::string replyBody;
  bool hold = false;
  std::vector<TSimRequest> requests;
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> held;
  std::vector<std::string> failures;
};
