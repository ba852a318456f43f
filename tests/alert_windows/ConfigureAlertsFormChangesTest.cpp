// Change tracking: OK, the recent-changes area, the icon boxes' clicks and the OK
// button's window-name step.
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

#include "ConfigureAlertsFormFixture.h"
#include "UrlCatcher.h"

namespace {

std::string ManyTypes(int count) {
  std::string types = "<CONFIG><ALERT_TYPES>";
  for (int i = 0; i < count; ++i) types += "<T" + std::to_string(i) + " DESCRIPTION=\"t\" QUALITY_NAME=\"q\"/>";
  return types + "</ALERT_TYPES></CONFIG>";
}

}  // namespace

// One box per changed alert type, however often it changes; boxes and marks go with the
// next load.
TEST_F(ConfigDialogFixture, RepeatedChangesKeepOneBox) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  EXPECT_FALSE(form->OkayButton()->isEnabled());
  TypeBox(0)->click();
  TypeBox(0)->click();
  Type(QualityEdit(0), "3");
  EXPECT_TRUE(form->OkayButton()->isEnabled());
  EXPECT_TRUE(form->SettingsChanged());
  const QList<TIconBox*> boxes = form->RecentChangesScrollBox()->findChildren<TIconBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->geometry(), QRect(5, 5, 44, 24));
  EXPECT_FALSE(form->RecentChangesLabel()->isHidden());
  form->LoadSettings(nullptr);
  EXPECT_TRUE(form->RecentChangesScrollBox()->findChildren<TIconBox*>().isEmpty());
  EXPECT_TRUE(form->RecentChangesLabel()->isHidden());
  EXPECT_FALSE(form->SettingsChanged());
  TypeBox(0)->click();
  EXPECT_EQ(form->RecentChangesScrollBox()->findChildren<TIconBox*>().size(), 1);
}

// Ten boxes a row: the eleventh starts the second row.
TEST_F(ConfigDialogFixture, EleventhChangeStartsTheSecondRow) {
  std::string filters = "<CONFIG><WINDOW_SPECIFIC_FILTERS>";
  for (int i = 0; i < 12; ++i) filters += "<F" + std::to_string(i) + " TYPE=\"B\" DESCRIPTION=\"f\"/>";
  filters += "</WINDOW_SPECIFIC_FILTERS><ALERT_TYPES><A/></ALERT_TYPES></CONFIG>";
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>", filters)));
  for (size_t i = 0; i < 10; ++i) FilterBox(i)->click();
  FilterBox(10)->click();
  TypeBox(0)->click();
  const QList<TIconBox*> boxes = form->RecentChangesScrollBox()->findChildren<TIconBox*>();
  ASSERT_EQ(boxes.size(), 12);
  EXPECT_EQ(boxes[9]->geometry(), QRect(430, 7, 40, 20));
  EXPECT_EQ(boxes[10]->geometry(), QRect(7, 34, 40, 20));
  EXPECT_EQ(boxes[11]->geometry(), QRect(52, 32, 44, 24)) << "an alert-type box sits 2 pixels up and left";
}

// OK after a setting change shows the window name once; a name change or the Window Name
// page lets OK close at once.
TEST_F(ConfigDialogFixture, OkShowsTheWindowNameOnce) {
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool ClosesAtOnce;
  };
  const std::vector<TCase> cases = {
      {"exchange only", [this] { ExchangeBox(0)->click(); }, false},
      {"window name only", [this] { Type(form->SettingsPages().WindowNameEdit(), "n"); }, true},
      {"setting and name", [this] { ExchangeBox(0)->click(); Type(form->SettingsPages().WindowNameEdit(), "n"); }, true},
      {"on the name page", [this] { TypeBox(1)->click(); form->Pages()->setCurrentWidget(form->WindowNameTabSheet()); }, true},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>"))) << c.Name;
    c.Change();
    ASSERT_TRUE(form->OkayButton()->isEnabled()) << c.Name;
    form->OkayButton()->click();
    if (!c.ClosesAtOnce) {
      EXPECT_TRUE(form->isVisible()) << c.Name;
      EXPECT_EQ(form->Pages()->currentWidget(), form->WindowNameTabSheet()) << c.Name;
      form->OkayButton()->click();
    }
    EXPECT_FALSE(form->isVisible()) << c.Name;
    EXPECT_EQ(form->result(), QDialog::Accepted) << c.Name;
  }
}

// A right click on a recent-change box shows its row; a left click opens its help page.
TEST_F(ConfigDialogFixture, IconBoxClicks) {
  test_support::UrlCatcher catcher;
  connection->SetHelpEnabled(true);
  connection->SetHelpUrl("http://help.example/ProductHelp.html#");
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>", ManyTypes(20))));
  Type(QualityEdit(7), "1");
  TIconBox* box = form->RecentChangesScrollBox()->findChildren<TIconBox*>().value(0);
  ASSERT_NE(box, nullptr);
  form->Pages()->setCurrentWidget(form->WindowNameTabSheet());
  QTest::mouseClick(box, Qt::RightButton);
  EXPECT_EQ(form->Pages()->currentWidget(), form->SelectAlertsTabSheet());
  EXPECT_EQ(form->SettingsPages().SelectAlertsScrollBox()->verticalScrollBar()->value(), 224);
  EXPECT_TRUE(catcher.Opened.empty());
  form->Pages()->setCurrentWidget(form->WindowNameTabSheet());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"http://help.example/ProductHelp.html#T7"});
  EXPECT_EQ(form->Pages()->currentWidget(), form->WindowNameTabSheet());
}

// A right press on one box and release on another jumps nowhere.
TEST_F(ConfigDialogFixture, RightClickNeedsPressAndReleaseOnOneBox) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>", ManyTypes(3))));
  TypeBox(1)->click();
  TypeBox(2)->click();
  const QList<TIconBox*> boxes = form->RecentChangesScrollBox()->findChildren<TIconBox*>();
  ASSERT_EQ(boxes.size(), 2);
  form->Pages()->setCurrentWidget(form->WindowNameTabSheet());
  form->IconMouseDown(boxes[0], Qt::RightButton);
  form->IconMouseUp(boxes[1], Qt::RightButton);
  EXPECT_EQ(form->Pages()->currentWidget(), form->WindowNameTabSheet());
  form->IconMouseDown(boxes[1], Qt::RightButton);
  form->IconMouseUp(boxes[1], Qt::RightButton);
  EXPECT_EQ(form->Pages()->currentWidget(), form->SelectAlertsTabSheet());
}

// A list's check box selects "Only symbols from the following lists:".
TEST_F(ConfigDialogFixture, ListClickChoosesListsOnly) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  ASSERT_TRUE(form->SettingsPages().AllSymbolsRadioButton()->isChecked());
  ListBox(0)->click();
  EXPECT_TRUE(form->SettingsPages().SymbolsFromListsRadioButton()->isChecked());
  EXPECT_TRUE(form->OkayButton()->isEnabled());
  EXPECT_TRUE(form->RecentChangesScrollBox()->findChildren<TIconBox*>().isEmpty());
  EXPECT_EQ(form->GetConfigString(), "SL1=ON");
}



// Leaving the Window Name page focuses the name edit; leaving another page from the
// tabs or Cancel focuses OK when it is usable, Cancel otherwise.
TEST_F(ConfigDialogFixture, PageSwitchMovesTheFocus) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  QTabWidget* pages = form->Pages();
  form->CancelButton()->setFocus();
  form->PageChanging(pages->indexOf(form->WindowNameTabSheet()));
  EXPECT_EQ(form->focusWidget(), form->SettingsPages().WindowNameEdit());
  form->CancelButton()->setFocus();
  form->PageChanging(pages->indexOf(form->StrategiesTabSheet()));
  EXPECT_EQ(form->focusWidget(), form->CancelButton()) << "OK is not usable yet";
  ExchangeBox(0)->click();
  form->CancelButton()->setFocus();
  form->PageChanging(pages->indexOf(form->StrategiesTabSheet()));
  EXPECT_EQ(form->focusWidget(), form->OkayButton());
  form->SettingsPages().WindowNameEdit()->setFocus();
  form->PageChanging(pages->indexOf(form->StrategiesTabSheet()));
  EXPECT_EQ(form->focusWidget(), form->SettingsPages().WindowNameEdit()) << "other focus is left alone";
}

// A cancelled display leaves neither its edits nor its changed marks behind, also when
// the next reply brings no strategies: the controls are cleared, and changing the same
// alert type again makes OK usable.
TEST_F(ConfigDialogFixture, CancelledDisplayLeavesNoEditsOrMarks) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  TypeBox(0)->click();
  Type(QualityEdit(0), "3");
  FilterBox(1)->click();
  ExchangeBox(0)->click();
  Type(form->SettingsPages().WindowNameEdit(), "Gone");
  ASSERT_EQ(form->RecentChangesScrollBox()->findChildren<TIconBox*>().size(), 2);
  form->CancelButton()->click();
  ASSERT_FALSE(form->isVisible());

  ASSERT_TRUE(Open("<API>" + kStandardChoices + "</API>"));
  EXPECT_EQ(form->GetConfigString(), "") << "the cancelled edit is still in the controls";
  EXPECT_FALSE(TypeBox(0)->isChecked());
  EXPECT_TRUE(form->RecentChangesScrollBox()->findChildren<TIconBox*>().isEmpty());
  EXPECT_TRUE(form->RecentChangesLabel()->isHidden());
  EXPECT_FALSE(form->SettingsChanged());
  EXPECT_FALSE(form->WindowNameChanged());
  EXPECT_FALSE(form->OkayButton()->isEnabled());
  TypeBox(0)->click();
  TypeBox(0)->click();
  EXPECT_TRUE(form->OkayButton()->isEnabled());
  EXPECT_EQ(form->RecentChangesScrollBox()->findChildren<TIconBox*>().size(), 1);
}

// The leave-page rule runs on a real click on a tab: leaving "Window Name" focuses the
// name edit, which the switch hands on to the new page's first control; leaving another
// page from Cancel focuses OK once OK is usable.
TEST_F(ConfigDialogFixture, RealTabClickRunsTheLeavePageRule) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  QTabWidget* pages = form->Pages();
  const auto clickTab = [pages](QWidget* page) {
    QTabBar* tabs = pages->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(pages->indexOf(page)).center());
    return pages->currentWidget() == page;
  };
  pages->setCurrentWidget(form->WindowNameTabSheet());
  form->CancelButton()->setFocus();
  ASSERT_TRUE(clickTab(form->SelectAlertsTabSheet()));
  QWidget* focused = form->focusWidget();
  EXPECT_TRUE(form->SelectAlertsTabSheet()->isAncestorOf(focused))
      << (focused ? focused->metaObject()->className() : "no focus");

  ExchangeBox(0)->click();
  form->CancelButton()->setFocus();
  ASSERT_TRUE(clickTab(form->StrategiesTabSheet()));
  EXPECT_EQ(form->focusWidget(), form->OkayButton());
}
