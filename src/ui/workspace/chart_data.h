#pragma once
// The workspace's chart data: the road from the chart feed to the load
// coordinator (stale Darid-Izor packets dropped on the way), the loading it
// does itself when no coordinator could be built, the bar guard every
// series passes, and the symbol metadata, precision and live targets the
// coordinator asks of its host. It is chart loading's host: the coordinator,
// the lifecycle, the cache-first load and the replay ask it.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/chart_loading/dp_feed_port.h"
#include "application/chart_loading/ports.h"
#include "core/json.h"
#include "domain/bars.h"

namespace vantrel {

class ApiBaseSource;
class CandleStore;
class ChartBarGuard;
class ChartLifecycle;
class ChartPanel;
class ChartPanelLoadingPort;
class Clock;
class ChartTradingContext;
class DpChartFeed;
class DrawingsGlue;
class LocalMetaMetadataFeed;
class LocalMetaRuntimeMetadataCache;
class PanelJobs;
class ProxyChartFeed;
class ViewStates;
struct SelectedTradeAccount;
namespace chart_loading {
class DpLoadCoordinator;
}  // namespace chart_loading

class ChartData final : public QObject,
                        public chart_loading::ChartLoadingHost,
                        public chart_loading::ChartFeedListener {
  Q_OBJECT

 public:
  // What the chart data works on, all made before it.
  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    const std::vector<ChartPanel*>& panels;
    const std::vector<std::unique_ptr<ChartPanelLoadingPort>>& panel_ports;
    ViewStates& view_states;
    // The account selected, whose Darid-Izor packets alone are current.
    const SelectedTradeAccount& selected_account;
    DpChartFeed* feed = nullptr;           // null: none was built
    ProxyChartFeed* proxy_feed = nullptr;  // null: none was built
    // A panel's live stream id is made from its identity.
    PanelJobs& jobs;
    DrawingsGlue& drawings;
    // Of the data server the metadata was synced from.
    const ApiBaseSource& api;
  };
  explicit ChartData(Dependencies dependencies, QObject* parent = nullptr);
  // The parts made after the chart data, which ask it as their host, handed
  // over once built: the coordinator (null: none could be built, or it is
  // closed), the lifecycle, and the trading context read at every loading
  // decision (null: no session, no Darid-Izor chart feed).
  void set_coordinator(chart_loading::DpLoadCoordinator* coordinator) { coordinator_ = coordinator; }
  void set_lifecycle(ChartLifecycle& lifecycle) { lifecycle_ = &lifecycle; }
  void set_trading_context(const ChartTradingContext* context) { trading_context_ = context; }
  chart_loading::DpLoadCoordinator* coordinator() const { return coordinator_; }
  // A panel that has its bars, from the server or the store.
  void chart_ready(ChartPanel& panel) { emit panel_ready(&panel); }
  ~ChartData() override;

  // ---- the feed's news (`connect_chart_feed`) and the control session's
  void on_live_tail_batch(const QString& symbol, const QString& timeframe, const LiveTail& tail) override;
  void on_last_bar(const QString& symbol, const QString& timeframe, const Json& bar) override;
  void on_bars_snapshot(const QString& symbol, const QString& timeframe, const Json& bars) override;
  void on_history_before(const QString& symbol, const QString& timeframe, const Json& reply) override;
  void on_durir_history_batch(const QString& symbol, const QString& timeframe, const Json& reply) override;
  void on_durir_history_reset_required(const QString& symbol, const QString& timeframe,
                                       const Json& reply) override;
  void on_durir_snapshot_failed(const QString& symbol, const QString& timeframe,
                                const QString& message) override;
  void on_history_request_failed(const QString& symbol, const QString& timeframe,
                                 const Json& report) override;
  // The chart source's diagnostics and the coordinator's live connections.
  void on_provider_state_changed(const Json& state) override;
  // The control snapshot's storage time, which the bar guard trusts.
  void on_control_snapshot(const Json& snapshot);

  bool loader_active() const;
  ChartBarGuard& bar_guard() const { return *bar_guard_; }
  // The newest live bar of each (display symbol, timeframe), as the path without a coordinator keeps it.
  std::map<std::pair<std::string, std::string>, Bar>& live_bar_state() { return live_bar_state_; }
  // The live targets as last sent to the feed, by chart id.
  const std::map<std::string, std::pair<std::string, std::string>>& last_stream_targets() const {
    return last_stream_targets_;
  }
  // A panel's live stream id, kept on the panel.
  std::string stream_chart_id(ChartPanel& panel);
  // Whether a snapshot error is the current Darid-Izor one, and its text.
  std::pair<bool, std::string> decode_current_local_meta_snapshot_error(const std::string& message) const;
  // The chart symbol metadata row of a full symbol; empty when none.
  Json chart_symbol_metadata(const std::string& full_symbol) const;
  // Forgets a scope's Darid-Izor runtime metadata.
  void forget_runtime_metadata(const std::string& scope_key);

  // ---- chart loading's host
  std::vector<chart_loading::ChartPanelPort*> panels() const override;
  void queue_panel_body_attach(int idx, bool reset_view, bool clear_existing,
                               const std::string& reason) override;
  // Every panel's live stream sent to the feed again, as panels show them.
  void update_stream_targets() override;
  bool panel_has_visible_chart_data(chart_loading::ChartPanelPort& panel) const override;
  chart_loading::Precision precision_for(const std::string& full_symbol, double last_close) const override;
  void apply_view_state_to_panel_obj(chart_loading::ChartPanelPort& panel) override;
  void refresh_panel_session_time_context(chart_loading::ChartPanelPort& panel) override;
  void apply_drawings_to_panel(int idx) override;
  void refresh_price_alerts_for_symbol(const std::string& symbol) override;
  void maybe_check_price_alerts(const std::string& symbol, double price, qint64 time, double high,
                                double low) override;
  void mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                   const std::vector<Bar>& bars) override;
  void mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe) override;
  qint64 tf_seconds_for_bar_guard(const std::string& timeframe) const override;
  std::vector<Bar> sanitize_bar_series_for_chart(const std::string& full_symbol, const std::string& timeframe,
                                                 const std::vector<Bar>& bars) const override;
  // The selected account is a Darid-Izor one, or the session is.
  bool selected_trade_context_is_local_meta() const override;
  bool local_meta_chart_feed_active() const override;

 signals:
  // A panel has its bars: the trade overlays waiting for it are drawn.
  void panel_ready(ChartPanel* panel);

 private:
  bool _local_meta_feed_payload_is_current(const Json& payload) const;
  void _apply_live_tail_bars(const std::string& symbol, const std::string& timeframe,
                             std::vector<Bar> received);
  std::vector<int> _panels_showing_pair(const std::string& full_symbol, const std::string& timeframe) const;
  ChartPanelLoadingPort* _port(int slot) const;

  Dependencies d_;
  chart_loading::DpLoadCoordinator* coordinator_ = nullptr;
  ChartLifecycle* lifecycle_ = nullptr;
  const ChartTradingContext* trading_context_ = nullptr;
  std::unique_ptr<ChartBarGuard> bar_guard_;
  std::unique_ptr<LocalMetaRuntimeMetadataCache> local_meta_runtime_metadata_;
  // The feed's Darid-Izor metadata as the lookup reads it.
  std::unique_ptr<LocalMetaMetadataFeed> metadata_feed_;
  std::map<std::pair<std::string, std::string>, Bar> live_bar_state_;  // (display symbol, timeframe)
  std::map<std::string, std::pair<std::string, std::string>> last_stream_targets_;  // as last sent
};

}  // namespace vantrel
