#pragma once
// The main window's names for the pure trade-row, position-display,
// gateway-error and gateway-monitor rules, so callers that hold the window
// reach them as its static members. Each forwards to the one implementation
// in application/trading_runtime; any thread.
#include <initializer_list>
#include <string>
#include <string_view>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/position_display.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/json.h"

namespace vantrel {

class MainWindowTradeStatics {
 public:
  // ---- trade rows
  static Json _proxy_row_first(const Json& row, std::initializer_list<const char*> keys) {
    return ::vantrel::_proxy_row_first(row, keys);
  }
  static long long _proxy_row_int(const Json& value, long long fallback = 0) {
    return ::vantrel::_proxy_row_int(value, fallback);
  }
  static double _proxy_row_float(const Json& value, double fallback = 0.0) {
    return ::vantrel::_proxy_row_float(value, fallback);
  }
  static double _proxy_row_volume_lots(const Json& row) { return ::vantrel::_proxy_row_volume_lots(row); }
  static Json _normalize_proxy_trade_row_fields(const Json& row) {
    return ::vantrel::_normalize_proxy_trade_row_fields(row);
  }
  static Json _normalize_proxy_account_info_fields(const Json& info) {
    return ::vantrel::_normalize_proxy_account_info_fields(info);
  }
  static Json _normalize_proxy_order_result_fields(const Json& result) {
    return ::vantrel::_normalize_proxy_order_result_fields(result);
  }

  // ---- broker position display
  static Json _stabilize_broker_position_display_row(const Json& row, const Json& previous,
                                                     bool broker_gateway_session) {
    return ::vantrel::_stabilize_broker_position_display_row(row, previous, broker_gateway_session);
  }
  static Json _broker_display_sanitize_position_levels(const Json& row, const Json& previous = Json()) {
    return ::vantrel::_broker_display_sanitize_position_levels(row, previous);
  }
  static double _broker_display_profit_from_prices(std::string_view symbol, const Json& side_or_type,
                                                   double volume, double entry, double current) {
    return ::vantrel::_broker_display_profit_from_prices(symbol, side_or_type, volume, entry, current);
  }
  static bool _broker_display_entry_matches_levels(const Json& side_or_type, const Json& entry,
                                                   const Json& sl, const Json& tp) {
    return ::vantrel::_broker_display_entry_matches_levels(side_or_type, entry, sl, tp);
  }

  // ---- gateway errors and trade texts
  static std::string _broker_gateway_error_payload(std::string_view prefix, const Json& status = 0,
                                                   std::string_view code = {},
                                                   std::string_view message = {}) {
    return ::vantrel::_broker_gateway_error_payload(prefix, status, code, message);
  }
  static GatewayErrorParts _broker_gateway_error_parts(std::string_view error) {
    return ::vantrel::_broker_gateway_error_parts(error);
  }
  static bool _broker_gateway_open_session_credentials_required(const Json& result) {
    return ::vantrel::_broker_gateway_open_session_credentials_required(result);
  }
  static bool _broker_gateway_open_session_auth_rejected(const Json& result) {
    return ::vantrel::_broker_gateway_open_session_auth_rejected(result);
  }
  static std::string _broker_gateway_open_session_error(const Json& result) {
    return ::vantrel::_broker_gateway_open_session_error(result);
  }
  static bool _broker_gateway_error_is_auth_rejected(std::string_view error) {
    return ::vantrel::_broker_gateway_error_is_auth_rejected(error);
  }
  static bool _broker_gateway_error_is_credentials_required(std::string_view error) {
    return ::vantrel::_broker_gateway_error_is_credentials_required(error);
  }
  static std::string _broker_gateway_user_auth_reject_message(std::string_view error) {
    return ::vantrel::_broker_gateway_user_auth_reject_message(error);
  }
  static bool _broker_time_error_is_transient(const Json& error) {
    return ::vantrel::_broker_time_error_is_transient(error);
  }
  static std::string _trade_user_error_message(const Json& error,
                                               std::string_view fallback = TRADE_ERROR_DEFAULT_MESSAGE) {
    return ::vantrel::_trade_user_error_message(error, fallback);
  }
  static std::string _trade_result_ticket_text(const Json& result) {
    return ::vantrel::_trade_result_ticket_text(result);
  }

  // ---- gateway monitor texts and status answers
  static std::string _broker_offset_text_from_context(const Json& context) {
    return ::vantrel::_broker_offset_text_from_context(context);
  }
  static std::string _broker_clock_text_from_context(const Json& context, std::string_view key) {
    return ::vantrel::_broker_clock_text_from_context(context, key);
  }
  static bool _broker_gateway_status_is_active(const Json& status) {
    return ::vantrel::_broker_gateway_status_is_active(status);
  }
  static bool _broker_gateway_status_is_trade_ready(const Json& status) {
    return ::vantrel::_broker_gateway_status_is_trade_ready(status);
  }
  static std::string _broker_gateway_reconnect_state_key(const Json& account_id) {
    return ::vantrel::_broker_gateway_reconnect_state_key(account_id);
  }
};

}  // namespace vantrel
