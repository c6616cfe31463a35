// Putting a pair session's series on its panels: whole renders, live
// updates, the loading overlay, the live status line and the reload guard.
#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::chart_loading {

namespace pair_session_render_cpp {

// Gives JSON null when there is no view, the read fails or the view has no range; otherwise a
// two-element array such as [120.0, 320.0].
Json range_json(ChartViewPort* view) {
  if (!view) return Json();
  std::optional<std::pair<double, double>> range;
  capture("view_range", [&] { range = view->view_range(); });
  if (!range) return Json();
  return Json::array({range->first, range->second});
}

// Answers -1 when there is no view or the read fails, so a trace can tell an unknown count from 0,
// an empty chart.
qint64 count_of(ChartViewPort* view, bool current) {
  if (!view) return -1;
  qint64 count = -1;
  capture("candle count", [&] {
    count = current ? static_cast<qint64>(view->current_candles().size()) : view->all_candle_count();
  });
  return count;
}

}  // namespace pair_session_render_cpp

// Puts one whole series on one panel and answers true only when set_bars succeeded and returned
// true. No other captured step decides the outcome: if precision, context, drawings or alerts
// fail, the render still goes on. On false this method has not hidden the loading overlay.
bool PairSession::_render_snapshot_to_panel(ChartPanelPort& panel, const std::vector<Bar>& bars,
                                            bool reset_view, std::optional<int> panel_idx) {
  using namespace pair_session_render_cpp;
  const Json idx_json = panel_idx ? Json(*panel_idx) : Json();
  // The pair is checked before anything on the panel is changed, so a panel that has moved to
  // another pair keeps its own precision, context and bars.
  if (!panel_matches_session_pair(panel)) {
    trace_event("render_panel_skip_stale_pair", [&] {
      return Json{{"pair", pair_json()}, {"panel_idx", idx_json}};
    });
    return false;
  }
  ChartViewPort* view = nullptr;
  capture("view", [&] { view = panel.view(); });
  trace_event("render_panel_start", [&] {
    return Json{{"pair", pair_json()},
                {"panel_idx", idx_json},
                {"reset_view", reset_view},
                {"bars", summarize_bars(bars)},
                {"before_view_count", count_of(view, false)}};
  });
  // An empty series passes 0.0, which matches no price band in the default precision_for and so
  // gives 2 digits unless the symbol itself fixes them.
  const double last_close = bars.empty() ? 0.0 : bars.back().close;
  capture("precision", [&] {
    const Precision p = host.precision_for(full_symbol, last_close);
    panel.set_precision(p.digits, p.min_move);
  });
  capture("set_context", [&] {
    if (view) view->set_context(panel.symbol(), panel.timeframe());
  });
  // The view state is settled before the bars go in. A reset clears any pending state, so an
  // earlier one is not left waiting for the new series; otherwise the host applies its state for
  // this panel.
  if (reset_view) {
    capture("set_pending_view_state", [&] {
      if (view) view->set_pending_view_state(std::nullopt);
    });
  } else {
    capture("apply_view_state", [&] { host.apply_view_state_to_panel_obj(panel); });
  }
  capture("session time context", [&] { host.refresh_panel_session_time_context(panel); });
  const Result<bool> set = capture("render_panel set_bars", [&] { return panel.set_bars(bars); });
  // A failed call and a plain false are kept apart: the first is traced with its error text, the
  // second shows up as result false in the done trace.
  const bool result = set.ok && set.data;
  const std::string& error = set.error;
  if (!set.ok) {
    trace_event("render_panel_set_bars_exception", [&] {
      return Json{
          {"pair", pair_json()}, {"panel_idx", idx_json}, {"error", error}, {"bars", summarize_bars(bars)}};
    });
    return false;
  }
  trace_event("render_panel_set_bars_done", [&] {
    return Json{{"pair", pair_json()},
                {"panel_idx", idx_json},
                {"result", result},
                {"bars", summarize_bars(bars)},
                {"after_view_count", count_of(view, false)},
                {"after_current_count", count_of(view, true)},
                {"view_range", range_json(view)}};
  });
  if (!result) return false;
  // The host finds drawings by panel index, so a render without an index leaves them out.
  if (panel_idx) capture("apply_drawings", [&] { host.apply_drawings_to_panel(*panel_idx); });
  capture("set_loading", [&] { panel.set_loading(false); });
  // The default range is applied only now, after set_bars, because it has to be worked out against
  // the new series.
  if (reset_view) capture("reset_view_to_default", [&] { panel.reset_view_to_default(); });
  trace_event("render_panel_complete", [&] {
    return Json{{"pair", pair_json()},
                {"panel_idx", idx_json},
                {"reset_view", reset_view},
                {"after_reset_range", range_json(view)}};
  });
  capture("price alerts", [&] { host.refresh_price_alerts_for_symbol(panel.symbol()); });
  return true;
}

// Renders every current subscriber with a panel, each with its own reset_view, and does not stop
// at the first success. One success is enough to lift the reload guard on all panels; if none
// succeeds the guard stays as it was.
bool PairSession::_render_snapshot_to_all(const std::vector<Bar>& bars) {
  bool any = false;
  for (const Subscriber& sub : current_subscribers()) {
    if (sub.panel && _render_snapshot_to_panel(*sub.panel, bars, sub.reset_view, sub.idx)) any = true;
  }
  if (any) _set_reload_guard(false);
  return any;
}

// Takes the last bar as the newest, so callers must pass the bars in ascending order. An empty
// batch changes nothing, not even the overlay or the guard.
void PairSession::_apply_live_tail(const std::vector<Bar>& bars) {
  if (bars.empty()) return;
  const Bar& latest = bars.back();
  // Marked once before the loop, so the update is recorded even when no subscriber has a panel.
  host.mark_chart_live_update(full_symbol, timeframe);
  for (const Subscriber& sub : current_subscribers()) {
    ChartPanelPort* panel = sub.panel;
    if (!panel) continue;
    panel->apply_live_tail_updates(bars);
    panel->set_live_feed_status(display_symbol, timeframe, latest);
    panel->seed_live_countdown(display_symbol, timeframe, latest);
    panel->set_loading(false);
  }
  // The alerts are read from the store.
  capture("price alerts", [&] {
    // Runs once per batch, not once per panel, and on the last bar only: for closes 10, 12, 11 the
    // price passed is 11, with that bar's own high and low.
    host.maybe_check_price_alerts(display_symbol, latest.close, latest.time, latest.high, latest.low);
  });
  _set_reload_guard(false);
}

// While loading, the message argument is ignored in favour of the fixed text. The text is set on
// each panel, but the overlay is decided per subscriber, so one panel can be covered while another
// keeps its chart in sight.
void PairSession::_set_overlay(bool loading, const std::string& message) {
  const std::string text = loading ? std::string("Loading ...") : message;
  for (const Subscriber& sub : current_subscribers()) {
    if (!sub.panel) continue;
    const bool blocking = loading && !_subscriber_nonblocking_reload(sub);
    sub.panel->set_loading_message(text);
    sub.panel->set_loading(blocking);
  }
}

// Passes each panel its own symbol and timeframe, not the session's.
void PairSession::_set_live_status(const std::string& message, bool accept_live) {
  for (const Subscriber& sub : current_subscribers()) {
    if (!sub.panel) continue;
    sub.panel->reset_live_feed_status(sub.panel->symbol(), sub.panel->timeframe(), accept_live, message);
  }
}

void PairSession::_accept_live_status(const std::string& message) {
  _set_live_status(message.empty() ? std::string("waiting for first live pack...") : message, true);
}

void PairSession::_set_reload_guard(bool busy) {
  for (const Subscriber& sub : current_subscribers()) {
    if (!sub.panel) continue;
    sub.panel->set_reload_in_progress(busy, sub.panel->symbol(), sub.panel->timeframe());
  }
}

// A reload leaves the chart uncovered only if there is something on it to look at. The reason is
// trimmed and lowercased first, so " Reload " counts as well.
bool PairSession::_subscriber_nonblocking_reload(const Subscriber& sub) const {
  if (to_lower(trim(sub.last_reason)) != "reload" || !sub.panel) return false;
  return coordinator.panel_has_visible_chart_data(*sub.panel);
}

bool PairSession::_has_nonblocking_reload_subscriber() {
  for (const Subscriber& sub : current_subscribers()) {
    if (_subscriber_nonblocking_reload(sub)) return true;
  }
  return false;
}

// Turns a drawn candle back into a series bar by filling its missing times from one another. With
// time 0 and open_time_utc 300, both time and broker_open_ts become 300 if the latter was unset. A
// candle with neither chart time is refused.
std::optional<Bar> PairSession::_visible_candle_to_bar(const Bar& candle) {
  Bar bar = candle;
  qint64 t = bar.time > 0 ? bar.time : bar.open_time_utc;
  if (t <= 0) return std::nullopt;
  bar.time = t;
  if (bar.broker_open_ts <= 0) bar.broker_open_ts = t;
  if (bar.open_time_utc <= 0) bar.open_time_utc = t;
  if (bar.source.empty()) bar.source = "visible-reload";
  // Being confirmed, the bar is never picked out by _is_mature_unconfirmed_bar.
  bar.confirmed = true;
  return bar;
}

// Uses the first reloading subscriber whose view yields usable bars; series from several panels
// are not mixed. A failed read leaves the list empty and the search moves on to the next
// subscriber.
std::vector<Bar> PairSession::_visible_reload_snapshot() {
  for (const Subscriber& sub : current_subscribers()) {
    if (!_subscriber_nonblocking_reload(sub)) continue;
    std::vector<Bar> candles;
    capture("visible candles", [&] {
      if (ChartViewPort* view = sub.panel->view()) {
        candles = view->all_candles();
        // The drawn candles stand in only when the full set is empty.
        if (candles.empty()) candles = view->current_candles();
      }
    });
    std::vector<Bar> bars;
    for (const Bar& candle : candles) {
      if (auto bar = _visible_candle_to_bar(candle)) bars.push_back(*bar);
    }
    bars = history_confirmed_bars(_sanitize_bars(bars), "visible-reload");
    if (!bars.empty()) return bars;
  }
  return {};
}

// Falls back to 60 when the host call fails and lifts zero or negative answers to 1, so the gap
// and maturity checks have a positive step.
qint64 PairSession::_tf_seconds() const {
  qint64 seconds = 60;
  if (!capture("tf_seconds_for_bar_guard", [&] { seconds = host.tf_seconds_for_bar_guard(timeframe); }))
    return 60;
  return std::max<qint64>(1, seconds);
}

ChartPanelPort* PairSession::_panel_for_idx(int idx) {
  const Subscriber* sub = subscriber_at(idx);
  return sub ? sub->panel : nullptr;
}

const char* PairSession::_state_label() const {
  switch (state) {
    case SessionState::idle:
      return "Idle";
    case SessionState::render_local:
      return "Local render";
    case SessionState::preload_needed:
    case SessionState::stale_local:
    case SessionState::preloading:
      return "Preload";
    case SessionState::recover_needed:
    case SessionState::recovering:
      return "Recovery";
    case SessionState::live:
      return "Live";
    default:
      return "Loading";
  }
}

}  // namespace vantrel::chart_loading
