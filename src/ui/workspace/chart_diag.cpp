// Where chart data comes from and how fast: the reload, snapshot and live
// marks of the status bar's diagnostics, the feed's connectivity and
// provider state, and the refresh that makes the data-proxy feed the
// active one and re-attaches or reloads every chart.
#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/chart_source_router.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/proxy_chart_feed.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_diagnostics.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"

namespace vantrel {

namespace chart_diag_cpp {

constexpr const char* kSourceDisplay = "RURE";
constexpr const char* kSourceReason = "history on-demand via da_ravo_vivur";

std::pair<std::string, std::string> pair_key(const std::string& full_symbol, const std::string& timeframe) {
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  return {to_upper(trim(full_symbol)), tf};
}

ChartSourceDecision active_decision() {
  return {CHART_SOURCE_VANTREL_SERVER, kSourceDisplay, kSourceReason, false};
}

}  // namespace chart_diag_cpp

// ---- marks

void ChartLifecycle::mark_chart_reload_started(const std::string& full_symbol, const std::string& timeframe) {
  const auto key = chart_diag_cpp::pair_key(full_symbol, timeframe);
  if (key.first.empty()) return;
  const double now = c_.clock.monotonic_s();
  chart_reload_started_[key] = now;
  chart_diag()["last_reload_started_at"] = now;
}

void ChartLifecycle::forget_chart_reload_started(const std::string& full_symbol,
                                                 const std::string& timeframe) {
  chart_reload_started_.erase(chart_diag_cpp::pair_key(full_symbol, timeframe));
}

void ChartLifecycle::mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                                 std::size_t bar_count) {
  const auto key = chart_diag_cpp::pair_key(full_symbol, timeframe);
  if (key.first.empty()) return;
  double start = 0.0;
  if (const auto it = chart_reload_started_.find(key); it != chart_reload_started_.end()) {
    start = it->second;
    chart_reload_started_.erase(it);
  }
  const double elapsed_ms = start > 0 ? std::max(0.0, (c_.clock.monotonic_s() - start) * 1000.0) : 0.0;
  Json& diag = chart_diag();
  diag["last_snapshot_ms"] = elapsed_ms;
  diag["last_snapshot_symbol"] = display_symbol_from_full(key.first);
  diag["last_snapshot_tf"] = key.second;
  diag["last_snapshot_count"] = static_cast<qint64>(bar_count);
  c_.diagnostics.refresh_chart_diag_labels();
}

void ChartLifecycle::mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe) {
  const auto key = chart_diag_cpp::pair_key(full_symbol, timeframe);
  Json& diag = chart_diag();
  const double now = c_.clock.monotonic_s();
  const double last = to_finite(diag.value("last_live_at", Json(0.0))).value_or(0.0);
  diag["last_live_gap_ms"] = last > 0 ? std::max(0.0, (now - last) * 1000.0) : 0.0;
  diag["last_live_at"] = now;
  diag["last_live_symbol"] = display_symbol_from_full(key.first);
  diag["last_live_tf"] = key.second;
  c_.diagnostics.refresh_chart_diag_labels();
}

// ---- the active feed

bool ChartLifecycle::chart_feed_connected() {
  if (!c_.feed) return false;
  const Json stats = c_.feed->get_stats();
  if (!stats.is_object()) return false;
  return to_finite(stats.value("connected", Json(0.0))).value_or(0.0) > 0.5;
}

void ChartLifecycle::on_chart_provider_state(const QObject* source, const Json& payload) {
  if (!c_.feed || source != c_.feed || !payload.is_object()) return;
  if (to_lower(trim(to_text(payload.value("kind", Json(""))))) != "live_connection" || !c_.data.coordinator())
    return;
  std::string tf = to_upper(trim(to_text(payload.value("timeframe", Json("")))));
  if (tf.empty()) tf = "M1";
  c_.data.coordinator()->handle_live_connection(to_upper(to_text(payload.value("symbol", Json("")))), tf,
                                                truthy(payload.value("connected", Json(false))));
}

void ChartLifecycle::refresh_active_chart_feed(bool reload_charts, bool force_reload_charts) {
  const ChartSourceDecision decision = chart_diag_cpp::active_decision();
  const void* desired = c_.feed ? static_cast<const void*>(c_.feed) : active_feed_;
  const void* previous = active_feed_;
  const std::string previous_key =
      active_source_key_.empty() ? CHART_SOURCE_VANTREL_SERVER : active_source_key_;
  active_feed_ = desired;
  active_source_key_ = decision.key;
  c_.diagnostics.set_chart_source_decision(decision);
  Json& diag = chart_diag();
  if (desired != previous || decision.key != previous_key) {
    diag["source_switches"] = to_whole_int(diag.value("source_switches", Json(0))).value_or(0) + 1;
    diag["last_switch_at"] = c_.clock.wall_s();
  }
  diag["source_key"] = decision.key;
  diag["source_display"] = decision.display;
  diag["source_reason"] = decision.reason;
  c_.diagnostics.refresh_chart_diag_labels();
  if (c_.proxy_feed) {
    c_.proxy_feed->set_stream_targets(Json::array(), 0);
    c_.proxy_feed->set_poll_targets({}, 0, 1000);
  }
  if (!reload_charts) {
    c_.data.update_stream_targets();
    return;
  }
  for (int slot = 0; slot < static_cast<int>(c_.panels.size()); ++slot) {
    if (force_reload_charts) {
      reload_chart_data(slot, false, true, "darid-izor-account-activation");
    } else if (!attach_live_feed_to_loaded_panel(slot, true)) {
      reload_chart_data(slot, false, false, "source-change");
    }
  }
}

}  // namespace vantrel
