#pragma once
// What a feature asks of the window's menus: a command's receiver and
// availability, the Trade Accounts menu with its entries, its release gates,
// and the menu bar's symbol combo. The window's menus implement it.
#include <QString>

#include <functional>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "ui/common/command_table.h"

class QAction;
class QActionGroup;
class QMenu;
class QObject;

namespace vantrel {

class BetterComboBox;

// The two release gates of the Trade Accounts menu; one that throws leaves
// the plain texts.
struct TradeAccountsMenuGates {
  std::function<bool()> remote_accounts_under_development;
  std::function<bool()> remote_and_broker_accounts_temporarily_disabled;
};
// The gates of a release switch, this release's unless told otherwise.
TradeAccountsMenuGates release_trade_accounts_menu_gates(
    const TradeAccountGateFlags& flags = TRADE_ACCOUNT_RELEASE_GATE);

class CommandMenus {
 public:
  virtual ~CommandMenus() = default;
  // Connects the command to its receiver once, through the guarded edge.
  virtual void bind(CommandId id, QObject* receiver, std::function<void()> run) = 0;
  // A command whose behaviour cannot run here: disabled, with the tip.
  virtual void set_available(CommandId id, bool available,
                             const QString& tip = QString::fromLatin1(NOT_AVAILABLE_YET_TIP)) = 0;
  virtual QMenu* trade_accounts_menu() const = 0;
  virtual QActionGroup* trade_accounts_group() const = 0;
  virtual std::vector<QAction*>& trade_account_actions() = 0;
  virtual QAction* act_trade_only_vantrel() const = 0;
  // The remote and broker manager entries' texts and state for the gates.
  virtual void apply_trade_accounts_gates(const TradeAccountsMenuGates& gates) = 0;
  virtual BetterComboBox* single_symbol_combo() const = 0;
};

}  // namespace vantrel
