// The Trade History's closed trades on a chart, offscreen: 200 trades (three
// in four with a stop, so a risk-reward ruler with trace dots, the rest a
// no-stop pair of markers), each time with UTC, broker-clock and shifted
// candidates, rebuilt on a view with 50,000 one-minute bars. Goal: one
// rebuild of the 200 under 15 ms. The second case alternates two lists whose
// trades sit on other bars and close at other prices, as a changed history
// does.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "chart_view_bench_setup.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "widget_bench_main.h"

namespace vantrel::charting {
namespace history_overlays_bench {

constexpr qint64 kStart = 1'700'000'040;
constexpr int kBars = 50'000;
constexpr qint64 kOffset = 7200;

Json candidates(qint64 t) {
  return Json::array({t, t + kOffset, t - kOffset, t + 2 * kOffset});
}

Json records(int count, int shift = 0) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    const qint64 open = kStart + qint64((i * 241 + shift) % (kBars - 100)) * 60 + 30;
    const qint64 close = open + 60 * (5 + i % 40);
    const bool buy = i % 2 == 0;
    Json r{{"uid", std::to_string(i + 1)},
           {"trade_id", i + 1},
           {"symbol", "EURUSD"},
           {"side", buy ? "buy" : "sell"},
           {"entry", 1.1},
           {"exit", (buy ? 1.1012 : 1.0991) + 0.0001 * shift},
           {"open_time", open + kOffset},
           {"close_time", close + kOffset},
           {"open_time_candidates", candidates(open + kOffset)},
           {"close_time_candidates", candidates(close + kOffset)},
           {"highlighted", i == 7},
           {"result_color", "#4ADE80"},
           {"neutral_color", "#FFD54A"}};
    if (i % 4 == 3) {
      r["kind"] = "no_sl";
      r["entry_marker_text"] = buy ? "▲" : "▼";
      r["close_marker_text"] = buy ? "▼" : "▲";
    } else {
      r["kind"] = "rr";
      r["stop"] = buy ? 1.0995 : 1.1005;
      r["candles"] = 3;
      r["tp_levels_visible"] = 1 + i % 3;
      r["rr_line_color"] = "#4ADE80";
      r["entry_color"] = "#FFD54A";
      r["close_marker_text"] = buy ? "▼" : "▲";
      r["sl_points"] = Json::array({Json{{"time", open + 120}, {"value", 1.0997}}});
      r["tp_points"] = Json::array({Json{{"time", open + 180}, {"value", 1.102}}});
    }
    out.push_back(std::move(r));
  }
  return out;
}

struct Chart {
  Chart() {
    show_eurusd_m1_view(view);
    view.set_candles(charting::parse_candle_payloads(flat_m1_bars(kStart, kBars)));
    QApplication::processEvents();
  }
  NativeChartView view;
};

void BM_RebuildClosedTrades(benchmark::State& state) {
  Chart chart;
  const Json list = records(int(state.range(0)));
  for (auto _ : state) {
    chart.view.trade_overlays().set_history_trade_overlays(list);
    // The items the rebuild replaced go on the next turn.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_RebuildClosedTrades)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RebuildChangedClosedTrades(benchmark::State& state) {
  Chart chart;
  const Json lists[] = {records(int(state.range(0))), records(int(state.range(0)), 7)};
  std::size_t next = 0;
  for (auto _ : state) {
    chart.view.trade_overlays().set_history_trade_overlays(lists[next++ % 2]);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_RebuildChangedClosedTrades)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace history_overlays_bench
}  // namespace vantrel::charting

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
