// parse_json, the reader every outside text goes through, on one object of
// 25,000, 50,000 and 100,000 members ({"k0":0,...}; the last is 1.09 MB)
// and, beside it, an array of 100,000 one-member objects (1.29 MB).
// Goal: the 1.09 MB object in under 100 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"

namespace json_parse_bench {

std::string wide_object(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":0";
  }
  return text + "}";
}

std::string long_array(int elements) {
  std::string text = "[";
  for (int i = 0; i < elements; ++i) {
    if (i) text += ',';
    text += "{\"k" + std::to_string(i) + "\":0}";
  }
  return text + "]";
}

void run(benchmark::State& state, const std::string& text, std::size_t size) {
  for (auto _ : state) {
    auto value = vantrel::parse_json(text);
    if (!value || value->size() != size) state.SkipWithError("the text did not read whole");
    benchmark::DoNotOptimize(value);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_WideObject(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  run(state, wide_object(members), static_cast<std::size_t>(members));
}

void BM_ArrayOfSmallObjects(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  run(state, long_array(elements), static_cast<std::size_t>(elements));
}

}  // namespace json_parse_bench

using namespace json_parse_bench;

BENCHMARK(BM_WideObject)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfSmallObjects)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
