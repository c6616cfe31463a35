#pragma once
// The symbols of the selected account's scope, which the Symbols dock lists.
// The symbol scopes answer it in the program. GUI thread.
#include <string>
#include <vector>

namespace vantrel {

class ActiveSymbols {
 public:
  virtual ~ActiveSymbols() = default;
  virtual std::vector<std::string> active_symbols_for_ui() = 0;
};

}  // namespace vantrel
