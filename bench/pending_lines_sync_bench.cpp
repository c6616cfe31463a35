// The pending-order lines sync of one poll on the window: 100 order metas
// over four charts of four symbols, against 300 live pending orders and 200
// open positions, already synced once, synced again with nothing changed
// (goal: under 2 ms; every meta stays).
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "trade_window_bench_setup.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/trading/pending_orders.h"
#include "ui/trade_rays/trade_rays_test_access.h"

namespace pending_lines_sync_bench {

using vantrel::Json;

// Goes into every meta's account_key and into the sync call; the two must match for the metas to
// belong to the account being synced.
constexpr const char* KEY = "trade-account:vantrel:remote:3";
using vantrel::bench::BENCH_PRICES;
using vantrel::bench::BENCH_SYMBOLS;
// Must not exceed ORDERS, since metas() reads one live row per meta by index. With 100 against
// 300, the last 200 orders have no meta.
constexpr int METAS = 100;
constexpr int ORDERS = 300;
constexpr int POSITIONS = 200;

std::string tag_of(int i) {
  return "bench_" + std::to_string(i);
}

// Tickets run from 1000 to 1199, clear of the 5000s used in the metas' ticket tags. Each symbol
// gets 50 positions, 0.01% of the base price apart: position 5 is on symbol 1 at 1.0001 times its
// price.
Json positions() {
  Json rows = Json::array();
  for (int i = 0; i < POSITIONS; ++i) {
    const double price = BENCH_PRICES[i % 4] * (1.0 + 0.0001 * (i / 4));
    rows.push_back({{"ticket", 1000 + i},
                    {"symbol", BENCH_SYMBOLS[i % 4]},
                    {"type", i % 2},
                    {"volume", 0.1},
                    {"price_open", price},
                    {"sl", price * 0.99},
                    {"tp", price * 1.02}});
  }
  return rows;
}

// Half the metas are found by their tag, half by their ticket.
Json metas(const Json& live) {
  Json states = Json::object();
  for (int i = 0; i < METAS; ++i) {
    // Ticket, symbol, price, stop and target are copied from the live row, so a meta already
    // agrees with its order and the sync finds no difference to act on.
    const Json& row = live[static_cast<std::size_t>(i)];
    // Order 2 becomes mt5-order-5002 and order 3 becomes bench_3. All tags differ, so the object
    // ends with exactly METAS entries, which the count after the loop depends on.
    const std::string tag = i % 2 ? tag_of(i) : "mt5-order-" + std::to_string(5000 + i);
    states[tag] = {{"client_tag", tag},
                   {"chart_id", i % 4 + 1},
                   {"symbol", row["symbol"]},
                   {"side", "buy"},
                   {"order_kind", "buy_limit"},
                   {"state", "placed"},
                   {"order_ticket", row["ticket"]},
                   {"price", row["price_open"]},
                   {"sl", row["sl"]},
                   {"tp", row["tp"]},
                   {"volume", 0.2},
                   {"account_key", KEY}};
  }
  return states;
}

void BM_UnchangedSyncOf100MetasAgainst300OrdersAnd200Positions(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::bench::show_trade_window(window, {BENCH_SYMBOLS[0], BENCH_SYMBOLS[1], BENCH_SYMBOLS[2], BENCH_SYMBOLS[3]});
  vantrel::PendingOrders* pending = vantrel::installed_pending_orders(window.trade_execution());
  // The pointer can be null; returning here ends the run with an error before anything uses it.
  if (!pending) return state.SkipWithError("no pending-order family");
  // The rows and positions are built once and passed again unchanged, so building them is not
  // timed and every sync sees equal input.
  const Json live = vantrel::bench::bench_pending_order_rows(ORDERS);
  const Json open = positions();
  const Json states = metas(live);
  // The metas have to be stored before the first sync, which is the one that meets them as new.
  for (const auto& [tag, meta] : states.items()) pending->store_pending_order_state(tag, meta);
  pending->_sync_pending_order_lines(std::string(KEY), open, live);
  vantrel::bench::settle_events(800);  // the first pass's line flushes
  const vantrel::TradeRays& rays = window.trade_rays();
  // A flush still waiting would mean the timed passes start on unfinished work. The error set here
  // also keeps the loop below from running.
  if (vantrel::TradeRaysTestAccess::flush_pending(rays)) state.SkipWithError("the first pass did not settle");
  // Made once, so the loop does not time building the string.
  const std::string key = KEY;
  for (auto _ : state) pending->_sync_pending_order_lines(key, open, live);
  // Checked after the loop, so one look covers all the passes: a meta dropped in any of them and
  // not put back leaves fewer than 100.
  if (pending->pending_order_states().size() != METAS)
    state.SkipWithError("an unchanged pass dropped a meta");
}
BENCHMARK(BM_UnchangedSyncOf100MetasAgainst300OrdersAnd200Positions)->Unit(benchmark::kMicrosecond);

}  // namespace pending_lines_sync_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
