// The trade-accounts family's answer to the orders' checks that its own
// methods do not give as they are: whether the broker time is known, from
// the broker time contexts installed on it (none: no way to ask, so known).
#include "ui/accounts/broker_time.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

std::optional<std::string> TradeAccounts::broker_time_missing(long long) {
  if (!broker_time_) return std::nullopt;
  const Result<bool> context = broker_time_->require(false);
  if (context.ok) return std::nullopt;
  return context.error;
}

}  // namespace vantrel
