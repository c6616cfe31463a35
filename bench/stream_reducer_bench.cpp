// The broker-gateway stream reducer on one poll's worth of events: 1,000
// mixed events over 200 open positions (goal: under 8 ms), and a repeated
// 200-row authoritative slice that changes nothing (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/clock.h"
#include "core/json.h"

namespace vantrel {
namespace {

// Two hundred is a multiple of the eight-way rotation in bench_events, so a ticket meets the same
// kind of event on each pass over the tickets.
constexpr long long BENCH_POSITIONS = 200;
const char* const BENCH_KEY = "trade-account:broker:local:4";
const char* const BENCH_SESSION = "broker-gateway:s-1";

// Everything but the stop follows from the ticket, so two rows of one ticket differ in `sl` alone.
// Ticket 6, for example, is GBPUSD, type 1, volume 0.2, opened at 1.1006.
Json bench_row(long long ticket, double sl) {
  return {{"ticket", ticket},
          {"symbol", ticket % 2 ? "EURUSD" : "GBPUSD"},
          {"type", ticket % 3 ? 0 : 1},
          {"volume", 0.1 * static_cast<double>(1 + ticket % 5)},
          {"price_open", 1.1 + 0.0001 * static_cast<double>(ticket)},
          {"sl", sl},
          {"tp", 0.0},
          {"profit", 1.5},
          {"time", 1'700'000'000 + ticket},
          {"comment", "Vantrel-classic"}};
}

// Lists tickets 1 to 200, each with its stop at 1.0, which makes it the complete starting state
// for both benchmarks.
Json bench_slice(qint64 at_ms) {
  Json rows = Json::array();
  for (long long t = 1; t <= BENCH_POSITIONS; ++t) rows.push_back(bench_row(t, 1.0));
  return {{"type", "positions.snapshot"}, {"authoritative", true}, {"positions", rows}, {"received_at_ms", at_ms}};
}

// Upserts that move a stop, partial events, quotes, account states, order
// upserts and a close with its reopening, in a fixed rotation.
Json bench_events(qint64 at_ms) {
  Json events = Json::array();
  for (int i = 0; i < 1000; ++i) {
    const long long ticket = 1 + i % BENCH_POSITIONS;
    const qint64 at = at_ms + i;
    switch (i % 8) {
      case 0:
      case 1:
      case 2:
        // The stop grows with i, so a ticket's next upsert brings a new value: ticket 2 gets
        // 1.0001 at i = 1 and 1.0201 at i = 201.
        events.push_back({{"type", "position.upsert"}, {"position", bench_row(ticket, 1.0 + 0.0001 * i)}, {"received_at_ms", at}});
        break;
      case 3:
        // The position holds only a ticket and a volume, unlike the full row of an upsert; 0.05 is
        // below the smallest row volume, 0.1.
        events.push_back({{"type", "position.partial_closed"},
                          {"position", {{"ticket", ticket}, {"volume", 0.05}}},
                          {"received_at_ms", at}});
        break;
      case 4:
        events.push_back({{"type", "quote.tick"},
                          {"symbol", "EURUSD"},
                          {"quote", {{"bid", 1.1 + 0.00001 * i}, {"ask", 1.1002 + 0.00001 * i}}},
                          {"received_at_ms", at}});
        break;
      case 5:
        events.push_back({{"type", "account.state"},
                          {"state", {{"balance", 1000.0 + i}, {"margin", 10.0}, {"leverage", 100}}},
                          {"received_at_ms", at}});
        break;
      case 6:
        // With i % 8 == 6, i % 20 takes just five values, so the upserts keep returning to orders
        // 5002, 5006, 5010, 5014 and 5018.
        events.push_back({{"type", "order.upsert"},
                          {"order", {{"ticket", 5000 + i % 20}, {"symbol", "EURUSD"}, {"type", 2}, {"volume", 0.1},
                                     {"price_open", 1.05 + 0.0001 * i}}},
                          {"received_at_ms", at}});
        break;
      default:
        // The close must precede the upsert in the array, as both carry the same time. The ticket
        // is open again afterwards, so later passes find it there to close.
        events.push_back({{"type", "position.closed"}, {"ticket", ticket}, {"received_at_ms", at}});
        events.push_back({{"type", "position.upsert"}, {"position", bench_row(ticket, 1.0)}, {"received_at_ms", at}});
        // The pair uses up two indexes: after i = 7 the loop goes on at 9, which is case 1. The
        // pair at i = 999 still adds both, giving 1,001 events in all.
        ++i;
        break;
    }
  }
  return events;
}

GatewayStreamReducer bench_reducer() {
  GatewayStreamHooks hooks;
  hooks.clock = &system_clock();
  return GatewayStreamReducer(hooks);
}

void BM_StreamReducerMixedEvents(benchmark::State& state) {
  GatewayStreamReducer reducer = bench_reducer();
  const qint64 start = system_clock().wall_ms();
  const Json slice = bench_slice(start);
  const Json events = bench_events(start + 10);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts again from the 200 slice rows, untimed. Without this, later iterations
    // would replay the events over the state the previous one left.
    reducer.clear();
    (void)reducer._broker_gateway_reduce_stream_events(BENCH_SESSION, BENCH_KEY, 0, Json::array({slice}),
                                                       Json::object());
    state.ResumeTiming();
    GatewayStreamResult result =
        reducer._broker_gateway_reduce_stream_events(BENCH_SESSION, BENCH_KEY, 0, events, Json::object());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_StreamReducerMixedEvents)->Unit(benchmark::kMillisecond);

void BM_StreamReducerRepeatedSlice(benchmark::State& state) {
  GatewayStreamReducer reducer = bench_reducer();
  const Json slice = Json::array({bench_slice(system_clock().wall_ms())});
  (void)reducer._broker_gateway_reduce_stream_events(BENCH_SESSION, BENCH_KEY, 0, slice, Json::object());
  bool changed = false;
  for (auto _ : state) {
    GatewayStreamResult result =
        reducer._broker_gateway_reduce_stream_events(BENCH_SESSION, BENCH_KEY, 0, slice, Json::object());
    // One changed result in any iteration is enough to fail the run after the loop.
    changed = changed || result.changed;
    benchmark::DoNotOptimize(result);
  }
  if (changed) state.SkipWithError("a repeated slice reported a change");
}
BENCHMARK(BM_StreamReducerRepeatedSlice)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
