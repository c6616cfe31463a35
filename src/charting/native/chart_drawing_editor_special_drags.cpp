// Two drags beyond the plain item drags. The Shift edit of one trend end
// goes on in place while the pointer keeps near the 45-degree line; once it
// strays, a trend draft takes the rest of the drag (the trend's own items
// hidden) and the release writes it back. The footprint drag moves a
// Fibonacci or risk-reward drawing whose guide line is hidden from a press
// near its primary level, Ctrl copying it.
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_interaction_policy.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"

namespace vantrel::charting {
namespace chart_drawing_editor_special_drags_cpp {

// Within this many scene pixels an end has not moved.
constexpr double kTrendEndThresholdPx = 3.0;

bool is_fib_or_rr(const Json& shape) {
  const std::string kind = folded_kind(record_field(shape, "type"));
  return kind == "fib" || kind == "rr";
}

std::optional<QPointF> point_of(const Json& pair) {
  if (!pair.is_array() || pair.size() < 2) return std::nullopt;
  const std::optional<double> x = to_finite(pair[0]), y = to_finite(pair[1]);
  if (!x || !y) return std::nullopt;
  return QPointF(*x, *y);
}

}  // namespace chart_drawing_editor_special_drags_cpp

namespace ncvsd = chart_drawing_editor_special_drags_cpp;

// --- Trend edit handed to a draft ------------------------------------------------------------

Json ChartDrawingEditor::_active_trend_shift_edit_session(const std::string& shape_id) const {
  const std::string id = trim(shape_id);
  return active_trend_shift_edit_session(trend_shift_edit_session_, id.empty() ? Json() : Json(id));
}

// Asked on every live step of a trend after its in-place snap, which moved
// the item onto the 45-degree line: the live values are where the pointer
// put the ends, so the distances say how far it strayed from that line.
bool ChartDrawingEditor::_maybe_begin_trend_shift_edit_session(const std::string& shape_id, double live_x1,
                                                               double live_p1, double live_x2,
                                                               double live_p2) {
  const std::string id = trim(shape_id);
  if (id.empty()) return false;
  if (!_active_trend_shift_edit_session(id).is_null()) return true;
  const Json* shape = shape_by_id(id);
  if (!shape) return false;
  const auto x_of = [&](const char* key) {
    return bars_.plot_x_for_time(to_number_or(record_field(*shape, key), 0.0), false);
  };
  const auto p_of = [&](const char* key) { return to_number_or(record_field(*shape, key), 0.0); };
  const double d1 = _view_point_scene_distance(x_of("t1"), p_of("p1"), live_x1, live_p1);
  const double d2 = _view_point_scene_distance(x_of("t2"), p_of("p2"), live_x2, live_p2);
  const TrendShiftBeginPlan plan = trend_shift_begin_plan(
      Json(id), trend_shift_edit_session_, Json(selected_drawing_id_), Json(moving_drawing_id_),
      bool(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier), *shape, live_x1, live_p1, live_x2,
      live_p2, d1, d2, [this](double x) -> std::optional<long long> {
        if (!std::isfinite(x)) return std::nullopt;
        return bars_.time_for_plot_x(x, false);
      });
  if (plan.action == "existing") return true;
  if (plan.action != "begin") return false;
  trend_shift_edit_session_ = plan.session;
  draft_shape_ = plan.draft_shape;
  _set_drawing_items_visible(id, false);
  // The hidden item still follows the scene's drag until the release; it
  // must not report that as an edit.
  if (const auto it = drawing_items_.find(id); it != drawing_items_.end())
    if (auto* roi = graphics_cast<plot::ROI>(it->second.item)) roi->blockSignals(true);
  _set_draft_mouse_lock(true);
  render_draft_preview();
  return true;
}

bool ChartDrawingEditor::finish_trend_shift_edit_session() {
  const Json session = _active_trend_shift_edit_session();
  if (session.is_null()) return false;
  const std::string id = trimmed_field(session, "shape_id");
  Json* shape = shape_by_id(id);
  // The step starts from the trend as its move began: the in-place snap
  // before the hand-over already wrote into the payload.
  const auto origin_it = drawing_move_origin_shapes_.find(id);
  const Json origin = origin_it != drawing_move_origin_shapes_.end() ? origin_it->second
                      : shape                                        ? *shape
                                                                     : Json();
  const TrendShiftFinishPlan plan = trend_shift_finish_plan(
      session, origin, draft_shape_,
      [this](const Json& left, const Json& right) { return _values_equivalent(left, right); });
  SharedDrawingsHistoryEntry before;
  if (plan.changed) before = drawing_move_origin_entry_ ? drawing_move_origin_entry_ : history_.make_entry();
  if (shape && plan.updated_shape.is_object()) *shape = plan.updated_shape;
  draft_shape_ = Json();
  _clear_draft_preview();
  _set_draft_mouse_lock(false);
  trend_shift_edit_session_ = Json();
  moving_drawing_id_.clear();
  drawing_move_origin_shapes_.erase(id);
  drawing_move_origin_entry_.reset();
  drawings_render_deferred_while_moving_ = false;
  selected_drawing_id_ = shape ? id : std::string();
  if (plan.changed)
    _record_drawings_action("update", std::move(before), history_.make_entry(),
                            Json{{"shape_id", id}, {"shape_type", "trend"}});
  render_drawings();
  if (plan.changed) emit_drawings_state();
  view_.clear_chart_interaction_if_idle();
  return true;
}

// An edited end brought back within the threshold of where it was is not
// snapped, as in place.
bool ChartDrawingEditor::_trend_shift_draft_end_unmoved(qint64 time, double price) const {
  const Json session = _active_trend_shift_edit_session();
  if (session.is_null()) return false;
  const std::string id = trimmed_field(session, "shape_id");
  const auto origin_it = drawing_move_origin_shapes_.find(id);
  const Json* origin = origin_it != drawing_move_origin_shapes_.end() ? &origin_it->second : shape_by_id(id);
  if (!origin) return false;
  const bool first = trimmed_field(session, "moving_endpoint") == "p1";
  const double x =
      bars_.plot_x_for_time(to_number_or(record_field(*origin, first ? "t1" : "t2"), 0.0), false);
  const double p = to_number_or(record_field(*origin, first ? "p1" : "p2"), 0.0);
  return _view_point_scene_distance(x, p, bars_.plot_x_for_time(double(time), false), price) <=
         ncvsd::kTrendEndThresholdPx;
}

// --- Footprint drag ------------------------------------------------------------------------

const Json* ChartDrawingEditor::_active_fib_rr_footprint_drag() const {
  return fib_rr_footprint_drag_state_.is_object() ? &fib_rr_footprint_drag_state_ : nullptr;
}

bool ChartDrawingEditor::_fib_rr_hits_edit_handle(const std::string& shape_id, QPointF scene_pos) const {
  const auto it = drawing_items_.find(trim(shape_id));
  if (it == drawing_items_.end()) return false;
  auto* roi = graphics_cast<plot::ROI>(it->second.item);
  if (!roi) return false;
  const double margin = std::max(2.0 * _drawing_hit_margin_px(), 6.0);
  for (const plot::HandleInfo& handle : roi->handles()) {
    if (!handle.item) continue;
    // Handles keep their pixel size whatever the zoom: their box is in
    // scene pixels around where they sit.
    const QRectF area = handle.item->boundingRect()
                            .translated(handle.item->scenePos())
                            .normalized()
                            .adjusted(-margin, -margin, margin, margin);
    if (area.contains(scene_pos)) return true;
  }
  return false;
}

bool ChartDrawingEditor::_should_begin_fib_rr_footprint_drag(const std::string& shape_id,
                                                             std::optional<QPointF> scene_pos) const {
  const std::string id = trim(shape_id);
  if (id.empty() || !scene_pos) return false;
  const Json* shape = shape_by_id(id);
  if (!shape || truthy(record_field(*shape, "locked")) || _is_auto_rr_shape(*shape)) return false;
  if (!ncvsd::is_fib_or_rr(*shape) || _fib_rr_guide_visible(*shape)) return false;
  if (_fib_rr_hits_edit_handle(id, *scene_pos)) return false;
  const std::optional<double> distance = _fib_rr_primary_level_distance(*shape, *scene_pos);
  if (!distance) return false;
  return *distance <= _drawing_hit_margin_px_for_shape(folded_kind(record_field(*shape, "type")));
}

bool ChartDrawingEditor::_begin_fib_rr_footprint_drag(const std::string& shape_id, QPointF scene_pos) {
  const std::string id = trim(shape_id);
  const Json* shape = id.empty() ? nullptr : shape_by_id(id);
  if (!shape) return false;
  fib_rr_footprint_drag_state_ =
      Json{{"shape_id", id},
           {"snapshot", *shape},
           {"press_scene_pos", Json::array({scene_pos.x(), scene_pos.y()})},
           {"ctrl_duplicate", bool(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)},
           {"move_initialized", false}};
  view_.mark_chart_interaction();
  return true;
}

// Every step starts again from the snapshot, so rounding never adds up.
bool ChartDrawingEditor::update_fib_rr_footprint_drag(QPointF scene_pos) {
  if (!_active_fib_rr_footprint_drag()) return false;
  const std::string id = trimmed_field(fib_rr_footprint_drag_state_, "shape_id");
  const Json snapshot = record_field(fib_rr_footprint_drag_state_, "snapshot");
  const std::optional<QPointF> press =
      ncvsd::point_of(record_field(fib_rr_footprint_drag_state_, "press_scene_pos"));
  if (id.empty() || !snapshot.is_object() || !press) {
    fib_rr_footprint_drag_state_ = Json();
    return false;
  }
  const std::optional<QPointF> from = scene_.scene_to_point(*press), now = scene_.scene_to_point(scene_pos);
  if (!from || !now) return false;
  if (!truthy(record_field(fib_rr_footprint_drag_state_, "move_initialized"))) {
    if (truthy(record_field(fib_rr_footprint_drag_state_, "ctrl_duplicate")) && _is_copyable_shape(snapshot))
      _arm_ctrl_drag_duplicate(id, snapshot, *press);
    _begin_drawing_move(id);
    fib_rr_footprint_drag_state_["move_initialized"] = true;
  }
  const std::string target = _ctrl_drag_duplicate_effective_shape_id(id);
  Json* target_shape = shape_by_id(target);
  if (!target_shape || drawing_items_.find(target) == drawing_items_.end()) return false;
  const double dx = now->x() - from->x(), dy = now->y() - from->y();
  const auto x_of = [&](const char* key) {
    return bars_.plot_x_for_time(to_number_or(record_field(snapshot, key), 0.0), false);
  };
  const auto p_of = [&](const char* key) { return to_number_or(record_field(snapshot, key), 0.0); };
  Json live = snapshot;
  live["t1"] = bars_.time_for_plot_x(x_of("t1") + dx, false);
  live["p1"] = p_of("p1") + dy;
  live["t2"] = bars_.time_for_plot_x(x_of("t2") + dx, false);
  live["p2"] = p_of("p2") + dy;
  copy_shape_geometry_fields(*target_shape, live, Json(bars_.timeframe_seconds()));
  _apply_shape_geometry_to_item(target);
  _sync_ctrl_drag_duplicate_preview(id);
  return true;
}

bool ChartDrawingEditor::finish_fib_rr_footprint_drag() {
  if (!_active_fib_rr_footprint_drag()) return false;
  const Json state = std::exchange(fib_rr_footprint_drag_state_, Json());
  const std::string id = trimmed_field(state, "shape_id");
  if (!truthy(record_field(state, "move_initialized"))) {
    // A press and release without motion only selected.
    const Json session = duplicate_session(ctrl_drag_duplicate_state_, Json(id));
    if (!session.is_null() && trimmed_field(session, "clone_id").empty()) ctrl_drag_duplicate_state_ = Json();
    view_.clear_chart_interaction_if_idle();
    return true;
  }
  const std::string effective = _ctrl_drag_duplicate_effective_shape_id(id);
  if (effective.empty()) {
    view_.clear_chart_interaction_if_idle();
    return true;
  }
  _finalize_active_drawing_move(effective);
  return true;
}

// --- Hover ---------------------------------------------------------------------------------

std::string ChartDrawingEditor::_fib_rr_interaction_id_at_scene_pos(std::optional<QPointF> scene_pos) const {
  if (!scene_pos) return {};
  const auto unlocked_fib_rr = [](const Json& shape) {
    return ncvsd::is_fib_or_rr(shape) && !truthy(record_field(shape, "locked"));
  };
  for (const Json& shape : record_field(drawings_payload_, "shapes")) {
    if (!shape.is_object() || !unlocked_fib_rr(shape)) continue;
    const std::string id = trim(vantrel::shape_id(shape));
    if (_fib_rr_hits_edit_handle(id, *scene_pos)) return id;
  }
  const std::string near = _drawing_id_by_proximity(*scene_pos);
  const Json* shape = near.empty() ? nullptr : shape_by_id(near);
  return shape && unlocked_fib_rr(*shape) ? near : std::string();
}

bool ChartDrawingEditor::refresh_fib_rr_hover_cursor(std::optional<QPointF> scene_pos) {
  std::optional<QPointF> point = scene_pos ? scene_pos : scene_.last_mouse_pos();
  if (!point && scene_.plot() && scene_.plot()->viewport()) {
    const QPoint local = scene_.plot()->viewport()->mapFromGlobal(QCursor::pos());
    if (scene_.plot()->viewport()->rect().contains(local)) point = scene_.plot()->mapToScene(local);
  }
  if (view_.tool_mode() != "pointer" || !point || has_drawing_draft() || view_.price_scale_drag_active() ||
      view_.trade_overlays().gesture_active() || view_.time_axis_drag_active() ||
      _active_fib_rr_footprint_drag() || _trade_tool_cursor_active() ||
      scene_.right_axis_scene_rect().contains(*point))
    return false;
  // The arrow over these drawings as elsewhere: their footprint answers
  // the press, not a resize cursor. Set before the view's own hover pass,
  // so an item's cursor (a handle's) still wins over it.
  if (QWidget* viewport = scene_.plot() ? scene_.plot()->viewport() : nullptr;
      viewport && viewport->cursor().shape() != Qt::ArrowCursor)
    viewport->setCursor(Qt::ArrowCursor);
  return !_fib_rr_interaction_id_at_scene_pos(point).empty();
}

}  // namespace vantrel::charting
