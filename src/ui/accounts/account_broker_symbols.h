#pragma once
// What the Darid-Izor commission lookup reads of the trade accounts: the
// selected account's local id and the broker's name of a system symbol for
// an account. The trade accounts answer it in the program, with their own
// names. GUI thread; each answer may throw.
#include <string>
#include <string_view>

#include "application/trading_runtime/symbol_mappings.h"

namespace vantrel {

class AccountBrokerSymbols {
 public:
  virtual ~AccountBrokerSymbols() = default;
  // 0: none selected.
  virtual long long _selected_trade_account_local_id() = 0;
  // The broker's symbol the account trades `symbol` as; account 0: the
  // selected one.
  virtual std::string _resolve_trade_symbol_for_account(std::string_view symbol, long long account_id = 0) = 0;
  // The account's stored Darid-Izor mapping, system → broker.
  virtual SymbolMap _get_local_meta_account_symbol_map(long long account_id) = 0;
};

}  // namespace vantrel
