// The Trade History's sort of a full table: 10,000 closed-trade rows as the
// fetch stores them (about thirty fields each, open times shared by four
// trades each so the user's keys decide), by open time and two user keys
// (P/L ascending, then Symbol descending; goal: under 25 ms). Measured as
// the redraw reads the stored rows (their order), as the fetch stores rows
// handed over whole, and with a copy of every stored row for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/trade_tables/trade_history_rows.h"

namespace vantrel {
namespace trade_history_sort_bench {

constexpr int kRows = 10'000;
constexpr long long kStart = 1'700'000'000;

Json closed_trade(int i) {
  const char* symbols[] = {"EURUSD", "XAUUSD", "GBPUSD", "USDJPY", "BTCUSD", "US30"};
  const long long open = kStart + (i / 4) * 60;
  const long long close = open + 300 + i % 97;
  const double profit = ((i * 7919) % 2001 - 1000) / 10.0;
  return Json{{"id", 700'000 + i},
              {"position_id", 700'000 + i},
              {"symbol", symbols[i % 6]},
              {"side", i % 2 ? "SELL" : "BUY"},
              {"volume", 0.01 * (1 + i % 50)},
              {"entry_price", 1.1 + (i % 500) * 0.0001},
              {"exit_price", 1.1 + (i % 450) * 0.0001},
              {"swap", -0.12},
              {"commission", -0.7},
              {"profit", profit},
              {"open_time", open},
              {"open_time_msc", open * 1000 + i % 1000},
              {"close_time", close},
              {"close_time_msc", close * 1000},
              {"open_time_broker_text", "2023-11-14 22:13:20"},
              {"close_time_broker_text", "2023-11-14 22:18:20"},
              {"close_reason", i % 3 == 0   ? 5
                               : i % 3 == 1 ? 4
                                            : 0},
              {"status", ""},
              {"partial_count", i % 5 == 0 ? 2 : 0},
              {"partials", Json::array()},
              {"sl_trace", Json::array({{{"time_msc", open * 1000}, {"value", 1.09}}})},
              {"tp_trace", Json::array({{{"time_msc", open * 1000}, {"value", 1.12}}})},
              {"sl_histogram_text", "1.09000 (1)"},
              {"sl_histogram_count", 1},
              {"tp_histogram_text", "1.12000 (1)"},
              {"tp_histogram_count", 1},
              {"comment", i % 4 ? "" : "[tp 1.1200]"},
              {"magic", 2026},
              {"deal_ticket", 900'000 + i},
              {"account_key", "trade-account:vantrel:demo:1001"}};
}

const Json& rows() {
  static const Json all = [] {
    Json out = Json::array();
    for (int i = 0; i < kRows; ++i) out.push_back(closed_trade(i));
    return out;
  }();
  return all;
}

const TradeHistorySortSpecs& specs() {
  static const TradeHistorySortSpecs effective =
      trade_history_effective_sort_specs({{"profit", true}, {"symbol", false}});
  return effective;
}

// As the redraw reads the stored rows: their order, nothing copied.
void BM_OrderOfStoredRows(benchmark::State& state) {
  const Json& stored = rows();
  for (auto _ : state) {
    std::vector<const Json*> order = trade_history_display_order(stored, specs());
    benchmark::DoNotOptimize(order);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OrderOfStoredRows)->Unit(benchmark::kMillisecond);

// Sorted rows of their own from the stored list: the copy of every row is
// most of the cost.
void BM_SortCopyOfStoredRows(benchmark::State& state) {
  const Json& stored = rows();
  for (auto _ : state) {
    Json sorted = sorted_trade_history_rows(stored, specs());
    benchmark::DoNotOptimize(sorted);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortCopyOfStoredRows)->Unit(benchmark::kMillisecond);

// As the fetch stores freshly built rows: handed over, not copied.
void BM_SortHandedOverRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Json fresh = rows();
    state.ResumeTiming();
    Json sorted = sorted_trade_history_rows(std::move(fresh), specs());
    benchmark::DoNotOptimize(sorted);
    state.PauseTiming();
    sorted = Json();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortHandedOverRows)->Unit(benchmark::kMillisecond);

}  // namespace trade_history_sort_bench
}  // namespace vantrel

BENCHMARK_MAIN();
