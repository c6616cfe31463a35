// One play tick of a replay session over eight offscreen charts: EURUSD M1
// (the base), M5, M15, H1 and H4, and GBPUSD M1, H1 and H4, the higher
// timeframes forming their candles from their pair's M1 rows. A tick steps
// the clock, extends the datasets near their loaded end and syncs every
// view, each view drawing its frame at once as at 10x play (the views'
// clock moves 70 ms per tick). Goal: under 8 ms, so 10x play at 70 ms never
// falls behind.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/replay/chart_replay_coordinator.h"
#include "ui/chart_panel/session_times.h"
#include "widget_bench_main.h"

namespace replay_play_bench {

using vantrel::Bar;

constexpr qint64 kEnd = 1'698'969'600;             // 2023-11-03 00:00 UTC, the charts' last moment
constexpr qint64 kStart = kEnd - 3'000 * 60;       // three thousand M1 steps to the end
constexpr qint64 kStoreFrom = kEnd - 40 * 86'400;  // what the Store holds of each chart

std::vector<Bar> bars(qint64 from, qint64 to, qint64 step, double base) {
  std::vector<Bar> out;
  out.reserve(std::size_t((to - from) / step));
  for (qint64 t = from; t < to; t += step) {
    const double i = double(t / 60);
    Bar bar;
    bar.time = t;
    bar.broker_open_ts = t + 7'200;
    bar.open_time_utc = t;
    bar.open = base + 0.002 * std::sin(i / 97.0);
    bar.close = base + 0.002 * std::sin((i + 1) / 97.0);
    bar.high = std::max(bar.open, bar.close) + 0.0003;
    bar.low = std::min(bar.open, bar.close) - 0.0003;
    bar.volume = 5.0;
    bar.source = "dp";
    out.push_back(bar);
  }
  return out;
}

struct Session {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  vantrel::ManualClock clock;
  vantrel::session_times::SessionTimesFetcher fetcher{nullptr, &clock};
  std::unique_ptr<vantrel::CandleStore> store;
  std::vector<std::unique_ptr<vantrel::ChartPanel>> panels;
  std::unique_ptr<vantrel::ChartReplayCoordinator> coordinator;

  void add(const char* symbol, const char* timeframe, qint64 step, double base) {
    const std::string full = std::string("FX:") + symbol;
    const std::vector<Bar> stored = bars(kStoreFrom - kStoreFrom % step, kEnd, step, base);
    (void)store->upsert_bars(full, timeframe, stored);
    vantrel::ChartPanelServices services;
    services.clock = &clock;
    services.fetcher = &fetcher;
    services.theme_mode = [] { return std::string("dark"); };
    // The views run on the bench's clock, so each tick is 70 ms after the last frame and draws at once.
    services.create_view = [this] { return new vantrel::charting::NativeChartView(nullptr, &clock); };
    auto panel = std::make_unique<vantrel::ChartPanel>(QStringList{symbol}, vantrel::ChartPanel::ChangeCallback{},
                                                       nullptr, false, services);
    panel->set_selection(symbol, timeframe);
    panel->set_chart_id(int(panels.size()) + 1);
    // An open chart holds its last 1,500 bars.
    const std::size_t keep = std::min<std::size_t>(1'500, stored.size());
    panel->set_bars(std::vector<Bar>(stored.end() - std::ptrdiff_t(keep), stored.end()));
    panel->resize(800, 450);
    panel->show();
    panels.push_back(std::move(panel));
  }

  Session() {
    store = std::make_unique<vantrel::CandleStore>(dir.filePath("vantrel_cache.sqlite"));
    add("EURUSD", "M1", 60, 1.1);
    add("EURUSD", "M5", 300, 1.1);
    add("EURUSD", "M15", 900, 1.1);
    add("EURUSD", "H1", 3'600, 1.1);
    add("EURUSD", "H4", 14'400, 1.1);
    add("GBPUSD", "M1", 60, 1.25);
    add("GBPUSD", "H1", 3'600, 1.25);
    add("GBPUSD", "H4", 14'400, 1.25);
    QApplication::processEvents();
    vantrel::ChartReplayCoordinator::Options options;
    options.panels_provider = [this] {
      std::vector<vantrel::ChartPanel*> out;
      for (auto& panel : panels) out.push_back(panel.get());
      return out;
    };
    options.full_symbol_for = [](const std::string& symbol) { return "FX:" + symbol; };
    options.store = store.get();
    coordinator = std::make_unique<vantrel::ChartReplayCoordinator>(std::move(options));
  }
  ~Session() { coordinator.reset(); }

  bool ready() {
    if (!coordinator->start_requested()) return false;
    if (!coordinator->select_replay_start_from_view(panels[0]->view(), kStart)) return false;
    for (int i = 0; i < 100 && coordinator->state() == vantrel::ReplaySessionState::checking; ++i)
      QApplication::processEvents();
    return coordinator->state() == vantrel::ReplaySessionState::ready;
  }
};

void BM_PlayTickEightCharts(benchmark::State& state) {
  Session session;
  if (!session.ready()) {
    state.SkipWithError("the session did not become ready");
    return;
  }
  bool forward = true;
  for (auto _ : state) {
    session.clock.advance_ms(70);
    // Back and forth over the timeline, so every tick moves the cursor.
    bool moved = forward ? session.coordinator->step_forward_from_view()
                         : session.coordinator->step_back_from_view();
    if (!moved) {
      forward = !forward;
      moved = forward ? session.coordinator->step_forward_from_view()
                      : session.coordinator->step_back_from_view();
    }
    benchmark::DoNotOptimize(moved);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayTickEightCharts)->Unit(benchmark::kMillisecond)->Iterations(2'000);

}  // namespace replay_play_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
