// The Trade History window's redraw on a shown dock: a rebuild of 2,000
// closed trades with every tenth one expanded to its three partial closes,
// Journal links included (goal: under 150 ms), and a redraw whose table
// shows nothing new, which must not rebuild it (goal: under 2 ms; the bench
// fails if it rebuilds). The dock's table is a view on the model over the
// typed rows; the model's reset on a bare view is measured beside it.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QTableView>

#include <memory>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/widgets/dock_widgets.h"

namespace trade_history_window_bench {

using vantrel::Json;

constexpr long long TRADES = 2000;
constexpr int PARTIALS = 3;

Json rows() {
  Json out = Json::array();
  for (long long id = 1; id <= TRADES; ++id) {
    Json partials = Json::array();
    for (int p = 1; p <= PARTIALS; ++p)
      partials.push_back({{"deal_ticket", id * 10 + p},
                          {"time", 1'700'000'000 + id * 60 + p},
                          {"volume", 0.1},
                          {"price", 1.1 + 0.0001 * p},
                          {"profit", 1.5 * p},
                          {"status_key", p == PARTIALS ? "tp" : "manual"}});
    out.push_back({{"id", id},
                   {"symbol", id % 2 ? "EURUSD" : "XAUUSD"},
                   {"side", id % 3 ? "BUY" : "SELL"},
                   {"volume", 0.4},
                   {"entry_price", 1.1 + 0.00001 * static_cast<double>(id % 97)},
                   {"exit_price", 1.102},
                   {"swap", -0.25},
                   {"commission", -1.0},
                   {"profit", static_cast<double>(id % 7) - 3.0},
                   {"close_reason", id % 5 == 0   ? 5
                                    : id % 5 == 1 ? 4
                                                  : 0},
                   {"open_time", 1'700'000'000 + id * 60},
                   {"close_time", 1'700'000'000 + id * 60 + 30},
                   {"comment", "closed"},
                   {"partials", partials},
                   {"partial_count", PARTIALS}});
  }
  return out;
}

// The window on a demo session with its Trade History dock shown and the
// rows listed, every tenth trade expanded.
struct Fixture {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::TradeHistoryDock& history = *window.trade_history_if_built();
  Json listed = rows();
  Fixture() {
    window.journal().set_feature_flags(qEnvironmentVariableIsEmpty("BENCH_NO_JOURNAL"), false);
    window.resize(1600, 1000);
    window.show();
    vantrel::TradeAccounts& accounts = window.trade_accounts();
    (void)accounts._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts.set_session(Json("demo:1001"), "demo-local", 1, 0);
    window.trade_history_feature().set_rows(listed);
    window.docks().show_dock(history._build_trade_history_dock());
    QCoreApplication::processEvents();
    history._refresh_trade_history_window(false);
    // Newest first: table row r holds trade TRADES - r until the first expansion.
    const int column = window.trade_columns_if_built()->_trade_history_col_index("partial_count");
    for (int r = 0; r < TRADES; r += 10) history._on_trade_history_table_cell_clicked(r, column);
    history._refresh_trade_history_window(false);
  }
  int rebuilds() { return history.redraw()->table_rebuilds(); }
};

void BM_RebuildOf2000TradesATenthExpanded(benchmark::State& state) {
  Fixture f;
  if (f.history.table_model()->rowCount() != TRADES + TRADES / 10 * PARTIALS)
    state.SkipWithError("the expansion did not list the partial closes");
  for (auto _ : state) {
    state.PauseTiming();
    // A new list of the same trades, as every fetch stores.
    f.window.trade_history_feature().set_rows(f.listed);
    const int before = f.rebuilds();
    state.ResumeTiming();
    f.history._refresh_trade_history_window(false);
    state.PauseTiming();
    if (f.rebuilds() != before + 1) state.SkipWithError("the table was not rebuilt");
    // The old rows' widgets go on the next turn, outside the measured redraw.
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RebuildOf2000TradesATenthExpanded)->Unit(benchmark::kMillisecond)->Iterations(10);

// The copy of the list, its order, the model's reset, the partial lines'
// heights and a paint of what the view shows.
void BM_ModelResetOf2000TradesATenthExpanded(benchmark::State& state) {
  Fixture f;
  vantrel::TradeColumns* columns = f.window.trade_columns_if_built();
  const std::vector<vantrel::TradeTableColumn> shown = columns->_trade_history_displayed_column_defs();
  vantrel::TradeHistoryTableModel model;
  QTableView view;
  view.setModel(&model);
  view.verticalHeader()->setDefaultSectionSize(vantrel::TRADE_HISTORY_TRADE_ROW_HEIGHT);
  view.resize(1380, 330);
  view.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    auto listed = std::make_shared<const Json>(f.window.trade_history_feature().rows());
    const std::vector<const Json*> order = f.history.trade_history_row_order(*listed);
    model.set_rows(listed, order, f.history.expanded_ids(), shown, false, "UTC");
    for (int r = 0; r < model.rowCount(); ++r)
      if (model.line(r)->partial_index > 0) view.setRowHeight(r, vantrel::TRADE_HISTORY_PARTIAL_ROW_HEIGHT);
    view.viewport()->repaint();
  }
  if (model.rowCount() != TRADES + TRADES / 10 * PARTIALS)
    state.SkipWithError("the expansion did not list the partial closes");
  state.counters["lines_made"] = model.made_lines();
}
BENCHMARK(BM_ModelResetOf2000TradesATenthExpanded)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UnchangedRedrawOf2000Trades(benchmark::State& state) {
  Fixture f;
  const int before = f.rebuilds();
  for (auto _ : state) f.history._refresh_trade_history_window(false);
  if (f.rebuilds() != before) state.SkipWithError("an unchanged redraw rebuilt the table");
}
BENCHMARK(BM_UnchangedRedrawOf2000Trades)->Unit(benchmark::kMicrosecond);

}  // namespace trade_history_window_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
