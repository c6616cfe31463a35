// parse_json, the reader every outside text goes through, on one object of
// 25,000, 50,000 and 100,000 members ({"k0":0,...}; the last is 1.09 MB)
// and, beside it, an array of 100,000 one-member objects (1.29 MB).
// Goal: the 1.09 MB object in under 100 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"

namespace json_parse_bench {

// `count` members "k<i>":0, each a one-member object of its own when
// `wrapped`, inside `open` and `close`.
std::string members_text(int count, bool wrapped, char open, char close) {
  std::string text(1, open);
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    const std::string member = "\"k" + std::to_string(i) + "\":0";
    text += wrapped ? "{" + member + "}" : member;
  }
  return text + close;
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
  run(state, members_text(members, false, '{', '}'), static_cast<std::size_t>(members));
}

void BM_ArrayOfSmallObjects(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  run(state, members_text(elements, true, '[', ']'), static_cast<std::size_t>(elements));
}

}  // namespace json_parse_bench

using namespace json_parse_bench;

BENCHMARK(BM_WideObject)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfSmallObjects)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
