#include "trading/backends/base.h"

#include "core/result.h"
#include "core/value_rules.h"
#include "trading/ports/trade_gateway.h"

namespace vantrel {

TradingBackend::TradingBackend(SelectedTradeAccount selection) : _selection(std::move(selection)) {}

TradingBackend::~TradingBackend() = default;

bool TradingBackend::can_trade() const {
  return _selection.can_trade();
}

bool TradingBackend::requires_proxy_connection() const {
  return _selection.requires_proxy();
}

std::optional<std::string> TradingBackend::monitor_account_key() const {
  if (!can_trade()) return std::nullopt;
  const std::string key = trim(_selection.key);
  if (key.empty()) return std::nullopt;
  return "trade-account:" + key;
}

bool TradingBackend::is_connected(const TradeGateway* window) const {
  if (!requires_proxy_connection()) return false;
  return !window_session(window).empty();
}

std::string TradingBackend::window_session(const TradeGateway* window) {
  if (window == nullptr) return {};
  const Result<std::string> session =
      capture("proxy session", [&] { return trim(window->mt5_proxy_connection().session); });
  return session.ok ? session.data : std::string();
}

}  // namespace vantrel
