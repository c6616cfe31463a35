#pragma once
// The one caller of the MetaTrader 5 terminal library. A client stands for
// one configuration (terminal, account, server, activity epoch) and is cheap
// to build; what clients share lives at process level: the library's single
// attachment, the lock around every sequence of library calls, and the
// symbol caches. Every operation runs through one frame: activity gate,
// library, process lock, connection check, then the operation itself.
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class Clock;
class Mt5TerminalLibrary;

// (ok, data, error): data is a mapping, a list, or null.
using LocalMetaResult = Result<Json>;
std::tuple<bool, Json, std::string> as_tuple(const LocalMetaResult& result);

inline constexpr qint64 _DEFAULT_CONNECTION_BUDGET_MS = 24'000;
inline constexpr qint64 _MAX_MT5_ATTEMPT_TIMEOUT_MS = 8'000;
inline constexpr qint64 LOCAL_META_MIN_CONNECTION_BUDGET_MS = 1'000;
inline constexpr qint64 LOCAL_META_MAX_CONNECTION_BUDGET_MS = 30'000;
// A frame on the GUI thread gives up on the process lock after this long, so
// a hung terminal call cannot freeze the window behind it.
inline constexpr int LOCAL_META_GUI_LOCK_WAIT_MS = 1'500;
inline constexpr const char* LOCAL_META_TERMINAL_BUSY_ERROR = "Darid-Izor terminal is busy; try again.";

// The load failure's text; `detail` is the failure's own text.
std::string _mt5_import_error_message(std::string_view detail, bool native_core_missing = false);

struct LocalMetaClientOptions {
  std::shared_ptr<const Mt5TerminalLibrary> mt5_module;  // null: the installed library
  Json account_id = 0;                                   // labels traces only
  std::string server_name;
  Json connection_timeout_ms;         // null, 0 or not a whole number: 24,000
  std::optional<Json> runtime_epoch;  // nothing: calls are not gated
  const Clock* clock = nullptr;       // null: the system clock
};

struct LocalMetaConnectionDiagnostics {
  std::string stage = "idle";
  qint64 elapsed_ms = 0;
  std::string mt5_last_error;
  std::string error;
  Json as_json() const;
};

// (canonical terminal path lower-cased, account, server lower-cased).
using LocalMetaSignature = std::tuple<std::string, std::string, std::string>;

// One bar as the terminal gives it; times are the broker's clock.
struct LocalMetaRate {
  qint64 time = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  qint64 tick_volume = 0;
  qint64 spread = 0;
  qint64 real_volume = 0;
};

struct LocalMetaRatesRequest {
  std::string symbol;
  std::string timeframe = "M1";
  Json start_pos = 0;
  Json count = 300;  // 0 or unreadable: 300; at most 250,000
  bool include_symbol_info = true;
  std::optional<Json> tick_cache_token;  // the same token reads a symbol's tick once
};

struct LocalMetaRates {
  std::string symbol;     // the broker's exact name
  std::string timeframe;  // upper case
  qint64 start_pos = 0;
  qint64 count = 0;  // as asked, after clamping
  std::vector<LocalMetaRate> rates;
  Json tick = Json::object();
  Json info = Json::object();
  Json account = Json::object();
  qint64 utc_now_msc = 0;
};

inline constexpr qint64 LOCAL_META_DEFAULT_RATES_COUNT = 300;
inline constexpr qint64 LOCAL_META_MAX_RATES_COUNT = 250'000;
inline constexpr std::size_t LOCAL_META_TICK_CACHE_LIMIT = 64;

// The optional parts of an order; a comment left blank takes the default.
struct LocalMetaOrderOptions {
  std::optional<Json> price;
  std::optional<Json> sl;
  std::optional<Json> tp;
  std::string comment;
};

struct LocalMetaCloseOptions {
  std::string side;  // empty: the position's own
  std::optional<Json> position_volume;
};

inline constexpr qint64 LOCAL_META_ORDER_MAGIC = 20260614;
inline constexpr int LOCAL_META_ORDER_DEVIATION = 20;
inline constexpr const char* LOCAL_META_ORDER_COMMENT = "Vantrel Darid-Izor";
inline constexpr const char* LOCAL_META_ALGO_TRADING_DISABLED_ERROR =
    "MetaTrader rejected the Darid-Izor order because Algo Trading/AutoTrading is disabled. Turn on Algo "
    "Trading in MetaTrader and try again.";

struct LocalMetaConnection {
  bool ok = false;
  Json account = Json::object();
  std::string error;
};

class LocalMetaTerminalClient {
 public:
  using Operation = std::function<LocalMetaResult(const Mt5TerminalLibrary& mt5, const Json& account)>;

  LocalMetaTerminalClient(std::string_view terminal_path, std::string_view account_number,
                          LocalMetaClientOptions options = {});

  const std::string& terminal_path() const { return terminal_path_; }
  const std::string& account_number() const { return account_number_; }
  qint64 account_id() const { return account_id_; }
  const std::string& server_name() const { return server_name_; }
  qint64 connection_timeout_ms() const { return connection_timeout_ms_; }
  const std::optional<Json>& runtime_epoch() const { return runtime_epoch_; }

  LocalMetaResult test_connection();
  LocalMetaResult account_info();
  LocalMetaResult terminal_info();
  LocalMetaConnectionDiagnostics last_connection_diagnostics() const;
  void clear_symbol_cache(const Json& account = Json::object());

  // Market data; symbols are the broker's, letter case is repaired here.
  LocalMetaResult symbol_info(std::string_view symbol);
  LocalMetaResult symbol_tick(std::string_view symbol);
  LocalMetaResult symbols_ticks(const std::vector<std::string>& symbols,
                                const std::vector<std::string>& info_symbols = {});
  LocalMetaResult symbol_costs(std::string_view symbol, const Json& lot = 1.0);
  LocalMetaResult list_symbols();
  LocalMetaResult symbols_metadata(const std::optional<std::vector<std::string>>& symbols = std::nullopt,
                                   bool cache_result = true);
  Result<LocalMetaRates> copy_rates_from_pos(const LocalMetaRatesRequest& request);

  static std::string _broker_symbol_key(std::string_view symbol);

  // Positions, orders, deals and trade requests.
  LocalMetaResult list_positions(std::string_view symbol = {});
  // Detaches the library when the positions cannot be read.
  LocalMetaResult positions_and_account_info(std::string_view symbol = {});
  LocalMetaResult list_pending_orders(std::string_view symbol = {});
  LocalMetaResult history_deals(const Json& from, const Json& to, std::string_view symbol = {});
  // "buy" or "sell" opens at market; any other text is a pending-order kind.
  LocalMetaResult create_order(std::string_view symbol, std::string_view order_type, const Json& volume,
                               const LocalMetaOrderOptions& options = {});
  LocalMetaResult open_market_order(std::string_view symbol, std::string_view side, const Json& volume,
                                    const LocalMetaOrderOptions& options = {});
  LocalMetaResult place_pending_order(std::string_view symbol, std::string_view kind, const Json& volume,
                                      const LocalMetaOrderOptions& options = {});
  // A position ticket not above 0: "position ticket is required", the terminal untouched.
  LocalMetaResult modify_position(long long ticket, std::string_view symbol, const std::optional<Json>& sl,
                                  const std::optional<Json>& tp);
  // An absent volume closes the whole position; a given one must be above 0.
  LocalMetaResult close_position(long long ticket, std::string_view symbol,
                                 const std::optional<Json>& volume,
                                 const LocalMetaCloseOptions& options = {});
  // An order ticket not above 0: "order ticket is required", the terminal untouched.
  LocalMetaResult modify_pending_order(long long ticket, std::string_view symbol,
                                       const LocalMetaOrderOptions& levels);
  LocalMetaResult cancel_pending_order(long long ticket, std::string_view symbol = {});

  // The deal range bound in UTC seconds: a date-time (naive is UTC), seconds
  // or milliseconds; anything else is now.
  qint64 deal_range_seconds(const Json& value) const;

  // Derived values of the configuration.
  std::optional<qint64> _account_login_value() const;
  std::string _server_value() const;
  LocalMetaSignature _cache_signature(const Json& account = Json::object()) const;

  static qint64 normalized_connection_budget_ms(const Json& value);
  // The library's last error as one text.
  static std::string _last_error_text(const Mt5TerminalLibrary& mt5);

 private:
  friend class LocalMetaClientTestAccess;

  LocalMetaResult _call(const Operation& operation, std::string_view label = "unknown", double ttl_s = 0);
  Result<std::shared_ptr<const Mt5TerminalLibrary>> _load_mt5();
  LocalMetaResult call_with_library(const Mt5TerminalLibrary& mt5, const Operation& operation,
                                    const std::string& label, double ttl_s, qint64 started_ms);
  LocalMetaConnection _ensure_connected(const Mt5TerminalLibrary& mt5, double ttl_s);
  LocalMetaConnection attach_and_verify(const Mt5TerminalLibrary& mt5, const LocalMetaSignature& expected,
                                        qint64 start_ms, qint64 deadline_ms);
  std::string _validate_config() const;
  LocalMetaSignature expected_signature() const;
  LocalMetaConnection _read_account(const Mt5TerminalLibrary& mt5, const std::string& stage,
                                    const LocalMetaSignature& expected);
  bool _initialize_terminal(const Mt5TerminalLibrary& mt5, qint64 deadline_ms);
  std::pair<bool, std::string> _switch_terminal_login(const Mt5TerminalLibrary& mt5, qint64 deadline_ms,
                                                      const std::vector<std::string>& server_hints);
  qint64 _remaining_timeout_ms(qint64 deadline_ms) const;
  void detach(const Mt5TerminalLibrary& mt5);
  void forget_selection();
  void set_diagnostics(const std::string& stage, qint64 start_ms, const std::string& last_error,
                       const std::string& error);
  void trace(std::string_view event, Json fields) const;

  void _remember_broker_symbol_names(const Json& rows);
  void _load_broker_symbol_catalog(const Mt5TerminalLibrary& mt5, bool force);
  std::string _resolve_broker_symbol(const Mt5TerminalLibrary& mt5, std::string_view symbol, bool refresh);
  std::string _ensure_symbol_selected(const Mt5TerminalLibrary& mt5, std::string_view symbol, bool force);
  Json cached_tick(const std::string& symbol, const Json& token) const;
  void remember_tick(const std::string& symbol, const Json& token, const Json& tick);
  LocalMetaResult _send_order(const Mt5TerminalLibrary& mt5, const Json& request);
  LocalMetaResult send_with_filling_modes(const Mt5TerminalLibrary& mt5, Json request);
  Json _position_by_ticket(const Mt5TerminalLibrary& mt5, qint64 ticket, const std::string& symbol);
  void remember_metadata(const LocalMetaSignature& key, const Json& rows, bool replace,
                         bool names_when_missing);

  std::string terminal_path_;
  std::string account_number_;
  qint64 account_id_ = 0;
  std::string server_name_;
  qint64 connection_timeout_ms_ = _DEFAULT_CONNECTION_BUDGET_MS;
  std::optional<Json> runtime_epoch_;
  const Clock* clock_;
  std::shared_ptr<const Mt5TerminalLibrary> mt5_;

  std::optional<LocalMetaSignature> last_verified_signature_;
  Json last_verified_account_ = Json::object();
  qint64 last_verified_monotonic_ms_ = 0;
  mutable std::mutex diagnostics_lock_;
  LocalMetaConnectionDiagnostics last_connection_diagnostics_;

  // The symbol memory of the market-data operations; its own lock lets the
  // chart feed clear it while a frame of this client runs elsewhere.
  mutable std::mutex symbol_memory_lock_;
  std::map<std::string, std::vector<std::string>> broker_symbol_names_by_key_;
  std::set<std::string> selected_symbols_;
  bool broker_symbol_catalog_loaded_ = false;
  struct TickSnapshot {
    std::string symbol;
    Json token;
    Json tick;
  };
  std::vector<TickSnapshot> tick_snapshot_cache_;  // oldest insertion first
};

// The process-wide attachment and caches every client shares.
namespace local_meta_process {
// Held around every sequence of library calls; reentrant.
std::recursive_timed_mutex& mt5_lock();
// Read and written only while mt5_lock() is held.
std::optional<LocalMetaSignature>& current_signature();
std::recursive_mutex& symbol_cache_lock();
std::map<LocalMetaSignature, std::vector<std::string>>& symbol_names_cache();
std::map<LocalMetaSignature, Json>& symbol_metadata_cache();
}  // namespace local_meta_process

}  // namespace vantrel
