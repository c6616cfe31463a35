// The open-position lines of a chart, offscreen, on a view with 2,000 bars:
// 200 positions (600 shapes: entry, stop loss, take profit) pushed as the
// trade-rays manager pushes them, JSON text, with one stop loss moved each
// time. Goal: under 4 ms a push, creating no item. Then a forced refresh of
// 300 action overlays: under 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "chart_view_bench_setup.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_state.h"
#include "core/json.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "widget_bench_main.h"

namespace vantrel::charting {

class TradeLinesBench {
 public:
  explicit TradeLinesBench(int positions) : positions_(positions) {
    show_eurusd_m1_view(view_);
    view_.set_candles(charting::parse_candle_payloads(flat_m1_bars(kStart, 2000)));
    push(0.0);
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }

  // The whole payload as text, the first stop loss shifted.
  std::string payload_text(double shift) const {
    Json shapes = Json::array();
    for (int i = 0; i < positions_; ++i) {
      const double entry = 1.0985 + 0.003 * double(i) / double(positions_);
      const std::string uid = "demo:1:" + std::to_string(1000 + i);
      const auto shape = [&](const char* role, double price, const char* colour) {
        return Json{{"id", "trade-demo-1-" + std::to_string(1000 + i) + "-" + role},
                    {"type", "hline"},
                    {"p", price},
                    {"locked", std::string(role) == "entry"},
                    {"src", 0},
                    {"style",
                     {{"tag", "trade_sltp"},
                      {"role", role},
                      {"uid", uid},
                      {"ticket", 1000 + i},
                      {"account_key", "demo:1"},
                      {"symbol", "EURUSD"},
                      {"side", "buy"},
                      {"volume", 0.1},
                      {"point", 0.00001},
                      {"point_value_usd", 1.0},
                      {"digits", 5},
                      {"text", std::string(role) == "entry" ? "BUY 0.1" : std::string(role) + "-10.00"},
                      {"strokeColor", colour},
                      {"textColor", colour},
                      {"lineWidth", 1},
                      {"dash", Json::array({4, 4})},
                      {"fontSize", 11},
                      {"textAlign", "right"},
                      {"textVAlign", "middle"}}}};
      };
      shapes.push_back(shape("entry", entry, "#FFD400"));
      shapes.push_back(shape("sl", entry - 0.001 + (i == 0 ? shift : 0.0), "#FF3B30"));
      shapes.push_back(shape("tp", entry + 0.002, "#34C759"));
    }
    return dump_compact(Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", std::move(shapes)}});
  }
  void push(double shift) { view_.set_trade_positions_state(QString::fromStdString(payload_text(shift))); }
  void push_text(const QString& text) { view_.set_trade_positions_state(text); }
  void refresh() { lines().refresh_managed_trade_overlays(true); }
  // The parse and normalisation a push starts with.
  std::size_t decode(const QString& text) {
    return vantrel::charting::decode_trade_positions_payload(
               Json(text.toStdString()),
               [this](const Json& s) { return view_.drawing_editor().normalize_shape(s); })["shapes"]
        .size();
  }
  std::size_t scene_items() const { return view_.scene().plot()->plotScene()->items().size(); }
  std::size_t lines_count() { return lines().trade_position_lines().size(); }

 private:
  ChartTradeLines& lines() { return dynamic_cast<ChartTradeLines&>(view_.trade_overlays()); }
  static constexpr qint64 kStart = 1'700'000'040;
  int positions_;
  NativeChartView view_;
};

}  // namespace vantrel::charting

namespace trade_lines_bench {

using vantrel::charting::TradeLinesBench;

// 600 shapes, one stop loss moved a point back and forth: every line is
// updated in place.
void BM_PushOnePriceChanged(benchmark::State& state) {
  TradeLinesBench bench(200);
  const QString a = QString::fromStdString(bench.payload_text(0.00001));
  const QString b = QString::fromStdString(bench.payload_text(-0.00001));
  bench.push_text(a);
  QApplication::sendPostedEvents();
  const std::size_t before = bench.scene_items();
  bool flip = false;
  for (auto _ : state) {
    bench.push_text((flip = !flip) ? b : a);
    state.PauseTiming();
    QApplication::sendPostedEvents();
    state.ResumeTiming();
  }
  state.counters["lines"] = double(bench.lines_count());
  state.counters["items_created"] = double(bench.scene_items()) - double(before);
}
BENCHMARK(BM_PushOnePriceChanged)->Unit(benchmark::kMillisecond);

// The same payload again: only the comparison runs.
void BM_PushEqualPayload(benchmark::State& state) {
  TradeLinesBench bench(200);
  const QString a = QString::fromStdString(bench.payload_text(0.0));
  for (auto _ : state) bench.push_text(a);
}
BENCHMARK(BM_PushEqualPayload)->Unit(benchmark::kMillisecond);

// The whole decode alone, parse and normalise of every shape: what each push
// of text paid before a push read only the shapes whose text changed.
void BM_DecodePayload(benchmark::State& state) {
  TradeLinesBench bench(200);
  const QString a = QString::fromStdString(bench.payload_text(0.0));
  for (auto _ : state) benchmark::DoNotOptimize(bench.decode(a));
}
BENCHMARK(BM_DecodePayload)->Unit(benchmark::kMillisecond);

// 100 positions: 300 overlays laid out again.
void BM_ForcedOverlayRefresh(benchmark::State& state) {
  TradeLinesBench bench(100);
  const std::size_t before = bench.scene_items();
  for (auto _ : state) bench.refresh();
  state.counters["overlays"] = double(bench.lines_count());
  state.counters["items_created"] = double(bench.scene_items()) - double(before);
}
BENCHMARK(BM_ForcedOverlayRefresh)->Unit(benchmark::kMillisecond);

}  // namespace trade_lines_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
