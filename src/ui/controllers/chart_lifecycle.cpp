/*
 * Routes chart load requests for a slot index to the host, which does the actual work. The two
 * load entry points go back through the host's own functions, while reload_chart_data here picks
 * one route: attach queue, plain clear, coordinator or init queue. capture keeps a throwing load
 * from reaching the caller.
 */
#include "ui/controllers/chart_lifecycle.h"

#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

ChartLifecycleController::ChartLifecycleController(ChartLifecycleHost& host, ChartLifecycleConfig config)
    : host_(host), config_(config) {}

void ChartLifecycleController::load_panel_data(int idx, const std::string& reason) {
  capture("ChartLifecycleController.load_panel_data",
          [&] { host_.reload_chart_data(idx, true, true, reason.empty() ? "load" : reason); });
}

void ChartLifecycleController::on_load_data(int idx) {
  capture("ChartLifecycleController.on_load_data", [&] {
    if (host_.loader_active()) {
      host_.load_panel_data(idx, "reload");
    } else {
      host_.queue_durir_init_load(idx, true, true);
    }
  });
}

void ChartLifecycleController::reload_chart_data(int idx, bool reset_view, bool clear_existing,
                                                 const std::string& reason) {
  if (idx < 0 || idx >= host_.chart_panel_count()) return;
  bool has_body = true;
  // A failed check goes on as if the body were there.
  (void)capture("ChartLifecycleController.has_chart_body",
                [&] { has_body = host_.panel_has_chart_body(idx); });
  if (!has_body) {
    (void)capture("ChartLifecycleController.queue_panel_body_attach",
                  [&] { host_.queue_panel_body_attach(idx, reset_view, clear_existing, reason); });
    return;
  }
  // Comes after the body check, so a slot sent to the attach queue gets no pause.
  if (reset_view) host_.suspend_lazy_history(idx, RESET_VIEW_LAZY_PAUSE_MS);
  const bool ok = static_cast<bool>(capture("ChartLifecycleController.reload_chart_data", [&] {
    const std::string full = to_upper(host_.panel_full_symbol(idx));
    std::string tf = to_upper(trim(host_.panel_timeframe(idx)));
    if (tf.empty()) tf = "M1";
    // Tested before the loader, so no candles are asked for even when a coordinator is active.
    if (config_.candle_loading_disabled) {
      host_.clear_panel_chart(idx, reset_view, full, tf);
      return;
    }
    if (host_.loader_active()) {
      host_.coordinator_load_panel(idx, reset_view, clear_existing, reason.empty() ? "reload" : reason);
      return;
    }
    host_.queue_durir_init_load(idx, reset_view, clear_existing);
  }));
  // The flag is cleared only when a step above threw; after a normal start it is left alone here.
  if (!ok) host_.set_panel_loading(idx, false);
}

}  // namespace vantrel
