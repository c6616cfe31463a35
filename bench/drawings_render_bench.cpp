// The drawing render pass, offscreen, over 50, 200 and 1,000 mixed drawings
// (segments, Fibonacci and risk-reward guides, arrows, boxes, circles) on a
// view with 2,000 bars: one full pass clears every item and builds them
// again. Then a last-bar update with 200 drawings, which rebuilds nothing.
// Goals: 200 drawings under 16 ms, 1,000 under 80 ms; the last-bar update
// adds under 0.2 ms. A pan step's overlay refresh with 200 drawings, half of
// them labelled: under 6 ms, creating no item. One drag step of a Fibonacci
// drawing among 200: under 2 ms, touching only its own items.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "chart_view_bench_setup.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

class DrawingsRenderBench {
 public:
  explicit DrawingsRenderBench(int drawings, bool with_drawings = true) {
    show_eurusd_m1_view(view_);
    view_.set_candles(charting::parse_candle_payloads(flat_m1_bars(kStart, 2000)));
    if (!with_drawings) return;
    Json shapes = Json::array();
    const char* kinds[] = {"trend", "fib", "rr", "arrow", "box", "circle", "ruler"};
    for (int i = 0; i < drawings; ++i) {
      const qint64 t = kStart + (i % 1900) * 60;
      Json shape{{"id", "d" + std::to_string(i)},
                 {"type", kinds[i % 7]},
                 {"t1", t},
                 {"p1", 1.099},
                 {"t2", t + 600},
                 {"p2", 1.101}};
      // Every other drawing carries a label.
      if (i % 2 == 0) shape["style"] = {{"text", "Level " + std::to_string(i)}, {"fibShowText", true}};
      shapes.push_back(std::move(shape));
    }
    view_.drawing_editor().set_drawings_state(Json{{"shapes", std::move(shapes)}});
    ChartDrawingEditorProbe::select(view_, "d4");  // one selected box shows its handles
  }

  void render() { view_.drawing_editor().render_drawings(); }
  void tick(double close) {
    Json bar{{"time", kStart + 1999 * 60}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", close}};
    view_.update_candle(charting::Candle::from_mapping(bar).value());
  }
  std::size_t items() const { return view_.drawing_editor().drawing_item_count(); }
  // One pan step by a bar and the overlay refresh that follows it.
  void pan_step(double shift) {
    plot::ViewBox* box = view_.scene().plot()->viewBox();
    const plot::ViewRange r = box->viewRange();
    box->setXRange(r[0][0] + shift, r[0][1] + shift, 0.0);
    view_.drawing_editor().refresh_dynamic_drawing_overlays();
  }
  std::size_t scene_items() const { return view_.scene().plot()->plotScene()->items().size(); }
  // The drag of one Fibonacci drawing, as its region reports each step.
  void begin_fib_drag(const std::string& id) {
    ChartDrawingEditorProbe::select(view_, id);
    view_.drawing_editor().render_drawings();
    QApplication::sendPostedEvents();
    QApplication::processEvents();  // the region signals connect a turn later
    fib_ = static_cast<plot::ROI*>(view_.drawing_editor().drawing_item(id)->item->toGraphicsObject());
    ChartDrawingEditorProbe::begin_move(view_, id);
  }
  void fib_drag_step(double dx) { fib_->setPos(fib_->pos() + QPointF(dx, 0.0), true, false); }
  bool fib_stored_unchanged(const std::string& id) const {
    return view_.drawing_editor().shape_by_id(id)->at("p1").get<double>() == 1.099;
  }

 private:
  static constexpr qint64 kStart = 1'700'000'040;
  NativeChartView view_;
  plot::ROI* fib_ = nullptr;
};

}  // namespace vantrel::charting

namespace drawings_render_bench {

using vantrel::charting::DrawingsRenderBench;

void BM_RenderDrawings(benchmark::State& state) {
  DrawingsRenderBench bench(int(state.range(0)));
  for (auto _ : state) {
    bench.render();
    // The next turn of the running program destroys the removed items and
    // polishes the new ones; without it the scene's list of items waiting to
    // be polished grows with every pass and each removal searches it.
    state.PauseTiming();
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["records"] = double(bench.items());
}
BENCHMARK(BM_RenderDrawings)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// A pan step with 200 drawings, the Fibonacci and risk-reward ones
// labelled: their bands are laid out again in place, no item is created.
void BM_RefreshDynamicOverlays(benchmark::State& state) {
  DrawingsRenderBench bench(200);
  QApplication::sendPostedEvents();
  const std::size_t before = bench.scene_items();
  double shift = 1.0;
  for (auto _ : state) {
    bench.pan_step(shift);
    shift = -shift;
  }
  state.counters["items_created"] = double(bench.scene_items()) - double(before);
}
BENCHMARK(BM_RefreshDynamicOverlays)->Unit(benchmark::kMillisecond);

// One step of a Fibonacci drag among 200 drawings: its level band follows a
// live copy; nothing else is laid out and no item is made.
void BM_FibDragStep(benchmark::State& state) {
  DrawingsRenderBench bench(200);
  bench.begin_fib_drag("d1");
  const std::size_t before = bench.scene_items();
  double dx = 0.25;
  for (auto _ : state) {
    bench.fib_drag_step(dx);
    dx = -dx;
  }
  state.counters["items_created"] = double(bench.scene_items()) - double(before);
  state.counters["stored_kept"] = bench.fib_stored_unchanged("d1") ? 1.0 : 0.0;
}
BENCHMARK(BM_FibDragStep)->Unit(benchmark::kMillisecond);

// The pass and the turn after it together.
void BM_RenderDrawingsWithNextTurn(benchmark::State& state) {
  DrawingsRenderBench bench(int(state.range(0)));
  for (auto _ : state) {
    bench.render();
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_RenderDrawingsWithNextTurn)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LastBarUpdate(benchmark::State& state) {
  DrawingsRenderBench bench(200, state.range(0) != 0);
  double close = 1.1;
  for (auto _ : state) bench.tick(close += 1e-5);
}
BENCHMARK(BM_LastBarUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace drawings_render_bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
