// A chart view's requests for older history: the load coordinator first,
// else the window's own queue that sends one older page at a time to the
// chart feed and gives up on it after a time-out.
#include <QTimer>

#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "feeds/dp_chart_feed.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace lazy_history_cpp {

constexpr int kDefaultLazyCount = 300;

std::string upper_timeframe(const std::string& timeframe) {
  const std::string tf = to_upper(trim(timeframe));
  return tf.empty() ? "M1" : tf;
}

}  // namespace lazy_history_cpp

void ChartLifecycle::report_lazy_load_error(int slot, const std::string& request_id) {
  ChartPanel* panel = panel_at(slot);
  if (!panel || !panel->view()) return;
  emit lazy_load_failed(slot, request_id);
  panel->view()->lazy_history().load_error(QString::fromStdString(request_id));
}

void ChartLifecycle::on_lazy_load_requested(int slot, const std::string& symbol, const std::string& timeframe,
                                            qint64 before_time, int count, const std::string& request_id) {
  using namespace lazy_history_cpp;
  const std::string tf = upper_timeframe(timeframe);
  const int asked = count > 0 ? count : kDefaultLazyCount;
  if (chart_loading::DpLoadCoordinator* coordinator = c_.data.coordinator()) {
    bool served = false;
    served = coordinator->handle_lazy_request(slot, symbol, tf, std::max<qint64>(0, before_time), asked,
                                              request_id);
    if (served) return;
  }
  queue_fallback_lazy_request(slot, symbol, tf, before_time, asked, request_id);
}

void ChartLifecycle::queue_fallback_lazy_request(int slot, const std::string& symbol,
                                                 const std::string& timeframe, qint64 before_time, int count,
                                                 const std::string& request_id) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  // The view waits for an answer to every request it made; each dropped
  // one gets an error so that it may ask again.
  const double now = c_.clock.wall_s();
  if (const auto it = lazy_pending_.find(slot);
      it != lazy_pending_.end() && now - it->second < lazy_pending_timeout_s_) {
    report_lazy_load_error(slot, request_id);
    return;
  }
  const std::string sym = to_upper(trim(symbol));
  const std::string tf = lazy_history_cpp::upper_timeframe(timeframe);
  const std::string full = sym.empty() ? std::string() : to_upper(c_.data.full_symbol(sym));
  if (sym.empty() || full.empty() || before_time <= 0) {
    report_lazy_load_error(slot, request_id);
    return;
  }
  std::string id = trim(request_id);
  if (id.empty()) id = "durir_lazy_" + std::to_string(c_.clock.wall_ms()) + "_" + std::to_string(slot);
  lazy_req_to_panel_[id] = slot;
  lazy_pending_[slot] = now;
  lazy_meta_[id] = LazyRequest{slot, full, tf, before_time, count > 0 ? count : 300};
  if (std::find(lazy_queue_.begin(), lazy_queue_.end(), id) == lazy_queue_.end()) lazy_queue_.push_back(id);
  pump_durir_lazy_queue();
}

void ChartLifecycle::pump_durir_lazy_queue() {
  if (!lazy_active_req_id_.empty()) return;
  while (!lazy_queue_.empty()) {
    const std::string id = lazy_queue_.front();
    lazy_queue_.pop_front();
    const auto meta = lazy_meta_.find(id);
    if (meta == lazy_meta_.end()) continue;
    const LazyRequest request = meta->second;
    if (request.full_symbol.empty() || request.timeframe.empty() || request.before_t <= 0) {
      lazy_meta_.erase(meta);
      lazy_req_to_panel_.erase(id);
      continue;
    }
    lazy_active_req_id_ = id;
    if (!c_.feed) {
      on_durir_lazy_request_timeout(id);
      return;
    }
    c_.feed->request_history_before(request.full_symbol, request.timeframe, request.before_t, request.count,
                                    id, "lazy");
    QTimer::singleShot(std::max(1000, lazy_request_timeout_ms_), this, [this, id] {
      guarded("_on_durir_lazy_request_timeout", [&] { on_durir_lazy_request_timeout(id); });
    });
    return;
  }
}

void ChartLifecycle::complete_durir_lazy_request(const std::string& request_id) {
  if (!request_id.empty() && request_id == lazy_active_req_id_) lazy_active_req_id_.clear();
  lazy_meta_.erase(request_id);
  lazy_req_to_panel_.erase(request_id);
  pump_durir_lazy_queue();
}

void ChartLifecycle::on_durir_lazy_request_timeout(const std::string& request_id) {
  if (request_id.empty() || request_id != lazy_active_req_id_) return;
  const int slot = lazy_request_slot(request_id);
  if (ChartPanel* panel = panel_at(slot)) {
    const auto meta = lazy_meta_.find(request_id);
    if (meta != lazy_meta_.end() &&
        to_upper(c_.data.full_symbol(panel->symbol().toStdString())) == meta->second.full_symbol &&
        lazy_history_cpp::upper_timeframe(panel->timeframe().toStdString()) == meta->second.timeframe)
      report_lazy_load_error(slot, request_id);
  }
  if (slot >= 0) lazy_pending_.erase(slot);
  complete_durir_lazy_request(request_id);
}

int ChartLifecycle::lazy_request_slot(const std::string& request_id) const {
  if (const auto meta = lazy_meta_.find(request_id); meta != lazy_meta_.end()) return meta->second.idx;
  if (const auto route = lazy_req_to_panel_.find(request_id); route != lazy_req_to_panel_.end())
    return route->second;
  return -1;
}

void ChartLifecycle::reset_lazy_state() {
  lazy_req_to_panel_.clear();
  lazy_pending_.clear();
  lazy_meta_.clear();
  lazy_queue_.clear();
  lazy_active_req_id_.clear();
}

}  // namespace vantrel
