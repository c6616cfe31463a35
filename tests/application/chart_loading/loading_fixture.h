/*
 * Sets up a chart loading test and supplies the bars, replies and checks it works with. A test
 * calls make() to build the coordinator, as SetUp does not, then add_panel(), and then loads
 * panels by index. The coordinator works on the fixture's own host, feed, clocks and scheduler, so
 * the test steers it through them and reads the results there. The free helpers make bars and
 * reply payloads on one shared broker calendar, so that pages from different calls join up.
 */
#pragma once
// A coordinator on a fresh data folder with recording panels, host, feed and
// broker clock, a manual clock and a scheduler that fires when time moves.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <memory>
#include <vector>

#include "application/chart_loading/coordinator.h"
#include "core/clock.h"
#include "core/config.h"
#include "domain/bar_json.h"
#include "domain/timeframes.h"
#include "storage/history_file_store.h"
#include "support/bar_fixtures.h"
#include "support/chart_loading_fakes.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"

namespace vantrel::chart_loading {

// Internals the tests read.
class ChartLoadingTestAccess {
 public:
  static bool bar_is_mature(const PairSession& s, const Bar& bar) { return s._bar_is_mature(bar); }
  static std::optional<UnconfirmedWindow> mature_window(const PairSession& s, const std::vector<Bar>& bars) {
    return s._mature_unconfirmed_window(bars);
  }
  static std::vector<Bar> contiguous_tail(const PairSession& s, const std::vector<Bar>& bars) {
    return s._latest_contiguous_tail(bars);
  }
  static bool attaches_before(const PairSession& s, const std::vector<Bar>& page, qint64 before_t) {
    return s._local_page_attaches_before(page, before_t);
  }
  static qint64 lookup_broker_before(const PairSession& s, qint64 t) { return s._lookup_broker_before(t); }
  static std::vector<Bar> recovery_tail(const PairSession& s, const std::vector<Bar>& bars) {
    return s._recovery_tail_bars(bars);
  }
  static void merge_live_into_base(PairSession& s, const std::vector<Bar>& bars) {
    s._merge_live_into_base_snapshot(bars);
  }
  static BarPage memory_page(const PairSession& s, qint64 before_t, qint64 count) {
    return s._get_memory_bars_before(before_t, count);
  }
  static void push_quote(PairSession& s, const std::vector<Bar>& bars) {
    s._push_trade_quote_from_live(bars);
  }
  static const char* state_label(const PairSession& s) { return s._state_label(); }
  static bool render_to_all(PairSession& s, const std::vector<Bar>& bars) {
    return s._render_snapshot_to_all(bars);
  }
  static void set_overlay(PairSession& s, bool loading, const std::string& message) {
    s._set_overlay(loading, message);
  }
  static std::tuple<qint64, qint64, qint64> d1_contract_before(PairSession& s,
                                                               const std::vector<Bar>& calendar,
                                                               qint64 cursor) {
    // Replaces the session's calendar before asking, so each call is answered from the calendar it
    // was given.
    s._phase1_set_d1_calendar(calendar);
    return s._phase1_d1_contract_before(cursor);
  }
};

}  // namespace vantrel::chart_loading

namespace vantrel::test {

class LoadingFixture : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    // Runs after the base SetUp, so that the data folder is asked for once the test's own folder
    // has been prepared.
    history_root = QDir(config::data_dir()).filePath("cache/hist");
  }
  void TearDown() override {
    // A test may end without having called make(), so the pointer can be null. The coordinator is
    // closed and destroyed before the base class takes down the store.
    if (coordinator) coordinator->close();
    coordinator.reset();
    TempStoreTest::TearDown();
  }

  chart_loading::CoordinatorOptions default_options() {
    chart_loading::CoordinatorOptions options;
    options.clock = &clock;
    options.scheduler = &scheduler;
    options.progressive_bootstrap_enabled = true;
    // Keeps the pushed bars in demo_quotes. The lambda holds this, so the options must not outlive
    // the fixture.
    options.demo_push_live_bar = [this](const std::string&, const std::string&, const Bar& bar) {
      demo_quotes.push_back(bar);
    };
    return options;
  }

  chart_loading::DpLoadCoordinator& make(chart_loading::CoordinatorOptions options) {
    // On a second call the new coordinator is built before the old one is destroyed, and the old
    // one is not closed first.
    coordinator = std::make_unique<chart_loading::DpLoadCoordinator>(host, feed, broker_clock,
                                                                     config::db_file(), std::move(options));
    return *coordinator;
  }
  chart_loading::DpLoadCoordinator& make() { return make(default_options()); }

  RecordingPanel& add_panel(const std::string& symbol, const std::string& timeframe) {
    // Panels live behind pointers, so the returned reference and the host's raw pointer stay valid
    // when the vector grows. A panel's index is its order of adding: the first is load_panel(0).
    panels.push_back(std::make_unique<RecordingPanel>(symbol, timeframe));
    host.panel_list.push_back(panels.back().get());
    return *panels.back();
  }

  // Complete server days of bars on the broker clock (UTC = broker - offset).
  void store_complete_days(const std::string& symbol, const std::string& tf, qint64 first_day, int days,
                           qint64 offset = 0) {
    HistoryFileStore store(config::db_file(), history_root);
    const qint64 step = timeframe_seconds(tf);
    for (int d = 0; d < days; ++d) {
      const qint64 day = first_day + d * 86400;
      std::vector<Bar> bars;
      // Fills the day from its start up to, but not including, the next midnight: 1440 bars for
      // M1, 288 for M5. The step must be above zero or the loop would not end.
      for (qint64 t = day; t < day + 86400; t += step) {
        Bar bar = make_bar(t - offset, 1.1);
        bar.broker_open_ts = t;
        bars.push_back(bar);
      }
      auto written = store.write_complete_day(symbol, tf, day, bars);
      // A fatal assertion needs a void function. It leaves this helper at the first failed day,
      // but the calling test runs on.
      ASSERT_TRUE(written.ok && written.data) << written.error;
    }
  }

  // Members are built in this order and destroyed in reverse: the scheduler needs the clock, and
  // the coordinator uses the objects above it, so it must stay below them.
  ManualClock clock{1'710'000'000'000, 1'000'000};
  ManualScheduler scheduler{clock};
  RecordingHost host;
  RecordingFeed feed;
  SettableBrokerClock broker_clock;
  std::vector<std::unique_ptr<RecordingPanel>> panels;
  std::vector<Bar> demo_quotes;
  std::unique_ptr<chart_loading::DpLoadCoordinator> coordinator;
  QString history_root;
};

constexpr qint64 kDay = 86400;
constexpr qint64 kDay0 = 1'709'510'400;  // a Monday, broker midnight
constexpr qint64 kOffset = 7200;         // broker clock two hours ahead of UTC

// count bars step seconds apart from broker time broker_start, UTC kOffset behind.
inline std::vector<Bar> broker_run(qint64 broker_start, int count, qint64 step) {
  std::vector<Bar> bars;
  for (int i = 0; i < count; ++i) {
    Bar bar = make_bar(broker_start + i * step - kOffset, 1.1 + i * 1e-5);
    bar.broker_open_ts = broker_start + i * step;
    bar.source = "";
    bars.push_back(bar);
  }
  return bars;
}

// A feed reply payload as the chart feed emits it.
inline Json reply_payload(const std::string& id, const std::string& mode, const std::vector<Bar>& bars) {
  return Json{{"request_id", id}, {"mode", mode}, {"bars", bars_to_json(bars)}};
}

inline int vtld_files(const QString& root) {
  int n = 0;
  // Searches subfolders too. A root that does not exist yet gives 0, so a test can check that
  // nothing was written.
  QDirIterator it(root, {"*.vtld"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++n;
  }
  return n;
}

// Matches a whole text, not a part of one, so messages must be given in full.
inline bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace vantrel::test
