/*
 * Passes replay's history requests on to the chart feed and brings the feed's Qt signals back as
 * plain callbacks with std::string arguments. A request's return value tells about the request
 * alone; the bars arrive later through whichever handlers were connected, so those need to be in
 * place before the first request. Nothing is filtered here: a handler hears the signal for every
 * symbol and request, and has to pick out its own.
 */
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
  // This call yields no result to pass on, so the true below means that the request was handed
  // over, not that a reply will come.
  feed_.request_history_before_broker(full_symbol, timeframe, before_broker_open_ts, count, req_id, tag);
  return true;
}

std::optional<std::string> DpReplayHistoryFeed::request_chart_sync_broker(const std::string& full_symbol,
                                                                          const std::string& timeframe,
                                                                          qint64 broker_open_ts, int limit,
                                                                          const std::string& sync_id) {
  return feed_.request_chart_sync_broker(full_symbol, timeframe, broker_open_ts, limit, sync_id);
}

std::optional<std::string> DpReplayHistoryFeed::request_chart_sync(const std::string& full_symbol,
                                                                   const std::string& timeframe,
                                                                   qint64 from_time, const std::string& tag,
                                                                   const std::string& sync_id, bool force,
                                                                   qint64 baseline_t) {
  // Options not set here keep the defaults of ChartSyncOptions.
  ChartSyncOptions options;
  options.tag = tag;
  options.sync_id = sync_id;
  options.force = force;
  options.baseline_t = baseline_t;
  return feed_.request_chart_sync(full_symbol, timeframe, from_time, options);
}

namespace history_feed_cpp {

// The signal's type is a template parameter so that the three signals carrying a symbol, a
// timeframe and a Json share this code.
template <class Signal>
bool connect_reply(DpChartFeed& feed, Signal signal, QObject* context,
                   ReplayHistoryFeed::ReplyHandler handler) {
  // An empty handler is refused now because calling it when the signal fires would throw
  // std::bad_function_call.
  if (!context || !handler) return false;
  // The context bounds the connection's life: Qt drops it when that object is destroyed, so a
  // handler may use the context without disconnecting first. The lambda owns the handler, since
  // the parameter is gone once this returns.
  return bool(QObject::connect(
      &feed, signal, context,
      [handler = std::move(handler)](const QString& symbol, const QString& timeframe, const Json& reply) {
        handler(symbol.toStdString(), timeframe.toStdString(), reply);
      }));
}

}  // namespace history_feed_cpp

// Every successful call adds another connection, so connecting the same handler twice makes it run
// twice per signal. The same holds for the other connect methods.
bool DpReplayHistoryFeed::connect_history_before(QObject* context, ReplyHandler handler) {
  return history_feed_cpp::connect_reply(feed_, &DpChartFeed::history_before, context, std::move(handler));
}

bool DpReplayHistoryFeed::connect_history_batch(QObject* context, ReplyHandler handler) {
  return history_feed_cpp::connect_reply(feed_, &DpChartFeed::history_batch, context, std::move(handler));
}

bool DpReplayHistoryFeed::connect_bars_snapshot(QObject* context, ReplyHandler handler) {
  return history_feed_cpp::connect_reply(feed_, &DpChartFeed::bars_snapshot, context, std::move(handler));
}

// Connects by itself because this signal's third argument is a message text, not the Json that
// connect_reply's lambda takes.
bool DpReplayHistoryFeed::connect_snapshot_failed(QObject* context, FailureHandler handler) {
  if (!context || !handler) return false;
  return bool(QObject::connect(&feed_, &DpChartFeed::snapshot_failed, context,
                               [handler = std::move(handler)](const QString& symbol, const QString& timeframe,
                                                              const QString& message) {
                                 handler(symbol.toStdString(), timeframe.toStdString(),
                                         message.toStdString());
                               }));
}

}  // namespace vantrel::chart_replay
