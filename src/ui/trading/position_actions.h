#pragma once
// The position actions: the stop-loss and take-profit modify with its
// optimistic redraw, the level cancel, the full and partial close, the move
// to entry and the dispatcher of the chart's position-line buttons.
// Commands, lookups that may fetch and symbol information run off the GUI
// thread; the lines move first, then the answer confirms or puts them back.
// A newer modify of a ticket wins over an older answer. It reads the
// connection, the monitor's account key, the charts and the trade rays it
// is handed; its texts and toasts go out as signals. GUI thread.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/async.h"
#include "core/json.h"
#include "ui/money_management/money_management_reads.h"
#include "ui/positions/position_closes.h"

namespace vantrel {

class ChartPanel;
class DrawingsGlue;
class MoneyManagement;
class PositionsMonitor;
class RelayCommandRunner;
class TradeConnection;
class TradeRaysManager;

class PositionActions : public QObject, public PositionLevelModify, public PositionClosesInFlight {
  Q_OBJECT

 public:
  struct Dependencies {
    const TradeConnection& connection;
    RelayCommandRunner& commands;  // any thread
    // The workspace's charts by slot.
    const std::vector<ChartPanel*>& panels;
    // Starts a command's worker (empty: the global pool).
    Launcher launch;
    // The settings and a symbol's trade math (the account may be asked).
    MoneyManagement& money_management;
    // Its account key names the lines; null: none (an empty key).
    PositionsMonitor* monitor = nullptr;
    // Holds the trade-rays manager, asked at each use (a test may put in
    // another); null: no manager.
    const DrawingsGlue* drawings = nullptr;
  };
  explicit PositionActions(Dependencies dependencies);
  ~PositionActions() override;
  PositionActions(const PositionActions&) = delete;
  PositionActions& operator=(const PositionActions&) = delete;

  bool position_close_inflight(long long ticket) const override { return close_inflight_.count(ticket) > 0; }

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
  // Money management's level automations: the same modify, its status shown.
  void modify_position_levels(long long ticket, const std::string& symbol, std::optional<double> sl,
                              std::optional<double> tp, ModifyDone done) override {
    _proxy_position_modify(ModifyRequest::of(ticket, symbol, sl, tp), std::move(done));
  }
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

 signals:
  // Steps of the positions monitor these actions start, in their order; the
  // window connects them directly, so each runs within the emit.
  void live_trades_refresh_wanted();
  // A burst of fast polls after a trade action.
  void trade_sync_burst_wanted();
  // An immediate positions-only poll.
  void positions_poll_wanted();
  void trade_monitor_followup_wanted(int delay_ms);
  // A command's result shown on the position before the next poll lists it.
  void position_levels_hinted(long long ticket, std::optional<double> sl, std::optional<double> tp);
  void position_volume_hinted(long long ticket, double volume);
  void position_closed_hinted(long long ticket);
  void recently_closed_hold_wanted(long long ticket, qint64 hold_ms);
  void partial_close_hold_wanted(const std::string& account_key, long long ticket, double volume);
  void partial_close_hold_cleared(const std::string& account_key, long long ticket);
  // Levels as sent to the traces: null left alone, 0 a removal.
  void level_modify_recorded(long long ticket, const Json& sl, const Json& tp);
  // A modify the account accepted, with the levels it keeps (rounded to its
  // ticks, not the dragged ones), for money management.
  void levels_modified(long long ticket, const std::optional<std::string>& symbol, std::optional<double> sl,
                       std::optional<double> tp);
  // The journal's forced refresh after a close of the ticket, within the
  // emit, before the monitor's close steps.
  void journal_after_close_wanted(long long ticket, const std::string& account_key);
  // A status bar text, and a toast on the panel (none: the one the status picks).
  void status_message(const QString& text, int timeout_ms);
  void toast_wanted(const QString& text, int timeout_ms, vantrel::ChartPanel* panel);

 private:
  struct Connection;
  Connection connection() const;
  TradeRaysManager* rays() const;
  std::string account_key() const;
  void show(const std::string& text, int timeout_ms);
  void redraw_lines(long long ticket, std::optional<double> sl, std::optional<double> tp);
  void remove_lines(long long ticket);
  // A lookup that may fetch, off the GUI thread; `then(row, error)` on it.
  void lookup_position(long long ticket, const std::optional<std::string>& symbol,
                       std::function<void(const Json& row, const std::string& error)> then);
  void finish_full_close(long long ticket, bool ok, const std::string& error);
  void start_partial_close(long long ticket, const std::optional<std::string>& symbol, const Json& row,
                           double quantised, const std::string& source);

  Dependencies s_;
  std::unique_ptr<QObject> alive_;  // deliveries die with the actions
  std::set<long long> close_inflight_;
  std::map<long long, qint64> modify_tokens_;
  qint64 next_modify_token_ = 0;
};

}  // namespace vantrel
