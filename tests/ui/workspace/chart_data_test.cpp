// The window's chart data (the feed's slots, bar guard, precision and live
// targets), on a real store in a temporary HOME; the coordinator case runs
// against the local peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include <cmath>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "storage/history_file_store.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/workspace_activation.h"

namespace vantrel {

class MainWindowChartDataAccess {
 public:
  explicit MainWindowChartDataAccess(MainWindow& window) : w(window) {}
  void bars_snapshot(const std::string& symbol, const std::string& tf, const Json& bars) {
    w.chart_data().on_bars_snapshot(QString::fromStdString(symbol), QString::fromStdString(tf), bars);
  }
  void live_tail(const std::string& symbol, const std::string& tf, const Json& bars) {
    w.chart_data().on_live_tail_batch(QString::fromStdString(symbol), QString::fromStdString(tf),
                                      live_tail_from_records(bars));
  }
  void activate_plan(qint64 id) { w.workspace_activation().activate_plan(id); }
  void remove_panels() { w.workspace_activation().clear_container(); }
  bool attach_body(int idx) { return w.workspace_activation().attach_panel_body(idx); }
  void update_stream_targets() { w.chart_data().update_stream_targets(); }
  const auto& stream_targets() const { return w.chart_data().last_stream_targets(); }
  chart_loading::Precision precision(const std::string& symbol, double close) const {
    return w.chart_data().precision_for(symbol, close);
  }
  void load_all(const std::string& reason) { w._load_all_panels(reason); }
  bool loader_active() const { return w.chart_data().loader_active(); }
  std::size_t live_states() const { return w.chart_data().live_bar_state().size(); }

  MainWindow& w;
};

namespace chart_data_test {

using ChartDataTest = test::TempStoreTest;

MainWindow::Options quiet(bool without_coordinator = false) {
  MainWindow::Options options;
  options.start_collaborators = false;
  options.fail_coordinator_construction = without_coordinator;
  return options;
}

Json m1_bar(qint64 time, double close) {
  return {{"time", time},       {"open", close},  {"high", close + 0.5},
          {"low", close - 0.5}, {"close", close}, {"volume", 1.0}};
}

std::optional<Bar> stored_at(CandleStore& store, qint64 time) {
  const auto bars = store.get_bars(":XAUUSD", "M1", time);
  if (!bars.ok || bars.data.empty() || bars.data.front().time != time) return std::nullopt;
  return bars.data.front();
}

TEST_F(ChartDataTest, WithoutACoordinatorTheSlotsLoadTheChart) {
  MainWindow window(*store, quiet(true));
  MainWindowChartDataAccess access(window);
  ASSERT_FALSE(access.loader_active());
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_EQ(panel->symbol(), "XAUUSD");
  ASSERT_TRUE(access.attach_body(0));

  const qint64 now = QDateTime::currentSecsSinceEpoch() / 60 * 60;
  Json snapshot = Json::array();
  for (int i = 400; i >= 1; --i) snapshot.push_back(m1_bar(now - 60 * i, 2000.0 + i));
  snapshot.push_back(m1_bar(now + 3600, 1.0));  // opens in the future: dropped
  access.bars_snapshot(":XAUUSD", "M1", snapshot);
  ASSERT_TRUE(panel->view());
  EXPECT_EQ(panel->view()->bars().all().size(), 300u);
  const auto stored = store->get_bars(":XAUUSD", "M1");
  ASSERT_TRUE(stored.ok);
  ASSERT_EQ(stored.data.size(), 300u);
  EXPECT_EQ(stored.data.front().time, now - 300 * 60);
  EXPECT_EQ(stored.data.back().time, now - 60);
  EXPECT_TRUE(panel->accepts_live_feed_packets());

  // The forming bar becomes the pair's live bar.
  access.live_tail(":XAUUSD", "M1", Json::array({m1_bar(now, 2100.0)}));
  ASSERT_TRUE(stored_at(*store, now));
  EXPECT_FALSE(stored_at(*store, now)->confirmed);
  EXPECT_EQ(stored_at(*store, now)->source, "live");
  EXPECT_EQ(access.live_states(), 1u);

  // Over two bar lengths older than it: dropped.
  access.live_tail(":XAUUSD", "M1", Json::array({m1_bar(now - 181, 999.0)}));
  EXPECT_FALSE(stored_at(*store, now - 181));
  access.live_tail(":XAUUSD", "M1", Json::array({m1_bar(now - 240, 999.0)}));
  EXPECT_NE(stored_at(*store, now - 240)->close, 999.0);

  // Mature: stored as confirmed recovery.
  access.live_tail(":XAUUSD", "M1", Json::array({m1_bar(now - 120, 555.0)}));
  const auto mature = stored_at(*store, now - 120);
  ASSERT_TRUE(mature);
  EXPECT_EQ(mature->close, 555.0);
  EXPECT_TRUE(mature->confirmed);
  EXPECT_EQ(mature->source, "live_recovery");

  // Another pair's snapshot leaves the panel alone (the live bar made 301).
  ASSERT_EQ(panel->view()->bars().all().size(), 301u);
  access.bars_snapshot(":EURUSD", "M1", Json::array({m1_bar(now - 60, 1.1)}));
  EXPECT_EQ(panel->view()->bars().all().size(), 301u);
}

TEST_F(ChartDataTest, EveryPanelGetsItsOwnStreamId) {
  MainWindow window(*store, quiet());
  MainWindowChartDataAccess access(window);
  access.update_stream_targets();
  ASSERT_EQ(access.stream_targets().size(), 1u);
  const std::string first_id = access.stream_targets().begin()->first;
  EXPECT_EQ(first_id.rfind("chart-", 0), 0u);
  EXPECT_NE(first_id, "chart-0");

  // Ids stay on their panels.
  access.update_stream_targets();
  EXPECT_EQ(access.stream_targets().count(first_id), 1u);

  const auto plan = store->create_plan("Pair twice", "HC2");
  ASSERT_TRUE(plan.ok);
  for (int slot : {0, 1}) ASSERT_TRUE(store->set_plan_chart(plan.data, slot, "XAUUSD", "M1"));
  access.activate_plan(plan.data);
  ASSERT_EQ(window.chart_panels().size(), 2u);
  access.update_stream_targets();
  ASSERT_EQ(access.stream_targets().size(), 2u) << "two panels on one pair";
  for (const auto& [id, pair] : access.stream_targets()) {
    EXPECT_EQ(pair, (std::pair<std::string, std::string>{":XAUUSD", "M1"})) << id;
    EXPECT_NE(id, first_id) << "new panels, new ids";
  }

  access.remove_panels();
  access.update_stream_targets();
  EXPECT_TRUE(access.stream_targets().empty()) << "an empty mapping is still sent";
}

TEST_F(ChartDataTest, PrecisionFromMetadataElseFromThePrice) {
  MainWindow window(*store, quiet());
  MainWindowChartDataAccess access(window);
  struct Case {
    const char* symbol;
    double close;
    int digits;
    double min_move;
  };
  const Case without_metadata[] = {
      {":EURUSD", 0.0, 5, 0.00001}, {":EURUSD", 120.0, 5, 0.00001}, {":XYZ", 1.2345, 5, 0.00001},
      {":XYZ", 5.0, 3, 0.001},      {":XYZ", 49.99, 3, 0.001},      {":XYZ", 50.0, 2, 0.01},
      {":XYZ", 0.0, 2, 0.01},       {":XYZ", -1.0, 2, 0.01},
  };
  for (const Case& c : without_metadata) {
    const chart_loading::Precision p = access.precision(c.symbol, c.close);
    EXPECT_EQ(p.digits, c.digits) << c.symbol << " " << c.close;
    EXPECT_DOUBLE_EQ(p.min_move, c.min_move) << c.symbol << " " << c.close;
  }
  ASSERT_TRUE(store->replace_chart_symbol_metadata(
      {Json{{"symbol", "XYZ"}, {"digits", 3}, {"point", 0.001}, {"point_value_usd", 1.0}}}));
  // Synced from another data server: ignored.
  store->set_state(STATE_KEY_CHART_METADATA_SYNC_BASE, "https://elsewhere.example/backend/api");
  EXPECT_EQ(access.precision(":XYZ", 1.1).digits, 5);
  store->set_state(STATE_KEY_CHART_METADATA_SYNC_BASE, window.api_base_url() + "/");
  const chart_loading::Precision p = access.precision(":XYZ", 1.1);
  EXPECT_EQ(p.digits, 3);
  EXPECT_DOUBLE_EQ(p.min_move, 0.001);
}

// The window with its collaborators, the local peer its site and data server.
struct PeerWindow {
  explicit PeerWindow(CandleStore& store) {
    (void)config::set_server_default(peer.base_url());
    MainWindow::Options options;
    options.start_collaborators = true;
    window = std::make_unique<MainWindow>(store, options);
  }

  test::LocalPeer peer;
  // Declared before the override, so the old default is put back after it is gone.
  struct Restore {
    std::string base;
    ~Restore() { (void)config::set_server_default(base); }
  } restore{config::get_server_default()};
  test::ScopedEnv site{"VANTREL_SITE_BASE_OVERRIDE", peer.base_url()};
  std::unique_ptr<MainWindow> window;
};

TEST_F(ChartDataTest, WithTheCoordinatorTheHistoryBatchRendersAndTheSnapshotDoesNot) {
  PeerWindow setup(*store);
  MainWindow& window = *setup.window;
  const test::LocalPeer& peer = setup.peer;
  MainWindowChartDataAccess access(window);
  ASSERT_TRUE(access.loader_active());
  ASSERT_EQ(window.api_base_url(), peer.api_base());
  ChartPanel* panel = window.chart_panels().at(0);
  panel->set_selection("EURUSD", "M1");
  window.show();  // chart bodies are made once the window is up
  access.load_all("load");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return panel->view() && panel->view()->bars().symbol() == "EURUSD" &&
               !panel->view()->bars().all().empty();
      },
      20000));
  const std::size_t shown = panel->view()->bars().all().size();
  const double close = panel->view()->bars().all().at(shown - 1).close;
  EXPECT_GT(close, 0.5);
  EXPECT_LT(close, 2.0);

  // A snapshot reaching the slot now, with bars the chart never had.
  const Json stray = Json::array({m1_bar(1'600'000'000, 9.0), m1_bar(1'600'000'060, 9.0)});
  access.bars_snapshot(":EURUSD", "M1", stray);
  EXPECT_EQ(panel->view()->bars().all().size(), shown);
  const auto stored = store->get_bars(":EURUSD", "M1", 1'600'000'000);
  ASSERT_TRUE(stored.ok);
  for (const Bar& bar : stored.data) EXPECT_NE(bar.time, 1'600'000'000);
  window.close();
}

// Every bars snapshot the window's feed emits is kept by the replay data
// provider, for a pair no chart shows and with no replay running: in the
// Store and, for the whole days before its newest one, in the loading
// coordinator's day files.
TEST_F(ChartDataTest, EveryFeedSnapshotReachesTheStoreAndTheDayFiles) {
  PeerWindow setup(*store);
  MainWindow& window = *setup.window;
  ASSERT_NE(window.feed(), nullptr);
  ASSERT_NE(window.load_coordinator(), nullptr);
  HistoryFileStore* days = window.load_coordinator()->history_store();
  ASSERT_NE(days, nullptr);

  // Three days and more of bars: at least one whole day before the newest.
  window.feed()->send_chart_handshake(":GBPUSD", "M1", 4500);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto kept = store->get_bars(":GBPUSD", "M1");
        return kept.ok && kept.data.size() >= 4000;
      },
      20000));
  const auto kept = store->get_bars(":GBPUSD", "M1");
  ASSERT_TRUE(kept.ok);
  const qint64 newest_day = HistoryFileStore::latest_day_start(kept.data);
  int complete = 0;
  for (const auto& [day, bars] : HistoryFileStore::split_by_day(kept.data)) {
    const std::string status = days->day_status(":GBPUSD", "M1", day).data.status;
    if (day == newest_day) { EXPECT_NE(status, DAY_STATUS_COMPLETE); }
    if (status == DAY_STATUS_COMPLETE) ++complete;
  }
  EXPECT_GE(complete, 1);
  window.close();
}

// The demo broker prices from the bars the charts push. After the chart
// switches from M1 to H1 only H1 bars come, which opened before the last M1
// bar: the demo quote must still follow the chart, not stay at that M1 close.
TEST_F(ChartDataTest, TheDemoQuoteFollowsTheChartAfterATimeframeSwitch) {
  _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{}));
  struct Uninstall {
    ~Uninstall() { _install_repo(nullptr); }
  } uninstall;
  PeerWindow setup(*store);
  MainWindow& window = *setup.window;
  MainWindowChartDataAccess access(window);
  ASSERT_TRUE(access.loader_active());
  ChartPanel* panel = window.chart_panels().at(0);
  const auto demo = [] { return _repo().data->_live_quote("XAUUSD"); };
  const auto chart_close = [&] { return panel->view()->bars().all().back().close; };
  panel->set_selection("XAUUSD", "M1");
  window.show();
  access.load_all("load");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto q = demo();
        return panel->view() && !panel->view()->bars().all().empty() && q && q->tf == "M1" &&
               q->warmup_count >= 2;
      },
      20000));

  panel->set_selection("XAUUSD", "H1");
  access.load_all("load");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& shown = panel->view()->bars().all();
        return panel->view()->bars().timeframe() == "H1" && shown.size() > 2 &&
               shown.back().time - shown.at(shown.size() - 2).time == 3600;
      },
      20000));
  // The forming H1 bar moves twice a second; the quote keeps up with it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto q = demo();
        return q && q->tf == "H1" && std::fabs(q->last - chart_close()) < 1e-6;
      },
      10000))
      << "demo " << (demo() ? demo()->tf + " " + std::to_string(demo()->last) : "none") << ", chart "
      << chart_close();

  // A half close books the chart's price (no event runs between the reads).
  const Result<Json> opened = demo_order_create_call("demo:1001", "XAUUSD", "buy", Json(0.1));
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::fabs(demo()->last - opened.data["price_open"].get<double>()) > 1e-6; }, 10000));
  const double shown = chart_close();
  const Result<Json> closed =
      demo_position_close_call("demo:1001", to_int_or(opened.data["position"], 0), "XAUUSD", Json(0.05));
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.data.value("retcode", 0), RETCODE_DONE_PARTIAL);
  EXPECT_NEAR(closed.data["price"].get<double>(), shown, 1e-6);
  window.close();
}

}  // namespace chart_data_test
}  // namespace vantrel
