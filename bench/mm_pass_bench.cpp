// Money management's per-poll pass on the window: 50 managed positions over
// four charts of four symbols, each chart's owned drawings 500 shapes that
// hold its positions' snapshots, passed again with nothing changed (goal:
// under 5 ms; every snapshot stays found and nothing is written).
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "trade_window_bench_setup.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/drawings/drawings_glue.h"

namespace mm_pass_bench {

using vantrel::Json;
using vantrel::bench::BENCH_PRICES;
using vantrel::bench::BENCH_SYMBOLS;
// Dealt out by i % 4, so the charts do not hold equal shares: charts 0 and 1 get 13 positions,
// charts 2 and 3 get 12.
constexpr int POSITIONS = 50;
// The total per chart with snapshots included: chart 0 holds 13 snapshots and 487 plain lines,
// chart 2 holds 12 and 488.
constexpr int SHAPES_PER_PAYLOAD = 500;
// Base for both a row's time and its snapshot's t1; the two must stay equal for each position.
constexpr long long OPEN_TIME = 1'700'000'000;

// The integer division moves positions on one symbol apart by 0.01% of the base price each.
// Position 5 is the second on symbol 1, at 1.0001 times its price; position 49 is at 1.0012 times.
// Rows and shapes both call this, so their entries match exactly.
double entry_of(int i) { return BENCH_PRICES[i % 4] * (1.0 + 0.0001 * (i / 4)); }

Json rows() {
  Json out = Json::array();
  for (int i = 0; i < POSITIONS; ++i)
    out.push_back({{"ticket", 1000 + i},
                   {"symbol", BENCH_SYMBOLS[i % 4]},
                   {"type", 0},
                   {"volume", 0.1},
                   {"price_open", entry_of(i)},
                   {"sl", entry_of(i) * 0.99},
                   {"time", OPEN_TIME + i}});
  return out;
}

// Mirrors the row of position i: t1 is its time, p1 its entry, p2 its stop. Position 7 gives uid
// ticket:1007, the same form the benchmark uses to look up the state. The 180 between t1 and t2
// goes with three candles of 60, so change candles and t2 together.
Json snapshot_shape(int i, int slot) {
  const std::string uid = "ticket:" + std::to_string(1000 + i);
  return {{"id", "auto-rr-" + std::to_string(i)},
          {"type", "rr"},
          {"src", slot},
          {"locked", true},
          {"t1", OPEN_TIME + i},
          {"p1", entry_of(i)},
          {"t2", OPEN_TIME + i + 180},
          {"p2", entry_of(i) * 0.99},
          {"style",
           {{"tag", "auto_rr_snapshot"},
            {"uid", uid},
            {"ticket", 1000 + i},
            {"account_key", ""},
            {"symbol", BENCH_SYMBOLS[i % 4]},
            {"side", "buy"},
            {"candles", 3}}}};
}

// The shapes of the symbol's chart in the slot.
Json chart_shapes(int chart, int slot) {
  Json shapes = Json::array();
  // Starting at the chart's number and stepping by 4 visits the positions whose symbol index is
  // that chart: 1, 5, 9 up to 49 for chart 1.
  for (int i = chart; i < POSITIONS; i += 4) shapes.push_back(snapshot_shape(i, slot));
  // Fills up from the snapshot count, so chart 0's lines run from line-0-13 to line-0-499. They
  // carry no tag or uid and are there as shapes a search has to pass over.
  for (int n = static_cast<int>(shapes.size()); n < SHAPES_PER_PAYLOAD; ++n)
    shapes.push_back({{"id", "line-" + std::to_string(chart) + "-" + std::to_string(n)},
                      {"type", "trend"},
                      {"src", slot},
                      {"t1", OPEN_TIME - 60 * n},
                      {"p1", BENCH_PRICES[chart] * 1.01},
                      {"t2", OPEN_TIME},
                      {"p2", BENCH_PRICES[chart] * 1.02},
                      {"style", {{"color", "#2962ff"}, {"lineWidth", 2}}}});
  return shapes;
}

void BM_UnchangedPassOf50PositionsOverFourPayloadsOf500Shapes(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::bench::show_trade_window(window, {BENCH_SYMBOLS[0], BENCH_SYMBOLS[1], BENCH_SYMBOLS[2], BENCH_SYMBOLS[3]});
  vantrel::MoneyManagement& money = window.money_management();
  // The window's own chart comes first; the symbols' charts follow it.
  const int first_slot = static_cast<int>(window.chart_panels().size()) - 4;
  // Stored before the first pass, so the snapshots are already there when the positions are first
  // seen.
  for (int chart = 0; chart < 4; ++chart)
    window.drawings_glue().persist_owned_drawings(first_slot + chart, BENCH_SYMBOLS[chart],
                                                  chart_shapes(chart, first_slot + chart));
  const Json live = rows();
  // Registered and settled by the first passes.
  money._process_money_management_positions(live);
  money._process_money_management_positions(live);
  // Both flags must be set for every position, and a missing one reads as false. Returning here
  // keeps the loop from timing passes over positions that have not settled.
  for (int i = 0; i < POSITIONS; ++i) {
    const Json s = money.position_state("ticket:" + std::to_string(1000 + i));
    if (!s.value("auto_rr_created", false) || !s.value("auto_rr_time_verified", false))
      return state.SkipWithError("a snapshot was not taken up");
  }
  // Read after the settling passes, so their writes do not count as a change. The second read
  // comes after the loop, which keeps both out of the timing.
  const std::string before = store.get_state(vantrel::STATE_KEY_MM_POSITION_MANAGEMENT, "");
  for (auto _ : state) {
    money._process_money_management_positions(live);
  }
  if (store.get_state(vantrel::STATE_KEY_MM_POSITION_MANAGEMENT, "") != before)
    state.SkipWithError("an unchanged pass wrote the store");
}
BENCHMARK(BM_UnchangedPassOf50PositionsOverFourPayloadsOf500Shapes)->Unit(benchmark::kMillisecond);

}  // namespace mm_pass_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
