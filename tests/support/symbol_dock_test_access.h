#pragma once
// Stands in for the symbols the Symbols dock reads of the symbol scopes, so
// a dock test chooses them.
#include "ui/common/active_symbols.h"
#include "ui/accounts/symbol_dock.h"

namespace vantrel {

class SymbolDockTestAccess {
 public:
  // The symbols outlive the dock, or are put back before they go.
  static void set_active_symbols(SymbolDock& dock, ActiveSymbols& symbols) { dock.symbols_ = &symbols; }
};

}  // namespace vantrel
