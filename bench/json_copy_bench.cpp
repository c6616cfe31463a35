// Readers that copy an outside object member by member into another: the
// managed-position store of 25,000 and 100,000 positions, one position
// state of as many members, a drawing's stored properties and a chart
// update merged over the last one, each as wide. A copy that searched the
// object for every key cost the square of its members (about 28 s each at
// 100,000). Goal: four times the members cost about four times the time;
// the store, which reads every entry back from its own written text,
// under a second at 100,000, the others under 200 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "application/drawings/persistence.h"
#include "core/json.h"
#include "feeds/ws_feed_rules.h"
#include "trading/money/mm_position_state.h"

namespace json_copy_bench {

// {"k0":<value>,"k1":<value>,...}
std::string wide_text(int members, const std::string& value) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + value;
  return text + "}";
}

void check_size(benchmark::State& state, const vantrel::Json& value, std::size_t at_least) {
  if (!value.is_object() || value.size() < at_least) state.SkipWithError("the object did not read whole");
}

void BM_PositionStore(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const std::string text = "{\"v\":1,\"positions\":" + wide_text(members, "{\"risk_money\":1.5}") + "}";
  for (auto _ : state) {
    vantrel::Json entries = vantrel::mm_position_store_entries_from_text(text);
    check_size(state, entries, static_cast<std::size_t>(members));
    benchmark::DoNotOptimize(entries);
  }
}

void BM_PositionState(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const vantrel::Json position = *vantrel::parse_json(wide_text(members, "1"));
  for (auto _ : state) {
    vantrel::Json kept = vantrel::_mm_persistable_position_state(position);
    check_size(state, kept, static_cast<std::size_t>(members));
    benchmark::DoNotOptimize(kept);
  }
}

void BM_DrawingProperties(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const std::string props = wide_text(members, "1");
  for (auto _ : state) {
    vantrel::Json shape = vantrel::shape_from_db_parts("d1", "line", 0, "{}", props);
    check_size(state, shape, static_cast<std::size_t>(members));
    benchmark::DoNotOptimize(shape);
  }
}

void BM_ChartUpdateMerge(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const vantrel::Json last = *vantrel::parse_json(wide_text(members, "1"));
  const vantrel::Json next = *vantrel::parse_json(wide_text(members, "2"));
  for (auto _ : state) {
    vantrel::Json merged = vantrel::_aggregate_chart_update_message(last, next);
    check_size(state, merged, static_cast<std::size_t>(members));
    benchmark::DoNotOptimize(merged);
  }
}

}  // namespace json_copy_bench

using namespace json_copy_bench;

BENCHMARK(BM_PositionStore)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionState)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingProperties)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartUpdateMerge)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
