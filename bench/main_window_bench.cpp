// The main window on an empty store: the constructor alone, the constructor
// to the first painted frame, and a close with no stuck worker. The
// collaborators are built but not started, so nothing leaves the process.
// Goals: constructor under 150 ms, first frame under 300 ms, close under 500 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTemporaryDir>

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"

namespace main_window_bench {

vantrel::MainWindow::Options quiet() {
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

void BM_Constructor(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  for (auto _ : state) {
    auto window = std::make_unique<vantrel::MainWindow>(store, quiet());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Constructor)->Unit(benchmark::kMillisecond);

void BM_ConstructorToFirstFrame(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  for (auto _ : state) {
    auto window = std::make_unique<vantrel::MainWindow>(store, quiet());
    window->resize(1600, 1000);
    benchmark::DoNotOptimize(window->grab());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConstructorToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_Close(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<vantrel::MainWindow>(store, quiet());
    state.ResumeTiming();
    QCloseEvent close;
    QCoreApplication::sendEvent(window.get(), &close);
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Close)->Unit(benchmark::kMillisecond);

}  // namespace main_window_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
