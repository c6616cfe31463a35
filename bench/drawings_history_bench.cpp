// The chart's drawings history with 1,000 drawings and a full 120-step
// stack: recording one edit (the entries before and after, the duplicate
// check and the push), and one undo (the step across, the payload put back,
// the render and the one emission).
// Goal: under 5 ms each.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"

namespace vantrel::charting {

// Holds a view whose undo stack is filled before any timing starts. The constructor stores the
// drawings and then runs edit() 120 times, so both cases begin on a deep history: one goes on
// recording, the other steps back and forth across the newest entry.
class DrawingsHistoryBench {
 public:
  explicit DrawingsHistoryBench(int drawings) {
    view_.set_context("EURUSD", "M15");
    Json shapes = Json::array();
    const char* kinds[] = {"trend", "hline", "box", "text", "fib"};
    for (int i = 0; i < drawings; ++i) {
      const std::string kind = kinds[i % 5];
      // Each shape carries both the two-point fields and the single t and p, whatever its kind.
      // Starts are 900 s apart, one M15 bar, and each end lies 9,000 s, or ten bars, after its
      // start.
      Json shape{{"id", "shape-" + std::to_string(i)},
                 {"type", kind},
                 {"t1", 1'700'000'000 + i * 900},
                 {"p1", 1.1 + i * 1e-4},
                 {"t2", 1'700'009'000 + i * 900},
                 {"p2", 1.2 + i * 1e-4},
                 {"t", 1'700'000'000 + i * 900},
                 {"p", 1.15 + i * 1e-4},
                 {"style", ChartDrawingEditorProbe::default_style(view_, kind, false)}};
      shapes.push_back(std::move(shape));
    }
    view_.drawing_editor().set_drawings_state(Json{{"v", 2}, {"shapes", std::move(shapes)}});
    for (int i = 0; i < 120; ++i) edit(i);
  }

  // Moves the selected drawing's level: the recorded part of an edit.
  void edit(int i) {
    Q_UNUSED(i);
    // shape-7 is a box (7 % 5 = 2), so the view needs at least eight drawings: the pointer looked
    // up below is used without a null check.
    ChartDrawingEditorProbe::select(view_, "shape-7");
    // Must be taken before the level changes, as the shape is edited in place; the entry after is
    // made only in the record_action call.
    vantrel::charting::SharedDrawingsHistoryEntry before =
        view_.drawing_editor().drawing_history().make_entry();
    Json& shape = *view_.drawing_editor().shape_by_id(view_.drawing_editor().selected_drawing_id());
    // Adds to the stored value, so each edit differs from the last: p1 starts at 1.1007 and is
    // near 1.2207 after the 120 edits of the constructor.
    shape["p1"] = shape["p1"].get<double>() + 0.001;
    ChartDrawingEditorProbe::record_action(view_, "update", std::move(before),
                                           view_.drawing_editor().drawing_history().make_entry(),
                                           {{"shape_id", view_.drawing_editor().selected_drawing_id()}});
  }
  bool undo() { return view_.drawing_editor().drawing_history().undo(); }
  bool redo() { return view_.drawing_editor().drawing_history().redo(); }
  std::size_t undo_depth() const { return view_.drawing_editor().drawing_history().undo_depth(); }

 private:
  NativeChartView view_;
};

}  // namespace vantrel::charting

namespace drawings_history_bench {

using vantrel::charting::DrawingsHistoryBench;

void BM_RecordEdit(benchmark::State& state) {
  DrawingsHistoryBench bench(int(state.range(0)));
  int i = 120;
  for (auto _ : state) bench.edit(i++);
  state.counters["stack"] = double(bench.undo_depth());
}
BENCHMARK(BM_RecordEdit)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& state) {
  DrawingsHistoryBench bench(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.undo());
    state.PauseTiming();
    // Puts the undone step back outside the timing. Without it the 120 steps would run out and
    // later passes would time an undo with nothing to undo.
    bench.redo();
    state.ResumeTiming();
  }
  state.counters["stack"] = double(bench.undo_depth());
}
BENCHMARK(BM_Undo)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace drawings_history_bench

int main(int argc, char** argv) {
  // Qt reads the variable while QApplication is constructed, so it is set first; a value already
  // given wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
