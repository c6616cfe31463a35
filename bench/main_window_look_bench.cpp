// The window's look with four chart panels and five docks built: one
// display preview (the five scaling steps), a theme call with the mode in
// force and no new panel, and a full theme toggle.
// Goals: preview under 16 ms, unchanged theme under 0.2 ms, toggle under 150 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"
#include "support/main_window_test_access.h"


namespace main_window_look_bench {

// The store is declared first so the window, built on a reference to it, is destroyed before it.
// Both sit on the heap, so returning a Fixture by value moves only the pointers and the window's
// reference to the store stays good.
struct Fixture {
  std::unique_ptr<vantrel::CandleStore> store;
  std::unique_ptr<vantrel::MainWindow> window;
};

// Runs before the timed loop, so its cost stays out of the numbers. The window's own panels count
// towards the four, and the loop adds just what is missing.
Fixture build() {
  Fixture f;
  f.store = std::make_unique<vantrel::CandleStore>(vantrel::config::db_file());
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  f.window = std::make_unique<vantrel::MainWindow>(*f.store, options);
  while (f.window->chart_panels().size() < 4) vantrel::MainWindowTestAccess::add_panel(*f.window);
  const char* titles[] = {"Live Trades", "Pendings", "Trade History", "Accounts", "Symbols"};
  for (const char* title : titles) {
    auto* dock = new QDockWidget(QString::fromUtf8(title), f.window.get());
    auto* content = new QWidget(dock);
    auto* layout = new QHBoxLayout(content);
    auto* table = new QTableWidget(40, 8, content);
    layout->addWidget(table);
    // Each dock gets one table, six buttons and a label; over five docks that is 30 buttons and
    // five 40 by 8 tables for the restyling to go through.
    for (int i = 0; i < 6; ++i) layout->addWidget(new QPushButton(QStringLiteral("Close"), content));
    layout->addWidget(new QLabel(QStringLiteral("Profit"), content));
    dock->setWidget(content);
    f.window->addDockWidget(Qt::BottomDockWidgetArea, dock);
  }
  f.window->resize(1600, 1000);
  f.window->show();
  // Comes after the panels and docks exist, so they are there when dark is applied. The theme
  // benchmarks rely on starting from dark.
  f.window->theme_family().apply_theme("dark");
  return f;
}

void BM_DisplayPreview(benchmark::State& state) {
  Fixture f = build();
  bool big = false;
  for (auto _ : state) {
    // Flipped before use, so the passes alternate 1.3/1.4 and 0.9/0.8 and no preview repeats the
    // values of the one before it.
    big = !big;
    f.window->display_scaling().preview_display_settings(
        vantrel::Json{{"topBarScale", big ? 1.3 : 0.9}, {"dockContentScale", big ? 1.4 : 0.8}});
  }
}
BENCHMARK(BM_DisplayPreview)->Unit(benchmark::kMillisecond);

// Each step of a preview alone, to see where its time goes.
void BM_PreviewStep(benchmark::State& state) {
  Fixture f = build();
  vantrel::WindowScaling& scaling = f.window->display_scaling();
  bool big = false;
  for (auto _ : state) {
    big = !big;
    state.PauseTiming();
    // Saved with the clock paused, so only the step itself is timed, and with values that differ
    // from the previous pass. The chart header scale is included here, unlike in the preview
    // above, so the chart panel step has a changed value as well.
    scaling._save_display_settings(vantrel::Json{{"topBarScale", big ? 1.3 : 0.9},
                                                 {"dockContentScale", big ? 1.4 : 0.8},
                                                 {"chartHeaderScale", big ? 1.2 : 0.9}});
    state.ResumeTiming();
    // The argument picks one step per run: 0 is the header, 3 the dock content, and 4 lands in the
    // default branch. A new step needs its own case and a wider DenseRange.
    switch (state.range(0)) {
      case 0:
        scaling._apply_display_settings_to_header();
        break;
      case 1:
        scaling._apply_display_settings_to_chart_panels();
        break;
      case 2:
        scaling._apply_display_settings_to_dock_tabs();
        break;
      case 3:
        scaling._apply_display_settings_to_dock_content();
        break;
      default:
        scaling._apply_display_settings_to_bandwidth_label();
        break;
    }
  }
}
BENCHMARK(BM_PreviewStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A chart-scale slider dragged one notch (0.01) at a time between 0.8 and 1.5:
// most notches move no rounded size, some re-style every panel.
void BM_ChartScaleDrag(benchmark::State& state) {
  Fixture f = build();
  int notch = 80;
  int direction = 1;
  for (auto _ : state) {
    if (notch >= 150 || notch <= 80) direction = -direction;
    notch += direction;
    f.window->display_scaling().preview_display_settings(vantrel::Json{{"chartHeaderScale", notch / 100.0}});
  }
}
BENCHMARK(BM_ChartScaleDrag)->Unit(benchmark::kMillisecond);

void BM_ApplyThemeUnchanged(benchmark::State& state) {
  Fixture f = build();
  // build() left dark in force, so even the first call asks for the mode already set.
  for (auto _ : state) f.window->theme_family().apply_theme("dark");
}
BENCHMARK(BM_ApplyThemeUnchanged)->Unit(benchmark::kMicrosecond);

void BM_FullThemeToggle(benchmark::State& state) {
  Fixture f = build();
  bool light = false;
  for (auto _ : state) {
    // The first pass turns light on over build()'s dark, so every timed call is a real change of
    // mode.
    light = !light;
    f.window->theme_family().apply_theme(light ? "light" : "dark");
  }
}
BENCHMARK(BM_FullThemeToggle)->Unit(benchmark::kMillisecond);

}  // namespace main_window_look_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
