// The Darid-Izor quotes on the real window's chart panels against the
// simulated terminal: the account saved in the real store, a three-chart
// plan (EURUSD, EURUSD, GBPUSD) activated as the workspace, the quotes
// poller started by the positions monitor, the quote-line settings changed
// through the Real Server Settings dialog, and the broker offset moved on
// the terminal's clock under open positions and an opened Trade History.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QSignalBlocker>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "local_meta/activity_gate.h"
#include "local_meta/pollers.h"
#include "local_meta/time_sync.h"
#include "platform/plot/infinite_line.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/darid_izor_connection.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/shell/theme.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/trading/risk_trades.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace darid_izor_quotes_test {

// Runs a quotes poller thread against a simulated terminal and checks what reaches the chart
// panels. Ticks set on the terminal are read by the poller, reported to the window's thread as
// snapshots, kept in a cache by symbol, and painted as spread text, ask line and bid override. The
// fixture builds the window and a connected account but starts no poller, so a test either calls
// start() and waits, or hands quotes straight to the quotes object. The panels are indexed the
// same way throughout: 0 and 1 show EURUSD, 2 shows GBPUSD.
constexpr int WAIT_MS = 10000;
// The same id is spelled out in the account key "darid-izor:local:5" further down, so the two have
// to change together.
constexpr long long ACCOUNT = 5;
constexpr const char* KEY = "trade-account:darid-izor:local:5";
constexpr qint64 HOUR_S = 3600;

// The point follows from the digits: 5 digits give 0.00001 and 3 give 0.001. The spread texts the
// tests expect are counted in these points.
Json symbol_row(const std::string& name, int digits) {
  const double point = std::pow(10.0, -digits);
  return Json{{"name", name},   {"digits", digits}, {"point", point}, {"trade_tick_size", point},
              {"select", true}, {"visible", true}};
}

// Panel, monitor and quotes accessors dereference without checks. They rely on the assertions in
// SetUp, which end a test before its body runs if a piece is absent.
class LocalMetaQuotesTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // EURUSD.X is known to both the store and the terminal but gets no tick here, so it can stand
    // for a symbol that differs from EURUSD only by its suffix.
    const std::vector<std::string> names{"EURUSD", "GBPUSD", "USDJPY", "EURUSD.X"};
    std::vector<std::pair<std::string, Json>> catalog;
    for (const std::string& name : names) catalog.emplace_back(name, Json::object());
    ASSERT_TRUE(store->replace_symbols(catalog).ok);
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    sim->terminal->set_symbols(Json::array({symbol_row("EURUSD", 5), symbol_row("GBPUSD", 5),
                                            symbol_row("USDJPY", 3), symbol_row("EURUSD.X", 5)}));
    // Spreads in points: EURUSD 0.00012 / 0.00001 = 12, GBPUSD 0.00015 / 0.00001 = 15, USDJPY
    // 0.012 / 0.001 = 12.
    tick("EURUSD", 1.08500, 1.08512);
    tick("GBPUSD", 1.26400, 1.26415);
    tick("USDJPY", 150.100, 150.112);
    sim->terminal->set_broker_utc_offset_seconds(2 * HOUR_S);
    // The gate is reached through free functions and is not part of this fixture, so its state can
    // carry over from an earlier test. It has to accept work again before the account is
    // connected.
    if (!local_meta_activity_accepting()) {
      ASSERT_GT(resume_local_meta_activity(), 0);
    }
    // The bars and broker times below are built from the system time, so the manual clock has to
    // leave its fixed start value before the window is created on it.
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());

    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    // Counts reloads of any chart. It must be in the options before the window is constructed, and
    // SetUp later waits for one reload per chart.
    options.on_chart_reload = [this](int, bool, bool, const std::string&) { ++reloads; };
    window = std::make_unique<MainWindow>(*store, options);
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    const auto plan = store->create_plan("Quotes", "HC3");
    ASSERT_TRUE(plan.ok) << plan.error;
    for (int slot = 0; slot < 3; ++slot)
      ASSERT_TRUE(store->set_plan_chart(plan.data, slot, slot < 2 ? "EURUSD" : "GBPUSD", "M1"));
    MainWindowTestAccess::activate_plan(*window, plan.data);
    MainWindowTestAccess::attach_bodies(*window);
    // panel(i) indexes this list without a bounds check, so a wrong count must stop the test here.
    ASSERT_EQ(window->chart_panels().size(), 3u);
    test::connect_darid_izor_account(*window, *store, *sim, ACCOUNT);
    ASSERT_TRUE(monitor() && monitor()->local_meta_quotes());
    window->resize(1500, 900);
    window->show();
    // The shown window reloads its charts once, which would take away what a test drew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads >= 3; }, WAIT_MS));
    // Symbols, selection and bars are set only after the initial reloads, which would otherwise
    // replace them.
    for (int i = 0; i < 3; ++i) {
      ChartPanel* p = panel(i);
      p->set_symbols({"EURUSD", "GBPUSD", "USDJPY", "EURUSD.X"});
      p->set_selection(i < 2 ? "EURUSD" : "GBPUSD", "M1");
      ASSERT_TRUE(p->set_bars(bars_from_json(bars(i < 2 ? 1.0849 : 1.2639))));
    }
  }
  void TearDown() override {
    // The window goes first because it works on the store, the clock, the scheduler and the
    // simulated terminal. Its background threads are then waited for and pending deferred
    // deletions carried out, and only after that do the terminal and the store go.
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.reset();
    test::TempStoreTest::TearDown();
  }

  // Makes 120 one-minute bars ending at the current minute: bar 119 is stamped `end`, bar 0 is
  // stamped 119 minutes earlier. The last close is deliberately not the bid: for 1.0849 it is
  // 1.0849 * (1 + 0.0004 * sin(17)), about 1.08448, while the EURUSD bid is 1.08500. A price text
  // of 1.08500 therefore comes from the quote and not from the bars.
  static Json bars(double close) {
    Json out = Json::array();
    const qint64 end = QDateTime::currentSecsSinceEpoch() / 60 * 60;
    for (int i = 0; i < 120; ++i) {
      const double mid = close * (1.0 + 0.0004 * std::sin(i / 7.0));
      out.push_back(Json{{"time", end - 60 * (119 - i)},
                         {"open", mid},
                         {"high", mid * 1.0002},
                         {"low", mid * 0.9998},
                         {"close", mid}});
    }
    return out;
  }
  // A tick stamped by the terminal at each read, or fixed at `time_msc`.
  void tick(const std::string& symbol, double bid, double ask, qint64 time_msc = 0) {
    Json row{{"bid", bid}, {"ask", ask}, {"last", 0.0}};
    if (time_msc > 0) row["time_msc"] = time_msc;
    sim->terminal->set_tick(symbol, row);
  }

  ChartPanel* panel(int i) const { return window->chart_panels()[static_cast<std::size_t>(i)]; }
  PositionsMonitor* monitor() const { return window->positions_monitor(); }
  DaridIzorQuotes& quotes() const { return *monitor()->local_meta_quotes(); }
  // The assertion returns only from this helper, not from the calling test, so a failed start is
  // also followed by failures in the caller. Calling it while pollers run is allowed and acts as
  // another tick of the monitor.
  void start() { ASSERT_TRUE(monitor()->start_local_meta_pollers(ACCOUNT).ok); }
  // Qt events are processed in real time, which lets the poller's reports in, while advance(0)
  // runs timers already due without moving the manual clock. Waiting therefore uses up none of a
  // delay that a test measures to the millisecond.
  bool wait(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          scheduler.advance(0);
          return done();
        },
        WAIT_MS);
  }

  QString spread(int i) const { return panel(i)->real_server_spread_text(); }
  // A line that was never created counts as not shown. The price and color readers below have no
  // such check, so they are for panels where this already holds.
  bool ask_shown(int i) const {
    const plot::InfiniteLine* line = panel(i)->view()->price_lines().ask_price_line();
    return line && line->isVisible();
  }
  double ask_price(int i) const { return panel(i)->view()->price_lines().ask_price_line()->value(); }
  QString ask_color(int i) const {
    return panel(i)->view()->price_lines().ask_price_line()->pen().color().name();
  }
  // Empty while no bid stands in for the last price.
  std::optional<double> bid_override(int i) const { return panel(i)->view()->price_lines().override_price(); }
  QString last_price_text(int i) const {
    return panel(i)->view()->price_lines().last_price_overlay()->price_text();
  }
  // Spread, ask line and bid override must all be there, so a wait on this does not end on a
  // half-painted panel.
  bool quoted(int i, const char* spread_text) const {
    return spread(i) == spread_text && ask_shown(i) && bid_override(i).has_value();
  }
  bool all_shown() const { return quoted(0, "12") && quoted(1, "12") && quoted(2, "15"); }
  // Not the negation of quoted(): a panel whose ask line alone is switched off is neither quoted
  // nor cleared.
  bool cleared(int i) const { return spread(i).isEmpty() && !ask_shown(i) && !bid_override(i); }
  // Counts over the terminal's whole call log. A call without a "name" argument is treated as
  // having an empty one and so matches no symbol.
  int calls(const std::string& operation, const std::string& name) const {
    int n = 0;
    for (const Mt5Call& call : sim->terminal->call_log())
      n += call.operation == operation && call.arguments.value("name", std::string()) == name;
    return n;
  }
  // Threads are recognised by object name, so renaming the poller's thread makes this count zero.
  int quotes_threads() const {
    int n = 0;
    for (QThread* thread : window->background_threads().running())
      n += thread->objectName() == QStringLiteral("darid-izor-quotes-poller");
    return n;
  }
  // The Real Server Settings as the user sets them, through the menu.
  void settings(const std::function<void(QDialog&)>& change) {
    // The hook stays installed after this call, so it holds its own copy of `change`. Callers
    // check the panels right after trigger(), which means the dialog and the repaint have to
    // complete within it.
    prompts->on_exec = [change](QDialog& dialog) {
      change(dialog);
      return int(QDialog::Accepted);
    };
    window->menus().action(CommandId::RealServerSettings)->trigger();
  }
  // Boxes are matched by their visible text. If none matches, nothing is changed and nothing is
  // reported here; the caller's expectations are what fail.
  static void check(QDialog& dialog, const QString& text, bool on) {
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
      if (box->text() == text) box->setChecked(on);
  }
  // The panel's symbol picked in its header, as the user does.
  static void pick_symbol(ChartPanel* p, const QString& symbol) {
    // A panel has several combo boxes. Requiring GBPUSD beside the wanted text singles out the
    // symbol box, and findText matches the whole text with its case, so "EURUSD.m" is not taken
    // for "EURUSD.M".
    for (QComboBox* combo : p->findChildren<QComboBox*>()) {
      const int index = combo->findText(symbol);
      if (index >= 0 && combo->findText(QStringLiteral("GBPUSD")) >= 0) {
        combo->setCurrentIndex(index);
        return;
      }
    }
    ADD_FAILURE() << "no symbol box offers " << symbol.toStdString();
  }
  // For a person to look at: with VANTREL_TEST_HOLD_MS the window stays up in
  // each theme; VANTREL_TEST_SCREENSHOT names the pictures ("-dark", "-light").
  void show_to_a_person() {
    const int hold_ms = qEnvironmentVariableIntValue("VANTREL_TEST_HOLD_MS");
    const QString shot = qEnvironmentVariable("VANTREL_TEST_SCREENSHOT");
    if (hold_ms <= 0 && shot.isEmpty()) return;
    for (const char* theme : {"dark", "light"}) {
      window->theme_family()._on_theme_toggled(std::string(theme) == "dark");
      // At least 300 ms even when only pictures are wanted, so that the new theme is painted
      // before the grab.
      QTest::qWait(std::max(hold_ms, 300));
      if (!shot.isEmpty()) {
        EXPECT_TRUE(window->grab().save(shot + "-" + theme + ".png"));
      }
    }
    window->theme_family()._on_theme_toggled(true);
  }

  // Declared before the scheduler, which is built on it, and before the window, so both outlive
  // the window if members are destroyed in their normal reverse order.
  ManualClock clock{1'700'000'000'000};
  test::ManualScheduler scheduler{clock};
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  int reloads = 0;
};

// ---- what the panels show

TEST_F(LocalMetaQuotesTest, OneThreadPollsEachSymbolOnceAndEveryPanelOfItShowsTheQuote) {
  start();
  ASSERT_TRUE(wait([&] { return all_shown(); }));
  EXPECT_EQ(quotes().pollers_created(), 1);
  EXPECT_EQ(quotes_threads(), 1);
  EXPECT_EQ(quotes().polled_symbols(), (std::vector<std::string>{"EURUSD", "GBPUSD"}));
  // Each pass reads a symbol once, however many charts show it.
  const int eurusd = calls("symbol_info_tick", "EURUSD");
  const int gbpusd = calls("symbol_info_tick", "GBPUSD");
  EXPECT_GT(eurusd, 0);
  // The log may be read in the middle of a pass, when one symbol has been asked and the other not
  // yet, hence the tolerance of one. Polling per chart would show as about twice as many EURUSD
  // calls: 20 against 10 after ten passes.
  EXPECT_LE(std::abs(eurusd - gbpusd), 1);

  for (const int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spread(i), "12");
    EXPECT_DOUBLE_EQ(ask_price(i), 1.08512);
    EXPECT_EQ(ask_color(i), "#a855f7");
    EXPECT_DOUBLE_EQ(bid_override(i).value_or(0), 1.085);
    EXPECT_EQ(last_price_text(i), "1.08500");
  }
  EXPECT_DOUBLE_EQ(ask_price(2), 1.26415);
  EXPECT_EQ(last_price_text(2), "1.26400");
  EXPECT_EQ(quotes().local_meta_last_quotes().size(), 2u);
  // The lookup ignores case, while the kept quote carries the upper-case name.
  EXPECT_EQ(quotes().kept_quote("eurusd").value("symbol", ""), "EURUSD");

  // The chart risk trade sizes a market order from the kept quote.
  auto* execution = window->trade_execution();
  ASSERT_TRUE(execution && execution->risk_trades);
  EXPECT_DOUBLE_EQ(execution->risk_trades->darid_izor_quote("GBPUSD").value("ask", 0.0), 1.26415);
  // The terminal does have a USDJPY tick, but no panel shows that symbol, so it is not polled and
  // nothing is kept for it.
  EXPECT_TRUE(execution->risk_trades->darid_izor_quote("USDJPY").empty());
  show_to_a_person();
}

TEST_F(LocalMetaQuotesTest, AQuoteKeptUnderASuffixedNameLightsOnlyThePanelOfThatName) {
  DaridIzorQuotes& q = quotes();
  const Json quote{{"bid", 1.08500}, {"ask", 1.08512}, {"digits", 5}, {"point", 0.00001}};
  // No poller runs in this test; quotes are handed in directly. EURUSD.X must not be folded into
  // EURUSD, so both EURUSD panels stay empty.
  q._apply_local_meta_quotes_to_panels(Json{{"EURUSD.X", quote}});
  for (const int i : {0, 1, 2}) EXPECT_TRUE(cleared(i)) << i;
  panel(2)->set_selection("EURUSD.X", "M1");
  // The quote was kept although no panel showed its symbol at the time, so a repaint from the
  // cache is enough once panel 2 is switched to it.
  q._refresh_local_meta_quote_panels_from_cache();
  EXPECT_TRUE(cleared(0));
  EXPECT_TRUE(quoted(2, "12"));

  // The key names the symbol, else the quote itself does; a later entry of a symbol wins.
  q._apply_local_meta_quotes_to_panels(Json{{"", Json{{"Symbol", " eurusd "}, {"bid", 1.1}, {"ask", 1.1001}}},
                                            {"EURUSD", Json{{"bid", 1.2}, {"ask", 1.2002}, {"digits", 5}}},
                                            {"GBPUSD", "not a quote"}});
  // " eurusd " is trimmed, upper-cased and merged with EURUSD, and the GBPUSD entry is dropped
  // because it is no object. One quote left also means that the batch replaced the earlier
  // EURUSD.X quote.
  EXPECT_EQ(q.local_meta_last_quotes().size(), 1u);
  // The winning entry has no point, so it comes from the digits: 0.0002 / 0.00001 = 20. The entry
  // it replaced would have given 10.
  EXPECT_EQ(spread(0), "20");
  EXPECT_EQ(spread(1), "20");
  EXPECT_TRUE(cleared(2));

  // Outside a Darid-Izor session every panel clears and nothing is kept.
  window->trade_accounts().set_session(Json(), "", 0, 0);
  // The same kind of quote lights panel 0 while a session is set, so the empty panel here comes
  // from the missing session alone.
  q._apply_local_meta_quotes_to_panels(Json{{"EURUSD", quote}});
  EXPECT_TRUE(cleared(0));
  EXPECT_TRUE(q.local_meta_last_quotes().empty());
}

// ---- the settings

TEST_F(LocalMetaQuotesTest, TheAskLineTurnedOffGoesAtOnceWithoutANewTick) {
  // Ticks that never change: no report follows the first.
  const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
  // A fixed time stamp makes every read return an identical tick, which keeps later polls from
  // repainting the panels and hiding a setting that took no effect.
  tick("EURUSD", 1.08500, 1.08512, now_ms);
  tick("GBPUSD", 1.26400, 1.26415, now_ms);
  start();
  ASSERT_TRUE(wait([&] { return all_shown(); }));
  const int taken = quotes().snapshots_taken();
  settings([](QDialog& dialog) { check(dialog, "show ask line", false); });
  for (const int i : {0, 1, 2}) {
    EXPECT_FALSE(ask_shown(i)) << i;
    EXPECT_TRUE(bid_override(i).has_value()) << i;
  }
  EXPECT_EQ(spread(2), "15");
  // An unchanged count shows that the repaint used the kept quotes and no new report.
  EXPECT_EQ(quotes().snapshots_taken(), taken);

  settings([](QDialog& dialog) { check(dialog, "show ask line", true); });
  EXPECT_TRUE(all_shown());
}

TEST_F(LocalMetaQuotesTest, TheBidOptionTurnedOffWithNoKeptQuoteEndsTheOverridesAndKeepsTheSpreads) {
  const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
  tick("EURUSD", 1.08500, 1.08512, now_ms);
  tick("GBPUSD", 1.26400, 1.26415, now_ms);
  start();
  ASSERT_TRUE(wait([&] { return all_shown(); }));
  // Copied before the cache is emptied, so that it can be applied again further down.
  const Json quotes_seen = quotes().kept_quote("EURUSD");
  // With these flags only the kept quotes go; the panels stay painted. That is the case under
  // test: the setting changes when there is no quote to repaint from, so the bid override has to
  // be ended by itself, leaving spread and ask line alone.
  quotes()._clear_local_meta_quote_panels(false, false, false, true);
  ASSERT_TRUE(quotes().local_meta_last_quotes().empty());
  settings([](QDialog& dialog) { check(dialog, "Show bid line instead of price line", false); });
  for (const int i : {0, 1, 2}) {
    EXPECT_FALSE(bid_override(i).has_value()) << i;
    EXPECT_TRUE(ask_shown(i)) << i;
  }
  EXPECT_EQ(spread(0), "12");
  EXPECT_EQ(spread(2), "15");

  // The same through the repaint from the cache, which every setting change asks for.
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_SHOW_BID_LINE, "1"));
  quotes()._apply_local_meta_quotes_to_panels(Json{{"EURUSD", quotes_seen}});
  ASSERT_TRUE(bid_override(0).has_value());
  quotes()._clear_local_meta_quote_panels(false, false, false, true);
  // Written straight to the store, so nothing repaints until the refresh is called. The text "off"
  // has to be read as switched off, just as "1" above is read as on.
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_SHOW_BID_LINE, "off"));
  quotes()._refresh_local_meta_quote_panels_from_cache();
  EXPECT_FALSE(bid_override(0).has_value());
  EXPECT_EQ(spread(0), "12");
  EXPECT_TRUE(ask_shown(0));
}

// ---- the symbols on screen

TEST_F(LocalMetaQuotesTest, AChangedSymbolGoesToTheSameThreadAndNoSymbolStopsIt) {
  start();
  ASSERT_TRUE(wait([&] { return all_shown(); }));
  // A QPointer becomes null when the thread object is deleted, so it can still be asked at the end
  // of the test, after the poller has been dropped.
  const QPointer<QThread> thread = quotes().quotes_poller();

  pick_symbol(panel(2), "USDJPY");
  ASSERT_EQ(panel(2)->symbol(), "USDJPY");
  // The repaint after the change leaves no GBPUSD line on the panel now showing USDJPY.
  EXPECT_TRUE(cleared(2));
  EXPECT_TRUE(quoted(0, "12"));
  // The list is already exchanged when the pick returns, before any USDJPY tick has arrived.
  EXPECT_EQ(quotes().polled_symbols(), (std::vector<std::string>{"EURUSD", "USDJPY"}));
  ASSERT_TRUE(wait([&] { return quoted(2, "12"); }));
  EXPECT_DOUBLE_EQ(bid_override(2).value_or(0), 150.1);
  EXPECT_EQ(quotes().quotes_poller(), thread.data());
  EXPECT_EQ(quotes().pollers_created(), 1);
  // A symbol that has left the screen loses its kept quote too; otherwise a stale price could
  // still be handed out for it.
  EXPECT_TRUE(quotes().kept_quote("GBPUSD").empty());

  // Symbol boxes without entries: the monitor's next tick stops the poller and clears every panel.
  for (int i = 0; i < 3; ++i)
    for (QComboBox* combo : panel(i)->findChildren<QComboBox*>())
      if (combo->findText(QStringLiteral("EURUSD")) >= 0) {
        // With signals blocked, clearing the box announces no symbol change, so the quotes learn
        // of it only through the monitor's tick below.
        const QSignalBlocker quiet(combo);
        combo->clear();
      }
  ASSERT_TRUE(quotes()._local_meta_visible_quote_symbols().empty());
  // With no symbol visible the same start call ends the poller, and still reports success.
  start();
  EXPECT_EQ(quotes().quotes_poller(), nullptr);
  for (const int i : {0, 1, 2}) EXPECT_TRUE(cleared(i)) << i;
  EXPECT_TRUE(quotes().local_meta_last_quotes().empty());
  // The poller pointer is dropped at once, but the thread finishes in its own time, so its end is
  // waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull() || thread->isFinished(); }, WAIT_MS));
}

// The terminal spells a symbol with a lower-case suffix: a chart switched to
// it keeps that spelling, so its reload and the next change ask the terminal
// for a symbol it knows.
TEST_F(LocalMetaQuotesTest, AChartSwitchedToASuffixedSymbolKeepsTheAccountsSpelling) {
  const std::vector<std::string> listed{"EURUSD", "GBPUSD", "USDJPY", "EURUSD.m"};
  ASSERT_TRUE(window->symbol_scopes().set_cached_symbols_for_account("darid-izor:local:5", listed));
  panel(2)->set_symbols({"EURUSD", "GBPUSD", "USDJPY", "EURUSD.m"});

  pick_symbol(panel(2), "EURUSD.m");
  const auto& pairs = window->chart_lifecycle().symbol_change_pairs();
  ASSERT_TRUE(pairs.count(2));
  // Upper-casing the pick would give "EURUSD.M", which is not in the account's list.
  EXPECT_EQ(pairs.at(2), (std::pair<std::string, std::string>{"EURUSD.m", "M1"}));
}

// ---- the broker clock and failures

TEST_F(LocalMetaQuotesTest, ANewBrokerOffsetMovesTheDrawingsAndRefreshesAnOpenedHistoryOnce) {
  // Opened a minute ago on the broker's clock, two hours ahead of UTC.
  const qint64 broker_open = QDateTime::currentSecsSinceEpoch() + 2 * HOUR_S - 60;
  sim->terminal->set_positions(Json::array({Json{{"ticket", 801},
                                                 {"identifier", 801},
                                                 {"symbol", "EURUSD"},
                                                 {"type", 0},
                                                 {"volume", 0.1},
                                                 {"price_open", 1.0850},
                                                 {"price_current", 1.0851},
                                                 {"sl", 1.0830},
                                                 {"tp", 0.0},
                                                 {"profit", 1.0},
                                                 {"swap", 0.0},
                                                 {"time", broker_open},
                                                 {"magic", 0},
                                                 {"comment", ""}}}));
  // The dock is opened before its fetcher is taken below, because that access is dereferenced
  // without a check for an unbuilt history.
  window->open_bottom_dock(BottomDock::TradeHistory);
  TradeHistoryRefresh& fetch = *window->trade_history_if_built()->fetch();
  start();
  // The position's automatic risk-reward drawing on the first chart; empty: none.
  const auto drawing = [&]() -> Json {
    for (const Json& shape :
         panel(0)->view()->drawing_editor().drawings_payload().value("shapes", Json::array()))
      if (MoneyManagement::_is_auto_rr_shape(shape) && shape["style"].value("ticket", 0LL) == 801)
        return shape;
    return Json::object();
  };
  // An absent drawing gives no value rather than 0, so a wait cannot mistake it for a drawing at
  // time zero.
  const auto drawn_from = [&]() -> std::optional<qint64> {
    const Json shape = drawing();
    return shape.empty() ? std::nullopt : std::optional<qint64>(shape.value("t1", 0LL));
  };
  // The drawing starts at UTC time: the broker's stamp minus 7,200 seconds, which is one minute
  // ago.
  ASSERT_TRUE(wait([&] { return drawn_from() == broker_open - 2 * HOUR_S; }));
  EXPECT_EQ(window->darid_izor_context().last_broker_offset_sec(), 2 * HOUR_S);
  // Fetches from opening the dock and from the first offset have to be over before the baseline is
  // taken, or they would be counted as the refresh for the new offset. The second in between lets
  // a delayed one start.
  ASSERT_TRUE(wait([&] { return !fetch.inflight(); }));
  scheduler.advance(1000);
  ASSERT_TRUE(wait([&] { return !fetch.inflight(); }));

  const long long token = window->trade_history_feature().auto_refresh_token();
  const int fetches = fetch.fetches_started();
  sim->terminal->set_broker_utc_offset_seconds(3 * HOUR_S);
  // The position keeps its broker stamp, so a clock three hours ahead puts its opening one hour
  // earlier in UTC than before.
  ASSERT_TRUE(wait([&] { return drawn_from() == broker_open - 3 * HOUR_S; }));
  EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), token + 1);
  // The token rises at once but the fetch is delayed: one millisecond short of the delay nothing
  // has started, and the last millisecond starts exactly one.
  scheduler.advance(LOCAL_META_BROKER_TIME_REFRESH_DELAY_MS - 1);
  EXPECT_EQ(fetch.fetches_started(), fetches);
  scheduler.advance(1);
  EXPECT_EQ(fetch.fetches_started(), fetches + 1);

  // Later reports with the same offset move nothing and refresh nothing.
  const std::string shape_id = drawing().value("id", std::string());
  const int taken = quotes().snapshots_taken();
  // Three further snapshots give the unchanged offset several chances to trigger a refresh or a
  // redraw. An unchanged shape id shows that the drawing was not replaced.
  ASSERT_TRUE(wait([&] { return quotes().snapshots_taken() >= taken + 3; }));
  EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), token + 1);
  EXPECT_EQ(drawing().value("id", std::string()), shape_id);

  // The account's broker time cache holds the new offset for the next start.
  DaridIzorContext& darid_izor = window->darid_izor_context();
  const Json cached = load_cached_time_context(darid_izor._local_meta_account_time_cache_fields(ACCOUNT));
  EXPECT_EQ(cached.value("broker_utc_offset_sec", 0LL), 3 * HOUR_S);
}

TEST_F(LocalMetaQuotesTest, AFailedPollKeepsTheLastLinesAndARetiredThreadIsNotHeard) {
  start();
  ASSERT_TRUE(wait([&] { return all_shown(); }));
  // The terminal gone from its folder: every read fails until it is back.
  const QString path = QString::fromStdString(sim->terminal_path);
  // Polling depends on the terminal's file being at its path, so renaming it makes the reads fail
  // without touching the ticks.
  ASSERT_TRUE(QFile::rename(path, path + ".gone"));
  // The result is only stored here, and the file is put back before it is asserted, because a
  // failed ASSERT returns from the test at once and would leave the file renamed.
  const bool heard = wait([&] { return quotes().failures_heard() > 0; });
  ASSERT_TRUE(QFile::rename(path + ".gone", path));
  ASSERT_TRUE(heard);
  EXPECT_TRUE(all_shown());

  // Stopped without clearing, the panels keep their lines; a new tick reaches none of them.
  monitor()->stop_local_meta_pollers(false);
  EXPECT_EQ(quotes().quotes_poller(), nullptr);
  const int taken = quotes().snapshots_taken();
  tick("EURUSD", 1.09000, 1.09020);
  // Delivers reports that were queued before the stop. They must be ignored, which the unchanged
  // snapshot count shows.
  QCoreApplication::processEvents();
  EXPECT_EQ(quotes().snapshots_taken(), taken);
  EXPECT_TRUE(all_shown());
  start();
  // A restart creates a second poller and does not revive the stopped one. It picks up the tick
  // set in the meantime: 0.00020 / 0.00001 = 20 points.
  EXPECT_EQ(quotes().pollers_created(), 2);
  ASSERT_TRUE(wait([&] { return quoted(0, "20"); }));
}

}  // namespace darid_izor_quotes_test
}  // namespace vantrel
