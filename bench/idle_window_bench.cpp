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

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <memory>
#include <string>

#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "storage/sqlite_store.h"
#include "support/peer_data_server.h"
#include "support/scoped_env.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"

namespace idle_window_bench {

constexpr int kMeasureMs = 10'000;

double gui_thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The event loop left alone for `ms`, as the running program is.
void rest(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool charts_loaded(const vantrel::MainWindow& window, std::size_t charts) {
  if (window.chart_panels().size() != charts) return false;
  for (vantrel::ChartPanel* panel : window.chart_panels()) {
    if (!panel || !panel->view() || panel->view()->all_candles().empty()) return false;
  }
  return true;
}

// A data folder of its own, the peer as site and data server, and the shown
// window with its charts loaded and live packs arriving.
struct RestingWindow {
  explicit RestingWindow(int charts) {
    if (charts > 1) {
      const auto plan = store->create_plan("Eight", "GRID4X2");
      for (int slot = 0; slot < charts; ++slot)
        (void)store->set_plan_chart(plan.data, slot, vantrel::config::DEFAULT_SYMBOLS[slot], "M1");
      store->set_state("mode", "plan");
      store->set_state("last_plan_id", std::to_string(plan.data));
    }
    vantrel::MainWindow::Options options;
    options.start_collaborators = true;
    window = std::make_unique<vantrel::MainWindow>(*store, options);
    window->resize(1600, 1000);
    window->show();
    for (int waited = 0; waited < 60'000 && !charts_loaded(*window, std::size_t(charts)); waited += 100) rest(100);
    const int frames = server.peer.live_frames_sent();
    for (int waited = 0; waited < 10'000 && server.peer.live_frames_sent() < frames + 2 * charts; waited += 100)
      rest(100);
    ready = charts_loaded(*window, std::size_t(charts));
    rest(3'000);  // start-up's deferred work lands
  }
  ~RestingWindow() {
    window->close();
    window.reset();
    store.reset();
  }

  QTemporaryDir home;
  vantrel::test::ScopedEnv home_env{"HOME", home.path().toStdString()};
  vantrel::test::ScopedEnv profile_env{"VANTREL_RUNTIME_PROFILE_JSON", std::nullopt};
  vantrel::test::PeerDataServer server;
  std::unique_ptr<vantrel::CandleStore> store = std::make_unique<vantrel::CandleStore>(vantrel::config::db_file());
  std::unique_ptr<vantrel::MainWindow> window;
  bool ready = false;
};

void measure(benchmark::State& state, RestingWindow& resting) {
  if (!resting.ready) {
    state.SkipWithError("the charts did not load from the local peer");
    return;
  }
  const int frames0 = resting.server.peer.live_frames_sent();
  double share = 0.0;
  for (auto _ : state) {
    const double cpu0 = gui_thread_cpu_s();
    rest(kMeasureMs);
    const double used = gui_thread_cpu_s() - cpu0;
    share = 100.0 * used / (kMeasureMs / 1000.0);
    state.SetIterationTime(used);
  }
  state.counters["gui_core_pct"] = share;
  state.counters["live_frames"] = resting.server.peer.live_frames_sent() - frames0;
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
