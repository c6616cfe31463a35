// Moving drawings beyond the plain drag: the move state other panels follow
// (they hide a Fibonacci or risk-reward drawing while it moves here), the
// Ctrl-drag duplicate (the dragged items become the copy's while a preview
// keeps the source in place), writing a shape's geometry into its items and
// reading it back, and the Shift snap of a trend's dragged end.
#include <QCursor>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_moves_cpp {

// Within this many scene pixels an end has not moved.
constexpr double kTrendEndThresholdPx = 3.0;

}  // namespace chart_drawing_editor_moves_cpp

namespace ncvm = chart_drawing_editor_moves_cpp;

// --- Gestures as the chart core sees them ---------------------------------------

bool ChartDrawingEditor::drawing_gesture_active() const {
  return !trim(moving_drawing_id_).empty() || _active_fib_rr_footprint_drag() ||
         !_active_trend_shift_edit_session().is_null();
}

bool ChartDrawingEditor::drawings_refresh_waiting() const {
  return drawings_refresh_pending_ || drawings_emit_only_pending_;
}

void ChartDrawingEditor::end_drawing_gestures_for_window_transition() {
  // No other panel stays with a drawing hidden, and no half-made copy stays.
  fib_rr_footprint_drag_state_ = Json();
  // The order matters. During a Ctrl-drag the moving id is the copy's, and the emit looks up that
  // id's type in the payload or the item records. Cancelling first would remove the copy from
  // both, and nothing would be announced. Clearing the moving id must wait for the same reason.
  if (!moving_drawing_id_.empty()) _emit_external_drawing_move_state(moving_drawing_id_, false);
  if (!duplicate_session(ctrl_drag_duplicate_state_).is_null())
    _cancel_ctrl_drag_duplicate_session(ctrl_drag_duplicate_state_);
  // The release of a move may never come: nothing stays held back for it.
  moving_drawing_id_.clear();
  ctrl_drag_duplicate_syncing_ = false;
  if (std::exchange(drawings_render_deferred_while_moving_, false) || drawings_refresh_pending_)
    schedule_deferred_drawings_refresh();
}

// --- Cross-panel move state ------------------------------------------------------------

bool ChartDrawingEditor::_should_emit_external_drawing_move_state(const std::string& shape_id) const {
  const std::string id = trim(shape_id);
  std::string kind;
  // The payload is asked first; the type kept in the item record stands in when the shape has
  // already left it.
  if (const Json* shape = shape_by_id(id)) kind = folded_kind(record_field(*shape, "type"));
  if (kind.empty())
    if (const auto it = drawing_items_.find(id); it != drawing_items_.end()) kind = it->second.type;
  return kind == "rr" || kind == "fib";
}

void ChartDrawingEditor::_emit_external_drawing_move_state(const std::string& shape_id, bool active) {
  if (!_should_emit_external_drawing_move_state(shape_id)) return;
  capture("chart view: move state", [&] {
    Q_EMIT view_.chart_bridge()->drawing_move_state_changed(bars_.symbol(), bars_.timeframe(),
                                                            QString::fromStdString(trim(shape_id)), active);
  });
}

void ChartDrawingEditor::set_external_drawing_move_hidden(const std::string& shape_id, bool hidden) {
  const std::string id = trim(shape_id);
  if (id.empty()) return;
  // The id is remembered even if no item exists for it yet: _set_drawing_items_visible does
  // nothing for an unknown id, so this set is what still knows about the hiding afterwards.
  if (hidden) {
    externally_hidden_drawing_ids_.insert(id);
  } else {
    externally_hidden_drawing_ids_.erase(id);
  }
  _set_drawing_items_visible(id, !hidden);
  if (scene_.plot() && scene_.plot()->viewport()) scene_.plot()->viewport()->update();
}

void ChartDrawingEditor::_set_drawing_items_visible(const std::string& shape_id, bool visible) {
  const auto it = drawing_items_.find(trim(shape_id));
  if (it == drawing_items_.end()) return;
  for (QGraphicsItem* item : render_items_from_info(it->second)) item->setVisible(visible);
}

// The input routing calls this a turn after a left release: the item's own
// end of drag has run by then, so a move still open here lost its finish.
void ChartDrawingEditor::_finalize_active_drawing_move(const std::string& shape_id) {
  const std::string id = trim(shape_id);
  // Only the drawing still marked as moving is finished here. For another id, or once the mark has
  // been cleared, the call does nothing.
  if (!id.empty() && id == moving_drawing_id_) _on_drawing_changed(id);
}

// --- Ctrl-drag duplicate -----------------------------------------------------------------

std::string ChartDrawingEditor::_ctrl_drag_duplicate_effective_shape_id(const std::string& shape_id) const {
  return duplicate_effective_shape_id(ctrl_drag_duplicate_state_, Json(trim(shape_id)));
}

// A press only notes what a copy would be made from. Nothing enters the payload or the scene until
// _ensure_ctrl_drag_duplicate_clone runs, so a Ctrl-click without movement leaves no copy. A null
// state means no session.
void ChartDrawingEditor::_arm_ctrl_drag_duplicate(const std::string& shape_id, const Json& shape,
                                                  const QPointF& scene_pos) {
  const std::string id = trim(shape_id);
  ctrl_drag_source_preview_.reset();
  ctrl_drag_history_before_.reset();
  if (id.empty() || !_is_copyable_shape(shape)) {
    ctrl_drag_duplicate_state_ = Json();
    return;
  }
  ctrl_drag_duplicate_state_ = Json{{"shape_id", id},
                                    {"snapshot", shape},
                                    {"press_scene_pos", Json::array({scene_pos.x(), scene_pos.y()})}};
}

// The first movement makes the copy: the dragged items become the copy's,
// and a preview that takes no mouse keeps showing the source in place.
std::optional<std::string> ChartDrawingEditor::_ensure_ctrl_drag_duplicate_clone(
    const std::string& shape_id) {
  const Json session = duplicate_session(ctrl_drag_duplicate_state_, Json(trim(shape_id)));
  if (session.is_null()) return std::nullopt;
  // Later movements stop here with the id made by the first, which keeps one drag to one copy.
  // session is a copy of the state, so the new id is written below to ctrl_drag_duplicate_state_
  // itself.
  if (const std::string clone = trimmed_field(session, "clone_id"); !clone.empty()) return clone;
  const Json& snapshot = record_field(session, "snapshot");
  if (!snapshot.is_object() || !_is_copyable_shape(snapshot)) return std::nullopt;
  // Taken before the payload changes: _finalize_ctrl_drag_duplicate records this entry as the
  // state before the action, so it must not contain the copy yet.
  SharedDrawingsHistoryEntry before = history_.make_entry();
  Json clone = _clone_shape_with_offsets(snapshot, 0, 0.0);
  const std::string clone_id = vantrel::shape_id(clone);
  if (clone_id.empty()) return std::nullopt;
  touch_drawings();
  Json& shapes = drawings_payload_["shapes"];
  if (!shapes.is_array()) shapes = Json::array();
  shapes.push_back(clone);
  // The id must be stored before the preview is tried. If no preview can be made, the cancel below
  // reads clone_id from this state to take the new shape out of the payload again.
  ctrl_drag_duplicate_state_["clone_id"] = clone_id;
  ctrl_drag_history_before_ = std::move(before);
  const std::string source = trimmed_field(session, "shape_id");
  const auto source_it = drawing_items_.find(source);
  std::optional<DrawingItemRecord> preview =
      source_it == drawing_items_.end() ? std::nullopt : _create_ctrl_drag_source_preview();
  if (!preview) {
    _cancel_ctrl_drag_duplicate_session(ctrl_drag_duplicate_state_);
    return std::nullopt;
  }
  // The record under the mouse is moved out before the source's slot is overwritten. The user goes
  // on dragging the same items, now filed under the copy's id, while the source id shows the
  // preview. ctrl_drag_source_preview_ keeps the same item pointers, so a cancel can remove them
  // from the scene.
  DrawingItemRecord dragged = std::move(drawing_items_.at(source));
  drawing_items_[source] = *preview;
  drawing_items_[clone_id] = std::move(dragged);
  selected_drawing_id_ = clone_id;
  moving_drawing_id_ = clone_id;
  _apply_drawing_item_state(source, snapshot, drawing_items_[source]);
  _apply_drawing_item_state(clone_id, clone, drawing_items_[clone_id]);
  _flush_drawing_duplicate_preview();
  return clone_id;
}

std::optional<DrawingItemRecord> ChartDrawingEditor::_create_ctrl_drag_source_preview() {
  if (ctrl_drag_source_preview_) return ctrl_drag_source_preview_;
  const std::string source = trimmed_field(ctrl_drag_duplicate_state_, "shape_id");
  const Json& snapshot = record_field(ctrl_drag_duplicate_state_, "snapshot");
  if (source.empty() || !snapshot.is_object()) return std::nullopt;
  Json preview_shape = normalize_shape(snapshot);
  // The preview is built under an id of its own, but its state is applied below with the source's
  // id and shape, so that it takes the source's look.
  preview_shape["id"] = "ctrl-drag-preview-" + source;
  std::optional<DrawingItemRecord> record = _create_drawing_item(preview_shape, false);
  if (!record) return std::nullopt;
  _apply_drawing_item_state(source, snapshot, *record);
  for (QGraphicsItem* item : render_items_from_info(*record)) {
    // Refusing mouse buttons keeps the preview from catching events meant for the dragged copy,
    // which starts at the same place. An ROI is also told not to be moved, on top of the Qt item
    // flags.
    item->setAcceptedMouseButtons(Qt::NoButton);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setFlag(QGraphicsItem::ItemIsMovable, false);
    if (auto* roi = graphics_cast<plot::ROI>(item)) roi->setTranslatable(false);
  }
  ctrl_drag_source_preview_ = std::move(record);
  return ctrl_drag_source_preview_;
}

std::optional<Json> ChartDrawingEditor::_sync_ctrl_drag_duplicate_preview(const std::string& shape_id) {
  const std::string id = trim(shape_id);
  if (duplicate_session(ctrl_drag_duplicate_state_, Json(id)).is_null()) return std::nullopt;
  const std::optional<std::string> clone = _ensure_ctrl_drag_duplicate_clone(id);
  if (!clone) return std::nullopt;
  // A live shape recorded in the session wins; without one, the copy as stored in the payload is
  // used. The result is a value of its own, so the caller may change it without touching the
  // payload.
  Json live = record_field(ctrl_drag_duplicate_state_, "live_shape");
  if (!live.is_object()) {
    const Json* stored = shape_by_id(*clone);
    if (!stored) return std::nullopt;
    live = *stored;
  }
  if (drawing_items_.count(*clone) && !_preview_shape_overlay_items(*clone, &live))
    _refresh_shape_overlay_items(*clone, &live);
  _flush_drawing_duplicate_preview();
  return live;
}

// Items made in the middle of a drag are painted at once.
void ChartDrawingEditor::_flush_drawing_duplicate_preview() {
  if (!scene_.plot()) return;
  scene_.plot()->update();
  if (scene_.plot()->viewport()) scene_.plot()->viewport()->update();
  if (scene_.plot()->scene()) scene_.plot()->scene()->update();
}

// Returns true only when the copy stays and has been recorded in the history. session is held by
// value, so the snapshot reference into it stays valid when a cancel clears
// ctrl_drag_duplicate_state_.
bool ChartDrawingEditor::_finalize_ctrl_drag_duplicate(const std::string& shape_id) {
  const Json session = duplicate_session(ctrl_drag_duplicate_state_, Json(trim(shape_id)));
  const Json& snapshot = record_field(session, "snapshot");
  if (session.is_null() || !snapshot.is_object()) return false;
  const std::string source = trimmed_field(session, "shape_id");
  const std::string clone_id = trimmed_field(session, "clone_id");
  std::optional<Json> live;
  if (record_field(session, "live_shape").is_object()) {
    live = record_field(session, "live_shape");
  } else {
    live = _extract_live_shape_from_item(clone_id.empty() ? source : clone_id, snapshot);
  }
  if (!_is_copyable_shape(snapshot)) return false;
  Json* clone = shape_by_id(clone_id);
  // A press that never moved has no clone_id and ends here: the session is dropped and nothing
  // enters the history.
  if (clone_id.empty() || !clone || !live) {
    _cancel_ctrl_drag_duplicate_session(session);
    return false;
  }
  // A drag that came back to where it began has the same geometry as the source, so the copy would
  // lie exactly on top of it; it is removed instead of recorded.
  if (shape_geometry_signature(snapshot) == shape_geometry_signature(*live)) {
    _cancel_ctrl_drag_duplicate_session(session);
    selected_drawing_id_ = source;
    return false;
  }
  copy_shape_geometry_fields(*clone, *live, Json(bars_.timeframe_seconds()));
  const Json kind = folded_kind(record_field(*clone, "type"));
  // The first entry dates from before the copy existed and the second is made after its geometry
  // is written, so one history step covers both making the copy and dragging it.
  SharedDrawingsHistoryEntry before = ctrl_drag_history_before_;
  if (!before) before = history_.make_entry();
  _record_drawings_action("create", std::move(before), history_.make_entry(),
                          Json{{"shape_id", clone_id}, {"shape_type", kind}});
  // The session is only marked here, not cleared, and this function leaves the preview items in
  // the scene.
  ctrl_drag_duplicate_state_["pending_cleanup_after_render"] = true;
  selected_drawing_id_ = clone_id;
  refresh_drawing_focus_ui();
  return true;
}

// The copy leaves the payload, its items go back to the source, and the
// source is the selection again.
void ChartDrawingEditor::_cancel_ctrl_drag_duplicate_session(const Json& session) {
  // Both ids are copied out before the state is cleared, because some callers pass
  // ctrl_drag_duplicate_state_ itself as session; read afterwards, they would be gone.
  const std::string source = trimmed_field(session, "shape_id");
  const std::string clone = trimmed_field(session, "clone_id");
  ctrl_drag_duplicate_state_ = Json();
  std::optional<DrawingItemRecord> preview = std::exchange(ctrl_drag_source_preview_, std::nullopt);
  ctrl_drag_history_before_.reset();
  if (preview)
    for (QGraphicsItem* item : render_items_from_info(*preview)) scene_.remove_item(item);
  if (!clone.empty()) {
    touch_drawings();
    drawings_payload_ = delete_shape_ids_from_payload(drawings_payload_, Json(clone)).payload;
    if (moving_drawing_id_ == clone) moving_drawing_id_.clear();
    drawing_move_origin_shapes_.erase(clone);
    // The source's slot still points to the preview items removed above. The copy's record, which
    // holds the original items, replaces it; if that record is gone, the slot is erased so no
    // removed item is kept. When the preview could not be built, neither case applies and the
    // source keeps its record.
    if (auto it = drawing_items_.find(clone); it != drawing_items_.end()) {
      drawing_items_[source] = std::move(it->second);
      drawing_items_.erase(clone);
    } else if (preview) {
      drawing_items_.erase(source);
    }
    if (shape_by_id(source)) {
      // The items come back where the drag left them; the stored shape puts them in their old
      // place.
      _apply_shape_geometry_to_item(source);
    }
  }
  selected_drawing_id_ = shape_by_id(source) ? source : std::string();
}

// --- Geometry to and from items ------------------------------------------------------------

void ChartDrawingEditor::_apply_shape_geometry_to_item(const std::string& shape_id) {
  const std::string id = trim(shape_id);
  const Json* shape = shape_by_id(id);
  const auto it = drawing_items_.find(id);
  if (!shape || it == drawing_items_.end() || !it->second.item) return;
  const Json s = *shape;
  DrawingItemRecord& record = it->second;
  const std::string& kind = record.type;
  const auto x_of = [&](const char* key) {
    return bars_.plot_x_for_time(double(to_int_or(record_field(s, key), 0)), false);
  };
  const auto price = [&](const char* key) { return to_number_or(record_field(s, key), 0.0); };
  // The flag is up while geometry is written into the item and comes down before overlays and
  // state follow. A new branch must not return between the two assignments, or the flag would stay
  // up.
  ctrl_drag_duplicate_syncing_ = true;
  QGraphicsItem* root = record.item;
  if (auto* line = graphics_cast<GuideLineItem>(root)) {
    if (kind == "hline") line->setValue(price("p"));
    if (kind == "vline") line->setValue(x_of("t"));
  } else if (auto* ray = graphics_cast<HorizontalRayItem>(root)) {
    ray->setAnchor(x_of("t1"), price("p1"));
  } else if (auto* text = graphics_cast<InteractiveTextItem>(root)) {
    text->setPos(x_of("t"), price("p"));
  } else if (auto* roi = graphics_cast<plot::ROI>(root)) {
    const double x1 = x_of("t1"), p1 = price("p1"), x2 = x_of("t2"), p2 = price("p2");
    if (kind == "box" || kind == "circle") {
      const QRectF rect = _box_display_plot_rect(s);
      roi->setState(Json{{"pos", Json::array({rect.left(), rect.top()})},
                         {"size", Json::array({rect.width(), rect.height()})}},
                    false);
    } else if (is_two_point_shape(kind)) {
      // The points are offsets from the position. With ends at x 10, price 100 and x 25, price 90,
      // pos is (10, 100) and the points are (0, 0) and (15, -10).
      roi->setState(Json{{"pos", Json::array({x1, p1})},
                         {"points", Json::array({Json::array({0.0, 0.0}), Json::array({x2 - x1, p2 - p1})})}},
                    false);
    }
  }
  ctrl_drag_duplicate_syncing_ = false;
  if (!_preview_shape_overlay_items(id, &s)) _refresh_shape_overlay_items(id, &s);
  _apply_drawing_item_state(id, s, record);
}

// Reads the item without writing to the payload: the caller gets a normalized copy of the base
// with the item's geometry put in. A base that is an object wins over the stored shape. Nothing
// comes back when the item's geometry cannot be written or the capture fails.
std::optional<Json> ChartDrawingEditor::_extract_live_shape_from_item(const std::string& shape_id,
                                                                      const Json& base_shape) const {
  const std::string id = trim(shape_id);
  const auto it = drawing_items_.find(id);
  const Json* own = shape_by_id(id);
  const Json& base = base_shape.is_object() ? base_shape : (own ? *own : Json());
  if (id.empty() || it == drawing_items_.end() || !it->second.item || !base.is_object()) return std::nullopt;
  Result<std::optional<Json>> live = capture("chart view: live shape", [&]() -> std::optional<Json> {
    Json copy = normalize_shape(base);
    if (!_write_item_geometry(copy, it->second)) return std::nullopt;
    return copy;
  });
  return live ? live.data : std::nullopt;
}

// --- Shift snap of a trend end ------------------------------------------------------------

double ChartDrawingEditor::_view_point_scene_distance(double x1, double y1, double x2, double y2) const {
  // Measured in pixels, so that a shift in time and a shift in price can be held against one
  // threshold; plot units serve only if a point has no scene position.
  const std::optional<QPointF> a = scene_.scene_pos_for_plot_point(x1, y1);
  const std::optional<QPointF> b = scene_.scene_pos_for_plot_point(x2, y2);
  if (!a || !b) return std::hypot(x2 - x1, y2 - y1);
  return std::hypot(b->x() - a->x(), b->y() - a->y());
}

// While Shift is held and one end of the moving trend is dragged, that end
// takes the nearest 45-degree direction around the other; a whole-line
// drag, or an end moved 3 px or less, stays as it is.
Json ChartDrawingEditor::_snap_trend_live_shape_for_shift_edit(const std::string& shape_id,
                                                               const Json& live_shape) const {
  const std::string id = trim(shape_id);
  if (id.empty() || folded_kind(record_field(live_shape, "type")) != "trend" || id != moving_drawing_id_ ||
      !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
    return live_shape;
  // Movement is measured from the shape kept for this move, if there is one, and not from the last
  // step, so many small steps add up past the threshold.
  const auto origin_it = drawing_move_origin_shapes_.find(id);
  const Json* origin = origin_it != drawing_move_origin_shapes_.end() ? &origin_it->second : shape_by_id(id);
  if (!origin) return live_shape;
  const auto x_of = [this](const Json& s, const char* key) {
    return bars_.plot_x_for_time(to_number_or(record_field(s, key), 0.0), false);
  };
  const auto p_of = [](const Json& s, const char* key) { return to_number_or(record_field(s, key), 0.0); };
  const double d1 = _view_point_scene_distance(x_of(*origin, "t1"), p_of(*origin, "p1"),
                                               x_of(live_shape, "t1"), p_of(live_shape, "p1"));
  const double d2 = _view_point_scene_distance(x_of(*origin, "t2"), p_of(*origin, "p2"),
                                               x_of(live_shape, "t2"), p_of(live_shape, "p2"));
  const bool moved1 = d1 > ncvm::kTrendEndThresholdPx, moved2 = d2 > ncvm::kTrendEndThresholdPx;
  if (moved1 == moved2) return live_shape;
  Json out = live_shape;
  // One end moved and the other did not, so the larger distance names the dragged end. With d1 0
  // and d2 40 the second end is snapped around the first.
  if (d2 > d1) {
    const auto [t, p] =
        _snap_segment_to_45("trend", to_int_or(record_field(*origin, "t1"), 0), p_of(*origin, "p1"),
                            to_int_or(record_field(live_shape, "t2"), 0), p_of(live_shape, "p2"));
    // The resting end is written back from the origin, which takes out a drift of up to 3 px that
    // the live shape may carry.
    out["t1"] = record_field(*origin, "t1");
    out["p1"] = record_field(*origin, "p1");
    out["t2"] = t;
    out["p2"] = p;
  } else {
    const auto [t, p] =
        _snap_segment_to_45("trend", to_int_or(record_field(*origin, "t2"), 0), p_of(*origin, "p2"),
                            to_int_or(record_field(live_shape, "t1"), 0), p_of(live_shape, "p1"));
    out["t1"] = t;
    out["p1"] = p;
    out["t2"] = record_field(*origin, "t2");
    out["p2"] = record_field(*origin, "p2");
  }
  return out;
}

}  // namespace vantrel::charting
