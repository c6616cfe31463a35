#pragma once
// The symbols the chosen trade account offers, in the order the workspace's
// symbol lists show them; the symbol scopes answer it.
#include <string>
#include <vector>

namespace vantrel {

class ActiveSymbols {
 public:
  virtual ~ActiveSymbols() = default;
  virtual std::vector<std::string> active_symbols_for_ui() = 0;
};

}  // namespace vantrel
