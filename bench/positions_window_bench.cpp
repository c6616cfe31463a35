// The main window of an eight-chart GRID4X2 plan, started as the program
// starts it against the local peer, with the demo account selected and 100
// open demo positions spread over the eight symbols, a pending order and the
// positions' automatic risk-reward drawings on every chart. The GUI thread's
// CPU share of one core over 10 s with no input: with a live pack every
// 500 ms per symbol (goal: at most 10 %), and with 1,000 live packs a second
// into the eight charts (goal: at most 30 %). The window is 1600 x 1000 on
// the offscreen platform, so it really paints.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "core/json.h"
#include "resting_window_bench_setup.h"
#include "trading/money/mm_position_state.h"
#include "ui/money_management/money_management.h"
#include "ui/accounts/trade_accounts.h"

namespace positions_window_bench {

using vantrel::Json;
using vantrel::bench::RestingWindow;
using vantrel::bench::rest_until;
constexpr int kCharts = 8;
constexpr int kPositions = 100;
constexpr int kMeasureMs = 10'000;
constexpr const char* kSession = "demo:1001";
constexpr const char* kAccountKey = "trade-account:vantrel:demo:1001";

std::string symbol_of(int i) { return std::string(vantrel::config::DEFAULT_SYMBOLS[std::size_t(i % kCharts)]); }

bool quoted(const std::string& symbol) {
  const vantrel::Result<Json> tick = vantrel::demo_symbol_tick_call(kSession, symbol);
  return tick.ok && tick.data.value("bid", 0.0) > 0.0;
}

// The demo account selected and quoted by the charts' live packs, then the
// positions and one buy limit per symbol placed with stops either side.
std::string open_demo_book(RestingWindow& resting) {
  (void)resting.store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}});
  resting.window->trade_accounts()._select_trade_account_demo("1001");
  for (int c = 0; c < kCharts; ++c)
    if (!rest_until([&] { return quoted(symbol_of(c)); }, 10'000)) return "no demo quote for " + symbol_of(c);
  for (int i = 0; i < kPositions + kCharts; ++i) {
    const std::string symbol = symbol_of(i);
    const double bid = vantrel::demo_symbol_tick_call(kSession, symbol).data.value("bid", 0.0);
    const double lot = vantrel::demo_symbol_info_call(kSession, symbol).data.value("volume_min", 0.01);
    const bool pending = i >= kPositions;
    const double entry = pending ? bid * 0.99 : bid;
    const vantrel::Result<Json> placed =
        vantrel::demo_order_create_call(kSession, symbol, pending ? "buy_limit" : "buy", Json(lot),
                                        pending ? Json(entry) : Json(), Json(entry * 0.99), Json(entry * 1.02), "");
    if (!placed.ok) return "the demo broker refused an order on " + symbol + ": " + placed.error;
  }
  return {};
}

int shown_positions(const vantrel::MainWindow& window) {
  return int((*window.trade_accounts().live_trade_lists().positions()).size());
}

int auto_rr_drawn(const vantrel::MainWindow& window) {
  int drawn = 0;
  for (const Json& row : (*window.trade_accounts().live_trade_lists().positions())) {
    const Json state = window.money_management().position_state(
        vantrel::_mm_position_uid(kAccountKey, row.value("ticket", 0LL)));
    if (state.value("auto_rr_created", false)) ++drawn;
  }
  return drawn;
}

void run(benchmark::State& state, vantrel::test::LocalPeer::Options peer) {
  const int packs_per_s = kCharts * 1000 / peer.live_interval_ms;
  RestingWindow resting(kCharts, peer);
  if (!resting.ready) return state.SkipWithError("the charts did not load from the local peer");
  if (const std::string failed = open_demo_book(resting); !failed.empty()) return state.SkipWithError(failed.c_str());
  vantrel::MainWindow& window = *resting.window;
  const bool settled = rest_until(
      [&] {
        return shown_positions(window) == kPositions &&
               int((*window.trade_accounts().live_trade_lists().pending_orders()).size()) == kCharts &&
               auto_rr_drawn(window) == kPositions;
      },
      30'000);
  state.counters["positions"] = shown_positions(window);
  state.counters["pending_orders"] = double((*window.trade_accounts().live_trade_lists().pending_orders()).size());
  state.counters["auto_rr"] = auto_rr_drawn(window);
  if (!settled) return state.SkipWithError("the positions, orders or drawings did not all show");
  vantrel::bench::rest(3'000);  // the drawings' deferred saves land
  vantrel::bench::measure_rest(state, resting, kMeasureMs);
  // A peer that falls far behind would measure the polls, not the packs.
  const double sent_per_s = state.counters["live_frames_per_s"];
  if (sent_per_s < 0.8 * packs_per_s)
    state.SkipWithError(("the peer sent " + std::to_string(int(sent_per_s)) + " packs a second, not " +
                         std::to_string(packs_per_s))
                            .c_str());
}

void BM_HundredPositionsOverEightCharts(benchmark::State& state) { run(state, {}); }
BENCHMARK(BM_HundredPositionsOverEightCharts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pack every 8 ms per symbol: 1,000 a second over the eight.
void BM_HundredPositionsThousandTicksPerSecond(benchmark::State& state) {
  vantrel::test::LocalPeer::Options peer;
  peer.live_interval_ms = 8;
  run(state, peer);
}
BENCHMARK(BM_HundredPositionsThousandTicksPerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace positions_window_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
