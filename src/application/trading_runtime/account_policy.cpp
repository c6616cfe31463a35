#include "application/trading_runtime/account_policy.h"

#include "core/value_rules.h"

namespace vantrel {

namespace account_policy_cpp {

bool remote_or_broker(const SelectedTradeAccount& selection) {
  return selection.is_remote() || selection.is_broker();
}

TradeAccountGatePlan refused(bool fallback, std::string notify) {
  return TradeAccountGatePlan{false, fallback, std::move(notify)};
}

TradeAccountGatePlan allowed() {
  return TradeAccountGatePlan{true, false, {}};
}

}  // namespace account_policy_cpp

bool trade_account_can_trade(const SelectedTradeAccount& selection, std::optional<bool> backend_can_trade,
                             TradeAccountGateFlags flags) {
  if (flags.remote_broker_disabled && account_policy_cpp::remote_or_broker(selection)) return false;
  if (backend_can_trade) return *backend_can_trade;
  return selection.can_trade();
}

std::string selected_trade_account_unavailable_message(
    const SelectedTradeAccount& selection, TradeAccountGateFlags flags,
    const std::optional<std::string>& remote_broker_disabled_message,
    const std::optional<std::string>& remote_under_development_message) {
  if (selection.is_vantrel_data_only())
    return "Trading is disabled in 'Only data from Vantrel servers' mode.";
  if (selection.is_demo()) return "Vantrel Demo session is not ready.";
  if (flags.remote_broker_disabled && account_policy_cpp::remote_or_broker(selection)) {
    return remote_broker_disabled_message.value_or(std::string());
  }
  if (selection.is_broker())
    return "Broker gateway socket is not connected. Test and select the Broker account again.";
  if (selection.is_local_meta())
    return "Darid-Izor is not connected. Test and select the Darid-Izor account again.";
  if (selection.is_ruvo()) {
    return "Broker account setup is required. Add the Ruvo-Finance broker account from Trade Accounts.";
  }
  if (selection.is_remote() && flags.remote_under_development) {
    return remote_under_development_message.value_or(std::string());
  }
  return "Trading is not available for the selected account.";
}

std::string selection_key_for_account_dock_sync(std::string_view selected_key, TradeAccountGateFlags flags) {
  const SelectedTradeAccount selection = parse_selected_trade_account_state(selected_key);
  if (flags.remote_broker_disabled && account_policy_cpp::remote_or_broker(selection)) {
    return make_vantrel_data_only_key();
  }
  const std::string key = trim(selection.key);
  return key.empty() ? make_vantrel_data_only_key() : key;
}

TradeAccountGatePlan remote_trade_account_selection_plan(TradeAccountGateFlags flags) {
  if (flags.remote_broker_disabled) return account_policy_cpp::refused(true, "remote_broker_disabled");
  if (flags.remote_under_development) return account_policy_cpp::refused(true, "remote_under_development");
  return account_policy_cpp::allowed();
}

TradeAccountGatePlan broker_trade_account_selection_plan(TradeAccountGateFlags flags) {
  if (flags.remote_broker_disabled) return account_policy_cpp::refused(true, "remote_broker_disabled");
  return account_policy_cpp::allowed();
}

TradeAccountGatePlan trade_accounts_manager_open_plan(std::string_view section, TradeAccountGateFlags flags) {
  std::string name = to_lower(trim(section));
  if (name.empty()) name = "remote";
  if (flags.remote_broker_disabled && (name == "ruvo" || name == "broker" || name == "remote")) {
    return account_policy_cpp::refused(false, "remote_broker_disabled");
  }
  if (flags.remote_under_development && name == "remote") {
    return account_policy_cpp::refused(false, "remote_under_development");
  }
  return account_policy_cpp::allowed();
}

bool trade_accounts_dock_item_enabled(std::string_view item_kind, TradeAccountGateFlags flags) {
  const std::string kind = to_lower(trim(item_kind));
  if (kind == "manage-remote" || kind == "remote-account") {
    return !flags.remote_broker_disabled && !flags.remote_under_development;
  }
  if (kind == "manage-broker" || kind == "broker-account") return !flags.remote_broker_disabled;
  return true;
}

ResolvedTradeAccountState resolve_selected_trade_account_state(std::string_view stored_text,
                                                               TradeAccountGateFlags flags) {
  SelectedTradeAccount selection = parse_selected_trade_account_state(stored_text);
  if (flags.remote_broker_disabled && account_policy_cpp::remote_or_broker(selection)) {
    return ResolvedTradeAccountState{parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY),
                                     make_vantrel_data_only_key(), true, "remote_broker_disabled"};
  }
  std::string key = selection.key.empty() ? make_vantrel_data_only_key() : selection.key;
  return ResolvedTradeAccountState{std::move(selection), std::move(key), false, {}};
}

}  // namespace vantrel
