#pragma once
// What the Accounts dock hands a picked row to: the selection operations of
// each account kind behind the release gate, the manager dialog of a
// section (and whether one is built), and the accounts menu rebuilt with
// the dock. The trade accounts answer it in the program, with their own
// names. GUI thread.
#include <string_view>

#include "application/trading_runtime/account_policy.h"

namespace vantrel {

class TradeAccountOperations {
 public:
  virtual ~TradeAccountOperations() = default;
  virtual void _select_trade_account_vantrel() = 0;
  virtual void _select_trade_account_demo(std::string_view account_no) = 0;
  virtual void _select_trade_account(long long local_id) = 0;
  virtual void _select_broker_account(long long local_id) = 0;
  virtual void _select_local_meta_account(long long local_id) = 0;
  // False when the gate refused (its notice shown).
  virtual bool _apply_trade_account_gate_plan(const TradeAccountGatePlan& plan) = 0;
  virtual void _notify_trade_account_gate(std::string_view reason) = 0;
  virtual void _open_trade_accounts_manager(std::string_view section) = 0;
  virtual bool offers_trade_accounts_dialog() const = 0;
  // The menu's entries rebuilt from the caches, the dock with them.
  virtual void _refresh_trade_accounts_menu(bool reapply_selection) = 0;
};

}  // namespace vantrel
