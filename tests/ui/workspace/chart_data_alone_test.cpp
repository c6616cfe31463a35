// The chart data on its own, without a window: real chart panels on a real
// store, the real lifecycle and drawings, and the data-proxy feed asking the
// local peer on 127.0.0.1 for history, its news connected as the window
// connects it. No coordinator is built, so the chart data draws the
// snapshots itself.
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
#include "charting/native/chart_drawing_editor.h"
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
#include "support/workspace_alone.h"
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
    parts = std::make_unique<test::ChartPartsAlone>(*store, system_clock(), feed.get(), replay);
    parts->answers.api.base = peer->api_base();
    parts->build_lifecycle();
    data = parts->data.get();
    QObject::connect(data, &ChartData::panel_ready, data,
                     [this](ChartPanel* panel) { ready.push_back(slot_of(*panel)); });
    // As the window connects the feed's news.
    chart_loading::connect_chart_feed(*feed, *data, data);
    feed->start();
  }
  virtual std::unique_ptr<DpChartFeed> make_feed() {
    return std::make_unique<DpChartFeed>(store.get(), [this] { return peer->api_base(); });
  }
  void TearDown() override {
    feed->stop();
    parts.reset();
    feed.reset();
    peer.reset();
    TempStoreTest::TearDown();
  }

  ChartPanel& add_panel(const std::string& symbol, const std::string& timeframe) {
    ChartPanel& panel = parts->add_panel(symbol, timeframe);
    EXPECT_TRUE(panel.ensure_chart_body());
    return panel;
  }

  int slot_of(const ChartPanel& panel) const {
    const auto it = std::find(parts->panels.begin(), parts->panels.end(), &panel);
    return static_cast<int>(it - parts->panels.begin());
  }

  static std::size_t candles(const ChartPanel& panel) {
    return panel.view() ? panel.view()->bars().all().size() : 0;
  }
  // The ids of the drawings a panel's view shows.
  std::vector<std::string> shown_drawings(const ChartPanel& panel) {
    std::vector<std::string> ids;
    const Json& payload = panel.view()->drawing_editor().drawings_payload();
    if (!payload.is_object() || !payload.contains("shapes")) return ids;
    for (const Json& shape : payload["shapes"]) ids.push_back(shape.value("id", std::string()));
    return ids;
  }

  std::unique_ptr<test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  Replay replay;
  std::unique_ptr<test::ChartPartsAlone> parts;
  ChartData* data = nullptr;
  std::vector<int> ready;
};

TEST_F(ChartDataAloneTest, AFeedSnapshotReachesThePanelsShowingItsPairAndNoOther) {
  ChartPanel& eurusd = add_panel("EURUSD", "M1");
  ChartPanel& gbpusd = add_panel("GBPUSD", "M1");
  ChartPanel& gbpusd_h1 = add_panel("GBPUSD", "H1");
  ChartPanel& gbpusd_again = add_panel("GBPUSD", "M1");
  // Each panel shows its own drawings, once they are applied to it.
  for (int slot = 0; slot < 4; ++slot) {
    ChartPanel* panel = parts->panels[static_cast<std::size_t>(slot)];
    panel->set_sync_tools_enabled(false, false);
    parts->drawings.persist_owned_drawings(
        slot, panel->symbol().toStdString(),
        Json::array({Json{{"id", "own-" + std::to_string(slot)}, {"type", "hline"}, {"p", 1.25}}}));
  }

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
  EXPECT_EQ(shown_drawings(gbpusd), std::vector<std::string>{"own-1"});
  EXPECT_EQ(shown_drawings(gbpusd_again), std::vector<std::string>{"own-3"});
  EXPECT_EQ(ready, (std::vector<int>{1, 3}));

  QTest::qWait(200);
  EXPECT_EQ(candles(eurusd), 0u) << "another symbol";
  EXPECT_EQ(candles(gbpusd_h1), 0u) << "another timeframe";
  EXPECT_TRUE(shown_drawings(eurusd).empty()) << "no drawings applied to another symbol";
  EXPECT_TRUE(shown_drawings(gbpusd_h1).empty()) << "nor to another timeframe";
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
    parts->selected = parse_selected_trade_account_state(c.selected);
    data->on_bars_snapshot(":XAUUSD", "M1", snapshot(epoch + c.epoch_offset, c.account));
    EXPECT_EQ(candles(panel), c.shown ? 10u : 0u);
    EXPECT_EQ(store->get_bars(":XAUUSD", "M1").data.size(), c.shown ? 10u : 0u);
  }
  // A live tail is judged by the identities the feed read from its records.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("live tail: ") + c.what);
    ASSERT_TRUE(store->clear_symbol_timeframe_history(":XAUUSD", "M1").ok);
    parts->selected = parse_selected_trade_account_state(c.selected);
    data->on_live_tail_batch(":XAUUSD", "M1",
                             live_tail_from_records(snapshot(epoch + c.epoch_offset, c.account)));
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
    parts->selected = parse_selected_trade_account_state(c.selected);
    parts->answers.trading.session = c.session;
    parts->answers.trading.feed_active = c.feed_active;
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
  parts->selected = parse_selected_trade_account_state("darid-izor:local:7");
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

  parts->selected = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(data->chart_symbol_metadata(":XAUUSD").empty()) << "not asked without the account";
}

}  // namespace chart_data_alone_test
}  // namespace vantrel
