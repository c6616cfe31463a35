#pragma once
// The data-proxy chart feed and control session as chart loading sees them,
// and the wiring of the feed's signals to the load coordinator.
#include "application/chart_loading/ports.h"
#include "core/json.h"
#include "feeds/live_tail.h"

class QObject;
class QString;

namespace vantrel {
class DpChartFeed;
class DpControlSession;
}  // namespace vantrel

namespace vantrel::chart_loading {

class DpLoadCoordinator;

class DpChartFeedPort : public ChartLoadingFeed {
 public:
  explicit DpChartFeedPort(DpChartFeed& feed) : feed_(feed) {}
  std::string send_chart_handshake(const std::string& full_symbol, const std::string& timeframe, int count,
                                   const std::string& req_id) override;
  std::string request_chart_sync_broker(const std::string& full_symbol, const std::string& timeframe,
                                        qint64 broker_baseline, int limit) override;
  std::string request_chart_sync(const std::string& full_symbol, const std::string& timeframe,
                                 qint64 baseline, int limit, const ChartSyncOptions& options) override;
  std::string request_history_before_broker(const std::string& full_symbol, const std::string& timeframe,
                                            qint64 before_broker_open_ts, int count,
                                            const std::string& req_id, const std::string& tag) override;
  void mark_stream_pending(const std::string& full_symbol, const std::string& timeframe) override;
  void mark_stream_ready(const std::string& full_symbol, const std::string& timeframe) override;
  bool seed_chart_tail(const std::string& full_symbol, const std::string& timeframe,
                       const std::vector<Bar>& bars, int limit) override;
  void seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe,
                         const std::optional<Bar>& bar) override;

 private:
  DpChartFeed& feed_;
};

class DpControlClock final : public BrokerClockSource {
 public:
  explicit DpControlClock(DpControlSession& control) : control_(control) {}
  qint64 latest_broker_time_msc() const override;

 private:
  DpControlSession& control_;
};

// What the data-proxy feed's news goes to: the load coordinator itself, or a
// host in front of it that may drop a packet or draw it without one.
class ChartFeedListener {
 public:
  virtual ~ChartFeedListener() = default;
  virtual void on_durir_history_batch(const QString& symbol, const QString& timeframe, const Json& reply) = 0;
  virtual void on_history_before(const QString& symbol, const QString& timeframe, const Json& reply) = 0;
  virtual void on_durir_history_reset_required(const QString& symbol, const QString& timeframe,
                                               const Json& reply) = 0;
  virtual void on_live_tail_batch(const QString& symbol, const QString& timeframe, const LiveTail& tail) = 0;
  // {request_id, action, reason} of a failed or rejected history request.
  virtual void on_history_request_failed(const QString& symbol, const QString& timeframe,
                                         const Json& report) = 0;
  virtual void on_provider_state_changed(const Json& state) = 0;
  // What only loading without a coordinator draws: the coordinator renders
  // from the history batches and hears of failures by their request.
  virtual void on_bars_snapshot(const QString& symbol, const QString& timeframe, const Json& bars);
  virtual void on_last_bar(const QString& symbol, const QString& timeframe, const Json& bar);
  virtual void on_durir_snapshot_failed(const QString& symbol, const QString& timeframe,
                                        const QString& message);
};

// The one wiring of the feed to chart loading: every signal of the feed to
// its listener, on the context's thread while the context lives; a listener
// that throws is logged by the signal's name and skipped.
void connect_chart_feed(DpChartFeed& feed, ChartFeedListener& listener, QObject* context);

}  // namespace vantrel::chart_loading
