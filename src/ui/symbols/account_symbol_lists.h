#pragma once
// The selected account's own symbol list and its scope's metadata rows, as
// the symbol scopes keep them; the Darid-Izor picker reads and adds to them.
// GUI thread.
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

class AccountSymbolLists {
 public:
  virtual ~AccountSymbolLists() = default;
  // Empty when the account has none (an account key names it).
  virtual std::vector<std::string> cached_symbols_for_account(const std::string& account_key) const = 0;
  // Whether the list was stored.
  virtual bool set_cached_symbols_for_account(const std::string& account_key,
                                              const std::vector<std::string>& symbols) = 0;
  // Whether the rows (symbol to row) were merged into the scope's metadata.
  virtual bool merge_symbol_metadata(const std::string& scope_key, const Json& metadata) = 0;
};

}  // namespace vantrel
