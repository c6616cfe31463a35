#pragma once
// The workspace's chart lifecycle: the reload entry points with their
// replay guard, the lifecycle controller, the chart-body attach queue (one
// body per event-loop turn once the window is up), the reload-button guard,
// the init queue and live attach of the path without a load coordinator,
// the delayed view reset, and a panel's symbol or timeframe changes with
// the wiring of its chart view's signals. What others do about it goes out
// as signals.
#include <QObject>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/workspace/chart_slot_jobs.h"
#include "core/json.h"
#include "core/result.h"
#include "domain/bars.h"
#include "ui/controllers/chart_lifecycle.h"

class QComboBox;
class QString;
class QWidget;

namespace vantrel {

class AccountSymbolNames;
class CacheFirst;
class CandleStore;
class ChartContextGate;
class ChartData;
class ChartDiagnostics;
class ChartPanel;
class ChartPanelLoadingPort;
class Clock;
class DpChartFeed;
class DrawingsGlue;
class PanelJobs;
class PriceAlertDialogs;
class ProxyChartFeed;
class ThemeModeSource;
class TradeHistoryMarks;
class ViewStates;
class WorkspaceFeature;
struct SelectedTradeAccount;
namespace chart_loading {
class ChartPanelPort;
}  // namespace chart_loading

inline constexpr const char* RELOAD_REPLAY_QUESTION =
    "Reloading chart data will stop the active replay. Continue?";
inline constexpr const char* CONTEXT_CHANGE_REPLAY_QUESTION =
    "Changing symbol or timeframe will stop the active replay and the new chart must pass replay data checks "
    "before it can join a new session.";
inline constexpr int STARTUP_CHART_INIT_DELAY_MS = 120;

// What a panel takes from the window's settings once it has its chart body:
// the chart, performance and sessions settings; and the sessions settings
// as the sessions part keeps them (one copy).
class PanelSettings {
 public:
  virtual ~PanelSettings() = default;
  virtual void apply_panel_settings(ChartPanel& panel) = 0;
  virtual const Json& sessions_settings() const = 0;
};

class ChartLifecycle final : public QObject, private ChartLifecycleHost {
  Q_OBJECT

 public:
  // What the lifecycle works on, all made before it.
  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    // Chart loading's host: the coordinator, the bar guard, the live bars and streams.
    ChartData& data;
    DpChartFeed* feed;           // null: none was built
    ProxyChartFeed* proxy_feed;  // null: none was built
    const std::vector<ChartPanel*>& panels;
    const std::vector<std::unique_ptr<ChartPanelLoadingPort>>& panel_ports;
    // Jobs queued for a workspace or a panel that has gone since are dropped.
    PanelJobs& jobs;
    // What a reload or a context change asks first: the replay.
    ChartContextGate& replay;
    ViewStates& view_states;
    // The crosshair a price alert starts from.
    DrawingsGlue& drawings;
    // The workspace shown ("single" or "plan") and its single-chart selector.
    WorkspaceFeature& workspace;
    // The selected Darid-Izor account's exact spelling of a symbol.
    const SelectedTradeAccount& selected_account;
    AccountSymbolNames& account_symbols;
    // The status bar's chart diagnostics and the chart source it shows.
    ChartDiagnostics& diagnostics;
    // What a freshly bodied panel takes: the theme, the window's settings.
    const ThemeModeSource& theme;
    PanelSettings& panel_settings;
    PriceAlertDialogs& alert_dialogs;
    // The trade history's marks, drawn again over cached bars.
    TradeHistoryMarks& history_marks;
    int init_concurrency = 2;          // the init path's loads at once (1 or 2)
    QWidget* dialog_parent = nullptr;  // of the storage reset's questions
  };
  explicit ChartLifecycle(Dependencies dependencies, QObject* parent = nullptr);
  ~ChartLifecycle() override;

  // ---- reload entry points
  void reload_chart_data(int idx, bool reset_view = true, bool clear_existing = true,
                         const std::string& reason = "reload") override;
  void load_panel_data(int idx, const std::string& reason = "load") override;
  ChartLifecycleController& chart_lifecycle();
  // The cache-first load and the start-up view restore it runs.
  CacheFirst& cache_first() const { return *cache_first_; }
  void startup_reset_open_charts();
  bool startup_reset_done() const { return startup_reset_done_; }
  // Another data server: every chart loads again over the bars it shows.
  void reload_charts_for_source_change();

  // ---- chart-body attach
  void arm_startup_chart_init();
  bool ui_ready() const { return ui_ready_for_chart_body_attach_; }
  void queue_panel_body_attach(int slot, bool reset_view = true, bool clear_existing = true,
                               const std::string& reason = "load") override;
  void pump_panel_body_attach_queue();
  void execute_panel_body_attach(int slot);
  void apply_panel_runtime_after_body_attach(int slot, ChartPanel& panel);
  void on_load_data(int slot);
  bool panel_reload_guard_busy(int slot) const;
  void sync_panel_reload_guard_state(int slot);
  void on_durir_snapshot_failed(const std::string& full_symbol, const std::string& timeframe,
                                const std::string& message);
  // A workspace teardown: every queue of the old workspace goes.
  void reset_for_new_workspace();
  const SlotJobQueue& body_attach_jobs() const { return body_attach_; }

  // ---- init queue, live attach and retry (without a coordinator)
  void queue_durir_init_load(int slot, bool reset_view, bool clear_existing) override;
  void pump_durir_init_queue();
  void load_init_300(int slot, bool reset_view, bool clear_existing);
  void complete_durir_init_jobs_for(const std::string& full_symbol, const std::string& timeframe);
  void fail_durir_init_jobs_for(const std::string& full_symbol, const std::string& timeframe,
                                const std::string& error);
  void on_durir_init_timeout(int slot, qint64 seq, const std::string& full_symbol,
                             const std::string& timeframe);
  void schedule_durir_live_attach(ChartPanel& panel, int delay_ms = 0);
  void clear_durir_live_retry(ChartPanel& panel);
  void schedule_durir_live_retry(ChartPanel& panel, const std::string& full_symbol,
                                 const std::string& timeframe,
                                 const std::string& message = "live unavailable");
  void run_durir_live_retry(int slot, qint64 token);
  const SlotJobQueue& init_jobs() const { return init_; }
  int durir_init_timeout_ms() const { return chart_init::init_timeout_ms(durir_init_timeout_ms_); }
  void set_durir_init_timeout_ms(int ms) { durir_init_timeout_ms_ = ms; }
  struct LiveRetry {
    qint64 token = 0;
    int attempts = 0;
    std::string full_symbol;
    std::string timeframe;
    std::string chart_id;
    int delay_ms = 0;  // of the retry last scheduled
  };
  const std::map<int, LiveRetry>& live_retries() const { return live_retry_by_panel_; }

  // ---- the delayed view reset of the paths without a coordinator
  void schedule_reset_view(chart_loading::ChartPanelPort& panel, int delay_ms = 180, bool force = false);
  std::string saved_view_state(const std::string& symbol, const std::string& timeframe) const;

  // ---- panel changes and view signals (panel_changes.cpp)
  void on_panel_changed(int slot, const std::string& symbol, const std::string& timeframe);
  void on_single_symbol_changed();
  // False when there was nothing to wire or the panel is wired already.
  bool wire_panel_view_signals(ChartPanel* panel, int slot);
  void remember_symbol_change_pair(int slot, const std::string& symbol, const std::string& timeframe);
  void clear_symbol_change_pairs() { symbol_change_pairs_.clear(); }
  const std::map<int, std::pair<std::string, std::string>>& symbol_change_pairs() const {
    return symbol_change_pairs_;
  }
  // A view asks for older history.
  void on_lazy_load_requested(int slot, const std::string& symbol, const std::string& timeframe,
                              qint64 before_time, int count, const std::string& request_id);
  // The lazy fallback queue (lazy_history.cpp): one older page
  // in flight, a 4 s debounce per slot, a 12 s time-out.
  void pump_durir_lazy_queue();
  void complete_durir_lazy_request(const std::string& request_id);
  void on_durir_lazy_request_timeout(const std::string& request_id);
  // The slot a lazy request id belongs to; -1 when none.
  int lazy_request_slot(const std::string& request_id) const;
  // Routes the server's page for the request id to the slot, as the lazy queue does.
  void route_history_request(const std::string& request_id, int slot) {
    lazy_req_to_panel_[request_id] = slot;
  }
  void drop_history_route(const std::string& request_id) { lazy_req_to_panel_.erase(request_id); }
  void drop_lazy_pending(int slot) { lazy_pending_.erase(slot); }
  const std::string& durir_lazy_active_req_id() const { return lazy_active_req_id_; }
  const std::deque<std::string>& durir_lazy_queue() const { return lazy_queue_; }
  void set_durir_lazy_request_timeout_ms(int ms) { lazy_request_timeout_ms_ = ms; }
  void reset_lazy_state();
  // ---- chart source diagnostics and the active feed (chart_diag.cpp)
  void mark_chart_reload_started(const std::string& full_symbol, const std::string& timeframe);
  void forget_chart_reload_started(const std::string& full_symbol, const std::string& timeframe);
  void mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                   std::size_t bar_count);
  void mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe);
  bool chart_feed_connected();
  void on_chart_provider_state(const QObject* source, const Json& payload);
  void refresh_active_chart_feed(bool reload_charts = false, bool force_reload_charts = false);
  // The live feed joins a panel that shows or caches bars; false when it has none.
  bool attach_live_feed_to_loaded_panel(int slot, bool request_sync);

  // ---- cached-bar repair and history expansion (cached_bars.cpp)
  bool panel_has_cached_chart_data(const ChartPanel& panel);
  Json panel_last_visible_bar(const ChartPanel& panel) const;
  int desired_chart_history_depth();
  bool is_reasonable_current_bar_time(const std::string& timeframe, qint64 t,
                                      qint64 last_history_t = 0) const;
  bool prune_invalid_cached_current_bar(const std::string& full_symbol, const std::string& timeframe);
  void prune_invalid_cached_history_tail(const std::string& full_symbol, const std::string& timeframe,
                                         int sample_limit = 1024);
  bool cached_bar_is_mature_unconfirmed(const std::string& timeframe, const Bar& bar) const;
  std::pair<std::vector<Bar>, std::optional<UnconfirmedWindow>> split_mature_unconfirmed_cached_bars(
      const std::string& timeframe, const std::vector<Bar>& bars) const;
  void request_unconfirmed_cached_repair(const std::string& full_symbol, const std::string& timeframe,
                                         const std::optional<UnconfirmedWindow>& window, int limit = 600);
  void request_chart_tail_sync(const std::string& full_symbol, const std::string& timeframe, int limit = 600,
                               qint64 baseline_t = 0);
  void schedule_panel_history_expand(ChartPanel& panel, int desired);
  void run_panel_history_expand(ChartPanel* panel, qint64 token, int desired);
  void schedule_panel_startup_repair(ChartPanel& panel, int desired);
  void run_panel_startup_repair(ChartPanel* panel, qint64 token, int desired);
  BarPage get_cached_history_before(const std::string& full_symbol, const std::string& timeframe,
                                    qint64 before_t, int count);
  void reset_startup_repair_tokens() { startup_repair_tokens_.clear(); }

  // ---- broker offset and session time context (session_context.cpp)
  qint64 symbol_broker_offset_sec(const std::string& symbol, const std::string& timeframe = "M1");
  std::pair<std::string, qint64> panel_broker_calendar_time_zone(const ChartPanel& panel);
  void refresh_panel_session_time_context(ChartPanel& panel,
                                          const std::optional<std::string>& display_zone = {});
  // The sessions dialog's and the performance tuning's refresh; none without a panel.
  void refresh_panel_zone(ChartPanel* panel, const QString& display_zone);
  void on_panel_session_times_updated(const Json& times);
  // The sessions settings as the sessions family keeps them: one copy.
  const Json& sessions_settings() const;

  // ---- price alerts (price_alerts.cpp)
  void refresh_price_alerts_for_symbol(const std::string& symbol);
  // `time` is the bar's; alerts fire on the wall clock.
  void maybe_check_price_alerts(const std::string& symbol, double price, qint64 time,
                                std::optional<double> high = std::nullopt,
                                std::optional<double> low = std::nullopt, bool use_price_range = false);
  void handle_price_alert_trigger(const std::string& symbol, const Json& alert, double price, qint64 time);
  void on_price_alerts(int slot);
  const std::map<std::string, std::vector<Json>>& price_alerts_cache() const { return price_alerts_cache_; }
  // The last live price the alert check saw for the symbol; 0 when none.
  double price_alert_seen_price(const std::string& symbol) const;
  // A chart's price-alert requests.
  void on_price_alert_add_from_chart(int slot, const std::string& symbol, const std::string& timeframe,
                                     double price);
  void on_price_alert_update_from_chart(int slot, qint64 alert_id, double price);
  void on_price_alert_delete_from_chart(int slot, qint64 alert_id);
  void on_price_alert_edit_from_chart(int slot, qint64 alert_id);

  // ---- the "Storage" menu's cache reset (storage_reset.cpp)
  void on_reset_storage_cache();
  Json count_storage_cache_records();
  // The counts of what was deleted; a failed deletion is a failure.
  Result<Json> reset_storage_cache_records();
  void reset_chart_cache_runtime_state();
  void reload_charts_after_storage_reset();

  // What a change asks first: the replay, unless a test puts its own question in its place.
  void set_context_gate(std::shared_ptr<ChartContextGate> gate) { context_gate_ = std::move(gate); }
  // While a workspace is built its panels' first selections force no view reset.
  void set_suppress_force_reset(bool suppress) { suppress_force_reset_ = suppress; }

 signals:
  // A panel took its chart body (its overlays' hit targets change), with its chart id.
  void chart_body_attached(int slot, int chart_id);
  // Every reload that passed the replay guard, and a lazy-load error reported to a slot's view.
  void chart_reload_passed(int slot, bool reset_view, bool clear_existing, const std::string& reason);
  void lazy_load_failed(int slot, const std::string& request_id);
  // The symbols on screen may have changed.
  void visible_symbols_changed();
  // The Symbols dock marks the symbol a chart now shows.
  void symbol_shown(const std::string& symbol);
  // The chart's trade rays are drawn again.
  void chart_flush_requested(int chart_id);
  // After a slot's symbol changed: its reload guard.
  void symbol_change_reload_guard_requested(int slot);
  // A price alert fired: the tray's message, or the status bar's without a tray.
  void price_alert_fired(const std::string& title, const std::string& message);
  // The chart views' requests and reports, with the panel's slot first.
  void panel_crosshair(int slot, const std::string& symbol, const std::string& timeframe, qint64 time,
                       double price, bool visible);
  void replay_event(int slot, const std::string& symbol, const std::string& timeframe,
                    const std::string& event, qint64 time);
  void drawings_changed(int slot, const std::string& symbol, const std::string& timeframe,
                        const std::string& drawings);
  void drawing_move_state_changed(int slot, const std::string& symbol, const std::string& timeframe,
                                  const std::string& shape, bool active);
  void trade_positions_changed(int slot, const std::string& symbol, const std::string& positions);
  void pending_order_set_requested(int slot, const std::string& client_tag, double price);
  void pending_order_cancel_requested(int slot, const std::string& client_tag, qint64 ticket,
                                      const std::string& symbol);
  void pending_order_line_action_requested(int slot, const std::string& client_tag, qint64 ticket,
                                           const std::string& symbol, const std::string& action);
  void trade_line_action_requested(int slot, qint64 ticket, const std::string& symbol,
                                   const std::string& action);
  void magic_trade_requested(int slot, double entry, double stop, const std::string& type);
  void parallel_trade_requested(int slot, double stop);
  void trade_tool_mode_changed(int slot, const std::string& tool, bool active);
  // The sessions the server sent for a chart.
  void session_times_fetched(const Json& times);

 private:
  // ChartLifecycleHost
  int chart_panel_count() const override;
  bool panel_has_chart_body(int idx) const override;
  bool loader_active() const override;
  void suspend_lazy_history(int idx, int pause_ms) override;
  void coordinator_load_panel(int idx, bool reset_view, bool clear_existing,
                              const std::string& reason) override;
  void set_panel_loading(int idx, bool loading) override;
  void clear_panel_chart(int idx, bool reset_view, const std::string& full_symbol,
                         const std::string& timeframe) override;
  std::string panel_full_symbol(int idx) const override;
  std::string panel_timeframe(int idx) const override;

  ChartPanel* panel_at(int slot) const;
  int slot_of(const ChartPanel& panel) const;
  SlotJob new_job(SlotJobQueue& queue, int slot, bool reset_view, bool clear_existing,
                  const std::string& reason);
  bool replay_allows(int slot, const std::string& question);
  void set_live_status(ChartPanel& panel, const std::string& text);
  std::string normalized_change_symbol(const std::string& symbol) const;
  bool panel_sync_tools_flag(int slot) const;
  void after_change_refreshes(int slot, const std::string& symbol, bool symbol_dock);
  void report_lazy_load_error(int slot, const std::string& request_id);
  std::optional<double> price_alert_last_price(const std::string& symbol, const std::string& timeframe);
  int price_alert_owner_chart_id(int slot) const;
  void cache_price_alerts(const std::string& symbol, std::vector<Json> alerts);
  void queue_fallback_lazy_request(int slot, const std::string& symbol, const std::string& timeframe,
                                   qint64 before_time, int count, const std::string& request_id);

  Json& chart_diag();
  void guarded(const std::string& name, const std::function<void()>& step) const;

  Dependencies c_;
  std::unique_ptr<CacheFirst> cache_first_;
  bool suppress_force_reset_ = false;
  std::shared_ptr<ChartContextGate> context_gate_;
  std::unique_ptr<ChartLifecycleController> controller_;
  bool startup_reset_done_ = false;
  bool startup_chart_init_armed_ = false;
  bool ui_ready_for_chart_body_attach_ = false;
  bool ui_ready_for_chart_init_ = false;
  SlotJobQueue body_attach_;
  int body_attach_concurrency_ = 1;
  SlotJobQueue init_;
  int durir_init_timeout_ms_ = CHART_INIT_TIMEOUT_MS;
  std::map<int, LiveRetry> live_retry_by_panel_;
  int live_retry_base_delay_ms_ = LIVE_RETRY_BASE_DELAY_MS;
  int live_retry_max_delay_ms_ = LIVE_RETRY_MAX_DELAY_MS;
  int live_retry_max_attempts_ = LIVE_RETRY_MAX_ATTEMPTS;
  std::map<int, std::pair<std::string, std::string>> symbol_change_pairs_;

  struct LazyRequest {
    int idx = -1;
    std::string full_symbol;
    std::string timeframe;
    qint64 before_t = 0;
    int count = 0;
  };
  std::map<std::string, int> lazy_req_to_panel_;
  std::map<int, double> lazy_pending_;  // slot -> wall seconds of its latest accepted request
  std::map<std::string, LazyRequest> lazy_meta_;
  std::deque<std::string> lazy_queue_;
  std::string lazy_active_req_id_;
  double lazy_pending_timeout_s_ = 4.0;
  int lazy_request_timeout_ms_ = 12000;

  std::map<int, qint64> history_expand_tokens_;  // slot -> latest expansion
  std::map<int, qint64> startup_repair_tokens_;  // slot -> latest start-up repair
  std::map<std::pair<std::string, std::string>, double> chart_reload_started_;  // monotonic seconds
  const void* active_feed_ = nullptr;
  std::string active_source_key_;

  std::map<std::string, std::vector<Json>> price_alerts_cache_;    // SYMBOL -> active alerts
  std::map<std::string, std::vector<double>> price_alert_levels_;  // the cached alerts' prices, same order
  std::map<std::string, double> price_alert_last_price_;
  std::map<qint64, double> price_alert_last_fired_;  // alert id -> wall seconds
};

// The trigger's texts: "Price Alert — <SYMBOL>" and "Triggered at <level>
// (<label>)", "Current: <price>" and the note, one a line.
struct PriceAlertTexts {
  std::string title;
  std::string message;
};
PriceAlertTexts price_alert_trigger_texts(const std::string& symbol, const Json& alert, double price);

}  // namespace vantrel
