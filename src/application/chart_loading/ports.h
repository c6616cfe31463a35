#pragma once
// What chart loading uses of its neighbours, each an interface whose
// defaults do nothing (or answer the neutral value), so the real chart feed,
// main window, panels and views plug in without chart loading knowing them:
// the chart feed's request and stream operations, the control session's
// broker clock, the main window's glue, a chart panel and its chart view.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/bars.h"

class QObject;

namespace vantrel::chart_loading {

// The chart feed's operations a pair session calls. Each returns at once;
// request operations answer the request id used ("" when refused).
class ChartLoadingFeed {
 public:
  virtual ~ChartLoadingFeed() = default;
  virtual std::string send_chart_handshake(const std::string& full_symbol, const std::string& timeframe,
                                           int count, const std::string& req_id = {}) {
    (void)full_symbol, (void)timeframe, (void)count;
    return req_id;
  }
  // Whether request_chart_sync_broker is offered.
  virtual bool has_request_chart_sync_broker() const { return true; }
  virtual std::string request_chart_sync_broker(const std::string& full_symbol, const std::string& timeframe,
                                                qint64 broker_baseline, int limit) {
    (void)full_symbol, (void)timeframe, (void)broker_baseline, (void)limit;
    return {};
  }
  struct ChartSyncOptions {
    std::string tag = "dp_loader";
    bool resubscribe = true;
    bool track_pending = true;
    bool force = true;
    qint64 baseline_t = 0;
  };
  virtual std::string request_chart_sync(const std::string& full_symbol, const std::string& timeframe,
                                         qint64 baseline, int limit, const ChartSyncOptions& options) {
    (void)full_symbol, (void)timeframe, (void)baseline, (void)limit, (void)options;
    return {};
  }
  virtual std::string request_history_before_broker(const std::string& full_symbol,
                                                    const std::string& timeframe,
                                                    qint64 before_broker_open_ts, int count,
                                                    const std::string& req_id, const std::string& tag) {
    (void)full_symbol, (void)timeframe, (void)before_broker_open_ts, (void)count, (void)tag;
    return req_id;
  }
  virtual void mark_stream_pending(const std::string& full_symbol, const std::string& timeframe) {
    (void)full_symbol, (void)timeframe;
  }
  virtual void mark_stream_ready(const std::string& full_symbol, const std::string& timeframe) {
    (void)full_symbol, (void)timeframe;
  }
  // False when the feed has no tail seeding; the session then seeds the anchor.
  virtual bool seed_chart_tail(const std::string& full_symbol, const std::string& timeframe,
                               const std::vector<Bar>& bars, int limit) {
    (void)full_symbol, (void)timeframe, (void)bars, (void)limit;
    return false;
  }
  virtual void seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe,
                                 const std::optional<Bar>& bar) {
    (void)full_symbol, (void)timeframe, (void)bar;
  }
};

// The data-proxy control session's broker clock.
class BrokerClockSource {
 public:
  virtual ~BrokerClockSource() = default;
  // Broker time in milliseconds; 0 while unknown.
  virtual qint64 latest_broker_time_msc() const { return 0; }
};

// The chart view of a panel.
class ChartViewPort {
 public:
  virtual ~ChartViewPort() = default;
  virtual void set_context(const std::string& symbol, const std::string& timeframe) {
    (void)symbol, (void)timeframe;
  }
  virtual void set_pending_view_state(const std::optional<std::string>& state) { (void)state; }
  virtual void update_candles_batch(const std::vector<Bar>& bars) { (void)bars; }
  virtual void prepend_candles(const std::vector<Bar>& bars, const std::string& req_id, bool has_more) {
    (void)bars, (void)req_id, (void)has_more;
  }
  virtual void lazy_load_error(const std::string& req_id) { (void)req_id; }
  // Everything loaded, and what is drawn.
  virtual std::vector<Bar> all_candles() const { return {}; }
  virtual std::vector<Bar> current_candles() const { return {}; }
  virtual qint64 all_candle_count() const { return static_cast<qint64>(all_candles().size()); }
  virtual std::optional<std::pair<double, double>> view_range() const { return std::nullopt; }
  virtual bool replay_active() const { return false; }
  virtual bool replay_live_render_suspended() const { return false; }
  virtual bool replay_live_dataset_snapshot() const { return false; }
};

// A chart panel of one workspace slot.
class ChartPanelPort {
 public:
  virtual ~ChartPanelPort() = default;
  // The toolkit object whose destruction means the panel is gone; null when
  // there is none to watch.
  virtual QObject* lifetime_object() { return nullptr; }
  virtual std::string symbol() const { return {}; }
  virtual std::string timeframe() const { return {}; }
  virtual bool has_chart_body() const { return view() != nullptr; }
  virtual ChartViewPort* view() const { return nullptr; }
  virtual void set_precision(int digits, double min_move) { (void)digits, (void)min_move; }
  virtual bool set_bars(const std::vector<Bar>& bars) {
    (void)bars;
    return true;
  }
  virtual void apply_live_tail_updates(const std::vector<Bar>& bars) {
    if (auto* v = view()) v->update_candles_batch(bars);
  }
  virtual void set_live_feed_status(const std::string& display_symbol, const std::string& timeframe,
                                    const Bar& bar) {
    (void)display_symbol, (void)timeframe, (void)bar;
  }
  virtual void seed_live_countdown(const std::string& display_symbol, const std::string& timeframe,
                                   const Bar& bar) {
    (void)display_symbol, (void)timeframe, (void)bar;
  }
  virtual void reset_live_feed_status(const std::string& symbol, const std::string& timeframe,
                                      bool accept_live, const std::string& message) {
    (void)symbol, (void)timeframe, (void)accept_live, (void)message;
  }
  virtual void set_reload_in_progress(bool busy, const std::string& symbol, const std::string& timeframe) {
    (void)busy, (void)symbol, (void)timeframe;
  }
  virtual void set_loading(bool loading) { (void)loading; }
  virtual void set_loading_message(const std::string& text) { (void)text; }
  // False when the panel cannot hold its overlay until a render.
  virtual bool arm_loading_until_render(const std::string& message, const std::string& req_id) {
    (void)message, (void)req_id;
    return false;
  }
  virtual bool release_loading_until_render(const std::string& req_id, bool hide = true, bool force = false) {
    (void)req_id, (void)hide, (void)force;
    return false;
  }
  virtual bool loading_until_render() const { return false; }
  virtual void reset_view_to_default() {}
};

struct Precision {
  int digits = 2;
  double min_move = 0.01;
};

// The main window as chart loading's host.
class ChartLoadingHost {
 public:
  virtual ~ChartLoadingHost() = default;
  // The workspace's panels; a panel's position is its panel index.
  virtual std::vector<ChartPanelPort*> panels() const { return {}; }
  // General chart settings of the store.
  virtual int chart_default_zoom() const { return 200; }
  virtual int chart_right_margin_bars() const { return 20; }
  virtual std::string full_symbol(const std::string& symbol) const;
  virtual void queue_panel_body_attach(int idx, bool reset_view, bool clear_existing,
                                       const std::string& reason) {
    (void)idx, (void)reset_view, (void)clear_existing, (void)reason;
  }
  virtual void update_stream_targets() {}
  virtual bool panel_has_visible_chart_data(ChartPanelPort& panel) const {
    (void)panel;
    return false;
  }
  virtual Precision precision_for(const std::string& full_symbol, double last_close) const;
  virtual void apply_view_state_to_panel_obj(ChartPanelPort& panel) { (void)panel; }
  virtual void refresh_panel_session_time_context(ChartPanelPort& panel) { (void)panel; }
  virtual void apply_drawings_to_panel(int idx) { (void)idx; }
  virtual void refresh_price_alerts_for_symbol(const std::string& symbol) { (void)symbol; }
  virtual void maybe_check_price_alerts(const std::string& symbol, double price, qint64 time, double high,
                                        double low) {
    (void)symbol, (void)price, (void)time, (void)high, (void)low;
  }
  virtual void mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                           const std::vector<Bar>& bars) {
    (void)full_symbol, (void)timeframe, (void)bars;
  }
  virtual void mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe) {
    (void)full_symbol, (void)timeframe;
  }
  virtual qint64 tf_seconds_for_bar_guard(const std::string& timeframe) const;
  // Sorted and coalesced by identity key (the later wins), keys above 0.
  virtual std::vector<Bar> sanitize_bar_series_for_chart(const std::string& full_symbol,
                                                         const std::string& timeframe,
                                                         const std::vector<Bar>& bars) const;
  virtual bool selected_trade_context_is_local_meta() const { return false; }
  virtual bool local_meta_chart_feed_active() const { return false; }
};

}  // namespace vantrel::chart_loading
