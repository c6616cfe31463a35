// A GRID4X2 plan activated in place of another plan on a shown window: the
// teardown, eight deferred panels, the splitters and the overlay painted
// before the rebuild. Goal: under 200 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"

namespace vantrel {

class MainWindowWorkspaceAccess {
 public:
  static void activate_plan(MainWindow& window, qint64 id) { window._activate_plan(id); }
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

}  // namespace workspace_activation_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
