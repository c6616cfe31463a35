// The two wide sidebars of an offscreen window: one shown at a time, one
// shared width that follows the user's resize, no maximum while floating,
// a sidebar dragged out of the left area brought back and tabbed, and a
// replay that leaves the shared width as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include "charting/native/native_chart_view.h"
#include "support/peer_data_server.h"
#include "support/temp_store.h"
#include "support/window_replay.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/shell/sidebar.h"

namespace vantrel {
namespace sidebar_test {

struct SidebarFixture : test::TempStoreTest {
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
};

struct Docks {
  QDockWidget* symbols;
  QDockWidget* accounts;
};

Docks shown_window(MainWindow& window) {
  window.resize(1400, 850);
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  return {window.docks().dock_by_edge_tab_key("symbols"), window.docks().dock_by_edge_tab_key("accounts")};
}

// Qt lists only shown docks as tabbed: both are shown for the question.
bool tabbed(MainWindow& window, const Docks& d) {
  const bool symbols = d.symbols->isVisible(), accounts = d.accounts->isVisible();
  d.symbols->show();
  d.accounts->show();
  const bool together = window.tabifiedDockWidgets(d.symbols).contains(d.accounts);
  d.symbols->setVisible(symbols);
  d.accounts->setVisible(accounts);
  return together;
}

// The finishing passes of a show have run.
bool settled(MainWindow& window) {
  return QTest::qWaitFor([&] { return window.sidebar().show_in_progress() == nullptr; }, 5000) &&
         (QTest::qWait(120), true);
}

TEST_F(SidebarFixture, BothSidebarsAreBuiltTabbedLeftAndHidden) {
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  ASSERT_NE(d.symbols, nullptr);
  ASSERT_NE(d.accounts, nullptr);
  EXPECT_EQ(d.symbols->objectName(), "symbolListDock");
  EXPECT_EQ(d.accounts->objectName(), "tradeAccountsDock");
  EXPECT_EQ(window.dockWidgetArea(d.symbols), Qt::LeftDockWidgetArea);
  EXPECT_EQ(window.dockWidgetArea(d.accounts), Qt::LeftDockWidgetArea);
  EXPECT_FALSE(d.symbols->isVisible());
  EXPECT_FALSE(d.accounts->isVisible());
  EXPECT_EQ(window.sidebar().shared_width(), 360);
  EXPECT_EQ(d.symbols->minimumWidth(), 280);
  EXPECT_EQ(d.symbols->maximumWidth(), 540) << "45 % of 1,400 is above the cap";
  EXPECT_TRUE(tabbed(window, d));
}

TEST_F(SidebarFixture, ShowingOneHidesTheOtherAndOpensAtTheSharedWidth) {
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  WindowDocks& docks = window.docks();

  docks.show_dock(d.accounts);
  ASSERT_TRUE(settled(window));
  EXPECT_TRUE(d.accounts->isVisible());
  EXPECT_NEAR(d.accounts->width(), 360, 8);

  docks.show_dock(d.symbols);
  ASSERT_TRUE(settled(window));
  EXPECT_TRUE(d.symbols->isVisible());
  EXPECT_FALSE(d.accounts->isVisible()) << "showing Symbols hides Accounts";
  EXPECT_EQ(docks.left_edge_tabbar()->currentIndex(), 0);

  // The user widens Accounts; Symbols then opens at that width.
  docks.show_dock(d.accounts);
  ASSERT_TRUE(settled(window));
  window.resizeDocks({d.accounts}, {420}, Qt::Horizontal);
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.accounts->width() == 420; }, 5000)) << d.accounts->width();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.sidebar().shared_width() == 420; }, 5000))
      << window.sidebar().shared_width();
  docks.show_dock(d.symbols);
  ASSERT_TRUE(settled(window));
  EXPECT_FALSE(d.accounts->isVisible());
  EXPECT_NEAR(d.symbols->width(), 420, 8);
  EXPECT_EQ(window.sidebar().shared_width(), 420);
}

// Picking a demo account in Accounts rebuilds the panels' symbols under
// the open sidebar; Symbols opened next still takes the shared width.
TEST_F(SidebarFixture, SymbolsOpensAtTheSharedWidthAfterADemoPickInAccounts) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}}}), 1);
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  WindowDocks& docks = window.docks();
  docks.show_dock(d.accounts);
  ASSERT_TRUE(settled(window));

  QTreeWidget* tree = window.accounts_dock().tree();
  QTreeWidgetItem* demo = nullptr;
  for (QTreeWidgetItem* item : window.accounts_dock()._trade_accounts_dock_leaf_items())
    if (trade_accounts_dock_row(item).kind == "demo-account") demo = item;
  ASSERT_NE(demo, nullptr);
  tree->scrollToItem(demo);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(demo).center());
  ASSERT_EQ(window.persisted_trade_account().key, "vantrel:demo:77");

  docks.show_dock(d.symbols);
  ASSERT_TRUE(settled(window));
  EXPECT_TRUE(d.symbols->isVisible());
  EXPECT_EQ(window.sidebar().shared_width(), 360);
  EXPECT_NEAR(d.symbols->width(), 360, 8);
  docks.show_dock(d.accounts);
  ASSERT_TRUE(settled(window));
  EXPECT_NEAR(d.accounts->width(), 360, 8);
}

TEST_F(SidebarFixture, MaximumFollowsTheWindowWidth) {
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  window.resize(1000, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.symbols->maximumWidth() == 450; }, 5000))
      << d.symbols->maximumWidth();
  EXPECT_EQ(d.accounts->maximumWidth(), 450);
  EXPECT_EQ(window.sidebar()._sidebar_default_width(d.symbols), 360);
  EXPECT_EQ(window.sidebar()._sidebar_max_width(nullptr), 0);
  EXPECT_EQ(window.sidebar()._sidebar_peer_dock(d.symbols), d.accounts);
  EXPECT_EQ(window.sidebar()._sidebar_peer_dock(d.accounts), d.symbols);
}

// A first start shows the sidebar while the window is still small: its
// share holds the sidebar down for a while, and once the window has its size
// the sidebar has the shared width again.
TEST_F(SidebarFixture, AWindowNotYetAtItsSizeLeavesTheSharedWidthAlone) {
  MainWindow window(*store, quiet());
  window.resize(640, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QDockWidget* accounts = window.docks().dock_by_edge_tab_key("accounts");
  window.docks().show_dock(accounts);
  ASSERT_TRUE(settled(window));
  EXPECT_LE(accounts->width(), 288);
  EXPECT_EQ(window.sidebar().shared_width(), 360);
  window.resize(1400, 850);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(accounts->width() - 360) <= 8; }, 5000)) << accounts->width();
  EXPECT_EQ(window.sidebar().shared_width(), 360);
  window.docks().show_dock(window.docks().dock_by_edge_tab_key("symbols"));
  ASSERT_TRUE(settled(window));
  EXPECT_NEAR(window.docks().dock_by_edge_tab_key("symbols")->width(), 360, 8);
}

TEST_F(SidebarFixture, FloatingSidebarHasNoMaximumAndIsNotRemembered) {
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  window.docks().show_dock(d.accounts);
  ASSERT_TRUE(settled(window));
  d.accounts->setFloating(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.accounts->maximumWidth() == SIDEBAR_UNBOUNDED_WIDTH; }, 5000));
  EXPECT_EQ(d.accounts->minimumWidth(), 280);
  d.accounts->resize(700, 500);
  QTest::qWait(50);
  window.sidebar()._remember_sidebar_width(d.accounts);
  window.sidebar()._ensure_sidebar_dock_visible_width(d.accounts);
  EXPECT_EQ(window.sidebar().shared_width(), 360) << "a floating width is not kept";
  EXPECT_EQ(d.accounts->width(), 700) << "never resized to the shared width";
}

TEST_F(SidebarFixture, DraggedToTheBottomComesBackLeftAndTabbed) {
  MainWindow window(*store, quiet());
  const Docks d = shown_window(window);
  window.docks().show_dock(d.symbols);
  ASSERT_TRUE(settled(window));

  // Dropped at the bottom: no maximum there.
  window.addDockWidget(Qt::BottomDockWidgetArea, d.symbols);
  ASSERT_EQ(window.dockWidgetArea(d.symbols), Qt::BottomDockWidgetArea);
  window.sidebar()._apply_sidebar_dock_limits(d.symbols);
  EXPECT_EQ(d.symbols->maximumWidth(), SIDEBAR_UNBOUNDED_WIDTH);
  // A drag floats the dock and docks it again where it was dropped.
  d.symbols->setFloating(true);
  ASSERT_TRUE(d.symbols->isFloating());
  d.symbols->setFloating(false);
  ASSERT_FALSE(d.symbols->isFloating());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window.dockWidgetArea(d.symbols) == Qt::LeftDockWidgetArea; }, 5000));
  QTest::qWait(150);  // past the 80 ms pass
  EXPECT_EQ(window.dockWidgetArea(d.symbols), Qt::LeftDockWidgetArea);
  EXPECT_TRUE(tabbed(window, d));
  EXPECT_EQ(d.symbols->maximumWidth(), 540);
}

TEST_F(SidebarFixture, NullAndOtherDocksAreLeftAlone) {
  MainWindow window(*store, quiet());
  (void)shown_window(window);
  WindowSidebars& sidebar = window.sidebar();
  auto* other = new QDockWidget(QStringLiteral("Other"), &window);
  other->setObjectName(QStringLiteral("otherDock"));
  window.addDockWidget(Qt::RightDockWidgetArea, other);
  const int max_before = other->maximumWidth();
  for (QDockWidget* dock : {static_cast<QDockWidget*>(nullptr), other}) {
    EXPECT_FALSE(sidebar._dock_is_wide_sidebar(dock));
    EXPECT_EQ(sidebar._sidebar_default_width(dock), 0);
    EXPECT_EQ(sidebar._sidebar_min_width(dock), 0);
    EXPECT_EQ(sidebar._sidebar_peer_dock(dock), nullptr);
    sidebar._apply_sidebar_dock_limits(dock);
    sidebar._remember_sidebar_width(dock);
    sidebar._show_sidebar_dock(dock);
  }
  EXPECT_EQ(other->maximumWidth(), max_before);
  EXPECT_EQ(window.dockWidgetArea(other), Qt::RightDockWidgetArea);
  EXPECT_EQ(sidebar.show_in_progress(), nullptr);
  EXPECT_EQ(sidebar.shared_width(), 360);
}

// Accounts opened and closed, then a replay armed, started on the chart
// and closed: Accounts opens again at the shared width. The replay's notice
// fades in through an effect, whose render hands the hidden docks the size
// Qt gave them while hidden.
TEST_F(SidebarFixture, AReplayLeavesTheSharedWidthAsItWas) {
  test::PeerDataServer server;
  MainWindow window(*store);
  const Docks d = shown_window(window);
  ChartPanel* panel = window.chart_panels().front();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel->view() && panel->view()->bars().all().size() > 100; }, 30'000));
  QTabBar* tabs = window.docks().left_edge_tabbar();
  const auto click_accounts = [&] {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    return settled(window);
  };
  ASSERT_TRUE(click_accounts());
  ASSERT_TRUE(d.accounts->isVisible());
  EXPECT_NEAR(d.accounts->width(), 360, 8);
  ASSERT_TRUE(click_accounts());
  ASSERT_FALSE(d.accounts->isVisible());

  ASSERT_TRUE(test::start_replay_on_chart(window, *panel));
  ASSERT_TRUE(test::close_replay(window, *panel));

  ASSERT_TRUE(click_accounts());
  ASSERT_TRUE(d.accounts->isVisible());
  EXPECT_EQ(window.sidebar().shared_width(), 360);
  EXPECT_NEAR(d.accounts->width(), 360, 8);
  window.close();
}

}  // namespace sidebar_test
}  // namespace vantrel
