#pragma once
// The store: one SQLite connection on the main database file, one lock, the
// schema on every open, and the table operations of the program. Public
// operations never throw; each says what it answers when the database fails.
//
// Operations of further table families live in files of their own that
// implement more CandleStore methods or repository classes; they reach the
// connection and the write retry through storage/sqlite_store_internal.h.
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "domain/bars.h"
#include "infrastructure/storage/candle_query_repository.h"
#include "infrastructure/storage/drawing_repository.h"
#include "infrastructure/storage/price_alert_repository.h"
#include "infrastructure/storage/stored_secret.h"
#include "storage/sqlite.h"

namespace vantrel {

class AppStateRepository;
class Clock;
class KeyValueRepository;
class LocalMetaAccountRepository;

struct CandleStoreOptions {
  // The open time-out and "PRAGMA busy_timeout".
  int busy_timeout_ms = 15000;
  // Retry of app-state writes on a locked database.
  sqlite::WriteRetry write_retry;
  // Times of key-value writes and of the Darid-Izor account list; the
  // process clock when null.
  const Clock* clock = nullptr;
};

class CandleStore {
 public:
  // Opens (creating the folder and the file when missing) and brings the
  // schema up to date. Throws std::runtime_error when the folder cannot be
  // made, the file is no database or a required schema step fails; open()
  // is the form that does not throw.
  explicit CandleStore(const QString& db_path = {}, CandleStoreOptions options = {});
  ~CandleStore();
  CandleStore(const CandleStore&) = delete;
  CandleStore& operator=(const CandleStore&) = delete;

  // The store on db_path (the data folder's database file when empty), or
  // the reason it could not be opened.
  static Result<std::unique_ptr<CandleStore>> open(const QString& db_path = {},
                                                   CandleStoreOptions options = {});

  const QString& db_path() const { return db_path_; }

  // ---- app state (`app_state`)
  // The stored text, else the fallback; a failed read is logged and answers
  // the fallback.
  std::string get_state(std::string_view key, std::string_view fallback = {});
  // As get_state, but nothing when the read failed, so read-modify-write
  // callers never mistake a failure for an empty value.
  std::optional<std::string> read_state(std::string_view key, std::string_view fallback = {});
  // Whether the value was stored. A locked database is retried, then the
  // value is dropped with a warning in the log; it never throws.
  bool set_state(std::string_view key, std::string_view value);

  // ---- key-value documents (`kv_store`)
  // The stored text, else the fallback, also when the read fails.
  std::optional<std::string> get_kv(std::string_view key, std::optional<std::string> fallback = std::nullopt);
  // Stores with the current time; false when it was not stored.
  bool set_kv(std::string_view key, std::string_view value);

  // ---- broker UTC offset per (symbol, timeframe)
  void remember_utc_offset(std::string_view symbol, std::string_view timeframe, qint64 offset_s);
  // The offset read as a whole number (empty text or null count as 0);
  // anything unreadable is ignored.
  void remember_utc_offset(std::string_view symbol, std::string_view timeframe, const Json& offset_s);
  // The remembered, persisted or derived offset; 0 when nothing is known.
  qint64 get_utc_offset(std::string_view symbol, std::string_view timeframe);
  // The memory's entry alone, so a reader can tell "unknown" from 0.
  std::optional<qint64> remembered_utc_offset(std::string_view symbol, std::string_view timeframe);

  // ---- the Darid-Izor account list kept in app state
  LocalMetaAccountRepository& local_meta_accounts() { return *local_meta_accounts_; }

  // ---- Candles and current bars (sqlite_store_candles.cpp) ----
  // A bar is identified by its UTC open time within its pair, and every
  // write replaces all of a bar's columns. Operations marked "normalised"
  // trim and upper-case the symbol and timeframe and do nothing for an empty
  // one; the others match them as given. Database failures come back as a
  // failed Result, with the operation's uncommitted rows rolled back.

  using CandleCacheCounts = ::vantrel::CandleCacheCounts;

  // Normalised. Writes the bars in one transaction and answers the rows
  // written; bars that open after the future cut-off are left out. The first
  // broker UTC offset the bars carry is remembered for the pair.
  Result<int> upsert_bars(std::string_view symbol, std::string_view timeframe, const std::vector<Bar>& bars);
  // Bar records as JSON; a record whose prices or volume are not numbers
  // fails the call before anything is written.
  Result<int> upsert_bars(std::string_view symbol, std::string_view timeframe, const Json& records);
  Result<int> upsert_bar(std::string_view symbol, std::string_view timeframe, const Bar& bar);
  // Normalised. Replaces the pair's forming bar whatever its time; a bar
  // without a time or in the future is refused (answer false), its offset
  // still remembered.
  Result<bool> upsert_current_bar(std::string_view symbol, std::string_view timeframe, const CurrentBar& bar);
  Result<bool> upsert_current_bar(std::string_view symbol, std::string_view timeframe, const Json& record);

  // Oldest first: every bar, or those at or after since_t.
  Result<std::vector<Bar>> get_bars(std::string_view symbol, std::string_view timeframe,
                                    std::optional<qint64> since_t = std::nullopt);
  // start_t <= time < end_t, oldest first.
  Result<std::vector<Bar>> get_bars_range(std::string_view symbol, std::string_view timeframe, qint64 start_t,
                                          qint64 end_t);
  Result<std::optional<qint64>> get_last_bar_time(std::string_view symbol, std::string_view timeframe);
  Result<std::optional<qint64>> get_last_history_bar_time(std::string_view symbol,
                                                          std::string_view timeframe);
  // Normalised, as is get_current_bar.
  Result<std::optional<double>> get_last_close(std::string_view symbol, std::string_view timeframe);
  Result<std::optional<CurrentBar>> get_current_bar(std::string_view symbol, std::string_view timeframe);
  // Normalised; the rows deleted.
  Result<int> delete_current_bar(std::string_view symbol, std::string_view timeframe);
  // Normalised; deletes bars after after_t, nothing when after_t is not positive.
  Result<int> delete_bars_after(std::string_view symbol, std::string_view timeframe, qint64 after_t);
  // Normalised; both tables. The pair's remembered UTC offset stays.
  Result<int> clear_symbol_timeframe_history(std::string_view symbol, std::string_view timeframe);

  // Stored bars with the forming bar merged in: appended when later than
  // the last stored bar, in its place at the same time, ignored when older.
  Result<std::vector<Bar>> get_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                 std::optional<qint64> since_t = std::nullopt);
  // The newest `limit` bars after that merge, oldest first.
  Result<std::vector<Bar>> get_recent_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                        qint64 limit);
  // Bars before before_t, oldest first, at most limit, and whether older ones exist.
  Result<BarPage> get_bars_before_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                       qint64 limit);
  // Normalised. Bars still unconfirmed `periods` bar lengths after they opened.
  Result<std::optional<UnconfirmedWindow>> get_mature_unconfirmed_window(std::string_view symbol,
                                                                         std::string_view timeframe,
                                                                         qint64 timeframe_seconds,
                                                                         qint64 periods = 2);
  // Normalised. The broker open time of the newest bar.
  Result<std::optional<qint64>> get_last_history_broker_open_ts(std::string_view symbol,
                                                                std::string_view timeframe);
  // Normalised. The broker open time of the bar at utc_time, else of the newest bar.
  Result<std::optional<qint64>> lookup_broker_open_ts(std::string_view symbol, std::string_view timeframe,
                                                      qint64 utc_time);
  // Keeps the newest `keep` bars of the pair; the rows deleted.
  Result<int> prune_keep_last(std::string_view symbol, std::string_view timeframe, qint64 keep);
  // A count that fails reads as 0.
  CandleCacheCounts count_candle_cache_records();
  // Empties both tables and forgets every UTC offset; the counts before.
  Result<CandleCacheCounts> clear_all_candle_cache();

  // Bars opening after now + max(10, 2 x bar length) are future bars; 0
  // when the clock gives nothing.
  qint64 _future_cutoff_t(std::string_view timeframe) const;

  // Deletes from `candles` and `bar_current` the rows of `source` whose
  // positive `broker_open_ts` is off the grid of their timeframe (timeframe
  // to grid seconds), for one symbol or, when `symbol` is empty, for all. A
  // table whose delete fails is skipped; answers the rows deleted.
  int delete_off_grid_bars(std::string_view source, const std::vector<std::pair<std::string, qint64>>& grids,
                           std::string_view symbol = {});

  // ---- Plans, charts, account caches, symbols, mappings, drawings, alerts ----

  // -- layout plans and their charts (sqlite_store_plans.cpp). A plan is a
  // map {id, name, layout_code, priority}; plan charts map a slot to
  // {symbol, tf}. Database errors, and the refusals of create_plan ("name",
  // "layout"), come back as failures after the operation was rolled back.
  Result<std::vector<Json>> get_plans();
  Result<qint64> create_plan(std::string_view name, std::string_view layout_code);
  Result<> update_plan(qint64 plan_id, std::string_view name, std::string_view layout_code);
  // Its plan charts go with it; the other priorities stay.
  Result<> delete_plan(qint64 plan_id);
  Result<> reorder_plan(qint64 plan_id, qint64 priority);
  Result<> normalize_plan_priorities();
  // Below 0 one place up, otherwise one place down; priorities end as 1..n.
  Result<> move_plan(qint64 plan_id, int direction);
  Result<std::map<int, Json>> get_plan_charts(qint64 plan_id);
  // An empty symbol writes nothing; an empty timeframe stores "M1".
  Result<> set_plan_chart(qint64 plan_id, int slot, std::string_view symbol, std::string_view timeframe);
  // The identity row of a chart panel, updated in place so that the
  // drawings that refer to it stay. Chart ids below 1 or unreadable count as
  // 1; an empty symbol writes nothing. Never fails its caller.
  void upsert_chart(const Json& chart_id, std::string_view symbol, std::string_view timeframe,
                    bool sync_tools_enabled = true);

  // -- account lists in app state (sqlite_store_account_caches.cpp). Each
  // change of a list holds that list's own lock around its read and write,
  // taken before the store lock; never call these inside with_connection.
  std::vector<Json> list_remote_accounts_cache(const Json& limit = 10);
  std::optional<Json> get_remote_account_cache(long long account_id);
  // The number of records stored; nothing when the list could not be read
  // or stored.
  std::optional<int> replace_remote_accounts_cache(const std::vector<Json>& items);
  // The runtime status of one remote record written in place, the other
  // records kept; whether the record was found and stored.
  bool update_remote_account_runtime_status(long long account_id, std::string_view container_status,
                                            std::string_view mt5_status, std::string_view message,
                                            qint64 checked_at_s);
  std::vector<Json> list_broker_accounts_cache(const Json& limit = 50);
  std::optional<Json> get_broker_account_cache(long long account_id);
  // Without a password the stored one is kept.
  std::optional<qint64> upsert_broker_account_cache(const Json& item);
  bool delete_broker_account_cache(long long account_id);
  // The connection status (lower case), the message and `updated_at`; a
  // status is no check of the account, so `last_checked_at` stays.
  bool update_broker_account_runtime_status(long long account_id, std::string_view connection_status,
                                            std::string_view message = {});
  std::vector<Json> list_local_meta_accounts_cache(const Json& limit = 50);
  std::optional<Json> get_local_meta_account_cache(long long account_id);
  std::optional<qint64> upsert_local_meta_account_cache(const Json& item);
  bool delete_local_meta_account_cache(long long account_id);
  bool update_local_meta_account_runtime_status(long long account_id, std::string_view connection_status,
                                                std::string_view message = {});
  // The stored broker list as it is, and its sorted write.
  std::vector<Json> load_broker_accounts_payload();
  bool save_broker_accounts_payload(const std::vector<Json>& records);

  // -- trade accounts and the demo account list (sqlite_store_accounts.cpp).
  // Every failure answers the default named.
  // Records {id, ip_address, login, password, server_name, account_type},
  // the password in the clear; by id, at most limit (1..50, 10). Empty on failure.
  std::vector<Json> list_trade_accounts(const Json& limit = 10);
  std::optional<Json> get_trade_account(long long account_id);
  // The new id, or nothing.
  std::optional<qint64> add_trade_account(std::string_view ip_address, std::string_view login,
                                          std::string_view password, std::string_view server_name,
                                          std::string_view account_type);
  // True when the statement ran, also for an id no row has.
  bool update_trade_account(long long account_id, std::string_view ip_address, std::string_view login,
                            std::string_view password, std::string_view server_name,
                            std::string_view account_type);
  bool delete_trade_account(long long account_id);
  // Records {account_no, display_name, initial_margin, leverage, fetched_at,
  // raw} in numeric account order, at most limit (1..500, 100).
  std::vector<Json> list_demo_accounts_cache(const Json& limit = 100);
  std::optional<Json> get_demo_account_cache(std::string_view account_no);
  // The rows written (a repeated account number is dropped); 0 on failure,
  // which leaves the previous rows.
  int replace_demo_accounts_cache(const std::vector<Json>& accounts);

  // -- symbols, catalog, chart symbol metadata and per-account symbol
  // mappings (sqlite_store_symbols.cpp). Database errors come back as
  // failures; the previous rows stay.
  // Pairs of name and priority (a priority that is not a whole number takes
  // the count of entries before it plus 1).
  Result<> replace_symbols(const std::vector<std::pair<std::string, Json>>& entries);
  Result<> replace_symbol_catalog(const std::vector<Json>& items);
  Result<std::vector<std::string>> get_symbols();
  Result<std::vector<Json>> get_symbol_catalog();
  Result<> replace_chart_symbol_metadata(const std::vector<Json>& items);
  Result<std::vector<Json>> list_chart_symbol_metadata();
  Result<std::optional<Json>> get_chart_symbol_metadata(std::string_view symbol);
  // System symbol to broker symbol; set answers the mapping now in force,
  // empty when there is none. Darid-Izor broker symbols keep their case.
  Result<std::map<std::string, std::string>> list_remote_account_symbol_mappings(long long account_id);
  Result<std::string> get_remote_account_symbol_mapping(long long account_id,
                                                        std::string_view system_symbol);
  Result<std::string> set_remote_account_symbol_mapping(long long account_id,
                                                        std::string_view system_symbol,
                                                        std::string_view broker_symbol);
  Result<std::map<std::string, std::string>> list_broker_account_symbol_mappings(long long account_id);
  Result<std::string> get_broker_account_symbol_mapping(long long account_id,
                                                        std::string_view system_symbol);
  Result<std::string> set_broker_account_symbol_mapping(long long account_id,
                                                        std::string_view system_symbol,
                                                        std::string_view broker_symbol);
  Result<std::map<std::string, std::string>> list_local_meta_account_symbol_mappings(long long account_id);
  Result<std::string> get_local_meta_account_symbol_mapping(long long account_id,
                                                            std::string_view system_symbol);
  Result<std::string> set_local_meta_account_symbol_mapping(long long account_id,
                                                            std::string_view system_symbol,
                                                            std::string_view broker_symbol);

  // -- drawings (sqlite_store_drawings.cpp). Failures answer the empty
  // result or do nothing; a failed batch is rolled back whole.
  using DrawingUpsert = DrawingRecord;
  using OwnedDrawing = DrawingRecord;
  using SymbolDrawing = DrawingRecord;
  using DrawingRow = DrawingRecord;
  std::vector<std::string> get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id);
  // Oldest update first.
  std::vector<OwnedDrawing> get_active_drawings(std::string_view symbol, qint64 owner_chart_id);
  std::vector<SymbolDrawing> get_active_drawings_for_symbol(std::string_view symbol);
  bool has_any_active_drawings(std::string_view symbol);
  // A stored drawing keeps its first owner chart and becomes active again.
  void upsert_drawings_batch(const std::vector<DrawingUpsert>& rows);
  void soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                            const std::vector<std::string>& ids);
  void soft_delete_drawing_ids(const std::vector<std::string>& ids);
  void restore_drawing_ids(const std::vector<std::string>& ids);
  std::optional<DrawingRow> get_drawing_row(std::string_view drawing_id);
  // Newest deletion first; a limit not above 0 or unreadable means 100.
  std::vector<std::string> get_recent_deleted_drawing_ids(std::string_view symbol, const Json& limit = 100);
  // Keeps the symbol's keep_last newest deleted drawings (100 when not above 0).
  void purge_deleted_drawings(std::string_view symbol, const Json& keep_last = 100);

  // -- price alerts and their events (sqlite_store_price_alerts.cpp).
  // Records are maps: alerts {id, symbol, price, condition, is_active,
  // is_one_shot, note, triggered_at, created_at, updated_at, owner_chart_id,
  // sync_all_charts}, events {id, symbol, alert_id, condition, threshold,
  // hit_price, note, triggered_at, created_at}. Failures answer the default.
  using PriceAlertChanges = ::vantrel::PriceAlertChanges;
  // A blank symbol lists every symbol's alerts.
  std::vector<Json> list_price_alerts(std::string_view symbol = {}, bool include_inactive = true);
  std::optional<Json> get_price_alert(long long alert_id);
  // Nothing for a blank symbol or a price that is not a number above 0.
  std::optional<qint64> create_price_alert(std::string_view symbol, const Json& price,
                                           std::string_view condition = "cross", bool is_one_shot = true,
                                           bool is_active = true, std::string_view note = {},
                                           const Json& owner_chart_id = 1, bool sync_all_charts = false);
  // True when there was something to set, also for an id no row has.
  bool update_price_alert(long long alert_id, const PriceAlertChanges& changes);
  bool set_price_alert_active(long long alert_id, bool active);
  // A null time means now.
  bool mark_price_alert_triggered(long long alert_id, const Json& triggered_at = nullptr);
  bool delete_price_alert(long long alert_id);
  // Then trims the symbol's log to its newest 500 events. An alert id not
  // above 0 logs without one; a null time means now.
  bool log_price_alert_event(long long alert_id, std::string_view symbol, std::string_view condition,
                             const Json& threshold, const Json& hit_price, std::string_view note = {},
                             const Json& triggered_at = nullptr);
  // Newest first, at most limit (1..2000; 200 when not a whole number).
  std::vector<Json> list_price_alert_events(std::string_view symbol, const Json& limit = 200);
  bool clear_price_alert_events(std::string_view symbol);
  void purge_price_alert_events(std::string_view symbol, const Json& keep_last = 500);

  // ---- life
  // Optimises, checkpoints the write-ahead log and closes; later calls do
  // nothing, later operations answer their failure values.
  void close();
  bool is_closed() const;

  const Clock& clock() const { return *clock_; }

 private:
  // The store's own families reach these through CandleStoreInternals.
  friend class CandleStoreInternals;
  template <class F>
  decltype(auto) with_connection(F&& f) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::forward<F>(f)(db_);
  }
  bool execute_write_retry(std::string_view sql, const std::vector<sqlite::Value>& params,
                           bool commit = false);
  // The write run again while the database is locked; false when not written.
  bool execute_write_retry(const std::function<void()>& write);

  // One lock per account list, always taken before the store lock.
  std::mutex remote_accounts_lock_;
  std::mutex broker_accounts_lock_;
  std::mutex local_meta_accounts_lock_;

  static std::pair<std::string, std::string> offset_pair(std::string_view symbol, std::string_view timeframe);
  // True when the memory changed; the caller persists it then.
  bool note_utc_offset(const std::pair<std::string, std::string>& pair, qint64 offset_s);
  std::optional<qint64> derive_utc_offset(const std::pair<std::string, std::string>& pair);

  QString db_path_;
  CandleStoreOptions options_;
  const Clock* clock_;
  mutable std::recursive_mutex lock_;
  sqlite::Database db_;
  bool closed_ = false;
  std::string last_write_error_;
  std::unique_ptr<AppStateRepository> app_state_;
  std::unique_ptr<KeyValueRepository> kv_;
  std::unique_ptr<LocalMetaAccountRepository> local_meta_accounts_;
  std::map<std::pair<std::string, std::string>, qint64> utc_offsets_;
};

}  // namespace vantrel
