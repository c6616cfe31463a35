// The magnet and the drawing draft on the pointer's hot path: one magnet
// snap on a chart of 200,000 bars (showing its last 300, and all of them),
// and one pointer move of a Fibonacci draft with its level preview.
// Goals: the snap under 20 us; the draft move under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "chart_view_bench_setup.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "widget_bench_main.h"

namespace vantrel::charting {

class DraftsBench {
 public:
  explicit DraftsBench(int bars) : bars_(bars) {
    show_eurusd_m1_view(view_);
    Json list = Json::array();
    for (int i = 0; i < bars; ++i)
      list.push_back({{"time", kStart + qint64(i) * 60},
                      {"open", 1.1},
                      {"high", 1.102 + 0.0001 * (i % 9)},
                      {"low", 1.098 - 0.0001 * (i % 7)},
                      {"close", 1.101}});
    view_.set_candles(charting::parse_candle_payloads(list));
    view_.magnet().set_state(true, QStringLiteral("soft"));
    show_last(300);
  }

  void show_last(int count) {
    view_.scene().plot()->viewBox()->setRange(
        plot::ViewRange{{{double(bars_ - count), double(bars_ + 5)}, {1.09, 1.11}}}, 0.0);
  }
  double snap(double x, double y) const { return view_.magnet().snap_point("trend", x, y).second; }
  void begin_fib() {
    view_.set_tool_mode("fib");
    ChartDrawingEditorProbe::begin_draft(view_, "fib", scene_at(bars_ - 200, 1.099));
  }
  QPointF scene_at(double x, double y) const { return *view_.scene().scene_pos_for_plot_point(x, y); }
  void update_draft(const QPointF& scene_pos) { ChartDrawingEditorProbe::update_draft(view_, scene_pos); }
  std::size_t preview_items() const { return ChartDrawingEditorProbe::draft_previews(view_).size(); }
  int bars() const { return bars_; }

 private:
  static constexpr qint64 kStart = 1'500'000'000;
  int bars_;
  NativeChartView view_;
};

}  // namespace vantrel::charting

namespace drafts_bench_cpp {

using vantrel::charting::DraftsBench;

void BM_MagnetSnapPoint(benchmark::State& state) {
  DraftsBench bench(200'000);
  if (state.range(0) == 0) bench.show_last(200'000);
  double x = bench.bars() - 150.3, sum = 0;
  for (auto _ : state) {
    sum += bench.snap(x, 1.1021);
    x = x > bench.bars() - 10 ? bench.bars() - 290.3 : x + 1.7;
  }
  benchmark::DoNotOptimize(sum);
}
// 1: 300 bars shown; 0: all 200,000 shown.
BENCHMARK(BM_MagnetSnapPoint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One pointer move, with the next turn that destroys the replaced preview.
void BM_UpdateDraftFibPreview(benchmark::State& state) {
  DraftsBench bench(2'000);
  bench.begin_fib();
  const QPointF a = bench.scene_at(bench.bars() - 120, 1.104), b = bench.scene_at(bench.bars() - 60, 1.096);
  bool flip = false;
  for (auto _ : state) {
    bench.update_draft((flip = !flip) ? a : b);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["preview_items"] = double(bench.preview_items());
}
BENCHMARK(BM_UpdateDraftFibPreview)->Unit(benchmark::kMicrosecond);

}  // namespace drafts_bench_cpp

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
