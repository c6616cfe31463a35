// The main window of an eight-chart GRID4X2 plan, started as the program
// starts it against the local peer, with the demo account selected and 100
// open demo positions spread over the eight symbols, a pending order and the
// positions' automatic risk-reward drawings on every chart. The GUI thread's
// CPU share of one core over 10 s with no input: with a live pack every
// 500 ms per symbol (goal: at most 10 %), and with 1,000 live packs a second
// into the eight charts (goal: at most 30 %). The window is 1600 x 1000 on
// the offscreen platform, so it really paints.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "demo_book_bench_setup.h"

namespace positions_window_bench {

using namespace vantrel::bench::demo_book;
using vantrel::bench::RestingWindow;
constexpr int kMeasureMs = 10'000;

void run(benchmark::State& state, vantrel::test::LocalPeer::Options peer) {
  const int packs_per_s = CHARTS * 1000 / peer.live_interval_ms;
  RestingWindow resting(CHARTS, peer);
  if (!resting.ready) return state.SkipWithError("the charts did not load from the local peer");
  if (const std::string failed = open_demo_book(resting); !failed.empty()) return state.SkipWithError(failed.c_str());
  vantrel::MainWindow& window = *resting.window;
  const bool settled = book_settled(window, 30'000);
  state.counters["positions"] = shown_positions(window);
  state.counters["pending_orders"] = shown_pending_orders(window);
  state.counters["auto_rr"] = auto_rr_drawn(window);
  if (!settled) return state.SkipWithError("the positions, orders or drawings did not all show");
  vantrel::bench::rest(3'000);  // the drawings' deferred saves land
  vantrel::bench::measure_rest(state, resting, kMeasureMs);
  // A peer that falls far behind would measure the polls, not the packs.
  const double sent_per_s = state.counters["live_frames_per_s"];
  if (sent_per_s < 0.8 * packs_per_s)
    state.SkipWithError(("the peer sent " + std::to_string(int(sent_per_s)) + " packs a second, not " +
                         std::to_string(packs_per_s))
                            .c_str());
}

void BM_HundredPositionsOverEightCharts(benchmark::State& state) { run(state, {}); }
BENCHMARK(BM_HundredPositionsOverEightCharts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pack every 8 ms per symbol: 1,000 a second over the eight.
void BM_HundredPositionsThousandTicksPerSecond(benchmark::State& state) {
  vantrel::test::LocalPeer::Options peer;
  peer.live_interval_ms = 8;
  run(state, peer);
}
BENCHMARK(BM_HundredPositionsThousandTicksPerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace positions_window_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
