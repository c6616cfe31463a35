#pragma once
// The older-history requests replay asks of a chart feed and their replies.
// A feed that lacks a request answers "not offered" by default, so the
// history materializer reads what the active feed can do instead of
// assuming it.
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
  using ReplyHandler =
      std::function<void(const std::string& symbol, const std::string& timeframe, const Json& reply)>;

  virtual ~ReplayHistoryFeed() = default;

  virtual bool offers_history_before_utc() const { return false; }
  virtual bool offers_history_before_broker() const { return false; }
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
  // Hands every older-history reply to the handler on the context's thread
  // while the context lives (at once when the feed answers on that thread);
  // false when the feed cannot.
  virtual bool connect_history_before(QObject* context, ReplyHandler handler) {
    (void)context, (void)handler;
    return false;
  }
};

// The data-proxy feed, and the Darid-Izor feed deriving from it: both
// requests and the `history_before` signal.
class DpReplayHistoryFeed final : public ReplayHistoryFeed {
 public:
  explicit DpReplayHistoryFeed(DpChartFeed& feed) : feed_(feed) {}

  bool offers_history_before_utc() const override { return true; }
  bool offers_history_before_broker() const override { return true; }
  std::optional<std::string> request_history_before_utc(const std::string& full_symbol,
                                                        const std::string& timeframe, qint64 before_utc,
                                                        int count, const std::string& req_id,
                                                        const std::string& tag) override;
  bool request_history_before_broker(const std::string& full_symbol, const std::string& timeframe,
                                     qint64 before_broker_open_ts, int count, const std::string& req_id,
                                     const std::string& tag) override;
  bool connect_history_before(QObject* context, ReplyHandler handler) override;

 private:
  DpChartFeed& feed_;
};

}  // namespace vantrel::chart_replay
