// The broker gateway's quote path into the Live Trades table: a quote tick
// valuing 200 open positions in the stream reducer (goal: under 0.5 ms); the
// P/L-only refresh of 200 shown rows (goal: under 3 ms); a full refresh
// of 200 unchanged rows, which must write no cell (the bench fails if it
// does); and a poll over 100 rows that moves one position.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDockWidget>
#include <QTableView>

#include <algorithm>
#include <memory>
#include <string>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/trade_accounts.h"

namespace live_trades_bench {

using vantrel::Json;

constexpr long long POSITIONS = 200;

Json position(long long ticket, double profit) {
  return {{"ticket", ticket},
          {"symbol", "EURUSD"},
          {"type", ticket % 3 ? 0 : 1},
          {"volume", 0.1 * static_cast<double>(1 + ticket % 5)},
          {"price_open", 1.1 + 0.0001 * static_cast<double>(ticket % 50)},
          {"sl", 1.0},
          {"tp", 1.3},
          {"swap", -0.25},
          {"profit", profit},
          {"time", 1'700'000'000 + ticket}};
}

Json positions(double profit_step, long long count = POSITIONS) {
  Json rows = Json::array();
  for (long long t = 1; t <= count; ++t)
    rows.push_back(position(t, profit_step * static_cast<double>(t % 7 - 3)));
  return rows;
}

void BM_QuoteValues200Positions(benchmark::State& state) {
  vantrel::ManualClock clock;
  vantrel::GatewayStreamHooks hooks;
  hooks.clock = &clock;
  const Json math{{"point", 0.00001}, {"point_value_usd", 1.0}};
  hooks.trade_math = [&math](const std::string&) { return math; };
  vantrel::GatewayStreamReducer reducer(std::move(hooks));
  const char* key = "trade-account:broker:local:4";
  const char* session = "broker-gateway:s-1";
  (void)reducer._broker_gateway_reduce_stream_events(session, key, 0,
                                                     Json::array({Json{{"type", "positions.snapshot"},
                                                                       {"positions", positions(1.0)},
                                                                       {"received_at_ms", clock.wall_ms()}},
                                                                  Json{{"type", "account.state"},
                                                                       {"state", {{"balance", 1000.0}}},
                                                                       {"received_at_ms", clock.wall_ms()}}}),
                                                     Json::object());
  // Two quotes in turn: each moves every price and profit.
  const auto tick = [&clock](double bid) {
    return Json::array({Json{{"type", "quote.tick"},
                             {"symbol", "EURUSD"},
                             {"quote", {{"bid", bid}, {"ask", bid + 0.00012}}},
                             {"received_at_ms", clock.wall_ms()}}});
  };
  const Json quotes[] = {tick(1.10003), tick(1.10011)};
  long long n = 0;
  for (auto _ : state) {
    clock.advance_ms(1);
    const vantrel::GatewayStreamResult result =
        reducer._broker_gateway_reduce_stream_events(session, key, 0, quotes[++n % 2], Json::object());
    if (!result.quote_pl_changed) state.SkipWithError("the quote valued nothing");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_QuoteValues200Positions)->Unit(benchmark::kMicrosecond);

// The window on a demo session with its Live Trades dock shown and 200 rows
// listed, without a positions poll that would replace them.
struct Fixture {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::PositionsMonitor* monitor = window.positions_monitor();
  Fixture() {
    window.resize(1600, 1000);
    window.show();
    vantrel::TradeAccounts& accounts = window.trade_accounts();
    (void)accounts._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts.set_session(Json("demo:1001"), "demo-local", 1, 0);
    QDockWidget* dock = monitor->live_trades()->_build_live_trades_dock();
    window.docks().show_dock(dock);
    QCoreApplication::processEvents();
    show(positions(1.0));
  }
  void show(const Json& rows) {
    window.trade_accounts().live_trade_lists().publish_positions(rows);
    monitor->live_trades()->_refresh_live_trades_window();
  }
};

void BM_ProfitRefreshOf200Rows(benchmark::State& state) {
  Fixture f;
  // Every profit moves, none changes sign: a quote's usual step.
  const Json a = positions(1.0);
  const Json b = positions(1.25);
  vantrel::LiveTradesDock& live = *f.monitor->live_trades();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    flip = !flip;
    f.window.trade_accounts().live_trade_lists().publish_positions(flip ? b : a);
    const long long before = live.cell_writes();
    state.ResumeTiming();
    live._refresh_live_trades_quote_pl_cells();
    if (live.cell_writes() == before) state.SkipWithError("no profit was written");
  }
}
BENCHMARK(BM_ProfitRefreshOf200Rows)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFullRefreshOf200Rows(benchmark::State& state) {
  Fixture f;
  vantrel::LiveTradesDock& live = *f.monitor->live_trades();
  const long long writes = live.cell_writes();
  for (auto _ : state) live._refresh_live_trades_window();
  if (live.cell_writes() != writes) state.SkipWithError("an unchanged refresh wrote cells");
  state.counters["cell_writes"] = static_cast<double>(live.cell_writes() - writes);
}
BENCHMARK(BM_UnchangedFullRefreshOf200Rows)->Unit(benchmark::kMicrosecond);

// Each iteration the poll's list comes back with position 50's stop and
// profit moved (there and back), it is published and the dock refreshes,
// paint included; the bench fails unless the moved stop shows.
void BM_PollWithOneChangedPositionOf100Rows(benchmark::State& state) {
  Fixture f;
  Json rows = positions(1.0, 100);
  f.show(rows);
  QCoreApplication::processEvents();
  Json& moving = rows[49];
  const double sl = moving["sl"].get<double>();
  const double profit = moving["profit"].get<double>();
  const QString ticket = QString::number(moving["ticket"].get<long long>());
  QAbstractItemModel* model = f.monitor->live_trades()->table()->model();
  int at = 0;
  while (at < model->rowCount() && model->index(at, 0).data().toString() != ticket) ++at;
  QString stop = model->index(at, 5).data().toString();
  bool moved = false;
  const long long writes = f.monitor->live_trades()->cell_writes();
  for (auto _ : state) {
    moved = !moved;
    moving["sl"] = moved ? sl - 0.001 : sl;
    moving["profit"] = moved ? profit + 2.5 : profit;
    f.show(rows);
    QCoreApplication::processEvents();
    const QString now = model->index(at, 5).data().toString();
    if (now == stop) state.SkipWithError("the moved stop does not show");
    stop = now;
  }
  state.counters["rows"] = model->rowCount();
  // The stop, the profit and its colour of one row, each poll: no other cell, no close cell.
  const double per_poll = static_cast<double>(f.monitor->live_trades()->cell_writes() - writes) /
                          static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  if (per_poll > 3.0) state.SkipWithError("a poll wrote other cells than the moved row's");
  state.counters["cell_writes_per_poll"] = per_poll;
}
BENCHMARK(BM_PollWithOneChangedPositionOf100Rows)->Unit(benchmark::kMicrosecond);

}  // namespace live_trades_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
