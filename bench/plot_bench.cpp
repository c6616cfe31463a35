// Frame costs of the chart body with 100,000 bars loaded: the candles alone,
// a whole plot frame (candles, a line, price lines, a label, axes) and a pan
// step (range change plus repaint), into a 1920 x 1080 raster image, for 200
// and 2,000 visible bars. Goal: under 2 ms per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <random>
#include <vector>

#include "platform/plot/bars_item.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace plot_bench {

// The widest window, 60,000 to 62,000, lies inside the loaded bars, with many more on both sides
// that a paint should not have to visit.
constexpr std::size_t kLoaded = 100'000;
constexpr double kFirstVisible = 60'000.0;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A random walk from a fixed seed, so every call in a run returns the same bars. Each bar opens at
// the previous close, and its high and low are pushed outwards by absolute steps, so they always
// enclose open and close. x is the bar's index, which priceRange relies on.
std::vector<vantrel::plot::OhlcBar> makeBars(std::size_t count) {
  std::mt19937 rng(11);
  std::normal_distribution<double> step(0.0, 0.0004);
  std::vector<vantrel::plot::OhlcBar> bars;
  bars.reserve(count);
  double close = 1.1;
  for (std::size_t i = 0; i < count; ++i) {
    const double open = close;
    close = open + step(rng);
    const double high = std::max(open, close) + std::abs(step(rng));
    const double low = std::min(open, close) - std::abs(step(rng));
    bars.push_back({double(i), open, high, low, close});
  }
  return bars;
}

// The price range of the visible bars.
std::pair<double, double> priceRange(const std::vector<vantrel::plot::OhlcBar>& bars, double x0, double x1) {
  // The first bar read replaces both start values. The window must hold at least one bar, or they
  // would reach the result.
  double lo = 1e300, hi = -1e300;
  // x0 and x1 serve directly as indexes; x1 itself is left out.
  for (std::size_t i = std::size_t(x0); i < std::size_t(x1) && i < bars.size(); ++i) {
    lo = std::min(lo, bars[i].low);
    hi = std::max(hi, bars[i].high);
  }
  // Five percent of the height is added at each end: 1.08 to 1.10 becomes 1.079 to 1.101.
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad};
}

// A chart-like plot: candles, a line over them, two price lines and a label.
struct ChartScene {
  explicit ChartScene(double visible) : bars(makeBars(kLoaded)) {
    plot.resize(kWidth, kHeight);
    plot.show();
    // Delivers the pending show and resize events before the items and the range are set, so that
    // this work stays out of the timed frames.
    QApplication::processEvents();
    auto* item = new vantrel::plot::BarsItem();
    item->setBars(bars);
    plot.addItem(item);
    QList<QPointF> line;
    line.reserve(qsizetype(bars.size()));
    for (const auto& b : bars) line.append(QPointF(b.x, (b.high + b.low) / 2.0));
    auto* curve = new vantrel::plot::CurveItem(QPen(QColor("#facc15"), 1.0));
    curve->setData(line);
    plot.addItem(curve);
    const auto [lo, hi] = priceRange(bars, kFirstVisible, kFirstVisible + visible);
    plot.addItem(
        new vantrel::plot::InfiniteLine((lo + hi) / 2, Qt::Horizontal, QPen(QColor("#38bdf8")), true), true);
    plot.addItem(new vantrel::plot::InfiniteLine(kFirstVisible + visible * 0.75, Qt::Vertical,
                                                 QPen(QColor("#94a3b8"))),
                 true);
    auto* text = new vantrel::plot::TextItem("EURUSD M1", QColor("#e2e8f0"));
    text->setPos(kFirstVisible + 20, hi);
    plot.addItem(text, true);
    // Set after the items are added, so the measured frames start from exactly this window: x
    // first, then the padded price range.
    plot.viewBox()->setRange(vantrel::plot::ViewRange{{{kFirstVisible, kFirstVisible + visible}, {lo, hi}}});
  }

  // Source and target have the same size, so nothing is scaled. The painter ends when the function
  // returns, before the caller touches the pixels.
  void render(QImage& image) {
    QPainter painter(&image);
    plot.render(&painter, QRectF(0, 0, kWidth, kHeight), QRect(0, 0, kWidth, kHeight));
  }

  // Declared before plot because members are initialised in this order, and the constructor body
  // fills the plot from bars.
  std::vector<vantrel::plot::OhlcBar> bars;
  vantrel::plot::PlotWidget plot;
};

// The argument is the number of visible bars.
void BM_PaintVisibleCandles(benchmark::State& state) {
  const double kVisible = double(state.range(0));
  vantrel::plot::BarsItem item;
  const auto bars = makeBars(kLoaded);
  item.setBars(bars);
  const auto [lo, hi] = priceRange(bars, kFirstVisible, kFirstVisible + kVisible);
  // 200 bars get 9.6 pixels each, 2,000 bars only 0.96, less than a pixel per candle.
  const double sx = kWidth / kVisible, sy = kHeight / (hi - lo);
  // Maps x = 60,000 to pixel column 0 and the window's end to 1920. The negative y scale turns
  // prices upwards: hi lands on row 0 and lo on row 1080.
  const QTransform toDevice(sx, 0, 0, -sy, -kFirstVisible * sx, hi * sy);
  QStyleOptionGraphicsItem option;
  // No view is there to fill in the option, so the visible part is given by hand, in the item's
  // own coordinates.
  option.exposedRect = QRectF(kFirstVisible, lo, kVisible, hi - lo);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Clearing the image is part of the timed frame.
    image.fill(QColor(16, 19, 22));
    QPainter painter(&image);
    painter.setTransform(toDevice);
    item.paint(&painter, &option, nullptr);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["loaded_bars"] = double(kLoaded);
}
BENCHMARK(BM_PaintVisibleCandles)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PlotFrame(benchmark::State& state) {
  // Loading the bars and building the scene happen before the loop and are not timed.
  ChartScene chart(double(state.range(0)));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    chart.render(image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PlotFrame)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PanStep(benchmark::State& state) {
  ChartScene chart(double(state.range(0)));
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  vantrel::plot::ViewBox* box = chart.plot.viewBox();
  double shift = 0.0;
  for (auto _ : state) {
    // A few bars to and fro, as a drag moves the chart.
    shift = shift > 0.0 ? -3.0 : 3.0;
    box->translateBy(shift, 0.0);
    chart.render(image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PanStep)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace plot_bench

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication takes out the arguments it knows, then the benchmark library takes its own;
  // whatever is left ends the program with 1. The application must outlive the benchmarks, since
  // they create widgets.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
