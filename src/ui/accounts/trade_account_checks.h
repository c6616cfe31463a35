#pragma once
// What the orders ask of the selected trade account before they go: whether
// it trades at all and a symbol, its refusal texts, the refusal of a remote
// account without a live terminal, the selection and its engine, the broker
// gateway's status and whether the broker time is known. The trade accounts
// answer it in the program, with their own names. GUI thread, except the
// remote refusal, which any thread may ask; each answer may throw.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "trading/account_selection.h"

namespace vantrel {

class TradeEngine;

// How long the status bar shows a remote account's refusal for want of a terminal.
inline constexpr int REMOTE_TRADE_REFUSAL_MS = 12000;

class TradeAccountChecks {
 public:
  virtual ~TradeAccountChecks() = default;
  virtual bool _selected_trade_account_can_trade() = 0;
  virtual std::string _selected_trade_account_unavailable_message() = 0;
  virtual bool _selected_trade_account_can_trade_symbol(std::string_view symbol) = 0;
  virtual std::string _selected_trade_account_symbol_unavailable_message(std::string_view symbol) = 0;
  // Whether a remote or broker selection that needs a relay has only an
  // empty or demo session (the refusal shows its own text).
  virtual bool _reject_remote_trade_without_mt5(long long account_id = 0,
                                                const std::optional<std::string>& session_override = std::nullopt,
                                                int status_ms = REMOTE_TRADE_REFUSAL_MS) = 0;
  // The selection in force.
  virtual SelectedTradeAccount _selected_trade_account_ref() = 0;
  // The selected account's engine; building one is the GUI thread's business.
  virtual std::shared_ptr<const TradeEngine> _selected_trade_engine() = 0;
  // The broker gateway's status of the session ({session, warmup_missing, ...}).
  virtual Json _broker_gateway_current_status(std::string_view session_key) const = 0;
  // Why the account's broker time is not known yet; none: known, or not asked for.
  virtual std::optional<std::string> broker_time_missing(long long account_id) = 0;
};

}  // namespace vantrel
