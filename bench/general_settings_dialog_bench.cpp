// Opening the "General" window on the GUI thread: the machine's zone list,
// a label with its offset for every zone, and the dialog built and shown;
// the first opening of a run reads every zone file, later ones reuse them.
// Goals: the first opening under 100 ms, later ones under 30 ms, so the menu
// click never stalls the window.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>

#include "core/json.h"
#include "ui/dialogs/general_settings_dialog.h"

namespace general_settings_dialog_bench {

namespace gsd = vantrel::general_settings_dialog;

constexpr qint64 NOW_MS = 1'700'000'000'000;

void open_once() {
  vantrel::GeneralSettingsDialogArgs args;
  args.theme = "dark";
  args.values = vantrel::Json::object();
  vantrel::GeneralSettingsDialog dialog(args);
  dialog.show();
  QApplication::processEvents();
  dialog.reject();
}

// Registered first, so that it opens on nothing read yet.
void BM_FirstOpen(benchmark::State& state) {
  for (auto _ : state) open_once();
}
BENCHMARK(BM_FirstOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlatformZoneIds(benchmark::State& state) {
  qsizetype count = 0;
  for (auto _ : state) count = gsd::platform_zone_ids(gsd::platform_zone_roots()).size();
  state.counters["zones"] = static_cast<double>(count);
}
BENCHMARK(BM_PlatformZoneIds)->Unit(benchmark::kMillisecond);

void BM_ZoneLabels(benchmark::State& state) {
  const QStringList ids = gsd::platform_zone_ids(gsd::platform_zone_roots());
  for (auto _ : state) {
    for (const QString& id : ids) benchmark::DoNotOptimize(gsd::_zone_display_label(id, NOW_MS));
  }
  state.counters["zones"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_ZoneLabels)->Unit(benchmark::kMillisecond);

void BM_OpenDialog(benchmark::State& state) {
  for (auto _ : state) open_once();
}
BENCHMARK(BM_OpenDialog)->Unit(benchmark::kMillisecond);

}  // namespace general_settings_dialog_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
