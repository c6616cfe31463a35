#pragma once
// What the trade accounts ask of the symbol scopes: the scopes over the
// store (for an account's own symbol list) and the symbol combos and the
// Symbols dock refilled after the selection changed. The symbol scopes
// answer it in the program. GUI thread.

#include "application/trading_runtime/symbol_scope_store.h"

namespace vantrel {

class AccountSymbolScopes {
 public:
  virtual ~AccountSymbolScopes() = default;
  virtual SymbolScopeStore store_scopes() const = 0;
  virtual void apply_active_symbols_to_ui() = 0;
};

}  // namespace vantrel
