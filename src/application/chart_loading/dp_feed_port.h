#pragma once
// The data-proxy chart feed and control session as chart loading sees them,
// and the wiring of the feed's signals to the load coordinator.
#include "application/chart_loading/ports.h"

class QObject;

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

// Routes the feed's history replies, failures, reset notices, live tails and
// live-connection events to the coordinator, on the context's thread while
// the context lives.
void connect_chart_feed(DpChartFeed& feed, DpLoadCoordinator& coordinator, QObject* context);

}  // namespace vantrel::chart_loading
