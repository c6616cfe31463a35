// The chart view's drawings payload: the one way in (set_drawings_state),
// the way out (export and the bridge's drawings_changed), adding, clearing,
// locking and deleting drawings, ids and normalisation, the default style of
// every tool, the line pen, colour lookup, the Shift 45-degree snap and the
// drawing keys.
#include <QKeyEvent>
#include <QUuid>
#include <cmath>
#include <utility>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "charting/native/policy/drawing_style.h"
#include "charting/native/policy/drawing_template.h"
#include "charting/native/policy/drawing_tool_defaults.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_payload_cpp {

// An empty id becomes a JSON null, so the load plan and the history details tell "no id" apart
// from an id that is text.
Json optional_id(const std::string& id) {
  return id.empty() ? Json() : Json(id);
}

// An incoming payload that still holds the drawing being dragged gets the
// drag's live record, so the move goes on; one without it ends the drag.
bool keep_moving_record(Json& payload, const std::string& id, const Json& live) {
  // With no drag, or with a dragged id whose record is gone, there is nothing to carry over.
  // Managed trade overlays are refused here, so for them only the plan's preserve_pending_drag can
  // keep a move alive.
  if (id.empty() || !live.is_object() || is_managed_trade_overlay_shape(live)) return false;
  Json& shapes = payload["shapes"];
  if (!shapes.is_array()) return false;
  bool found = false;
  for (Json& s : shapes) {
    // The loop does not stop at the first hit: should an id occur twice, each of those records
    // receives the live one.
    if (s.is_object() && shape_id(s) == id) {
      s = live;
      found = true;
    }
  }
  return found;
}

template <class Map>
void keep_only(Map& map, const std::set<std::string>& keep_ids) {
  // erase hands back the next iterator, so each pass advances exactly once, whether the entry
  // stays or goes.
  for (auto it = map.begin(); it != map.end();)
    it = keep_ids.count(it->first) ? std::next(it) : map.erase(it);
}

}  // namespace chart_drawing_editor_payload_cpp

namespace ncvdw = chart_drawing_editor_payload_cpp;

// The editor takes ownership. With a null pointer, _default_shape_style falls back to the built-in
// defaults.
void ChartDrawingEditor::set_drawing_tool_templates(std::unique_ptr<DrawingToolTemplates> templates) {
  drawing_tool_templates_ = std::move(templates);
}

// --- In and out -------------------------------------------------------------

void ChartDrawingEditor::set_drawings_state(const QString& state, bool silent) {
  // The text is wrapped as a JSON string value, not parsed here, which leaves all decoding to the
  // other overload.
  set_drawings_state(Json(to_std(state)), silent);
}

void ChartDrawingEditor::set_drawings_state(const Json& state, bool) {
  capture("chart view: drawings state", [&] {
    Json incoming = _decode_drawings_payload(state);
    const std::string moving_id = trim(moving_drawing_id_);
    Json moving_record;
    // The record is copied, not pointed to, because the payload that holds it is replaced further
    // down. With no drag the id is empty, the lookup gives null and the copy stays a JSON null.
    if (const Json* live = shape_by_id(moving_id)) moving_record = *live;
    IncomingDrawingsStatePlan plan =
        plan_incoming_drawings_state(std::move(incoming), drawings_payload_, ncvdw::optional_id(moving_id),
                                     moving_record, replace_managed_trade_overlays_once_);
    // If the plan already preserves the drag, keep_moving_record is not run and the plan's payload
    // stays as it is. Otherwise that call writes the live record into the payload, so it must come
    // before the comparison and the move below.
    const bool keep_move =
        plan.preserve_pending_drag || ncvdw::keep_moving_record(plan.payload, moving_id, moving_record);
    // An equivalent payload leaves selection, drag and undo history untouched. As the live record
    // is already in place, a host that sends back the same drawings with an older position of the
    // dragged one does not disturb the move.
    if (drawings_payloads_equivalent(plan.payload, drawings_payload_)) return;
    // Set before rendering: while it is on, emit_drawings_state returns at once, so a loaded state
    // is not sent back over the bridge as if it were an edit.
    drawings_muted_ = true;
    touch_drawings();
    drawings_payload_ = std::move(plan.payload);
    // A load drops the selection and the template choices even for drawings that survive it. Panel
    // offsets are kept for the ids in the plan's keep_ids, and the drag id only when the move goes
    // on.
    selected_drawing_id_.clear();
    if (!keep_move) moving_drawing_id_.clear();
    drawing_template_selection_by_shape_id_.clear();
    ncvdw::keep_only(drawing_properties_panel_offsets_by_shape_id_, plan.keep_ids);
    _prune_shared_drawing_panel_offsets();
    // Steps recorded against the replaced payload go, so undo cannot reach back across a load.
    history_.clear();
    render_drawings();
  });
  // Both resets stand outside the lambda, so they also run after its early return for an
  // equivalent payload. The replace-once flag is therefore used up by a load that changed nothing.
  drawings_muted_ = false;
  replace_managed_trade_overlays_once_ = false;
}

QString ChartDrawingEditor::export_drawings_state() const {
  return to_qstring(dump_compact(drawings_payload_));
}

void ChartDrawingEditor::emit_drawings_state() {
  if (drawings_muted_) return;
  capture("chart view: drawings emission", [&] {
    Q_EMIT view_.chart_bridge()->drawings_changed(bars_.symbol(), bars_.timeframe(), export_drawings_state());
  });
}

// Anything but an array is stored as an empty list. This neither renders, emits nor records an
// undo step; that is left to the caller.
void ChartDrawingEditor::replace_shapes(Json shapes) {
  touch_drawings();
  drawings_payload_["shapes"] = shapes.is_array() ? std::move(shapes) : Json::array();
}

// The result points into the payload's shapes array, so it must not be kept across an append, a
// removal or a payload swap.
Json* ChartDrawingEditor::shape_by_id(const std::string& id) {
  touch_drawings();  // a hand that may write
  // as_const picks the const overload below; without it this method would call itself without end.
  return const_cast<Json*>(std::as_const(*this).shape_by_id(id));
}

// The id is trimmed first, and an empty one matches nothing, not even a record without an id. With
// duplicate ids the first in list order wins.
const Json* ChartDrawingEditor::shape_by_id(const std::string& id) const {
  const std::string wanted = trim(id);
  if (wanted.empty()) return nullptr;
  const Json& shapes = record_field(drawings_payload_, "shapes");
  if (!shapes.is_array()) return nullptr;
  for (const Json& s : shapes)
    if (s.is_object() && shape_id(s) == wanted) return &s;
  return nullptr;
}

bool ChartDrawingEditor::has_drawing_shapes() const {
  const Json& shapes = record_field(drawings_payload_, "shapes");
  return shapes.is_array() && !shapes.empty();
}

// Handing normalize_shape to the decoder puts loaded records under the same rules as those added
// by _append_shape.
Json ChartDrawingEditor::_decode_drawings_payload(const Json& state) const {
  return decode_drawings_payload(state, [this](const Json& s) { return normalize_shape(s); });
}

// --- Edits --------------------------------------------------------------------

void ChartDrawingEditor::_append_shape(const Json& shape, bool select, const Json& template_id) {
  // Normalising comes first because it supplies a missing id. Id and type are then read out before
  // the record is moved into the list, as the moved record can no longer be asked.
  Json record = normalize_shape(shape);
  SharedDrawingsHistoryEntry before = history_.make_entry();
  const std::string id = shape_id(record);
  const std::string kind = folded_kind(record_field(record, "type"));
  touch_drawings();
  Json& shapes = drawings_payload_["shapes"];
  if (!shapes.is_array()) shapes = Json::array();
  shapes.push_back(std::move(record));
  // A null template id records no choice at all. Otherwise 7 stays 7, while -3 or a value that is
  // no integer becomes 0.
  if (!id.empty() && !template_id.is_null())
    drawing_template_selection_by_shape_id_[id] = std::max<long long>(0, to_int(template_id).value_or(0));
  if (select) selected_drawing_id_ = id;
  _record_drawings_action("create", std::move(before), history_.make_entry(),
                          {{"shape_id", ncvdw::optional_id(id)}, {"shape_type", ncvdw::optional_id(kind)}});
  render_drawings();
  emit_drawings_state();
}

// Unlike clearing and deleting, this records no undo step itself. When nothing is picked it
// returns 0 without rendering or emitting.
std::size_t ChartDrawingEditor::remove_shapes_if(const std::function<bool(const Json&)>& pick) {
  touch_drawings();
  Json& shapes = drawings_payload_["shapes"];
  if (!shapes.is_array() || shapes.empty()) return 0;
  // Picked first, so a test that throws leaves the payload whole.
  std::vector<bool> dropped;
  dropped.reserve(shapes.size());
  std::size_t removed = 0;
  for (const Json& s : shapes) {
    dropped.push_back(pick(s));
    removed += dropped.back() ? 1 : 0;
  }
  if (removed == 0) return 0;
  Json kept = Json::array();
  std::set<std::string> keep_ids;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (dropped[i]) continue;
    // The id has to be read before the next line moves the record away. With A, B, C and only B
    // picked, dropped is false, true, false, and both kept and keep_ids end up with A and C.
    keep_ids.insert(shape_id(shapes[i]));
    kept.push_back(std::move(shapes[i]));
  }
  shapes = std::move(kept);
  // This lookup needs the new array in place. If the selected drawing is gone, or none was
  // selected, the drag ends as well.
  if (!shape_by_id(selected_drawing_id_)) {
    selected_drawing_id_.clear();
    moving_drawing_id_.clear();
  }
  _keep_drawing_selections_for(keep_ids);
  _prune_shared_drawing_panel_offsets();
  render_drawings();
  emit_drawings_state();
  refresh_drawing_focus_ui();
  return removed;
}

void ChartDrawingEditor::clear_all_drawings() {
  // The undo step needs the state from before the swap; its counterpart is taken only once
  // payload, selection and per-drawing settings have all been updated.
  SharedDrawingsHistoryEntry before = history_.make_entry();
  touch_drawings();
  DrawingsPayloadMutation mutation = clear_unlocked_drawings(drawings_payload_);
  drawings_payload_ = std::move(mutation.payload);
  selected_drawing_id_.clear();
  moving_drawing_id_.clear();
  _keep_drawing_selections_for(mutation.keep_ids);
  _prune_shared_drawing_panel_offsets();
  _record_drawings_action("clear", std::move(before), history_.make_entry(),
                          {{"removed_count", mutation.removed.size()}});
  render_drawings();
  emit_drawings_state();
}

void ChartDrawingEditor::_toggle_selected_shape_lock() {
  const std::string id = selected_drawing_id_;
  if (!shape_by_id(id)) return;
  SharedDrawingsHistoryEntry before = history_.make_entry();
  // Looked up as a reference only after the "before" entry is made, since the next line writes
  // straight into the payload. The flag is stored as a plain boolean, whatever kind of value stood
  // there.
  Json& shape = *shape_by_id(id);
  shape["locked"] = !truthy(record_field(shape, "locked"));
  _record_drawings_action("lock", std::move(before), history_.make_entry(), {{"shape_id", id}});
  render_drawings();
  emit_drawings_state();
}

void ChartDrawingEditor::delete_selected_shape() {
  std::string id = trim(selected_drawing_id_);
  if (id.empty()) return;
  // A Ctrl-drag duplicate in progress for this drawing is cancelled first. That may change the
  // selection, so the id is read again and deletion goes on with whatever is selected then.
  const Json session = duplicate_session(ctrl_drag_duplicate_state_, id);
  if (!session.is_null()) {
    _cancel_ctrl_drag_duplicate_session(session);
    id = trim(selected_drawing_id_);
    if (id.empty()) return;
  }
  const Json* shape = shape_by_id(id);
  // Automatic risk-reward snapshots are removed only by the trade side.
  if (!shape || _is_auto_rr_shape(*shape)) return;
  SharedDrawingsHistoryEntry before = history_.make_entry();
  touch_drawings();
  DrawingsPayloadMutation mutation = delete_shape_ids_from_payload(drawings_payload_, Json(id));
  drawings_payload_ = std::move(mutation.payload);
  selected_drawing_id_.clear();
  moving_drawing_id_.clear();
  drawing_template_selection_by_shape_id_.erase(id);
  drawing_properties_panel_offsets_by_shape_id_.erase(id);
  _prune_shared_drawing_panel_offsets();
  _record_drawings_action("delete", std::move(before), history_.make_entry(), {{"shape_id", id}});
  render_drawings();
  emit_drawings_state();
}

// Covers the two maps keyed by drawing id. Offsets keyed by family are handled separately by
// _prune_shared_drawing_panel_offsets, which callers run afterwards.
void ChartDrawingEditor::_keep_drawing_selections_for(const std::set<std::string>& keep_ids) {
  ncvdw::keep_only(drawing_template_selection_by_shape_id_, keep_ids);
  ncvdw::keep_only(drawing_properties_panel_offsets_by_shape_id_, keep_ids);
}

// The pen and marker family's panel offset is forgotten once no such drawing is left.
void ChartDrawingEditor::_prune_shared_drawing_panel_offsets() {
  for (const std::string& key : drawing_focus_panel_family_offset_prune_keys(_marker_pen_shapes_present()))
    drawing_properties_panel_offsets_by_family_.erase(key);
}

// --- Ids and records ------------------------------------------------------------

std::string ChartDrawingEditor::_generate_shape_id() const {
  // Id128 gives 32 hex digits without braces or hyphens, so panel 3 produces "native-3-" followed
  // by those digits.
  return "native-" + std::to_string(view_.panel_id()) + "-" +
         to_std(QUuid::createUuid().toString(QUuid::Id128));
}

Json ChartDrawingEditor::normalize_shape(const Json& raw) const {
  // An id is generated only when the record has none; otherwise null is passed and the existing id
  // stands.
  const Json generated = shape_id(raw).empty() ? Json(_generate_shape_id()) : Json();
  return normalize_shape_payload(raw, generated, view_.panel_id(), bars_.timeframe_seconds());
}

bool ChartDrawingEditor::_is_auto_rr_shape(const Json& shape) const {
  return is_auto_rr_drawing_shape(shape);
}

bool ChartDrawingEditor::_is_managed_trade_overlay_id(const std::string& id) const {
  // An open position line with this id decides the answer alone; the drawings payload is consulted
  // only when there is no such line.
  const Json line = view_.trade_overlays().open_position_line(trim(id));
  if (line.is_object()) return is_managed_trade_overlay_shape(line);
  const Json* shape = shape_by_id(id);
  return shape && is_managed_trade_overlay_shape(*shape);
}

// --- Styles -----------------------------------------------------------------------

namespace chart_drawing_editor_payload_cpp {

// The colours are filled in by position, so their order must follow the fields of
// ToolStyleColours. The first makes the same light or dark choice as _default_tool_stroke_color,
// and the two should change together.
ToolStyleColours tool_style_colours(const ChartTheme& theme, bool light) {
  return {(light ? theme.line : theme.accent).name().toStdString(),
          theme.selection.name().toStdString(),
          theme.text.name().toStdString(),
          theme.accent.name().toStdString(),
          theme.bear.name().toStdString(),
          theme.bull.name().toStdString()};
}

}  // namespace chart_drawing_editor_payload_cpp

QString ChartDrawingEditor::_default_tool_stroke_color() const {
  const ChartTheme& theme = chart_theme(look_.theme().toStdString());
  return (look_.theme() == "light" ? theme.line : theme.accent).name();
}

// Layers saved settings over the built-in style: the last template's settings if they are an
// object, otherwise the last used settings for the current theme mode. If reading or merging
// fails, the built-in style is returned alone.
Json ChartDrawingEditor::_default_shape_style(const std::string& kind, bool include_saved) const {
  const Json base = default_tool_style(
      kind, ncvdw::tool_style_colours(chart_theme(look_.theme().toStdString()), look_.theme() == "light"));
  if (!include_saved || !drawing_tool_templates_) return base;
  const std::string folded = folded_kind(kind);
  Result<Json> merged = capture("chart view: saved tool style", [&] {
    const Json from_template = drawing_tool_templates_->last_template_settings(folded, look_.theme());
    if (from_template.is_object()) return merge_saved_tool_style(base, from_template);
    const std::string saved =
        drawing_tool_templates_->last_settings(folded, drawing_template_mode(to_std(look_.theme())));
    return merge_saved_tool_style(base, parse_json(saved).value_or(Json()));
  });
  return merged ? merged.data : base;
}

// Keys are tried in order and unreadable colours are skipped: an empty strokeColor and a misspelt
// color still let a valid penColor win. An invalid fallback ends in white.
QColor ChartDrawingEditor::_style_color(const Json& style, std::initializer_list<const char*> keys,
                                        const QColor& fallback) const {
  for (const char* key : keys) {
    const std::string text = trim(to_text(record_field(style, key)));
    if (text.empty()) continue;
    const QColor colour(QString::fromStdString(text));
    if (colour.isValid()) return colour;
  }
  return fallback.isValid() ? fallback : QColor("#ffffff");
}

QPen ChartDrawingEditor::shape_pen(const Json& shape, bool selected) const {
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const bool common = uses_common_tool_defaults(kind);
  const ChartTheme& theme = chart_theme(look_.theme().toStdString());
  const QColor fallback = common ? QColor(_default_tool_stroke_color()) : theme.selection;
  const QColor colour = _style_color(style, {"strokeColor", "color", "penColor", "markerColor"}, fallback);
  // A missing width counts as 1 for tools with the common defaults and 2 for others, and anything
  // below 1 is raised to 1. A stored 0 thus draws at 1, or at 2 while selected.
  const long long width =
      std::max<long long>(1, to_int(record_field(style, "lineWidth")).value_or(common ? 1 : 2));
  QPen pen(colour, double(width + (selected ? 1 : 0)));
  // A cosmetic pen keeps its width in pixels at any zoom; otherwise the view's scaling would
  // stretch the line.
  pen.setCosmetic(true);
  const Json& border = record_field(style, "showBorder");
  // Only an explicit false value hides the outline of a box or circle; a missing setting leaves it
  // visible.
  if ((kind == "box" || kind == "circle") && !border.is_null() && !truthy(border)) return QPen(Qt::NoPen);
  const Json dash = normalize_dash_pattern(record_field(style, "dash"));
  if (dash.is_array() && !dash.empty()) {
    QList<qreal> pattern;
    for (const Json& v : dash) pattern.append(v.get<double>());
    // Qt wants pairs of dash and gap; it would add the missing gap itself, with a warning.
    if (pattern.size() % 2 == 1) pattern.append(1.0);
    // Qt measures dashes in pen widths, so 4 and 2 at width 2 give 8 pixels of line and 4 of gap.
    // Selecting a drawing widens the pen and stretches its dashes too.
    pen.setDashPattern(pattern);
  }
  return pen;
}

std::pair<qint64, double> ChartDrawingEditor::_snap_segment_to_45(const std::string& kind, qint64 t1,
                                                                  double p1, qint64 t2, double p2) const {
  // A ray is made level instead of snapped by angle: it keeps the first price and ends at least
  // one bar to the right. With t1 1000 and 60-second bars, t2 1010 becomes 1060, while 1200 stays.
  if (folded_kind(kind) == "ray") {
    double tf = std::isfinite(bars_.timeframe_seconds()) ? round_half_even(bars_.timeframe_seconds()) : 0.0;
    // A timeframe that is not finite or rounds to zero is taken as 60 seconds.
    if (tf == 0.0) tf = 60.0;
    const qint64 step = std::max<qint64>(1, qint64(tf));
    return {std::max(t2, t1 + step), p1};
  }
  const plot::ViewBox* vb = scene_.plot()->viewBox();
  // Time and price share no unit, so the angle is measured in scene coordinates, where 45 degrees
  // is what the user sees. The result therefore depends on the current zoom.
  const QPointF a = vb->mapViewToScene(QPointF(bars_.plot_x_for_time(double(t1), false), p1));
  const QPointF b = vb->mapViewToScene(QPointF(bars_.plot_x_for_time(double(t2), false), p2));
  if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
    return {t2, p2};
  double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  // Two coinciding points have no direction to snap, so the end point is returned unchanged.
  if (std::fabs(dx) < 1e-9 && std::fabs(dy) < 1e-9) return {t2, p2};
  if (std::fabs(dx) <= 1e-9) dx = 1e-9;
  const double degrees = std::atan2(dy, dx) * 180.0 / M_PI;
  // Rounds to the nearest multiple of 45 degrees. An offset of 100, -60 is about -31 degrees, or
  // -0.69 steps, and becomes -45; its length of about 116.6 is kept, giving roughly 82.5, -82.5.
  const double snapped = round_half_even(degrees / 45.0) * 45.0 * M_PI / 180.0;
  const double length = std::hypot(dx, dy);
  const QPointF end = vb->mapSceneToView(a + QPointF(length * std::cos(snapped), length * std::sin(snapped)));
  // Each axis falls back on its own: if only one coordinate fails to map back, the other still
  // takes its snapped value.
  const qint64 time = std::isfinite(end.x()) ? bars_.time_for_plot_x(end.x(), false) : t2;
  return {time, std::isfinite(end.y()) ? end.y() : p2};
}

// --- Keys ---------------------------------------------------------------------------

bool ChartDrawingEditor::handle_drawings_key(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const auto focus_chart = [this] { scene_.plot()->viewport()->setFocus(Qt::MouseFocusReason); };
  switch (event->key()) {
    case Qt::Key_Z:
    case Qt::Key_Y:
      // Without Ctrl the key is reported as unhandled. Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y,
      // with or without Shift, redo.
      if (!ctrl) return false;
      focus_chart();
      if (event->key() == Qt::Key_Z && !shift) {
        history_.undo();
      } else {
        history_.redo();
      }
      return true;
    case Qt::Key_C:
      // The outcome of the copy is passed on, so the key counts as handled only if the copy
      // reports success; pasting works alike.
      return ctrl && !shift && copy_selected_shape_to_clipboard();
    case Qt::Key_V:
      return ctrl && !shift && paste_shape_from_clipboard();
    case Qt::Key_Delete:
      // Shift is missing from this list, so Shift+Delete deletes too. Past this check the key
      // counts as handled even if nothing was selected or the drawing may not be deleted.
      if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
      focus_chart();
      delete_selected_shape();
      return true;
    default:
      return false;
  }
}

}  // namespace vantrel::charting
