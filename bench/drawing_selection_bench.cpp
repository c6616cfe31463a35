// Hit testing and the focus UI on every pointer move and range change: the
// proximity search over 1,000 mixed drawings (one query per hover move,
// across the data area), and a placement-only refresh of the selected
// drawing's panel (the last trend of 200, so its lookup walks them all).
// Goals: a proximity query under 1 ms; a placement-only refresh under
// 0.3 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "chart_view_bench_setup.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "widget_bench_main.h"

namespace vantrel::charting {

// Builds one view whose drawings follow from their index alone, so each run meets the same scene.
// The constructor loads the bars, then the drawings, and lets pending events run before it stores
// the data area in area_; query() maps step numbers onto that stored rectangle. The placement case
// calls select() once, checks the panel, then times refresh_placement() alone.
class DrawingSelectionBench {
 public:
  explicit DrawingSelectionBench(int drawings) {
    show_eurusd_m1_view(view_);
    view_.set_candles(charting::parse_candle_payloads(flat_m1_bars(kStart, 2000)));
    Json shapes = Json::array();
    const char* kinds[] = {"trend", "fib",   "rr",  "arrow", "box",  "circle", "ruler",
                           "hline", "vline", "ray", "text",  "path", "pen",    "marker"};
    for (int i = 0; i < drawings; ++i) {
      const std::string kind = kinds[i % 14];
      // Starts fall on the last 200 bars: drawings 0 and 200 both start at bar 1800, drawing 199
      // at bar 1999, so its end 600 s later lies ten bars past the data.
      const qint64 t = kStart + (1800 + i % 200) * 60;
      // 97 and 200 share no factor, so no two of 1,000 drawings start at the same time and price:
      // 0 and 200 share a bar, but sit at 1.098 and about 1.09825.
      const double p = 1.098 + 0.004 * double(i % 97) / 97.0;
      Json s{{"id", "d" + std::to_string(i)},
             {"type", kind},
             {"t1", t},
             {"p1", p},
             {"t2", t + 600},
             {"p2", p + 0.001}};
      if (kind == "hline" || kind == "text") s["p"] = p;
      if (kind == "vline" || kind == "text") s["t"] = t;
      if (kind == "path" || kind == "pen" || kind == "marker")
        s["points"] = Json::array({Json::array({t, p}), Json::array({t + 300, p + 0.001})});
      // Half of the fibs hide their guide: 1 and 29 do, 15 and 43 keep the default.
      if (kind == "fib" && i % 28 == 1) s["style"] = {{"fibGuideVisible", false}};
      shapes.push_back(std::move(s));
    }
    view_.drawing_editor().set_drawings_state(Json{{"shapes", std::move(shapes)}});
    QApplication::processEvents();
    area_ = view_.scene().plot_data_scene_rect();
  }

  // Points repeat only after 97 * 89 = 8,633 steps; step 100 gives fx = 3/97 and fy = 11/89. Both
  // stay below 1, so the right and bottom edges are not reached.
  std::string query(int step) const {
    const double fx = double(step % 97) / 97.0, fy = double(step % 89) / 89.0;
    return ChartDrawingEditorProbe::id_by_proximity(
        view_, QPointF(area_.left() + fx * area_.width(), area_.top() + fy * area_.height()));
  }
  bool select(const std::string& id) {
    const bool ok = ChartDrawingEditorProbe::focus_for_direct_interaction(view_, id);
    QApplication::processEvents();
    return ok;
  }
  void refresh_placement() { view_.drawing_editor().refresh_drawing_focus_ui(false); }
  bool panel_shown() { return view_.drawing_editor().ensure_drawing_properties_panel()->isVisible(); }

 private:
  // A whole minute (28,333,334 * 60), so the drawings' start times do too.
  static constexpr qint64 kStart = 1'700'000'040;
  NativeChartView view_;
  QRectF area_;
};

}  // namespace vantrel::charting

namespace drawing_selection_bench {

using vantrel::charting::DrawingSelectionBench;

void BM_DrawingIdByProximity(benchmark::State& state) {
  DrawingSelectionBench bench(int(state.range(0)));
  int step = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bench.query(step++));
}
BENCHMARK(BM_DrawingIdByProximity)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FocusRefreshPlacementOnly(benchmark::State& state) {
  DrawingSelectionBench bench(200);
  // 196 is 14 * 14, hence a trend, and the next one would be 210. Changing the list of kinds or
  // the count of 200 means choosing this id again.
  if (!bench.select("d196") || !bench.panel_shown()) {
    state.SkipWithError("the trend's panel does not show");
    return;
  }
  for (auto _ : state) bench.refresh_placement();
  if (!bench.panel_shown()) state.SkipWithError("the refresh hid the panel");
}
BENCHMARK(BM_FocusRefreshPlacementOnly)->Unit(benchmark::kMicrosecond);

}  // namespace drawing_selection_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
