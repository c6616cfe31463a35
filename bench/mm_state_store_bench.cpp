// Saving one managed position's state into the persisted store, which
// rewrites the whole store each time, with 200 states already stored.
// Goal: under 3 ms per save.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <memory>
#include <string>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "trading/money/mm_position_state.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"

namespace mm_state_store_bench {

// The uid ends in the ticket, so each ticket makes its own store entry while the rest of the state
// stays the same. The figures agree with each other: entry 1.10123 less stop 1.09623 is the risk
// distance 0.005, and 0.005 times 100000 times 0.5 lots is the risk money 250. Keep them in step
// when changing one.
vantrel::Json sample_state(int ticket) {
  const std::string uid = "trade-account:vantrel:demo:1001:" + std::to_string(ticket);
  vantrel::Json state = {{"uid", uid},
                         {"ticket", ticket},
                         {"account_key", "trade-account:vantrel:demo:1001"},
                         {"symbol", "EURUSD"},
                         {"side", "buy"},
                         {"entry", 1.10123},
                         {"initial_sl", 1.09623},
                         {"initial_tp", nullptr},
                         {"initial_volume", 0.5},
                         {"current_volume", 0.5},
                         {"chart_id", 1},
                         {"open_trade_kind", "magic"},
                         {"comment", "Vantrel-magic"},
                         {"open_time", 1700000000},
                         {"registered_ms", 1700000000000LL},
                         {"last_seen_ms", 1700000000000LL},
                         {"risk_distance", 0.005},
                         {"risk_money", 250.0},
                         {"digits", 5},
                         {"point", 0.00001},
                         {"tick_size", 0.00001},
                         {"tick_value", 1.0},
                         {"trade_contract_size", 100000.0},
                         {"volume_step", 0.01},
                         {"volume_min", 0.01},
                         {"volume_max", 100.0},
                         {"auto_rr_created", true},
                         {"auto_rr_candles_applied", 3},
                         {"default_tp_applied", false},
                         {"trail_last_step", 0},
                         {"discovered_via", "open"},
                         {"mm",
                          {{"auto_rr_enabled", true},
                           {"auto_rr_candles", 3},
                           {"auto_rr_remove_after_close", true},
                           {"default_tp_enabled", false},
                           {"default_tp_value", 0.0},
                           {"trail_enabled", false},
                           {"trail_value", 0.0},
                           {"auto_exit_enabled", false},
                           {"auto_exit_round_mode", "round_high"},
                           {"auto_exit_rows", vantrel::Json::array()}}}};
  return state;
}

void BM_SaveOneStateWith200Stored(benchmark::State& state) {
  // Declared before the window that refers to it, so it is destroyed after it.
  vantrel::CandleStore store(vantrel::config::db_file());
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  auto window = std::make_unique<vantrel::MainWindow>(store, options);
  vantrel::MoneyManagement& mm = window->money_management();
  // Fills the store through the same call that is timed below, but ahead of the loop. Tickets 1 to
  // 200 give 200 different uids, so no save here replaces an earlier one.
  for (int ticket = 1; ticket <= 200; ++ticket) {
    const vantrel::Json s = sample_state(ticket);
    mm._mm_save_persisted_position_state(s["uid"].get<std::string>(), s);
  }
  int step = 0;
  // Ticket 500 lies outside the 1 to 200 already stored, so the first timed save adds entry 201
  // and the later ones replace it. The store therefore does not grow with the number of
  // iterations.
  vantrel::Json s = sample_state(500);
  // Taken out once, so the loop does not time reading it from the state.
  const std::string uid = s["uid"].get<std::string>();
  for (auto _ : state) {
    // A new step number on each pass means no two saves in a run carry the same state, so each one
    // has something new to write.
    s["trail_last_step"] = ++step;
    mm._mm_save_persisted_position_state(uid, s);
  }
}
BENCHMARK(BM_SaveOneStateWith200Stored)->Unit(benchmark::kMillisecond);

// The store text alone, to tell the writer's share from the database's.
void BM_StoreTextOf200(benchmark::State& state) {
  // Holds the same 200 sample states keyed by uid, but in memory, with no window or database
  // involved.
  vantrel::Json cache = vantrel::Json::object();
  for (int ticket = 1; ticket <= 200; ++ticket) {
    const vantrel::Json s = sample_state(ticket);
    // Each state is brought to its persistable form here, during setup, so the loop below times
    // turning the finished cache into text and not this conversion. Bear that in mind when setting
    // the result against the full save.
    cache[s["uid"].get<std::string>()] = vantrel::_mm_persistable_position_state(s);
  }
  // The cache does not change between passes; DoNotOptimize keeps the compiler from dropping a
  // text nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::mm_position_store_text(cache));
}
BENCHMARK(BM_StoreTextOf200)->Unit(benchmark::kMillisecond);

}  // namespace mm_state_store_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
