#pragma once
// The positions monitor of the main window: one periodic poll of the
// selected trade account on the GUI thread, a relay or demo fetch on the
// `_LiveTradesWorker` thread, the ordered apply of its answer into the
// window's open positions, pending orders and account figures, and the
// trade-monitor error handling with its toast and reconnect schedule. It is
// given what it uses at construction; the window installs it.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/positions_monitor.h"
#include "core/json.h"
#include "ui/main_window_families.h"
#include "ui/main_window_trade_sources.h"

class QThread;
class QTimer;

namespace vantrel {

class CandleStore;
class Clock;
class MainWindow;
class MainWindowStatus;
class MainWindowTradeAccounts;
struct PollingCadence;

// What the connection and recovery code of the window answers; an empty
// hook answers "not running" and does nothing.
struct PositionsMonitorConnectHooks {
  std::function<bool()> relay_connect_running;        // the relay connect worker
  std::function<bool()> gateway_connect_inflight;
  std::function<bool()> gateway_reconnect_inflight;
  // One gateway recovery attempt for the account and stream symbol.
  std::function<void(long long account_id, const std::string& symbol)> start_gateway_recovery;
  // The relay connect of the selected account's cached record, with its label.
  std::function<void(const Json& record, const std::string& label)> connect_via_proxy;
};

struct PositionsMonitorServices {
  CandleStore* store = nullptr;
  const Clock* clock = nullptr;
  MainWindowTradeAccounts* accounts = nullptr;
  MainWindowStatus* status = nullptr;
  // Timers, deliveries and the worker live with it (the window).
  QObject* context = nullptr;
  // The poll intervals of the processor tier.
  int remote_poll_ms = 500;
  int broker_poll_ms = 500;
  int local_meta_tick_ms = 1200;
  // A worker the window waits for at close, in the named slot.
  std::function<void(QThread* thread, const std::string& slot)> track_thread;
  // Runs a step under the name, logging and swallowing a failure.
  std::function<bool(const std::string& name, const std::function<void()>& step)> guarded;
  std::function<void()> clear_quote_panels;             // the real-server quote display
  std::function<std::string()> primary_chart_symbol;    // upper case; empty: none
  std::function<void(const std::string& message, int timeout_ms)> show_toast;
  // The selected remote or broker account's container and MetaTrader status with its message.
  std::function<void(long long account_id, const std::string& container, const std::string& mt5,
                     const std::string& message)>
      update_account_runtime_status;
  // The Darid-Izor pollers of the account (the window's positions family may bring them).
  std::function<bool(long long account_id)> start_local_meta_pollers;
  std::function<void()> stop_local_meta_pollers;
  // A token-guarded trade-history refresh after the delay, for the reason.
  std::function<void(const std::string& reason, int delay_ms)> schedule_history_refresh;
  // The charts showing an upper-case symbol, for the demo pending projection.
  std::function<std::vector<long long>(const std::string& symbol)> chart_ids_for_symbol;
};

class MainWindowPositionsMonitor : public ShellPositionsFamily {
 public:
  explicit MainWindowPositionsMonitor(PositionsMonitorServices services);
  ~MainWindowPositionsMonitor() override;
  MainWindowPositionsMonitor(const MainWindowPositionsMonitor&) = delete;
  MainWindowPositionsMonitor& operator=(const MainWindowPositionsMonitor&) = delete;

  PositionsMonitorConnectHooks connect_hooks;

  // ---- the family's operations
  void stop_live_trades_polling(MainWindow&) override { _stop_live_trades_monitor(true); }
  void start_live_trades_monitor(MainWindow&) override { _start_live_trades_monitor(); }
  void schedule_live_trades_poll(MainWindow&, bool forced) override { _schedule_live_trades_poll(forced, false); }

  // ---- the cycle
  std::optional<std::string> _get_trade_monitor_account_key();
  void _start_live_trades_monitor();
  void _stop_live_trades_monitor(bool clear_lines = false);
  void _schedule_live_trades_poll(bool force = false, bool fast_positions_only = false);
  // The Live Trades dock, once it is built; until then no account figures are fetched.
  void note_live_trades_dock_built() { live_trades_dock_built_ = true; }

  // ---- errors and reconnect
  void _handle_trade_monitor_error(const std::string& error, const std::string& account_key = {});
  void _notify_trade_monitor_event(const std::string& title, const std::string& message, int timeout_ms = 0);
  void _schedule_trade_proxy_reconnect(int delay_ms = TRADE_PROXY_RECONNECT_DELAY_MS);
  // After a successful connect: no attempt pending and the notice memory empty.
  void reset_reconnect_after_connect();
  qint64 trade_proxy_reconnect_next_ms() const { return reconnect_next_ms_; }

  // ---- what the monitor shows; the lists any thread, the rest the GUI thread
  // Published on the trade accounts' lists, which the trade commands read.
  std::shared_ptr<const Json> live_trades_positions() const;
  std::shared_ptr<const Json> live_pending_orders() const;
  const Json& live_trades_account_info() const { return account_info_; }
  const std::optional<std::string>& live_trades_snapshot_account_key() const { return snapshot_key_; }
  const std::string& live_trades_last_error() const { return last_error_; }
  qint64 live_trades_last_update_ms() const { return last_update_ms_; }
  qint64 live_pending_orders_last_update_ms() const { return pending_orders_last_update_ms_; }
  qint64 live_trades_account_info_last_update_ms() const { return account_info_last_update_ms_; }
  bool poll_inflight() const { return poll_inflight_; }
  bool timer_running() const;
  int timer_interval_ms() const;
  int workers_started() const { return workers_started_; }

 private:
  struct PollRequest;
  struct PollResult;
  bool _poll_gateway_status(const std::string& session, long long account_id, bool broker_busy);
  void _poll_gateway_stream(const std::string& session);
  void _start_relay_fetch(const PollRequest& request);
  void _apply_live_trades_result(const PollResult& result);
  void _apply_ok_result(const PollResult& result, const std::string& key);
  void _run_remembered_request();
  void _run_reconnect_attempt(int delay_ms);
  void _set_connection_states(const std::optional<std::string>& proxy, const std::optional<std::string>& mt);
  bool _step(const std::string& name, const std::function<void()>& step);
  std::string _session_text() const;
  bool _has_working_connection() const;
  bool _broker_busy();
  std::optional<Json> _selected_account_cached_record(long long account_id, bool broker);

  PositionsMonitorServices s_;
  QPointer<QTimer> poll_timer_;
  QPointer<QObject> alive_;  // deliveries and single shots die with the family
  bool poll_inflight_ = false;
  bool pending_ = false;
  bool pending_force_ = false;
  bool pending_fast_ = false;
  qint64 poll_generation_ = 0;
  int workers_started_ = 0;
  bool live_trades_dock_built_ = false;

  std::optional<std::string> snapshot_key_;
  Json account_info_ = Json::object();
  std::string account_info_last_error_;
  std::string last_error_;
  qint64 last_update_ms_ = 0;
  qint64 pending_orders_last_update_ms_ = 0;
  qint64 account_info_last_update_ms_ = 0;

  std::string last_notice_key_;
  qint64 last_notice_ms_ = 0;
  qint64 reconnect_next_ms_ = 0;
  bool busy_recheck_pending_ = false;
};

// The window's trade sources with the monitor's key and lists; the rest as
// the base answers.
class PositionsMonitorTradeSources : public ShellTradeSources {
 public:
  // `trade_math` answers the symbol trade math (empty: the base's answer).
  explicit PositionsMonitorTradeSources(std::weak_ptr<MainWindowPositionsMonitor> monitor,
                                        std::function<Json(const std::string&)> trade_math = {})
      : monitor_(std::move(monitor)), trade_math_(std::move(trade_math)) {}
  Result<std::string> trade_monitor_account_key() const override;
  Json live_trades_positions() const override;
  Json live_pending_orders() const override;
  Json symbol_trade_math(const std::string& symbol) const override {
    return trade_math_ ? trade_math_(symbol) : ShellTradeSources::symbol_trade_math(symbol);
  }

 private:
  std::weak_ptr<MainWindowPositionsMonitor> monitor_;
  std::function<Json(const std::string&)> trade_math_;
};

// Builds the monitor from the window's services and installs it as the
// window's positions family and trade sources.
std::shared_ptr<MainWindowPositionsMonitor> install_positions_monitor(MainWindow& window);

}  // namespace vantrel
