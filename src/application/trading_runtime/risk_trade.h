#pragma once
// The rules of a Magic or Parallel risk trade from the chart: the symbol's
// parameters merged from three sources, the prices checked against the
// chart, the side, entry and levels with their checks, the volume sized for
// the money at risk, the sizing record and the status texts. Pure, any
// thread; none throws. Each check answers the user's text on failure.
#include <QtGlobal>

#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* RISK_SELECT_SYMBOL_MESSAGE = "Select a symbol first.";
inline constexpr const char* RISK_ZERO_MESSAGE = "Money Management risk is zero. Set a valid risk value first.";
inline constexpr const char* RISK_INVALID_AMOUNT_MESSAGE = "Calculated risk amount is invalid.";
inline constexpr const char* RISK_PERCENT_ACCOUNT_MISSING_MESSAGE =
    "Account balance/equity is not available for percent risk mode.";
inline constexpr const char* RISK_PENDING_IN_FLIGHT_MESSAGE =
    "Pending order is already being placed. Waiting for confirmation...";

// Status-bar times in ms.
inline constexpr int RISK_ACCOUNT_REFUSED_MS = 9000;
inline constexpr int RISK_SELECT_SYMBOL_MS = 7000;
inline constexpr int RISK_NOT_CONNECTED_MS = 10000;
inline constexpr int RISK_REFUSED_MS = 12000;
inline constexpr int RISK_NO_PRICE_MS = 10000;
inline constexpr int RISK_CALCULATING_MS = 5000;
inline constexpr int RISK_SENDING_MS = 9000;
inline constexpr int RISK_OUTCOME_MS = 15000;
inline constexpr int RISK_PENDING_IN_FLIGHT_MS = 6000;

// A demo pending order equal to one sent less than this ago is refused;
// older entries go at the next demo pending order.
inline constexpr qint64 RISK_PENDING_GUARD_MS = 3000;
inline constexpr qint64 RISK_PENDING_GUARD_KEEP_MS = 7000;

// The money-management inputs of a risk trade, the three percentages
// already through the effective overrun controls.
struct RiskTradeSettings {
  std::string risk_mode = "fixed";
  double risk_value = 0.0;
  double boost_pct = 0.0;
  double lot_risk = 0.0;
  double min_lot_loss_cap_pct = 50.0;
  double lot_002_upgrade_cap_pct = 50.0;
  bool default_tp_enabled = false;
  double default_tp_value = 0.0;
  Json payload = Json::object();  // the settings payload as read
};
RiskTradeSettings read_risk_trade_settings(const Json& payload);

// The symbol's parameters, first positive value of math, info and costs.
struct RiskSymbolParams {
  int digits = 0;
  double point = 1.0;
  double tick_size = 0.0;
  double tick_value = 0.0;
  double volume_min = 0.01;
  double volume_step = 0.01;
  double volume_max = 100.0;
  long long stops_level = 0;
  double pip_size = 0.0;
  double pip_value_per_lot = 0.0;
  double commission_per_lot = 0.0;
  std::string commission_source;  // "symbol_costs", "symbol_metadata" or empty
  double point_value = 0.0;
};
// `fast_digits`: the digits a fast path falls back to (0 off the fast paths).
RiskSymbolParams resolve_risk_symbol_params(const Json& math, const Json& info, const Json& costs,
                                            int fast_digits = 0);

// Bid, ask and last after the chart check, or the text that stops the trade.
struct RiskPrices {
  double bid = 0.0;
  double ask = 0.0;
  double last = 0.0;
  std::string error;
};
// `quote` {bid, ask, last} (empty: none); `market` for market orders;
// `local_meta` for Darid-Izor market orders.
RiskPrices reconcile_risk_trade_prices(const Json& quote, double chart_price, bool market, bool local_meta,
                                       const std::string& symbol);

// The target risk in account money, or the text that stops the trade;
// `account` is the usable account mapping in "percent" mode.
struct RiskTarget {
  double target = 0.0;
  std::optional<double> account_value;  // "percent" mode only
  std::string error;
};
RiskTarget risk_trade_target(const RiskTradeSettings& settings, const Json& account);

// What the trade sends and at which levels, or the text that stops it.
struct RiskLevels {
  std::string side;        // "buy" or "sell"
  std::string order_kind;  // the side, or "buy_limit" ...
  double entry = 0.0;      // execution entry, rounded
  double order_price = 0.0;
  double stop = 0.0;  // rounded
  double distance = 0.0;
  std::optional<double> default_tp;
  std::optional<double> send_tp;  // the take profit the order carries
  std::string error;
};
struct RiskLevelsInput {
  std::string source;      // "magic" or "parallel"
  std::string trade_type;  // "market", "limit" or "stop"
  std::optional<double> entry;
  double stop = 0.0;
  RiskPrices prices;
  RiskSymbolParams params;
  bool local_meta_market = false;  // sent without a take profit
  Json settings_payload = Json::object();
};
RiskLevels plan_risk_trade_levels(const RiskLevelsInput& in);

// The per-lot sizing of every order but the Darid-Izor market ones.
struct RiskSizing {
  double volume = 0.0;
  double actual_risk = 0.0;
  double risk_per_lot = 0.0;
  double risk_per_lot_total = 0.0;
  double target_volume = 0.0;
  std::optional<double> stop_pips;
  std::string error;
};
RiskSizing size_risk_trade_per_lot(double distance, double target_risk, double boost_pct,
                                   const RiskSymbolParams& params, const std::string& symbol);

// The Darid-Izor market sizing: the dynamic risk components plan over the
// quote's book. `plan` gets the plan when one was made.
struct DynamicRiskPlan;
struct LocalMetaSizingInput {
  const RiskLevels* levels = nullptr;
  const RiskPrices* prices = nullptr;
  const RiskSymbolParams* params = nullptr;  // with the commission looked up
  const RiskTradeSettings* settings = nullptr;
  double target_risk = 0.0;
  std::string symbol;
};
RiskSizing size_local_meta_risk_trade(const LocalMetaSizingInput& in, DynamicRiskPlan& plan);

// The sizing record's keys common to every order, with the per-lot
// sizing's risk split into price, spread and commission (a Darid-Izor
// market order's plan writes its own over them).
struct RiskRecordInput {
  const RiskTradeSettings* settings = nullptr;
  const RiskSymbolParams* params = nullptr;
  const RiskLevels* levels = nullptr;
  const RiskSizing* sizing = nullptr;
  double target_risk = 0.0;
  std::optional<double> account_value;
  double calculation_ms = 0.0;
  const RiskPrices* prices = nullptr;  // the quote sized from; none: no spread
};
Json risk_trade_sizing_record(const RiskRecordInput& in);
// The sizing record a placed order's meta carries among its own keys: what
// its position's rows show as its risk once the order fills. Empty for a
// meta that was not sized.
Json risk_sizing_snapshot_of_pending_meta(const Json& meta);
// The keys a Darid-Izor market order adds to its record.
void add_local_meta_sizing_keys(Json& record, const DynamicRiskPlan& plan, const RiskTradeSettings& settings,
                                const std::string& commission_source, bool default_tp_computed);

// "magic" -> "Magic"; "buy_limit" -> "BUY LIMIT"; numbers as %g; risks with 2 decimals.
std::string risk_source_title(const std::string& source);
std::string risk_kind_title(const std::string& kind);
std::string risk_money_text(double value);
// " with default TP 1.1" / " TP 1.1" or empty.
std::string risk_server_sending_text(const std::string& side, const std::string& symbol, double stop,
                                     std::optional<double> tp, double target);
std::string risk_local_sending_text(const std::string& side, double volume, const std::string& symbol, double stop,
                                    std::optional<double> tp, double target, double actual);
std::string risk_pending_placing_text(const std::string& kind, double volume, const std::string& symbol,
                                      double price, double stop, std::optional<double> tp);
std::string risk_pending_placed_text(const std::string& source, const std::string& kind, double volume,
                                     const std::string& symbol, double price, double actual, double target,
                                     long long ticket);
// The result's volume in the general format, unchanged when not a number,
// "-" when empty or missing.
std::string risk_result_volume_text(const Json& result);

// "magic_" or "parallel_" and 10 hex digits; "lm_" and 10 hex digits.
std::string make_risk_client_tag(const std::string& source);
std::string make_risk_flow_id();

}  // namespace vantrel
