// The dialog's request, its reply handling and its retries.
#include <QTabWidget>

#include "ConfigureAlertsFormFixture.h"
#include "ConfigService.h"
#include "ConnectionTestAccess.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

std::vector<std::string> PairNames(const TSimRequest& request) {
  std::vector<std::string> names;
  for (const TSimPair& pair : request.Pairs) names.push_back(pair.Name);
  return names;
}

}  // namespace

// The request names every pair in order and carries the configuration and samples URL.
TEST_F(ConfigDialogFixture, RequestCarriesConfigAndSamples) {
  connection->SetReplacementSamplesUrl("http://samples.example/x");
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>"), "Sh_NHP=ON&WN=a"));
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string> expected = {"command", "config", "disabled_supported", "which_samples"};
  std::vector<std::string> names = PairNames(requests[0]);
  names.erase(std::remove(names.begin(), names.end(), "message_id"), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(requests[0].Value("command"), "edit_config_new");
  EXPECT_EQ(requests[0].Value("config"), "Sh_NHP=ON&WN=a");
  EXPECT_EQ(requests[0].Value("disabled_supported"), "1");
  EXPECT_EQ(requests[0].Value("which_samples"), "http://samples.example/x");
  EXPECT_EQ(form->RequestId(), 0) << "a processed reply leaves no request pending";
  EXPECT_EQ(form->Pages()->currentWidget(), form->StrategiesTabSheet());
}

// Against the simulated server's own handler, the configuration sent comes back from the
// controls unchanged: the reply's current strategy holds it in element form.
TEST_F(ConfigDialogFixture, ConfigurationRoundTripsThroughTheServer) {
  const auto service = InstallConfigService(server);
  const std::vector<std::string> configs = {
      "",
      "Sh_NHP=ON&QNHP=2.5",
      "Sh_NHP=ON&Sh_RUN=ON&MinPrice=1%2C5&Shortable=ON&X_NYSE=ON",
      "Sh_GDN=ON&QGDN=3&SL_0_2=ON&WN=My%20%26%20window",
  };
  for (const std::string& config : configs) {
    ASSERT_TRUE(Open("", config)) << config;
    EXPECT_EQ(form->GetConfigString(), config);
    form->hide();
  }
  EXPECT_EQ(service->Requests(), configs);
  EXPECT_EQ(Choices().AlertTypeChoices.size(), DefaultConfigChoices().AlertTypes.size());
}

// Without CONFIG every choice array is empty and the Symbol Lists tab is hidden; a later
// reply with lists shows it again.
TEST_F(ConfigDialogFixture, ReplyWithoutChoicesGivesNoRows) {
  ASSERT_TRUE(Open("<API><STRATEGIES/></API>"));
  EXPECT_TRUE(Choices().AlertTypeChoices.empty());
  EXPECT_TRUE(Choices().FilterChoices.empty());
  EXPECT_TRUE(Choices().ExchangeChoices.empty());
  EXPECT_TRUE(Choices().SymbolListChoices.empty());
  QTabWidget* pages = form->Pages();
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(form->SymbolListsTabSheet())));
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(form->ExchangesTabSheet())));
  form->hide();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(form->SymbolListsTabSheet())));
  EXPECT_EQ(Choices().SymbolListChoices.size(), 1u);
}

// A filter type other than "D" and "B" is a network failure naming the assertion; the
// pages stay covered and a retry is armed at the current interval.
TEST_F(ConfigDialogFixture, UnknownFilterTypeIsReportedAndRetried) {
  replyBody = "<API><CONFIG><WINDOW_SPECIFIC_FILTERS><F TYPE=\"Q\"/></WINDOW_SPECIFIC_FILTERS></CONFIG></API>";
  form->SetConfig("");
  form->show();
  ASSERT_TRUE(test_support::WaitUntil([this] { return !failures.empty(); }));
  const std::string prefix =
      "Exception in TConfigureAlertsForm.ReceiveAlertConfigData:  EAssertionFailed, Invalid filter type:  Q";
  EXPECT_EQ(failures[0].substr(0, prefix.size()), prefix);
  EXPECT_TRUE(form->PleaseWaitPanel()->isVisible());
  EXPECT_TRUE(form->RetryTimer()->isActive());
  EXPECT_EQ(form->RetryTimer()->interval(), 500);
}

// Bodies that are no usable document are reported and retried; the pages stay covered.
TEST_F(ConfigDialogFixture, MalformedRepliesAreRetried) {
  for (const std::string body : {"<API><CONFIG>", "<A></B>", "not xml at all <"}) {
    replyBody = body;
    const size_t before = requests.size();
    form->SetConfig("");
    form->show();
    ASSERT_TRUE(WaitForRequests(before + 1)) << body;
    ASSERT_TRUE(test_support::WaitUntil([this] { return form->RetryTimer()->isActive(); })) << body;
    EXPECT_TRUE(form->PleaseWaitPanel()->isVisible()) << body;
    form->hide();
    EXPECT_FALSE(form->RetryTimer()->isActive());
  }
  EXPECT_NE(SharedDebugWindow(), nullptr);
}

// Successive failures wait 500, 1000, 1500 ms, and the interval reached is kept by a
// later display.
TEST_F(ConfigDialogFixture, RetryIntervalGrowsAndIsKept) {
  hold = true;
  form->show();
  for (int expected : {500, 1000, 1500}) {
    form->ReceiveAlertConfigData(false, "", {});
    EXPECT_TRUE(form->RetryTimer()->isActive());
    EXPECT_EQ(form->RetryTimer()->interval(), expected);
    form->RetryRequest();
    EXPECT_FALSE(form->RetryTimer()->isActive());
    EXPECT_NE(form->RequestId(), 0) << "the retry sends a new request";
  }
  form->hide();
  form->show();
  form->ReceiveAlertConfigData(false, "", {});
  EXPECT_EQ(form->RetryTimer()->interval(), 2000);
  for (int i = 0; i < 6; ++i) form->RetryRequest();
  EXPECT_EQ(form->RetryTimer()->interval(), 3000);
}

// A lost session fails the pending request, and the dialog retries until it gets pages.
TEST_F(ConfigDialogFixture, LostSessionIsRetriedUntilAReplyArrives) {
  hold = true;
  form->SetConfig("Sh_NHP=ON");
  form->show();
  ASSERT_TRUE(WaitForRequests(1));
  hold = false;
  replyBody = ReplyWithSettings("<CONFIG><ALERT_TYPES><NHP/></ALERT_TYPES></CONFIG>");
  server.LastConnection()->Close();
  ASSERT_TRUE(test_support::WaitUntil([this] { return form->RetryTimer()->isActive(); }));
  form->RetryRequest();  // on the closed session: fails at once and is armed again
  EXPECT_TRUE(form->RetryTimer()->isActive());
  EXPECT_EQ(form->RequestId(), 0);
  TConnectionTestAccess::CheckSession(*connection);  // the connection's tick replaces the closed session
  ASSERT_TRUE(test_support::WaitUntil([this] { return !form->PleaseWaitPanel()->isVisible(); }, 8000));
  EXPECT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().Value("config"), "Sh_NHP=ON");
  EXPECT_EQ(form->GetConfigString(), "Sh_NHP=ON");
}

// Closing the dialog cancels the pending request: a late reply to it is never handled.
TEST_F(ConfigDialogFixture, ClosingCancelsThePendingRequest) {
  hold = true;
  replyBody = ReplyWithSettings("<CONFIG/>");
  form->SetConfig("");
  form->show();
  ASSERT_TRUE(WaitForRequests(1));
  ASSERT_TRUE(test_support::WaitUntil([this] { return !held.empty(); }));
  EXPECT_NE(form->RequestId(), 0);
  form->reject();
  EXPECT_EQ(form->RequestId(), 0);
  ASSERT_TRUE(held[0].first);
  held[0].first->Reply(held[0].second, replyBody);
  test_support::RunEventLoopFor(200);
  EXPECT_TRUE(Choices().AlertTypeChoices.empty());
  EXPECT_FALSE(form->RetryTimer()->isActive());
}

// Freeing the dialog cancels its request: a late reply to it reaches nothing.
TEST_F(ConfigDialogFixture, FreeingCancelsThePendingRequest) {
  hold = true;
  form->SetConfig("");
  ASSERT_TRUE(test_support::WaitUntil([this] { return !held.empty(); }));
  ASSERT_NE(form->RequestId(), 0);
  FreeConfigureAlertsForm();
  EXPECT_TRUE(form.isNull());
  ASSERT_TRUE(held[0].first);
  held[0].first->Reply(held[0].second, ReplyWithSettings("<CONFIG/>"));
  test_support::RunEventLoopFor(200);
  form = GetConfigureAlertsForm();
  EXPECT_TRUE(Choices().AlertTypeChoices.empty());
}

// Rows of alert types, filters and exchanges are built once per reset count; symbol-list
// rows at every reply. A reset rebuilds them all.
TEST_F(ConfigDialogFixture, RowsAreRebuiltAfterAReset) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  QPointer<QCheckBox> type = TypeBox(0), list = ListBox(0);
  EXPECT_EQ(form->ChoicesSession(), connection->ResetCount());
  form->hide();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  EXPECT_EQ(TypeBox(0), type.data());
  EXPECT_TRUE(list.isNull());
  form->hide();
  connection->Reset();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  EXPECT_TRUE(type.isNull());
  EXPECT_EQ(form->ChoicesSession(), connection->ResetCount());
}

// A reply with more choices than the rows built for this reset count gets rows for all.
TEST_F(ConfigDialogFixture, ChangedChoiceCountsGetNewRows) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>", "<CONFIG><ALERT_TYPES><A/></ALERT_TYPES></CONFIG>")));
  form->hide();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG><ALERT_TYPES><B/></ALERT_TYPES></CONFIG>",
                                     "<CONFIG><ALERT_TYPES><A/><B/></ALERT_TYPES></CONFIG>")));
  ASSERT_EQ(Choices().AlertTypeChoices.size(), 2u);
  ASSERT_NE(TypeBox(1), nullptr);
  EXPECT_EQ(form->GetConfigString(), "Sh_B=ON");
}

// A reply with as many choices as before but other codes or another order gets new rows:
// each checked box is captioned with the choice it writes.
TEST_F(ConfigDialogFixture, ReorderedChoicesGetNewRows) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>", "<CONFIG><ALERT_TYPES><A DESCRIPTION=\"Alpha\"/>"
                                                  "<B DESCRIPTION=\"Beta\"/></ALERT_TYPES><EXCHANGES>"
                                                  "<XA DESCRIPTION=\"Xa\"/><XB DESCRIPTION=\"Xb\"/>"
                                                  "</EXCHANGES></CONFIG>")));
  form->hide();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG><ALERT_TYPES><A/></ALERT_TYPES><EXCHANGES><XA/></EXCHANGES></CONFIG>",
                                     "<CONFIG><ALERT_TYPES><B DESCRIPTION=\"Beta\"/><A DESCRIPTION=\"Alpha\"/>"
                                     "</ALERT_TYPES><EXCHANGES><XB DESCRIPTION=\"Xb\"/><XA DESCRIPTION=\"Xa\"/>"
                                     "</EXCHANGES></CONFIG>")));
  ASSERT_TRUE(TypeBox(1)->isChecked());
  EXPECT_EQ(TypeBox(1)->text(), QStringLiteral("Alpha"));
  EXPECT_EQ(TypeBox(0)->text(), QStringLiteral("Beta"));
  ASSERT_TRUE(ExchangeBox(1)->isChecked());
  EXPECT_EQ(ExchangeBox(1)->text(), QStringLiteral("Xa"));
}

// The caller's protocol with a real modal loop: the reply arrives inside exec(), the user
// changes a setting, OK shows the window name, a second OK accepts.
TEST_F(ConfigDialogFixture, ModalDisplayAcceptsTheUsersChange) {
  const auto service = InstallConfigService(server);
  form->SetConfig("Sh_NHP=ON");
  QTimer user;
  int step = 0;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (!form || form->PleaseWaitPanel()->isVisible()) return;
    if (step++ == 0) {
      TypeBox(1)->click();
      form->OkayButton()->click();
      EXPECT_TRUE(form->isVisible());
      form->OkayButton()->click();
    }
  });
  user.start(20);
  QTimer::singleShot(5000, form, [this] { form->reject(); });  // never hang
  QPointer<TConfigureAlertsForm> guard(form);
  const int result = form->exec();
  ASSERT_TRUE(guard);
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(form->GetConfigString(), "Sh_NHP=ON&Sh_NLP=ON");
}
