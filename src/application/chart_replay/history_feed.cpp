#include "application/chart_replay/history_feed.h"

#include <utility>

#include "feeds/dp_chart_feed.h"

namespace vantrel::chart_replay {

std::optional<std::string> DpReplayHistoryFeed::request_history_before_utc(const std::string& full_symbol,
                                                                           const std::string& timeframe,
                                                                           qint64 before_utc, int count,
                                                                           const std::string& req_id,
                                                                           const std::string& tag) {
  return feed_.request_history_before_utc(full_symbol, timeframe, before_utc, count, req_id, tag);
}

bool DpReplayHistoryFeed::request_history_before_broker(const std::string& full_symbol,
                                                        const std::string& timeframe,
                                                        qint64 before_broker_open_ts, int count,
                                                        const std::string& req_id, const std::string& tag) {
  feed_.request_history_before_broker(full_symbol, timeframe, before_broker_open_ts, count, req_id, tag);
  return true;
}

bool DpReplayHistoryFeed::connect_history_before(QObject* context, ReplyHandler handler) {
  if (!context || !handler) return false;
  return bool(QObject::connect(
      &feed_, &DpChartFeed::history_before, context,
      [handler = std::move(handler)](const QString& symbol, const QString& timeframe, const Json& reply) {
        handler(symbol.toStdString(), timeframe.toStdString(), reply);
      }));
}

}  // namespace vantrel::chart_replay
