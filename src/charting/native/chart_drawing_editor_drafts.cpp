// New drawings from presses, moves and releases: the shapes a single press
// creates, the draft a drag or path clicks build (with its dashed preview),
// and its commit into the drawings payload.
#include <QGraphicsPolygonItem>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/freehand.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "charting/native/policy/tool_modes.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_drafts_cpp {

// Tools drawn by one drag: the press fixes the first point, moves shift the second, and the
// release commits. The match is exact and case-sensitive, so the caller must pass the mode in
// lower case.
bool is_draft_two_point_tool(const QString& mode) {
  for (const char* kind : {"rr", "box", "fib", "hunt", "arrow", "ruler", "trend", "circle"})
    if (mode == kind) return true;
  return false;
}

// These tools need no drag: handle_draft_scene_press builds the finished shape at once and no
// draft exists in between.
bool is_click_created_tool(const QString& mode) {
  return mode == "hline" || mode == "vline" || mode == "ray" || mode == "text";
}

Json pair_json(double time, double price) {
  return Json::array({time, price});
}

// A value that is not an array of at least two entries reads as (0, 0), and an entry that is not a
// number as 0, so a malformed point yields a position instead of an exception.
std::pair<double, double> pair_of(const Json& point) {
  if (!point.is_array() || point.size() < 2) return {0.0, 0.0};
  return {to_number_or(point[0], 0.0), to_number_or(point[1], 0.0)};
}

QString draft_kind(const Json& draft) {
  return to_qstring(folded_kind(record_field(draft, "type")));
}

// Cosmetic keeps the width in screen pixels. The previews are laid out in plot units, where time
// and price scale differently, so an ordinary width would stretch with the zoom.
QPen cosmetic_pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, width, style);
  pen.setCosmetic(true);
  return pen;
}

// A preview lies right under the mouse, so it takes neither buttons nor hover; otherwise it could
// catch the events that are meant to continue the draft.
plot::CurveItem* curve(const QList<QPointF>& points, const QPen& pen) {
  auto* item = new plot::CurveItem(pen);
  item->setData(points);
  item->setAcceptedMouseButtons(Qt::NoButton);
  item->setAcceptHoverEvents(false);
  return item;
}

}  // namespace chart_drawing_editor_drafts_cpp

namespace ncvdf = chart_drawing_editor_drafts_cpp;

// --- Routing ----------------------------------------------------------------

// Pen and marker strokes live on the viewport, so they never select or move drawings.
bool ChartDrawingEditor::handle_draft_viewport_mouse(QMouseEvent* event) {
  // A running draft decides by its own kind, not by the tool mode, so a stroke can still be
  // finished if the mode changes while the button is down.
  const QString kind = has_drawing_draft() ? ncvdf::draft_kind(draft_shape_) : view_.tool_mode();
  if (!is_freehand_draw_only_mode(to_std(kind))) return false;
  const std::optional<QPointF> scene_pos = _viewport_event_scene_pos(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // A second press during a stroke is refused here, since _begin_draft would overwrite the
      // points collected so far.
      if (event->button() != Qt::LeftButton || has_drawing_draft() || !scene_pos) return false;
      _begin_draft(view_.tool_mode(), *scene_pos);
      return true;
    case QEvent::MouseMove:
      if (!has_drawing_draft()) return false;
      // Without a usable position the draft keeps its last point, yet the move still counts as
      // handled because the stroke is in progress.
      if (scene_pos) _update_draft(*scene_pos);
      return true;
    case QEvent::MouseButtonRelease:
      if (!has_drawing_draft()) return false;
      // The release position is sampled before the commit so the stroke ends where the button went
      // up. The commit runs even without a position, or the draft and its mouse lock would stay
      // behind.
      if (scene_pos) _update_draft(*scene_pos);
      _commit_draft();
      return true;
    default:
      return false;
  }
}

// The path tool is tested first because it is the one tool whose later presses extend an existing
// draft; for the others a press creates a shape or starts a draft. True means the press was used
// up.
bool ChartDrawingEditor::handle_draft_scene_press(QGraphicsSceneMouseEvent* event) {
  const QPointF scene_pos = event->scenePos();
  const QString kind = ncvdf::draft_kind(draft_shape_);
  // Either condition is enough: the mode lets the first click start a path, and the draft's kind
  // keeps later clicks with a path already begun.
  if (view_.tool_mode() == "path" || kind == "path") {
    if (event->button() == Qt::LeftButton) {
      has_drawing_draft() ? _append_path_draft_point(scene_pos) : _begin_draft("path", scene_pos);
      return true;
    }
    if (event->button() == Qt::RightButton) {
      // The same right click must not also ask for a price alert.
      view_.price_alerts().arm_context_menu_guard(240);
      _finish_path_draft();
      return true;
    }
    return false;
  }
  if (event->button() != Qt::LeftButton) return false;
  if (ncvdf::is_click_created_tool(view_.tool_mode())) {
    create_click_shape(view_.tool_mode(), scene_pos);
    return true;
  }
  if (ncvdf::is_draft_two_point_tool(view_.tool_mode())) {
    _begin_draft(view_.tool_mode(), scene_pos);
    return true;
  }
  // Freehand strokes normally start on the viewport, and this branch starts one from a scene
  // press. The draft check keeps it from replacing a stroke that is already running.
  if (view_.freehand_draw_only_mode_active() && !has_drawing_draft()) {
    _begin_draft(view_.tool_mode(), scene_pos);
    return true;
  }
  return false;
}

bool ChartDrawingEditor::handle_draft_scene_mouse(QGraphicsSceneMouseEvent* event) {
  switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
      return handle_draft_scene_press(event);
    case QEvent::GraphicsSceneMouseMove:
      // The scene still sees the move, so hover and the crosshair keep up.
      if (has_drawing_draft()) _update_draft(event->scenePos());
      return false;
    case QEvent::GraphicsSceneMouseRelease:
      if (!has_drawing_draft()) return false;
      // A path grows by clicks, so its release is swallowed without a commit; committing here
      // would end the path after the first click.
      if (ncvdf::draft_kind(draft_shape_) == "path") return true;
      // Updating first puts the end point at the release position, even if no move event arrived
      // there.
      _update_draft(event->scenePos());
      _commit_draft();
      return true;
    default:
      return false;
  }
}

// Gives nothing when there is no event or plot, or when the view transform yields a non-finite
// coordinate, so callers never put NaN or infinity into a draft.
std::optional<QPointF> ChartDrawingEditor::_viewport_event_scene_pos(const QMouseEvent* event) const {
  if (!event || !scene_.plot()) return std::nullopt;
  const QPointF scene = scene_.plot()->mapToScene(event->position().toPoint());
  if (!std::isfinite(scene.x()) || !std::isfinite(scene.y())) return std::nullopt;
  return scene;
}

// --- Shapes a press creates -------------------------------------------------

// A fresh shape of the tool with its default style, and that style's template.
std::pair<Json, Json> ChartDrawingEditor::new_tool_shape(const std::string& tool) {
  auto [style, template_id] = _default_shape_style_and_template(tool);
  // Only the fields shared by all tools are set. The caller must add the geometry its type needs:
  // "t", "p", the pairs t1/p1 and t2/p2, or "points".
  Json shape{{"id", _generate_shape_id()},
             {"type", tool},
             {"src", view_.panel_id()},
             {"locked", false},
             {"style", std::move(style)}};
  return {std::move(shape), Json(template_id)};
}

void ChartDrawingEditor::create_click_shape(const QString& kind, const QPointF& scene_pos) {
  // A press that maps to no plot point creates nothing and leaves the tool armed for another try.
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return;
  const std::string tool = to_std(kind);
  auto [shape, template_id] = new_tool_shape(tool);
  if (kind == "vline") {
    // A vertical line stores no price, so its time comes straight from the bars and the magnet is
    // not asked.
    shape["t"] = bars_.time_for_plot_x(point->x(), false);
  } else {
    const auto [time, price] = view_.magnet().snap_point(kind, point->x(), point->y());
    if (kind == "hline") {
      shape["p"] = price;
    } else if (kind == "text") {
      shape["t"] = time;
      shape["p"] = price;
      shape["text"] = "Text";
    } else {
      // A ray needs a second time to have a direction, taken one bar later. A missing or
      // non-positive timeframe counts as 60 seconds.
      double tf = std::isfinite(bars_.timeframe_seconds()) && bars_.timeframe_seconds() > 0
                      ? bars_.timeframe_seconds()
                      : 60.0;
      // The step is a whole number of seconds and at least 1, so t2 can't fall on t1. With
      // 300-second bars a ray at 1000 gets t2 = 1300; a timeframe of 0.4 rounds to 0 and is raised
      // to 1.
      const qint64 step = std::max<qint64>(1, qint64(round_half_even(tf)));
      shape.update(Json{{"t1", time}, {"p1", price}, {"t2", time + step}, {"p2", price}});
      enforce_ray_geometry(shape, Json(bars_.timeframe_seconds()));
    }
  }
  _append_shape(shape, true, template_id);
  view_.set_tool_mode("pointer");
}

// --- Drafts -----------------------------------------------------------------

void ChartDrawingEditor::_begin_draft(const QString& kind, const QPointF& scene_pos) {
  // Nothing has changed yet at this point, so a position outside the plot leaves no half-started
  // draft and no mouse lock.
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return;
  view_.mark_chart_interaction();
  const QString tool = kind.trimmed().toLower();
  const double x = point->x(), y = point->y();
  // Two layouts of draft exist: a growing "points" list for paths and strokes, and two end points
  // for the rest. Updating, previewing and committing all branch on the same distinction.
  if (tool == "path" || is_freehand_draw_only_mode(to_std(tool))) {
    const Json first = ncvdf::pair_json(bars_.time_value_for_plot_x(x, false), y);
    draft_shape_ = Json{{"type", to_std(tool)}, {"points", Json::array({first})}};
    // The preview point follows the mouse as a loose last vertex. It is kept apart from "points"
    // so that only clicked vertices are committed.
    if (tool == "path") draft_shape_["preview_point"] = first;
  } else if (tool == "hunt") {
    // The snap at the press also picks a side, which is stored in the draft so that later moves
    // snap with the same one.
    const ChartDrawingMagnet::HuntSnap snap = view_.magnet().hunt_snap(x, y);
    draft_shape_ = Json{{"type", "hunt"},  {"t1", snap.time},  {"p1", snap.price},
                        {"t2", snap.time}, {"p2", snap.price}, {"hunt_side", to_std(snap.side)}};
  } else {
    const auto [time, price] = view_.magnet().snap_point(tool, x, y);
    // Both ends start on the snapped press point. Later updates change only t2 and p2, so t1 and
    // p1 stay the anchor of the drag.
    draft_shape_ = Json{{"type", to_std(tool)}, {"t1", time}, {"p1", price}, {"t2", time}, {"p2", price}};
  }
  // Panning and zooming by mouse are switched off so the drag draws instead of moving the chart.
  // Each way a draft ends must undo this: commit, hunt commit, cancel and a dropped path all do.
  _set_draft_mouse_lock(true);
  render_draft_preview();
}

void ChartDrawingEditor::_update_draft(const QPointF& scene_pos) {
  if (!has_drawing_draft()) return;
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return;
  const QString kind = ncvdf::draft_kind(draft_shape_);
  const double x = point->x(), y = point->y();
  if (kind == "path") {
    // Moving the mouse shifts only the loose end; vertices are added by clicks in
    // _append_path_draft_point.
    draft_shape_["preview_point"] = ncvdf::pair_json(bars_.time_value_for_plot_x(x, false), y);
  } else if (is_freehand_draw_only_mode(to_std(kind))) {
    const auto [x_tol, y_tol] = _freehand_sample_thresholds();
    Json& points = draft_shape_["points"];
    if (!points.is_array()) points = Json::array();
    const Json sample = ncvdf::pair_json(bars_.time_value_for_plot_x(x, false), y);
    // The second sample is added whatever its distance. The rule below replaces the last point,
    // and with a single point that would move the start of the stroke.
    if (points.size() < 2) {
      points.push_back(sample);
    } else {
      const auto [last_t, last_p] = ncvdf::pair_of(points.back());
      // The distance is taken in plot x, not in time, and one axis is enough. With tolerances of 2
      // and 0.5, a sample 1 away in x and 0.6 in price is added, while one 1 and 0.2 away replaces
      // the tip.
      const bool far =
          std::fabs(x - bars_.plot_x_for_time(last_t, false)) >= x_tol || std::fabs(y - last_p) >= y_tol;
      // Close samples move the stroke's tip instead of piling up.
      far ? points.push_back(sample) : void(points.back() = sample);
    }
  } else if (kind == "hunt") {
    const ChartDrawingMagnet::HuntSnap snap =
        view_.magnet().hunt_snap(x, y, to_qstring(to_text(record_field(draft_shape_, "hunt_side"))));
    draft_shape_["t2"] = snap.time;
    draft_shape_["p2"] = snap.price;
  } else {
    // Not const, because the 45-degree snap below may overwrite both values.
    auto [time, price] = view_.magnet().snap_point(kind, x, y);
    // Shift is read on every update, so pressing or letting go of it in mid-drag takes effect with
    // the next move.
    if (kind == "trend" && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) &&
        !_trend_shift_draft_end_unmoved(time, price)) {
      const ShapePoints start = shape_points(draft_shape_);
      // The segment is turned about the draft's fixed start, and only the end is written back.
      // This runs after the magnet, so the angle wins over the magnet's price.
      std::tie(time, price) = _snap_segment_to_45("trend", start.t1, start.p1, time, price);
    }
    draft_shape_["t2"] = time;
    draft_shape_["p2"] = price;
  }
  render_draft_preview();
}

void ChartDrawingEditor::_append_path_draft_point(const QPointF& scene_pos) {
  if (ncvdf::draft_kind(draft_shape_) != "path") return;
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return;
  const double time = bars_.time_value_for_plot_x(point->x(), false), price = point->y();
  Json& points = draft_shape_["points"];
  if (!points.is_array()) points = Json::array();
  const Json vertex = ncvdf::pair_json(time, price);
  bool repeat = false;
  if (!points.empty()) {
    const auto [last_t, last_p] = ncvdf::pair_of(points.back());
    // Clicking twice on one spot must not store the vertex twice. The price tolerance is a
    // twentieth of the minimum move: with 0.25 it is 0.0125, so a click 0.01 off is a repeat and
    // one 0.02 off is a new vertex.
    const double price_tol = std::max(0.05 * bars_.price_min_move(), 1e-9);
    repeat = std::fabs(time - last_t) <= 1e-9 && std::fabs(price - last_p) <= price_tol;
  }
  if (!repeat) points.push_back(vertex);
  // Set for a repeated click too, so the loose end sits on the clicked spot until the mouse moves.
  draft_shape_["preview_point"] = vertex;
  render_draft_preview();
}

void ChartDrawingEditor::_finish_path_draft() {
  // With no path begun, the right click simply leaves the path tool.
  if (!has_drawing_draft()) {
    view_.set_tool_mode("pointer");
    return;
  }
  if (ncvdf::draft_kind(draft_shape_) != "path") return;
  const Json& points = record_field(draft_shape_, "points");
  // Two clicked vertices are required and the preview point doesn't count. One click followed by a
  // right click elsewhere is dropped, although the preview showed a segment.
  if (points.is_array() && points.size() >= 2) {
    _commit_draft();
  } else {
    draft_shape_ = Json();
    _clear_draft_preview();
    _set_draft_mouse_lock(false);
    view_.clear_chart_interaction_if_idle();
  }
  view_.set_tool_mode("pointer");
}

// Turns the draft into a stored shape. The id and default style are fetched here, not at the
// press, so a cancelled draft uses up neither.
void ChartDrawingEditor::_commit_draft() {
  if (!has_drawing_draft()) return;
  const QString kind = ncvdf::draft_kind(draft_shape_);
  // This branch must come before new_tool_shape, as a hunt has no shape to store.
  if (kind == "hunt") {
    _commit_hunt_detector_draft();
    return;
  }
  const std::string tool = to_std(kind);
  auto [shape, template_id] = new_tool_shape(tool);
  const bool freehand = is_freehand_draw_only_mode(tool);
  if (kind == "path") {
    shape["points"] = record_field(draft_shape_, "points");
  } else if (freehand) {
    // Thinned once more with the drawing thresholds; the first point always stays.
    const auto [x_tol, y_tol] = _freehand_sample_thresholds();
    // A reference into draft_shape_, so the thinning has to finish before the draft is reset
    // further down.
    const Json& raw = record_field(draft_shape_, "points");
    Json kept = Json::array();
    const std::size_t n = raw.is_array() ? raw.size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto [t, p] = ncvdf::pair_of(raw[i]);
      if (!kept.empty()) {
        const auto [kt, kp] = ncvdf::pair_of(kept.back());
        const double dx = std::fabs(bars_.plot_x_for_time(t, false) - bars_.plot_x_for_time(kt, false));
        const bool coincides = t == kt && p == kp;
        // An inner point goes only if it is near the last kept one on both axes; the last point
        // goes only if it equals it, so the stroke ends where it was released. With x_tol 2 and
        // one price, x values 0, 1, 3, 4 become 0, 3, 4.
        if (i + 1 < n ? (dx < x_tol && std::fabs(p - kp) < y_tol) : coincides) continue;
      }
      kept.push_back(ncvdf::pair_json(t, p));
    }
    // A stroke that shrank to one point, as after a press without movement, gets that point twice
    // so it still has two ends to draw between.
    if (kept.size() == 1) kept.push_back(kept.front());
    shape["points"] = std::move(kept);
  } else {
    for (const char* key : {"t1", "p1", "t2", "p2"}) shape[key] = record_field(draft_shape_, key);
  }
  // Draft, preview and mouse lock are cleared before the shape is appended, so _append_shape runs
  // with no draft in progress.
  draft_shape_ = Json();
  _clear_draft_preview();
  _set_draft_mouse_lock(false);
  // A freehand stroke is not selected after drawing. The old selection, any move and the
  // properties panel's remembered offset are dropped too, so the next stroke starts with nothing
  // in focus.
  if (freehand) {
    selected_drawing_id_.clear();
    moving_drawing_id_.clear();
    drawing_properties_panel_offset_.reset();
    drawing_properties_panel_offset_shape_id_.clear();
    _hide_drawing_focus_widgets();
  }
  _append_shape(shape, !freehand, template_id);
  view_.clear_chart_interaction_if_idle();
  // Tools that are not single-use stay armed, so another shape can follow at once.
  if (is_single_use_tool(tool)) view_.set_tool_mode("pointer");
}

// Drops the draft without storing anything. The tool mode stays as it is, so the user can start
// again with the same tool.
void ChartDrawingEditor::cancel_draft() {
  if (!has_drawing_draft()) return;
  draft_shape_ = Json();
  _clear_draft_preview();
  _set_draft_mouse_lock(false);
  view_.clear_chart_interaction_if_idle();
}

// Unlocking does not simply enable both axes: time always pans again, but price only if the view's
// vertical pan is unlocked.
void ChartDrawingEditor::_set_draft_mouse_lock(bool active) {
  if (!scene_.plot() || !scene_.plot()->viewBox()) return;
  if (active) {
    scene_.plot()->viewBox()->setMouseEnabled(false, false);
  } else {
    scene_.plot()->viewBox()->setMouseEnabled(true, view_.vertical_pan_unlocked());
  }
}

// --- Previews ---------------------------------------------------------------

void ChartDrawingEditor::_clear_draft_preview() {
  // The list is emptied before the first removal, so it never holds a pointer to an item that has
  // left the scene.
  for (QGraphicsItem* item : std::exchange(draft_preview_items_, {})) scene_.remove_item(item);
}

// Adding to the plot and recording belong together: an item missing from the list would stay on
// the chart after _clear_draft_preview.
void ChartDrawingEditor::add_draft_preview_item(QGraphicsItem* item) {
  if (!item) return;
  scene_.plot()->addItem(item, true);
  draft_preview_items_.push_back(item);
}

// The preview is rebuilt from the draft at each change instead of being adjusted, so no item has
// to be matched to its earlier state.
void ChartDrawingEditor::render_draft_preview() {
  _clear_draft_preview();
  if (!has_drawing_draft()) return;
  const ChartTheme& theme = chart_theme(look_.theme().toStdString());
  const QString kind = ncvdf::draft_kind(draft_shape_);
  const std::string tool = to_std(kind);
  const QPen dashed = ncvdf::cosmetic_pen(theme.selection, 2.0, Qt::DashLine);
  if (kind == "path" || is_freehand_draw_only_mode(tool)) {
    QList<QPointF> points;
    for (const Json& p : record_field(draft_shape_, "points")) {
      const auto [t, price] = ncvdf::pair_of(p);
      points.append(QPointF(bars_.plot_x_for_time(t, false), price));
    }
    if (kind == "path") {
      if (const Json& pv = record_field(draft_shape_, "preview_point"); pv.is_array()) {
        const auto [t, price] = ncvdf::pair_of(pv);
        points.append(QPointF(bars_.plot_x_for_time(t, false), price));
      }
      if (points.size() == 1) {
        auto* dot = new plot::ScatterItem();
        dot->setData(points);
        dot->setSize(6);
        dot->setPen(QPen(Qt::NoPen));
        dot->setBrush(theme.selection);
        add_draft_preview_item(dot);
      } else {
        // The pen needs only a type and a style, so a shape without id or points is enough to
        // preview the look the committed path will get.
        const Json path{{"type", "path"}, {"style", _default_shape_style("path")}};
        add_draft_preview_item(ncvdf::curve(points, shape_pen(path, false)));
      }
    } else if (points.size() >= 2) {
      // Uses the item class of real strokes with moving turned off. Right after the press there is
      // one point, so nothing shows until the first sample.
      const Json stroke{{"type", tool}, {"style", _default_shape_style(tool)}};
      FreehandStrokeItem::Options options;
      options.movable = false;
      add_draft_preview_item(new FreehandStrokeItem(QStringLiteral("__draft__"),
                                                    FreehandPoints(points.begin(), points.end()),
                                                    _make_freehand_pen(stroke), options));
    }
    return;
  }
  const ShapePoints sp = shape_points(draft_shape_);
  const double x1 = bars_.plot_x_for_time(double(sp.t1), false),
               x2 = bars_.plot_x_for_time(double(sp.t2), false);
  const QList<QPointF> segment{{x1, sp.p1}, {x2, sp.p2}};
  const Json session = _active_trend_shift_edit_session();
  // Null when no edit session runs or its shape no longer exists; the trend then gets the dashed
  // look of a new one.
  const Json* edited = session.is_null() ? nullptr : shape_by_id(trimmed_field(session, "shape_id"));
  if (kind == "trend" && edited) {
    // A trend being edited keeps its own look.
    add_draft_preview_item(ncvdf::curve(segment, shape_pen(*edited, true)));
  } else if (kind == "trend" || kind == "ruler") {
    add_draft_preview_item(ncvdf::curve(segment, dashed));
  } else if (kind == "arrow") {
    add_draft_preview_item(ncvdf::curve(segment, dashed));
    const plot::ViewBox* vb = scene_.plot()->viewBox();
    // The arrow head is worked out from the scene positions of both ends and mapped back to plot
    // units, because plot units have a different scale on each axis and would skew it.
    const auto scene = [this](double x, double y) -> std::optional<std::pair<double, double>> {
      const auto s = scene_.scene_pos_for_plot_point(x, y);
      return s ? std::optional(std::pair(s->x(), s->y())) : std::nullopt;
    };
    const SceneToPlot to_plot = [vb](double x, double y) -> std::optional<std::pair<double, double>> {
      const QPointF p = vb->mapSceneToView(QPointF(x, y));
      return std::isfinite(p.x()) && std::isfinite(p.y()) ? std::optional(std::pair(p.x(), p.y()))
                                                          : std::nullopt;
    };
    const double width = std::max(1.0, dashed.widthF());
    const auto [xs, ys] =
        arrow_head_polygon_points(x2, sp.p2, width, scene(x1, sp.p1), scene(x2, sp.p2), to_plot);
    QPolygonF polygon;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) polygon << QPointF(xs[i], ys[i]);
    auto* head = new QGraphicsPolygonItem(polygon);
    head->setPen(ncvdf::cosmetic_pen(theme.selection, width));
    head->setBrush(theme.selection);
    add_draft_preview_item(head);
  } else if (kind == "fib" || kind == "rr") {
    Json shape{{"type", tool}, {"style", _default_shape_style(tool)}};
    for (const char* key : {"t1", "p1", "t2", "p2"}) shape[key] = record_field(draft_shape_, key);
    add_draft_preview_item(ncvdf::curve(segment, _guide_pen(shape, true)));
    // The band adds itself to the scene.
    for (QGraphicsItem* band : _build_level_band_overlay_items(shape, true))
      draft_preview_items_.push_back(band);
  } else if (kind == "box" || kind == "circle") {
    // The preview is at least one bar wide and one minimum move high, so a press without a drag is
    // visible. With a move of 0.25, a press at 100 shows a zone from 100 to 100.25.
    const double tick = bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01;
    const double left = std::min(x1, x2), bottom = std::min(sp.p1, sp.p2);
    const double w = std::max(std::fabs(x2 - x1), bars_.bar_step());
    const double h = std::max({std::fabs(sp.p2 - sp.p1), tick});
    QList<QPointF> outline;
    if (kind == "box") {
      outline = {
          {left, bottom}, {left + w, bottom}, {left + w, bottom + h}, {left, bottom + h}, {left, bottom}};
    } else {
      // Step 32 lands on the angle of step 0, which closes the outline. Width and height are
      // halved separately, so the figure is an ellipse in plot units that fills the dragged
      // rectangle.
      for (int k = 0; k <= 32; ++k) {
        const double a = k * 2.0 * M_PI / 32.0;
        outline.append({left + w / 2 + w / 2 * std::cos(a), bottom + h / 2 + h / 2 * std::sin(a)});
      }
    }
    add_draft_preview_item(ncvdf::curve(outline, dashed));
  } else if (kind == "hunt") {
    const QColor teal(look_.theme() == "light" ? "#0f766e" : "#5eead4");
    add_draft_preview_item(ncvdf::curve(segment, ncvdf::cosmetic_pen(teal, 2.0, Qt::DashLine)));
    auto* ends = new plot::ScatterItem();
    ends->setData(segment);
    // Follows the interface scale but never falls below 6: a scale of 1 gives 7, while 0.5 gives
    // 3.5, rounded to 4 and raised to 6.
    ends->setSize(std::max(6.0, round_half_even(7.0 * view_.viewport().ui_scale_factor())));
    ends->setPen(ncvdf::cosmetic_pen(teal, 2.0));
    ends->setBrush(theme.background);
    add_draft_preview_item(ends);
  }
}

// A hunt drag is measured, not stored.
void ChartDrawingEditor::_commit_hunt_detector_draft() {
  // The draft is moved out first, so the editor is already idle while the magnet shows the marks
  // from the local copy.
  const Json draft = std::exchange(draft_shape_, Json());
  _clear_draft_preview();
  _set_draft_mouse_lock(false);
  view_.magnet().show_hunt_marks(draft);
  view_.clear_chart_interaction_if_idle();
  view_.set_tool_mode("pointer");
}

}  // namespace vantrel::charting
