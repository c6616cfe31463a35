// The window's drawings glue with three EURUSD panels, Sync Tools on: a
// 200-shape report of one panel (event plan, owned lists of all three,
// records for the writer, the union shown on all three), and recording one
// owned snapshot for the writer.
// Goals: the report under 3 ms, recording a snapshot under 20 µs.
// The report is measured with and without the chart views' own drawing.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <memory>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"

namespace drawings_glue_bench {

struct Fixture {
  std::unique_ptr<vantrel::CandleStore> store;
  std::unique_ptr<vantrel::MainWindow> window;
  ~Fixture() {
    window.reset();
    store.reset();
  }
};

std::unique_ptr<Fixture> build(bool chart_bodies = true) {
  auto f = std::make_unique<Fixture>();
  f->store = std::make_unique<vantrel::CandleStore>(vantrel::config::db_file());
  const auto plan =
      f->store->create_plan("Bench " + std::to_string(reinterpret_cast<std::uintptr_t>(f.get())), "VC3");
  for (int slot = 0; slot < 3; ++slot) (void)f->store->set_plan_chart(plan.data, slot, "EURUSD", "M1");
  f->window = std::make_unique<vantrel::MainWindow>(*f->store, vantrel::MainWindowTestAccess::quiet());
  if (chart_bodies) vantrel::MainWindowTestAccess::attach_bodies(*f->window);
  return f;
}

std::string report(int shapes, int round) {
  vantrel::Json list = vantrel::Json::array();
  for (int i = 0; i < shapes; ++i) {
    list.push_back({{"id", "hline-" + std::to_string(i)},
                    {"type", "hline"},
                    {"src", i % 3},
                    {"p", 1.1 + i * 0.0001 + round * 1e-7},
                    {"style", {{"color", "#ff9900"}, {"width", 1}}}});
  }
  return vantrel::dump_compact(vantrel::Json{{"v", 2}, {"engine", "native"}, {"shapes", list}});
}

// Argument 1: with the three chart views, which draw what they are given;
// 0: the glue alone (panels whose chart bodies are not attached yet).
void BM_SyncedReport200(benchmark::State& state) {
  auto f = build(state.range(0) != 0);
  vantrel::DrawingsGlue& glue = f->window->drawings_glue();
  const std::string texts[2] = {report(200, 0), report(200, 1)};
  int round = 0;
  glue.on_panel_drawings(0, "EURUSD", "M1", texts[1]);
  for (auto _ : state) {
    glue.on_panel_drawings(0, "EURUSD", "M1", texts[round]);
    round ^= 1;
  }
}
BENCHMARK(BM_SyncedReport200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecordSnapshot(benchmark::State& state) {
  auto f = build();
  vantrel::DrawingsGlue& glue = f->window->drawings_glue();
  const std::string payload = report(20, 0);
  for (auto _ : state) glue.shadow_queue_owned_drawings(0, "EURUSD", payload);
}
BENCHMARK(BM_RecordSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace drawings_glue_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
