// The window configuration string (read as "A", "B" or "C", written as "C") and the data
// configuration string of an alert grid.
#include <string>
#include <vector>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "alert_windows/AlertGridConfig.h"
#include "alert_windows/AlertGridMenu.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Checks how an alert grid parses, rejects and rewrites its two configuration strings. Each test
// starts from the fixture's new grid, feeds text through SetWindowConfig or SetDataConfig, then
// reads back the written text, the grid's state and the number of callbacks or menu commands
// raised. Two value-parameterized tables cover accepted and rejected texts; the remaining tests
// cover round trips, relayout cost, panel heights and the switch to live. The default layout below
// serves both as the expected result after a rejected text and as a reset between texts.
const char kDefaultLayout[] = "C,8,7,51,2,76,1,40,9,45,3,45,4,176,8,33,6,42,0,2";

class AlertGridConfigTest : public AlertGridFixture {
protected:
  // WindowConfig without the two panel heights.
  std::string Layout() const {
    // The written text ends with the two heights, so cutting at the second comma from the end
    // leaves the layout: "C,1,2,50,0,1,60,30" becomes "C,1,2,50,0,1". The second search starts at
    // last - 1 because starting at last would find the same comma again.
    const std::string text = grid->WindowConfig();
    const size_t last = text.rfind(',');
    return text.substr(0, text.rfind(',', last - 1));
  }
};

struct TWindowConfigCase {
  const char* Name;
  // After the form letter come the entry count, a type and size per entry, the direction and the
  // formatting number, then optional panel heights. "B,1,2,50,0,1" is one entry of type 2 and size
  // 50, direction 0, formatting "LIST_1". The "A" form holds only type and size pairs.
  const char* Text;
  const char* Layout;      // nullptr: the default layout stays
  const char* Formatting;  // nullptr: "LIST_2" stays
  // True if OnWindowConfigChanged fires at least once. This is independent of acceptance: a text
  // with too few tokens leaves the default layout but still causes a relayout, while a bad
  // direction causes none.
  bool Relayout;
  bool Reported;
};

class WindowConfigTable : public AlertGridConfigTest,
                          public ::testing::WithParamInterface<TWindowConfigCase> {};

TEST_P(WindowConfigTable, AppliesOrRejects) {
  const TWindowConfigCase& c = GetParam();
  const std::string location = std::string("Location=AlertGrids, SetWindowConfg(") + c.Text + ")";
  // The debug window is shared and may already hold matching text, so only the increase over this
  // count is compared.
  const int reportsBefore = Occurrences(DebugText(), location);
  int relayouts = 0;
  grid->OnWindowConfigChanged = [&relayouts] { ++relayouts; };
  grid->SetWindowConfig(c.Text);
  EXPECT_EQ(Layout(), c.Layout ? c.Layout : kDefaultLayout);
  EXPECT_EQ(grid->FormattingName(), c.Formatting ? c.Formatting : "LIST_2");
  EXPECT_EQ(relayouts > 0, c.Relayout);
  EXPECT_EQ(Occurrences(DebugText(), location) - reportsBefore, c.Reported ? 1 : 0) << DebugText();
  // Holds because every layout expected in this table is vertical, where each type has its own
  // column; in a horizontal grid the types are rows.
  EXPECT_EQ(grid->ColCount(), static_cast<int>(grid->ColumnTypes().size()));
}

// Unusable types and sizes are corrected, not rejected: in "B,1,12,0,0,1" type 12 becomes 0 and
// size 0 becomes 1. A token that is no integer, or does not fit an int, rejects the text and is
// reported. Hence count 2147483647 parses and fails quietly for lack of tokens, while 2147483648
// is reported. The formatting token is the exception: "x" is kept as "LIST_x" and written back as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowConfigTable,
    ::testing::Values(
        TWindowConfigCase{"OldForm", "A,4,100", "C,1,4,100,0,2", nullptr, true, false},
        TWindowConfigCase{"OldFormEvenCount", "A,4", nullptr, nullptr, true, false},
        TWindowConfigCase{"OldFormAlone", "A", "C,1,0,51,0,2", nullptr, true, false},
        TWindowConfigCase{"BadDirection", "B,1,4,100,5,0", nullptr, nullptr, false, false},
        TWindowConfigCase{"NegativeDirection", "C,1,4,100,-1,0", nullptr, nullptr, false, false},
        TWindowConfigCase{"TooFewTokens", "B,3,1,40", nullptr, nullptr, true, false},
        TWindowConfigCase{"UnknownForm", "X,1,2,3", nullptr, nullptr, true, false},
        TWindowConfigCase{"FormLetterCaseMatters", "b,1,2,50,0,1", nullptr, nullptr, true, false},
        TWindowConfigCase{"TypeOutOfRange", "B,1,12,0,0,1", "C,1,0,1,0,1", "LIST_1", true, false},
        TWindowConfigCase{"NegativeType", "B,1,-3,50,0,1", "C,1,0,50,0,1", "LIST_1", true, false},
        TWindowConfigCase{"IconCappedByRelayout", "B,1,1,60,0,3", "C,1,1,40,0,3", "LIST_3", true, false},
        TWindowConfigCase{"NoEntries", "B,0,0,3", "C,1,0,51,0,3", "LIST_3", true, false},
        TWindowConfigCase{"TwoSymbols", "C,2,3,45,3,45,0,2,40,0", "C,2,3,45,3,45,0,2", nullptr, true, false},
        TWindowConfigCase{"BlanksAroundCommas", " B , 1 , 2 , 50 , 0 , 1 ", "C,1,2,50,0,1", "LIST_1", true, false},
        TWindowConfigCase{"BlanksInsteadOfCommas", "B 1 2 50 0 1", "C,1,2,50,0,1", "LIST_1", true, false},
        TWindowConfigCase{"PlusSign", "B,+1,2,50,0,1", "C,1,2,50,0,1", "LIST_1", true, false},
        TWindowConfigCase{"FormattingTokenTakenAsText", "B,1,2,50,0,x", "C,1,2,50,0,0", "LIST_x", true, false},
        TWindowConfigCase{"HugeCountNotEnoughTokens", "B,2147483647,0,0", nullptr, nullptr, true, false},
        TWindowConfigCase{"NotAnInteger", "B,1,x,50,0,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"EmptyToken", "B,1,,50,0,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"NotAnIntegerDirection", "B,1,2,50,down,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"HexNotTaken", "B,1,$2,50,0,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"PlusThenMinusSign", "B,1,+-2,50,0,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"NegativeCount", "B,-1,0,0", nullptr, nullptr, true, true},
        TWindowConfigCase{"CountOutOfRange", "B,2147483648,1,2,0,0", nullptr, nullptr, true, true},
        TWindowConfigCase{"SizeOutOfRange", "B,1,2,99999999999,0,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"DirectionOutOfRange", "B,1,2,50,4294967296,1", nullptr, nullptr, true, true},
        TWindowConfigCase{"Empty", "", nullptr, nullptr, true, true},
        TWindowConfigCase{"OnlyBlanks", "   ", nullptr, nullptr, true, true}),
    [](const ::testing::TestParamInfo<TWindowConfigCase>& info) { return std::string(info.param.Name); });

// A new grid writes the "C" form of its default layout and the panel's heights.
TEST_F(AlertGridConfigTest, NewGridWritesDefaultLayout) {
  EXPECT_EQ(grid->WindowConfig(), std::string(kDefaultLayout) + "," +
                                      std::to_string(panel->GetDescriptionHeight()) + ",0");
}

// What a grid writes reads back to the same layout, in both orientations. (The heights
// given are whole lines of the panel, which snaps other heights to lines.)
TEST_F(AlertGridConfigTest, WrittenTextReadsBack) {
  // The comparison is between two written texts, not with the input, because the "A" form is
  // written as "C" and a horizontal relayout replaces the given sizes.
  for (const char* text : {"B,3,2,80,1,40,4,120,1,5,60", "B,3,4,30,1,40,7,12,3,12,40,0", "A,3,70"}) {
    grid->SetWindowConfig(text);
    const std::string written = grid->WindowConfig();
    grid->SetWindowConfig(kDefaultLayout);
    // Proves the reset really changed the grid; otherwise the final comparison could pass on state
    // left over from the first call.
    ASSERT_NE(grid->WindowConfig(), written);
    grid->SetWindowConfig(written);
    EXPECT_EQ(grid->WindowConfig(), written) << text;
  }
}

// However many entries a text has, applying it costs the same number of relayouts and of
// size-change rounds, in both orientations: one round per entry made it quadratic.
TEST_F(AlertGridConfigTest, ManyEntriesCostNoMoreRelayoutsThanFew) {
  struct Cost {
    int Relayouts = 0;
    int SizeChanges = 0;
    bool operator==(const Cost&) const = default;
  };
  auto apply = [this](int entries, int direction) {
    grid->SetWindowConfig(kDefaultLayout);
    std::string text = "C," + std::to_string(entries);
    // Sizes cycle from 3 to 52, so they differ between neighbours; entry 2999 gets 3 + 49 = 52.
    for (int i = 0; i < entries; ++i) text += ",4," + std::to_string(3 + i % 50);
    text += "," + std::to_string(direction) + ",2";
    Cost cost;
    // Attached only after the reset to the default layout, so the cost covers the tested text
    // alone.
    grid->OnWindowConfigChanged = [&cost] { ++cost.Relayouts; };
    grid->OnColWidthsChanged = [&cost] { ++cost.SizeChanges; };
    grid->OnRowHeightsChanged = [&cost] { ++cost.SizeChanges; };
    grid->SetWindowConfig(text);
    // The callbacks refer to the local cost, so they must be detached before it goes out of scope;
    // the next reset would otherwise call into it.
    grid->OnWindowConfigChanged = nullptr;
    grid->OnColWidthsChanged = nullptr;
    grid->OnRowHeightsChanged = nullptr;
    // Guards the comparison: if both texts were rejected, their costs could match without a single
    // entry being applied.
    EXPECT_EQ(grid->ColumnTypes().size(), static_cast<size_t>(entries));
    return cost;
  };
  for (int direction : {agdDown, agdLeft}) {
    const Cost few = apply(3, direction);
    const Cost many = apply(3000, direction);
    // Checked only for agdDown, since in agdLeft the entries are rows whose heights come from the
    // relayout rules.
    if (direction == agdDown) EXPECT_EQ(grid->ColWidths(2999), 3 + 2999 % 50);
    EXPECT_EQ(many, few) << "direction " << direction << ": " << many.Relayouts << " relayouts, "
                         << many.SizeChanges << " size changes";
    // Equal costs would also result if no callback ever fired, so at least one relayout is
    // required.
    EXPECT_GT(few.Relayouts, 0) << "direction " << direction;
  }
}

// Horizontal directions: the type rows take the relayout's rule heights, not the given ones.
TEST_F(AlertGridConfigTest, HorizontalTextGetsRuleHeights) {
  // Two entries, type 1 of size 40 and type 3 of size 60, then direction 2 and formatting 7. The
  // rows end up at 20 and one text line plus 2 instead of 40 and 60.
  grid->SetWindowConfig("B,2,1,40,3,60,2,7");
  EXPECT_EQ(grid->Direction(), agdLeft);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdIcon, cdSymbol}));
  EXPECT_EQ(grid->FormattingName(), "LIST_7");
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->RowHeights(0), 20);
  EXPECT_EQ(grid->RowHeights(1), QFontMetrics(grid->font()).height() + 2);
}

// The optional heights go to the panel; one that is no integer counts as 1.
TEST_F(AlertGridConfigTest, PanelHeightsFromTheText) {
  grid->SetWindowConfig("B,1,2,50,0,1,60,30");
  EXPECT_EQ(panel->WantedDescriptionHeight(), 60);
  EXPECT_EQ(panel->WantedBacktallyHeight(), 30);
  // The second value exceeds an int and also counts as 1, whereas the same number as an entry's
  // size rejects the whole text.
  grid->SetWindowConfig("B,1,2,50,0,1,x,99999999999");
  EXPECT_EQ(panel->WantedDescriptionHeight(), 1);
  EXPECT_EQ(panel->WantedBacktallyHeight(), 1);
  grid->SetWindowConfig("A,2,50");  // the old form leaves them alone
  EXPECT_EQ(panel->WantedDescriptionHeight(), 1);
}

TEST(FormattingSetNumberTest, TextAfterFirstUnderscoreAsPositiveInteger) {
  // Zero is the result for every unusable name as well as for "LIST_0". "A_B_3" gives 0 because
  // the text after the first underscore is "B_3", which is no integer.
  const std::vector<std::pair<std::string, int>> cases = {
      {"LIST_2", 2}, {"LIST_15", 15}, {"_7", 7},        {"LIST_0", 0},  {"LIST_-3", 0},
      {"LIST_x", 0}, {"LIST", 0},     {"A_B_3", 0},     {"LIST_", 0},   {"LIST_99999999999", 0}};
  for (const auto& [name, number] : cases) EXPECT_EQ(TAlertGridConfig::FormattingSetNumber(name), number) << name;
}

struct TDataConfigCase {
  const char* Name;
  const char* Text;
  const char* Stored;  // nullptr: nothing changes and the mode stays
};

class DataConfigTable : public AlertGridConfigTest,
                        public ::testing::WithParamInterface<TDataConfigCase> {};

// A history window: storing a configuration switches it back to live.
TEST_P(DataConfigTable, StoresAfterTheQuestionMarkRules) {
  int toggles = 0;
  // Stands in for the real command so that going live can be counted. It must flip the item
  // itself, because the test reads the item's check state afterwards.
  grid->PopupMenu().SetCommandHandler(gcToggleRealTime, [&] {
    ++toggles;
    grid->RealTimeItem->setChecked(!grid->RealTimeItem->isChecked());
  });
  grid->RealTimeItem->setChecked(false);
  const std::string before = grid->DataConfig();
  grid->SetDataConfig(GetParam().Text);
  EXPECT_EQ(grid->DataConfig(), GetParam().Stored ? GetParam().Stored : before);
  EXPECT_EQ(grid->RealTimeItem->isChecked(), GetParam().Stored != nullptr);
  EXPECT_EQ(toggles, GetParam().Stored ? 1 : 0);
}

// Without a question mark the whole text is stored; with exactly one, only what follows it. Two
// marks, or nothing left to store, change nothing and leave the window in history mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataConfigTable,
    ::testing::Values(TDataConfigCase{"Plain", "abc", "abc"},
                      TDataConfigCase{"ViewingLocation", "http://host/View.php?abc", "abc"},
                      TDataConfigCase{"LeadingMark", "?Sh_NHP=ON", "Sh_NHP=ON"},
                      TDataConfigCase{"TwoMarks", "a?b?c", nullptr},
                      TDataConfigCase{"NothingAfterMark", "abc?", nullptr},
                      TDataConfigCase{"LoneMark", "?", nullptr},
                      TDataConfigCase{"Empty", "", nullptr}),
    [](const ::testing::TestParamInfo<TDataConfigCase>& info) { return std::string(info.param.Name); });

// The configuration the window already has still makes a history window live; a live
// window is left as it is.
TEST_F(AlertGridConfigTest, SameDataConfigStillGoesLive) {
  int toggles = 0;
  grid->PopupMenu().SetCommandHandler(gcToggleRealTime, [&] {
    ++toggles;
    grid->RealTimeItem->setChecked(true);
  });
  // The new grid is already live, so no command may be sent; the second call repeats this with the
  // item unchecked and expects exactly one.
  grid->SetDataConfig(grid->DataConfig());
  EXPECT_EQ(toggles, 0);
  grid->RealTimeItem->setChecked(false);
  grid->SetDataConfig(grid->DataConfig());
  EXPECT_EQ(toggles, 1);
}

}  // namespace
