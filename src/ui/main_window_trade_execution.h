#pragma once
// The window's position actions: the stop-loss and take-profit modify with
// its optimistic redraw, the level cancel, the full and partial close, the
// move to entry and the dispatcher of the chart's position-line buttons.
// Commands, lookups that may fetch and symbol information run off the GUI
// thread; the lines move first, then the answer confirms or puts them back.
// A newer modify of a ticket wins over an older answer. It is given what it
// uses at construction; the window installs it as its trade family.
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/main_window_families.h"

class QObject;

namespace vantrel {

class ChartPanel;
class MainWindow;
class JournalFeature;
class MainWindowLatencyAutotest;
class MainWindowMoneyManagement;
class MainWindowPendingOrders;
class MainWindowRiskTrades;
class MainWindowStatus;
class MainWindowTradeAccounts;
class MainWindowTradeToolModes;
class TradeRaysManager;

// Steps of the positions monitor and money management these actions start;
// an empty hook is skipped until its family brings it.
struct TradeExecutionHooks {
  std::function<void()> refresh_live_trades_window;
  std::function<void()> kick_trade_sync_burst;
  std::function<void(long long ticket, std::optional<double> sl, std::optional<double> tp)>
      apply_local_position_level_hint;
  std::function<void(long long ticket, double volume)> apply_local_position_volume_hint;
  std::function<void(long long ticket)> apply_local_position_closed_hint;
  // An immediate positions-only poll.
  std::function<void()> schedule_live_trades_poll_forced;
  std::function<void(bool full, int delay_ms)> schedule_trade_monitor_followup;
  std::function<void(long long ticket, int hold_ms)> mark_recently_closed_position_hold;
  std::function<void(const std::string& account_key, long long ticket, double volume)>
      remember_broker_partial_close_hold;
  std::function<void(const std::string& account_key, long long ticket)> clear_broker_partial_close_hold;
  // Levels as sent to the traces: null left alone, 0 a removal.
  std::function<void(long long ticket, const Json& sl, const Json& tp)> record_trade_level_modify_result;
  std::function<void(long long ticket, const std::optional<std::string>& symbol, std::optional<double> sl,
                     std::optional<double> tp)>
      mm_register_after_position_level_modify;
  // The chart id money management guesses for a symbol; 0 when none.
  std::function<int(const std::string& symbol)> mm_guess_chart_id_for_symbol;
};

struct TradeExecutionServices {
  MainWindowTradeAccounts* accounts = nullptr;
  MainWindowMoneyManagement* money = nullptr;
  JournalFeature* journal = nullptr;
  MainWindowStatus* status = nullptr;
  std::function<void(const std::string& text, int timeout_ms)> show_status;
  std::function<TradeRaysManager*()> trade_rays;  // null: no manager
  std::function<std::optional<std::string>()> account_key;
  std::function<std::vector<ChartPanel*>()> panels;
  // Starts a command's worker (empty: the global pool).
  std::function<void(std::function<void()>)> launch;
};

class MainWindowTradeExecution : public ShellTradeFamily {
 public:
  explicit MainWindowTradeExecution(TradeExecutionServices services);
  ~MainWindowTradeExecution() override;
  MainWindowTradeExecution(const MainWindowTradeExecution&) = delete;
  MainWindowTradeExecution& operator=(const MainWindowTradeExecution&) = delete;

  TradeExecutionHooks hooks;
  // The charts' gestures and trade-sync suspension (main_window_trade_tool_modes.cpp).
  std::shared_ptr<MainWindowTradeToolModes> tool_modes;

  // ---- the family's entry points
  void request_position_close(MainWindow&, long long ticket, const std::string& symbol,
                              const std::string& source) override {
    _request_position_close(ticket, symbol, source);
  }
  void on_trade_line_action(MainWindow&, int slot, qint64 ticket, const std::string& symbol,
                            const std::string& action) override {
    _on_trade_line_action(slot, ticket, symbol, action);
  }
  bool position_close_inflight(long long ticket) const override { return close_inflight_.count(ticket) > 0; }
  void on_chart_trade_tool_mode_changed(MainWindow&, int slot, const std::string& tool, bool active) override;
  void on_pending_order_set_requested(MainWindow&, int slot, const std::string& client_tag,
                                      double price) override;
  // The chart's pending-order cancel and line actions, to the pending
  // orders' cancel (main_window_pending_cancel.cpp); failures are swallowed.
  void on_pending_order_cancel_requested(MainWindow&, int slot, const std::string& client_tag, qint64 ticket,
                                         const std::string& symbol) override;
  void on_pending_order_line_action(MainWindow&, int slot, const std::string& client_tag, qint64 ticket,
                                    const std::string& symbol, const std::string& action) override;
  // The chart's Magic and Parallel risk trades (main_window_risk_trades.cpp).
  std::shared_ptr<MainWindowRiskTrades> risk_trades;
  void on_magic_trade_requested(MainWindow& window, int slot, double entry, double stop,
                                const std::string& order_type) override;
  void on_parallel_trade_requested(MainWindow& window, int slot, double stop) override;
  // The pending orders' lines sync, drags and queued modify (main_window_pending_orders.cpp).
  std::shared_ptr<MainWindowPendingOrders> pending_orders;
  // The classic-order latency autotest (main_window_latency_autotest.cpp).
  std::shared_ptr<MainWindowLatencyAutotest> latency_autotest;

  // ---- modify and level cancel
  ChartPanel* _get_panel_by_chart_id(const Json& chart_id) const;
  struct ModifyRequest {
    long long ticket = 0;
    std::optional<std::string> symbol;
    std::optional<double> sl, tp;  // empty: unchanged; 0: removed
    bool show_status = true;
    // An empty symbol is none.
    static ModifyRequest of(long long ticket, const std::string& symbol, std::optional<double> sl,
                            std::optional<double> tp, bool show_status = true);
  };
  // `done(ok)` runs on the GUI thread when the answer is this ticket's newest.
  using ModifyDone = std::function<void(bool ok)>;
  void _proxy_position_modify(const ModifyRequest& request, ModifyDone done = {});
  void _cancel_position_level(long long ticket, const std::optional<std::string>& symbol,
                              const std::string& role);

  // ---- closes
  void _request_position_close(long long ticket, const std::string& symbol, const std::string& source = "ui");
  void _request_position_close_volume(long long ticket, const std::string& symbol, double volume,
                                      const std::string& source = "chart");
  // Blocking (the symbol's information); run it off the GUI thread.
  std::optional<double> _quantize_partial_close_volume(const std::optional<std::string>& symbol,
                                                       double current_volume, double requested_volume,
                                                       const std::optional<std::string>& mode = std::nullopt);
  void _show_partial_exit_invalid_toast(const Json& state, double requested_volume,
                                        const std::optional<std::string>& mode);

  // ---- line actions and move to entry
  void _on_trade_line_action(int panel_index, long long ticket, const std::string& symbol,
                             const std::string& action);
  void _request_position_rf(long long ticket, const std::string& symbol, const std::string& source = "chart");

 private:
  struct Connection;
  Connection connection() const;
  TradeRaysManager* rays() const;
  std::string account_key() const;
  void show(const std::string& text, int timeout_ms) const;
  void redraw_lines(long long ticket, std::optional<double> sl, std::optional<double> tp);
  void remove_lines(long long ticket);
  // A lookup that may fetch, off the GUI thread; `then(row, error)` on it.
  void lookup_position(long long ticket, const std::optional<std::string>& symbol,
                       std::function<void(const Json& row, const std::string& error)> then);
  void finish_full_close(long long ticket, bool ok, const std::string& error);
  void start_partial_close(long long ticket, const std::optional<std::string>& symbol, const Json& row,
                           double quantised, const std::string& source);

  TradeExecutionServices s_;
  std::unique_ptr<QObject> alive_;  // deliveries die with the family
  std::set<long long> close_inflight_;
  std::map<long long, qint64> modify_tokens_;
  qint64 next_modify_token_ = 0;
};

// The window's position modify through its trade family; false, with
// `done` not called, when another family is installed.
bool modify_position_via_trade_family(MainWindow& window,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done);

// The selected account or session of the window is a broker one, or the key
// is a broker account's; an unreadable selection counts as none.
bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key = {});

// Builds the family from the window's collaborators and installs it as the
// window's trade family.
std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window);

}  // namespace vantrel
