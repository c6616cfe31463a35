/*
 * Links chart loading to the feed in both directions. Requests go out through DpChartFeedPort,
 * which converts bars and options to the forms the feed takes and passes them on. News comes back
 * once connect_chart_feed has tied the feed's signals to a listener. Each handler then runs under
 * capture and the outcome is dropped, so the feed does not learn whether the listener coped with
 * the news.
 */
#include "application/chart_loading/dp_feed_port.h"

#include <QObject>
#include <QString>

#include "core/result.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"

namespace vantrel::chart_loading {

std::string DpChartFeedPort::send_chart_handshake(const std::string& full_symbol,
                                                  const std::string& timeframe, int count,
                                                  const std::string& req_id) {
  return feed_.send_chart_handshake(full_symbol, timeframe, count, req_id);
}

std::string DpChartFeedPort::request_chart_sync_broker(const std::string& full_symbol,
                                                       const std::string& timeframe, qint64 broker_baseline,
                                                       int limit) {
  return feed_.request_chart_sync_broker(full_symbol, timeframe, broker_baseline, limit);
}

std::string DpChartFeedPort::request_chart_sync(const std::string& full_symbol, const std::string& timeframe,
                                                qint64 baseline, int limit, const ChartSyncOptions& options) {
  // Two types named ChartSyncOptions meet here, from different namespaces. The fields are copied
  // one by one, so a field added to the port's type has no effect until it is copied too. limit
  // comes from the parameter, not from options.
  vantrel::ChartSyncOptions sync;
  sync.limit = limit;
  sync.tag = options.tag;
  sync.resubscribe = options.resubscribe;
  sync.track_pending = options.track_pending;
  sync.force = options.force;
  sync.baseline_t = options.baseline_t;
  return feed_.request_chart_sync(full_symbol, timeframe, baseline, sync);
}

std::string DpChartFeedPort::request_history_before_broker(const std::string& full_symbol,
                                                           const std::string& timeframe,
                                                           qint64 before_broker_open_ts, int count,
                                                           const std::string& req_id,
                                                           const std::string& tag) {
  // Nothing this call returns is read. The id handed back is the one passed in, so an empty req_id
  // comes back empty, and the caller must choose an id by which it can match the reply.
  feed_.request_history_before_broker(full_symbol, timeframe, before_broker_open_ts, count, req_id, tag);
  return req_id;
}

void DpChartFeedPort::mark_stream_pending(const std::string& full_symbol, const std::string& timeframe) {
  feed_.mark_stream_pending(std::string_view(full_symbol), std::string_view(timeframe));
}

void DpChartFeedPort::mark_stream_ready(const std::string& full_symbol, const std::string& timeframe) {
  feed_.mark_stream_ready(std::string_view(full_symbol), std::string_view(timeframe));
}

bool DpChartFeedPort::seed_chart_tail(const std::string& full_symbol, const std::string& timeframe,
                                      const std::vector<Bar>& bars, int limit) {
  feed_.seed_chart_tail(full_symbol, timeframe, bars_to_json(bars), limit);
  // True means only that the tail was handed over; it is not an answer from the feed.
  return true;
}

void DpChartFeedPort::seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe,
                                        const std::optional<Bar>& bar) {
  // A missing bar goes out as a JSON null, not as an empty object.
  feed_.seed_chart_anchor(full_symbol, timeframe, bar ? bar_to_json(*bar) : Json());
}

qint64 DpControlClock::latest_broker_time_msc() const {
  return control_.latest_broker_time_msc();
}

// Empty defaults let a listener override just the news it uses; DpLoadCoordinator leaves these
// three as they are.
void ChartFeedListener::on_bars_snapshot(const QString&, const QString&, const Json&) {}
void ChartFeedListener::on_last_bar(const QString&, const QString&, const Json&) {}
void ChartFeedListener::on_durir_snapshot_failed(const QString&, const QString&, const QString&) {}

namespace dp_feed_port_cpp {

// The listener's handler for one of the feed's signals, under capture with the signal's name.
template <class... Args>
auto guarded(const char* name, ChartFeedListener* listener, void (ChartFeedListener::*handler)(Args...)) {
  // Holds name and listener as plain pointers, so both must stay valid as long as the connection;
  // the names used below are string literals. Args comes from the handler's own parameter types,
  // so const references are not turned into copies.
  return [name, listener, handler](Args... args) {
    (void)capture(name, [&] { (listener->*handler)(args...); });
  };
}

}  // namespace dp_feed_port_cpp

// Destroying context ends the connections, so it must not outlive the listener, and the handlers
// run in the context's thread. Call this once per listener: a second call connects again and
// delivers each piece of news twice.
void connect_chart_feed(DpChartFeed& feed, ChartFeedListener& listener, QObject* context) {
  using dp_feed_port_cpp::guarded;
  ChartFeedListener* l = &listener;
  QObject::connect(&feed, &DpChartFeed::history_batch, context,
                   guarded("history_batch", l, &ChartFeedListener::on_durir_history_batch));
  QObject::connect(&feed, &DpChartFeed::history_before, context,
                   guarded("history_before", l, &ChartFeedListener::on_history_before));
  QObject::connect(&feed, &DpChartFeed::history_reset_required, context,
                   guarded("history_reset_required", l, &ChartFeedListener::on_durir_history_reset_required));
  QObject::connect(&feed, &DpChartFeed::live_tail_batch, context,
                   guarded("live_tail_batch", l, &ChartFeedListener::on_live_tail_batch));
  QObject::connect(&feed, &DpChartFeed::history_request_failed, context,
                   guarded("history_request_failed", l, &ChartFeedListener::on_history_request_failed));
  QObject::connect(&feed, &DpChartFeed::provider_state_changed, context,
                   guarded("provider_state_changed", l, &ChartFeedListener::on_provider_state_changed));
  QObject::connect(&feed, &DpChartFeed::bars_snapshot, context,
                   guarded("bars_snapshot", l, &ChartFeedListener::on_bars_snapshot));
  QObject::connect(&feed, &DpChartFeed::last_bar, context,
                   guarded("last_bar", l, &ChartFeedListener::on_last_bar));
  QObject::connect(&feed, &DpChartFeed::snapshot_failed, context,
                   guarded("snapshot_failed", l, &ChartFeedListener::on_durir_snapshot_failed));
}

}  // namespace vantrel::chart_loading
