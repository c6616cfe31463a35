// History requests of the data-proxy feed: registration, the history API
// calls on the worker pool and their replies. The request operations and
// the fetch are still to come; until then every request is registered and
// refused at its start, so no caller waits on a reply that never comes.
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_history_executor.h"

namespace vantrel {

std::string DpChartFeed::_history_api_url(std::string_view endpoint, const Json& query) const {
  const std::string base = _api_base();
  if (base.empty()) return {};
  const std::string with_scheme = base.find("://") == std::string::npos ? "http://" + base : base;
  QUrl origin(QString::fromStdString(with_scheme));
  if (!origin.isValid() || origin.host().isEmpty()) return {};
  QUrl url;
  url.setScheme(origin.scheme().isEmpty() ? "http" : origin.scheme());
  url.setHost(origin.host());
  if (origin.port() > 0) url.setPort(origin.port());
  url.setPath("/api/proxy/history/v1/" + QString::fromUtf8(endpoint.data(), endpoint.size()) + "/");
  QUrlQuery q;
  if (query.is_object()) {
    for (auto it = query.begin(); it != query.end(); ++it) {
      if (it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) continue;
      q.addQueryItem(QString::fromStdString(it.key()), QString::fromStdString(to_text(*it)));
    }
  }
  url.setQuery(q);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string DpChartFeed::send_chart_handshake(std::string_view symbol, std::string_view timeframe, int count,
                                              std::string_view request_id) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty()) return {};
  auto request = std::make_shared<PendingRequest>();
  request->action = "preload";
  request->request_id = trim(request_id);
  if (request->request_id.empty())
    request->request_id = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  request->symbol = pair.first;
  request->timeframe = pair.second;
  request->limit = count == 0 ? 300 : std::max(1, count);
  request->tag = "init";
  _queue_history_api_request(request);
  return request->request_id;
}

bool DpChartFeed::snapshot_live_allowed(std::string_view, std::string_view) const { return true; }

void DpChartFeed::request_bars(std::string_view symbol, std::string_view timeframe, int count, std::string_view) {
  send_chart_handshake(symbol, timeframe, count);
}

void DpChartFeed::request_history_before(std::string_view, std::string_view, qint64, int, std::string_view,
                                         std::string_view) {}

void DpChartFeed::request_history_before_broker(std::string_view, std::string_view, qint64, int,
                                                std::string_view, std::string_view) {}

std::string DpChartFeed::request_history_before_utc(std::string_view, std::string_view, qint64, int,
                                                    std::string_view, std::string_view) {
  return {};
}

std::string DpChartFeed::request_sync(std::string_view symbol, std::string_view timeframe, qint64 open_time) {
  ChartSyncOptions options;
  options.tag = "sync";
  return request_chart_sync(symbol, timeframe, open_time, options);
}

std::string DpChartFeed::request_chart_sync(std::string_view symbol, std::string_view timeframe, qint64,
                                            const ChartSyncOptions& options) {
  return send_chart_handshake(symbol, timeframe, std::max(300, options.limit), options.sync_id);
}

std::string DpChartFeed::request_chart_sync_broker(std::string_view symbol, std::string_view timeframe, qint64,
                                                   int limit, std::string_view sync_id) {
  return send_chart_handshake(symbol, timeframe, std::max(300, limit), sync_id);
}

bool DpChartFeed::_queue_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  if (!_register_history_api_request(request)) return false;
  return _start_history_api_request(request);
}

bool DpChartFeed::_register_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  if (!request || request->request_id.empty()) return false;
  std::lock_guard lock(history_request_lock_);
  if (stop_) return false;
  if (static_cast<int>(pending_requests_.size()) >= history_request_max_pending_ &&
      !pending_requests_.count(request->request_id))
    return false;
  pending_requests_[request->request_id] = request;
  return true;
}

bool DpChartFeed::_start_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  if (!request) return false;
  _take_pending_history_request(request->request_id);
  return false;
}

std::shared_ptr<PendingRequest> DpChartFeed::_take_pending_history_request(std::string_view request_id) {
  std::lock_guard lock(history_request_lock_);
  if (stop_) return nullptr;
  auto it = pending_requests_.find(std::string(request_id));
  if (it == pending_requests_.end()) return nullptr;
  auto request = it->second;
  pending_requests_.erase(it);
  auto lane = history_request_latest_by_lane_.find({request->symbol, request->timeframe});
  if (lane != history_request_latest_by_lane_.end() && lane->second == request->request_id)
    history_request_latest_by_lane_.erase(lane);
  return request;
}

bool DpChartFeed::_history_request_is_active(const std::shared_ptr<PendingRequest>& request,
                                             std::optional<qint64> generation) const {
  if (!request) return false;
  std::lock_guard lock(history_request_lock_);
  if (stop_) return false;
  if (generation && *generation != history_request_generation_) return false;
  auto it = pending_requests_.find(request->request_id);
  return it != pending_requests_.end() && it->second == request;
}

Json DpChartFeed::get_stats() {
  std::lock_guard lock(lock_);
  const bool connected = !pair_connected_.empty() || !live_connected_.empty();
  std::set<FeedPair> targets;
  for (const auto& [id, pair] : chart_targets_by_id_) targets.insert(pair);
  const double now = clock_->wall_s();
  std::string line = "red";
  if (!live_connected_.empty()) {
    line = last_live_data_wall_ts_ > 0 && now - last_live_data_wall_ts_ <= 6.0 ? "green" : "yellow";
  } else if (connected) {
    line = "yellow";
  }
  return Json{{"connected", connected ? 1.0 : 0.0},
              {"requests", static_cast<double>(request_count_)},
              {"errors", static_cast<double>(error_count_)},
              {"bytes_up", static_cast<double>(bytes_up_)},
              {"bytes_down", static_cast<double>(bytes_down_)},
              {"bps_up", 0.0},
              {"bps_down", 0.0},
              {"last_latency_ms", last_latency_ms_},
              {"max_latency_ms", max_latency_ms_},
              {"stream_targets", static_cast<double>(targets.size())},
              {"source", source_name_},
              {"mode", mode_name_},
              {"last_error", last_error_},
              {"last_live_data_wall_ts", last_live_data_wall_ts_},
              {"last_live_data_kind", last_live_data_kind_},
              {"live_line_state", line},
              {"adaptive_produced", static_cast<double>(adaptive_produced_)},
              {"adaptive_consumed", static_cast<double>(adaptive_consumed_)},
              {"adaptive_coalesced", static_cast<double>(adaptive_coalesced_)},
              {"adaptive_pending_pairs", static_cast<double>(pending_live_tail_.size())},
              {"adaptive_flush_count", static_cast<double>(adaptive_flush_count_)},
              {"adaptive_last_flush_wall_ts", adaptive_last_flush_wall_ts_},
              {"adaptive_max_pairs_per_flush", static_cast<double>(adaptive_max_pairs_per_flush_)},
              {"adaptive_flush_interval_ms", static_cast<double>(push_coalesce_ms_)}};
}

}  // namespace vantrel
