#pragma once
// A trading backend describes how the selected account is handled: whether it
// can trade, whether it needs a proxy session held by the main window, which
// key the positions monitor uses for it, and whether it is connected now. It
// trades nothing itself: orders go through the trade engine. Immutable, asked
// from the GUI thread.
#include <optional>
#include <string>
#include <string_view>

#include "trading/account_selection.h"

namespace vantrel {

class TradeGateway;

class TradingBackend {
 public:
  explicit TradingBackend(SelectedTradeAccount selection);
  virtual ~TradingBackend();

  virtual std::string_view backend_name() const { return "base"; }
  virtual std::string_view display_name() const { return "Trading Backend"; }

  const SelectedTradeAccount& selection() const { return _selection; }

  virtual bool can_trade() const;
  virtual bool requires_proxy_connection() const;
  // "trade-account:" and the selection's key; scopes positions, history and
  // trade lines, so two accounts never share one. None when it cannot trade.
  std::optional<std::string> monitor_account_key() const;
  // Judged from the window's current proxy session; a null window is not connected.
  virtual bool is_connected(const TradeGateway* window) const;

 protected:
  // The window's session as trimmed text; empty when it cannot be read.
  static std::string window_session(const TradeGateway* window);

 private:
  SelectedTradeAccount _selection;
};

}  // namespace vantrel
