// The trade-rays manager's flushes on a shown EURUSD chart holding 200 open
// positions (600 lines): a chart flush that builds and compares the
// positions payload and pushes nothing because nothing changed (goal: under
// 3 ms), and a profit-badge flush of all 200 positions with new profits
// (goal: under 0.5 ms), whole and the manager's share alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

#include <memory>
#include <set>
#include <string>
#include <vector>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "application/trading_runtime/trade_rays_core.h"
#include "chart_view_bench_setup.h"
#include "charting/native/chart_trade_lines.h"
#include "core/clock.h"
#include "core/config.h"
#include "storage/sqlite_store.h"
#include "trade_rays_bench_sources.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"
#include "widget_bench_main.h"

namespace trade_rays_bench {

using vantrel::Json;

constexpr int kPositions = 200;

using vantrel::bench::CountingPushes;

class Chart200 {
 public:
  Chart200()
      : store_(vantrel::config::db_file()),
        panel_(QStringList{"EURUSD"}, {}),
        sources_(std::make_shared<CountingPushes>("trade-account:demo:1")),
        rays_(vantrel::bench::counting_deps(
            store_, clock_, [this] { return std::vector<vantrel::ChartPanel*>{&panel_}; }, sources_)) {
    sources_->count(rays_);
    panel_.set_chart_id(1);
    panel_.resize(1600, 900);
    panel_.show();
    vantrel::charting::show_eurusd_m1_view(*panel_.view());
    panel_.view()->set_candles(
        vantrel::charting::parse_candle_payloads(vantrel::charting::flat_m1_bars(1'700'000'000, 2000)));
    for (int i = 0; i < kPositions; ++i) {
      vantrel::PositionLinesRequest r;
      r.chart_id = 1;
      r.symbol = "EURUSD";
      r.ticket = 1000 + i;
      r.entry = 1.0985 + 0.003 * double(i) / kPositions;
      r.sl = r.entry - 0.001;
      r.tp = r.entry + 0.002;
      r.side = i % 2 ? "sell" : "buy";
      r.volume = 0.1;
      r.flush_delay_ms = -1;
      rays_.create_lines_for_position(r);
      uids_.insert("trade-account:demo:1:" + std::to_string(1000 + i));
    }
    rays_.flush_position_overlays_now({1});
    QApplication::processEvents();
  }
  vantrel::TradeRays& rays() { return rays_; }
  // The first position's stop loss laid out at another level, not flushed.
  void move_first_stop(double shift) {
    vantrel::PositionLinesRequest r;
    r.chart_id = 1;
    r.symbol = "EURUSD";
    r.ticket = 1000;
    r.entry = 1.0985;
    r.sl = r.entry - 0.001 + shift;
    r.tp = r.entry + 0.002;
    r.side = "buy";
    r.volume = 0.1;
    r.flush_delay_ms = -1;
    rays_.create_lines_for_position(r);
  }
  int pushes() const { return sources_->pushes; }
  void set_profits(double base) {
    int i = 0;
    for (const std::string& uid : uids_) vantrel::TradeRaysTestAccess::set_profit(rays_, 1, uid, base + i++);
  }
  void flush_badges() { vantrel::TradeRaysTestAccess::flush_badges(rays_, 1, uids_); }
  // The positions' polls mark their uids between flushes; the flush takes them.
  void queue_badges() { vantrel::TradeRaysTestAccess::queue_badges(rays_, 1, uids_); }
  void flush_queued_badges() { vantrel::TradeRaysTestAccess::flush_queued_badges(rays_, 1); }
  std::size_t badge_updates(std::vector<vantrel::charting::ProfitBadgeUpdate>& out) const {
    return vantrel::TradeRaysTestAccess::badge_updates(rays_, 1, uids_, out);
  }
  // The entry overlay's label of the first position, as the view lays it out.
  std::string entry_label(int i) const {
    const auto& lines = dynamic_cast<vantrel::charting::ChartTradeLines&>(panel_.view()->trade_overlays())
                            .trade_position_lines();
    const auto it =
        lines.find("trade-" + vantrel::trade_rays::uid_slug(*std::next(uids_.begin(), i)) + "-entry");
    return it == lines.end() || !it->second.overlay ? std::string()
                                                    : it->second.overlay->label_text().toStdString();
  }
  std::size_t shown_lines() const {
    return vantrel::parse_json(panel_.view()->export_trade_positions_state().toStdString())
        ->at("shapes")
        .size();
  }

 private:
  vantrel::ManualClock clock_;
  vantrel::CandleStore store_;
  vantrel::ChartPanel panel_;
  std::shared_ptr<CountingPushes> sources_;
  vantrel::TradeRays rays_;
  std::set<std::string> uids_;
};

void BM_UnchangedChartFlush200Positions(benchmark::State& state) {
  Chart200 chart;
  const int pushed = chart.pushes();
  for (auto _ : state) chart.rays().flush_position_overlays_now({1});
  if (chart.pushes() != pushed) state.SkipWithError("an unchanged payload was pushed");
  if (chart.shown_lines() != 3 * kPositions) state.SkipWithError("the chart lacks lines");
}
BENCHMARK(BM_UnchangedChartFlush200Positions)->Unit(benchmark::kMillisecond);

// The flush after one position's line changed (what a Buy or a moved stop
// flushes): the payload built from the kept rows and the new one, handed to
// the chart, which updates that one line.
void BM_OneLineChangedChartFlush200Positions(benchmark::State& state) {
  Chart200 chart;
  const int pushed = chart.pushes();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    chart.move_first_stop((flip = !flip) ? 0.00001 : -0.00001);
    state.ResumeTiming();
    chart.rays().flush_position_overlays_now({1});
  }
  if (chart.pushes() - pushed != int(state.iterations())) state.SkipWithError("a changed payload was not pushed");
  if (chart.shown_lines() != 3 * kPositions) state.SkipWithError("the chart lacks lines");
}
BENCHMARK(BM_OneLineChangedChartFlush200Positions)->Unit(benchmark::kMillisecond);

// Every badge is new each time, and the view lays its label out and asks
// for its repaint before the flush returns; the uids are marked beforehand,
// as the polls between two flushes mark them; the paints of one flush run
// before the next, as half a second apart in the program. The first badges
// of all lines widen every label and lay the chart out again: done once
// before the loop, whose profits keep their count of digits, with one
// ordinary flush after it.
void BM_ProfitBadgeFlush200Positions(benchmark::State& state) {
  Chart200 chart;
  chart.set_profits(1001.0);
  chart.flush_badges();
  // The labels pinned beside were laid out again whole by the widening; one
  // ordinary flush brings every label back to its steady state.
  QApplication::processEvents();
  chart.set_profits(8001.0);
  chart.flush_badges();
  double base = 1001.0;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::processEvents();
    base = 1001.0 + 1000.0 * (++step % 8);
    chart.set_profits(base);
    chart.queue_badges();
    state.ResumeTiming();
    // Under callgrind --instr-atstart=no the flushes alone are counted.
    CALLGRIND_START_INSTRUMENTATION;
    chart.flush_queued_badges();
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  const std::string last = "  P/L +" + vantrel::trade_rays::format_amount(base, 2);
  const std::string shown = chart.entry_label(0);
  if (shown.size() < last.size() || shown.compare(shown.size() - last.size(), last.size(), last) != 0)
    state.SkipWithError("the chart does not show the last badge");
}
BENCHMARK(BM_ProfitBadgeFlush200Positions)->Unit(benchmark::kMicrosecond);

// The rare flush where every amount gains or loses a digit: each label
// changes its width and the labels pinned beside it are laid out again.
void BM_ProfitBadgeWidenedFlush200Positions(benchmark::State& state) {
  Chart200 chart;
  chart.set_profits(9001.0);
  chart.flush_badges();
  bool wide = false;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::processEvents();
    wide = !wide;
    chart.set_profits(wide ? 10001.0 : 9001.0);
    chart.queue_badges();
    state.ResumeTiming();
    chart.flush_queued_badges();
  }
  if (chart.entry_label(0).find(wide ? "P/L +10,001.00" : "P/L +9,001.00") == std::string::npos)
    state.SkipWithError("the chart does not show the last badge");
}
BENCHMARK(BM_ProfitBadgeWidenedFlush200Positions)->Unit(benchmark::kMicrosecond);

// The manager's share of a badge flush: the 200 updates it hands the
// chart, without the view's work.
void BM_ProfitBadgeUpdates200Positions(benchmark::State& state) {
  Chart200 chart;
  chart.set_profits(12.5);
  std::vector<vantrel::charting::ProfitBadgeUpdate> updates;
  for (auto _ : state) benchmark::DoNotOptimize(chart.badge_updates(updates));
  if (updates.size() != kPositions) state.SkipWithError("not every position has its update");
}
BENCHMARK(BM_ProfitBadgeUpdates200Positions)->Unit(benchmark::kMicrosecond);

}  // namespace trade_rays_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
