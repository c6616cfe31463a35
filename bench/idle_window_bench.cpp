// The main window at rest, started as the program starts it (collaborators
// running) against the local peer, which sends a live pack per chart symbol
// every 500 ms: the GUI thread's CPU share of one core over 10 s with no
// input, for one chart, for the eight charts of a GRID4X2 plan, and for one
// chart with the window minimised and the peer's data silent. The window is
// 1600 x 1000 on the offscreen platform, so it really paints.
// Goals: one chart at most 3 %, eight charts at most 8 %, hidden and silent
// at most 0.5 % of a core.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include "resting_window_bench_setup.h"

namespace idle_window_bench {

using vantrel::bench::RestingWindow;
using vantrel::bench::rest;
constexpr int kMeasureMs = 10'000;

void measure(benchmark::State& state, RestingWindow& resting) {
  vantrel::bench::measure_rest(state, resting, kMeasureMs);
}

void BM_IdleOneChart(benchmark::State& state) {
  RestingWindow resting(1);
  measure(state, resting);
}
BENCHMARK(BM_IdleOneChart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleEightCharts(benchmark::State& state) {
  RestingWindow resting(8);
  measure(state, resting);
}
BENCHMARK(BM_IdleEightCharts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleHiddenWithoutData(benchmark::State& state) {
  RestingWindow resting(1);
  resting.window->showMinimized();  // Qt still counts it visible, as an unmapped window
  resting.server.peer.set_fault(vantrel::test::PeerFault::Silent, vantrel::test::PeerSurface::All);
  rest(2'000);
  measure(state, resting);
}
BENCHMARK(BM_IdleHiddenWithoutData)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace idle_window_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
