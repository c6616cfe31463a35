// The symbol metadata cache on a real store. Goals: scheduling a 5,000-row
// feed snapshot costs the caller under 0.3 ms; the worker's merge-and-write
// of 300 rows (cooperative, as the worker runs it) stays under 15 ms.
//
// Rows are what the terminal reports for a symbol: every field of its
// symbol record (about a hundred) plus the category. The map is a user's
// with Darid-Izor accounts of 300 chosen symbols each, the most the default
// selection keeps: the merged account alone (other_accounts:0) or with two
// more whose entries every merge writes again unchanged (other_accounts:2).
// The encoder alone and a bare store write of the map's text are the floor.
// A first merge over an entry of 25,000 to 100,000 rows that another hand
// stored costs at most 70 ms beyond reading that entry's text into values,
// the floor measured beside it.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/clock.h"
#include "core/json.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

namespace symbol_metadata_cache_bench {

constexpr const char* SCOPE = "darid-izor:local:3";
constexpr int CHOSEN = 300;

std::string signature_of(int account) {
  return "[" + std::to_string(account) + ",\"11" + std::to_string(account) +
         "\",\"broker-live\",\"c:/mt5/terminal64.exe\"]";
}

// A symbol record as the terminal reports it. `tick` moves the prices,
// session figures and time the way a later warm-up reads them.
vantrel::Json terminal_row(int i, int tick) {
  const std::string name = "SYM" + std::to_string(i);
  const double bid = 1.0 + i * 0.001 + tick * 0.00001;
  const double ask = bid + 0.00012;
  vantrel::Json row = vantrel::Json::object();
  for (const char* field : {"custom", "spread_float", "margin_hedged_use_leg"}) row[field] = field[0] == 's';
  row["select"] = true;
  row["visible"] = true;
  row["chart_mode"] = 0;
  row["session_deals"] = 0;
  row["session_buy_orders"] = 0;
  row["session_sell_orders"] = 0;
  row["volume"] = tick % 7;
  row["volumehigh"] = 120 + tick;
  row["volumelow"] = 1;
  row["time"] = 1'700'000'000 + tick * 60;
  row["digits"] = 5;
  row["spread"] = 12 + tick % 3;
  for (const char* field : {"ticks_bookdepth", "trade_calc_mode"}) row[field] = 0;
  row["trade_mode"] = 4;
  for (const char* field : {"start_time", "expiration_time", "trade_stops_level", "trade_freeze_level"})
    row[field] = 0;
  row["trade_exemode"] = 2;
  row["swap_mode"] = 1;
  row["swap_rollover3days"] = 3;
  row["expiration_mode"] = 15;
  row["filling_mode"] = 2;
  row["order_mode"] = 127;
  for (const char* field : {"order_gtc_mode", "option_mode", "option_right"}) row[field] = 0;
  row["bid"] = bid;
  row["bidhigh"] = bid + 0.0042;
  row["bidlow"] = bid - 0.0031;
  row["ask"] = ask;
  row["askhigh"] = ask + 0.0042;
  row["asklow"] = ask - 0.0031;
  for (const char* field :
       {"last", "lasthigh", "lastlow", "volume_real", "volumehigh_real", "volumelow_real", "option_strike"})
    row[field] = 0.0;
  row["point"] = 0.00001;
  row["trade_tick_value"] = 1.0;
  row["trade_tick_value_profit"] = 1.0;
  row["trade_tick_value_loss"] = 1.0;
  row["trade_tick_size"] = 0.00001;
  row["trade_contract_size"] = 100000.0;
  for (const char* field : {"trade_accrued_interest", "trade_face_value", "trade_liquidity_rate"})
    row[field] = 0.0;
  row["volume_min"] = 0.01;
  row["volume_max"] = 500.0;
  row["volume_step"] = 0.01;
  row["volume_limit"] = 0.0;
  row["swap_long"] = -7.35 - i * 0.01;
  row["swap_short"] = 2.17 + i * 0.01;
  for (const char* field :
       {"margin_initial", "margin_maintenance", "session_volume", "session_turnover", "session_interest",
        "session_buy_orders_volume", "session_sell_orders_volume", "session_open", "session_close",
        "session_aw", "session_price_settlement", "session_price_limit_min", "session_price_limit_max"})
    row[field] = 0.0;
  row["margin_hedged"] = 50000.0;
  row["price_change"] = 0.0123 * (tick % 11);
  for (const char* field : {"price_volatility", "price_theoretical", "price_greeks_delta",
                            "price_greeks_theta", "price_greeks_gamma", "price_greeks_vega",
                            "price_greeks_rho", "price_greeks_omega", "price_sensitivity"})
    row[field] = 0.0;
  for (const char* field : {"basis", "category"}) row[field] = "";
  row["currency_base"] = "EUR";
  row["currency_profit"] = "USD";
  row["currency_margin"] = "EUR";
  row["bank"] = "";
  row["description"] = "Symbol number " + std::to_string(i) + " vs US Dollar";
  row["exchange"] = "";
  row["formula"] = "";
  row["isin"] = "";
  row["name"] = name;
  row["page"] = "";
  row["path"] = "Forex\\Majors\\" + name;
  row["symbol"] = name;
  return row;
}

vantrel::Json snapshot(int rows, int tick) {
  vantrel::Json out = vantrel::Json::object();
  for (int i = 0; i < rows; ++i) out["SYM" + std::to_string(i)] = terminal_row(i, tick);
  return out;
}

std::vector<std::string> chosen_symbols() {
  std::vector<std::string> out;
  for (int i = 0; i < CHOSEN; ++i) out.push_back("SYM" + std::to_string(i));
  return out;
}

struct Fixture {
  // `other_accounts`: Darid-Izor accounts besides the merged one whose rows
  // the map already holds.
  explicit Fixture(int other_accounts = 2)
      : store(dir.filePath("vantrel.db")),
        cache(
            store, [] { return signature_of(3); },
            [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &clock,
            [this](std::function<void()> loop) {
              worker = std::thread(std::move(loop));
              return true;
            }) {
    vantrel::SymbolScopeStore scopes(
        store, [] { return signature_of(3); },
        [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &clock);
    const vantrel::Json chosen(chosen_symbols());
    for (int account = 1; account <= other_accounts; ++account) {
      const std::string key = vantrel::make_local_meta_account_key(account);
      (void)scopes.set_cached_symbols_for_account(account, chosen, key);
      (void)cache.merge(key, snapshot(CHOSEN, account), signature_of(account));
    }
    (void)scopes.set_cached_symbols_for_account(3, chosen, SCOPE);
    (void)cache.merge(SCOPE, snapshot(CHOSEN, 0));
  }
  ~Fixture() {
    (void)cache.shutdown(10.0);
    if (worker.joinable()) worker.join();
  }
  std::size_t stored_size() {
    return store.get_state(vantrel::STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE).size();
  }

  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  vantrel::ManualClock clock;
  vantrel::CandleStore store;
  vantrel::SymbolMetadataCache cache;
  std::thread worker;
};

// Snapshots come seconds apart: the worker has merged, written and freed
// the last one before the next arrives, and the caller has just made its
// own copy of the feed's rows, as the window does.
void schedule_loop(benchmark::State& state, const std::string& scope) {
  Fixture f;
  const vantrel::Json rows = snapshot(5000, 1);
  long long revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.clock.advance_ms(vantrel::SYMBOL_METADATA_READY_DELAY_MS + 1);
    (void)f.cache.wait_idle(10.0);
    vantrel::Json copy = rows;  // the caller's own snapshot, handed over
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.cache.schedule(scope, std::move(copy), std::nullopt, ++revision, 1));
  }
}

void BM_ScheduleA5000RowSnapshot(benchmark::State& state) {
  schedule_loop(state, SCOPE);
}
BENCHMARK(BM_ScheduleA5000RowSnapshot)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same for a scope without a selection to read (no writer of this
// system passes one; here for comparison).
void BM_ScheduleA5000RowSnapshotOfARemoteScope(benchmark::State& state) {
  schedule_loop(state, "vantrel:remote:4");
}
BENCHMARK(BM_ScheduleA5000RowSnapshotOfARemoteScope)->Unit(benchmark::kMillisecond)->Iterations(100);

// The Darid-Izor scope's selection read alone, which scheduling makes first.
void BM_SelectionRead(benchmark::State& state) {
  Fixture f(0);
  vantrel::SymbolScopeStore scopes(
      f.store, [] { return signature_of(3); },
      [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &f.clock);
  for (auto _ : state) benchmark::DoNotOptimize(scopes.cached_symbols_for_account(3, SCOPE));
}
BENCHMARK(BM_SelectionRead)->Unit(benchmark::kMillisecond);

// A new warm-up's rows (prices moved) merged by the worker and written, as
// the worker runs it: under the write lock, taking over its snapshot, and
// freeing the rows it replaced once the lock is let go.
void BM_WorkerMergeAndWrite300Rows(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  int tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A copy, as the window's snapshot of the feed's rows is.
    const vantrel::Json read = snapshot(CHOSEN, ++tick);
    vantrel::Json rows = read;
    vantrel::Json replaced;
    state.ResumeTiming();
    {
      const std::lock_guard<std::recursive_mutex> hold(f.cache.write_lock());
      benchmark::DoNotOptimize(f.cache.merge_locked(SCOPE, std::move(rows), std::nullopt, true, &replaced));
    }
    state.PauseTiming();
    replaced = vantrel::Json();
    state.ResumeTiming();
  }
  state.counters["stored_bytes"] = static_cast<double>(f.stored_size());
}
BENCHMARK(BM_WorkerMergeAndWrite300Rows)
    ->ArgName("other_accounts")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The first merge after start into a scope whose stored entry another hand
// wrote with many rows (an imported settings archive can carry one): small
// rows keyed in lower case, so none is in the form a merge writes. Timed:
// what the window does on the GUI thread when the account's symbols are
// refreshed, from the map's first read through the merge of the 300 chosen
// rows to the write of what the scope keeps.
std::string large_stored_map(int stored_rows) {
  std::string text = std::string("{\"") + SCOPE + R"(":{"signature":"","fetched_at":1,"symbols":{)";
  for (int i = 0; i < stored_rows; ++i)
    text += (i ? ",\"sym" : "\"sym") + std::to_string(i) + R"(":{"digits":5})";
  return text + "}}}";
}

void BM_FirstMergeOverALargeStoredEntry(benchmark::State& state) {
  const std::string text = large_stored_map(static_cast<int>(state.range(0)));
  Fixture f(0);
  const vantrel::Json chosen = snapshot(CHOSEN, 1);
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)f.store.set_state(vantrel::STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, text);
    // On disk, as a program started over it finds it: the timed write then
    // does not checkpoint the text written here.
    vantrel::sqlite::Database(f.dir.filePath("vantrel.db")).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    auto cache = std::make_unique<vantrel::SymbolMetadataCache>(
        f.store, [] { return signature_of(3); },
        [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &f.clock,
        [](const std::function<void()>&) { return false; });
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache->merge(SCOPE, chosen));
    state.PauseTiming();
    kept = cache->rows_for_scope(SCOPE).size();
    cache.reset();
    state.ResumeTiming();
  }
  state.counters["stored_bytes"] = static_cast<double>(text.size());
  state.counters["kept_rows"] = static_cast<double>(kept);
}
BENCHMARK(BM_FirstMergeOverALargeStoredEntry)
    ->ArgName("stored_rows")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Its floor: the stored text read into values, which any read of the map
// does first.
void BM_ParseOfTheLargeStoredText(benchmark::State& state) {
  const std::string text = large_stored_map(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::parse_json(text));
  state.counters["stored_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseOfTheLargeStoredText)
    ->ArgName("stored_rows")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The floors of that merge: the encoder alone over the same map, and a bare
// store write of a text of its size.
void BM_EncodeTheMap(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const vantrel::Json map = f.cache.load_map();
  const bool cooperative = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::SymbolMetadataCache::encode(map, cooperative));
}
BENCHMARK(BM_EncodeTheMap)
    ->ArgNames({"other_accounts", "cooperative"})
    ->ArgsProduct({{0, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_BareStoreWriteOfTheMapText(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const std::string text = f.store.get_state(vantrel::STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
  // Two texts taken in turn, of different lengths as successive payloads are:
  // a value of unchanged length has SQLite rewrite only the pages that differ.
  const std::string texts[2] = {text, text + " "};
  int turn = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        f.store.set_state(vantrel::STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, texts[++turn % 2]));
  state.counters["stored_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BareStoreWriteOfTheMapText)
    ->ArgName("other_accounts")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace symbol_metadata_cache_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
