// Every dock, bar, menu and dialog of the real window, in both themes, read
// as painted: each text at least 4.5:1 against its background (3:1 when
// large), each check or radio indicator, text field edge and icon-only
// button at least 3:1. The window holds demo positions, a pending order and
// closed trades so the trade tables have rows. With VANTREL_CONTRAST_SHOTS
// naming a folder, each surface is saved there as <surface>-<theme>.png and
// its worst pair is printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "storage/sqlite_store.h"
#include "support/contrast_meter.h"
#include "support/demo_quotes.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/common/command_table.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/replay/replay_feature.h"
#include "ui/shell/docks.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace contrast_sweep_test {

// The session string given to the demo calls below. Its 1001 is also the account_no cached in
// SetUp and the account picked in trade_on_demo, so the three change together.
constexpr const char* kSession = "demo:1001";

// One surface's findings, saved and printed when asked.
struct Surface {
  std::string name;
  std::string theme;
  std::vector<test::ContrastFinding> findings;
};

// Lowercases the name, turns each run of other characters into one hyphen and trims hyphens at
// both ends: "menu File" gives "menu-file" and "Price alerts / Price Alerts" gives
// "price-alerts-price-alerts". No slash or space reaches the path. Names that differ just in such
// characters share one file, and the later shot replaces the earlier.
std::string file_part(const std::string& name) {
  QString s = QString::fromStdString(name).toLower();
  s.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
  return s.remove(QRegularExpression(QStringLiteral("^-+|-+$"))).toStdString();
}

// The #rrggbb form, which drops alpha: a half-transparent colour prints like its opaque twin.
QString rgb(const QColor& c) {
  return c.name();
}

// Each test builds its own store, demo repo and window, sets a theme with use_theme(), gathers
// findings in `surfaces` through measure() or sweep_windows(), and judges them at the end with
// expect_readable(). Judging late lets one bad colour be reported without cutting the sweep short.
class ContrastSweep : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"XAUUSD", Json::object()}}).ok);
    // Installed before the window is built. The repo gets a pointer to this fixture's clock, so
    // TearDown takes it out again while the clock still lives.
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    // Counts just the reloads whose reason is "reload"; show_window waits for the first of them,
    // and other reasons must not end that wait.
    options.on_chart_reload = [this](int, bool, bool, const std::string& reason) {
      if (reason == "reload") ++reloads;
    };
    window = std::make_unique<MainWindow>(*store, options);
    window->resize(1600, 1000);
  }
  void TearDown() override {
    // Closes windows left open when an ASSERT ended a test halfway, so they do not stand in the
    // next test's way.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window.get() && w->isVisible()) w->close();
    // The window goes before the repo and the store: it was built on the store, and no window may
    // be left to call a repo that is gone.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
    // Needs nothing but the collected findings, so it can run after the window is gone, and it
    // runs for a failed test too.
    report();
  }

  // The demo account with EURUSD quoted, two positions, a pending order and
  // a closed trade whose three partial closes average to a long exit price.
  void trade_on_demo() {
    window->trade_accounts()._select_trade_account_demo("1001");
    // The quote comes before the orders, since the market orders below carry no price of their
    // own.
    test::quote_demo_eurusd();
    ASSERT_TRUE(demo_order_create_call(kSession, "EURUSD", "buy", Json(0.01)).ok);
    // The empty Json() fills the slot in which the buy_limit below passes 1.095, so 1.11 and 1.09
    // land in the two slots after it.
    ASSERT_TRUE(
        demo_order_create_call(kSession, "EURUSD", "sell", Json(0.02), Json(), Json(1.11), Json(1.09)).ok);
    ASSERT_TRUE(demo_order_create_call(kSession, "EURUSD", "buy_limit", Json(0.01), Json(1.095)).ok);
    // Opened with 0.03 and closed below in three parts of 0.01, so nothing of it stays open. That
    // leaves the 0.01 buy and the 0.02 sell, the two positions the dock test waits for.
    const Result<Json> opened = demo_order_create_call(kSession, "EURUSD", "buy", Json(0.03));
    ASSERT_TRUE(opened.ok);
    // An answer without a position number reads as 0, which the next check turns into a failure.
    const long long ticket = opened.data.value("position", 0LL);
    ASSERT_GT(ticket, 0);
    // Three equal parts give (1.10031 + 1.10047 + 1.10052) / 3 = 1.1004333…, an average that does
    // not end at five decimals.
    const double bids[] = {1.10031, 1.10047, 1.10052};
    qint64 time = 1'700'000'120;
    // Each part is closed right after its own bar is pushed. Pushing the three bars first would
    // leave the last bid for every part and lose the uneven average.
    for (const double bid : bids) {
      demo_push_live_bar("EURUSD", "M1",
                         Json{{"time", time},
                              {"open", bid},
                              {"high", bid},
                              {"low", bid},
                              {"close", bid},
                              {"bid", bid},
                              {"ask", bid + 0.0001}});
      time += 60;
      ASSERT_TRUE(demo_position_close_call(kSession, ticket, "EURUSD", Json(0.01)).ok);
    }
  }

  void show_window() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // An exposed window may still lack its chart, so this also waits, up to 10 s, for the reload
    // counted by the hook from SetUp.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads > 0; }, 10'000));
  }

  // The theme as the user switches it, with the toggle in the menu bar's corner.
  void use_theme(const std::string& mode) {
    ThemeToggle* toggle = window->menus().theme_switch();
    ASSERT_NE(toggle, nullptr);
    // Checked means dark. The click is sent just when the state differs, because a click always
    // flips the toggle: asking for the theme already on must leave it alone.
    if (toggle->isChecked() != (mode == "dark")) QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggle->isChecked(), mode == "dark");
    // Set after the toggle has been seen to agree, so measure() files its findings under the theme
    // that is really on.
    theme = mode;
    QTest::qWait(50);
  }

  // Measures `root` (and what it holds) on a grab of its window.
  void measure(const std::string& name, QWidget* root) {
    ASSERT_NE(root, nullptr) << name;
    // Runs pending layout and paint work first; otherwise the grab could show the surface half
    // restyled.
    QCoreApplication::processEvents();
    test::ContrastMeter meter(root->window());
    meter.walk(root);
    surfaces.push_back({name, theme, meter.findings()});
    if (const QByteArray dir = qgetenv("VANTREL_CONTRAST_SHOTS"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromUtf8(dir));
      // The shot covers the whole window, so the corner of `root` is mapped into window
      // coordinates before the crop. For a root that is itself a window the area starts at 0,0.
      const QRect area(root->mapTo(root->window(), QPoint(0, 0)), root->size());
      (void)meter.shot().copy(area).save(QString::fromUtf8(dir) + "/" +
                                         QString::fromStdString(file_part(name) + "-" + theme) + ".png");
    }
  }

  // A click on an edge tab, as the user opens a dock.
  QDockWidget* open_edge_dock(bool left, int index, const std::string& key) {
    // The tab of a visible dock hides it, so the dock must be closed when this is called. Null
    // means no bar, no dock under the key, or a dock not visible within 5 s; the callers assert on
    // it.
    QTabBar* bar = left ? window->docks().left_edge_tabbar() : window->docks().bottom_edge_tabbar();
    if (!bar) return nullptr;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QDockWidget* dock = window->docks().dock_by_edge_tab_key(key);
    if (!dock || !QTest::qWaitFor([&] { return dock->isVisible(); }, 5000)) return nullptr;
    return dock;
  }

  // Runs `open` and measures every modal window it raises (and any window
  // it shows without one), then closes each as Cancel would. `inside`
  // may act in a raised window by its title before it is closed.
  void sweep_windows(const std::string& name, const std::function<void()>& open,
                     const std::map<QString, std::function<void(QWidget*)>>& inside = {}) {
    // Windows already visible, the main window among them, are remembered so that the second pass
    // neither measures nor closes them.
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before.insert(w);
    std::set<QWidget*> seen;
    // open() may block inside a modal window's own event loop, so the work cannot wait for it to
    // return. The timer keeps firing within that loop and finds the modal window from there.
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || seen.count(modal) || !modal->isVisible()) return;
      // Later ticks meet the same window until it closes; marking it here gives it one
      // measurement.
      seen.insert(modal);
      QPointer<QWidget> guard(modal);
      // The 60 ms let the window lay itself out and paint. Passing `modal` as context drops the
      // call if the window dies first, and `guard` covers a death during measure() or an action.
      QTimer::singleShot(60, modal, [&, guard] {
        if (!guard) return;
        measure(name + " / " + title_of(guard), guard);
        for (const auto& [prefix, act] : inside)
          if (guard && guard->windowTitle().startsWith(prefix)) act(guard);
        if (guard) close_window(guard);
      });
    });
    tick.start();
    open();
    // Gives a window that did not block open() its turn: one tick of 20 ms plus the 60 ms delay
    // make 80, within these 100.
    QTest::qWait(100);
    tick.stop();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || before.count(w) || seen.count(w) || qobject_cast<QMenu*>(w)) continue;
      // inherits() follows the class chain, so subclasses of QDialog count; tooltips, popups and
      // other helper windows are passed over.
      if (!w->inherits("QDialog") && !w->inherits("QMessageBox")) continue;
      QTest::qWait(60);
      measure(name + " / " + title_of(w), w);
      close_window(w);
    }
    // Noted for report() and fails no test.
    if (seen.empty()) opened_nothing.push_back(name);
  }

  static std::string title_of(QWidget* w) {
    // An untitled window goes by its class name, such as QMessageBox, so its surface still has a
    // usable name.
    const QString title = w->windowTitle().trimmed();
    return (title.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : title).toStdString();
  }
  static void close_window(QWidget* w) {
    // reject() ends a running exec() with the Rejected result, which lets the blocked open()
    // return. Message boxes are dialogs too and take this path.
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    } else {
      w->close();
    }
  }

  // Fails for every finding short of its need, and prints each surface's worst.
  void expect_readable() {
    for (const Surface& s : surfaces) {
      for (const test::ContrastFinding& f : s.findings) {
        // Placeholder text is measured and printed by report(), but not held to the limit.
        if (f.kind == "placeholder") continue;
        EXPECT_FALSE(f.short_of_need())
            << s.name << " (" << s.theme << "): " << f.kind << " " << f.what << " "
            << rgb(f.ink).toStdString() << " on " << rgb(f.background).toStdString() << " is " << f.ratio
            << ":1, needs " << f.needed << ":1";
      }
    }
  }

  void report() const {
    if (qgetenv("VANTREL_CONTRAST_SHOTS").isEmpty()) return;
    for (const Surface& s : surfaces) {
      const test::ContrastFinding* worst = nullptr;
      const test::ContrastFinding* placeholder = nullptr;
      for (const test::ContrastFinding& f : s.findings) {
        auto& slot = f.kind == "placeholder" ? placeholder : worst;
        // Compares ratio over need, as needs differ: 4.0 against 4.5 scores 0.89 and is worse than
        // 3.1 against 3.0 at 1.03, though 4.0 is the larger ratio. `slot` refers to one of the two
        // pointers, so one loop keeps both groups apart.
        if (!slot || f.ratio / f.needed < slot->ratio / slot->needed) slot = &f;
      }
      std::printf("SWEEP\t%s\t%s\t%zu\t", s.name.c_str(), s.theme.c_str(), s.findings.size());
      if (worst)
        std::printf("%s %s\t%s on %s\t%.2f\t%.1f", worst->kind.c_str(), worst->what.c_str(),
                    rgb(worst->ink).toStdString().c_str(), rgb(worst->background).toStdString().c_str(),
                    worst->ratio, worst->needed);
      if (placeholder) std::printf("\tplaceholder %.2f", placeholder->ratio);
      std::printf("\n");
    }
    for (const std::string& n : opened_nothing) std::printf("SWEEP-NOTHING\t%s\n", n.c_str());
  }

  ManualClock clock{1'700'000'200'000};
  std::unique_ptr<MainWindow> window;
  int reloads = 0;
  std::string theme = "dark";
  std::vector<Surface> surfaces;
  std::vector<std::string> opened_nothing;
};

TEST_F(ContrastSweep, TheWindowItsBarsAndItsDocksReadInBothThemes) {
  trade_on_demo();
  show_window();
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_NE(monitor, nullptr);
  for (const std::string mode : {"dark", "light"}) {
    use_theme(mode);
    measure("main window", window.get());
    // The tab is clicked by `index` but the dock is looked up by `key`, so both must name the same
    // dock.
    struct Dock {
      bool left;
      int index;
      const char* key;
      const char* name;
    };
    for (const Dock& d :
         {Dock{true, 0, "symbols", "Symbols dock"}, Dock{true, 1, "accounts", "Accounts dock"},
          Dock{false, 0, "live", "Live Trades dock"}, Dock{false, 1, "pendings", "Pendings dock"},
          Dock{false, 2, "history", "Trade History dock"}}) {
      QDockWidget* dock = open_edge_dock(d.left, d.index, d.key);
      ASSERT_NE(dock, nullptr) << d.name;
      const std::string key = d.key;
      if (key == "live" || key == "pendings") {
        monitor->_schedule_live_trades_poll(true);
        // Without this wait the grab could catch empty tables. The pending order is the buy_limit;
        // the trade closed in parts shows up in the history dock instead.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              return monitor->live_trades_positions()->size() == 2 &&
                     monitor->live_pending_orders()->size() == 1;
            },
            5000));
      }
      if (key == "history")
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->trade_history_feature().rows().empty(); }, 5000));
      QTest::qWait(300);
      measure(d.name, dock);
      // A second click closes the left dock, so the light round's click opens it instead of hiding
      // it. The bottom docks need no such click: opening one hides the one before, and the next
      // round starts at Live Trades while Trade History is showing.
      if (d.left)
        QTest::mouseClick(window->docks().left_edge_tabbar(), Qt::LeftButton, {},
                          window->docks().left_edge_tabbar()->tabRect(d.index).center());
    }
  }
  expect_readable();
}

TEST_F(ContrastSweep, EveryMenuReadsInBothThemes) {
  show_window();
  for (const std::string mode : {"dark", "light"}) {
    use_theme(mode);
    for (QAction* top : window->menuBar()->actions()) {
      QMenu* menu = top->menu();
      if (!menu || !top->isVisible()) continue;
      // popup() returns at once, where exec() would block until the menu closes, so the open menu
      // can be measured here.
      menu->popup(window->menuBar()->mapToGlobal(window->menuBar()->actionGeometry(top).bottomLeft()));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
      QTest::qWait(50);
      // The ampersand in an action's text marks its shortcut letter and is not part of the name.
      measure("menu " + top->text().remove('&').toStdString(), menu);
      menu->hide();
    }
  }
  expect_readable();
}

TEST_F(ContrastSweep, EveryDialogReadsInBothThemes) {
  trade_on_demo();
  show_window();
  const CommandId dialogs[] = {
      CommandId::OpenDemoAccounts,
      CommandId::OpenDaridIzorAccounts,
      CommandId::BugReport,
      CommandId::TradeToolsReport,
      CommandId::Update,
      CommandId::About,
      CommandId::GeneralSettings,
      CommandId::DisplaySettings,
      CommandId::Authentication,
      CommandId::ChartPanelSettings,
      CommandId::SessionsSettings,
      CommandId::RealServerSettings,
      CommandId::DiagnosisSettings,
      CommandId::JournalSettings,
      CommandId::ReplyPlanManager,
      CommandId::SymbolList,
      CommandId::MoneyManagement,
      CommandId::PlanManager,
      CommandId::ExportUserSettings,
  };
  for (const std::string mode : {"dark", "light"}) {
    use_theme(mode);
    for (const CommandId id : dialogs) {
      QAction* act = window->menus().action(id);
      // A command without an action, or with a disabled one, is skipped and leaves no line in the
      // report.
      if (!act || !act->isEnabled()) continue;
      sweep_windows(command_row(id).text, [act] { act->trigger(); });
    }
    // The chart's alerts, and the New Alert editor from its Add button.
    ASSERT_FALSE(window->chart_panels().empty());
    ChartPanel* panel = window->chart_panels().front();
    auto* header = panel->findChild<ChartPanelHeaderBar*>();
    ASSERT_NE(header, nullptr);
    sweep_windows("Price alerts", [header] { QTest::mouseClick(header->alerts_button(), Qt::LeftButton); },
                  {{QStringLiteral("Price Alerts"), [](QWidget* alerts) {
                      // The click is posted, not made here, because the editor may block in its
                      // own loop. It then runs inside the wait below, where the sweep's timer
                      // finds the editor, measures it and closes it while the alerts window is
                      // still open.
                      for (QPushButton* b : alerts->findChildren<QPushButton*>())
                        if (b->text() == "Add") QTimer::singleShot(0, b, &QPushButton::click);
                      QTest::qWait(400);
                    }}});
    // The trade panel's tools, from its gear.
    QToolButton* gear = nullptr;
    // Found by its role property; a hidden button with the same role could not take the click.
    for (QToolButton* b : panel->findChildren<QToolButton*>())
      if (b->property("role").toString() == "tradeSettings" && b->isVisible()) gear = b;
    ASSERT_NE(gear, nullptr);
    sweep_windows("Trade panel tools", [gear] { QTest::mouseClick(gear, Qt::LeftButton); });
    // The Live Trades column chooser, from the table's corner button.
    QDockWidget* live = open_edge_dock(false, 0, "live");
    ASSERT_NE(live, nullptr);
    auto* columns = live->findChild<QToolButton*>(QStringLiteral("liveTradesColumnsButton"));
    ASSERT_NE(columns, nullptr);
    sweep_windows("Live Trades columns", [columns] { QTest::mouseClick(columns, Qt::LeftButton); });
    // Closes Live Trades again, so that the next round's open_edge_dock shows it.
    QTest::mouseClick(window->docks().bottom_edge_tabbar(), Qt::LeftButton, {},
                      window->docks().bottom_edge_tabbar()->tabRect(0).center());
  }
  expect_readable();
}

TEST_F(ContrastSweep, TheReplayBarReadsInBothThemes) {
  show_window();
  ASSERT_FALSE(window->chart_panels().empty());
  MainWindowTestAccess::attach_bodies(*window);
  ChartPanel* panel = window->chart_panels().front();
  // Without symbols the chart replays alone, needing nothing stored.
  panel->findChild<ChartPanelHeaderBar*>()->symbol_combo()->clear();
  Json bars = Json::array();
  // 200 equal bars one minute apart. The price 1.1 used for the click lies inside each bar's range
  // of 1.0995 to 1.1005.
  for (int i = 0; i < 200; ++i)
    bars.push_back({{"time", 1'700'000'000 + 60 * i},
                    {"open", 1.1},
                    {"high", 1.1005},
                    {"low", 1.0995},
                    {"close", 1.1002}});
  panel->view()->set_context("XAUUSD", "M1");
  panel->view()->set_candles(charting::parse_candle_payloads(bars));
  window->menus().reply_action_btn()->click();
  charting::NativeChartView* view = panel->view();
  // The button just starts the choice of a starting bar; the replay bar appears after a click on
  // the plot has made that choice.
  ASSERT_TRUE(view->replay().state().selecting);
  // Bar 120 of the 200, which leaves bars on both sides of the start.
  const double x = 120 * view->bars().bar_step();
  view->replay().update_preview_from_plot_x(x);
  const auto scene = view->scene().scene_pos_for_plot_point(x, 1.1);
  ASSERT_TRUE(scene);
  // Mouse events of a graphics view go to its viewport, so the plot point is turned into a scene
  // point and then into viewport coordinates.
  QTest::mouseClick(view->scene().plot()->viewport(), Qt::LeftButton, {},
                    view->scene().plot()->mapFromScene(*scene));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view->replay().controls() && view->replay().controls()->isVisible(); }, 10000));
  // The bar stays open between the rounds, so the light one measures a bar restyled while showing.
  for (const std::string mode : {"dark", "light"}) {
    use_theme(mode);
    measure("replay bar", view->replay().controls());
  }
  expect_readable();
}

}  // namespace contrast_sweep_test
}  // namespace vantrel
