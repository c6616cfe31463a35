// Switching between the three bottom docks (Live Trades, Pendings, Trade
// History) with clicks on their edge tabs, in the window of
// positions_window_bench: an eight-chart GRID4X2 plan against the local
// peer, the demo account with 100 open positions and eight buy limits, and
// the positions' risk-reward drawings on the charts. Each dock is opened
// once first (it is built then); then twelve switches, 1 s apart. Reported
// is the longest time the GUI thread's event loop was held up after a
// switch (goal: no stall over 50 ms), their mean, the longest after a
// first opening, and the longest in as many windows of the same length
// without a click.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QTabBar>

#include <algorithm>
#include <string>

#include "demo_book_bench_setup.h"
#include "ui/shell/docks.h"

namespace dock_switch_stall_bench {

using namespace vantrel::bench::demo_book;
using vantrel::bench::longest_stall_ms;
using vantrel::bench::rest;
using vantrel::bench::RestingWindow;
constexpr int kSwitches = 12;
constexpr int kWatchMs = 1'000;
constexpr const char* kKeys[] = {"live", "pendings", "history"};

// A left click on the tab, as the user's: the bar acts on the press.
void click_tab(QTabBar& bar, int index) {
  const QPoint at = bar.tabRect(index).center();
  const QPoint global = bar.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&bar, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&bar, &release);
}

bool shown(vantrel::MainWindow& window, int index) {
  QDockWidget* dock = window.docks().dock_by_edge_tab_key(kKeys[index]);
  return dock && dock->isVisible();
}

void BM_SwitchingTheBottomDocksWithAHundredPositions(benchmark::State& state) {
  RestingWindow resting(CHARTS);
  if (!resting.ready) return state.SkipWithError("the charts did not load from the local peer");
  if (const std::string failed = open_demo_book(resting); !failed.empty())
    return state.SkipWithError(failed.c_str());
  vantrel::MainWindow& window = *resting.window;
  if (!book_settled(window, 30'000))
    return state.SkipWithError("the positions, orders or drawings did not all show");
  rest(3'000);  // the drawings' deferred saves land
  QTabBar* bar = window.docks().bottom_edge_tabbar();
  if (!bar) return state.SkipWithError("the window has no bottom edge tabs");

  qint64 first_open = 0;
  for (int i = 0; i < 3; ++i) {
    first_open = std::max(first_open, longest_stall_ms([&] { click_tab(*bar, i); }, 2 * kWatchMs));
    if (!shown(window, i))
      return state.SkipWithError((std::string("the dock did not open: ") + kKeys[i]).c_str());
  }
  // The same windows without a click: what the charts' live packs and the
  // positions poll hold the loop up for anyway.
  qint64 idle = 0;
  for (int i = 0; i < kSwitches; ++i) idle = std::max(idle, longest_stall_ms([] {}, kWatchMs));
  qint64 worst = 0;
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kSwitches; ++i) {
      const int index = i % 3;
      const qint64 stall = longest_stall_ms([&] { click_tab(*bar, index); }, kWatchMs);
      if (!shown(window, index))
        return state.SkipWithError((std::string("the switch did not show: ") + kKeys[index]).c_str());
      worst = std::max(worst, stall);
      sum += double(stall);
    }
    state.SetIterationTime(double(worst) / 1000.0);
  }
  state.counters["worst_switch_stall_ms"] = double(worst);
  state.counters["mean_switch_stall_ms"] = sum / kSwitches;
  state.counters["worst_first_open_ms"] = double(first_open);
  state.counters["worst_idle_stall_ms"] = double(idle);
  state.counters["positions"] = shown_positions(window);
}
BENCHMARK(BM_SwitchingTheBottomDocksWithAHundredPositions)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace dock_switch_stall_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
