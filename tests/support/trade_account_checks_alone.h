#pragma once
// The selected account's checks when a trade feature is built alone: the
// real selection answers whether it trades and what it is; the window's
// other rules (symbols, remote terminals, gateway status, broker time) let
// every order through, and the refusal text is a fixed one.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_policy.h"
#include "core/json.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_account_checks.h"

namespace vantrel::test {

struct SelectionChecks final : TradeAccountChecks {
  explicit SelectionChecks(const AccountConnection& connection) : connection(connection) {}
  const AccountConnection& connection;
  bool _selected_trade_account_can_trade() override { return trade_account_can_trade(connection.selection()); }
  std::string _selected_trade_account_unavailable_message() override { return "no account to trade on"; }
  bool _selected_trade_account_can_trade_symbol(std::string_view) override { return true; }
  std::string _selected_trade_account_symbol_unavailable_message(std::string_view) override { return {}; }
  bool _reject_remote_trade_without_mt5(long long, const std::optional<std::string>&, int) override { return false; }
  SelectedTradeAccount _selected_trade_account_ref() override { return connection.selection(); }
  // No engine of its own: a broker order goes through the gateway relay.
  std::shared_ptr<const TradeEngine> _selected_trade_engine() override { return nullptr; }
  Json _broker_gateway_current_status(std::string_view) const override { return Json::object(); }
  std::optional<std::string> broker_time_missing(long long) override { return std::nullopt; }
};

}  // namespace vantrel::test
