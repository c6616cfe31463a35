// One 4,320-bar M1 bootstrap container of the history API (the largest
// progressive bootstrap) decoded into bar records, beside the floor of the
// same body: zlib inflate plus a JSON parse. Bars come from the local peer's
// market, encoded by the peer as compact array rows.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/json.h"
#include "core/zlib_inflate.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_history_container.h"
#include "support/local_peer_market.h"
#include "support/local_peer_wire.h"

namespace history_container_bench {

// 2024-05-06, a Monday, 09:30 UTC: three days back crosses a weekend.
constexpr qint64 kNowMs = 1'714'987'800'000;

class Feed : public vantrel::DpChartFeed {
 public:
  Feed() : vantrel::DpChartFeed(nullptr, [] { return std::string(); }) {}
  using vantrel::DpChartFeed::_normalize_dp_bars;
};

struct Fixture {
  std::string container;
  std::size_t body_size = 0;
  std::size_t compressed_size = 0;

  Fixture() {
    vantrel::ManualClock clock(kNowMs);
    const vantrel::test::LocalMarket market({1, 120, 30}, clock);
    const auto bars = market.latest_bars(*vantrel::test::find_peer_symbol("EURUSD"), "M1", 4320);
    vantrel::Json rows = vantrel::Json::array();
    for (const auto& bar : bars)
      rows.push_back(vantrel::test::history_row(bar, vantrel::test::HistoryRowForm::Array));
    const vantrel::Json payload{{"symbol", "EURUSD"},
                                {"timeframe", "M1"},
                                {"source", "storage_v3_bootstrap"},
                                {"has_more", true},
                                {"a", rows}};
    const std::string text = payload.dump();
    body_size = text.size();
    container = vantrel::test::make_history_container(vantrel::test::BOOTSTRAP_MAGIC, text);
    compressed_size = container.size() - vantrel::test::BOOTSTRAP_MAGIC.size() - 8;
    if (bars.size() != 4320) std::abort();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fixture().body_size));
  state.counters["bars"] = 4320;
  state.counters["body_kb"] = static_cast<double>(fixture().body_size) / 1024.0;
  state.counters["zlib_kb"] = static_cast<double>(fixture().compressed_size) / 1024.0;
}

// The container into bar mappings: header checks, inflate, parse, row expansion.
void BM_DecodeContainer(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto decoded = vantrel::decode_zlib_container(f.container, vantrel::HISTORY_BOOTSTRAP_MAGIC);
    if (!decoded.ok || decoded.data["bars"].size() != 4320) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  report(state);
}
BENCHMARK(BM_DecodeContainer)->Unit(benchmark::kMillisecond);

// As the feed replies: decoded, then normalised into bar records.
void BM_DecodeAndNormalise(benchmark::State& state) {
  const auto& f = fixture();
  Feed feed;
  const vantrel::FeedPair pair{"EURUSD", "M1"};
  for (auto _ : state) {
    auto decoded = vantrel::decode_zlib_container(f.container, vantrel::HISTORY_BOOTSTRAP_MAGIC);
    auto bars = feed._normalize_dp_bars(decoded.data["bars"], pair);
    if (bars.size() != 4320) state.SkipWithError("normalise failed");
    benchmark::DoNotOptimize(bars);
  }
  report(state);
}
BENCHMARK(BM_DecodeAndNormalise)->Unit(benchmark::kMillisecond);

// The floor: raw inflate of the body and a JSON parse, nothing else.
void BM_InflateAndParseFloor(benchmark::State& state) {
  const auto& f = fixture();
  const std::string_view body =
      std::string_view(f.container).substr(vantrel::test::BOOTSTRAP_MAGIC.size() + 8);
  for (auto _ : state) {
    auto inflated = vantrel::inflate_limited(body, vantrel::DeflateWrapper::zlib, 64u << 20);
    auto json = vantrel::parse_json(inflated.data);
    benchmark::DoNotOptimize(json);
  }
  report(state);
}
BENCHMARK(BM_InflateAndParseFloor)->Unit(benchmark::kMillisecond);

}  // namespace history_container_bench

BENCHMARK_MAIN();
