#pragma once
// The gate questions of the account user interface, as pure functions over
// the selection and the release switch: may the selection trade, why not,
// which key the account dock marks, and whether a remote or broker account
// may be chosen, the accounts manager opened or a dock item enabled. The
// main window applies the plans.
#include <optional>
#include <string>
#include <string_view>

#include "trading/account_selection.h"

namespace vantrel {

struct TradeAccountGateFlags {
  bool remote_broker_disabled = false;    // remote and broker accounts switched off
  bool remote_under_development = false;  // remote accounts alone switched off
};

// The release switch of this build: remote and broker accounts are fully
// built but reported as temporarily disabled, so selecting one falls back to
// data only.
inline constexpr TradeAccountGateFlags TRADE_ACCOUNT_RELEASE_GATE{.remote_broker_disabled = true,
                                                                  .remote_under_development = false};

inline constexpr const char* REMOTE_BROKER_DISABLED_MESSAGE =
    "Remote Account and Broker Account are temporarily disabled in this update.";
inline constexpr const char* REMOTE_UNDER_DEVELOPMENT_MESSAGE =
    "Remote Accounts are under development in this release.";

// Not allowed: select data only when fallback_to_vantrel, show the notice
// named by notify, drop the action.
struct TradeAccountGatePlan {
  bool allowed = false;
  bool fallback_to_vantrel = false;
  std::string notify{};  // "remote_broker_disabled", "remote_under_development" or empty
};

struct ResolvedTradeAccountState {
  SelectedTradeAccount selection{};
  std::string persisted_key{};
  bool should_persist = false;
  std::string reason{};
};

// Only remote_broker_disabled counts here.
bool trade_account_can_trade(const SelectedTradeAccount& selection,
                             std::optional<bool> backend_can_trade = {}, TradeAccountGateFlags flags = {});

// A message that holds no value gives empty text for its rule.
std::string selected_trade_account_unavailable_message(
    const SelectedTradeAccount& selection, TradeAccountGateFlags flags = {},
    const std::optional<std::string>& remote_broker_disabled_message = REMOTE_BROKER_DISABLED_MESSAGE,
    const std::optional<std::string>& remote_under_development_message = REMOTE_UNDER_DEVELOPMENT_MESSAGE);

// The key of the dock item to mark as selected.
std::string selection_key_for_account_dock_sync(std::string_view selected_key,
                                                TradeAccountGateFlags flags = {});

TradeAccountGatePlan remote_trade_account_selection_plan(TradeAccountGateFlags flags = {});
TradeAccountGatePlan broker_trade_account_selection_plan(TradeAccountGateFlags flags = {});
// No section means "remote".
TradeAccountGatePlan trade_accounts_manager_open_plan(std::string_view section,
                                                      TradeAccountGateFlags flags = {});
bool trade_accounts_dock_item_enabled(std::string_view item_kind, TradeAccountGateFlags flags = {});

// The stored selection at start-up; a remote or broker key under the switch
// reads back as data only and is to be rewritten.
ResolvedTradeAccountState resolve_selected_trade_account_state(std::string_view stored_text,
                                                               TradeAccountGateFlags flags = {});

}  // namespace vantrel
