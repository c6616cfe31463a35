// The trade rays on a real three-chart window (EURUSD, EURUSD, GBPUSD):
// position lines on every chart of their symbol, the coalesced flushes on
// a held clock with the pushes counted from the manager's own events,
// profit badges, removals, and the pending-order lines inside each chart's
// drawings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_neighbours.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/plan_window_fixture.h"
#include "support/workspace_alone.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"
#include "ui/trading/tool_modes.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace trade_rays_flush_test {

// Two demo accounts; the monitor's key is "trade-account:" and the selection.
constexpr const char* kAccountA = "trade-account:vantrel:demo:1";
constexpr const char* kAccountB = "trade-account:vantrel:demo:2";
constexpr const char* kSelectionB = "vantrel:demo:2";

// The window's selected account, whose key the positions monitor answers;
// data only trades on none.
void select_account(MainWindow& window, const char* selection) {
  (void)window.trade_accounts()._set_selected_trade_account_state(selection, false);
}

// What the window would answer, with the manager's events kept for counting.
class CountingSources final : public TradeRaysSources {
 public:
  std::vector<std::pair<std::string, Json>> events;
  // The trace events the manager announces.
  void record(TradeRays& rays) {
    QObject::connect(&rays, &TradeRays::trade_latency_traced,
                     [this](const std::string& event, const Json& fields) { events.emplace_back(event, fields); });
  }
  int count(const std::string& event, int chart_id) const {
    int n = 0;
    for (const auto& [name, fields] : events)
      if (name == "trade_rays_" + event && fields.value("chart_id", 0) == chart_id) ++n;
    return n;
  }
};

PositionLinesRequest sell_eurusd(long long ticket, const std::string& account, int chart_id = 1,
                                 std::optional<int> delay = 0) {
  PositionLinesRequest r;
  r.chart_id = chart_id;
  r.symbol = "eurusd";
  r.ticket = ticket;
  r.entry = 1.1;
  r.sl = 1.105;
  r.tp = 1.09;
  r.side = "sell";
  r.volume = 0.25;
  r.account_key = account;
  r.flush_delay_ms = delay;
  return r;
}

class TradeRaysChartsTest : public test::PlanWindowTest {
 protected:
  ManualClock clock;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC3", {{"EURUSD", "M1"}, {"EURUSD", "M5"}, {"GBPUSD", "M1"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 3u);
    select_account(*window, kSelectionB);
  }
  // The position lines a chart's view holds, by id.
  std::map<std::string, Json> lines(int slot) {
    std::map<std::string, Json> out;
    const Json held =
        parse_json(panel(slot).view()->export_trade_positions_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array())) out[shape.value("id", "")] = shape;
    return out;
  }
  // The pending-order lines among a chart's drawings, by id.
  std::map<std::string, Json> pending_lines(int slot) {
    std::map<std::string, Json> out;
    const Json held = parse_json(panel(slot).view()->drawing_editor().export_drawings_state().toStdString())
                          .value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order")
        out[shape.value("id", "")] = shape;
    return out;
  }
  static std::string slug(const std::string& uid) { return trade_rays::uid_slug(uid); }
  // Lets every timer that is due run, for a while.
  static void settle(int ms = 150) {
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

TEST_F(TradeRaysChartsTest, APositionShowsOnEveryChartOfItsSymbolForItsAccount) {
  TradeRays& rays = window->trade_rays();
  rays.create_lines_for_position(sell_eurusd(7, kAccountB));
  const std::string id = "trade-" + slug(std::string(kAccountB) + ":7");
  ASSERT_TRUE(
      wait_until([&] { return lines(0).count(id + "-entry") && lines(1).count(id + "-entry"); }, 10000));
  for (int slot : {0, 1}) {
    const std::map<std::string, Json> shown = lines(slot);
    ASSERT_EQ(shown.size(), 3u) << slot;
    const Json& entry = shown.at(id + "-entry")["style"];
    EXPECT_EQ(entry["text"], "SELL 0.25");
    EXPECT_EQ(entry["profitBadgeText"], "P/L 0.00") << "no profit known yet";
    EXPECT_EQ(entry["profitBadgeStroke"], "#9AA4B2");
    EXPECT_EQ(entry["strokeColor"], "#FFD400");
    EXPECT_EQ(shown.at(id + "-sl")["style"]["strokeColor"], "#FF3B30");
    EXPECT_EQ(shown.at(id + "-tp")["p"], 1.09);
    EXPECT_EQ(shown.at(id + "-sl")["src"], slot) << "the chart it is drawn on";
  }
  EXPECT_TRUE(lines(2).empty()) << "GBPUSD shows none";

  // A position of account A is left out while the charts flush for B; one
  // without any account shows to every account.
  select_account(*window, "vantrel:data-only");
  rays.create_lines_for_position(sell_eurusd(9, {}));
  rays.create_lines_for_position(sell_eurusd(8, kAccountA));
  ASSERT_TRUE(wait_until(
      [&] { return lines(1).count("trade-" + slug(std::string(kAccountA) + ":8") + "-entry"); }, 10000))
      << "flushed for account A";
  select_account(*window, kSelectionB);
  rays.schedule_chart_flush(1, kAccountB, 0);
  rays.schedule_chart_flush(2, kAccountB, 0);
  ASSERT_TRUE(wait_until(
      [&] { return !lines(1).count("trade-" + slug(std::string(kAccountA) + ":8") + "-entry"); }, 10000));
  for (int slot : {0, 1}) {
    const std::map<std::string, Json> shown = lines(slot);
    EXPECT_TRUE(shown.count("trade-ticket-9-entry")) << slot;
    EXPECT_TRUE(shown.count(id + "-entry")) << slot;
    EXPECT_FALSE(shown.count("trade-" + slug(std::string(kAccountA) + ":8") + "-entry")) << slot;
  }
}

TEST_F(TradeRaysChartsTest, ASymbolChangeBringsTheNewSymbolsLines) {
  TradeRays& rays = window->trade_rays();
  rays.create_lines_for_position(sell_eurusd(7, kAccountB));
  ASSERT_TRUE(wait_until([&] { return lines(0).size() == 3; }, 10000));
  panel(2).set_selection("EURUSD", "M1");
  window->chart_lifecycle().on_panel_changed(2, "EURUSD", "M1");
  ASSERT_TRUE(wait_until([&] { return lines(2).size() == 3; }, 10000)) << "the GBPUSD chart turned EURUSD";
}

// A restart: the first poll lays out an open position's lines before the
// panel has a chart body; the body the first show attaches draws them.
TEST_F(TradeRaysChartsTest, LinesLaidOutBeforeTheChartBodyShowOnceItAttaches) {
  close_window();
  window.reset();
  // The same plan again, its bodies left to the window.
  MainWindow::Options options = MainWindowTestAccess::quiet();
  options.clock = &clock;
  window = std::make_unique<MainWindow>(*store, std::move(options));
  select_account(*window, kSelectionB);
  ASSERT_EQ(window->chart_panels().size(), 3u);
  ASSERT_FALSE(panel(0).has_chart_body());
  window->trade_rays().create_lines_for_position(sell_eurusd(7, kAccountB, panel(0).chart_id()));
  settle();
  ASSERT_FALSE(panel(0).has_chart_body()) << "nothing attaches before the show";

  window->show();
  ASSERT_TRUE(wait_until([&] { return panel(0).has_chart_body(); }, 10000));
  const std::string id = "trade-" + slug(std::string(kAccountB) + ":7");
  EXPECT_TRUE(wait_until([&] { return lines(0).count(id + "-entry") > 0; }, 10000));
}

// Counts the positions payloads its chart view is handed.
class CountingTradeLines final : public charting::ChartTradeLines {
 public:
  CountingTradeLines(charting::NativeChartView& view, int& pushes) : ChartTradeLines(view), pushes_(pushes) {}
  void set_trade_positions_state(const Json& state, bool silent) override {
    ++pushes_;
    ChartTradeLines::set_trade_positions_state(state, silent);
  }
  void set_trade_position_shapes(const charting::TradePositionShapes& given, bool silent) override {
    ++pushes_;
    ChartTradeLines::set_trade_position_shapes(given, silent);
  }

 private:
  int& pushes_;
};

// One chart load hands the view its trade lines once, whether the bars come
// from the server's snapshot or from the store (the loads without the
// coordinator, which ask the chart-ready flush), and whether the lines were
// only cached or already laid out (a flush that found no body yet) before
// the body attached.
TEST_F(TradeRaysChartsTest, EachChartLoadPushesItsTradeLinesOnce) {
  const qint64 now = clock.wall_ms() / 1000 / 60 * 60;
  Json bars = Json::array();
  for (qint64 t = now - 50 * 60; t < now; t += 60)
    bars.push_back(
        {{"time", t}, {"open", 1.1}, {"high", 1.101}, {"low", 1.099}, {"close", 1.1}, {"volume", 1.0}});
  const std::string id = "trade-" + slug(std::string(kAccountB) + ":7");
  struct Load {
    const char* name;
    bool cached;
    bool laid_out;
  };
  for (const Load& load : {Load{"the server's snapshot", false, false}, Load{"the store", true, false},
                           Load{"laid out, then the store", true, true},
                           Load{"laid out, then the server's snapshot", false, true}}) {
    SCOPED_TRACE(load.name);
    close_window();
    window.reset();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.fail_coordinator_construction = true;
    window = std::make_unique<MainWindow>(*store, std::move(options));
    select_account(*window, kSelectionB);
    const std::string full = MainWindowTestAccess::full_symbol(*window, "EURUSD");
    // A load that goes to the server after the ones that kept bars.
    if (!load.cached) { ASSERT_TRUE(store->clear_symbol_timeframe_history(full, "M1").ok); }
    ASSERT_EQ(store->get_bars(full, "M1").data.empty(), !load.cached) << "the first load kept its bars";
    ASSERT_FALSE(panel(0).has_chart_body());
    // Into the caches only (the load draws them), or flushed while there is no body.
    window->trade_rays().create_lines_for_position(
        sell_eurusd(7, kAccountB, panel(0).chart_id(), load.laid_out ? std::optional<int>(0) : -1));
    if (load.laid_out) settle();
    int pushes = 0;
    QObject::connect(&window->chart_lifecycle(), &ChartLifecycle::chart_body_attached, window.get(),
                     [&](int slot) {
                       if (slot != 0) return;
                       charting::NativeChartView& view = *panel(0).view();
                       view.set_trade_overlays(std::make_unique<CountingTradeLines>(view, pushes));
                     });
    window->show();
    ASSERT_TRUE(wait_until([&] { return panel(0).has_chart_body(); }, 10000));
    if (!load.cached) {
      settle();
      window->chart_data().on_bars_snapshot(QString::fromStdString(full), QStringLiteral("M1"), bars);
    }
    ASSERT_TRUE(wait_until([&] { return lines(0).count(id + "-entry") > 0; }, 10000));
    settle(300);
    EXPECT_EQ(panel(0).view()->bars().all().size(), 50u);
    EXPECT_EQ(pushes, 1);
  }
}

class TradeRaysFlushTest : public TradeRaysChartsTest {
 protected:
  std::shared_ptr<CountingSources> sources = std::make_shared<CountingSources>();
  std::unique_ptr<TradeRays> rays;
  std::vector<ChartPanel*> panels_override;  // empty: the window's panels

  void SetUp() override {
    TradeRaysChartsTest::SetUp();
    rays = std::make_unique<TradeRays>(deps(sources));
    sources->record(*rays);
    rays->bind(features());
  }
  TradeRaysDeps deps(std::shared_ptr<TradeRaysSources> s) {
    return TradeRaysDeps{*store, clock, panels(), std::move(s), {}};
  }
  // The window's positions monitor (the selected account, the charts of a
  // symbol, the cancel holds), its Pendings book `with_book`, and the
  // pending-order states on the window's lists.
  TradeRaysFeatures features(bool with_book = false) {
    PositionsMonitor* monitor = window->positions_monitor();
    return {.positions_monitor = monitor,
            .pending_orders_dock = with_book && monitor ? monitor->pending_orders_dock() : nullptr,
            .live_lists = &window->trade_accounts().live_trade_lists()};
  }
  std::function<std::vector<ChartPanel*>()> panels() {
    return [this] { return panels_override.empty() ? window->chart_panels() : panels_override; };
  }
  void TearDown() override {
    rays.reset();
    TradeRaysChartsTest::TearDown();
  }
  int flushes(int chart_id) const { return sources->count("flush_enter", chart_id); }
  int pushes(int chart_id) const { return sources->count("set_positions_state_done", chart_id); }
};

TEST_F(TradeRaysFlushTest, SchedulesCoalesceAndUnchangedPayloadsAreNotPushedTwice) {
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, -1));
  settle(100);
  EXPECT_EQ(flushes(1), 0) << "a negative delay only fills the caches";
  EXPECT_TRUE(lines(0).empty());
  rays->flush_position_overlays_now();
  EXPECT_EQ(lines(0).size(), 3u);
  EXPECT_EQ(lines(1).size(), 3u);
  EXPECT_EQ(pushes(1), 1);
  EXPECT_EQ(pushes(3), 1) << "an empty payload for the GBPUSD chart";

  // A second schedule due later rides on the first timer.
  rays->schedule_chart_flush(1, {}, 35);
  rays->schedule_chart_flush(1, {}, 100);
  ASSERT_TRUE(wait_until([&] { return flushes(1) == 1; }, 10000));
  settle(250);
  EXPECT_EQ(flushes(1), 1);
  EXPECT_EQ(pushes(1), 1) << "nothing changed";

  // Delay 0 starts a timer of its own; the second flush has nothing new.
  rays->create_lines_for_position(sell_eurusd(8, {}, 1, -1));
  rays->schedule_chart_flush(1, {}, 35);
  rays->schedule_chart_flush(1, {}, 0);
  ASSERT_TRUE(wait_until([&] { return flushes(1) == 3; }, 10000));
  settle(100);
  EXPECT_EQ(flushes(1), 3);
  EXPECT_EQ(pushes(1), 2);
  EXPECT_EQ(lines(0).size(), 6u);

  // An unchanged payload goes again after a ready flush, and to a new view.
  rays->flush_position_overlays_now({1});
  EXPECT_EQ(pushes(1), 2);
  rays->schedule_chart_ready_flush(1);
  ASSERT_TRUE(wait_until([&] { return pushes(1) == 3; }, 10000));
  // A recreated chart body: the same chart id on a new view object.
  ChartPanel fresh(QStringList{"EURUSD"}, {});
  fresh.set_chart_id(1);
  ASSERT_NE(fresh.view(), nullptr);
  panels_override = {&fresh};
  rays->flush_position_overlays_now({1});
  EXPECT_EQ(pushes(1), 4);
  EXPECT_EQ(parse_json(fresh.view()->export_trade_positions_state().toStdString())->at("shapes").size(), 6u);
  rays->flush_position_overlays_now({1});
  EXPECT_EQ(pushes(1), 4);
  panels_override.clear();
}

// When a chart's body attaches, a flush that found no view runs, as does one
// for a chart whose lines went to an earlier view.
TEST_F(TradeRaysFlushTest, AnAttachedBodyGetsTheLinesLaidOutBeforeIt) {
  const auto shapes = [](ChartPanel& p) {
    return parse_json(p.view()->export_trade_positions_state().toStdString())->at("shapes").size();
  };
  ChartPanel bodyless(QStringList{"EURUSD"}, {}, nullptr, /*defer_view=*/true);
  bodyless.set_chart_id(1);
  panels_override = {&bodyless};
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, 0));
  settle(100);
  EXPECT_EQ(pushes(1), 0) << "no view yet";
  ASSERT_TRUE(bodyless.ensure_chart_body());
  rays->on_chart_view_attached(1);
  ASSERT_TRUE(wait_until([&] { return pushes(1) == 1; }, 10000));
  EXPECT_EQ(shapes(bodyless), 3u);
  rays->on_chart_view_attached(1);
  settle(100);
  EXPECT_EQ(pushes(1), 1) << "its view holds them";

  ChartPanel fresh(QStringList{"EURUSD"}, {});
  fresh.set_chart_id(1);
  panels_override = {&fresh};
  rays->on_chart_view_attached(1);
  ASSERT_TRUE(wait_until([&] { return pushes(1) == 2; }, 10000)) << "a new body of the chart";
  EXPECT_EQ(shapes(fresh), 3u);
  panels_override.clear();
}

TEST_F(TradeRaysFlushTest, ThePayloadTextIsCanonicalWhetherRowsAreBuiltOrReused) {
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, -1));
  PositionLinesRequest sideless = sell_eurusd(8, {}, 2, -1);
  sideless.side.clear();  // its stop loss has no money: "SL"
  rays->create_lines_for_position(sideless);
  const auto canonical = [&] {
    const std::string text = TradeRaysTestAccess::positions_text(*rays, 1, kAccountB);
    EXPECT_EQ(dump_canonical(parse_json(text).value_or(Json())), text);
    return text;
  };
  const std::string first = canonical();
  EXPECT_EQ(parse_json(first)->at("shapes").size(), 6u);
  EXPECT_EQ(canonical(), first) << "reused rows";
  TradeRaysTestAccess::set_profit(*rays, 1, std::string(kAccountB) + ":7", 4.0);
  const std::string changed = canonical();
  EXPECT_NE(changed, first);
  EXPECT_NE(changed.find("P/L +4.00"), std::string::npos);
  EXPECT_NE(changed.find(R"("text":"SL")"), std::string::npos);
  EXPECT_EQ(TradeRaysTestAccess::positions_text(*rays, 2, kAccountA),
            R"({"engine":"native-trade","shapes":[],"v":1})")
      << "another account's positions";
}

// A view whose trade side fails its next pushes.
class FailingOverlays final : public charting::ChartTradeOverlays {
 public:
  int failures = 0;
  int positions = 0;
  int badges = 0;
  void set_trade_positions_state(const Json&, bool) override {
    if (failures > 0 && failures--) throw std::runtime_error("push failed");
    ++positions;
  }
  void set_trade_position_profit_badges(const Json&) override {
    if (failures > 0 && failures--) throw std::runtime_error("badges failed");
    ++badges;
  }
};

TEST_F(TradeRaysFlushTest, AFailedPushIsTriedAgainAndAFailedBadgePushFallsBackToAFullFlush) {
  ChartPanel fresh(QStringList{"EURUSD"}, {});
  fresh.set_chart_id(1);
  auto overlays = std::make_unique<FailingOverlays>();
  FailingOverlays& seen = *overlays;
  fresh.view()->set_trade_overlays(std::move(overlays));
  panels_override = {&fresh};
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, -1));
  seen.failures = 1;
  rays->flush_position_overlays_now({1});
  EXPECT_EQ(pushes(1), 0);
  rays->flush_position_overlays_now({1});
  EXPECT_EQ(seen.positions, 1) << "the same payload again, since the first never arrived";
  EXPECT_EQ(pushes(1), 1);

  seen.failures = 1;
  rays->schedule_profit_badge_flush(1, {}, std::string(kAccountB) + ":7", 0);
  ASSERT_TRUE(wait_until([&] { return flushes(1) == 1; }, 10000)) << "the full flush instead";
  EXPECT_EQ(seen.badges, 0);
  panels_override.clear();
}

// A trade side of its own reads the badges as the payload they make.
TEST_F(TradeRaysFlushTest, AnotherTradeSideGetsTheBadgeUpdatesAsTheirPayload) {
  class Recording final : public charting::ChartTradeOverlays {
   public:
    std::vector<Json> badges;
    void set_trade_position_profit_badges(const Json& state) override { badges.push_back(state); }
  };
  ChartPanel fresh(QStringList{"EURUSD"}, {});
  fresh.set_chart_id(1);
  auto overlays = std::make_unique<Recording>();
  Recording& seen = *overlays;
  fresh.view()->set_trade_overlays(std::move(overlays));
  panels_override = {&fresh};
  std::set<std::string> uids;
  for (const int ticket : {7, 8, 9}) {
    rays->create_lines_for_position(sell_eurusd(ticket, {}, 1, -1));
    uids.insert(std::string(kAccountB) + ":" + std::to_string(ticket));
  }
  const double profits[] = {12.5, -3.0, 0.0};
  int i = 0;
  for (const std::string& uid : uids) TradeRaysTestAccess::set_profit(*rays, 1, uid, profits[i++]);
  TradeRaysTestAccess::flush_badges(*rays, 1, uids);
  ASSERT_EQ(seen.badges.size(), 1u);
  EXPECT_EQ(seen.badges[0], parse_json(TradeRaysTestAccess::badge_updates_text(*rays, 1, uids)).value_or(Json()));
  EXPECT_EQ(seen.badges[0]["updates"].size(), 3u);
  panels_override.clear();
}

TEST_F(TradeRaysFlushTest, ChartsWhoseSyncIsSuspendedGetNoPushUntilItEnds) {
  // A line drag on the first chart, as its view reports it to the tool modes;
  // its end holds the chart a moment longer.
  // The tool modes read the rays through drawings of their own, which hold
  // (without owning) the rays this test builds.
  test::NoMonitoredAccount no_account;
  DrawingsGlue drawings({*store, window->chart_panels(), "db", no_account});
  TradeToolModes modes({&clock, window->chart_panels(), &drawings});
  const auto suspend = [&](bool on) {
    modes.on_chart_trade_tool_mode_changed(0, "trade_line_drag", on);
    if (!on) clock.advance_ms(TradeToolModes::GESTURE_HOLD_MS);
  };
  rays = std::make_unique<TradeRays>(deps(sources));
  drawings.set_trade_rays(std::shared_ptr<TradeRaysManager>(std::shared_ptr<TradeRaysManager>(), rays.get()));
  sources->record(*rays);
  TradeRaysFeatures features = this->features();
  features.tool_modes = &modes;
  rays->bind(std::move(features));
  suspend(true);
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, 0));
  ASSERT_TRUE(wait_until([&] { return flushes(1) >= 2; }, 10000)) << "retried";
  EXPECT_EQ(pushes(1), 0);
  EXPECT_TRUE(lines(0).empty());
  suspend(false);
  ASSERT_TRUE(wait_until([&] { return pushes(1) == 1; }, 10000));
  EXPECT_EQ(lines(0).size(), 3u);

  // Badges marked while suspended wait for its end; those flushed make room
  // for the next round's, which carries its own uids and amounts.
  const std::string uid7 = std::string(kAccountB) + ":7";
  const std::string badge_id = "trade-" + slug(uid7) + "-entry";
  suspend(true);
  TradeRaysTestAccess::set_profit(*rays, 1, uid7, 12.5);
  rays->schedule_profit_badge_flush(1, {}, uid7, 0);
  rays->schedule_profit_badge_flush(1, {}, "ticket:404", 0);
  settle(400);
  EXPECT_EQ(TradeRaysTestAccess::queued_badges(*rays, 1), 2u) << "kept through the retries";
  EXPECT_EQ(sources->count("set_profit_badges", 1), 0);
  suspend(false);
  ASSERT_TRUE(wait_until([&] { return sources->count("set_profit_badges", 1) == 1; }, 10000));
  EXPECT_EQ(lines(0).at(badge_id)["style"]["profitBadgeText"], "P/L +12.50");
  EXPECT_EQ(TradeRaysTestAccess::queued_badges(*rays, 1), 0u);
  for (const double profit : {-3.0, 1234.5}) {
    TradeRaysTestAccess::set_profit(*rays, 1, uid7, profit);
    TradeRaysTestAccess::flush_badges(*rays, 1, {uid7});
  }
  EXPECT_EQ(lines(0).at(badge_id)["style"]["profitBadgeText"], "P/L +1,234.50");
  EXPECT_EQ(TradeRaysTestAccess::queued_badges(*rays, 1), 0u);
}

TEST_F(TradeRaysFlushTest, BadgesTravelAloneAndOnlyForPositionsOfTheChart) {
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, -1));
  rays->create_lines_for_position(sell_eurusd(8, {}, 1, -1));
  rays->flush_position_overlays_now();
  const std::string uid7 = std::string(kAccountB) + ":7";
  const std::string uid8 = std::string(kAccountB) + ":8";
  TradeRaysTestAccess::set_profit(*rays, 1, uid7, 12.5);
  TradeRaysTestAccess::set_profit(*rays, 1, uid8, -3.0);
  for (int i = 0; i < 3; ++i) {
    rays->schedule_profit_badge_flush(1, {}, uid7);
    rays->schedule_profit_badge_flush(1, {}, uid8);
  }
  ASSERT_TRUE(wait_until([&] { return sources->count("set_profit_badges", 1) == 1; }, 10000));
  settle(700);
  EXPECT_EQ(sources->count("set_profit_badges", 1), 1) << "one update for the whole burst";
  EXPECT_EQ(sources->count("profit_badges_scheduled", 1), 1);
  const Json* done = nullptr;
  for (const auto& [name, fields] : sources->events)
    if (name == "trade_rays_set_profit_badges") done = &fields;
  ASSERT_NE(done, nullptr);
  EXPECT_EQ((*done)["update_count"], 2);
  const std::string id = "trade-" + slug(uid7) + "-entry";
  EXPECT_EQ(lines(0).at(id)["style"]["profitBadgeText"], "P/L +12.50");
  EXPECT_EQ(lines(0).at("trade-" + slug(uid8) + "-entry")["style"]["profitBadgeStroke"], "#FF453A");
  EXPECT_EQ(pushes(1), 1) << "no full payload for a profit change";

  // A uid without a meta under the chart gives no record, and no fallback flush.
  const int before = flushes(2);
  rays->schedule_profit_badge_flush(2, {}, uid7, 0);
  rays->schedule_profit_badge_flush(2, {}, "ticket:404", 0);
  settle(150);
  EXPECT_EQ(sources->count("set_profit_badges", 2), 0);
  EXPECT_EQ(flushes(2), before);
}

TEST_F(TradeRaysFlushTest, RemovingRestrictingAndClearingPositions) {
  rays->create_lines_for_position(sell_eurusd(7, {}, 1, -1));
  rays->create_lines_for_position(sell_eurusd(7, {}, 2, -1));
  rays->flush_position_overlays_now();
  EXPECT_EQ(rays->restrict_position_to_chart(7, {}, 0), std::set<int>{});
  EXPECT_EQ(rays->restrict_position_to_chart(0, {}, 2), std::set<int>{});
  EXPECT_EQ(rays->restrict_position_to_chart(7, {}, 2), std::set<int>{1});
  EXPECT_EQ(rays->get_position_snapshot(7)["chart_ids"], Json::array({2}));
  settle(100);
  EXPECT_EQ(lines(0).size(), 3u) << "every EURUSD chart still shows it";
  EXPECT_EQ(lines(1).size(), 3u);

  // The position actions reach the lines through the window's interface.
  TradeRaysManager& manager = *rays;
  manager.refresh_position_lines(7, {}, 1.2, Json());
  ASSERT_TRUE(wait_until([&] { return lines(0).size() == 2; }, 10000)) << "the take profit went";
  EXPECT_EQ(lines(1).at("trade-" + slug(std::string(kAccountB) + ":7") + "-sl")["p"], 1.2);

  const int before = flushes(1) + flushes(2) + flushes(3);
  EXPECT_EQ(rays->remove_position_lines(404), std::set<int>{});
  settle(100);
  EXPECT_EQ(flushes(1) + flushes(2) + flushes(3), before) << "nothing to remove, nothing flushed";
  EXPECT_EQ(manager.remove_position_lines(7, {}, 0), std::set<int>{2});
  ASSERT_TRUE(wait_until([&] { return lines(0).empty() && lines(1).empty(); }, 10000));

  // Clearing empty caches still flushes every open chart.
  rays->clear_all_trade_lines();
  ASSERT_TRUE(wait_until([&] { return flushes(1) > 0 && flushes(2) > 0 && flushes(3) > 0; }, 10000));
}

// ---- pending-order lines, from the window's published order states

TEST_F(TradeRaysChartsTest, PendingOrdersDrawFromTheWindowsOrderStates) {
  TradeRays& rays = window->trade_rays();
  LiveTradeLists& lists = window->trade_accounts().live_trade_lists();
  // A drawing of the user's own stays whatever the pass does.
  panel(0).view()->drawing_editor().set_drawings_state(
      Json::parse(R"({"v":2,"engine":"native","shapes":[{"id":"mine","type":"hline","p":1.2,"style":{}}]})"));
  // The window's states always name their state; the Pendings book reads
  // one without it as placed.
  Json states = {{"draft-1",
                  {{"state", "draft"},
                   {"symbol", "EURUSD"},
                   {"order_kind", "buy_limit"},
                   {"price", 1.095},
                   {"sl", 1.09},
                   {"tp", 1.11},
                   {"side", "buy"},
                   {"volume", 0.1},
                   {"account_key", kAccountB}}}};
  lists.publish_pending_order_states(states);
  PendingOrderLineRequest draft{1, "EURUSD", "draft-1", "buy_limit", 1.095};
  draft.delay_ms = 0;
  rays.create_pending_order_line(draft);
  ASSERT_TRUE(wait_until([&] { return !pending_lines(0).empty(); }, 10000));
  std::map<std::string, Json> shown = pending_lines(0);
  ASSERT_EQ(shown.size(), 1u) << "a draft has its order line only";
  const Json& order = shown.at("pending-draft-1-order");
  EXPECT_EQ(order["style"]["strokeColor"], "#FF3B30");
  EXPECT_EQ(order["style"]["text"], "SET: BUY LIMIT");
  EXPECT_EQ(order["style"]["showSetButtons"], true);
  EXPECT_EQ(order["style"]["setButtonText"], "SET");
  EXPECT_NE(panel(0).view()->drawing_editor().shape_by_id("mine"), nullptr);

  // Placed, it turns blue with its stop loss and take profit; an order
  // bound to chart 2 stays off chart 1.
  states["draft-1"]["state"] = "placed";
  states["draft-1"]["order_ticket"] = 55;
  states["bound-2"] = {{"symbol", "EURUSD"}, {"order_kind", "sell_stop"},
                       {"price", 1.08},      {"state", "placed"},
                       {"chart_id", 2},      {"order_ticket", 56}};
  lists.publish_pending_order_states(states);
  rays.schedule_chart_flush(1, {}, 0);
  rays.schedule_chart_flush(2, {}, 0);
  ASSERT_TRUE(
      wait_until([&] { return pending_lines(0).size() == 3 && pending_lines(1).size() == 4; }, 10000));
  shown = pending_lines(0);
  EXPECT_EQ(shown.at("pending-draft-1-order")["style"]["strokeColor"], "#69C9FF");
  EXPECT_EQ(shown.at("pending-draft-1-order")["style"]["text"], "ORDER: BUY LIMIT");
  EXPECT_EQ(shown.at("pending-draft-1-order")["style"]["order_ticket"], 55);
  EXPECT_EQ(shown.at("pending-draft-1-sl")["p"], 1.09);
  EXPECT_EQ(shown.at("pending-draft-1-tp")["style"]["strokeColor"], "#34C759");
  EXPECT_FALSE(shown.count("pending-bound-2-order"));
  EXPECT_TRUE(pending_lines(1).count("pending-bound-2-order"));
  EXPECT_TRUE(pending_lines(2).empty()) << "GBPUSD";

  // A cancelled order the monitor holds is not drawn while it is still listed.
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_NE(monitor, nullptr);
  monitor->_mark_recently_canceled_pending_hold("bound-2", 56, "EURUSD", kAccountB);
  rays.schedule_chart_flush(2, {}, 0);
  ASSERT_TRUE(wait_until([&] { return !pending_lines(1).count("pending-bound-2-order"); }, 10000));
  EXPECT_EQ(pending_lines(1).size(), 3u);

  // The last orders go, and their lines stay gone over later flushes.
  lists.publish_pending_order_states(Json::object());
  rays.remove_pending_order_line("draft-1");
  ASSERT_TRUE(wait_until([&] { return pending_lines(0).empty() && pending_lines(1).empty(); }, 10000));
  rays.schedule_chart_flush(1, {}, 0);
  settle(100);
  EXPECT_TRUE(pending_lines(0).empty());
  EXPECT_NE(panel(0).view()->drawing_editor().shape_by_id("mine"), nullptr);
}

TEST_F(TradeRaysFlushTest, PendingRowsComeFromTheBookThenTheDraftsAndSkipHeldOrders) {
  window->trade_accounts().live_trade_lists().publish_pending_order_states(
      {{"placed-1", {{"symbol", "EURUSD"}, {"price", 1.09}, {"state", "placed"}, {"order_ticket", 70}}},
       {"draft-2", {{"symbol", "EURUSD"}, {"price", 1.07}, {"order_kind", "sell_limit"}}},
       {"held-3", {{"symbol", "EURUSD"}, {"price", 1.06}, {"state", "placed"}}}});
  // No book yet: every state, drafts and placed ones alike.
  rays->schedule_chart_flush(1, {}, 0);
  window->positions_monitor()->_mark_recently_canceled_pending_hold("held-3", 0, "", kAccountB, 5000);
  ASSERT_TRUE(wait_until([&] { return pending_lines(0).size() == 2; }, 10000));
  EXPECT_TRUE(pending_lines(0).count("pending-placed-1-order"));
  EXPECT_TRUE(pending_lines(0).count("pending-draft-2-order"));
  EXPECT_FALSE(pending_lines(0).count("pending-held-3-order")) << "under a cancel hold";

  // With a book, its rows come first; a second row of the same account and
  // ticket is the same order; placed states outside the book are not drawn.
  rays->bind(features(true));
  window->trade_accounts().live_trade_lists().publish_pending_orders(
      Json::array({Json{{"client_tag", "mt5-order-71"},
                        {"symbol", "EURUSD"},
                        {"price_open", 1.085},
                        {"type_name", "BUY_LIMIT"},
                        {"ticket", 71},
                        {"state", "placed"}},
                   Json{{"client_tag", "copy-71"},
                        {"symbol", "EURUSD"},
                        {"price", 1.085},
                        {"order", 71},
                        {"state", "placed"}}}));
  rays->schedule_chart_flush(1, {}, 0);
  ASSERT_TRUE(wait_until([&] { return !pending_lines(0).count("pending-placed-1-order"); }, 10000));
  const std::map<std::string, Json> shown = pending_lines(0);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.at("pending-mt5-order-71-order")["style"]["text"], "ORDER: BUY LIMIT");
  EXPECT_EQ(shown.at("pending-mt5-order-71-order")["p"], 1.085);
  EXPECT_TRUE(shown.count("pending-draft-2-order"));
  EXPECT_GE(sources->count("drawings_state_done", 1), 2);

  // A pending request that cannot draw anything schedules nothing.
  const int before = flushes(1);
  PendingOrderLineRequest none{1, "EURUSD", "draft-2", "sell_limit", 0.0};
  rays->create_pending_order_line(none);
  none.price = 1.07;
  none.delay_ms = -1;
  rays->create_pending_order_line(none);
  rays->remove_pending_order_line({}, 0);
  settle(150);
  EXPECT_EQ(flushes(1), before);
}

}  // namespace trade_rays_flush_test
}  // namespace vantrel
