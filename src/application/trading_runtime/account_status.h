#pragma once
// What the window shows of a trade account and its connection, as pure
// functions of records: the display labels of the four account kinds, the
// title label and window title, the normalised runtime statuses of a remote
// account with its visual state, the classes of relay connect errors, the
// not-connected texts and the plan that selects the stored account again
// from the trade-accounts menu. Safe on any thread.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "core/json.h"
#include "trading/account_selection.h"

namespace vantrel {

// ---- display labels (menu, accounts dock, selection)
std::string format_demo_account_label(const Json& record);
std::string format_trade_account_label(const Json& record);  // a remote account
std::string format_broker_account_label(const Json& record);
std::string format_local_meta_account_label(const Json& record);

// ---- title
// The first field holding a non-blank value, trimmed; only when the record
// has none, the same search in its nested `raw` mapping. Empty otherwise.
std::string account_title_field(const Json& record, std::initializer_list<const char*> fields);
// The account type as the title shows it ("Demo", "Real", "Live (ECN)", ...);
// an empty type names the family's kind.
std::string format_account_type_for_title(std::string_view type, std::string_view family = {});
// Appends the trimmed value unless it is blank or already a part (any case).
void append_unique_title_part(std::vector<std::string>& parts, std::string_view value);
// "<number> / <server> / <type>" without repeats; the fallback stands in for
// a missing number; "Vantrel" when nothing is known.
std::string format_trade_account_title_label(const Json& record, std::string_view fallback_label = {},
                                             std::string_view family = {});
// "<title label> -> <state>", or the label alone without a state.
std::string trade_account_window_title(std::string_view title_label, std::string_view state);

// ---- runtime status
// Lower case, trimmed, every run of other characters than letters and
// digits one underscore, none at the ends: "Not Connected" -> "not_connected".
std::string normalize_remote_runtime_status(const Json& value);
// The first non-blank container (relay) status and MetaTrader binding
// status of a remote record, normalised.
std::string _remote_container_status(const Json& record);
std::string _remote_mt5_status(const Json& record);
// "container_disconnected", "mt5_not_connected" or empty.
std::string remote_account_runtime_visual_state(const Json& record);
// The row colours of a visual state (text on background, "#RRGGBB"); none
// for the list's own colours.
struct RemoteStateColors {
  const char* text;
  const char* background;
};
std::optional<RemoteStateColors> remote_visual_state_colors(std::string_view state);
// The binding sentence the remote accounts tab shows for a record.
std::string _format_remote_binding_status(const Json& record);

struct RemoteConnectErrorClass {
  std::string container_status;
  std::string mt5_status;
  std::string message;
  std::string support_code;
};
// The first group whose fragment the lower-cased error holds: MetaTrader,
// access, network, else an unconfirmed check.
RemoteConnectErrorClass classify_remote_connect_error(const Json& error);
// The same groups as a relay check of the remote accounts tab reads them:
// its longer user texts, and more of the relay's own network texts.
RemoteConnectErrorClass _remote_probe_failure_status(const Json& error);
// "<message> Support code: <code>", as the status bar and the record say it.
std::string remote_connect_error_notice(const RemoteConnectErrorClass& error);
// What a broker account's record keeps as its connection status: "connected"
// when both sides are, else the MetaTrader status, else the container's.
std::string broker_runtime_status_text(std::string_view container_status, std::string_view mt5_status);

// What a trade command on an account without a live session is told, by
// the selection's kind.
std::string remote_account_not_connected_message(const SelectedTradeAccount& selection);

// ---- selecting the stored account again from the trade-accounts menu
enum class TradeAccountsMenuReapply {
  DataOnly,
  Demo,       // the listed demo account of that number
  Broker,     // its entry, else its cached record
  LocalMeta,  // the same with the Darid-Izor cache
  Remote,     // the same with the remote cache
  RuvoPlaceholder,
};
struct TradeAccountsMenuReapplyPlan {
  TradeAccountsMenuReapply action = TradeAccountsMenuReapply::DataOnly;
  std::string notify{};  // "remote_under_development" or empty
};
// The first case that fits the stored selection; demo_listed: a listed demo
// account has its number.
TradeAccountsMenuReapplyPlan trade_accounts_menu_reapply_plan(const SelectedTradeAccount& stored,
                                                              TradeAccountGateFlags flags, bool demo_listed);

}  // namespace vantrel
