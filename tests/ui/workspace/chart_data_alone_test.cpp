// The chart data on its own, without a window: real chart panels on a real
// store, the real lifecycle, and the data-proxy feed asking the local peer on
// 127.0.0.1 for history, its news connected as the window connects it. No
// coordinator is built, so the chart data draws the snapshots itself.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/workspace/chart_symbol_metadata.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "local_meta/chart_feed_fields.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/replay/replay_feature.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/view_states.h"

namespace vantrel {
namespace chart_data_alone_test {

class Replay final : public ChartContextGate {
 public:
  bool confirm_chart_context_change(int, const std::string&) override { return true; }
};

class ChartDataAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    peer = std::make_unique<test::LocalPeer>();
    feed = make_feed();
    view_states =
        std::make_unique<ViewStates>(ViewStates::Dependencies{*store, panels, [](int) {}, [](int) {}, [] {}});
    data = std::make_unique<ChartData>(ChartData::Dependencies{
        .store = *store,
        .clock = system_clock(),
        .panels = panels,
        .panel_ports = ports,
        .view_states = *view_states,
        .selected_account = selected,
        .trade_session = [this] { return trade_session; },
        .local_meta_chart_feed_active = [this] { return feed_context_active; },
        .feed = [this] { return feed.get(); },
        .proxy_feed = [] { return static_cast<ProxyChartFeed*>(nullptr); },
        .coordinator = [] { return static_cast<chart_loading::DpLoadCoordinator*>(nullptr); },
        .lifecycle = [this]() -> ChartLifecycle& { return *lifecycle; },
        .cache_first = [this]() -> CacheFirst& { return *cache_first; },
        .api_base = [this] { return peer->api_base(); },
        .panel_identity = [this](ChartPanel& panel) { return qint64{1} + slot_of(panel); },
        .apply_drawings = [this](int slot) { drawings_applied.push_back(slot); },
        .chart_ready = [this](ChartPanel& panel) { ready.push_back(slot_of(panel)); },
    });
    cache_first = std::make_unique<CacheFirst>(CacheFirst::Dependencies{
        .store = *store,
        .host = *data,
        .panels = panels,
        .view_states = *view_states,
        .feed = [this] { return feed.get(); },
        .lifecycle = [this]() -> ChartLifecycle& { return *lifecycle; },
        .guarded = [](const std::string&, const std::function<void()>& step) {
          step();
          return true;
        },
        .refresh_trade_history_overlays = [] {},
        .chart_ready = [this](ChartPanel& panel) { data->chart_ready(panel); },
    });
    lifecycle = std::make_unique<ChartLifecycle>(ChartLifecycle::Dependencies{
        .store = *store,
        .clock = system_clock(),
        .host = *data,
        .feed = feed.get(),
        .proxy_feed = nullptr,
        .bar_guard = data->bar_guard(),
        .panels = panels,
        .panel_ports = ports,
        .live_bar_state = data->live_bar_state(),
        .replay = replay,
        .view_states = *view_states,
        .coordinator = [] { return static_cast<chart_loading::DpLoadCoordinator*>(nullptr); },
        .workspace_generation = [] { return qint64{0}; },
        .panel_identity = [this](ChartPanel& panel) { return qint64{1} + slot_of(panel); },
        .job_matches_panel = [this](const Json&, int slot) { return slot >= 0 && slot < int(panels.size()); },
        .stream_chart_id = [this](ChartPanel& panel) { return data->stream_chart_id(panel); },
        .chart_diag = [this] { return &diag; },
        .set_chart_source_decision = [](const ChartSourceDecision&) {},
        .theme_mode = [] { return std::string("dark"); },
        .apply_panel_settings = [](ChartPanel&) {},
        .sessions_settings = [this]() -> const Json& { return sessions; },
        .active_mode = [] { return std::string("plan"); },
        .active_plan_id = [] { return std::optional<qint64>(); },
        .single_symbol_combo = [] { return static_cast<QComboBox*>(nullptr); },
        .exact_account_symbol = [](const std::string&) { return std::string(); },
        .decode_snapshot_error =
            [this](const std::string& m) { return data->decode_current_local_meta_snapshot_error(m); },
        .load_cached_chart = [](ChartPanel&, const std::string&, const std::string&, int,
                                bool) { return false; },
        .clear_startup_view_restore = [](ChartPanel&) {},
        .guarded = [](const std::string&, const std::function<void()>& step) {
          step();
          return true;
        },
        .on_lazy_load_error = {},
    });
    // As the window connects the feed's news.
    QObject::connect(feed.get(), &DpChartFeed::bars_snapshot, data.get(), &ChartData::on_bars_snapshot);
    QObject::connect(feed.get(), &DpChartFeed::history_batch, data.get(), &ChartData::on_durir_history_batch);
    QObject::connect(feed.get(), &DpChartFeed::live_tail_batch, data.get(), &ChartData::on_live_tail_batch);
    feed->start();
  }
  virtual std::unique_ptr<DpChartFeed> make_feed() {
    return std::make_unique<DpChartFeed>(store.get(), [this] { return peer->api_base(); });
  }
  void TearDown() override {
    feed->stop();
    lifecycle.reset();
    cache_first.reset();
    for (ChartPanel* panel : panels) delete panel;
    panels.clear();
    ports.clear();
    data.reset();
    feed.reset();
    peer.reset();
    TempStoreTest::TearDown();
  }

  ChartPanel& add_panel(const std::string& symbol, const std::string& timeframe) {
    auto* panel = new ChartPanel({"EURUSD", "GBPUSD", "XAUUSD"}, {}, nullptr, /*defer_view=*/true);
    panel->set_selection(QString::fromStdString(symbol), QString::fromStdString(timeframe));
    EXPECT_TRUE(panel->ensure_chart_body());
    panels.push_back(panel);
    ports.push_back(std::make_unique<ChartPanelLoadingPort>(*panel));
    return *panel;
  }

  int slot_of(const ChartPanel& panel) const {
    const auto it = std::find(panels.begin(), panels.end(), &panel);
    return static_cast<int>(it - panels.begin());
  }

  static std::size_t candles(const ChartPanel& panel) {
    return panel.view() ? panel.view()->bars().all().size() : 0;
  }

  SelectedTradeAccount selected = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  std::string trade_session;
  bool feed_context_active = false;
  std::unique_ptr<test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  std::vector<ChartPanel*> panels;
  std::vector<std::unique_ptr<ChartPanelLoadingPort>> ports;
  std::unique_ptr<ViewStates> view_states;
  std::unique_ptr<ChartData> data;
  std::unique_ptr<CacheFirst> cache_first;
  std::unique_ptr<ChartLifecycle> lifecycle;
  Replay replay;
  Json diag = Json::object();
  Json sessions = Json::object();
  std::vector<int> drawings_applied;
  std::vector<int> ready;
};

TEST_F(ChartDataAloneTest, AFeedSnapshotReachesThePanelsShowingItsPairAndNoOther) {
  ChartPanel& eurusd = add_panel("EURUSD", "M1");
  ChartPanel& gbpusd = add_panel("GBPUSD", "M1");
  ChartPanel& gbpusd_h1 = add_panel("GBPUSD", "H1");
  ChartPanel& gbpusd_again = add_panel("GBPUSD", "M1");

  feed->send_chart_handshake(":GBPUSD", "M1", 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return candles(gbpusd) > 0 && candles(gbpusd_again) > 0; }, 20000));
  const auto stored = store->get_bars(":GBPUSD", "M1");
  ASSERT_TRUE(stored.ok);
  // The snapshot's newest 300 bars, shown and kept.
  EXPECT_EQ(candles(gbpusd), 300u);
  EXPECT_EQ(stored.data.size(), 300u);
  EXPECT_EQ(gbpusd.view()->bars().all().back().time, stored.data.back().time);
  EXPECT_EQ(gbpusd.view()->bars().symbol(), "GBPUSD");
  EXPECT_EQ(candles(gbpusd_again), 300u);
  EXPECT_TRUE(gbpusd.accepts_live_feed_packets());
  EXPECT_EQ(drawings_applied, (std::vector<int>{1, 3}));
  EXPECT_EQ(ready, (std::vector<int>{1, 3}));

  QTest::qWait(200);
  EXPECT_EQ(candles(eurusd), 0u) << "another symbol";
  EXPECT_EQ(candles(gbpusd_h1), 0u) << "another timeframe";
  EXPECT_TRUE(store->get_bars(":EURUSD", "M1").data.empty());
}

// Darid-Izor packets carry the runtime epoch and the account they were read
// for; one that is not of the runtime and account selected now is dropped
// whole, before it reaches the store or a panel.
TEST_F(ChartDataAloneTest, AStalePayloadIsDropped) {
  const bool was_accepting = local_meta_activity_accepting();
  if (!was_accepting) { ASSERT_GT(resume_local_meta_activity(), 0); }
  struct Restore {
    bool accepting;
    ~Restore() {
      if (!accepting) (void)quiesce_local_meta_activity();
    }
  } restore{was_accepting};
  const qint64 epoch = current_local_meta_activity_epoch();
  ChartPanel& panel = add_panel("XAUUSD", "M1");
  const qint64 now = QDateTime::currentSecsSinceEpoch() / 60 * 60;
  const auto snapshot = [&](qint64 stamp_epoch, long long account) {
    Json bars = Json::array();
    for (int i = 10; i >= 1; --i) {
      Bar plain;
      plain.time = now - 60 * i;
      plain.open = 2000.0;
      plain.high = 2001.0;
      plain.low = 1999.0;
      plain.close = 2000.5;
      Json bar = bar_to_json(plain);
      bar[LOCAL_META_RUNTIME_EPOCH_FIELD] = stamp_epoch;
      bar[LOCAL_META_ACCOUNT_ID_FIELD] = account;
      bars.push_back(bar);
    }
    return bars;
  };
  struct Case {
    const char* what;
    std::string_view selected;
    qint64 epoch_offset;
    long long account;
    bool shown;
  };
  const Case cases[] = {
      {"data only selected", VANTREL_DATA_ONLY_KEY, 0, 7, false},
      {"another account", "darid-izor:local:7", 0, 8, false},
      {"an earlier runtime", "darid-izor:local:7", -1, 7, false},
      {"the runtime and account selected", "darid-izor:local:7", 0, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store->clear_symbol_timeframe_history(":XAUUSD", "M1").ok);
    panel.set_bars({});
    // The chart data reads the selection as it is now, not as it was built with.
    selected = parse_selected_trade_account_state(c.selected);
    data->on_bars_snapshot(":XAUUSD", "M1", snapshot(epoch + c.epoch_offset, c.account));
    EXPECT_EQ(candles(panel), c.shown ? 10u : 0u);
    EXPECT_EQ(store->get_bars(":XAUUSD", "M1").data.size(), c.shown ? 10u : 0u);
  }
}

// Chart loading takes its Darid-Izor road when the selected account or the
// installed session is a Darid-Izor one, and reads the chart feed's context
// apart; both are read afresh at each question.
TEST_F(ChartDataAloneTest, TheTradingContextIsDaridIzorByTheSelectionOrTheSession) {
  struct Case {
    const char* name;
    std::string_view selected;
    const char* session;
    bool feed_active;
    bool local_meta;
  };
  const std::vector<Case> cases{
      {"data only, no session", VANTREL_DATA_ONLY_KEY, "", false, false},
      {"a Darid-Izor account", "darid-izor:local:7", "", false, true},
      {"a Darid-Izor session in any case", VANTREL_DATA_ONLY_KEY, "DARID-IZOR:7", true, true},
      {"a demo session", "vantrel:demo:12", "demo:12", false, false},
      {"the feed's context alone", VANTREL_DATA_ONLY_KEY, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selected = parse_selected_trade_account_state(c.selected);
    trade_session = c.session;
    feed_context_active = c.feed_active;
    EXPECT_EQ(data->selected_trade_context_is_local_meta(), c.local_meta);
    EXPECT_EQ(data->local_meta_chart_feed_active(), c.feed_active);
  }
}

// The chart data on the program's chart feed, with a Darid-Izor account
// active on the simulated terminal.
class ChartDataDaridIzorTest : public ChartDataAloneTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_dir.isValid());
    context.active = true;
    context.account_id = 7;
    context.terminal_path = test::make_terminal_file(terminal_dir.path());
    context.account_number = "12345";
    context.server_name = "Broker-Live";
    context.selected_symbols = {"XAUUSD"};
    test::detach_terminal_for_test();
    const Json scenario{
        {"terminal_path", context.terminal_path},
        {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
        {"symbols", Json::array({Json{{"name", "XAUUSD"}, {"point", 0.001}, {"digits", 3}}})}};
    terminal = std::make_shared<SimulatedMt5Terminal>(scenario, clock);
    if (!restore.accepting) { ASSERT_GT(resume_local_meta_activity(), 0); }
    ChartDataAloneTest::SetUp();
  }
  std::unique_ptr<DpChartFeed> make_feed() override {
    LocalMetaChartFeedOptions options;
    options.mt5_module = terminal;
    auto made = std::make_unique<LocalMetaChartFeed>(
        store.get(), [this] { return peer->api_base(); }, options);
    made->set_local_meta_context_provider([this]() -> std::optional<LocalMetaChartContext> {
      std::lock_guard hold(context_lock);
      if (!terminal_active) return std::nullopt;
      return context;
    });
    return made;
  }
  void activate_terminal() {
    std::lock_guard hold(context_lock);
    terminal_active = true;
  }
  LocalMetaChartFeed& local_feed() { return static_cast<LocalMetaChartFeed&>(*feed); }

  struct Restore {
    bool accepting = local_meta_activity_accepting();
    ~Restore() {
      if (!accepting) (void)quiesce_local_meta_activity();
    }
  } restore;
  QTemporaryDir terminal_dir;
  ManualClock clock;
  std::shared_ptr<SimulatedMt5Terminal> terminal;
  LocalMetaChartContext context;
  std::mutex context_lock;
  bool terminal_active = false;
};

// While a Darid-Izor account is selected a chart's digits and point are the
// terminal's, as the feed last read them.
TEST_F(ChartDataDaridIzorTest, TheSymbolMetadataIsTheTerminalsThroughTheChartFeed) {
  selected = parse_selected_trade_account_state("darid-izor:local:7");
  EXPECT_TRUE(data->chart_symbol_metadata(":XAUUSD").empty()) << "the feed has read nothing yet";
  activate_terminal();
  LocalMetaChartContext stamped = context;  // as the feed stamps it
  stamped.runtime_epoch = current_local_meta_activity_epoch();
  ASSERT_TRUE(local_feed()._ensure_symbol_warmup(stamped, std::nullopt));
  const Json row = data->chart_symbol_metadata(":XAUUSD");
  EXPECT_EQ(row.value("metadata_source", ""), LOCAL_META_METADATA_SOURCE) << row.dump();
  EXPECT_EQ(row.value("digits", 0), 3) << row.dump();
  const chart_loading::Precision precision = data->precision_for(":XAUUSD", 2000.0);
  EXPECT_EQ(precision.digits, 3);
  EXPECT_DOUBLE_EQ(precision.min_move, 0.001);

  selected = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(data->chart_symbol_metadata(":XAUUSD").empty()) << "not asked without the account";
}

}  // namespace chart_data_alone_test
}  // namespace vantrel
