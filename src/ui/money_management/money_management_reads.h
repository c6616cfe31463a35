#pragma once
// What money management reads of the features around it, each a small
// interface its owner answers: the selected account and the charts (the
// window), the positions monitor, the Darid-Izor terminal's rows (which the
// trade lines read too) and the position modify (the position actions).
// Light on purpose: the owners include it. GUI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

// What money management reads of the selected account and the charts; the
// window answers it. Each default answers "none".
class MoneyManagementAccount {
 public:
  virtual ~MoneyManagementAccount() = default;
  virtual bool local_meta_selected() { return false; }
  // A display symbol's metadata row as the charts know it.
  virtual Json chart_symbol_metadata(const std::string& symbol) {
    (void)symbol;
    return Json::object();
  }
  // The selected account or session is a broker one, or the key is a broker account's.
  virtual bool is_broker_account(const std::string& account_key) {
    (void)account_key;
    return false;
  }
  // A position's open time on the chart's axis (0: unknown), and the key's broker-time context.
  virtual long long position_time_for_chart(const Json& time, const std::string& account_key) {
    (void)time, (void)account_key;
    return 0;
  }
  virtual Json broker_time_context(const std::string& account_key) {
    (void)account_key;
    return Json::object();
  }
};

// What money management reads of the positions monitor, which is built
// after it: the monitored account's key, the chart a position belongs to
// (0: none) and the latest live positions' rows (null: none).
class MoneyManagementPositions {
 public:
  virtual ~MoneyManagementPositions() = default;
  virtual std::optional<std::string> _get_trade_monitor_account_key() = 0;
  virtual int preferred_chart_id(long long ticket, const std::string& account_key,
                                 const std::string& symbol) = 0;
  virtual std::shared_ptr<const Json> live_trades_positions() const = 0;
};

// The Darid-Izor terminal as money management and the trade lines read it:
// its latest row of a ticket (null: none), the account of those rows, and
// the take profit the trade-line materialisation set on a position (0: none).
class DaridIzorTradeRows {
 public:
  virtual ~DaridIzorTradeRows() = default;
  virtual Json local_meta_pl_row(long long ticket) const = 0;
  virtual std::string local_meta_pl_account_key() const = 0;
  virtual double materialized_default_tp(const std::string& account_key, long long ticket) const = 0;
};

// The position modify the level automations send, which also moves the
// position's lines; an empty level is left as it is; `done(ok)` on the GUI
// thread. The position actions answer it.
class PositionLevelModify {
 public:
  virtual ~PositionLevelModify() = default;
  virtual void modify_position_levels(long long ticket, const std::string& symbol, std::optional<double> sl,
                                      std::optional<double> tp, std::function<void(bool ok)> done) = 0;
};

}  // namespace vantrel
