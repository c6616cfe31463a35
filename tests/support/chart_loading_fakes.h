#pragma once
// Recording stand-ins for what chart loading drives: a chart view, a chart
// panel, the main window's glue, the chart feed's requests and the control
// session's broker clock. Each remembers what it was told, in order.
#include <QObject>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "application/chart_loading/ports.h"
#include "domain/bars.h"

namespace vantrel::test {

class RecordingView : public chart_loading::ChartViewPort {
 public:
  void set_context(const std::string& symbol, const std::string& timeframe) override {
    context = {symbol, timeframe};
  }
  void update_candles_batch(const std::vector<Bar>& bars) override { batches.push_back(bars); }
  void prepend_candles(const std::vector<Bar>& bars, const std::string& req_id, bool has_more) override {
    prepends.push_back({bars, req_id, has_more});
  }
  void lazy_load_error(const std::string& req_id) override { lazy_errors.push_back(req_id); }
  std::vector<Bar> all_candles() const override { return candles; }
  bool replay_active() const override { return replay; }

  struct Prepend {
    std::vector<Bar> bars;
    std::string req_id;
    bool has_more = false;
  };
  std::pair<std::string, std::string> context;
  std::vector<std::vector<Bar>> batches;
  std::vector<Prepend> prepends;
  std::vector<std::string> lazy_errors;
  std::vector<Bar> candles;
  bool replay = false;
};

class RecordingPanel : public chart_loading::ChartPanelPort {
 public:
  RecordingPanel(std::string symbol, std::string timeframe)
      : symbol_(std::move(symbol)), timeframe_(std::move(timeframe)), object_(std::make_unique<QObject>()) {}

  QObject* lifetime_object() override { return object_.get(); }
  // The toolkit object goes away as when a widget is deleted.
  void destroy_object() { object_.reset(); }
  void show(std::string symbol, std::string timeframe) {
    symbol_ = std::move(symbol);
    timeframe_ = std::move(timeframe);
  }

  std::string symbol() const override { return symbol_; }
  std::string timeframe() const override { return timeframe_; }
  chart_loading::ChartViewPort* view() const override { return has_body ? &view_ : nullptr; }
  bool set_bars(const std::vector<Bar>& bars) override {
    if (throw_on_set_bars) throw std::runtime_error("set_bars failed");
    rendered.push_back(bars);
    view_.candles = bars;
    return set_bars_result;
  }
  void apply_live_tail_updates(const std::vector<Bar>& bars) override { live_updates.push_back(bars); }
  void set_live_feed_status(const std::string&, const std::string&, const Bar& bar) override {
    live_status_bars.push_back(bar);
  }
  void reset_live_feed_status(const std::string&, const std::string&, bool accept_live,
                              const std::string& message) override {
    statuses.push_back(message);
    accepting = accept_live;
  }
  void set_reload_in_progress(bool busy, const std::string&, const std::string&) override {
    reload_busy = busy;
  }
  void set_loading(bool value) override {
    loading = value;
    loading_calls.push_back(value);
  }
  void set_loading_message(const std::string& text) override { messages.push_back(text); }

  std::string last_status() const { return statuses.empty() ? std::string() : statuses.back(); }
  std::string last_message() const { return messages.empty() ? std::string() : messages.back(); }
  RecordingView& recording_view() { return view_; }

  bool has_body = true;
  bool throw_on_set_bars = false;
  bool set_bars_result = true;
  std::vector<std::vector<Bar>> rendered;
  std::vector<std::vector<Bar>> live_updates;
  std::vector<Bar> live_status_bars;
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<bool> loading_calls;
  bool accepting = false;
  bool loading = false;
  bool reload_busy = false;

 private:
  std::string symbol_;
  std::string timeframe_;
  mutable RecordingView view_;
  std::unique_ptr<QObject> object_;
};

class RecordingHost : public chart_loading::ChartLoadingHost {
 public:
  std::vector<chart_loading::ChartPanelPort*> panels() const override { return panel_list; }
  int chart_default_zoom() const override { return zoom; }
  void update_stream_targets() override { ++stream_target_updates; }
  void mark_chart_snapshot_arrived(const std::string&, const std::string&,
                                   const std::vector<Bar>& bars) override {
    snapshots.push_back(bars.size());
  }
  bool local_meta_chart_feed_active() const override { return local_meta; }

  std::vector<chart_loading::ChartPanelPort*> panel_list;
  int zoom = 200;
  int stream_target_updates = 0;
  std::vector<std::size_t> snapshots;
  bool local_meta = false;
};

class RecordingFeed : public chart_loading::ChartLoadingFeed {
 public:
  struct Call {
    std::string op;
    std::string symbol;
    std::string timeframe;
    qint64 cursor = 0;
    int count = 0;
    std::string req_id;
  };

  std::string send_chart_handshake(const std::string& symbol, const std::string& timeframe, int count,
                                   const std::string& req_id) override {
    const std::string id = req_id.empty() ? "boot-" + std::to_string(++next_) : req_id;
    calls.push_back({"handshake", symbol, timeframe, 0, count, id});
    return id;
  }
  std::string request_chart_sync_broker(const std::string& symbol, const std::string& timeframe,
                                        qint64 baseline, int limit) override {
    const std::string id = "recover-" + std::to_string(++next_);
    calls.push_back({"sync_broker", symbol, timeframe, baseline, limit, id});
    return id;
  }
  std::string request_chart_sync(const std::string& symbol, const std::string& timeframe, qint64 baseline,
                                 int limit, const ChartSyncOptions&) override {
    const std::string id = "recover-" + std::to_string(++next_);
    calls.push_back({"sync", symbol, timeframe, baseline, limit, id});
    return id;
  }
  std::string request_history_before_broker(const std::string& symbol, const std::string& timeframe,
                                            qint64 before, int count, const std::string& req_id,
                                            const std::string&) override {
    calls.push_back({"before", symbol, timeframe, before, count, req_id});
    return req_id;
  }
  void mark_stream_pending(const std::string&, const std::string&) override { ++pending_marks; }
  void mark_stream_ready(const std::string&, const std::string&) override { ++ready_marks; }
  bool seed_chart_tail(const std::string&, const std::string&, const std::vector<Bar>& bars, int) override {
    seeded_tails.push_back(bars.size());
    return true;
  }

  std::vector<Call> of(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& call : calls) {
      if (call.op == op) out.push_back(call);
    }
    return out;
  }

  std::vector<Call> calls;
  int pending_marks = 0;
  int ready_marks = 0;
  std::vector<std::size_t> seeded_tails;

 private:
  int next_ = 0;
};

class SettableBrokerClock : public chart_loading::BrokerClockSource {
 public:
  qint64 latest_broker_time_msc() const override { return msc; }
  qint64 msc = 0;
};

}  // namespace vantrel::test
