#pragma once
// Stands in for the symbols the Symbols dock reads of the symbol scopes, so
// a dock test chooses them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/accounts/symbol_dock.h"

namespace vantrel {

class MainWindowSymbolDockTestAccess {
 public:
  static void set_active_symbols(MainWindowSymbolDock& dock,
                                 std::function<std::vector<std::string>()> symbols) {
    dock.deps_.active_symbols = std::move(symbols);
  }
};

}  // namespace vantrel
