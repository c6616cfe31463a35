// The Darid-Izor trade lines' work on every positions snapshot in the steady
// state: 50 positions already cached on a shown EURUSD chart with their take
// profit and rendered there. Ensure, drain and reconcile together (goal:
// under 0.3 ms) must store no event, push no payload and start no timer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "chart_view_bench_setup.h"
#include "core/clock.h"
#include "core/config.h"
#include "storage/sqlite_store.h"
#include "support/manual_scheduler.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/trade_rays/trade_rays.h"
#include "trade_rays_bench_sources.h"
#include "widget_bench_main.h"

namespace local_meta_reconcile_bench {

using vantrel::Json;

// Times the same unchanged snapshot applied again and again to a chart that has come to rest.
// Chart50 builds the panel, the trade rays and the trade lines around one manual clock and
// scheduler, and its constructor repeats the snapshot until the lines are drawn and no work waits.
// The benchmark then notes the pushes and pending timers, runs the loop and compares. The clock
// stands still during the loop, so no timer falls due inside the measurement.
constexpr int kPositions = 50;
// The counting sources, the monitor's account key and each snapshot share this key, so the lines
// belong to the account being shown.
constexpr const char* kKey = "darid-izor:5";

using vantrel::bench::CountingPushes;

// Members are built in the order of their declaration, and the rays need the store, the clock, the
// panel and the sources before them. The trade lines are created last, in the constructor's body,
// because their services point at all the others.
class Chart50 {
 public:
  Chart50()
      : store_(vantrel::config::db_file()),
        panel_(QStringList{"EURUSD"}, {}),
        sources_(std::make_shared<CountingPushes>(kKey)),
        rays_(vantrel::bench::counting_deps(store_, clock_, [this] { return std::vector<vantrel::ChartPanel*>{&panel_}; },
                                            sources_)),
        scheduler_(clock_) {
    sources_->count(rays_);
    // This is the id that chart_ids_for_position returns below, which ties each position to this
    // one panel.
    panel_.set_chart_id(1);
    panel_.resize(1600, 900);
    panel_.show();
    vantrel::charting::show_eurusd_m1_view(*panel_.view());
    panel_.view()->set_candles(
        vantrel::charting::parse_candle_payloads(vantrel::charting::flat_m1_bars(1'700'000'000, 2000)));
    vantrel::LocalMetaTradeLinesServices s;
    s.clock = &clock_;
    s.scheduler = &scheduler_;
    s.trade_rays = [this]() -> vantrel::TradeRaysManager* { return &rays_; };
    s.panels = [this] { return std::vector<vantrel::ChartPanel*>{&panel_}; };
    s.monitor_account_key = [] { return std::string(kKey); };
    s.money_management_settings = [] { return Json{{"default_tp_enabled", true}, {"default_tp_value", 2.0}}; };
    s.chart_ids_for_position = [](long long, const std::string&, const std::string&, const Json&) {
      return std::vector<int>{1};
    };
    s.symbol_aliases = [](const std::string& symbol, const std::string&) { return std::vector<std::string>{symbol}; };
    // Answers at once, inside the call, with a refusal, so no stop or target is ever changed. The
    // count shows whether the lines asked for it.
    s.modify = [this](long long, const std::string&, std::optional<double>, std::optional<double>,
                      std::function<void(bool, const std::string&)> done) {
      ++modifies_;
      done(false, "not in the bench");
    };
    lines_ = std::make_unique<vantrel::DaridIzorTradeLines>(std::move(s));
    rows_ = Json::array();
    for (int i = 0; i < kPositions; ++i) {
      // Spreads the entries from 1.0985 to 1.10144, all within 0.003. Type 0 has its stop below
      // and its target above, type 1 the reverse: row 1 enters at 1.09856 with its stop at 1.09956
      // and its target at 1.09656.
      const double entry = 1.0985 + 0.003 * double(i) / kPositions;
      rows_.push_back(Json{{"ticket", 5000 + i},   {"symbol", "EURUSD"},    {"type", i % 2},
                           {"price_open", entry},  {"sl", i % 2 ? entry + 0.001 : entry - 0.001},
                           {"tp", i % 2 ? entry - 0.002 : entry + 0.002},   {"volume", 0.1},
                           {"digits", 5},          {"point", 0.00001},      {"profit", 0.0}});
    }
    // Until every line is on screen and the reconcile run has ended.
    for (int round = 0; round < 50; ++round) {
      lines_->apply_local_meta_positions_snapshot(kKey, rows_);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      scheduler_.advance(2000);
      if (lines_->_local_meta_trade_rays_rendered_for_visible_charts() && !lines_->reconcile_pending() &&
          lines_->materialize_events().empty())
        break;
    }
  }
  void snapshot() { lines_->apply_local_meta_positions_snapshot(kKey, rows_); }
  bool steady() const {
    return lines_->_local_meta_trade_rays_rendered_for_visible_charts() && lines_->materialize_events().empty();
  }
  int pushes() const { return sources_->pushes; }
  std::size_t timers() const { return scheduler_.pending_count(); }
  int modifies() const { return modifies_; }

 private:
  vantrel::ManualClock clock_;
  vantrel::CandleStore store_;
  vantrel::ChartPanel panel_;
  std::shared_ptr<CountingPushes> sources_;
  vantrel::TradeRays rays_;
  vantrel::test::ManualScheduler scheduler_;
  std::unique_ptr<vantrel::DaridIzorTradeLines> lines_;
  Json rows_;
  int modifies_ = 0;
};

void BM_SteadySnapshot50Positions(benchmark::State& state) {
  Chart50 chart;
  if (!chart.steady()) state.SkipWithError("the lines never settled");
  // Both counts are taken after the constructor, so the pushes and timers of the setup do not
  // matter.
  const int pushed = chart.pushes();
  const std::size_t timers = chart.timers();
  for (auto _ : state) chart.snapshot();
  // Work that the snapshots have queued runs here, so a push put off to the event loop is still
  // counted before the comparison.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  if (chart.pushes() != pushed) state.SkipWithError("a steady snapshot pushed a payload");
  if (chart.timers() != timers) state.SkipWithError("a steady snapshot started a timer");
  if (!chart.steady()) state.SkipWithError("a steady snapshot stored an event");
  // A total that includes the requests made while the chart settled; it is reported and not
  // checked.
  state.counters["modifies"] = chart.modifies();
}
BENCHMARK(BM_SteadySnapshot50Positions)->Unit(benchmark::kMicrosecond);

}  // namespace local_meta_reconcile_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
