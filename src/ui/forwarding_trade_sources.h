/*
 * Each override is a plain delegation to a shared inner object, so layers can be stacked: a call
 * enters at the outermost one and moves inward until a class answers it itself. Calls the inner
 * object makes on itself do not come back out through this layer. A virtual with a default body
 * added to the base needs a forwarder here too, or calls would stop at that default.
 */
#pragma once
// Trade sources that pass every call to the sources they were installed
// over; a family that answers a few calls itself overrides only those.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/main_window_trade_sources.h"

namespace vantrel {

class ForwardingTradeSources : public ShellTradeSources {
 public:
  // `inner` must not be null, since the forwarders use it unchecked; the shared pointer keeps it
  // alive as long as this layer.
  explicit ForwardingTradeSources(std::shared_ptr<ShellTradeSources> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> mt5_proxy_host() const override { return inner_->mt5_proxy_host(); }
  std::optional<int> mt5_proxy_port() const override { return inner_->mt5_proxy_port(); }
  std::optional<std::string> mt5_proxy_session() const override { return inner_->mt5_proxy_session(); }
  Result<std::string> trade_monitor_account_key() const override { return inner_->trade_monitor_account_key(); }
  Json live_trades_positions() const override { return inner_->live_trades_positions(); }
  Json live_pending_orders() const override { return inner_->live_pending_orders(); }
  std::string resolve_system_symbol_for_account(long long local_account_id,
                                                const std::string& broker_symbol) const override {
    return inner_->resolve_system_symbol_for_account(local_account_id, broker_symbol);
  }
  Json symbol_trade_math(const std::string& symbol) const override { return inner_->symbol_trade_math(symbol); }
  void reapply_local_meta_quotes(MainWindow& window) override { inner_->reapply_local_meta_quotes(window); }
  void handle_pending_order_drawings_changed(MainWindow& window, int chart_id, const std::string& symbol,
                                             const std::string& payload) override {
    inner_->handle_pending_order_drawings_changed(window, chart_id, symbol, payload);
  }

 protected:
  // Lets an override pass on the cases it does not answer. The reference is non-const even from
  // const methods.
  ShellTradeSources& inner() const { return *inner_; }

 private:
  std::shared_ptr<ShellTradeSources> inner_;
};

}  // namespace vantrel
