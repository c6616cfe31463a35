/*
 * Opens, shows, hides, floats and restyles the window's docks and checks that the visible dock and
 * the selected edge tab agree. Most tests build a whole MainWindow on a temporary store with its
 * collaborators off and act through its WindowDocks. Two others put WindowDocks on a bare
 * QMainWindow and record what it asks that window to open, and the tests of metrics and table
 * cells need no window. Some effects arrive on a later turn of the event loop: those are waited
 * for, while a check that directly follows a call demands the effect within that call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include <QLineEdit>
#include <QMainWindow>
#include "core/async.h"
#include "support/loopback_relay.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/shell/docks.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace docks_test {

struct DocksFixture : test::TempStoreTest {
  // In a window built with these options the Symbols and Accounts docks do not exist until a test
  // registers them, which the sidebar tests rely on.
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // A plain dock built the way the positions family's openers build theirs.
  static QDockWidget* plain_dock(MainWindow& window, const char* key, const char* title, const char* name) {
    // The window is the parent and deletes the dock with itself, unless a test deletes it sooner
    // to use the key again.
    auto* dock = new QDockWidget(QString::fromLatin1(title), &window);
    dock->setObjectName(QString::fromLatin1(name));
    dock->setWidget(new QLabel(QStringLiteral("rows of ") + title));
    // Registered under its key first and configured second, the order the sidebar test keeps as
    // well.
    window.docks().set_dock(key, dock);
    window.docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
    return dock;
  }
};

TEST_F(DocksFixture, EdgeBarsAtStartUp) {
  MainWindow window(*store, quiet());
  WindowDocks& docks = window.docks();
  ASSERT_NE(docks.left_edge_tabbar(), nullptr);
  ASSERT_NE(docks.bottom_edge_tabbar(), nullptr);
  EXPECT_EQ(docks.left_edge_toolbar()->objectName(), "leftEdgeDockToolbar");
  EXPECT_EQ(docks.bottom_edge_toolbar()->objectName(), "bottomEdgeDockToolbar");
  EXPECT_EQ(window.toolBarArea(docks.left_edge_toolbar()), Qt::LeftToolBarArea);
  EXPECT_EQ(window.toolBarArea(docks.bottom_edge_toolbar()), Qt::BottomToolBarArea);
  EXPECT_FALSE(docks.left_edge_toolbar()->isMovable());
  // The tab shapes follow the sides: west tabs stand along the left edge and south tabs hang at
  // the bottom.
  EXPECT_EQ(docks.left_edge_tabbar()->shape(), QTabBar::RoundedWest);
  EXPECT_EQ(docks.bottom_edge_tabbar()->shape(), QTabBar::RoundedSouth);
  const auto texts = [](QTabBar* bar) {
    QStringList out;
    for (int i = 0; i < bar->count(); ++i) out << bar->tabText(i);
    return out;
  };
  EXPECT_EQ(texts(docks.left_edge_tabbar()), (QStringList{"Symbols", "Accounts"}));
  EXPECT_EQ(texts(docks.bottom_edge_tabbar()), (QStringList{"Live Trades", "Pendings", "Trade History"}));
  // -1 stands for no selected tab, here because no dock is open yet.
  EXPECT_EQ(edge_tab_index(docks.left_edge_tabbar()), -1);
  EXPECT_EQ(edge_tab_index(docks.bottom_edge_tabbar()), -1);
  // The painted icons need no files; the file icons come from the assets.
  EXPECT_FALSE(docks.left_edge_tabbar()->tabIcon(1).isNull());
  EXPECT_FALSE(docks.bottom_edge_tabbar()->tabIcon(1).isNull());
  EXPECT_FALSE(docks.bottom_edge_tabbar()->tabIcon(0).isNull());
  // A second build makes nothing new.
  QTabBar* left = docks.left_edge_tabbar();
  // The same pointer alone would not show a second toolbar left beside the first, so the toolbars
  // are counted too: one left, one bottom.
  docks.init_edge_dock_tabs();
  EXPECT_EQ(docks.left_edge_tabbar(), left);
  EXPECT_EQ(window.findChildren<QToolBar*>().size(), 2);
}

TEST_F(DocksFixture, BottomTabsOpenShowHideAndSync) {
  MainWindow window(*store, quiet());
  WindowDocks& docks = window.docks();
  QTabBar* bar = docks.bottom_edge_tabbar();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // No dock was built beforehand, so this click has to make Live Trades as well as show it.
  docks.on_bottom_edge_tab_clicked(0);
  QDockWidget* live = docks.dock_by_edge_tab_key("live");
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->isVisible());
  EXPECT_EQ(edge_tab_index(bar), 0);

  // Pendings before its dock exists: built, tabified with Live Trades,
  // shown, the other bottom docks hidden, tab 1 selected.
  ASSERT_EQ(docks.dock_by_edge_tab_key("pendings"), nullptr);
  // Emits the bar's own signal instead of calling the handler, so the connection between the two
  // is tested as well.
  emit bar->tabBarClicked(1);
  QDockWidget* pendings = docks.dock_by_edge_tab_key("pendings");
  ASSERT_NE(pendings, nullptr);
  EXPECT_TRUE(window.tabifiedDockWidgets(pendings).contains(live));
  EXPECT_TRUE(pendings->isVisible());
  EXPECT_FALSE(live->isVisible());
  EXPECT_EQ(edge_tab_index(bar), 1);

  // Indexes outside the tabs do nothing.
  for (const int index : {-1, 3, 99}) {
    docks.on_bottom_edge_tab_clicked(index);
    EXPECT_TRUE(pendings->isVisible());
    EXPECT_EQ(edge_tab_index(bar), 1);
  }

  // The tab of a visible dock hides it.
  docks.on_bottom_edge_tab_clicked(1);
  EXPECT_FALSE(pendings->isVisible());
  EXPECT_EQ(edge_tab_index(bar), -1);

  // A floating visible Live Trades dock selects tab 0.
  docks.on_bottom_edge_tab_clicked(0);
  live->setFloating(true);
  // Floating can hide and show the dock for a moment, so the test waits until it is both floating
  // and visible before it syncs.
  ASSERT_TRUE(wait_until([&] { return live->isFloating() && live->isVisible(); }, 2000));
  docks.sync_edge_dock_tabs();
  EXPECT_EQ(edge_tab_index(bar), 0);

  // Its close button updates the bar at once.
  live->close();
  EXPECT_EQ(edge_tab_index(bar), -1);
}

// Switching between the bottom docks with their edge tabs: the dock that
// takes over keeps the height of the one it replaces, so the charts above
// keep their size (and need no repaint) whichever dock is shown.
TEST_F(DocksFixture, SwitchingBottomDocksKeepsTheChartsSize) {
  MainWindow window(*store, quiet());
  // A fixed window size makes the heights below comparable.
  window.resize(1400, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTabBar* bar = window.docks().bottom_edge_tabbar();
  const char* keys[] = {"live", "pendings", "history"};
  // Sends real mouse events to the tab, waits for its dock and returns the dock's height once the
  // layout is still, or -1 when no dock came up. Clicking the same tab twice in a row would hide
  // its dock, so the calls below never repeat an index.
  const auto click = [&](int index) {
    const QPoint at = bar->tabRect(index).center();
    QTest::mouseMove(bar, at);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
    QDockWidget* dock = window.docks().dock_by_edge_tab_key(keys[index]);
    EXPECT_TRUE(dock && wait_until([&] { return dock->isVisible(); }, 2000)) << keys[index];
    QTest::qWait(50);  // the layout settles
    return dock ? dock->height() : -1;
  };
  // Live Trades, opened first, sets the dock height and the chart height that each later switch is
  // held to.
  const int first = click(0);
  const int central = window.centralWidget()->height();
  ASSERT_GT(first, 0);
  // The first two switches, 0 to 1 and 1 to 2, also build Pendings and Trade History; the other
  // three show docks that exist already. A new dock must thus take over the height just as an old
  // one does.
  for (const int index : {1, 2, 0, 2, 1}) {
    EXPECT_EQ(click(index), first) << keys[index];
    EXPECT_EQ(window.centralWidget()->height(), central) << keys[index];
  }
}

TEST_F(DocksFixture, LeftTabsToggleTheSidebarDocks) {
  MainWindow window(*store, quiet());
  WindowDocks& docks = window.docks();
  QTabBar* bar = docks.left_edge_tabbar();
  docks.on_left_edge_tab_clicked(0);  // no Symbols dock: nothing
  EXPECT_EQ(edge_tab_index(bar), -1);

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Showing the window may already have asked for refreshes, so the test compares the difference
  // and not the count itself.
  const int refreshes_before = window.symbol_dock().refresh_requests();
  auto* symbols = new QDockWidget(QStringLiteral("Symbols"), &window);
  symbols->setObjectName(QStringLiteral("symbolListDock"));
  docks.set_dock("symbols", symbols);
  docks.configure_dock_widget(symbols, Qt::LeftDockWidgetArea);
  // Hidden first, so the next click has to show the dock; on a visible dock it would do the
  // reverse.
  symbols->hide();
  docks.on_left_edge_tab_clicked(0);
  EXPECT_TRUE(symbols->isVisible());
  EXPECT_EQ(window.symbol_dock().refresh_requests() - refreshes_before, 1);
  EXPECT_EQ(edge_tab_index(bar), 0);
  docks.on_left_edge_tab_clicked(0);
  EXPECT_FALSE(symbols->isVisible());
  EXPECT_EQ(edge_tab_index(bar), -1);

  // One sidebar at a time; opening Accounts refreshes its entries.
  struct Refreshes {
    // One entry for each signal, holding its argument. The last check thus proves both that a
    // single refresh came and that it carried false.
    std::vector<bool> reapply;
  };
  // The connection holds a share of this record, so a signal sent while the window is being
  // destroyed still has somewhere to write.
  auto family = std::make_shared<Refreshes>();
  QObject::connect(&window.trade_accounts(), &TradeAccounts::trade_accounts_menu_refreshed, &window,
                   [family](bool again) { family->reapply.push_back(again); });
  auto* accounts = new QDockWidget(QStringLiteral("Accounts"), &window);
  accounts->setObjectName(QStringLiteral("tradeAccountsDock"));
  docks.set_dock("accounts", accounts);
  docks.configure_dock_widget(accounts, Qt::LeftDockWidgetArea);
  // Symbols is opened again first, so that opening Accounts has a sidebar to hide.
  docks.on_left_edge_tab_clicked(0);
  docks.on_left_edge_tab_clicked(1);
  EXPECT_TRUE(accounts->isVisible());
  EXPECT_FALSE(symbols->isVisible());
  EXPECT_EQ(edge_tab_index(bar), 1);
  EXPECT_EQ(family->reapply, std::vector<bool>{false});
}

TEST(EdgeTabMetrics, ScaleTable) {
  struct Case {
    double scale;
    EdgeTabMetrics m;
  };
  // Rows are positional, in the order of the lists below. At 1.5 halves go to the even number: 3 *
  // 1.5 = 4.5 gives 4 and 13 * 1.5 = 19.5 gives 20. Scales far out are held back: at 0.3 the
  // radius 6 would shrink to 2 but stays at 4, and at 9.0 it would be 54 but stops at 10. NAN must
  // give the same row as 1.0.
  const Case cases[] = {
      {1.0, {6, 3, 7, 1, 18, 10, 38, 18, 50, 20, 12, 13}},
      {1.5, {9, 4, 10, 2, 27, 15, 57, 27, 75, 30, 18, 20}},
      {0.3, {4, 2, 5, 1, 14, 8, 30, 14, 40, 16, 9, 10}},
      {9.0, {10, 7, 14, 3, 32, 16, 68, 32, 90, 36, 22, 24}},
      {NAN, {6, 3, 7, 1, 18, 10, 38, 18, 50, 20, 12, 13}},
  };
  for (const Case& c : cases) {
    const EdgeTabMetrics m = edge_tab_metrics(c.scale);
    // As lists, the twelve values compare in one check and print side by side when they differ. A
    // new metric needs a place in both lists and a number in each row.
    const std::vector<int> got = {
        m.radius,    m.pad_v,           m.pad_h,          m.margin,           m.min_width,
        m.font_px,   m.left_min_height, m.left_max_width, m.bottom_min_width, m.bottom_min_height,
        m.left_icon, m.bottom_icon};
    const std::vector<int> want = {
        c.m.radius,    c.m.pad_v,           c.m.pad_h,          c.m.margin,           c.m.min_width,
        c.m.font_px,   c.m.left_min_height, c.m.left_max_width, c.m.bottom_min_width, c.m.bottom_min_height,
        c.m.left_icon, c.m.bottom_icon};
    EXPECT_EQ(got, want) << c.scale;
  }
  // The flag picks the bar. Left tabs stand upright and are sized by least height and greatest
  // width, bottom tabs by least width and least height. That rule has to end the sheet, where it
  // wins over an earlier rule of equal weight.
  const QString left = edge_tab_stylesheet(edge_tab_metrics(1.5), "light", true);
  EXPECT_TRUE(left.contains("padding:4px 10px;")) << left.toStdString();
  EXPECT_TRUE(left.contains("border:1px solid #58a6ff;"));
  EXPECT_TRUE(left.endsWith("QTabBar::tab{min-height:57px;max-width:27px;}"));
  const QString bottom = edge_tab_stylesheet(edge_tab_metrics(1.0), "dark", false);
  EXPECT_TRUE(bottom.contains("color:#b9b4a7;"));
  EXPECT_TRUE(bottom.endsWith("QTabBar::tab{min-width:50px;min-height:20px;}"));
}

TEST_F(DocksFixture, TheScaleReachesTheBarsIcons) {
  MainWindow window(*store, quiet());
  WindowDocks& docks = window.docks();
  // The scale is set first and then applied by the theme call. The sizes expected are the two icon
  // numbers of the metrics table: 18 and 20 at 1.5, 9 and 10 at 0.3.
  docks.set_dock_tabs_scale(1.5);
  docks.apply_edge_dock_tabs_theme();
  EXPECT_EQ(docks.left_edge_tabbar()->iconSize(), QSize(18, 18));
  EXPECT_EQ(docks.bottom_edge_tabbar()->iconSize(), QSize(20, 20));
  docks.set_dock_tabs_scale(0.3);
  docks.apply_edge_dock_tabs_theme();
  EXPECT_EQ(docks.left_edge_tabbar()->iconSize(), QSize(9, 9));
  EXPECT_EQ(docks.bottom_edge_tabbar()->iconSize(), QSize(10, 10));
}

TEST_F(DocksFixture, QtsOwnDockTabBarsAreCollapsed) {
  MainWindow window(*store, quiet());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  struct Case {
    QStringList tabs;
    QTabBar::Shape shape;
    bool hidden;
    // A side of 0 must be collapsed: the height of a bar lying flat, the width of one standing
    // upright. -1, also what {} gives, leaves that side unchecked.
    QSize fixed;  // zero side
  };
  // A bar is hidden when its titles, trimmed and with empty ones left out, all belong to docks.
  // "Chart 2" is no dock, so the first bar stays; " Accounts " counts despite its spaces; the last
  // bar has no title left to judge by and stays too.
  const Case cases[] = {
      {{"Live Trades", "Chart 2"}, QTabBar::RoundedSouth, false, {}},
      {{"Pendings"}, QTabBar::RoundedSouth, true, {-1, 0}},
      {{"Symbols"}, QTabBar::RoundedWest, true, {0, -1}},
      {{" Accounts ", "", "Trade History"}, QTabBar::TriangularEast, true, {0, -1}},
      {{""}, QTabBar::RoundedNorth, false, {}},
  };
  std::vector<QTabBar*> bars;
  for (const Case& c : cases) {
    // Plain tab bars inside the window take the place of those Qt makes for tabified docks.
    auto* bar = new QTabBar(window.centralWidget());
    bar->setShape(c.shape);
    for (const QString& t : c.tabs) bar->addTab(t);
    // A new child of a visible window is hidden until shown; without this call isHidden() would be
    // true for each bar and prove nothing.
    bar->show();
    bars.push_back(bar);
  }
  window.docks().hide_redundant_dock_tab_bars();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i]->isHidden(), cases[i].hidden) << i;
    if (cases[i].fixed.width() == 0) { EXPECT_EQ(bars[i]->maximumWidth(), 0) << i; }
    if (cases[i].fixed.height() == 0) { EXPECT_EQ(bars[i]->maximumHeight(), 0) << i; }
  }
  // The edge bars themselves stay.
  EXPECT_FALSE(window.docks().bottom_edge_tabbar()->isHidden());
}

TEST_F(DocksFixture, FloatedBottomDocksGetRoom) {
  MainWindow window(*store, quiet());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Pairs of the size given to the floating dock and the least size it must end with: 200 wide has
  // to grow to 320, while 400 x 150 is left as it is.
  const std::pair<QSize, QSize> cases[] = {{{200, 300}, {320, 300}}, {{400, 150}, {400, 150}}};
  for (const auto& [floated, expected] : cases) {
    QDockWidget* dock = plain_dock(window, "history", "Trade History", "tradeHistoryDock");
    dock->show();
    dock->setFloating(true);
    dock->resize(floated);  // before the deferred fix runs
    // The narrow dock is waited for until it changes. The wide one already has its expected size,
    // so the condition holds at once, and the empty wait that follows gives the deferred fix a
    // turn in which it could still spoil that size.
    ASSERT_TRUE(wait_until([&] { return dock->size() != floated || dock->size() == expected; }, 2000));
    QTest::qWait(0);
    const QSize hint = dock->sizeHint();
    // The size hint counts just for a dock floated narrower than 220. So 200 x 300 must reach 320
    // x 300, or the hint where that is larger, and 400 x 150 must stay exact.
    const QSize want(std::max(expected.width(), floated.width() < 220 ? hint.width() : 0),
                     std::max(expected.height(), floated.width() < 220 ? hint.height() : 0));
    EXPECT_EQ(dock->size(), want) << floated.width() << "x" << floated.height();
    // Frees the key and the object name for the next round's dock.
    delete dock;
  }
}

TEST_F(DocksFixture, MinimisingSuspendsPanelsAndHidesLiveTrades) {
  MainWindow window(*store, quiet());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.docks().on_bottom_edge_tab_clicked(0);
  QDockWidget* live = window.docks().dock_by_edge_tab_key("live");
  ASSERT_TRUE(live && live->isVisible());
  ChartPanel* panel = window.chart_panels().at(0);

  window.setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(panel->ui_rendering_suspended());
  // isHidden() tells that the dock itself was hidden, not merely that its window is out of sight.
  EXPECT_TRUE(live->isHidden());
  window.setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(panel->ui_rendering_suspended());
  // Restoring the window lets the panels draw again but does not bring Live Trades back.
  EXPECT_TRUE(live->isHidden());
}

TEST_F(DocksFixture, ASecondShowRefreshesChromeAndArmsChartInitOnce) {
  MainWindow window(*store, quiet());
  // Registered before the first show, so that the refresh has a dock to style.
  QDockWidget* dock = plain_dock(window, "live", "Live Trades", "liveTradesDock");
  EXPECT_FALSE(window.chart_lifecycle().ui_ready());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The first show arms the chart start-up once.
  ASSERT_TRUE(wait_until([&] { return window.chart_lifecycle().ui_ready(); }, 5000));
  ASSERT_TRUE(wait_until([&] { return !dock->styleSheet().isEmpty(); }, 2000));
  window.hide();
  // Emptied so that the second show can be told from the first: a sheet found after this line must
  // have been set anew.
  dock->setStyleSheet(QString());
  window.show();
  ASSERT_TRUE(wait_until([&] { return dock->styleSheet().contains("QDockWidget::close-button"); }, 2000));
  EXPECT_TRUE(dock->styleSheet().contains("dock_close_tile.png"));
  // Hiding and showing the window again must not undo the chart start-up.
  EXPECT_TRUE(window.chart_lifecycle().ui_ready());
}

TEST_F(DocksFixture, EventsOfOtherObjectsPassUntouched) {
  MainWindow window(*store, quiet());
  QLineEdit* edit = window.menus().plan_combo()->lineEdit();
  ASSERT_NE(edit, nullptr);
  QLabel other;
  other.resize(50, 20);
  other.show();
  // A layout event of the plan combo centres its text again on the next turn.
  edit->setAlignment(Qt::AlignLeft);
  QEvent resize(QEvent::LayoutRequest);
  QApplication::sendEvent(window.menus().plan_combo(), &resize);
  ASSERT_TRUE(wait_until([&] { return edit->alignment() == Qt::AlignCenter; }, 2000));
  edit->setAlignment(Qt::AlignLeft);
  // The same event goes to a widget that has nothing to do with the combo, so the text must stay
  // at the left.
  QApplication::sendEvent(&other, &resize);
  // Nothing is expected to happen, so there is no condition to wait for; the two empty turns give
  // a wrongly queued centring time to run and be caught.
  QTest::qWait(0);
  QTest::qWait(0);
  EXPECT_EQ(edit->alignment(), Qt::AlignLeft);
}

TEST(TradeTableCells, ColoursAlignmentAndCentring) {
  // Turns the sign into the three states the function takes: true for a gain, false for a loss,
  // nothing for exactly zero, which gets no colour of its own.
  const auto pl = [](double value, const QString& mode) {
    return trade_pl_cell_colors(value > 0   ? std::optional<bool>(true)
                                : value < 0 ? std::optional<bool>(false)
                                            : std::nullopt,
                                mode);
  };
  EXPECT_FALSE(pl(0, "dark").text);
  EXPECT_EQ(*pl(0.01, "dark").text, QColor("#4ADE80"));
  EXPECT_EQ(*pl(-0.01, "dark").text, QColor("#FB7185"));
  EXPECT_EQ(*pl(0.01, "light").text, QColor("#15803D"));
  EXPECT_EQ(*pl(-0.01, "light").text, QColor("#B91C1C"));
  EXPECT_FALSE(pl(5, "light").background);

  // The word is matched without its outer spaces and in either case; other words, such as
  // "manual", give no colour.
  EXPECT_EQ(trade_hit_row_background("TP ", "dark"), QColor("#4ADE80"));
  EXPECT_EQ(trade_hit_row_background(" sl", "light"), QColor("#DC2626"));
  EXPECT_FALSE(trade_hit_row_background("manual", "dark"));

  // A dialog wider than the window starts left of it.
  EXPECT_EQ(centred_position(QRect(100, 100, 800, 600), QSize(1000, 200)), QPoint(0, 300));
  // An odd remainder is cut toward zero: (801 - 200) / 2 = 300.5 gives 300, and (100 - 103) / 2 =
  // -1.5 gives -1, not -2.
  EXPECT_EQ(centred_position(QRect(0, 0, 801, 601), QSize(200, 100)), QPoint(300, 250));
  EXPECT_EQ(centred_position(QRect(0, 0, 100, 100), QSize(103, 10)), QPoint(-1, 45));

  struct Align {
    const char* align;
    Qt::Alignment expected;
  };
  // Case does not matter, and a word that is not known, like an empty one, falls back to the left.
  // The text stays centred vertically in each case.
  const Align aligns[] = {{"Right", Qt::AlignRight | Qt::AlignVCenter},
                          {"center", Qt::AlignCenter},
                          {"middle", Qt::AlignLeft | Qt::AlignVCenter},
                          {"", Qt::AlignLeft | Qt::AlignVCenter}};
  for (const Align& a : aligns) {
    // The cell comes without a parent, so the test owns it and has to free it.
    std::unique_ptr<QWidget> cell(
        make_trade_table_cell_widget({"1.2345", a.align, QColor("#ABCDEF"), true, "tip"}));
    auto* label = cell->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment(), a.expected) << a.align;
    // The colour is written in lower case whatever was passed in, and the flag `true` adds the
    // weight.
    EXPECT_EQ(label->styleSheet(), "background:transparent;color:#abcdef;font-weight:700;");
    EXPECT_EQ(cell->toolTip(), "tip");
  }
  // With nothing given, the colour and the weight are left out of the sheet altogether and no
  // tooltip is set.
  std::unique_ptr<QWidget> plain(make_trade_table_cell_widget({}));
  EXPECT_EQ(plain->findChild<QLabel*>()->styleSheet(), "background:transparent;");
  EXPECT_TRUE(plain->toolTip().isEmpty());
}

// The enabled cell's click closes its position at the relay, from the Live Trades source.
TEST_F(DocksFixture, LiveTradesCloseCells) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::ok(Json{{"result", {{"retcode", 10009}}}});
  });
  std::vector<std::string> messages;  // outlives the window, which may still write
  MainWindow window(*store, quiet());
  // Points the account session at the loopback relay before a button is clicked, so the close
  // order goes there.
  window.trade_accounts().set_session(Json("relay-s1"), relay.host(), relay.port(), 3);
  QObject::connect(window.statusBar(), &QStatusBar::messageChanged,
                   [&](const QString& text) { messages.push_back(text.toStdString()); });
  // The relay may hear other commands from the window, so just the closes are picked out. The
  // object test comes first because value() needs an object.
  const auto closes = [&relay] {
    std::vector<Json> out;
    for (const test::LoopbackRelayRequest& request : relay.requests())
      if (request.json.is_object() && request.json.value("cmd", "") == "position.close")
        out.push_back(request.json);
    return out;
  };
  struct Case {
    qint64 ticket;
    bool inflight;
    bool enabled;
    const char* text;
  };
  // The button is off for ticket 0, which names no position, and for a close already under way,
  // shown by the ellipsis. The third row alone can be clicked.
  const Case cases[] = {{0, false, false, "×"}, {7, true, false, "…"}, {42, false, true, "×"}};
  for (const Case& c : cases) {
    std::unique_ptr<QWidget> cell(window.docks().make_live_trades_close_cell(c.ticket, "EURUSD", c.inflight));
    EXPECT_EQ(cell->objectName(), "liveTradesCloseWrap");
    EXPECT_EQ(cell->property("ticket").toLongLong(), c.ticket);
    EXPECT_EQ(cell->property("inflight").toBool(), c.inflight);
    auto* button = cell->findChild<QPushButton*>(QStringLiteral("liveTradesCloseBtn"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), c.enabled) << c.ticket;
    EXPECT_EQ(button->text().toStdString(), c.text);
    EXPECT_EQ(cell->layout()->contentsMargins(), QMargins(6, 0, 6, 10));
    // Clicked in each round on purpose: click() does nothing on a disabled button, so the count of
    // one request below proves that tickets 0 and 7 sent none. The cell is gone at the end of the
    // round, and the close of 42 must finish without it.
    button->click();
  }
  // Searches the whole record, since a later message may already have replaced the wanted one in
  // the status bar.
  const auto shown = [&](const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  // The closing message comes last. Once it is there, the starting message and the request must be
  // on record, so they are checked without another wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("Position closed (ticket=42)."); }, 10000));
  EXPECT_TRUE(shown("Closing position (ticket=42)... [live]"));
  const std::vector<Json> sent = closes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("position", 0LL), 42);
  EXPECT_EQ(sent[0].value("symbol", ""), "EURUSD");
}

TEST_F(DocksFixture, DockThemesFollowTheMode) {
  MainWindow window(*store, quiet());
  WindowDocks& docks = window.docks();
  docks.apply_trade_accounts_dock_theme();  // no dock: nothing
  auto* accounts = new QDockWidget(QStringLiteral("Accounts"), &window);
  accounts->setObjectName(QStringLiteral("tradeAccountsDock"));
  auto* tree = new QTreeWidget(accounts);
  tree->setObjectName(QStringLiteral("tradeAccountsDockTree"));
  accounts->setWidget(tree);
  docks.set_dock("accounts", accounts);
  for (const auto& [mode, bg, border] : std::vector<std::tuple<QString, QString, QString>>{
           {"light", "rgba(37,99,235,28)", "#2563EB"}, {"dark", "rgba(255,213,74,20)", "#FFD54A"}}) {
    // set_theme names the mode and the call after it applies it; the tests here make both calls,
    // in this order.
    docks.set_theme(mode);
    docks.apply_trade_accounts_dock_theme();
    // The selection colours are kept as properties on the tree, so they are read from there and
    // not from a style sheet.
    EXPECT_EQ(tree->property("tradeAccountsSelectedBg").toString(), bg);
    EXPECT_EQ(tree->property("tradeAccountsSelectedBorder").toString(), border);
  }

  // A hidden Live Trades dock is restyled too, so it opens in the theme.
  QDockWidget* live = plain_dock(window, "live", "Live Trades", "liveTradesDock");
  auto* frame = new QFrame(live);
  frame->setObjectName(QStringLiteral("liveTradesFrame"));
  // Takes the place of the label from plain_dock, because the theme goes to the frame with this
  // object name.
  live->setWidget(frame);
  live->hide();
  docks.set_theme("light");
  docks.apply_live_trades_theme();
  EXPECT_TRUE(frame->styleSheet().contains("rgba(0,0,0,46)"));
  docks.set_theme("dark");
  docks.apply_live_trades_theme();
  EXPECT_TRUE(frame->styleSheet().contains("rgba(255,213,74,140)"));
}

// Both edge bars with an open test dock, dark and light.
TEST_F(DocksFixture, ScreenshotsOfTheEdgeBars) {
  // Without the variable the checks run just the same and no picture is written.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  for (const char* mode : {"dark", "light"}) {
    // Set for the whole application before the window is built; the docks are told their mode
    // separately below.
    theming::apply_theme(qApp, mode, true);
    MainWindow window(*store, quiet());
      window.docks().set_theme(mode);
    window.docks().apply_edge_dock_tabs_theme();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.docks().on_bottom_edge_tab_clicked(1);
    QTest::qWait(50);
    EXPECT_TRUE(window.docks().dock_by_edge_tab_key("pendings")->isVisible());
    EXPECT_TRUE(window.docks().left_edge_tabbar()->isVisible());
    EXPECT_TRUE(window.docks().bottom_edge_tabbar()->isVisible());
    EXPECT_EQ(edge_tab_index(window.docks().bottom_edge_tabbar()), 1);
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      shot.save(keep + QStringLiteral("/edge_bars_%1.png").arg(mode));
    }
  }
  // The theme belongs to the application and outlasts this test, so the later ones are given the
  // dark one.
  theming::apply_theme(qApp, "dark", true);
}

// The docks alone on a plain frame, with only what the window would hand in.
struct DocksAlone : ::testing::Test {
  QMainWindow frame;
  std::vector<ChartPanel*> panels;
  // Declared after `frame` and `panels`, from which it is made, so it is destroyed before them.
  std::unique_ptr<WindowDocks> docks;
  std::vector<BottomDock> opened;

  // As the window makes them: only Live Trades can be built so far, and
  // what is asked of the window is recorded.
  std::unique_ptr<WindowDocks> make_docks() {
    auto made = std::make_unique<WindowDocks>(WindowDocks::Dependencies{.window = frame, .panels = panels});
    made->set_offered_bottom_docks({BottomDock::LiveTrades});
    QObject::connect(made.get(), &WindowDocks::bottom_dock_requested,
                     [this](BottomDock which) { opened.push_back(which); });
    return made;
  }
  QDockWidget* dock(const char* title) {
    // Makes the dock and parents it to the frame but does not register it; the tests do that
    // themselves, as the moment of registering is part of what they check.
    auto* made = new QDockWidget(QString::fromLatin1(title), &frame);
    made->setWidget(new QLabel(QString::fromLatin1(title)));
    return made;
  }
};

TEST_F(DocksAlone, BottomDocksArePlacedByTheOneRuleEvenWhenMadeBeforeTheDocks) {
  // As the history feature's: made before the docks exist, so each hook looks them up when called.
  const auto all = [this]() -> WindowDocks& { return *docks; };
  // The last argument names the neighbour to be tabbed with: Live Trades goes beside Trade
  // History, the other two go beside Live Trades.
  const DockPlacement live_placement =
      WindowDocks::bottom_dock_placement(all, BottomDock::LiveTrades, BottomDock::TradeHistory);
  const DockPlacement pendings_placement =
      WindowDocks::bottom_dock_placement(all, BottomDock::Pendings, BottomDock::LiveTrades);
  const DockPlacement history_placement =
      WindowDocks::bottom_dock_placement(all, BottomDock::TradeHistory, BottomDock::LiveTrades);
  // The placements may be used from here on; before this line `all` would dereference an empty
  // pointer.
  docks = make_docks();
  docks->init_edge_dock_tabs();
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

  QDockWidget* history = dock("Trade History");
  history_placement.register_dock(history);
  // Live Trades is not built yet: Trade History's first opening has no neighbour.
  history_placement.place_first_open(history);
  EXPECT_TRUE(frame.tabifiedDockWidgets(history).isEmpty());
  QDockWidget* live = dock("Live Trades");
  live_placement.register_dock(live);
  QDockWidget* pendings = dock("Pendings");
  pendings_placement.register_dock(pendings);
  for (const auto& [key, built] : {std::pair<const char*, QDockWidget*>{"live", live},
                                   {"pendings", pendings},
                                   {"history", history}}) {
    SCOPED_TRACE(key);
    // The lookup has to work both ways, from key to dock and from dock to key.
    EXPECT_EQ(docks->dock_by_edge_tab_key(key), built);
    EXPECT_EQ(docks->edge_tab_key_for_dock(built), key);
    EXPECT_EQ(frame.dockWidgetArea(built), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(built->features().testFlag(QDockWidget::DockWidgetFloatable));
  }
  QTabBar* bar = docks->bottom_edge_tabbar();
  // Trade History is registered by now, so this first opening has a neighbour and joins its tabs,
  // unlike the one above.
  live_placement.place_first_open(live);
  live_placement.show_dock(live);
  EXPECT_TRUE(live->isVisible());
  EXPECT_TRUE(frame.tabifiedDockWidgets(live).contains(history));
  EXPECT_EQ(edge_tab_index(bar), 0);
  pendings_placement.place_first_open(pendings);
  // Placing joins the dock to its neighbour's tabs; showing brings it forward, hides the other two
  // and moves the selected tab.
  pendings_placement.show_dock(pendings);
  EXPECT_TRUE(frame.tabifiedDockWidgets(pendings).contains(live));
  EXPECT_TRUE(pendings->isVisible());
  EXPECT_FALSE(live->isVisible());
  EXPECT_FALSE(history->isVisible());
  EXPECT_EQ(edge_tab_index(bar), 1);
  // Placed once already, so showing is enough to swap it in.
  history_placement.show_dock(history);
  EXPECT_TRUE(history->isVisible());
  EXPECT_FALSE(pendings->isVisible());
  EXPECT_EQ(edge_tab_index(bar), 2);
}

TEST_F(DocksAlone, BottomTabsOfferAndOpenOnlyWhatTheWindowOffers) {
  docks = make_docks();
  docks->init_edge_dock_tabs();
  QTabBar* bar = docks->bottom_edge_tabbar();
  ASSERT_NE(bar, nullptr);
  // The tabs are there for docks that cannot be opened yet too; those are disabled and say so in
  // their tooltip.
  ASSERT_EQ(bar->count(), 3);
  EXPECT_TRUE(bar->isTabEnabled(0));
  EXPECT_TRUE(bar->tabToolTip(0).isEmpty());
  for (const int index : {1, 2}) {
    EXPECT_FALSE(bar->isTabEnabled(index));
    EXPECT_EQ(bar->tabToolTip(index), QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  }
  // Tab 0 asks for Live Trades through the signal, and the fixture builds no dock in answer. Tabs
  // 1 and 2 are disabled and -1 and 3 lie outside the bar, so none of them may ask for anything.
  for (const int index : {0, 1, 2, -1, 3}) docks->on_bottom_edge_tab_clicked(index);
  EXPECT_EQ(opened, std::vector<BottomDock>{BottomDock::LiveTrades});
  // A dock registered under a key makes its tab available.
  QDockWidget* history = dock("Trade History");
  // The list of offered docks stays as it was: registering the dock is by itself enough to enable
  // its tab and clear the tooltip.
  docks->set_dock("history", history);
  EXPECT_TRUE(bar->isTabEnabled(2));
  EXPECT_TRUE(bar->tabToolTip(2).isEmpty());
}

}  // namespace docks_test
}  // namespace vantrel
