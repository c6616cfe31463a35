#pragma once
// The history requests replay asks of a chart feed and the feed's replies:
// older pages, chart syncs, bars snapshots and failed syncs. A feed that
// lacks a request answers "not offered" by default, so the history
// materializer and the data provider read what the active feed can do
// instead of assuming it.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

class QObject;

namespace vantrel {
class DpChartFeed;
}

namespace vantrel::chart_replay {

class ReplayHistoryFeed {
 public:
  // A reply, or the bars of a snapshot.
  using ReplyHandler =
      std::function<void(const std::string& symbol, const std::string& timeframe, const Json& reply)>;
  using FailureHandler = std::function<void(const std::string& symbol, const std::string& timeframe,
                                            const std::string& message)>;

  virtual ~ReplayHistoryFeed() = default;

  virtual bool offers_history_before_utc() const { return false; }
  virtual bool offers_history_before_broker() const { return false; }
  virtual bool offers_chart_sync_broker() const { return false; }
  virtual bool offers_chart_sync() const { return false; }
  // The id the feed answers under; empty when it cannot put the time on the
  // broker's clock; nothing when not offered.
  virtual std::optional<std::string> request_history_before_utc(const std::string& full_symbol,
                                                                const std::string& timeframe,
                                                                qint64 before_utc, int count,
                                                                const std::string& req_id,
                                                                const std::string& tag) {
    (void)full_symbol, (void)timeframe, (void)before_utc, (void)count, (void)req_id, (void)tag;
    return std::nullopt;
  }
  // False when not offered; otherwise the request is queued under req_id.
  virtual bool request_history_before_broker(const std::string& full_symbol, const std::string& timeframe,
                                             qint64 before_broker_open_ts, int count,
                                             const std::string& req_id, const std::string& tag) {
    (void)full_symbol, (void)timeframe, (void)before_broker_open_ts, (void)count, (void)req_id, (void)tag;
    return false;
  }
  // A sync from the broker time on; the id the feed answers under, nothing when not offered.
  virtual std::optional<std::string> request_chart_sync_broker(const std::string& full_symbol,
                                                               const std::string& timeframe,
                                                               qint64 broker_open_ts, int limit,
                                                               const std::string& sync_id) {
    (void)full_symbol, (void)timeframe, (void)broker_open_ts, (void)limit, (void)sync_id;
    return std::nullopt;
  }
  // A sync from the stored bar at baseline_t (else from_time) on; as above.
  virtual std::optional<std::string> request_chart_sync(const std::string& full_symbol,
                                                        const std::string& timeframe, qint64 from_time,
                                                        const std::string& tag, const std::string& sync_id,
                                                        bool force, qint64 baseline_t) {
    (void)full_symbol, (void)timeframe, (void)from_time, (void)tag, (void)sync_id, (void)force,
        (void)baseline_t;
    return std::nullopt;
  }
  // Each hands the feed's signal to the handler on the context's thread
  // while the context lives (at once when the feed emits on that thread);
  // false when the feed cannot. Older-history replies:
  virtual bool connect_history_before(QObject* context, ReplyHandler handler) {
    (void)context, (void)handler;
    return false;
  }
  // Replies to chart syncs:
  virtual bool connect_history_batch(QObject* context, ReplyHandler handler) {
    (void)context, (void)handler;
    return false;
  }
  // The bars of every chart bootstrap, for any chart:
  virtual bool connect_bars_snapshot(QObject* context, ReplyHandler handler) {
    (void)context, (void)handler;
    return false;
  }
  // Failed, rejected or refused syncs of a pair:
  virtual bool connect_snapshot_failed(QObject* context, FailureHandler handler) {
    (void)context, (void)handler;
    return false;
  }
};

// The data-proxy feed, and the Darid-Izor feed deriving from it: every
// request and signal.
class DpReplayHistoryFeed final : public ReplayHistoryFeed {
 public:
  explicit DpReplayHistoryFeed(DpChartFeed& feed) : feed_(feed) {}

  bool offers_history_before_utc() const override { return true; }
  bool offers_history_before_broker() const override { return true; }
  bool offers_chart_sync_broker() const override { return true; }
  bool offers_chart_sync() const override { return true; }
  std::optional<std::string> request_history_before_utc(const std::string& full_symbol,
                                                        const std::string& timeframe, qint64 before_utc,
                                                        int count, const std::string& req_id,
                                                        const std::string& tag) override;
  bool request_history_before_broker(const std::string& full_symbol, const std::string& timeframe,
                                     qint64 before_broker_open_ts, int count, const std::string& req_id,
                                     const std::string& tag) override;
  std::optional<std::string> request_chart_sync_broker(const std::string& full_symbol,
                                                       const std::string& timeframe, qint64 broker_open_ts,
                                                       int limit, const std::string& sync_id) override;
  std::optional<std::string> request_chart_sync(const std::string& full_symbol, const std::string& timeframe,
                                                qint64 from_time, const std::string& tag,
                                                const std::string& sync_id, bool force,
                                                qint64 baseline_t) override;
  bool connect_history_before(QObject* context, ReplyHandler handler) override;
  bool connect_history_batch(QObject* context, ReplyHandler handler) override;
  bool connect_bars_snapshot(QObject* context, ReplyHandler handler) override;
  bool connect_snapshot_failed(QObject* context, FailureHandler handler) override;

 private:
  DpChartFeed& feed_;
};

}  // namespace vantrel::chart_replay
