#pragma once
// The demo store: the demo broker's own connection to the main database file,
// its `demo_` tables, the live quotes, the per-account runtime cache of open
// positions and placed orders, and every operation of the broker. One store
// exists per process (demo_engine.h: _repo); tests build their own.
//
// One re-entrant lock serialises everything: public operations take it for
// their whole run (they call one another); methods ending in `_locked`
// expect it held (take it with lock()). Public operations never throw: a
// database failure rolls back what the operation had not committed and comes
// back as a failed Result.
#include <QString>
#include <QtGlobal>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "trading/demo_engine.h"

namespace vantrel {

class Clock;

// A `demo_positions` row.
struct DemoPositionRow {
  qint64 ticket = 0;
  std::string account_no{};
  std::string symbol{};
  int type = POSITION_TYPE_BUY;
  double volume = 0.0;
  double price_open = 0.0;
  double sl = 0.0;
  double tp = 0.0;
  qint64 magic = MAGIC;
  std::string comment{};
  qint64 time = 0;
  qint64 time_msc = 0;
  qint64 time_update = 0;
  qint64 time_update_msc = 0;
  double swap = 0.0;
  double commission = 0.0;
  int closed = 0;
  qint64 close_time = 0;
  qint64 close_time_msc = 0;
  double close_price = 0.0;
  int close_reason = 0;
  double initial_volume = 0.0;
  double initial_sl = 0.0;
  double initial_tp = 0.0;
  qint64 source_order_id = 0;
};

// A `demo_pending_orders` row, with the live bar seen when the order entered
// the runtime cache (has_setup_bar false when there was none).
struct DemoPendingRow {
  qint64 ticket = 0;
  std::string account_no{};
  std::string symbol{};
  int type = ORDER_TYPE_BUY_LIMIT;
  std::string type_name{};
  double volume = 0.0;
  double price = 0.0;
  double sl = 0.0;
  double tp = 0.0;
  qint64 magic = MAGIC;
  std::string comment{};
  qint64 time_setup = 0;
  qint64 time_setup_msc = 0;
  std::string state{};

  bool has_setup_bar = false;
  qint64 setup_bar_msc = 0;
  double setup_high = 0.0;
  double setup_low = 0.0;
};

// A live record (the last accepted bar of a symbol) and the quote record the
// broker prices with; a stored-bar hit has the same shape.
struct DemoQuote {
  std::string symbol{};
  double bid = 0.0;
  double ask = 0.0;
  double last = 0.0;
  qint64 time = 0;      // bar open, Unix s
  qint64 time_msc = 0;  // bar open, ms
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::string tf{};
  qint64 tf_sec = 0;
  double prev_last = 0.0;
  qint64 prev_time = 0;
  qint64 prev_time_msc = 0;
  qint64 warmup_count = 0;
  qint64 updated_msc = 0;  // wall-clock ms of acceptance
  double volume = 0.0;

  Json to_json() const;
};

// A stored bar as the trigger engine reads it.
struct DemoMarketBar {
  qint64 t = 0;
  double o = 0.0;
  double h = 0.0;
  double l = 0.0;
  double c = 0.0;
  double bid = 0.0;
  double ask = 0.0;
  bool is_current = false;  // the forming bar of `bar_current`
};

// The greatest of the acceptance time, the bar time in ms and the bar time in
// s times 1,000 (each when above 0); 0 when none applies.
qint64 _tick_effective_msc(const DemoQuote& quote);

struct DemoMarketBars {
  std::vector<DemoMarketBar> bars{};
  qint64 tf_sec = 0;
  qint64 latest_t = 0;
};

struct RuntimePosition {
  qint64 ticket = 0;
  std::string symbol{};
  DemoPositionRow row{};
  double floating_pl = 0.0;
  double price_current = 0.0;
  // Whether a sync with a live quote priced it; until then the listing
  // prices it from the current quote.
  bool priced_live = false;
  qint64 last_processed_msc = 0;
  std::string ambiguity_state{};
  bool conservative_history_replay = false;
};

struct RuntimePending {
  qint64 ticket = 0;
  std::string symbol{};
  DemoPendingRow row{};
  qint64 last_processed_msc = 0;
  std::string ambiguity_state{};
  qint64 setup_bar_msc = 0;
  double setup_high = 0.0;
  double setup_low = 0.0;
};

struct SymbolHistoryBuffer {
  std::string symbol{};
  qint64 loaded_from_sec = 0;
  qint64 latest_t = 0;
  qint64 tf_sec = 0;
  std::optional<std::vector<DemoMarketBar>> bars{};
};

struct DemoRuntimeAccount {
  std::string account_no{};
  std::map<std::string, std::map<qint64, RuntimePosition>> live_trades_by_symbol{};
  std::map<std::string, std::map<qint64, RuntimePending>> pending_orders_by_symbol{};
  std::map<std::string, SymbolHistoryBuffer> history_buffer_by_symbol{};
  std::set<std::string> dirty_symbols{};
  bool activated = false;
};

// One `demo_deals` row as the ledger writes it. No time (or seconds not above
// 0) means now; milliseconds not above 0 mean the seconds times 1,000.
struct DemoDealRow {
  std::string account_no{};
  qint64 position_id = 0;
  qint64 order_id = 0;
  std::string symbol{};
  int type = POSITION_TYPE_BUY;
  int entry = DEAL_ENTRY_IN;
  int reason = DEAL_REASON_CLIENT;
  double volume = 0.0;
  double price = 0.0;
  double profit = 0.0;
  std::string comment{};
  qint64 magic = MAGIC;
  std::optional<std::pair<qint64, qint64>> when{};
};

// From when each level of a position counts (0: the level is not set).
struct DemoArmedTimes {
  qint64 sl_armed_msc = 0;
  qint64 tp_armed_msc = 0;
};

// What the armed times of a position depend on; they are computed again only
// when it changes.
struct DemoPositionSignature {
  std::string account_no{};
  qint64 ticket = 0;
  std::string symbol{};
  int type = 0;
  double sl = 0.0;
  double tp = 0.0;
  double initial_sl = 0.0;
  double initial_tp = 0.0;
  qint64 open_msc = 0;
  qint64 update_msc = 0;
  bool operator==(const DemoPositionSignature&) const = default;
};
DemoPositionSignature _position_history_signature(std::string_view account_no, const DemoPositionRow& row);

// What the stored-bar scan of a position found.
struct DemoHistoryResolution {
  double close_price = 0.0;
  int reason = 0;
  qint64 time = 0;
  qint64 time_msc = 0;
  bool ambiguous = false;
  qint64 scanned_until = 0;
  qint64 scanned_until_msc = 0;
};

struct DemoRepoOptions {
  QString db_path{};             // the data folder's database file when empty
  const Clock* clock = nullptr;  // the process clock when null
  int busy_timeout_ms = 5000;
};

class DemoRepo {
 public:
  // Opens the file (creating its folder), then creates or migrates the
  // `demo_` tables. Throws std::runtime_error or sqlite::Error.
  explicit DemoRepo(DemoRepoOptions options = {});
  ~DemoRepo();
  DemoRepo(const DemoRepo&) = delete;
  DemoRepo& operator=(const DemoRepo&) = delete;

  const QString& db_path() const { return db_path_; }
  const Clock& clock() const { return *clock_; }
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(lock_);
  }

  // ---- symbols and specifications
  std::vector<std::string> catalog_symbols();
  std::optional<DemoSymbolSpec> spec_for_symbol(std::string_view symbol);

  // ---- accounts
  // {"account_no", "display_name", "balance", "base_balance", "leverage",
  //  "currency", "initial_margin"}; creates the state row when missing.
  // Throws on a database failure (callers guard it).
  Json ensure_account(std::string_view account_no);

  // ---- quotes
  void push_live_bar(std::string_view symbol, std::string_view timeframe, const Json& bar);
  std::optional<DemoQuote> _live_quote(std::string_view symbol);
  Result<Json> quote(std::string_view account_no, std::string_view symbol);
  Result<Json> symbol_info(std::string_view account_no, std::string_view symbol);
  Result<Json> symbol_costs(std::string_view account_no, std::string_view symbol, const Json& lot = 1.0);

  // ---- money
  Result<Json> account_info(std::string_view account_no);

  // ---- order desk
  Result<Json> order_create(std::string_view account_no, std::string_view symbol, std::string_view order_type,
                            const Json& volume, const Json& price = nullptr, const Json& sl = nullptr,
                            const Json& tp = nullptr, std::string_view comment = {});
  // A position ticket not above 0: "position ticket is required".
  Result<Json> position_modify(std::string_view account_no, long long ticket, std::string_view symbol = {},
                               const Json& sl = nullptr, const Json& tp = nullptr);
  Result<Json> position_close(std::string_view account_no, long long ticket, std::string_view symbol = {},
                              const Json& volume = nullptr);
  // An order ticket not above 0: "order ticket is required".
  Result<Json> pending_order_modify(std::string_view account_no, long long order_ticket,
                                    std::string_view symbol = {}, const Json& price = nullptr,
                                    const Json& sl = nullptr, const Json& tp = nullptr);
  Result<Json> pending_order_cancel(std::string_view account_no, long long order_ticket,
                                    std::string_view symbol = {});
  Result<Json> positions(std::string_view account_no, std::string_view symbol = {});
  Result<Json> pending_orders(std::string_view account_no, std::string_view symbol = {});
  Result<Json> history(std::string_view account_no, std::string_view mode, const Json& from_dt,
                       const Json& to_dt, std::string_view symbol = {});
  Result<Json> history_summary(std::string_view account_no, const Json& from_dt, const Json& to_dt,
                               std::string_view symbol = {});
  Result<Json> symbols(std::string_view account_no);

  // ---- for tests and diagnostics: every SQL text the store has prepared,
  // and with recording on, every one run on its connection (the store's
  // readers included).
  std::vector<std::string> prepared_sql() const;
  void record_statements(bool on);

  // ---- internals; the lock is held by the caller

  // symbols and specifications
  std::optional<Json> _chart_symbol_metadata_row_locked(std::string_view symbol);
  std::vector<Json> _chart_symbol_metadata_rows_locked();
  std::vector<std::string> _symbol_catalog_names_locked();
  bool _catalog_has_symbols_locked();
  bool _catalog_symbol_allowed_locked(std::string_view symbol);
  std::pair<bool, std::string> _catalog_trade_gate_locked(std::string_view symbol);
  std::optional<DemoSymbolSpec> _spec_for_symbol_locked(std::string_view symbol);

  // accounts and events
  Json _load_demo_cache(std::string_view account_no);
  qint64 _record_position_event_locked(std::string_view account_no, qint64 position_id,
                                       std::string_view event_type, double old_sl, double new_sl,
                                       double old_tp, double new_tp, std::string_view note, qint64 when_sec,
                                       qint64 when_msc);

  // runtime cache
  DemoRuntimeAccount& _runtime_account_locked(std::string_view account_no);
  DemoRuntimeAccount* _cached_runtime_account_locked(std::string_view account_no);
  void _activate_runtime_account_locked(DemoRuntimeAccount& rt);
  void _runtime_reconcile_account_locked(DemoRuntimeAccount& rt);
  void _runtime_add_position_row_locked(DemoRuntimeAccount& rt, const DemoPositionRow& row,
                                        bool conservative_history_replay = false);
  void _runtime_add_pending_row_locked(DemoRuntimeAccount& rt, const DemoPendingRow& row);
  void _runtime_reload_position_locked(std::string_view account_no, qint64 ticket,
                                       DemoRuntimeAccount* rt = nullptr);
  void _runtime_reload_pending_locked(std::string_view account_no, qint64 ticket,
                                      DemoRuntimeAccount* rt = nullptr);
  void _runtime_remove_position_locked(DemoRuntimeAccount& rt, qint64 ticket);
  void _runtime_remove_pending_locked(DemoRuntimeAccount& rt, qint64 ticket);
  void _runtime_mark_dirty_locked(std::string_view account_no, std::string_view symbol = {});
  std::set<std::string> _runtime_active_symbols(const DemoRuntimeAccount& rt) const;

  // quotes and stored bars
  std::optional<DemoQuote> _quote_from_live(std::string_view account_no, std::string_view symbol);
  std::optional<DemoQuote> _quote_for_market_actions(std::string_view account_no, std::string_view symbol);
  Result<DemoQuote> _quote_locked(std::string_view account_no, const DemoSymbolSpec& spec);
  // (mid price, bar time s, bar time ms), zeros when nothing is stored.
  std::tuple<double, qint64, qint64> _mid_price_from_db(std::string_view symbol);
  std::vector<std::string> _available_market_timeframes_locked(std::string_view symbol);
  DemoMarketBars _market_bars_from_db_locked(std::string_view symbol, qint64 since_sec = 0);
  qint64 _latest_completed_bar_time_locked(std::string_view symbol);

  // money
  double _position_profit(std::string_view account_no, const DemoPositionRow& row,
                          const std::optional<DemoQuote>& quote = std::nullopt);
  Json _account_snapshot_locked(std::string_view account_no);
  qint64 _record_deal_locked(const DemoDealRow& deal);
  void _update_balance_locked(std::string_view account_no, double amount);
  Result<Json> _close_position_locked(std::string_view account_no, const DemoPositionRow& row,
                                      double close_price, int reason,
                                      std::optional<double> volume = std::nullopt,
                                      std::optional<std::pair<qint64, qint64>> when = std::nullopt);

  // triggers
  void _sync_locked(std::string_view account_no, const std::set<std::string>* live_symbols = nullptr);
  void _sync_symbol_accounts_locked(std::string_view symbol);
  qint64 _trigger_pending_locked(std::string_view account_no, const DemoPendingRow& row,
                                 const std::optional<DemoQuote>& tick,
                                 std::optional<std::pair<qint64, qint64>> when = std::nullopt);
  qint64 _runtime_symbol_earliest_sec_locked(const DemoRuntimeAccount& rt, const std::string& symbol) const;
  SymbolHistoryBuffer& _runtime_history_buffer_locked(DemoRuntimeAccount& rt, const std::string& symbol,
                                                      qint64 since_sec);
  std::optional<DemoQuote> _resolve_pending_from_history_buffer_locked(RuntimePending& pending,
                                                                       const SymbolHistoryBuffer& buffer,
                                                                       const DemoSymbolSpec* spec);
  DemoHistoryResolution _resolve_position_from_history_buffer_locked(std::string_view account_no,
                                                                     RuntimePosition& position,
                                                                     const SymbolHistoryBuffer& buffer,
                                                                     const DemoSymbolSpec* spec);
  DemoArmedTimes _position_level_armed_times_locked(std::string_view account_no, const DemoPositionRow& row,
                                                    const DemoSymbolSpec* spec);
  DemoArmedTimes _cached_position_level_armed_times_locked(std::string_view account_no,
                                                           const DemoPositionRow& row,
                                                           const DemoSymbolSpec* spec);
  void _invalidate_position_runtime_locked(qint64 ticket);

 private:
  class Query;
  friend class Query;

  std::pair<qint64, qint64> now_pair() const;
  // A given (seconds, milliseconds) by the ledger's rules, else now.
  std::pair<qint64, qint64> when_or_now(std::optional<std::pair<qint64, qint64>> when) const;
  // The one way statements are made: prepared once, reused, recorded.
  sqlite::Statement take_statement(const std::string& sql);
  void give_back_statement(const std::string& sql, sqlite::Statement statement);
  // The reads of a sync share one read transaction (one lock of the file
  // instead of one per statement). The first write ends it and opens a write
  // transaction, so writes never wait on a stale snapshot; what they rely on
  // was read just before, as with reads outside a transaction.
  void begin_read_locked();
  void begin_write_locked();
  void commit_locked();
  void rollback_locked() noexcept;
  template <class F>
  Result<Json> guarded(Json empty, F&& body);

  void create_schema_locked();
  std::optional<DemoPositionRow> open_position_row_locked(std::string_view account_no, qint64 ticket);
  std::optional<DemoPositionRow> position_row_locked(std::string_view account_no, qint64 ticket);
  std::optional<DemoPendingRow> placed_pending_row_locked(std::string_view account_no, qint64 ticket);
  // The operations on one position (Row DemoPositionRow) or placed order
  // (DemoPendingRow): the body gets the account number and the synced row.
  template <class Row, class Body>
  Result<Json> on_ticket(std::string_view account_no, qint64 ticket, std::string_view symbol, Body&& body);
  // order_create in its steps.
  struct NewOrder;
  Result<NewOrder> prepare_order_locked(std::string_view account_no, std::string_view symbol,
                                        const std::string& kind, const Json& volume, const Json& sl,
                                        const Json& tp, std::string_view comment);
  Result<Json> place_market_locked(const NewOrder& order);
  Result<Json> place_pending_locked(const NewOrder& order, const Json& price);
  std::optional<DemoPendingRow> _find_recent_duplicate_pending_locked(const NewOrder& order, double entry);
  // When a position modification takes effect (seconds, milliseconds).
  std::pair<qint64, qint64> position_change_time_locked(const DemoPositionRow& row,
                                                        const DemoSymbolSpec& spec);
  // Distinct values read by index seeks, one per value, so that a symbol
  // with a million bars costs no more than one with ten.
  std::vector<std::string> candle_timeframes_locked(const std::string& symbol);
  std::vector<std::string> candle_symbols_with_suffix_locked(const std::string& display);
  std::optional<DemoQuote> live_quote_for_spec_locked(const DemoSymbolSpec& spec);
  std::optional<DemoQuote> market_quote_for_spec_locked(const DemoSymbolSpec& spec);
  // (bid, ask)
  Result<std::pair<double, double>> current_prices_locked(std::string_view account_no,
                                                          const DemoSymbolSpec& spec);
  qint64 insert_position_locked(const DemoPositionRow& row);
  qint64 trigger_pending_with_spec_locked(std::string_view account_no, const DemoPendingRow& row,
                                          const DemoSymbolSpec& spec, const DemoQuote& tick,
                                          std::optional<std::pair<qint64, qint64>> when);
  void sync_symbol_locked(DemoRuntimeAccount& rt, const std::string& symbol);
  void sync_position_locked(DemoRuntimeAccount& rt, RuntimePosition& position, const DemoSymbolSpec& spec,
                            SymbolHistoryBuffer* buffer, const std::optional<DemoQuote>& quote,
                            bool freshly_filled);

  QString db_path_;
  const Clock* clock_;
  mutable std::recursive_mutex lock_;
  sqlite::Database db_;
  bool read_transaction_ = false;
  std::unordered_map<std::string, sqlite::Statement> statements_;
  std::set<std::string> prepared_sql_;

  std::map<std::string, DemoQuote> _live_quotes;
  std::map<std::string, qint64> _live_quote_warmup;
  std::map<std::string, DemoRuntimeAccount> _runtime_accounts;
  struct ArmedEntry {
    DemoPositionSignature signature;
    DemoArmedTimes times;
  };
  std::map<qint64, ArmedEntry> _armed_cache;
};

}  // namespace vantrel
