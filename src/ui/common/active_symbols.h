#pragma once
// The symbols the selected account's scope offers, in the order the Symbols
// dock and the workspace's symbol lists show them; the symbol scopes answer
// it in the program. GUI thread.
#include <string>
#include <vector>

namespace vantrel {

class ActiveSymbols {
 public:
  virtual ~ActiveSymbols() = default;
  virtual std::vector<std::string> active_symbols_for_ui() = 0;
};

}  // namespace vantrel
