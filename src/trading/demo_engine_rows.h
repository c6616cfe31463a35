#pragma once
// Row layouts and small number rules shared by the demo store's files.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "storage/sqlite.h"
#include "trading/demo_engine_repo.h"

namespace vantrel::demo_rows {

// Column lists in the order read_position and read_pending expect.
inline constexpr const char* POSITION_COLUMNS =
    "ticket, account_no, symbol, type, volume, price_open, sl, tp, magic, comment, time, time_msc, "
    "time_update, time_update_msc, swap, commission, closed, close_time, close_time_msc, close_price, "
    "close_reason, initial_volume, initial_sl, initial_tp, source_order_id";
inline constexpr const char* PENDING_COLUMNS =
    "ticket, account_no, symbol, type, type_name, volume, price, sl, tp, magic, comment, time_setup, "
    "time_setup_msc, state";

DemoPositionRow read_position(const sqlite::Statement& st);
DemoPendingRow read_pending(const sqlite::Statement& st);

// A stored value as a number; what cannot be read counts as 0.
double number(const sqlite::Value& value);
qint64 integer(const sqlite::Value& value);

// Prices and levels as the records report them.
double round_to(double value, int digits);
inline double round6(double value) {
  return round_to(value, 6);
}
// A level of 0 or less is "none".
Json level_or_null(double value);
// The value when above 0, else the fallback.
inline qint64 positive_or(qint64 value, qint64 fallback) {
  return value > 0 ? value : fallback;
}
inline double positive_or(double value, double fallback) {
  return value > 0 ? value : fallback;
}

// A bound number when the JSON value reads as a finite one.
std::optional<double> finite_number(const Json& value);

// Floating profit at a bid and ask: a buy closes at the bid, a sell at the ask.
double position_profit_at(const DemoSymbolSpec& spec, const DemoPositionRow& row, double bid, double ask);

// The entry deal of a position just inserted (its ticket set), at its
// opening time.
DemoDealRow entry_deal(const DemoPositionRow& position, qint64 order_id);

// Trimmed and upper case, the form stored symbols take.
std::string upper_trimmed(std::string_view text);

}  // namespace vantrel::demo_rows
