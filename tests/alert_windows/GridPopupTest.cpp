// The grid's popup menu as a user meets it: a right click opens the real menu, a click on
// "History" opens its submenu (brought up to date as it opens), a click on an item runs
// the item's command once the menu has closed.
#include <functional>
#include <string>
#include <vector>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "alert_windows/AlertGridMenu.h"

namespace {

using TPopupStep = std::function<bool(QMenu&)>;

void CloseAllPopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

class GridPopupTest : public AlertGridFixture {
protected:
  // Right-clicks the grid at `pos` and runs each step on the next popup menu that opens,
  // inside the menu's own event loop. A step that fails (false) closes every open popup,
  // so the test goes on. Whether every step ran.
  bool RightClickAndRun(const QPoint& pos, std::vector<TPopupStep> steps) {
    size_t next = 0;
    QWidget* handled = nullptr;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || menu == handled || next >= steps.size()) return;
      handled = menu;
      if (!steps[next++](*menu)) {
        next = steps.size() + 1;
        CloseAllPopups();
      }
    });
    timer.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(grid->viewport(), &event);
    return next == steps.size();
  }

  static QAction* Shown(QMenu& menu, const char* caption) {
    for (QAction* action : menu.actions())
      if (action->text() == QLatin1String(caption)) return action;
    return nullptr;
  }

  // A step that clicks the item `caption` of the menu it gets, as the mouse does.
  static TPopupStep ClickOn(const char* caption) {
    return [caption](QMenu& menu) {
      QAction* action = Shown(menu, caption);
      if (!action || !action->isVisible()) return false;
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
      return true;
    };
  }
};

// A click in the real submenu runs the command of the tree's item: "RealTime" goes to
// history, and again back to live.
TEST_F(GridPopupTest, ClickInTheShownMenuRunsTheCommand) {
  grid->AlertsArrived(MakeAlerts(3), false);
  const QPoint pos = CellCentre(1, 1);
  for (const bool live : {false, true}) {
    ASSERT_TRUE(RightClickAndRun(pos, {ClickOn("History"), ClickOn("RealTime")})) << live;
    EXPECT_EQ(grid->RealTimeItem->isChecked(), live);
    EXPECT_EQ(grid->Alerts().Count(), 0) << "the command clears the grid";
  }
}

// "Save Contents..." and the separator before it show exactly while no OnBeforeModal
// handler is set; the shown submenu follows the rule as it opens.
TEST_F(GridPopupTest, SaveContentsShowsOnlyWithoutABeforeModalHandler) {
  for (const bool handler : {true, false, true}) {
    grid->OnBeforeModal = handler ? TBeforeModalCallback([](WId) {}) : TBeforeModalCallback();
    bool saveShown = !handler, separatorShown = !handler;
    const TPopupStep look = [&](QMenu& history) {
      QAction* save = Shown(history, "Save Contents...");
      const QList<QAction*> actions = history.actions();
      const qsizetype at = actions.indexOf(save);
      if (!save || at < 1 || !actions[at - 1]->isSeparator()) return false;
      saveShown = save->isVisible();
      separatorShown = actions[at - 1]->isVisible();
      CloseAllPopups();
      return true;
    };
    ASSERT_TRUE(RightClickAndRun(CellCentre(1, 0), {ClickOn("History"), look})) << handler;
    EXPECT_EQ(saveShown, !handler) << handler;
    EXPECT_EQ(separatorShown, !handler) << handler;
    EXPECT_EQ(grid->PopupMenu().SaveContentsItem->isVisible(), !handler) << handler;
  }
}

}  // namespace
