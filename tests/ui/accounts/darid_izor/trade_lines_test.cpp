// The Darid-Izor trade lines on the real window: its trade-rays manager
// drawing into real offscreen chart views, the default take profit sent
// through the window's position modify to a loopback relay, and the retry
// and reconcile timers on a manual scheduler.
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/recording_trade_accounts.h"
#include "support/temp_store.h"
#include "trading/money/mm_position_state.h"
#include "trading/money/mm_settings.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {
namespace darid_izor_trade_lines_test {

using test::LoopbackRelayReply;

constexpr const char* KEY = "darid-izor:5";

Json relay_ok(const Json& data) {
  return Json{{"ok", true}, {"data", data}};
}

// A buy at 1.08500 with its stop at 1.08000 and no take profit.
Json buy_row(long long ticket, const std::string& symbol = "EURUSD") {
  return Json{{"ticket", ticket}, {"symbol", symbol}, {"type", 0},       {"price_open", 1.085},
              {"sl", 1.08},       {"tp", 0.0},        {"volume", 0.1},   {"digits", 5},
              {"point", 0.00001}};
}

struct TradeLinesFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    ASSERT_TRUE(store->set_state(
        MONEY_MANAGEMENT_STATE_KEY,
        dump_compact(Json{{"defaults", {{"default_tp", {{"enabled", true}, {"value", 2}}}}}})));
    relay.set_answer([this](const Json& request) {
      std::lock_guard lock(mu);
      if (request.value("cmd", "") == "position.modify" && refuse) return LoopbackRelayReply::of(Json{{"ok", false}, {"error", "refused"}});
      return LoopbackRelayReply::of(relay_ok(Json{{"result", {{"retcode", 10009}}}}));
    });
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    accounts->install(*window);
    window->trade_accounts().set_session(Json("relay-s1"), relay.host(), relay.port(), 3);
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  DaridIzorTradeLines& lines() { return window->local_meta_trade_lines(); }
  TradeRaysManager& rays() { return *window->drawings_glue().trade_rays(); }
  // The window's own panel first, then new ones.
  ChartPanel* panel_for(const std::string& symbol) {
    const std::vector<ChartPanel*> panels = window->chart_panels();
    ChartPanel* panel = used < panels.size() && panels[used] ? panels[used] : MainWindowTestAccess::add_panel(*window);
    ++used;
    panel->ensure_chart_body();
    panel->set_symbols({QString::fromStdString(symbol)});
    panel->set_selection(QString::fromStdString(symbol), "M1");
    return panel;
  }
  std::vector<Json> modifies() const {
    std::vector<Json> out;
    for (const test::LoopbackRelayRequest& request : relay.requests())
      if (request.json.is_object() && request.json.value("cmd", "") == "position.modify") out.push_back(request.json);
    return out;
  }
  void snapshot(const Json& rows) { lines().apply_local_meta_positions_snapshot(KEY, rows); }
  std::string attempt_key(long long ticket) const {
    return DaridIzorTradeLines::_local_meta_default_tp_materialize_key(KEY, ticket);
  }
  bool answered(long long ticket) {
    return QTest::qWaitFor([&] {
      const Json a = lines().materialize_attempt(attempt_key(ticket));
      return a.is_object() && !a.value("inflight", true);
    }, 10000);
  }
  // The take profit the manager caches for the chart; 0 without one, -1 when not cached.
  double cached_tp(int chart_id, long long ticket) {
    const std::optional<Json> levels = rays().cached_position_levels(chart_id, ticket, KEY);
    if (!levels) return -1;
    const Json tp = levels->value("tp", Json());
    return tp.is_number() ? tp.get<double>() : 0.0;
  }
  bool drawn(ChartPanel* panel, long long ticket, const std::string& role) {
    const auto* view_lines = dynamic_cast<const charting::ChartTradeLines*>(&panel->view()->trade_overlays());
    const std::string id = "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, ticket)) + "-" + role;
    return view_lines && view_lines->trade_position_lines().count(id) > 0;
  }

  ManualClock clock{1'700'000'000'000};
  test::ManualScheduler scheduler{clock};
  std::shared_ptr<test::RecordingTradeAccounts> accounts = std::make_shared<test::RecordingTradeAccounts>();
  test::LoopbackRelay relay;
  std::mutex mu;
  bool refuse = false;
  std::size_t used = 0;
  std::unique_ptr<MainWindow> window;
};

TEST_F(TradeLinesFixture, TheDefaultTakeProfitIsSentOnceAndShownOnTheLines) {
  ChartPanel* panel = panel_for("EURUSD");
  Json no_stop = buy_row(602);
  no_stop["sl"] = 0.0;
  snapshot(Json::array({buy_row(601), no_stop}));
  ASSERT_TRUE(answered(601));
  ASSERT_EQ(modifies().size(), 1u);
  EXPECT_EQ(modifies().front().value("position", 0), 601);
  EXPECT_DOUBLE_EQ(modifies().front().value("tp", 0.0), 1.095);
  EXPECT_DOUBLE_EQ(lines()._local_meta_materialized_default_tp_for_ticket(KEY, 601), 1.095);
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(panel, 601, "tp") && drawn(panel, 602, "entry"); }, 10000));
  EXPECT_DOUBLE_EQ(cached_tp(panel->chart_id(), 601), 1.095);
  EXPECT_FALSE(drawn(panel, 602, "tp"));
  // The position without a stop keeps its event: every snapshot looks at it again.
  EXPECT_TRUE(lines().materialize_events().contains(trade_rays::make_uid(KEY, 602)));
  EXPECT_FALSE(lines().materialize_events().contains(trade_rays::make_uid(KEY, 601)));

  // The terminal still lags: nothing is sent again and the lines keep 1.09500.
  for (int i = 0; i < 3; ++i) {
    clock.advance_ms(2000);
    snapshot(Json::array({buy_row(601), no_stop}));
  }
  QTest::qWait(200);
  EXPECT_EQ(modifies().size(), 1u);
  EXPECT_DOUBLE_EQ(cached_tp(panel->chart_id(), 601), 1.095);

  // Once the terminal showed it, a take profit removed there is gone from the lines for good.
  Json shown = buy_row(601);
  shown["tp"] = 1.095;
  snapshot(Json::array({shown}));
  EXPECT_DOUBLE_EQ(lines()._local_meta_materialized_default_tp_for_ticket(KEY, 601), 0.0);
  snapshot(Json::array({buy_row(601)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drawn(panel, 601, "tp") && drawn(panel, 601, "entry"); }, 10000));
  EXPECT_DOUBLE_EQ(cached_tp(panel->chart_id(), 601), 0.0);
  Json state{{"account_key", KEY},     {"ticket", 601},
             {"side", "buy"},          {"default_tp_applied", true},
             {"default_tp_target", 1.095}, {"mm", {{"default_tp_enabled", true}, {"default_tp_value", 2}}}};
  window->money_management()._mm_apply_default_tp_for_state(state, buy_row(601));
  EXPECT_EQ(state.value("default_tp_user_override", false), true);
  QTest::qWait(200);
  EXPECT_EQ(modifies().size(), 1u);
  EXPECT_TRUE(lines().materialize_events().empty());  // 602 closed
}

// Rows written again in place with only their profits and prices moved
// keep what the trade lines found before; a level that moved is taken to
// the lines, and an attempt answered since is confirmed by the take profit
// the rows show.
TEST_F(TradeLinesFixture, RowsRefreshedInPlaceAreLookedAtAgainWhenWhatTheyDecideMoved) {
  ChartPanel* panel = panel_for("EURUSD");
  const auto rows = [](double sl, double tp, double profit, double price, long long ticket = 601) {
    Json row = buy_row(ticket);
    row["sl"] = sl;
    row["tp"] = tp;
    row["profit"] = profit;
    row["price_current"] = price;
    return Json::array({row});
  };
  snapshot(rows(1.08, 1.095, 1.0, 1.086));
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(panel, 601, "tp"); }, 10000));
  for (const double profit : {2.0, 2.5}) {
    lines().refresh_local_meta_positions(KEY, rows(1.08, 1.095, profit, 1.0861));
    lines().materialize_local_meta_positions();
    EXPECT_TRUE(lines().materialize_events().empty());
  }
  const auto cached_sl = [&] {
    const std::optional<Json> levels = rays().cached_position_levels(panel->chart_id(), 601, KEY);
    return levels ? levels->value("sl", Json()) : Json();
  };
  EXPECT_EQ(cached_sl(), 1.08);
  lines().refresh_local_meta_positions(KEY, rows(1.07, 1.095, 3.0, 1.0862));
  lines().materialize_local_meta_positions();
  EXPECT_EQ(cached_sl(), 1.07);

  // An attempt in flight while the rows came, refused afterwards: the next
  // rows, still with their take profit, confirm it.
  refuse = true;
  snapshot(rows(1.07, 0.0, 3.0, 1.0862, 602));
  ASSERT_EQ(lines().materialize_attempt(attempt_key(602)).value("inflight", false), true);
  lines().refresh_local_meta_positions(KEY, rows(1.07, 1.095, 3.5, 1.0863, 602));
  EXPECT_EQ(lines().materialize_attempt(attempt_key(602)).value("inflight", false), true);
  ASSERT_TRUE(answered(602));
  EXPECT_EQ(lines().materialize_attempt(attempt_key(602)).value("confirmed", true), false);
  lines().refresh_local_meta_positions(KEY, rows(1.07, 1.095, 4.0, 1.0864, 602));
  EXPECT_EQ(lines().materialize_attempt(attempt_key(602)).value("confirmed", false), true);
}

TEST_F(TradeLinesFixture, AFailingModifyIsRetriedSixTimesOnTheTimer) {
  panel_for("EURUSD");
  refuse = true;
  snapshot(Json::array({buy_row(611)}));
  ASSERT_TRUE(answered(611));
  ASSERT_EQ(modifies().size(), 1u);
  // A snapshot within 1.5 s sends nothing and arms no second retry.
  clock.advance_ms(500);
  snapshot(Json::array({buy_row(611)}));
  EXPECT_EQ(lines().materialize_attempt(attempt_key(611)).value("retry_count", 0), 1);
  for (std::size_t retry = 1; retry <= 7; ++retry) {
    scheduler.advance(1199 - (retry == 1 ? 500 : 0));
    EXPECT_EQ(modifies().size(), std::min<std::size_t>(retry, 7)) << retry;
    scheduler.advance(1);
    QTest::qWait(50);
    ASSERT_TRUE(answered(611));
    EXPECT_EQ(modifies().size(), std::min<std::size_t>(retry + 1, 7)) << retry;
  }
  EXPECT_EQ(lines().materialize_attempt(attempt_key(611)).value("retry_count", 0), 6);
  EXPECT_FALSE(lines().materialize_attempt(attempt_key(611)).value("ok", true));
}

TEST_F(TradeLinesFixture, TheOwnerChartTakesTheLinesAndAnAliasMaterialisesOnItsChart) {
  ChartPanel* first = panel_for("EURUSD");
  ChartPanel* second = panel_for("EURUSD");
  ASSERT_NE(first->chart_id(), second->chart_id());
  Json owned = buy_row(621);
  owned["tp"] = 1.1;
  ASSERT_TRUE(rays().upsert_position_cache_for_chart(first->chart_id(), owned, KEY));
  owned["chart_id"] = second->chart_id();
  snapshot(Json::array({owned}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(second, 621, "entry"); }, 10000));
  EXPECT_EQ(cached_tp(first->chart_id(), 621), -1);
  EXPECT_DOUBLE_EQ(cached_tp(second->chart_id(), 621), 1.1);
  EXPECT_TRUE(modifies().empty());

  (void)window->trade_accounts()._set_account_broker_symbol_mapping(5, "EURUSD", "EURUSD.m", "darid-izor");
  Json broker = buy_row(622, "EURUSD.m");
  broker["tp"] = 1.1;
  snapshot(Json::array({owned, broker}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(first, 622, "entry"); }, 10000));
  // The rendered check compares symbols exactly: the alias counts for no chart.
  lines().set_local_meta_positions(KEY, Json::array({broker}));
  EXPECT_FALSE(lines()._local_meta_trade_rays_rendered_for_visible_charts());
}

TEST_F(TradeLinesFixture, ALostBodyGetsReconcilePassesUntilItsEntryLineReturns) {
  ChartPanel* panel = panel_for("EURUSD");
  Json row = buy_row(631);
  row["tp"] = 1.1;
  snapshot(Json::array({row}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(panel, 631, "entry"); }, 10000));
  scheduler.advance(5000);  // the first run finds the lines and ends
  ASSERT_FALSE(lines().reconcile_pending());

  // The view loses its lines while the manager still remembers the payload.
  panel->view()->trade_overlays().set_trade_positions_state(Json::object(), true);
  ASSERT_FALSE(drawn(panel, 631, "entry"));
  snapshot(Json::array({row}));
  ASSERT_TRUE(lines().reconcile_pending());
  const long long generation = lines().reconcile_generation();
  // Passes at 80 ms, then 90, 210 and 330 ms apart; no event loop, so no line comes back.
  for (const auto& [wait, attempt] : std::vector<std::pair<int, int>>{{80, 1}, {90, 2}, {210, 3}, {330, 4}}) {
    scheduler.advance(wait - 1);
    EXPECT_EQ(lines().reconcile_attempt(), attempt - 1) << wait;
    scheduler.advance(1);
    EXPECT_EQ(lines().reconcile_attempt(), attempt) << wait;
  }
  // Each pass forced a resend: the next flush delivers the lines again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(panel, 631, "entry"); }, 10000));
  scheduler.advance(450);
  EXPECT_FALSE(lines().reconcile_pending());
  EXPECT_EQ(lines().reconcile_generation(), generation + 1);

  // With no open positions nothing is scheduled and the check passes.
  snapshot(Json::array());
  EXPECT_TRUE(lines()._local_meta_trade_rays_rendered_for_visible_charts());
  EXPECT_FALSE(lines().reconcile_pending());
}

TEST_F(TradeLinesFixture, ADemoChartGetsOnlyTheChartReadyFlushOfItsLines) {
  ChartPanel* panel = panel_for("EURUSD");
  auto* manager = dynamic_cast<TradeRays*>(&rays());
  ASSERT_NE(manager, nullptr);
  PositionLinesRequest request;
  request.chart_id = panel->chart_id();
  request.symbol = "EURUSD";
  request.ticket = 641;
  request.entry = 1.085;
  request.side = "buy";
  request.account_key = "demo:1001";
  manager->create_lines_for_position(request);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->positions_delivered_to(panel->chart_id(), panel->view()); },
                              10000));
  panel->view()->trade_overlays().set_trade_positions_state(Json::object(), true);
  lines()._schedule_trade_overlay_chart_ready_flush(panel, 0);
  EXPECT_FALSE(manager->positions_delivered_to(panel->chart_id(), panel->view()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->positions_delivered_to(panel->chart_id(), panel->view()); },
                              10000));
  EXPECT_TRUE(lines().materialize_events().empty());
  EXPECT_TRUE(modifies().empty());
  EXPECT_FALSE(lines().reconcile_pending());
}

}  // namespace darid_izor_trade_lines_test
}  // namespace vantrel
