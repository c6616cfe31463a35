// A Magic buy limit dragged on the chart of a Darid-Izor account fills into a
// position when the simulated terminal's market comes down to it: the real
// window, the account connected by its real lifecycle, the real pollers,
// and the terminal's clock shared with the window so the test moves time.
#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json.h"
#include "domain/bar_json.h"
#include "local_meta/activity_gate.h"
#include "local_meta/consent.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/darid_izor_connection.h"
#include "support/magic_drag.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/scoped_env.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace darid_izor_limit_fill_test {

// Drives one order from a mouse drag on a chart to a filled position with a take profit, checking
// the terminal's lists, the chart and money management on the way. The fixture writes consent,
// symbols and settings to the store before it builds the window, then gives terminal and window
// the same manual clock. That clock moves only when the test moves it, while the pollers and Qt
// events run in real time, so waits either advance it as they poll or leave it still. Terminal
// times are two hours ahead of UTC, and each crossing between the two applies that offset.
constexpr int WAIT_MS = 15000;
constexpr long long ACCOUNT = 5;
constexpr const char* KEY = "trade-account:darid-izor:local:5";
constexpr qint64 START_MS = 1'765'875'600'000;  // 09:00 UTC
// In price units: 300 points of a five-digit symbol. The take profit expected at the end is twice
// this above the entry.
constexpr double STOP_DISTANCE = 0.003;

// Expects a six-letter pair: "EURUSD" splits into EUR and USD. With 5 digits the point, and so the
// tick size, is 0.00001; with 2 digits it is 0.01.
Json symbol(const std::string& name, const char* path, int digits) {
  const double point = std::pow(10.0, -digits);
  return Json{{"name", name},
              {"path", std::string(path) + "\\" + name},
              {"currency_base", name.substr(0, 3)},
              {"currency_profit", name.substr(3)},
              {"digits", digits},
              {"point", point},
              {"trade_tick_size", point},
              {"trade_tick_value", 1.0},
              {"volume_min", 0.01},
              {"volume_max", 100.0},
              {"volume_step", 0.01},
              {"select", true},
              {"visible", true}};
}

// The terminal's market, moving on the test's clock.
Json scenario() {
  // The offset of 7200 seconds is the one the fixture takes off bar times, and 7,200,000 ms off
  // tick times, to get UTC. A change here must be made in show_chart, ask_reaches and the fill
  // time check as well.
  return Json{
      {"broker_utc_offset_seconds", 7200},
      {"account", Json{{"currency", "USD"},
                       {"balance", 10000.0},
                       {"equity", 10000.0},
                       {"margin", 0.0},
                       {"margin_free", 10000.0},
                       {"profit", 0.0},
                       {"trade_allowed", true},
                       {"trade_expert", true}}},
      {"symbols", Json::array({symbol("EURUSD", "Forex", 5), symbol("XAUUSD", "Metals", 2)})},
      {"market",
       Json{{"tick_ms", 1000},
            {"symbols", Json{{"EURUSD", Json{{"price", 1.085}, {"spread_points", 12}, {"swing_points", 100}}},
                             {"XAUUSD", Json{{"price", 2650.0}, {"spread_points", 30}}}}}}},
      {"constants", Json{{"TIMEFRAME_M1", 1}, {"TIMEFRAME_H1", 16385}}}};
}

// The test's last checks rest on two of these values: default_tp of 2 gives the target of two
// risks, and auto_rr gives the one risk-reward drawing.
Json settings() {
  return Json{
      {"risk_mode", "fixed"},
      {"risk", {{"fixed", {{"value", 100}, {"boost", 0}, {"lot_risk", 0}}}}},
      {"defaults", {{"default_tp", {{"enabled", true}, {"value", 2}}}, {"auto_rr", {{"enabled", true}}}}}};
}

class DaridIzorLimitFill : public test::TempStoreTest {
 protected:
  // Everything the window is to find in the store is written before the window is built. An ASSERT
  // that fails in here ends SetUp early.
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir.isValid());
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store, scenario(), clock);
    if (!local_meta_activity_accepting()) {
      ASSERT_GT(resume_local_meta_activity(), 0);
    }
    // The risk statement accepted when the account was added, on the test's clock.
    const Json record = sim->account_record(ACCOUNT);
    // The consent is built from the account's record, bound to its id, then applied to that same
    // record, which is what gets saved.
    const auto receipt = bind_local_meta_consent_account_id(
        build_local_meta_consent_record(record, "account_add", {}, {}, std::nullopt, clock), ACCOUNT);
    ASSERT_TRUE(receipt);
    ASSERT_TRUE(store->upsert_local_meta_account_cache(apply_local_meta_consent_record(record, *receipt)));
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, dump_compact(settings())));
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    // The collected messages are streamed into later assertions, so a refused or failed order
    // explains itself in the test's output.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages += "\n  " + text.toStdString(); });
    panel = MainWindowTestAccess::add_panel(*window);
    ASSERT_TRUE(panel && panel->view());
    const std::vector<ChartPanel*>& panels = window->chart_panels();
    // The panel's index in the window's list is the slot its signals are wired under.
    const int slot = static_cast<int>(std::find(panels.begin(), panels.end(), panel) - panels.begin());
    ASSERT_TRUE(window->chart_lifecycle().wire_panel_view_signals(panel, slot));
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    // The window's own first chart shows another symbol, so EURUSD's lines have one chart.
    for (ChartPanel* other : window->chart_panels())
      if (other != panel) other->set_selection(QStringLiteral("XAUUSD"), QStringLiteral("M1"));
  }
  // The order matters: the window goes first, then the wait lets its background threads end while
  // the terminal and the store still exist. Deferred deletions run next, and the store, which the
  // window and the install were both built on, goes last.
  void TearDown() override {
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.reset();
    test::TempStoreTest::TearDown();
  }

  // Returns once the positions poller exists, not once it has reported; later waits cover what it
  // delivers.
  void connect_account() {
    test::connect_darid_izor_account(*window, *store, *sim, ACCOUNT);
    PositionsMonitor* monitor = window->positions_monitor();
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->local_meta_poller()->positions_poller() != nullptr; },
                                WAIT_MS));
  }
  // The chart as its terminal has it: the market's last two hours of minutes.
  void show_chart() {
    // Timeframe 1 is the scenario's M1, so 120 bars from position 0 make the two hours.
    const Json rates = sim->terminal->copy_rates_from_pos("EURUSD", 1, 0, 120);
    Json bars = Json::array();
    // Bars are stamped in broker time, in seconds: one stamped 11:00 becomes 09:00 UTC, in line
    // with the test's clock.
    for (const Json& rate : rates)
      bars.push_back({{"time", rate["time"].get<qint64>() - 7200},
                      {"open", rate["open"]},
                      {"high", rate["high"]},
                      {"low", rate["low"]},
                      {"close", rate["close"]}});
    ASSERT_TRUE(panel->set_bars(bars_from_json(bars)));
    window->resize(1400, 900);
    window->show();
    // The test's panel is not in the window's grid: shown on its own, at a chart's size.
    panel->resize(1200, 700);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  }
  // The user's Magic limit drag, which asks the chart for exactly one trade.
  void drag_magic_limit(double entry, double stop) {
    int requests = 0;
    const QMetaObject::Connection counted =
        QObject::connect(panel->view()->chart_bridge(), &charting::NativeChartBridge::magic_trade_requested,
                         window.get(), [&](double e, double s, const QString& type) {
                           ++requests;
                           messages += "\n  request " + std::to_string(e) + " " + std::to_string(s) + " " +
                                       type.toStdString();
                         });
    test::drag_magic(*panel, "limit", entry, stop, 0.00005);
    // The handler captures a local counter by reference, so it must be disconnected before this
    // method returns. The count is then checked for one request, neither none nor a repeat.
    QObject::disconnect(counted);
    ASSERT_EQ(requests, 1) << "from " << entry << " to " << stop;
  }
  // The first tick from now (UTC ms) whose ask is at or below the price.
  std::optional<qint64> ask_reaches(double price, qint64 within_ms) const {
    // Looks ahead on a second terminal with its own clock, so the test's terminal does not move
    // and cannot fill the order early. This relies on the same scenario giving the same prices at
    // the same times.
    ManualClock reading_clock{START_MS};
    Json same = scenario();
    same["accounts"] = Json::array({Json{{"login", 111}}});
    SimulatedMt5Terminal reading(same, reading_clock);
    if (!reading.initialize({"terminal64.exe", {}, {}, 1000})) return std::nullopt;
    // Steps by the scenario's tick length of 1000 ms, both ends included, so that no tick is
    // passed over.
    for (qint64 at = clock.wall_ms(); at <= clock.wall_ms() + within_ms; at += 1000) {
      reading_clock.set_wall_ms(at);
      const Json tick = reading.symbol_info_tick("EURUSD");
      // A buy fills on the ask, so that side is compared. The time returned is the tick's own
      // stamp brought back to UTC.
      if (tick["ask"].get<double>() <= price) return tick["time_msc"].get<qint64>() - 7'200'000;
    }
    // Empty means the price was not reached in the window of time; a terminal that did not
    // initialise gives empty too.
    return std::nullopt;
  }
  // Waits while the window's time passes five times as fast as the test's:
  // its holds and spacings run out as they would for a user.
  template <class Done>
  bool while_time_passes(Done done, int timeout_ms = WAIT_MS) {
    return QTest::qWaitFor(
        [&] {
          // Runs at each poll, about every 10 ms, which makes the factor of five: a full 15 second
          // wait passes some 75 seconds of window time. The market moves along with it, so prices
          // read before such a wait may be out of date after it.
          clock.advance_ms(50);
          return done();
        },
        timeout_ms);
  }
  std::string line_id(long long ticket, const char* role) const {
    return "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, Json(ticket))) + "-" + role;
  }
  // Both the entry and the stop loss line must be there; the take profit line is not asked for, as
  // the target is checked on the terminal.
  bool position_drawn(long long ticket) const {
    const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&panel->view()->trade_overlays());
    return lines && lines->trade_position_lines().count(line_id(ticket, "entry")) &&
           lines->trade_position_lines().count(line_id(ticket, "sl"));
  }
  int pending_lines() const {
    int n = 0;
    const Json held =
        parse_json(panel->view()->drawing_editor().export_drawings_state().toStdString()).value_or(Json());
    // Pending orders are recognised by the tag in the shape's style; a shape without a style or
    // tag counts as zero.
    for (const Json& shape : held.value("shapes", Json::array()))
      n += shape.value("style", Json::object()).value("tag", "") == "trade_pending_order";
    return n;
  }
  int risk_reward_drawings(long long ticket) const {
    int n = 0;
    for (const Json& shape :
         panel->view()->drawing_editor().drawings_payload().value("shapes", Json::array()))
      n += MoneyManagement::_is_auto_rr_shape(shape) &&
           shape.value("style", Json::object()).value("ticket", 0LL) == ticket;
    return n;
  }
  // Reads the monitor's rows, not the terminal's, so true means that a poll has already carried
  // the position into the window.
  bool live_trades_show(long long ticket) const {
    for (const Json& row : *window->positions_monitor()->live_trades_positions())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  }

  // Members are initialised in this order: the environment variable needs the directory's path,
  // and the clock must outlive the terminal and window that use it.
  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
  ManualClock clock{START_MS};
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  std::unique_ptr<MainWindow> window;
  ChartPanel* panel = nullptr;
  std::string messages;  // the status bar's, as they came
  // A box the window should not show fails the test instead of holding it.
  test::ModalAnswerer<QMessageBox> boxes{[this](QMessageBox& box) {
    ADD_FAILURE() << "a message box: " << box.text().toStdString();
    box.done(0);
  }};
};

TEST_F(DaridIzorLimitFill, AMagicLimitFillsIntoAPositionWithItsPlan) {
  connect_account();
  show_chart();
  // The entry lies 40 points under the ask, which makes the order a limit that waits. With an ask
  // of 1.08500 it is 1.08460, and the stop 1.08160.
  const double ask = sim->terminal->symbol_info_tick("EURUSD")["ask"].get<double>();
  const double entry = ask - 0.0004;
  drag_magic_limit(entry, entry - STOP_DISTANCE);

  // Placed: the terminal lists the order and the chart draws it.
  ASSERT_TRUE(while_time_passes([&] { return sim->terminal->orders_get({}).size() == 1; })) << messages;
  const Json order = sim->terminal->orders_get({})[0];
  const long long ticket = order["ticket"].get<long long>();
  // Price and stop are read back from the order because the drag may land up to 0.00005 off; the
  // exact comparisons below use the terminal's values.
  const double price = order["price_open"].get<double>();
  const double sl = order["sl"].get<double>();
  EXPECT_EQ(order["type"], 2) << "a buy limit";
  EXPECT_NEAR(price, entry, 0.00005);
  EXPECT_NEAR(sl, entry - STOP_DISTANCE, 0.00005);
  ASSERT_TRUE(while_time_passes([&] { return pending_lines() > 0; }))
      << messages << "\n"
      << panel->view()->drawing_editor().export_drawings_state().toStdString();
  // The waits above moved the market too, so this confirms that the order is still only pending.
  EXPECT_TRUE(sim->terminal->positions_get({}).empty());

  // The market comes down to it: time moves to a few seconds before, then a second at a time.
  const std::optional<qint64> reached = ask_reaches(price, 3 * 3'600'000);
  ASSERT_TRUE(reached) << "the market does not come down to " << price;
  // Stopping three seconds short keeps the order pending across the jump, so a one-second step
  // causes the fill and its time can be checked exactly.
  clock.set_wall_ms(*reached - 3000);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Time stands still once the order has left the list, while the poller brings in the
        // position. Otherwise every further poll would push the market on by a second.
        if (!sim->terminal->orders_get({}).empty()) clock.advance_ms(1000);
        return live_trades_show(ticket);
      },
      WAIT_MS))
      << messages << "orders " << sim->terminal->orders_get({}).dump() << " positions "
      << sim->terminal->positions_get({}).dump();
  // The position is found under the order's ticket, which it keeps after the fill.
  const Json position = sim->terminal->positions_get({"", ticket})[0];
  EXPECT_EQ(position["price_open"], price) << "filled at its price";
  // The position's time is broker time, hence the two hours added to the UTC tick.
  EXPECT_EQ(position["time_msc"].get<qint64>(), *reached + 7'200'000);

  // Its lines replace the order's, and money management takes it with its plan.
  ASSERT_TRUE(while_time_passes([&] { return position_drawn(ticket) && pending_lines() == 0; }));
  const std::string uid = std::string(KEY) + ":" + std::to_string(ticket);
  ASSERT_TRUE(while_time_passes([&] { return risk_reward_drawings(ticket) == 1; }))
      << window->money_management().position_state(uid).dump();
  // The state must hold the order's own entry and stop and the kind "magic", which shows that the
  // plan followed the order into the position.
  const Json state = window->money_management().position_state(uid);
  EXPECT_DOUBLE_EQ(state.value("entry", 0.0), price);
  EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), sl);
  EXPECT_EQ(state.value("open_trade_kind", ""), "magic");
  // With a price of 1.08460 and a stop of 1.08160 the risk is 0.00300, so the target is 1.09060.
  // The check allows two points either way.
  const double target = price + 2 * (price - sl);
  ASSERT_TRUE(while_time_passes([&] {
    const Json rows = sim->terminal->positions_get({"", ticket});
    return rows.size() == 1 && std::abs(rows[0]["tp"].get<double>() - target) < 0.00002;
  })) << "the default take profit of two risks on the terminal's position: "
      << sim->terminal->positions_get({}).dump();
  // Also looks in the store, as the state read above came from the running window. A missing or
  // unreadable entry contains no uid and fails the check.
  const Json stored = parse_json(store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{}")).value_or(Json());
  EXPECT_NE(stored.dump().find(uid), std::string::npos) << stored.dump();
}

}  // namespace darid_izor_limit_fill_test
}  // namespace vantrel
