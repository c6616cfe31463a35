// The chart view's load and live paths: from the bars a chart panel is
// given to the first painted frame (1920 x 1080 raster; set_bars, which reads
// each bar once as its candle, and the paint) for 10,000, 100,000 and 200,000 bars;
// the load of the bars alone, smooth and spiky; one last-bar update at
// 200,000 bars (store, sanitize and the coalesced refresh it schedules, then
// the repaint of the frame); and the chart memory per bar.
// Goals: 200,000 bars to the first frame in at most 45 ms; a last-bar update
// and a new-bar append flat in history length; at most 64 bytes of heap per
// bar kept by the chart (heap_bytes_per_bar: the whole heap growth across
// set_bars and the first paint, the input bars not counted).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/candle_series_load.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bars.h"

namespace chart_view_bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr qint64 kStart = 1'600'000'020;

std::vector<vantrel::Bar> stored_bars(std::size_t count) {
  std::mt19937 rng(3);
  std::normal_distribution<double> step(0.0, 0.0004);
  std::vector<vantrel::Bar> bars;
  bars.reserve(count);
  double close = 1.1;
  for (std::size_t i = 0; i < count; ++i) {
    const double open = close;
    close = open + step(rng);
    vantrel::Bar bar;
    bar.time = bar.open_time_utc = bar.broker_open_ts = kStart + qint64(i) * 60;
    bar.open = open;
    bar.high = std::max(open, close) + std::abs(step(rng));
    bar.low = std::min(open, close) - std::abs(step(rng));
    bar.close = close;
    bar.volume = double(i % 100);
    bar.source = "history";
    bars.push_back(std::move(bar));
  }
  return bars;
}

std::vector<vantrel::charting::Candle> candles(std::size_t count) {
  return vantrel::charting::candles_from_bars(stored_bars(count));
}

void paint(vantrel::charting::NativeChartView& view, QImage& image) {
  QPainter p(&image);
  view.render(&p);
}

// Heap in use: small blocks and the large ones glibc maps on their own.
double heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
}

void BM_SetCandlesToFirstPaint(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  const std::vector<vantrel::Bar> bars = stored_bars(count);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<vantrel::charting::NativeChartView>();
    view->resize(kWidth, kHeight);
    view->set_context("EURUSD", "M1");
    view->set_price_precision(5, 0.00001);
    paint(*view, image);  // the empty chart is laid out before the clock starts
    const double heap_before = heap_in_use();
    state.ResumeTiming();
    view->set_bars(bars);
    paint(*view, image);
    benchmark::DoNotOptimize(image.bits());
    state.PauseTiming();
    state.counters["heap_bytes_per_bar"] = (heap_in_use() - heap_before) / double(count);
    state.counters["bytes_per_bar"] = double(view->bars().all().memory_bytes()) / double(count);
    view.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(count) + " bars");
}
BENCHMARK(BM_SetCandlesToFirstPaint)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The load alone, on the same bars and on bars with a rejected spike every
// third bar (each judged against the exact medians, the load's worst case),
// against the list route it stands for (coalesce, then sanitize).
std::vector<vantrel::charting::Candle> spiky_candles(std::size_t count) {
  std::vector<vantrel::charting::Candle> bars = candles(count);
  for (std::size_t i = 2; i < count; i += 3)
    for (double* price : {&bars[i].open, &bars[i].high, &bars[i].low, &bars[i].close}) *price *= 3.0;
  return bars;
}

void BM_LoadCandleSeries(benchmark::State& state) {
  const bool spiky = state.range(1) != 0, list_route = state.range(2) != 0;
  const std::vector<vantrel::charting::Candle> bars =
      spiky ? spiky_candles(std::size_t(state.range(0))) : candles(std::size_t(state.range(0)));
  const vantrel::charting::PriceQuantizer q{0.00001, 5};
  for (auto _ : state) {
    if (list_route) {
      std::vector<vantrel::charting::Candle> list = vantrel::charting::coalesce_candles(bars);
      vantrel::charting::sanitize_candle_sequence_in_place(list, 0.00001, 60, q);
      benchmark::DoNotOptimize(list.data());
    } else {
      vantrel::charting::CandleSeries series;
      vantrel::charting::load_candle_series(bars, series, 0.00001, 60, q);
      benchmark::DoNotOptimize(series.size());
    }
  }
  state.SetLabel(std::string(spiky ? "spiky" : "smooth") + (list_route ? ", list route" : ", load"));
}
BENCHMARK(BM_LoadCandleSeries)
    ->Args({200'000, 0, 0})
    ->Args({200'000, 0, 1})
    ->Args({200'000, 1, 0})
    ->Args({200'000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One tick of the forming bar: update_candle and the refresh it schedules,
// one refresh interval after the last (the injected clock moves 17 ms per
// tick, so every tick's refresh is due at once).
void BM_LastBarUpdate(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  vantrel::ManualClock clock;
  vantrel::charting::NativeChartView view(nullptr, &clock);
  view.resize(kWidth, kHeight);
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  view.set_candles(candles(count));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  paint(view, image);
  const vantrel::charting::Candle last = view.bars().all().back();
  vantrel::charting::Candle tick = last;
  int i = 0;
  for (auto _ : state) {
    tick.close = last.close + 0.00001 * double(i++ % 20);
    tick.high = std::max(last.high, tick.close);
    clock.advance_ms(17);
    view.update_candle(tick);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);  // the coalesced refresh
  }
  state.counters["bytes_per_bar"] = double(view.bars().all().memory_bytes()) / double(count);
}
BENCHMARK(BM_LastBarUpdate)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);

// A new bar: appended, index extended and shown at once (immediate refresh).
void BM_NewBarAppend(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  vantrel::charting::NativeChartView view;
  view.resize(kWidth, kHeight);
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  view.set_candles(candles(count));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  paint(view, image);
  vantrel::charting::Candle bar = view.bars().all().back();
  for (auto _ : state) {
    bar.time += 60;
    view.update_candle(bar);
  }
}
BENCHMARK(BM_NewBarAppend)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);

// The repaint of the whole frame after a tick, for comparison.
void BM_FramePaint(benchmark::State& state) {
  vantrel::charting::NativeChartView view;
  view.resize(kWidth, kHeight);
  view.set_context("EURUSD", "M1");
  view.set_candles(candles(std::size_t(state.range(0))));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) paint(view, image);
}
BENCHMARK(BM_FramePaint)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace chart_view_bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
