// The strategy tree: the current-strategy marker, images, the description and icons of
// a strategy, and loading a strategy's settings.
#include <QLabel>
#include <QTreeWidget>

#include "ConfigureAlertsFormFixture.h"

namespace {

// Puts the given entries after the shared choices, so their CONFIG elements can name alert types
// and filters such as NHP or RUN that those choices define.
std::string Reply(const std::string& strategies) {
  return "<API>" + kStandardChoices + "<STRATEGIES>" + strategies + "</STRATEGIES></API>";
}

// Counts top-level entries in document order, from 0; entries inside a folder are reached through
// child(). An index past the end gives null, so the reply must hold as many entries as the test
// asks for.
QTreeWidgetItem* Top(TConfigureAlertsForm* form, int i) { return form->StrategyTree().TreeView()->topLevelItem(i); }

}  // namespace

// The last entry marked CURRENT, in document order, is selected, marked and loaded.
TEST_F(ConfigDialogFixture, LastCurrentEntryIsLoadedAndMarked) {
  // Both entries are marked CURRENT. B wins because it comes later in the text, although it lies
  // one level deeper than A.
  ASSERT_TRUE(Open(Reply("<S NAME=\"A\" ICON=\"+\" CURRENT=\"1\"><CONFIG WINDOW_NAME=\"a\"/></S>"
                         "<FOLDER NAME=\"F\"><S NAME=\"B\" ICON=\"*\" CURRENT=\"1\" DESCRIPTION=\"b &amp; c\">"
                         "<CONFIG WINDOW_NAME=\"b\"/></S></FOLDER>")));
  QTreeWidgetItem* b = Top(form, 1)->child(0);
  EXPECT_EQ(form->StrategyTree().TreeView()->currentItem(), b);
  EXPECT_EQ(form->StrategyTree().CurrentNode(), b);
  // The marker's image 6 takes the place of the entry's own: "*" alone would give B image 3. A is
  // marked CURRENT too but lost to B, so it keeps the 1 of its "+".
  EXPECT_EQ(TConfigStrategyTree::NodeImage(b), 6);
  EXPECT_EQ(TConfigStrategyTree::NodeImage(Top(form, 0)), 1);
  EXPECT_EQ(form->SettingsPages().WindowNameEdit()->text(), QStringLiteral("b"));
  EXPECT_EQ(form->StrategyTree().DescriptionLabel()->text(), QStringLiteral("b & c"));
  EXPECT_FALSE(form->StrategyTree().LoadSettingsButton()->isEnabled()) << "the current node is selected";
}

// Without a current entry every control is cleared and nothing is described.
TEST_F(ConfigDialogFixture, NoCurrentEntryClearsTheControls) {
  // Fills the name, a type and a list first, so that the empty string after the second reply shows
  // that old values were cleared and not merely never set.
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG WINDOW_NAME=\"x\"><ALERT_TYPES><NHP/></ALERT_TYPES>"
                                     "<SYMBOL_LISTS><SL1/></SYMBOL_LISTS></CONFIG>")));
  form->hide();
  ASSERT_TRUE(Open(Reply("<S NAME=\"A\" DESCRIPTION=\"d\"><CONFIG/></S><FOLDER NAME=\"F\"/>")));
  EXPECT_EQ(form->GetConfigString(), "");
  EXPECT_TRUE(form->SettingsPages().AllSymbolsRadioButton()->isChecked());
  EXPECT_EQ(form->StrategyTree().DescriptionLabel()->text(), QString());
  EXPECT_EQ(form->StrategyTree().CurrentNode(), nullptr);
  EXPECT_FALSE(form->StrategyTree().LoadSettingsButton()->isEnabled());
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 1));
  EXPECT_FALSE(form->StrategyTree().LoadSettingsButton()->isEnabled()) << "a folder without settings";
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 0));
  // The button and the description follow the selection after a delay, so the test waits for the
  // button and only then reads the description.
  ASSERT_TRUE(test_support::WaitUntil([this] { return form->StrategyTree().LoadSettingsButton()->isEnabled(); }));
  EXPECT_EQ(form->StrategyTree().DescriptionLabel()->text(), QStringLiteral("d"));
}

// ICON picks the image; folders default to the folder picture.
TEST_F(ConfigDialogFixture, NodeImagesFollowIcon) {
  // "?" and "!" give image 0, the same as an entry without ICON. A folder gets its picture, 5,
  // only when ICON is absent: with "+" it shows 1 like a strategy. No entry is CURRENT, since the
  // marker would hide the image under test.
  ASSERT_TRUE(Open(Reply("<FOLDER NAME=\"1\"/><FOLDER NAME=\"2\" ICON=\"+\"/><S NAME=\"3\" ICON=\"?\"/>"
                         "<S NAME=\"4\" ICON=\"!\"/><S NAME=\"5\" ICON=\"-\"/><S NAME=\"6\" ICON=\"*\"/>"
                         "<S NAME=\"7\" ICON=\":)\"/><S NAME=\"8\"/>")));
  const std::vector<int> expected = {5, 1, 0, 0, 2, 3, 4, 0};
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    EXPECT_EQ(TConfigStrategyTree::NodeImage(Top(form, i)), expected[static_cast<size_t>(i)]) << i;
    EXPECT_FALSE(Top(form, i)->icon(0).isNull());
  }
}

// Icons of a strategy stand five to a row; the panel grows by rows.
TEST_F(ConfigDialogFixture, StrategyIconsFillRowsOfFive) {
  // The same seven types are written twice: with descriptions as the choices the server offers,
  // and bare as the settings of one strategy. The standard choices are not used because the test
  // needs more than five types to reach a second row.
  std::string choices = "<CONFIG><ALERT_TYPES>", used = "<CONFIG><ALERT_TYPES>";
  for (int i = 0; i < 7; ++i) {
    choices += "<T" + std::to_string(i) + " DESCRIPTION=\"t\"/>";
    used += "<T" + std::to_string(i) + "/>";
  }
  choices += "</ALERT_TYPES></CONFIG>";
  used += "</ALERT_TYPES></CONFIG>";
  ASSERT_TRUE(Open("<API>" + choices + "<STRATEGIES><S NAME=\"Seven\" CURRENT=\"1\">" + used +
                   "</S><S NAME=\"None\"><CONFIG/></S></STRATEGIES></API>"));
  const QList<TIconBox*> boxes = form->StrategyTree().CurrentIconsPanel()->findChildren<TIconBox*>();
  ASSERT_EQ(boxes.size(), 7);
  // Box 5 is row 5 / 5 = 1, column 5 % 5 = 0, and box 6 is one column, 45 pixels, further right.
  // Rows are 25 apart from a top margin of 2, which gives y = 27. The height fits 4 + 25 * rows:
  // 54 for two rows, and 4 for the empty panel below.
  EXPECT_EQ(boxes[5]->geometry(), QRect(2, 27, 44, 24));
  EXPECT_EQ(boxes[6]->pos(), QPoint(47, 27));
  EXPECT_EQ(form->StrategyTree().CurrentIconsPanel()->height(), 54);
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 1));
  ASSERT_TRUE(test_support::WaitUntil([this] { return form->StrategyTree().CurrentIconsPanel()->height() == 4; }));
  EXPECT_TRUE(form->StrategyTree().CurrentIconsPanel()->findChildren<TIconBox*>().isEmpty());
}

// Hints of strategy icons carry the quality and the filter value.
TEST_F(ConfigDialogFixture, StrategyIconHintsCarrySettings) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG><ALERT_TYPES><NHP QUALITY=\"2\"/></ALERT_TYPES>"
                                     "<WINDOW_SPECIFIC_FILTERS><MinPrice VALUE=\"5\"/><Shortable VALUE=\"1\"/>"
                                     "</WINDOW_SPECIFIC_FILTERS></CONFIG>")));
  const QList<TIconBox*> boxes = form->StrategyTree().CurrentIconsPanel()->findChildren<TIconBox*>();
  ASSERT_EQ(boxes.size(), 3);
  // Icons come with alert types first, then filters. The value is printed as it stands in the
  // settings, so a yes/no filter shows 1, and the parentheses appear even with no unit to put in
  // them.
  EXPECT_EQ(HintText(boxes[0]), "New high; Filter = 2 (Min. change)");
  EXPECT_EQ(HintText(boxes[1]), "Min Price = 5 ($)");
  EXPECT_EQ(HintText(boxes[2]), "Shortable = 1 ()");
  EXPECT_EQ(boxes[2]->Kind(), TIconBox::EKind::Filter);
  // Filter icons are smaller than the 44 by 24 of the alert type icons in the test above.
  EXPECT_EQ(boxes[2]->size(), QSize(40, 20));
}

// A double click loads and accepts, unless the strategy must be modified first; a
// double click on a folder without settings does nothing.
TEST_F(ConfigDialogFixture, DoubleClickLoadsAStrategy) {
  const std::string body =
      Reply("<S NAME=\"Now\" CURRENT=\"1\"><CONFIG/></S>"
            "<S NAME=\"Must\" USER_MUST_MODIFY=\"1\"><CONFIG><ALERT_TYPES><RUN/></ALERT_TYPES></CONFIG></S>"
            "<S NAME=\"Ready\"><CONFIG><ALERT_TYPES><NHP/></ALERT_TYPES></CONFIG></S><FOLDER NAME=\"F\"/>");
  ASSERT_TRUE(Open(body));
  // The handler works on the tree's current item, so each step selects an entry before calling it.
  // Entry 3 is the folder without CONFIG: the dialog stays open and the marker stays on "Now".
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 3));
  form->StrategyTree().StrategyTreeViewDblClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->StrategyTree().CurrentNode(), Top(form, 0));

  // USER_MUST_MODIFY still lets the settings load and the marker move, but the dialog stays open
  // and OK stays disabled, unlike after "Load Settings" on an ordinary entry.
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 1));
  form->StrategyTree().StrategyTreeViewDblClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->StrategyTree().CurrentNode(), Top(form, 1));
  EXPECT_FALSE(form->OkayButton()->isEnabled());
  EXPECT_EQ(form->GetConfigString(), "Sh_RUN=ON");

  // Loading replaces what was there: the RUN type from the step before is gone from the string,
  // which can still be read once the dialog has closed.
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 2));
  form->StrategyTree().StrategyTreeViewDblClick();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->GetConfigString(), "Sh_NHP=ON");
}

// "Load Settings" loads, marks and enables OK; a change then removes the marker.
TEST_F(ConfigDialogFixture, LoadSettingsButtonMovesTheMarker) {
  ASSERT_TRUE(Open(Reply("<S NAME=\"Now\" ICON=\"+\" CURRENT=\"1\"><CONFIG/></S>"
                         "<S NAME=\"Other\"><CONFIG WINDOW_NAME=\"o\"/></S>")));
  // With no delay the button follows the selection at once, so the next lines can assert without
  // waiting.
  form->StrategyTree().SetChangeDelay(0);
  form->StrategyTree().TreeView()->setCurrentItem(Top(form, 1));
  ASSERT_TRUE(form->StrategyTree().LoadSettingsButton()->isEnabled());
  form->StrategyTree().LoadSettingsButton()->click();
  EXPECT_EQ(form->StrategyTree().CurrentNode(), Top(form, 1));
  // The old node gets back the image of its own ICON, 1 for "+", once the marker has left it.
  EXPECT_EQ(TConfigStrategyTree::NodeImage(Top(form, 0)), 1);
  EXPECT_TRUE(form->OkayButton()->isEnabled());
  EXPECT_FALSE(form->StrategyTree().LoadSettingsButton()->isEnabled());
  EXPECT_EQ(form->SettingsPages().WindowNameEdit()->text(), QStringLiteral("o"));
  // After an edit the controls no longer match the strategy, so no node is current. "Other" has no
  // ICON and falls back to image 0, and the button comes back because the selected node can be
  // loaded again.
  TypeBox(0)->click();
  EXPECT_EQ(form->StrategyTree().CurrentNode(), nullptr);
  EXPECT_EQ(TConfigStrategyTree::NodeImage(Top(form, 1)), 0);
  EXPECT_TRUE(form->StrategyTree().LoadSettingsButton()->isEnabled());
}

// Folders nested far deeper than any real reply neither overflow the stack nor lose the
// entries after them; the tree stops at its depth bound.
TEST_F(ConfigDialogFixture, DeeplyNestedFoldersStopAtTheBoundAndKeepTheRest) {
  constexpr int kNesting = 50000;
  std::string nested;
  // One level takes 17 characters to open and 9 to close, 26 in all, so 30 per level avoids
  // regrowing the string.
  nested.reserve(kNesting * 30);
  for (int i = 0; i < kNesting; ++i) nested += "<FOLDER NAME=\"d\">";
  for (int i = 0; i < kNesting; ++i) nested += "</FOLDER>";
  // "After" follows the whole nest and is CURRENT, so it is found and loaded only if reading goes
  // on at the top level once the bound has cut the folders off.
  ASSERT_TRUE(Open(Reply(nested + "<S NAME=\"After\" CURRENT=\"1\"><CONFIG WINDOW_NAME=\"kept\"/></S>")));
  int depth = 0;
  // Counts the steps down from the outermost folder, not the nodes: a chain of three nodes gives
  // 2. The deepest node kept is therefore kMaxStrategyDepth levels below the top one.
  for (QTreeWidgetItem* node = Top(form, 0); node && node->childCount() > 0; node = node->child(0)) ++depth;
  EXPECT_EQ(depth, TConfigStrategyTree::kMaxStrategyDepth);
  ASSERT_EQ(form->StrategyTree().TreeView()->topLevelItemCount(), 2);
  EXPECT_EQ(Top(form, 1)->text(0), QStringLiteral("After"));
  EXPECT_EQ(form->SettingsPages().WindowNameEdit()->text(), QStringLiteral("kept"));
}

// A folder's own settings belong to the folder's node: its CONFIG child is no entry.
TEST_F(ConfigDialogFixture, FolderConfigIsTheFoldersOwn) {
  // The folder and the strategy inside it have different window names, so the name that ends up in
  // the edit tells whose CONFIG was loaded.
  ASSERT_TRUE(Open(Reply("<FOLDER NAME=\"F\" CURRENT=\"1\"><CONFIG WINDOW_NAME=\"f\"/>"
                         "<S NAME=\"B\"><CONFIG WINDOW_NAME=\"b\"/></S></FOLDER>")));
  QTreeWidgetItem* folder = Top(form, 0);
  // Only the strategy becomes a child node. Were CONFIG counted as an entry, there would be two
  // and child(0) would not be "B".
  ASSERT_EQ(folder->childCount(), 1);
  EXPECT_EQ(folder->child(0)->text(0), QStringLiteral("B"));
  EXPECT_EQ(form->StrategyTree().CurrentNode(), folder);
  EXPECT_EQ(form->SettingsPages().WindowNameEdit()->text(), QStringLiteral("f"));
}
