// One lines sync's matching: 50 pending-order metas against the 300 live
// pending rows and 200 open positions of a poll, each meta tied to its
// live order and to the position it may have become. Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "trading/pending/pending_order_model.h"

namespace vantrel {
namespace pending_match_bench {

// Live rows, positions and metas all pick a symbol as index % 10, so a meta built from row n names
// the same symbol as live row n.
const char* const kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "AUDUSD",
                                "USDCAD", "NZDUSD", "EURJPY", "XAGUSD", "USDCHF"};

// The two remainders repeat together every 70 indexes. Index 6 gives 1.0 + 0.6 + 0.0066 = 1.6066,
// and so does index 76. Metas and live rows call this with the same index, so their prices agree
// to the last bit.
double price_of(int i) {
  return 1.0 + (i % 10) * 0.1 + (i % 7) * 0.0011;
}
// Index 12 gives "magic_1000000012". The tag is the text shared by a live row's comment and its
// meta's client_tag.
std::string tag_of(int i) {
  return "magic_" + std::to_string(1000000000 + i);
}

Json live_rows() {
  Json rows = Json::array();
  for (int i = 0; i < 300; ++i) {
    // Types run from 2 to 5, in MetaTrader's order of buy limit, sell limit, buy stop, sell stop;
    // the kinds table in metas() must keep that order. Rows whose index divides by 3 carry their
    // tag in the comment, the others a text they all share.
    Json row{{"ticket", 500000 + i},
             {"symbol", kSymbols[i % 10]},
             {"type", 2 + i % 4},
             {"volume_current", 0.1 + (i % 3) * 0.05},
             {"volume_initial", 0.1 + (i % 3) * 0.05},
             {"price_open", price_of(i)},
             {"price_current", price_of(i) + 0.0005},
             {"sl", price_of(i) - 0.01},
             {"tp", price_of(i) + 0.02},
             {"time_setup", 1'700'000'000 + i},
             {"magic", i % 2 ? 2026 : 0},
             {"comment", i % 3 ? "Vantrel-magic" : "vantrel-kelm:" + tag_of(i)}};
    rows.push_back(std::move(row));
  }
  return rows;
}

// Tickets start at 800000 and order numbers at 600000, clear of the live tickets 500000 to 500299,
// so no meta's order_ticket equals either number of a position.
Json positions() {
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) {
    rows.push_back(Json{{"ticket", 800000 + i},
                        {"symbol", kSymbols[i % 10]},
                        {"type", i % 2},
                        {"volume", 0.1 + (i % 3) * 0.05},
                        {"price_open", price_of(i + 3)},
                        {"price_current", price_of(i + 3) + 0.0002},
                        {"sl", price_of(i + 3) - 0.01},
                        {"tp", 0},
                        {"time", 1'700'000'000 + i},
                        {"magic", 2026},
                        {"order", 600000 + i},
                        {"comment", "Vantrel-magic"}});
  }
  return rows;
}

Json metas() {
  static const char* const kinds[] = {"buy_limit", "sell_limit", "buy_stop", "sell_stop"};
  Json out = Json::array();
  for (int i = 0; i < 50; ++i) {
    // Steps of six land on rows that carry a tag, and the last, 294, stays below the 300 live
    // rows. For i = 3 the row is 18: ticket 500018, XAGUSD, and buy_stop against live type 4.
    // Metas with an even i have ticket 0, which leaves the tag and the order's other fields to tie
    // them to their row.
    const int row = i * 6;
    out.push_back(Json{{"client_tag", tag_of(row)},
                       {"symbol", kSymbols[row % 10]},
                       {"side", row % 2 ? "sell" : "buy"},
                       {"order_kind", kinds[row % 4]},
                       {"order_ticket", i % 2 ? 500000 + row : 0},
                       {"volume", 0.1 + (row % 3) * 0.05},
                       {"price", price_of(row)},
                       {"sl", price_of(row) - 0.01},
                       {"comment", "Vantrel-magic"},
                       {"state", "placed"}});
  }
  return out;
}

// The rows read once per poll, as a lines sync over many metas does.
void BM_FiftyMetasAgainstOnePoll(benchmark::State& state) {
  // Built before the loop, so making the JSON is not timed.
  const Json live = live_rows(), open = positions(), all = metas();
  int found = 0;
  for (auto _ : state) {
    // Both row objects are built inside the loop, so reading the JSON counts once per iteration,
    // shared by all 50 metas.
    const PendingOrderRows rows(live);
    const OpenPositionRows filled(open);
    for (const Json& meta : all) {
      found += _find_pending_order_for_meta(meta, rows).has_value();
      found += _find_position_for_pending_meta(meta, filled).has_value();
    }
  }
  // Using the sum keeps the compiler from dropping the lookups as unused work.
  benchmark::DoNotOptimize(found);
  // An item is one meta, which stands for two lookups.
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_FiftyMetasAgainstOnePoll)->Unit(benchmark::kMicrosecond);

// The one-call form, reading the rows again for every meta.
void BM_FiftyMetasOneCallEach(benchmark::State& state) {
  // The inputs equal those of the other benchmark, so the gap between the two times is the price
  // of the repeated reading.
  const Json live = live_rows(), open = positions(), all = metas();
  int found = 0;
  for (auto _ : state) {
    for (const Json& meta : all) {
      found += _find_pending_order_for_meta(meta, live).has_value();
      found += _find_position_for_pending_meta(meta, open).has_value();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_FiftyMetasOneCallEach)->Unit(benchmark::kMicrosecond);

}  // namespace pending_match_bench
}  // namespace vantrel

BENCHMARK_MAIN();
