#pragma once
// What the window's report, quote-line and history-queue glue read of the
// trade families (positions monitor, symbol mapping); the relay connection
// is read from the accounts' `TradeConnection`. Each default answers
// "nothing there", so the glue runs before those families plug in.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class MainWindow;

class ShellTradeSources {
 public:
  virtual ~ShellTradeSources() = default;
  virtual Result<std::string> trade_monitor_account_key() const {
    return Failure{"the positions monitor is not available"};
  }
  // Lists of position and pending-order rows as the monitor last saw them.
  virtual Json live_trades_positions() const { return Json::array(); }
  virtual Json live_pending_orders() const { return Json::array(); }
  // The system symbol of a broker symbol in the account's mapping; unmapped
  // symbols stay as they are.
  virtual std::string resolve_system_symbol_for_account(long long local_account_id,
                                                        const std::string& broker_symbol) const {
    (void)local_account_id;
    return broker_symbol;
  }
  // The symbol's trade math (`digits`, `point`, `trade_tick_size`, `tick_size`); empty when unknown.
  virtual Json symbol_trade_math(const std::string& symbol) const {
    (void)symbol;
    return Json::object();
  }
  // Asks the Darid-Izor quote code to draw its cached quotes again.
  virtual void reapply_local_meta_quotes(MainWindow&) {}
  // The pending-order lines in a chart's drawings report, for the monitored account.
  virtual void handle_pending_order_drawings_changed(MainWindow&, int chart_id, const std::string& symbol,
                                                     const std::string& payload) {
    (void)chart_id, (void)symbol, (void)payload;
  }
};

}  // namespace vantrel
