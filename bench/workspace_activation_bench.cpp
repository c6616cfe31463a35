// A GRID4X2 plan activated in place of another plan on a shown window: the
// teardown, eight deferred panels, the splitters and the overlay painted
// before the rebuild. Goal: under 200 ms. And the longest single stretch the
// event loop is kept busy while switching to eight charts and back, as a user
// does it: goal under 100 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/main_window_menus.h"

namespace vantrel {

class MainWindowWorkspaceAccess {
 public:
  static void activate_plan(MainWindow& window, qint64 id) { window.workspace_activation().activate_plan(id); }
  static void activate_single(MainWindow& window) { window.workspace_activation().activate_single("XAUUSD", "M1"); }
};

}  // namespace vantrel

namespace workspace_activation_bench {

void BM_Grid4x2ReplacesAPlan(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  const qint64 grid = store.create_plan("Grid", "GRID4X2").data;
  const qint64 other = store.create_plan("Two", "HC2").data;
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  vantrel::MainWindow window(store, options);
  window.resize(1600, 1000);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::MainWindowWorkspaceAccess::activate_plan(window, other);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    vantrel::MainWindowWorkspaceAccess::activate_plan(window, grid);
  }
  state.counters["panels"] = static_cast<double>(window.chart_panels().size());
}
BENCHMARK(BM_Grid4x2ReplacesAPlan)->Unit(benchmark::kMillisecond);

// The same, up to the new workspace laid out and painted.
void BM_Grid4x2ReplacesAPlanToFirstFrame(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  const qint64 grid = store.create_plan("Grid frame", "GRID4X2").data;
  const qint64 other = store.create_plan("Two frame", "HC2").data;
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  vantrel::MainWindow window(store, options);
  window.resize(1600, 1000);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::MainWindowWorkspaceAccess::activate_plan(window, other);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    vantrel::MainWindowWorkspaceAccess::activate_plan(window, grid);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
  }
}
BENCHMARK(BM_Grid4x2ReplacesAPlanToFirstFrame)->Unit(benchmark::kMillisecond);

// The longest gap between two beats of a zero-interval timer while the loop
// runs for `ms`: the worst single stall of the GUI thread in that time.
double worst_stall_ms(int ms, const std::function<void()>& start) {
  QElapsedTimer since_beat;
  double worst = 0;
  QTimer beat;
  beat.setInterval(0);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    worst = std::max(worst, static_cast<double>(since_beat.nsecsElapsed()) / 1e6);
    since_beat.restart();
  });
  QTimer::singleShot(0, start);
  since_beat.start();
  beat.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return worst;
}

// Eight charts and back to one picked in the chooser, each switch with its
// panels built and painted; the time is the worst stall of the two switches.
void BM_WorstStallSwitchingToEightChartsAndBack(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  (void)store.create_plan("Grid stall", "GRID4X2");
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  vantrel::MainWindow window(store, options);
  window.resize(1600, 1000);
  window.show();
  QComboBox* chooser = window.menus().plan_combo();
  const int grid = chooser->findText(QStringLiteral("Grid stall"));
  (void)worst_stall_ms(1000, [] {});
  double worst_to_eight = 0;
  double worst_to_one = 0;
  for (auto _ : state) {
    const double to_eight = worst_stall_ms(1500, [&] { chooser->setCurrentIndex(grid); });
    const double to_one = worst_stall_ms(1500, [&] { chooser->setCurrentIndex(0); });
    worst_to_eight = std::max(worst_to_eight, to_eight);
    worst_to_one = std::max(worst_to_one, to_one);
    state.SetIterationTime(std::max(to_eight, to_one) / 1000.0);
  }
  state.counters["worst_to_eight_ms"] = worst_to_eight;
  state.counters["worst_to_one_ms"] = worst_to_one;
}
BENCHMARK(BM_WorstStallSwitchingToEightChartsAndBack)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace workspace_activation_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
