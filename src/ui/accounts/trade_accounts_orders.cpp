// The trade-accounts family's answer to the orders' checks that its own
// methods do not give as they are: whether the broker time is known, from
// the broker time context its `sources` fetch (an empty entry: no way to
// ask, so known).
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

std::optional<std::string> MainWindowTradeAccounts::broker_time_missing(long long account_id) {
  if (!sources.require_broker_time_context) return std::nullopt;
  const Result<bool> context = sources.require_broker_time_context(account_id, false);
  if (context.ok) return std::nullopt;
  return context.error;
}

}  // namespace vantrel
