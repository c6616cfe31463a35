// Live ticks into chart views: 1,000 ticks a second for one second of real
// time into one view and into eight (960 x 540 each, 50,000 bars loaded,
// shown on the offscreen platform so they really paint), with a new bar
// every 250 ms. Reports the process CPU share of one core, the views' own
// share (thread CPU time spent inside the views: the live calls and every
// event delivered to a view or its children, paints and timers included),
// the tick player's share (building the ticks), and the candle repaints per
// second per view. A tick comes as the bars a chart panel is given; the
// candles made of them count as the views' work.
// Goal: repaints bounded by the refresh interval, a new bar painted at once,
// under 10 % of one core for eight views.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegion>
#include <QTimer>
#include <ctime>
#include <memory>
#include <vector>

#include "charting/native/native_chart_view.h"
#include "domain/bars.h"
#include "platform/plot/plot_widget.h"

namespace chart_live_bench {

constexpr qint64 kStart = 1'600'000'020;
constexpr int kBars = 50'000;

vantrel::Bar bar(int i, double close) {
  vantrel::Bar b;
  b.time = b.open_time_utc = b.broker_open_ts = kStart + qint64(i) * 60;
  b.open = 1.1;
  b.high = std::max(1.1, close) + 0.0004;
  b.low = std::min(1.1, close) - 0.0004;
  b.close = close;
  b.confirmed = false;
  return b;
}

std::vector<vantrel::charting::Candle> history() {
  std::vector<vantrel::Bar> bars;
  for (int i = 0; i < kBars; ++i) bars.push_back(bar(i, 1.1 + 0.0002 * (i % 9)));
  return vantrel::charting::candles_from_bars(bars);
}

// Frames painted by the chart viewports.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(long long* count) : count_(count) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++*count_;
    return QObject::eventFilter(watched, event);
  }

 private:
  long long* count_;
};

double cpu_s(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
double process_cpu_s() {
  return cpu_s(CLOCK_PROCESS_CPUTIME_ID);
}

// GUI-thread CPU time of the work the views do, however it reaches them.
struct ViewWork {
  bool counting = false;
  bool inside = false;  // a timed section is open: nested ones are part of it
  double seconds = 0.0;

  template <class F>
  void time(F&& fn) {
    if (!counting || inside) return fn();
    inside = true;
    const double t0 = cpu_s(CLOCK_THREAD_CPUTIME_ID);
    fn();
    seconds += cpu_s(CLOCK_THREAD_CPUTIME_ID) - t0;
    inside = false;
  }
};
ViewWork view_work;

bool belongs_to_view(const QObject* receiver) {
  for (const QObject* o = receiver; o; o = o->parent())
    if (qobject_cast<const vantrel::charting::NativeChartView*>(o)) return true;
  return false;
}

class TimingApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!view_work.counting || view_work.inside || !belongs_to_view(receiver))
      return QApplication::notify(receiver, event);
    bool handled = false;
    view_work.time([&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }
};

void BM_LiveTicks(benchmark::State& state) {
  const int view_count = int(state.range(0));
  const bool hidden = state.range(1) != 0;  // suspended: the data path alone
  const std::vector<vantrel::charting::Candle> bars = history();
  std::vector<std::unique_ptr<vantrel::charting::NativeChartView>> views;
  long long repaints = 0;
  PaintCounter counter(&repaints);
  for (int v = 0; v < view_count; ++v) {
    auto view = std::make_unique<vantrel::charting::NativeChartView>();
    view->resize(960, 540);
    view->move((v % 4) * 960, (v / 4) * 540);
    view->show();
    view->set_context("EURUSD", "M1");
    view->set_panel_id(v);
    view->set_price_precision(5, 0.00001);
    view->set_perf_tuning(500, 20);
    view->set_candles(bars);
    view->scene().plot()->viewport()->installEventFilter(&counter);
    if (hidden) view->set_ui_rendering_suspended(true);
    views.push_back(std::move(view));
  }
  QApplication::processEvents();
  int next_bar = kBars;
  double cpu_share = 0, view_share = 0, player_share = 0, repaint_rate = 0,
         refresh_ms = views.empty() ? 0.0 : views.front()->tuning().live_ui_refresh_interval_ms;
  int runs = 0;
  for (auto _ : state) {
    repaints = 0;
    int tick = 0;
    double player_s = 0.0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer wall;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      // Catch up to 1,000 ticks a second whatever the timer's jitter.
      const qint64 due = wall.elapsed();
      while (tick < due && tick < 1000) {
        ++tick;
        const bool new_bar = tick % 250 == 0;
        if (new_bar) ++next_bar;
        const double made0 = cpu_s(CLOCK_THREAD_CPUTIME_ID);
        const std::vector<vantrel::Bar> tail{bar(next_bar - 1, 1.1 + 0.00001 * (tick % 40))};
        player_s += cpu_s(CLOCK_THREAD_CPUTIME_ID) - made0;
        for (auto& v : views)
          view_work.time([&] { v->update_candles_live_tail(vantrel::charting::candles_from_bars(tail)); });
      }
    });
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    const double cpu0 = process_cpu_s();
    view_work.seconds = 0.0;
    view_work.counting = true;
    wall.start();
    ticker.start(1);
    loop.exec();
    ticker.stop();
    view_work.counting = false;
    const double elapsed_s = double(wall.elapsed()) / 1000.0;
    cpu_share += (process_cpu_s() - cpu0) / elapsed_s;
    view_share += view_work.seconds / elapsed_s;
    player_share += player_s / elapsed_s;
    repaint_rate += view_count ? double(repaints) / elapsed_s / view_count : 0.0;
    ++runs;
  }
  state.counters["cpu_pct_of_core"] = 100.0 * cpu_share / runs;
  state.counters["views_pct_of_core"] = 100.0 * view_share / runs;
  state.counters["player_pct_of_core"] = 100.0 * player_share / runs;
  state.counters["frames_per_s_per_view"] = repaint_rate / runs;
  state.counters["refresh_interval_ms"] = refresh_ms;
}

// One live frame's repaint: two full-width strips (the price line's old and
// new places) and the newest bar's column, painted synchronously.
void BM_LiveFramePaint(benchmark::State& state) {
  vantrel::charting::NativeChartView view;
  view.resize(960, 540);
  view.show();
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  view.set_candles(history());
  QApplication::processEvents();
  QWidget* vp = view.scene().plot()->viewport();
  QRegion frame(0, vp->height() / 2 - 20, vp->width(), 18);
  frame += QRect(0, vp->height() / 2 + 2, vp->width(), 18);
  frame += QRect(vp->width() - 140, 60, 9, 300);
  for (auto _ : state) vp->repaint(frame);
}
BENCHMARK(BM_LiveFramePaint)->Unit(benchmark::kMicrosecond);

// The data path of one tick into one view (rendering suspended).
void BM_LiveTailTick(benchmark::State& state) {
  vantrel::charting::NativeChartView view;
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  view.set_candles(history());
  view.set_ui_rendering_suspended(true);
  int tick = 0;
  std::vector<std::vector<vantrel::Bar>> tails;
  for (int i = 0; i < 40; ++i) tails.push_back({bar(kBars - 1, 1.1 + 0.00001 * i)});
  for (auto _ : state)
    view.update_candles_live_tail(vantrel::charting::candles_from_bars(tails[std::size_t(tick++ % 40)]));
}
BENCHMARK(BM_LiveTailTick)->Unit(benchmark::kMicrosecond);

// No views: the tick player and the event loop alone, to subtract.
BENCHMARK(BM_LiveTicks)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace chart_live_bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  chart_live_bench::TimingApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
