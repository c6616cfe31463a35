#include "application/chart_loading/dp_feed_port.h"

#include <QObject>
#include <QString>

#include "application/chart_loading/coordinator.h"
#include "core/result.h"
#include "core/value_rules.h"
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
  return true;
}

void DpChartFeedPort::seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe,
                                        const std::optional<Bar>& bar) {
  feed_.seed_chart_anchor(full_symbol, timeframe, bar ? bar_to_json(*bar) : Json());
}

qint64 DpControlClock::latest_broker_time_msc() const {
  return control_.latest_broker_time_msc();
}

void connect_chart_feed(DpChartFeed& feed, DpLoadCoordinator& coordinator, QObject* context) {
  auto* c = &coordinator;
  QObject::connect(&feed, &DpChartFeed::history_batch, context,
                   [c](const QString& symbol, const QString& tf, const Json& payload) {
                     (void)capture("history_batch", [&] {
                       c->handle_history_batch(symbol.toStdString(), tf.toStdString(), payload);
                     });
                   });
  QObject::connect(&feed, &DpChartFeed::history_before, context,
                   [c](const QString& symbol, const QString& tf, const Json& payload) {
                     (void)capture("history_before", [&] {
                       c->handle_history_before(symbol.toStdString(), tf.toStdString(), payload);
                     });
                   });
  QObject::connect(&feed, &DpChartFeed::history_reset_required, context,
                   [c](const QString& symbol, const QString& tf, const Json&) {
                     (void)capture("history_reset_required", [&] {
                       c->handle_history_reset_required(symbol.toStdString(), tf.toStdString());
                     });
                   });
  QObject::connect(&feed, &DpChartFeed::live_tail_batch, context,
                   [c](const QString& symbol, const QString& tf, const Json& bars) {
                     (void)capture("live_tail_batch", [&] {
                       c->handle_live_tail(symbol.toStdString(), tf.toStdString(), bars);
                     });
                   });
  // The failure report that names its request, so a late failure of a
  // superseded bootstrap is told apart; older pages fail through
  // history_before.
  QObject::connect(&feed, &DpChartFeed::history_request_failed, context,
                   [c](const QString& symbol, const QString& tf, const Json& report) {
                     (void)capture("history_request_failed", [&] {
                       if (!report.is_object() || to_text(report.value("action", Json(""))) == "older")
                         return;
                       c->handle_snapshot_failed(symbol.toStdString(), tf.toStdString(),
                                                 to_text(report.value("reason", Json(""))),
                                                 to_text(report.value("request_id", Json(""))));
                     });
                   });
  QObject::connect(&feed, &DpChartFeed::provider_state_changed, context, [c](const Json& state) {
    (void)capture("provider_state_changed", [&] {
      if (!state.is_object() || to_text(state.value("kind", Json(""))) != "live_connection") return;
      c->handle_live_connection(to_text(state.value("symbol", Json(""))),
                                to_text(state.value("timeframe", Json(""))),
                                truthy(state.value("connected", Json(false))));
    });
  });
}

}  // namespace vantrel::chart_loading
