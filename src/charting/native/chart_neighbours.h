#pragma once
// What the chart view asks of the families that share its widget: the
// drawing tools not built into it yet, the drawing-tool template store, the
// trade overlays and the replay coordinator. Each has a default that does
// nothing, so the view works on its own and the real families plug in with
// set_drawing_tools / set_drawing_tool_templates / set_trade_overlays /
// set_chart_replay_delegate.
#include <QtGlobal>

#include <QPointF>
#include <QString>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QCursor;
class QGraphicsItem;

class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QMouseEvent;

namespace vantrel::plot {
class MouseClickEvent;
}

namespace vantrel::charting {

// A hover point: plot x (bar index units), price and the bar time.
struct ChartHoverPoint {
  double plot_x = 0.0;
  double price = 0.0;
  qint64 time = 0;
};
class NativeChartView;

class ChartDrawingTools {
 public:
  virtual ~ChartDrawingTools() = default;
  // A drawing move, footprint drag or trend-shift edit is under way.
  virtual bool gesture_active() const { return false; }
  // A selection refresh, drawings refresh or drawings-only emission waits.
  virtual bool refresh_pending() const { return false; }
  virtual void show_level_band_overlays() {}
  // The window went inactive or was minimised: moves and duplicates end.
  virtual void reset_for_window_transition() {}
  // The drawing steps of the chart's input routing, after the chart's own
  // steps; true when the event was consumed.
  virtual bool handle_viewport_mouse(QMouseEvent* event) {
    Q_UNUSED(event);
    return false;
  }
  virtual bool handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
    Q_UNUSED(event);
    return false;
  }
  virtual bool handle_click(plot::MouseClickEvent& event) {
    Q_UNUSED(event);
    return false;
  }
};

// What a new drawing may inherit from the template store: nothing until the
// store is installed.
class DrawingToolTemplates {
 public:
  virtual ~DrawingToolTemplates() = default;
  // The settings of the kind's remembered template in the current template
  // mode, or null (a remembered template that is gone is forgotten).
  virtual Json last_template_settings(const std::string& kind, const QString& theme) {
    Q_UNUSED(kind);
    Q_UNUSED(theme);
    return Json();
  }
  // The kind's last used settings as stored text, or empty.
  virtual std::string last_settings(const std::string& kind) {
    Q_UNUSED(kind);
    return {};
  }
  virtual std::string last_settings(const std::string& kind, const std::string& mode) {
    Q_UNUSED(mode);
    return last_settings(kind);
  }

  // The store itself, for a kind (trimmed, lower-cased) in a template mode
  // ("light" or "dark"). Replies are the store's JSON texts; writes that
  // fail are dropped.
  virtual std::string list_templates(const std::string& kind, const std::string& mode) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
    return "[]";
  }
  virtual std::string save_template(const std::string& kind, const std::string& mode, const std::string& name,
                                    const std::string& settings_json) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
    Q_UNUSED(name);
    Q_UNUSED(settings_json);
    return R"({"ok": false})";
  }
  virtual void delete_template(long long template_id) { Q_UNUSED(template_id); }
  virtual void update_template(long long template_id, const std::string& settings_json) {
    Q_UNUSED(template_id);
    Q_UNUSED(settings_json);
  }
  virtual void set_last_settings(const std::string& kind, const std::string& mode,
                                 const std::string& settings_json) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
    Q_UNUSED(settings_json);
  }
  virtual void clear_last_settings(const std::string& kind, const std::string& mode) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
  }
  virtual long long last_template_id(const std::string& kind, const std::string& mode) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
    return 0;
  }
  // 0 forgets the kind's template.
  virtual void set_last_template_id(const std::string& kind, const std::string& mode, long long template_id) {
    Q_UNUSED(kind);
    Q_UNUSED(mode);
    Q_UNUSED(template_id);
  }
};

// One profit-badge update as the trade-rays manager hands it over: views
// into its memory, good for the call.
struct ProfitBadgeUpdate {
  std::string_view id, uid, account_key;
  long long ticket = 0;
  // profitBadgeText, profitBadgeFill, profitBadgeStroke, profitBadgeTextColor
  std::string_view values[4];
};
// The badges payload those updates stand for.
Json profit_badge_updates_payload(std::span<const ProfitBadgeUpdate> updates);

// The open-position lines as the trade-rays manager hands them over: the
// shapes it built, each shared (never changed) while its row stays the same.
struct TradePositionShapes {
  long long version = 1;
  std::vector<std::shared_ptr<const Json>> shapes;
};
// The positions payload those shapes stand for.
Json trade_position_shapes_payload(const TradePositionShapes& given);

class ChartTradeOverlays {
 public:
  virtual ~ChartTradeOverlays() = default;
  // The open-position lines payload (JSON text or a mapping) and the
  // profit-badge updates the trade-rays manager pushes.
  virtual void set_trade_positions_state(const Json& state, bool silent) {
    Q_UNUSED(state);
    Q_UNUSED(silent);
  }
  // The same lines not written as a payload; by default handed to the
  // payload's reader as their mapping.
  virtual void set_trade_position_shapes(const TradePositionShapes& given, bool silent);
  virtual void set_trade_position_profit_badges(const Json& state) { Q_UNUSED(state); }
  // The same updates not written as a payload; by default handed to the
  // payload's reader as their mapping.
  virtual void set_trade_position_profit_badge_updates(std::span<const ProfitBadgeUpdate> updates);
  // Compact JSON of the held payload.
  virtual std::string export_trade_positions_state() const {
    return R"({"v":1,"engine":"native-trade","shapes":[]})";
  }
  // What the drawing tools ask while a pending order's stop loss or take
  // profit moves: the price kept on its side of the order (nothing for a
  // price that is not finite) and the line's live text.
  virtual std::optional<double> pending_constrain_level_price(const Json& shape, double price) const {
    Q_UNUSED(shape);
    if (!std::isfinite(price)) return std::nullopt;
    return price;
  }
  // Without the trade side a line keeps its text.
  virtual std::string pending_level_live_label(const Json& shape, double price) const {
    Q_UNUSED(price);
    const Json& style = json_member(shape, "style");
    const Json& text = json_member(style, "text");
    return text.is_string() ? text.get<std::string>() : std::string();
  }
  virtual void update_pending_level_live_style(Json& shape, double price) const {
    Q_UNUSED(shape);
    Q_UNUSED(price);
  }
  virtual void render_trade_positions() {}
  // Closed-trade overlays follow the bar positions after the index is rebuilt.
  virtual void refresh_history_trade_overlays() {}
  // The Trade History's records for this chart (an empty list clears it),
  // and forgetting them.
  virtual void set_history_trade_overlays(const Json& records) { Q_UNUSED(records); }
  virtual void clear_history_trade_overlays() {}
  virtual void refresh_managed_trade_overlays(bool force) { Q_UNUSED(force); }

  // Shift disarms the one-click trade tool, Escape cancels trade gestures;
  // true when the key was consumed.
  virtual bool handle_key(QKeyEvent* event) {
    Q_UNUSED(event);
    return false;
  }
  // The trade steps of the chart's input routing; true when consumed.
  virtual bool handle_viewport_mouse(QMouseEvent* event) {
    Q_UNUSED(event);
    return false;
  }
  virtual bool handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
    Q_UNUSED(event);
    return false;
  }
  // A one-click trade drag, bracket drag, measuring ruler or a moving
  // trade line is under way.
  virtual bool gesture_active() const { return false; }
  // Besides those, a shown parallel stop line keeps the time axis still.
  virtual bool blocks_time_axis_drag() const { return gesture_active(); }
  // The chart panel's trade tools: the one-click trade tool armed with the
  // panel's order type, and the parallel stop line shown, removed, or
  // removed without announcement.
  virtual void set_magic_trade_mode(bool enabled, const QString& order_type) {
    Q_UNUSED(enabled);
    Q_UNUSED(order_type);
  }
  virtual void set_parallel_trade_mode(bool enabled) { Q_UNUSED(enabled); }
  virtual void clear_parallel_trade_draft() {}
  // The view is hidden or goes away: an application cursor it pushed is popped.
  virtual void release_trade_cursor() {}
  virtual bool on_movable_line(const QPointF& scene_pos) const {
    Q_UNUSED(scene_pos);
    return false;
  }
  virtual void render_trade_lines() {}
  virtual void reset_for_window_transition() {}
  virtual void refresh_action_overlays() {}
  virtual void refresh_trade_cursor() {}
  // The one-click trade cursor while that mode is on, else null; drawings
  // under it show it and leave the mouse to the trade tool.
  virtual const QCursor* active_trade_tool_cursor() const { return nullptr; }
  // Scene items of the trade side that the drawing purge leaves alone.
  virtual std::vector<QGraphicsItem*> tracked_scene_items() const { return {}; }
  // The root items and action overlays of the open-position overlays: a
  // press on one of them (or a child) is on a trade position.
  virtual std::vector<QGraphicsItem*> trade_position_hit_items() const { return {}; }
  // The action overlay of a managed trade line, added to the scene by the
  // caller; null when there is none.
  virtual QGraphicsItem* make_managed_trade_action_item(NativeChartView& view, const std::string& shape_id) {
    Q_UNUSED(view);
    Q_UNUSED(shape_id);
    return nullptr;
  }
  // The drawing render pass shows or hides a drawing's action overlay; a
  // shown one is laid out again in the view's theme.
  virtual void apply_managed_trade_action_item_state(QGraphicsItem* item, bool visible);
  // The open-position line with that id, or null.
  virtual Json open_position_line(const std::string& shape_id) const {
    Q_UNUSED(shape_id);
    return Json();
  }
};

// The replay coordinator, as the view reaches it while it drives a replay.
// A call that throws counts as failed: the view falls back to its own
// behaviour for play, speed and close.
class ChartReplayDelegate {
 public:
  virtual ~ChartReplayDelegate() = default;
  virtual bool select_replay_start_from_view(NativeChartView* view, qint64 start_time) {
    Q_UNUSED(view);
    Q_UNUSED(start_time);
    return false;
  }
  virtual void toggle_play_from_view() {}
  virtual bool step_forward_from_view() { return false; }
  virtual bool step_back_from_view() { return false; }
  virtual void set_speed_from_view(int speed) { Q_UNUSED(speed); }
  virtual void request_stop_from_view() {}
};

}  // namespace vantrel::charting
