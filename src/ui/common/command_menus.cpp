#include "ui/common/command_menus.h"

namespace vantrel {

TradeAccountsMenuGates release_trade_accounts_menu_gates(const TradeAccountGateFlags& flags) {
  return {[flags] { return flags.remote_under_development; },
          [flags] { return flags.remote_broker_disabled; }};
}

}  // namespace vantrel
