#pragma once
// How a trade account names the system's symbols: the Darid-Izor account's
// exact spelling of one, and the system symbol of one of its own. The
// trade accounts answer it in the program, with their own names. GUI thread.
#include <string>
#include <string_view>

namespace vantrel {

class AccountSymbolNames {
 public:
  virtual ~AccountSymbolNames() = default;
  // Empty when unknown.
  virtual std::string _local_meta_exact_symbol_for_account(std::string_view symbol, long long account_id) = 0;
  // Account 0: the selected one.
  virtual std::string _resolve_system_symbol_for_account(std::string_view broker_symbol,
                                                         long long account_id = 0) = 0;
};

}  // namespace vantrel
