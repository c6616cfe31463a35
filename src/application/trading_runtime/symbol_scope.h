#pragma once
// Which per-account store the symbol dock, favourites, metadata caches and
// symbol mappings use for the current selection, and the normalised form of
// a symbol list. Pure; never fails.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "trading/account_selection.h"

namespace vantrel {

// The canonical key of the selection; the data servers' own catalog for data only.
std::string selected_symbol_scope_key(const SelectedTradeAccount& selection);
std::string selected_symbol_scope_key(std::string_view key_text);

// The account id of a remote, broker or Darid-Izor selection, else 0.
long long selected_remote_symbol_mapping_account_id(const SelectedTradeAccount& selection);

// "broker", "darid-izor" or "remote". A mapping asked for an account other
// than the selected one always uses the remote family.
std::string selected_mapping_family(const SelectedTradeAccount& selection, long long account_id = 0);

// The account key an account's symbol list is cached under; empty without an account.
std::string trade_account_scoped_storage_key(long long account_id, std::string_view storage_key = {},
                                             const SelectedTradeAccount* selection = nullptr);

// Trimmed, upper case, without empty entries or repeats, in first order.
std::vector<std::string> normalized_symbol_list(const std::vector<std::string>& symbols);
// Any array of values, each read as text; anything else is an empty list.
std::vector<std::string> normalized_symbol_list(const Json& symbols);

}  // namespace vantrel
