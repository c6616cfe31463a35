#pragma once
// The built-in demo broker. Demo accounts trade locally against the chart
// bars: live bars pushed by the charts give the quotes, stored bars let the
// broker catch up on what happened while the program was closed. Accounts,
// positions, orders and deals live in the `demo_` tables of the main database
// file, reached through a connection of the broker's own (demo_engine_repo.h).
//
// Everything here answers with a Result and never throws.
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/field_rules.h"
#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class DemoRepo;

// ---- demo sessions

inline constexpr std::string_view DEMO_SESSION_PREFIX = "demo:";
inline constexpr std::string_view DEMO_LOCAL_HOST = "demo-local";
inline constexpr int DEMO_LOCAL_PORT = 1;

// "demo:" and the account number as trimmed text; empty for no value, 0 or blank.
std::string make_demo_session(const Json& account_no);
// Letter case and surrounding blanks do not count.
bool is_demo_session(std::string_view session);
// The number after the prefix, trimmed; empty when the text is no demo session.
std::string parse_demo_account_no(std::string_view session);

// ---- constants

inline constexpr std::string_view ACCOUNT_CURRENCY = "USD";
inline constexpr int MAGIC = 2026;
inline constexpr std::string_view DEMO_CATALOG_SYNC_ERROR =
    "Symbol catalog is not synced. Please connect to a data server and refresh symbols first.";

// The numbers of MetaTrader 5's enumerations of the same names.
inline constexpr int POSITION_TYPE_BUY = 0;
inline constexpr int POSITION_TYPE_SELL = 1;
inline constexpr int ORDER_TYPE_BUY_LIMIT = 2;
inline constexpr int ORDER_TYPE_SELL_LIMIT = 3;
inline constexpr int ORDER_TYPE_BUY_STOP = 4;
inline constexpr int ORDER_TYPE_SELL_STOP = 5;
inline constexpr int DEAL_ENTRY_IN = 0;
inline constexpr int DEAL_ENTRY_OUT = 1;
inline constexpr int DEAL_REASON_CLIENT = 0;
inline constexpr int DEAL_REASON_SL = 4;
inline constexpr int DEAL_REASON_TP = 5;
inline constexpr int RETCODE_PLACED = 10008;
inline constexpr int RETCODE_DONE = 10009;
inline constexpr int RETCODE_DONE_PARTIAL = 10010;

// ---- contract specification

struct DemoSymbolSpec {
  std::string symbol{};  // canonical display symbol
  int digits = 0;
  double point = 0.0;
  double pip_value = 0.0;      // USD per pip and lot
  double spread_points = 0.0;  // nominal only: demo quotes have no spread
  double contract_size = 0.0;
  double volume_min = 0.0;
  double volume_max = 0.0;
  double volume_step = 0.0;

  double pip_size() const { return (digits == 3 || digits == 5) ? point * 10.0 : point; }
  double trade_tick_size() const { return point; }
  // USD of one point for one lot.
  double trade_tick_value() const;
};

// The ten built-in contracts, in table order.
const std::vector<DemoSymbolSpec>& default_demo_specs();
// The built-in contract of the canonical symbol, or none.
std::optional<DemoSymbolSpec> builtin_demo_spec(std::string_view symbol);

// ---- module helpers

// The demo catalog symbols; empty when the store cannot be reached.
std::vector<std::string> demo_symbols_list();
// Chart trade lines and money management use it for any account's pip and
// point arithmetic. Falls back to the built-in table when the store fails.
std::optional<DemoSymbolSpec> _spec_for_symbol(std::string_view symbol);

// Trimmed, upper case, the part after the first colon.
std::string _canonical_display_symbol(std::string_view symbol);
// The names under which the main database may hold the symbol's bars.
std::vector<std::string> _db_symbol_aliases(std::string_view symbol);
// 1,000,000,000 s for empty text or text that names no timeframe.
long long _timeframe_seconds(std::string_view timeframe);
// (whole seconds, milliseconds) of the process clock.
std::pair<qint64, qint64> _now_pair();
// "tp" for 5, "sl" for 4, "manual" otherwise.
std::string _deal_reason_key(const Json& reason);
// "TP", "SL" or "Manual".
std::string _deal_reason_label(const Json& reason);

// ---- money

// The volume on the symbol's step and limits; 0 means refused.
double _quantize_volume(const DemoSymbolSpec& spec, const Json& volume);
// USD. A symbol whose base currency is USD needs volume x contract size /
// leverage; for every other symbol price x contract size is taken as USD.
double _margin_required(double price, double volume, long long leverage, const DemoSymbolSpec& spec);
// USD for a price difference on a volume.
double _profit_for_diff(const DemoSymbolSpec& spec, double diff, double volume);
// Whether a bar's range reaches a pending order's price.
bool _pending_trigger_from_range(std::string_view kind, double price, double low, double high, double point);

// ---- call surface
//
// Each call takes a demo session ("demo:<account_no>"); a session that names
// no demo account gives (false, empty data, "not connected"). Numeric
// arguments may be null or text; what is not a number counts as absent.

Result<Json> demo_symbols_list_call(std::string_view session);
Result<Json> demo_order_create_call(std::string_view session, std::string_view symbol,
                                    std::string_view order_type, const Json& volume,
                                    const Json& price = nullptr, const Json& sl = nullptr,
                                    const Json& tp = nullptr, std::string_view comment = {});
Result<Json> demo_pending_order_modify_call(std::string_view session, long long order_ticket,
                                            std::string_view symbol = {}, const Json& price = nullptr,
                                            const Json& sl = nullptr, const Json& tp = nullptr);
Result<Json> demo_pending_order_cancel_call(std::string_view session, long long order_ticket,
                                            std::string_view symbol = {});
Result<Json> demo_positions_list_call(std::string_view session, std::string_view symbol = {});
Result<Json> demo_pending_orders_list_call(std::string_view session, std::string_view symbol = {});
Result<Json> demo_history_get_call(std::string_view session, std::string_view mode, const Json& from_dt,
                                   const Json& to_dt, std::string_view symbol = {});
Result<Json> demo_history_rows_call(std::string_view session, const Json& from_dt, const Json& to_dt,
                                    std::string_view symbol = {});
Result<Json> demo_symbol_tick_call(std::string_view session, std::string_view symbol);
Result<Json> demo_symbol_info_call(std::string_view session, std::string_view symbol);
Result<Json> demo_symbol_costs_call(std::string_view session, std::string_view symbol, const Json& lot = 1.0);
Result<Json> demo_account_info_call(std::string_view session);
Result<Json> demo_position_modify_call(std::string_view session, long long ticket,
                                       std::string_view symbol = {}, const Json& sl = nullptr,
                                       const Json& tp = nullptr);
Result<Json> demo_position_close_call(std::string_view session, long long ticket,
                                      std::string_view symbol = {}, const Json& volume = nullptr);

// A live chart bar (a JSON object: time, time_msc, open, high, low, close,
// bid, ask, last ...) as the symbol's latest prices. Runs the triggers of
// every demo account that holds the symbol; never reports anything.
void demo_push_live_bar(std::string_view symbol, std::string_view timeframe, const Json& bar);
// The same on the demo broker's own worker, in the order handed over: every
// session call (`demo_..._call`), synchronous push and install made
// afterwards, on any thread, first waits until it is in.
void demo_push_live_bar_later(std::string symbol, std::string timeframe, Json bar);
// True when every bar handed over so far is in within the time-out.
bool demo_flush_live_bars(double timeout_s = 2.0);

// The account's display name; creates its state when missing.
std::string demo_account_label(const Json& account_no);

// The process-wide store on the data folder's database file, created on
// first use; a failure with the reason when it cannot be opened.
Result<std::shared_ptr<DemoRepo>> _repo();
// Replaces the process-wide store; tests and tools only. Null drops it, so
// the next use opens the data folder's file again.
void _install_repo(std::shared_ptr<DemoRepo> repo);

}  // namespace vantrel
