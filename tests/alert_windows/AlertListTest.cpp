// The alert list: the live ring, the history cap, mode changes and clearing.
#include <gtest/gtest.h>

#include "alert_windows/AlertList.h"
#include "platform/Exceptions.h"

namespace {

TAlertRecord Alert(int num) {
  TAlertRecord alert;
  alert.Num = num;
  alert.Symbol = "S" + std::to_string(num);
  return alert;
}

// The Num of every alert held, index 0 first.
std::vector<int> Nums(const TAlertList& list) {
  std::vector<int> nums;
  for (int i = 0; i < list.Count(); ++i) nums.push_back(list.Get(i).Num);
  return nums;
}

void AddRange(TAlertList& list, int first, int last, bool historical) {
  for (int n = first; n <= last; ++n) list.Add(Alert(n), historical);
}

TEST(AlertList, StartsEmptyAndLive) {
  TAlertList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 1000);
  EXPECT_FALSE(list.Historical());
}

// The live ring keeps the newest 1000, index 0 the newest; history keeps the first 1000.
TEST(AlertList, LiveWrapsAndHistoryCaps) {
  TAlertList live;
  AddRange(live, 1, 1001, false);
  ASSERT_EQ(live.Count(), 1000);
  EXPECT_EQ(live.Get(0).Num, 1001);
  EXPECT_EQ(live.Get(999).Num, 2);
  EXPECT_EQ(live.Get(0).Symbol, "S1001");

  TAlertList history;
  AddRange(history, 1, 1001, true);
  ASSERT_EQ(history.Count(), 1000);
  EXPECT_EQ(history.Get(0).Num, 1);
  EXPECT_EQ(history.Get(999).Num, 1000);
}

// A ring that has gone round more than once still reads every index in order.
TEST(AlertList, LiveRingReadsInOrderAfterManyTurns) {
  TAlertList list;
  AddRange(list, 1, 2500, false);
  const std::vector<int> nums = Nums(list);
  ASSERT_EQ(nums.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(nums[i], 2500 - i) << "index " << i;
}

TEST(AlertList, BatchesKeepTheServerOrder) {
  TAlertList live;
  live.AddAll({Alert(1), Alert(2), Alert(3)}, false);
  EXPECT_EQ(Nums(live), (std::vector<int>{1, 2, 3}));
  live.AddAll({Alert(4), Alert(5)}, false);
  EXPECT_EQ(Nums(live), (std::vector<int>{4, 5, 1, 2, 3}));

  TAlertList history;
  history.AddAll({Alert(1), Alert(2), Alert(3)}, true);
  EXPECT_EQ(Nums(history), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(history.Historical());
}

// Storing an alert of the other mode clears the list and switches it; an empty batch
// changes neither the alerts nor the mode.
TEST(AlertList, ModeFollowsTheStoredAlerts) {
  TAlertList list;
  AddRange(list, 1, 500, false);
  list.AddAll({}, true);
  EXPECT_EQ(list.Count(), 500);
  EXPECT_FALSE(list.Historical());

  list.Add(Alert(7), true);
  EXPECT_TRUE(list.Historical());
  EXPECT_EQ(Nums(list), (std::vector<int>{7}));

  list.AddAll({Alert(8), Alert(9)}, false);
  EXPECT_FALSE(list.Historical());
  EXPECT_EQ(Nums(list), (std::vector<int>{8, 9}));
}

// After the live ring has wrapped, a history list (by Clear or by a mode change) must be
// written where it is read: from slot 0. Each row starts from 1003 live alerts.
TEST(AlertList, ClearAfterWrapRestartsAtTheFirstSlot) {
  struct Case {
    const char* name;
    bool clearFirst;
    bool historyAfter;
  };
  for (const Case& c : {Case{"clear, then history", true, true},
                        Case{"clear, then live", true, false},
                        Case{"history without clear", false, true}}) {
    TAlertList list;
    AddRange(list, 1, 1003, false);
    if (c.clearFirst) {
      list.Clear();
      EXPECT_EQ(list.Count(), 0) << c.name;
      EXPECT_FALSE(list.Historical()) << c.name;
    }
    list.AddAll({Alert(1), Alert(2), Alert(3)}, c.historyAfter);
    EXPECT_EQ(Nums(list), (std::vector<int>{1, 2, 3})) << c.name;
  }
}

TEST(AlertList, ClearKeepsHistoryMode) {
  TAlertList list;
  AddRange(list, 1, 10, true);
  list.Clear();
  EXPECT_TRUE(list.Historical());
  EXPECT_EQ(list.Count(), 0);
  list.Add(Alert(42), true);
  EXPECT_EQ(Nums(list), (std::vector<int>{42}));
}

TEST(AlertList, IndexOutsideTheAlertsFailsTheAssertion) {
  TAlertList list;
  for (int index : {-1, 0, 1}) EXPECT_THROW(list.Get(index), EAssertionFailed) << index;
  AddRange(list, 1, 3, false);
  for (int index : {-1, 3, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(list.IsValidIndex(index)) << index;
    EXPECT_THROW(list.Get(index), EAssertionFailed) << index;
  }
  EXPECT_TRUE(list.IsValidIndex(2));
}

}  // namespace
