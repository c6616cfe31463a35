// The per-account pass over a positions poll: 200 gateway position rows of a
// broker account with 300 symbol mappings, each row normalised, mapped back
// to its system symbol and stabilised against the previous poll's row.
#include <benchmark/benchmark.h>

#include <string>

#include "application/trading_runtime/trade_rows.h"

namespace vantrel {
namespace trade_rows_bench {

TradeRowsPassInputs inputs_with_mappings(int mappings) {
  TradeRowsPassInputs inputs;
  inputs.account_id = 4;
  inputs.broker_gateway_session = true;
  inputs.symbols.account_id = 4;
  inputs.symbols.family = "broker";
  for (int i = 0; i < mappings; ++i)
    inputs.symbols.mapping.emplace_back("SYM" + std::to_string(i), "SYM" + std::to_string(i) + ".X");
  return inputs;
}

Json gateway_rows(int count, double entry) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) {
    rows.push_back(Json{{"Ticket", 1000 + i},
                        {"Symbol", "SYM" + std::to_string(i % 300) + ".x"},
                        {"Type", i % 2},
                        {"VolumeExt", 10000000},
                        {"PriceOpen", entry},
                        {"PriceCurrent", 1.1010},
                        {"PriceSL", i % 2 ? 1.2 : 1.0},
                        {"PriceTP", i % 2 ? 1.0 : 1.2},
                        {"Profit", 12.5},
                        {"TimeCreateMsc", 1'700'000'000'000LL + i},
                        {"Comment", "bench"}});
  }
  return rows;
}

void BM_PassOver200PositionsWith300Mappings(benchmark::State& state) {
  TradeRowsPassInputs inputs = inputs_with_mappings(300);
  inputs.previous_positions = _normalize_proxy_trade_rows_for_account(gateway_rows(200, 1.1000), inputs);
  const Json rows = gateway_rows(200, 1.1500);  // every entry drifted: each row is repaired
  for (auto _ : state) {
    Json out = _normalize_proxy_trade_rows_for_account(rows, inputs);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PassOver200PositionsWith300Mappings)->Unit(benchmark::kMicrosecond);

}  // namespace trade_rows_bench
}  // namespace vantrel

BENCHMARK_MAIN();
