// How rendered drawing items talk back to the view: the signals of each item
// class, the drag step, the move bracket, focusing on a click and the commit
// of an edit. During a drag nothing is emitted and no undo step is recorded;
// the commit writes the geometry from the item, records one step from the
// state before the move and emits through a deferred flush.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/freehand.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/roi.h"

namespace vantrel::charting {
namespace chart_drawing_editor_item_wiring_cpp {

// Turns the signals of rendered drawing items into edits of the stored shapes. A press or drag
// start opens a move bracket in _begin_drawing_move, each step passes through
// _on_drawing_position_changed, and _on_drawing_changed commits and closes the bracket through
// _end_drawing_move. The handlers share moving_drawing_id_, the origin entry taken when the
// bracket opens, the Ctrl-drag duplicate session and the drawing_items_ map. Reading an item back
// into a shape goes through _write_item_geometry, both for the kinds that follow the pointer and
// for the commit. While a trend's Shift-edit session is active, the step and commit handlers stand
// aside.
bool left_button_down() {
  return QApplication::mouseButtons() & Qt::LeftButton;
}

// QGraphicsItem is no QObject, so the cast first goes through toGraphicsObject. A null item, a
// plain graphics item and an object of another class all give null, which lets callers chain the
// casts as type tests.
template <class T>
T* as(QGraphicsItem* item) {
  QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
  return object ? qobject_cast<T*>(object) : nullptr;
}

// A path's vertices as (time with fractions, price); its state holds them
// relative to its position.
template <class TimeAt>
bool write_path_points(Json& shape, const Json& state, TimeAt time_at) {
  // With pos [100, 2] and points [0, 0] and [3.5, -0.5], the vertices become x 100 at price 2 and
  // x 103.5 at price 1.5, each x then passed through time_at. A path needs at least two vertices,
  // else nothing is written.
  const Json& pos = record_field(state, "pos");
  const Json& points = record_field(state, "points");
  if (!pos.is_array() || pos.size() < 2 || !points.is_array() || points.size() < 2) return false;
  const double ox = to_number_or(pos[0], 0.0), oy = to_number_or(pos[1], 0.0);
  Json out = Json::array();
  for (const Json& point : points) {
    if (!point.is_array() || point.size() < 2) return false;
    // One unreadable coordinate rejects the whole path. The result is collected in a separate
    // array, so the shape keeps its old points on failure instead of getting half of the new ones.
    const std::optional<double> x = to_finite(point[0]), y = to_finite(point[1]);
    if (!x || !y) return false;
    out.push_back(Json::array({time_at(ox + *x), oy + *y}));
  }
  shape["points"] = std::move(out);
  return true;
}

}  // namespace chart_drawing_editor_item_wiring_cpp

namespace ncviw = chart_drawing_editor_item_wiring_cpp;

// Picks the wiring by item class: ROIs and guide lines have their own signals, while text and
// stroke items share four signal names and so one generic lambda. An item of another class gets no
// connections. The view is the context object of each connection, so Qt drops them when the view
// or the item is destroyed.
void ChartDrawingEditor::_connect_drawing_item(const std::string& shape_id, QGraphicsItem* root) {
  if (auto* roi = ncviw::as<plot::ROI>(root)) return _connect_roi_item(shape_id, roi);
  if (auto* line = ncviw::as<GuideItemBase>(root)) return _connect_line_item(shape_id, line);
  const auto connect_item = [&](auto* item) {
    using Item = std::remove_pointer_t<decltype(item)>;
    // These signals carry the drawing's id as their argument, so the lambdas use that rather than
    // shape_id. The ROI and guide signals carry none and capture it by value.
    QObject::connect(item, &Item::clicked, &view_,
                     [this](const QString& s) { _on_drawing_single_clicked(s.toStdString()); });
    QObject::connect(item, &Item::double_clicked, &view_,
                     [this](const QString& s) { _queue_drawing_double_click_focus(s.toStdString()); });
    QObject::connect(item, &Item::move_started, &view_,
                     [this](const QString& s) { _begin_drawing_move(s.toStdString()); });
    QObject::connect(item, &Item::move_finished, &view_,
                     [this](const QString& s) { _on_drawing_changed(s.toStdString()); });
  };
  if (auto* text = ncviw::as<InteractiveTextItem>(root)) connect_item(text);
  if (auto* stroke = ncviw::as<FreehandStrokeItem>(root)) connect_item(stroke);
}

void ChartDrawingEditor::_connect_roi_item(const std::string& shape_id, plot::ROI* roi) {
  QObject::connect(roi, &plot::ROI::sigClicked, &view_,
                   [this, shape_id] { _on_drawing_single_clicked(shape_id); });
  // A turn later, so the item's own set-up does not count as an edit.
  QTimer::singleShot(0, &view_, [this, shape_id, guard = QPointer<plot::ROI>(roi)] {
    // The item may be deleted before the timer fires, for instance by a refresh in the same turn.
    // QPointer is then null and there is nothing left to connect.
    if (!guard) return;
    QObject::connect(guard, &plot::ROI::sigRegionChangeStarted, &view_,
                     [this, shape_id] { _begin_drawing_move(shape_id); });
    // The order counts. The position handler writes the stored shape for kinds that follow the
    // pointer, and may hand a trend to a Shift-edit session; the live handler then reads the shape
    // as it stands and returns early if such a session is active.
    QObject::connect(guard, &plot::ROI::sigRegionChanged, &view_, [this, shape_id] {
      _on_drawing_position_changed(shape_id);
      _on_drawing_live_changed(shape_id);
    });
    QObject::connect(guard, &plot::ROI::sigRegionChangeFinished, &view_,
                     [this, shape_id] { _on_drawing_changed(shape_id); });
  });
}

void ChartDrawingEditor::_connect_line_item(const std::string& shape_id, GuideItemBase* line) {
  QObject::connect(line, &GuideItemBase::sigClicked, &view_,
                   [this, shape_id] { _on_drawing_single_clicked(shape_id); });
  // Focus must come before the move. Focusing clears moving_drawing_id_, which would wipe a
  // bracket just opened, and it selects the drawing, which _begin_drawing_move requires before it
  // arms a Ctrl-drag duplicate.
  QObject::connect(line, &GuideItemBase::sigPressed, &view_, [this, shape_id] {
    _focus_drawing_for_direct_interaction(shape_id);
    _begin_drawing_move(shape_id);
  });
  for (auto signal : {&GuideItemBase::sigDragged, &GuideItemBase::sigPositionChanged})
    QObject::connect(line, signal, &view_, [this, shape_id] { _on_drawing_position_changed(shape_id); });
  // The press has already opened a bracket. Without motion there is nothing to commit, so it is
  // closed here; after a real drag it is left open for _on_drawing_changed, which needs the origin
  // entry for its undo step.
  QObject::connect(line, &GuideItemBase::sigReleased, &view_, [this, shape_id](bool moved) {
    if (!moved) _end_drawing_move(shape_id);
  });
  QTimer::singleShot(0, &view_, [this, shape_id, guard = QPointer<GuideItemBase>(line)] {
    if (guard)
      QObject::connect(guard, &GuideItemBase::sigPositionChangeFinished, &view_,
                       [this, shape_id] { _on_drawing_changed(shape_id); });
  });
}

// --- Move bracket -------------------------------------------------------------------

void ChartDrawingEditor::_begin_drawing_move(const std::string& shape_id) {
  // May be called many times in one drag, by the press or start signal and again by each step with
  // the left button down. Once the bracket is open for the drawing, the check against
  // moving_drawing_id_ makes further calls return before a new origin entry is taken.
  const std::string id = trim(shape_id);
  if (id.empty()) return;
  const bool ctrl = (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) &&
                    (QGuiApplication::mouseButtons() & Qt::LeftButton);
  const Json session = duplicate_session(ctrl_drag_duplicate_state_, Json(id));
  // A duplicate is armed only for the selected drawing, with Ctrl and the left button both down
  // and no session yet for this id. The shape must also be copyable and unlocked and the cursor
  // position known; otherwise the drag goes on without a copy.
  if (ctrl && id == selected_drawing_id_ && session.is_null()) {
    const Json* shape = shape_by_id(id);
    const std::optional<QPointF> cursor = scene_.current_cursor_pos();
    if (shape && _is_copyable_shape(*shape) && !truthy(record_field(*shape, "locked")) && cursor) {
      _arm_ctrl_drag_duplicate(id, *shape, *cursor);
      view_.mark_chart_interaction();
    }
  } else if (!ctrl && !session.is_null() && trimmed_field(session, "shape_id") == id &&
             trimmed_field(session, "clone_id").empty()) {
    // Ctrl was let go before the drag began: a plain move.
    ctrl_drag_duplicate_state_ = Json();
  }
  // The session is looked up again rather than taken from the variable above, because the branches
  // before this may have just armed or dropped it.
  if (!duplicate_session(ctrl_drag_duplicate_state_, Json(id)).is_null())
    _ensure_ctrl_drag_duplicate_clone(id);
  // During a duplicate the drawing being moved can differ from the one that sent the signal. The
  // bracket, the origin entry and the move state all belong to this effective id.
  const std::string effective = _ctrl_drag_duplicate_effective_shape_id(id);
  if (effective.empty() || moving_drawing_id_ == effective || !shape_by_id(effective)) return;
  // Only one bracket is open at a time. The old one has to be closed before the new entry is
  // taken, since _end_drawing_move resets drawing_move_origin_entry_.
  if (!moving_drawing_id_.empty()) _end_drawing_move(moving_drawing_id_);
  drawing_move_origin_entry_ = history_.make_entry();
  moving_drawing_id_ = effective;
  view_.mark_chart_interaction();
  if (auto it = drawing_items_.find(effective); it != drawing_items_.end()) {
    // try_emplace keeps an origin shape that is already stored for this id, so a second start
    // cannot overwrite it with a later state.
    drawing_move_origin_shapes_.try_emplace(effective, *shape_by_id(effective));
    _apply_drawing_item_state(effective, *shape_by_id(effective), it->second);
  }
  _emit_external_drawing_move_state(effective, true);
}

void ChartDrawingEditor::_end_drawing_move(const std::string& shape_id) {
  // The copy matters: _begin_drawing_move passes moving_drawing_id_ itself as the argument, and
  // that string is cleared below while the id is still needed. A call for a drawing that is not
  // the moving one does nothing.
  const std::string id = trim(shape_id);
  if (id.empty() || moving_drawing_id_ != id) return;
  _emit_external_drawing_move_state(id, false);
  moving_drawing_id_.clear();
  drawing_move_origin_entry_.reset();
  drawing_move_origin_shapes_.erase(id);
  if (auto it = drawing_items_.find(id); it != drawing_items_.end())
    if (const Json* shape = shape_by_id(id)) _apply_drawing_item_state(id, *shape, it->second);
  // std::exchange reads and clears the flag in one step, so renders held back during the move lead
  // to one refresh request, not one for each later call.
  if (std::exchange(drawings_render_deferred_while_moving_, false)) schedule_deferred_drawings_refresh();
  if (drawings_refresh_pending_)
    QTimer::singleShot(0, &view_, [this] { _flush_deferred_drawings_refresh(); });
}

// --- Drag steps ---------------------------------------------------------------------

void ChartDrawingEditor::_on_drawing_position_changed(const std::string& shape_id) {
  // While this flag is set, position signals are ignored, so a sync that moves items itself does
  // not run through the drag handlers again.
  if (ctrl_drag_duplicate_syncing_) return;
  const std::string received = trim(shape_id);
  const auto it = drawing_items_.find(_ctrl_drag_duplicate_effective_shape_id(received));
  if (it == drawing_items_.end() || !_active_trend_shift_edit_session(it->first).is_null()) return;
  view_.mark_chart_interaction();
  // Risk-reward and Fibonacci drawings keep their stored points until the commit. Their extras are
  // redrawn from a live copy in _on_drawing_live_changed, so the writing and the overlay refresh
  // below are skipped for them.
  const bool guide = it->second.type == "rr" || it->second.type == "fib";
  // Where the pointer put a trend's ends, read before the in-place snap
  // moves the item onto the 45-degree line.
  std::optional<TwoPointPlotPoints> pointer_ends;
  if (it->second.type == "trend")
    if (auto* roi = ncviw::as<plot::ROI>(it->second.item))
      pointer_ends = two_point_roi_plot_points(roi->saveState());
  // Takes the received id, not the effective one: _sync_shape_from_item looks for the duplicate
  // session under the id it is given and finds the effective drawing itself.
  if (!guide) _sync_shape_from_item(received);
  if (!guide && duplicate_session(ctrl_drag_duplicate_state_, Json(received)).is_null())
    if (const Json* shape = shape_by_id(it->first))
      if (!_preview_shape_overlay_items(it->first, shape)) _refresh_shape_overlay_items(it->first, shape);
  // An item also reports changes made by code. Asking for the left button keeps those from opening
  // a bracket that no release would close.
  if (ncviw::left_button_down()) _begin_drawing_move(received);
  // Strayed from the line: a draft takes the rest of the edit.
  if (pointer_ends && duplicate_session(ctrl_drag_duplicate_state_, Json(received)).is_null() &&
      _maybe_begin_trend_shift_edit_session(it->first, pointer_ends->x1, pointer_ends->p1, pointer_ends->x2,
                                            pointer_ends->p2))
    return;
  if (!guide) _sync_ctrl_drag_duplicate_preview(received);
}

void ChartDrawingEditor::_on_drawing_live_changed(const std::string& shape_id) {
  if (ctrl_drag_duplicate_syncing_) return;
  const std::string received = trim(shape_id);
  const auto it = drawing_items_.find(_ctrl_drag_duplicate_effective_shape_id(received));
  if (it == drawing_items_.end() || !_active_trend_shift_edit_session(it->first).is_null()) return;
  const Json* shape = shape_by_id(it->first);
  if (!shape) return;
  // From here on the handler only draws. It works out a live shape from the item and passes it to
  // the overlays, leaving the stored shape as it was.
  const LiveDrawingChangeRoute route = live_drawing_change_route(it->first, &it->second, *shape);
  if (!route.can_handle) return;
  auto* roi = ncviw::as<plot::ROI>(route.item);
  if (route.shape_type == "fib" || route.shape_type == "rr" || route.shape_type == "ruler") {
    // The extras follow a copy; the stored points wait for the commit.
    const std::optional<TwoPointPlotPoints> points =
        roi ? two_point_roi_plot_points(roi->saveState()) : std::nullopt;
    // Without two readable ends the extras stay where the previous step put them.
    if (!points) return;
    const std::optional<Json> live = two_point_live_shape_from_plot_points(
        *shape, *points,
        [this](double x) -> std::optional<double> { return double(bars_.time_for_plot_x(x, false)); });
    if (live && !_preview_shape_overlay_items(it->first, &*live))
      _refresh_shape_overlay_items(it->first, &*live);
    _sync_ctrl_drag_duplicate_preview(received);
    return;
  }
  if (route.shape_type == "box" || route.shape_type == "circle") {
    std::optional<Json> live =
        roi ? box_like_live_shape_from_state(*shape, roi->saveState(),
                                             [this](double x) -> std::optional<double> {
                                               return double(bars_.time_for_plot_x(x, false));
                                             })
            : std::nullopt;
    // The limit is applied before the extras are drawn, and _write_item_geometry applies the same
    // one at the commit, so the preview matches what will be stored.
    if (live) _constrain_box_shape_to_view(*live);
    if (live && !_preview_shape_overlay_items(it->first, &*live))
      _refresh_shape_overlay_items(it->first, &*live);
    _sync_ctrl_drag_duplicate_preview(received);
    return;
  }
  if (route.shape_type != "arrow") return;
  // The selected look is left out while this drawing is being moved. The width has a floor of 1: a
  // pen of 0.5 gives 1, one of 3 stays 3.
  const QPen pen = shape_pen(*shape, it->first == selected_drawing_id_ && moving_drawing_id_ != it->first);
  _sync_arrow_child_item(it->second, roi, pen.color(), std::max(1.0, pen.widthF()));
}

// The kinds whose stored shape follows every drag step. During a Ctrl-drag
// duplicate the payload keeps the snapshot and the session the live shape.
void ChartDrawingEditor::_sync_shape_from_item(const std::string& shape_id) {
  // Kinds other than the four line kinds return without a write and wait for the commit. With a
  // duplicate session the live shape is built from the session's snapshot and stored in the
  // session, so the payload is not touched.
  const std::string id = trim(shape_id);
  if (id.empty() || !_active_trend_shift_edit_session(id).is_null()) return;
  if (!duplicate_session(ctrl_drag_duplicate_state_, Json(id)).is_null()) {
    const std::optional<Json> live = _extract_live_shape_from_item(
        _ctrl_drag_duplicate_effective_shape_id(id), record_field(ctrl_drag_duplicate_state_, "snapshot"));
    if (live) ctrl_drag_duplicate_state_["live_shape"] = *live;
    return;
  }
  Json* shape = shape_by_id(id);
  const auto it = drawing_items_.find(id);
  if (!shape || it == drawing_items_.end() || !it->second.item) return;
  const std::string& kind = it->second.type;
  if (kind != "hline" && kind != "vline" && kind != "ray" && kind != "trend") return;
  // Two outcomes have to be told apart afterwards: whether the call itself succeeded, and, in
  // data, whether the item's geometry could be read.
  const Result<bool> written =
      capture("chart view: shape from item", [&] { return _write_item_geometry(*shape, it->second); });
  // A Shift-snapped trend shows where it will be stored.
  if (written && written.data && kind == "trend" && id == moving_drawing_id_ &&
      (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
    _apply_shape_geometry_to_item(id);
}

// Writes what the item shows into the shape; false when it cannot be read.
bool ChartDrawingEditor::_write_item_geometry(Json& shape, const DrawingItemRecord& record) const {
  // The item's class is tested first, then the kind. Each return of false comes before the first
  // write to the shape, so callers may treat false as "unchanged".
  const std::string& kind = record.type;
  QGraphicsItem* root = record.item;
  const auto time_at = [this](double x) { return bars_.time_for_plot_x(x, false); };
  if (auto* line = ncviw::as<GuideLineItem>(root)) {
    if (!std::isfinite(line->value())) return false;
    if (kind == "hline" && shape_tag(shape) == "trade_pending_order") {
      // A pending order's stop loss and take profit stay on their side of the order.
      const std::optional<double> kept =
          view_.trade_overlays().pending_constrain_level_price(shape, line->value());
      if (!kept) return false;
      // If the limit changed the price, the line is moved back to it, so the screen and the stored
      // price agree. An equal value is not set again.
      if (*kept != line->value()) line->setValue(*kept);
      shape["p"] = *kept;
      const std::string role = to_lower(trim(to_text(record_field(record_field(shape, "style"), "role"))));
      if (role == "sl" || role == "tp")
        shape["style"]["text"] = view_.trade_overlays().pending_level_live_label(shape, *kept);
      return true;
    }
    if (kind == "hline") shape["p"] = line->value();
    if (kind == "vline") shape["t"] = time_at(line->value());
    return kind == "hline" || kind == "vline";
  }
  if (auto* ray = ncviw::as<HorizontalRayItem>(root)) {
    if (!std::isfinite(ray->priceValue()) || !std::isfinite(ray->startPlotX())) return false;
    // With a timeframe of 60 s and t1 = 1000, a stored t2 of 1030 becomes 1060 and one of 5000
    // stays. A missing t2 becomes t1 + 60. The lower bound of 1 keeps the ray from having zero
    // length when the timeframe rounds to 0.
    const qint64 t1 = time_at(ray->startPlotX());
    const qint64 min_length = std::max<qint64>(1, std::llround(bars_.timeframe_seconds()));
    const qint64 old_t2 = to_int_or(record_field(shape, "t2"), t1 + min_length);
    shape["t1"] = t1;
    // Both ends get the same price, which keeps the ray horizontal.
    shape["p1"] = ray->priceValue();
    shape["t2"] = std::max(old_t2, t1 + min_length);
    shape["p2"] = ray->priceValue();
    enforce_ray_geometry(shape, Json(bars_.timeframe_seconds()));
    return true;
  }
  auto* roi = ncviw::as<plot::ROI>(root);
  if (!roi) return false;
  const Json state = roi->saveState();
  if (kind == "box" || kind == "circle") {
    std::optional<Json> live = box_like_live_shape_from_state(
        shape, state, [&](double x) -> std::optional<double> { return double(time_at(x)); });
    if (!live) return false;
    _constrain_box_shape_to_view(*live);
    // An extended side keeps its stored time: the display reaches the edge.
    const Json& extend = record_field(record_field(shape, "style"), "extendSide");
    const std::string side = kind == "box" && extend.is_string() ? folded_kind(extend) : std::string();
    // For a box extended to "right", t1, p1 and p2 are copied and t2 keeps its stored value;
    // "both" keeps the two times and copies only the prices.
    for (const char* key : {"t1", "p1", "t2", "p2"}) {
      const std::string k = key;
      if ((k == "t1" && (side == "left" || side == "both")) ||
          (k == "t2" && (side == "right" || side == "both")))
        continue;
      shape[key] = (*live)[key];
    }
    return true;
  }
  // A path converts x with time_value_for_plot_x, unlike the other kinds, because its vertices may
  // lie between whole times.
  if (kind == "path")
    return ncviw::write_path_points(shape, state,
                                    [this](double x) { return bars_.time_value_for_plot_x(x, false); });
  if (!is_two_point_shape(kind)) return false;
  const std::optional<TwoPointPlotPoints> points = two_point_roi_plot_points(state);
  if (!points) return false;
  shape["t1"] = time_at(points->x1);
  shape["p1"] = points->p1;
  shape["t2"] = time_at(points->x2);
  shape["p2"] = points->p2;
  // Runs after the four fields are set, because the snap takes the complete shape and returns the
  // one to store.
  if (kind == "trend") shape = _snap_trend_live_shape_for_shift_edit(vantrel::shape_id(shape), shape);
  return true;
}

// --- Clicks, focus and the commit -------------------------------------------------------

void ChartDrawingEditor::_on_drawing_single_clicked(const std::string& shape_id) {
  _focus_drawing_for_direct_interaction(_ctrl_drag_duplicate_effective_shape_id(shape_id));
}

void ChartDrawingEditor::_queue_drawing_double_click_focus(const std::string& shape_id) {
  // The id is resolved now and captured by value, because the string behind the reference may be
  // gone when the timer fires. The focus change itself runs a turn later, outside the item's own
  // event handler.
  const std::string id = _ctrl_drag_duplicate_effective_shape_id(shape_id);
  if (!id.empty()) QTimer::singleShot(0, &view_, [this, id] { _focus_drawing_for_direct_interaction(id); });
}

bool ChartDrawingEditor::_focus_drawing_for_direct_interaction(const std::string& shape_id) {
  const std::string id = trim(shape_id);
  if (id.empty() || _is_managed_trade_overlay_id(id)) return false;
  const Json* shape = shape_by_id(id);
  if (!shape) return false;
  // An automatic risk-reward drawing cannot take the focus. Clicking it clears the selection, and
  // the refresh redraws the drawing that had it.
  if (_is_auto_rr_shape(*shape)) {
    selected_drawing_id_.clear();
    schedule_deferred_drawings_refresh();
    return false;
  }
  // The former selection is kept so that both drawings can be restyled. Going from A to B restyles
  // A and then B, clicking A again restyles it once, and an empty former id is skipped.
  const std::string previous = std::exchange(selected_drawing_id_, id);
  moving_drawing_id_.clear();
  _sync_shape_from_item(id);
  for (const std::string& each : previous == id ? std::vector{id} : std::vector{previous, id}) {
    if (each.empty()) continue;
    const Json* s = shape_by_id(each);
    const auto it = drawing_items_.find(each);
    if (s && it != drawing_items_.end()) _apply_drawing_item_state(each, *s, it->second);
  }
  refresh_drawing_focus_ui();
  return true;
}

void ChartDrawingEditor::_on_drawing_changed(const std::string& shape_id) {
  // Undo and redo move items too. Ignoring changes while history is being applied keeps them from
  // being recorded as new edits.
  if (drawings_muted_ || history_.applying()) return;
  const std::string received = trim(shape_id);
  const std::string id = _ctrl_drag_duplicate_effective_shape_id(received);
  // The session commits itself at the release.
  if (!_active_trend_shift_edit_session(id).is_null()) return;
  selected_drawing_id_ = id;
  if (!shape_by_id(id) || drawing_items_.find(id) == drawing_items_.end()) return;
  if (!duplicate_session(ctrl_drag_duplicate_state_, Json(received)).is_null()) {
    // The session's live shape is brought up to date with the item's last position before the
    // duplicate is finalized. The bracket is closed whether or not the copy is kept.
    _sync_shape_from_item(received);
    const bool kept = _finalize_ctrl_drag_duplicate(received);
    _end_drawing_move(id);
    if (kept) {
      schedule_deferred_drawings_refresh(true);
    } else {
      refresh_drawing_focus_ui();
    }
    return;
  }
  Json* shape = shape_by_id(id);
  const auto it = drawing_items_.find(id);
  // The step starts from the state before the move, so a drag whose kind
  // followed the pointer in the payload is still one step back.
  SharedDrawingsHistoryEntry before = moving_drawing_id_ == id && drawing_move_origin_entry_
                                          ? drawing_move_origin_entry_
                                          : history_.make_entry();
  // A copy, since the kind is still needed after _end_drawing_move has run.
  const std::string kind = it->second.type;
  const bool managed = _is_managed_trade_overlay_id(id);
  // The drawing as it was in the origin entry, or the current shape if that entry lacks it. It has
  // to be copied before the geometry is written below, or the comparison would see no change. The
  // function is qualified because the parameter shape_id hides it.
  const Json origin_shape = [&] {
    for (const Json& s : record_field(record_field(*before, "payload"), "shapes"))
      if (vantrel::shape_id(s) == id) return s;
    return *shape;
  }();
  Result<bool> written =
      capture("chart view: commit geometry", [&] { return _write_item_geometry(*shape, it->second); });
  // Nothing was written, so no step is recorded and nothing is scheduled for output, but the
  // bracket still has to be closed or the drawing would count as moving.
  if (!written || !written.data) {
    _end_drawing_move(id);
    return;
  }
  if (kind == "hline" && shape_tag(*shape) == "trade_pending_order")
    view_.trade_overlays().update_pending_level_live_style(*shape,
                                                           to_number_or(record_field(*shape, "p"), 0.0));
  // A finish signal that leaves the geometry equivalent adds no undo step, and managed trade
  // overlays never add one here.
  if (!managed && !_values_equivalent(origin_shape, *shape))
    _record_drawings_action("update", std::move(before), history_.make_entry(),
                            Json{{"shape_id", id}, {"shape_type", kind}});
  _end_drawing_move(id);
  // Zones are synced in place only after the bracket is closed, so they are drawn as no longer
  // moving. The shape is looked up again, and drawing_items_.at throws inside capture if the
  // record has gone.
  if (kind == "box" || kind == "circle") {
    if (const Json* committed = shape_by_id(id))
      capture("chart view: zone commit", [&] { _sync_zone_in_place(id, drawing_items_.at(id), *committed); });
    schedule_deferred_drawings_emit();
  } else if (kind == "path" || kind == "pen" || kind == "marker") {
    schedule_deferred_drawings_emit();
  } else {
    schedule_deferred_drawings_refresh(true);
  }
}

}  // namespace vantrel::charting
