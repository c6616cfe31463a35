// The drawing render pass: every pass throws the items of all drawings away
// and builds them again from the shapes, through the item factory; item
// removal, the purge of orphaned drawing items from the scene, freehand pens
// and sampling thresholds, and the deferred re-render and emit that edits
// commit through.
#include <QGraphicsEffect>
#include <QGraphicsPolygonItem>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/price_alert_item.h"
#include "charting/native/sessions_overlay.h"
#include "charting/native/time_axis_item.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi_shapes.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_render_cpp {

// Turns the shapes of the drawings payload into graphics items and keeps one record per shape id
// in drawing_items_. A render pass clears the old items, creates new ones, connects them and
// applies their state, then queues a geometry pass for items that depend on the settled view.
// Rendering is put off inside a batch, while the gate defers and while the plan says a drawing is
// moving. Items in the scene that no record, chart part or draft preview accounts for are purged
// after the records are cleared. Deferred refreshes and emits use pending flags, so several
// requests in one turn lead to one run.
std::vector<QPointF> plot_points(const NativeChartView& view, const Json& shape) {
  std::vector<QPointF> out;
  for (const auto& [t, p] : normalize_shape_points(record_field(shape, "points"), true))
    out.emplace_back(view.bars().plot_x_for_time(t, false), p);
  return out;
}

// A missing time counts as 0 and a missing price as 0.0, so a point comes back for an incomplete
// shape as well.
QPointF plot_point(const NativeChartView& view, const Json& shape, const char* t, const char* p) {
  return {view.bars().plot_x_for_time(double(to_int_or(record_field(shape, t), 0)), false),
          to_number_or(record_field(shape, p), 0.0)};
}

}  // namespace chart_drawing_editor_render_cpp

namespace ncvr = chart_drawing_editor_render_cpp;

// Takes ownership of the factory. Until one is set, segments, boxes and circles can still be
// drawn, while kinds that need the factory yield no item.
void ChartDrawingEditor::set_drawing_item_factory(std::unique_ptr<DrawingItemFactory> factory) {
  drawing_item_factory_ = std::move(factory);
}

// The pointer refers to an entry of the map, which a render pass clears and fills again. Use it at
// once and do not keep it across a render.
const DrawingItemRecord* ChartDrawingEditor::drawing_item(const std::string& id) const {
  const auto it = drawing_items_.find(trim(id));
  return it == drawing_items_.end() ? nullptr : &it->second;
}

void ChartDrawingEditor::render_drawings() {
  if (render_batch_depth_ > 0) {
    // A request inside a batch is noted and not run. However many arrive, end_render_batch renders
    // once.
    render_batch_dirty_ = true;
    return;
  }
  if (gate_.defer()) return;
  const Json& shapes = record_field(drawings_payload_, "shapes");
  DrawingRenderLifecyclePlan plan =
      drawing_render_lifecycle_plan(shapes, bars_.index_ready(), moving_drawing_id_, selected_drawing_id_);
  // The flag is stored before the early return, so the rest of the editor can tell that a render
  // is still owed. The old items stay on screen meanwhile, because clearing comes after this
  // point.
  drawings_render_deferred_while_moving_ = plan.deferred_while_moving;
  if (plan.deferred_while_moving) return;
  ++drawings_render_count_;
  if (plan.clear_rendered) _clear_rendered_drawings();
  // Clearing has already happened if the plan asked for it, so a plan that clears without
  // rendering leaves the chart with no drawings.
  if (plan.action != "render") {
    if (plan.refresh_focus) refresh_drawing_focus_ui();
    return;
  }
  for (const DrawableShapeEntry& entry : plan.shape_entries) {
    std::optional<DrawingItemRecord> record = _create_drawing_item(*entry.shape, entry.selected);
    if (!record) continue;
    // A later shape with the same id replaces the record of an earlier one.
    if (auto old = drawing_items_.find(entry.shape_id); old != drawing_items_.end()) {
      // The items leave the scene before their record is erased, since the record is what leads to
      // them.
      for (QGraphicsItem* item : render_items_from_info(old->second)) scene_.remove_item(item);
      drawing_items_.erase(old);
    }
    // The record is stored first and the later steps work on the stored entry, so handlers that
    // look the drawing up by id find it.
    DrawingItemRecord& stored = drawing_items_[entry.shape_id] = std::move(*record);
    _connect_drawing_item(entry.shape_id, stored.item);
    _apply_drawing_item_state(entry.shape_id, *entry.shape, stored);
    // Items are new after each pass and start visible, so the external hiding has to be applied
    // again here.
    if (externally_hidden_drawing_ids_.count(entry.shape_id))
      for (QGraphicsItem* item : render_items_from_info(stored)) item->setVisible(false);
  }
  refresh_drawing_focus_ui();
  _queue_drawings_geometry_sync_after_render();
}

void ChartDrawingEditor::end_render_batch() {
  // Batches nest. At depth 2 the first call lowers it to 1 and returns, and the second reaches 0
  // and renders. A call without an open batch changes nothing.
  if (render_batch_depth_ <= 0 || --render_batch_depth_ > 0) return;
  if (std::exchange(render_batch_dirty_, false)) render_drawings();
}

// --- Geometry pass ------------------------------------------------------------------

// Scene-pixel items lay themselves out from the view's maps, which settle
// only once the new items are in place: once in the next turn and once
// after layouts and range fits have run.
void ChartDrawingEditor::_queue_drawings_geometry_sync_after_render() {
  const GeometrySyncQueuePlan plan = drawing_geometry_sync_queue_plan(
      record_field(drawings_payload_, "shapes"), drawings_geometry_sync_pending_);
  if (!plan.should_queue) return;
  drawings_geometry_sync_pending_ = plan.set_pending;
  // Both timers run the same flush. The view is their context object, so Qt drops them if the view
  // is destroyed first.
  for (const int delay_ms : {0, 80})
    QTimer::singleShot(delay_ms, &view_, [this] { _flush_drawings_geometry_sync_after_render(); });
}

void ChartDrawingEditor::_flush_drawings_geometry_sync_after_render() {
  const GeometrySyncFlushPlan plan =
      drawing_geometry_sync_flush_plan(Json(moving_drawing_id_), bars_.index_ready());
  // The pending flag controls queueing, not the flush: the second timer refreshes again even
  // though the first may already have cleared it.
  if (plan.clear_pending) drawings_geometry_sync_pending_ = false;
  ++drawings_geometry_flush_count_;
  if (plan.refresh_dynamic_overlays) refresh_dynamic_drawing_overlays();
  if (plan.refresh_focus) refresh_drawing_focus_ui(false);
}

void ChartDrawingEditor::refresh_dynamic_drawing_overlays() {
  // One walk over the shapes: a look-up per record would be quadratic.
  for (const Json& shape : record_field(drawings_payload_, "shapes")) {
    const auto it = drawing_items_.find(shape_id(shape));
    if (it == drawing_items_.end()) continue;
    const DynamicOverlayRefreshRoute route = dynamic_overlay_refresh_route(it->first, &it->second);
    if (!route.can_refresh) continue;
    // A zone lies in plot units and pans with the view, unless it reaches an
    // edge; a dragged one follows the pointer.
    if (route.shape_type == "box" || route.shape_type == "circle") {
      // A zone that reaches no edge needs no work here, and the one being dragged is skipped so
      // that this pass does not pull it back to its stored shape.
      if (_zone_extends(shape) && it->first != moving_drawing_id_)
        _sync_zone_in_place(it->first, it->second, shape);
      continue;
    }
    if (route.sync_root) {
      QGraphicsObject* object = route.root_item ? route.root_item->toGraphicsObject() : nullptr;
      // Roots that are not guide items are left as they are, and their overlays are still handled
      // below.
      if (auto* line = object ? qobject_cast<GuideItemBase*>(object) : nullptr) line->sync_geometry();
    }
    // A running preview takes precedence. The normal overlay refresh runs when the preview call
    // returns false.
    if (!_preview_shape_overlay_items(it->first, &shape)) _refresh_shape_overlay_items(it->first, &shape);
  }
}

void ChartDrawingEditor::_clear_rendered_drawings() {
  for (auto& [id, record] : drawing_items_) {
    scene_.remove_item(record.arrow_child);
    for (QGraphicsItem* item : record.items) scene_.remove_item(item);
  }
  drawing_items_.clear();
  // This must come after the map is cleared. The purge protects the roots of recorded drawings, so
  // with the records still there old items would count as live and be kept.
  purge_untracked_scene_drawing_items();
}

// Returns nullopt for a shape that cannot be drawn, and also when building fails inside capture,
// so one bad shape does not stop the rest of the pass.
std::optional<DrawingItemRecord> ChartDrawingEditor::_create_drawing_item(const Json& shape, bool selected) {
  Result<std::optional<DrawingItemRecord>> built = capture("chart view: drawing item", [&] {
    const std::string kind = folded_kind(record_field(shape, "type"));
    const bool locked = truthy(record_field(shape, "locked"));
    DrawingItemRecord record;
    record.type = kind;
    const QPen pen = kind == "fib" || kind == "rr" ? _guide_pen(shape, selected) : shape_pen(shape, selected);
    // The region kinds are tried first and need no factory. If this returns false, nothing has
    // been added to the scene or to the record yet.
    if (_build_region_item(record, shape, kind, locked, pen)) {
      for (QGraphicsItem* extra : _build_overlay_items(kind, shape, selected)) record.items.push_back(extra);
      return std::optional(std::move(record));
    }
    if (!drawing_item_factory_) return std::optional<DrawingItemRecord>();
    // The selection pen is built as if the shape were selected, whatever its present state, so the
    // item has both pens at hand.
    DrawingItemSpec spec{shape_id(shape),        kind, &shape, selected, !locked, pen,
                         shape_pen(shape, true), {},   {}};
    if (kind == "pen" || kind == "marker") {
      // The freehand kinds replace both pens, as their width and colour follow other rules than
      // shape_pen.
      spec.pen = _make_freehand_pen(shape, selected);
      spec.selection_pen = _make_freehand_selection_pen(shape);
    }
    if (kind == "path" || kind == "pen" || kind == "marker") {
      spec.plot_points = ncvr::plot_points(view_, shape);
      // A stroke needs at least two points. With fewer, the shape gets no item and no record.
      if (spec.plot_points.size() < 2) return std::optional<DrawingItemRecord>();
    }
    bool in_scene = false;
    QGraphicsItem* root = drawing_item_factory_->create_root_item(view_, spec, in_scene);
    if (!root) return std::optional<DrawingItemRecord>();
    // The factory sets in_scene to say where the item belongs: directly in the scene, or in the
    // plot along with the chart's own items.
    if (in_scene) {
      scene_.plot()->plotScene()->addItem(root);
    } else {
      scene_.plot()->addItem(root, true);
    }
    record.item = root;
    record.items = {root};
    for (QGraphicsItem* extra : _build_overlay_items(kind, shape, selected)) record.items.push_back(extra);
    const std::string tag = shape_tag(shape);
    const std::string role = folded_kind(record_field(record_field(shape, "style"), "role"));
    // An example for a pending order's level: with state draft it gets no action item, and with
    // any other state it does. The order line itself gets one regardless of state, as does a
    // trade_sltp line.
    const bool pending_level = tag == "trade_pending_order" && role != "order" &&
                               folded_kind(record_field(record_field(shape, "style"), "state")) != "draft";
    if (kind == "hline" && (tag == "trade_sltp" || (tag == "trade_pending_order" && role == "order") || pending_level)) {
      if (QGraphicsItem* overlay =
              view_.trade_overlays().make_managed_trade_action_item(view_, spec.shape_id)) {
        scene_.plot()->plotScene()->addItem(overlay);
        record.items.push_back(overlay);
        // The overlay is kept twice: in items, so that it is removed with the drawing, and in its
        // own field, so that it can be found directly.
        record.managed_trade_action_item = overlay;
      }
    }
    return std::optional(std::move(record));
  });
  return built ? std::move(built.data) : std::nullopt;
}

// The kinds the plotting layer's regions draw: segments, boxes and ellipses.
bool ChartDrawingEditor::_build_region_item(DrawingItemRecord& record, const Json& shape,
                                            const std::string& kind, bool locked, const QPen& pen) {
  plot::ROI* roi = nullptr;
  // A ray has two points but is left out here. It falls through to the last branch, returns false
  // and is built by the factory.
  if (is_two_point_shape(kind) && kind != "box" && kind != "circle" && kind != "ray") {
    roi = new plot::LineSegmentROI(ncvr::plot_point(view_, shape, "t1", "p1"),
                                   ncvr::plot_point(view_, shape, "t2", "p2"), QPointF(), pen);
  } else if (kind == "box" || kind == "circle") {
    const QRectF rect = _box_display_plot_rect(shape);
    if (kind == "box") {
      roi = new plot::RectROI(rect.topLeft(), rect.size(), false, false);
      // A locked shape gets no handles, and it is made untranslatable below, so it can be neither
      // resized nor moved.
      if (!locked) _configure_box_handles(roi);
    } else {
      roi = new plot::EllipseROI(rect.topLeft(), rect.size());
      if (!locked) _configure_circle_handles(roi);
    }
    _apply_box_item_bounds(roi);
    roi->setPen(pen);
    // The fill comes with the item state.
    roi->setBrush(Qt::NoBrush);
    // Clearing the hover brush too keeps a fill from appearing under the pointer.
    roi->setHoverBrush(Qt::NoBrush);
  } else {
    return false;
  }
  roi->setTranslatable(!locked);
  scene_.plot()->addItem(roi, true);
  record.item = roi;
  record.items = {roi};
  // The arrow head takes its colour from the line's pen and uses a width of at least 1, so it
  // stays visible on a thinner line.
  if (kind == "arrow") _sync_arrow_child_item(record, roi, pen.color(), std::max(1.0, pen.widthF()), false);
  return true;
}

// --- Freehand pens --------------------------------------------------------------

QPen ChartDrawingEditor::_make_freehand_pen(const Json& shape, bool selected) const {
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const ChartTheme& theme = chart_theme(look_.theme().toStdString());
  QColor colour;
  // A width of 0 stands for not set, and a missing or unreadable lineWidth ends up the same way.
  long long width = to_int(record_field(style, "lineWidth")).value_or(0);
  if (kind == "marker") {
    colour = _style_color(style, {"markerColor", "strokeColor"}, theme.accent);
    colour.setAlpha(120);
    // A marker is at least 6 wide: 0 and 3 both give 6, while 9 stays 9.
    width = std::max<long long>(6, width == 0 ? 6 : width);
  } else {
    colour = kind == "pen" ? _style_color(style, {"penColor", "strokeColor"}, theme.text)
                           : _style_color(style, {"strokeColor", "penColor"}, theme.selection);
    // Other strokes default to 2 and are at least 1 wide: 0 gives 2, 1 stays 1 and -3 gives 1.
    width = std::max<long long>(1, width == 0 ? 2 : width);
  }
  QPen pen(colour, double(width + (selected ? 1 : 0)));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  // A cosmetic pen keeps its width in screen pixels at any zoom. Otherwise the very different
  // scales of the time and price axes would distort the stroke.
  pen.setCosmetic(true);
  return pen;
}

QPen ChartDrawingEditor::_make_freehand_selection_pen(const Json& shape) const {
  QColor colour = chart_theme(look_.theme().toStdString()).selection;
  colour.setAlpha(170);
  // The halo extends past the selected stroke by 2 in total width. A pen with no width set is 2,
  // plus 1 for selection, plus 2, which gives 5.
  QPen pen(colour, std::max(_make_freehand_pen(shape, true).widthF() + 2.0, 4.0));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCosmetic(true);
  return pen;
}

// Returns the smallest steps in x and y, in plot units, for sampling a freehand stroke. They
// follow the visible range, so the spacing on screen stays about the same when the user zooms.
std::pair<double, double> ChartDrawingEditor::_freehand_sample_thresholds() const {
  // A price step of 0 means that none is known. 0.01 takes its place, so the price threshold keeps
  // a floor above zero.
  const double tick = bars_.price_min_move() == 0.0 ? 0.01 : bars_.price_min_move();
  double x_span = std::max(bars_.bar_step(), 1.0);
  double y_span = std::max(tick, 1e-6);
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  x_span = std::max({r[0][1] - r[0][0], bars_.bar_step(), 1.0});
  y_span = std::max({r[1][1] - r[1][0], tick, 1e-6});
  const QSize vp = scene_.plot()->viewport() ? scene_.plot()->viewport()->size() : scene_.plot()->size();
  // A view that has no size yet counts as 240 by 180, and the lower limit of 80 keeps the
  // divisions below from giving huge steps in a tiny view.
  const double width = std::max(80.0, double(vp.width() > 0 ? vp.width() : 240));
  const double height = std::max(80.0, double(vp.height() > 0 ? vp.height() : 180));
  // Each threshold is 1.5 pixels in plot units with a floor tied to the bar step or the tick. A
  // price span of 50 over 500 pixels gives 0.15, well above the floor of 0.0025 for a tick of
  // 0.01.
  return {std::max(1.5 * x_span / width, 0.035 * bars_.bar_step()),
          std::max(1.5 * y_span / height, 0.25 * tick)};
}

// --- Removal and purge ------------------------------------------------------------

std::vector<QGraphicsItem*> ChartDrawingEditor::_iter_live_scene_item_roots() const {
  std::vector<QGraphicsItem*> out = view_.chart_scene_items();
  for (const auto& [id, record] : drawing_items_)
    for (QGraphicsItem* item : drawing_live_scene_roots(record)) out.push_back(item);
  for (QGraphicsItem* item : draft_preview_items_)
    if (item) out.push_back(item);
  return out;
}

bool ChartDrawingEditor::_is_scene_drawing_candidate(QGraphicsItem* item) const {
  if (!item) return false;
  if (drawing_item_factory_)
    if (const std::optional<bool> own = drawing_item_factory_->drawing_like(item)) return *own;
  QGraphicsObject* object = item->toGraphicsObject();
  return object && (qobject_cast<plot::ROI*>(object) || qobject_cast<plot::InfiniteLine*>(object) ||
                    qobject_cast<plot::CurveItem*>(object) || qobject_cast<plot::TextItem*>(object) ||
                    qobject_cast<plot::ScatterItem*>(object));
}

void ChartDrawingEditor::purge_untracked_scene_drawing_items() {
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->plotScene() : nullptr;
  if (!scene) return;
  std::set<const QGraphicsItem*> protected_ids;
  for (QGraphicsItem* item : _iter_live_scene_item_roots()) protected_ids.insert(item);
  std::set<QGraphicsItem*> removed;
  const auto candidate = [this](QGraphicsItem* i) { return _is_scene_drawing_candidate(i); };
  const auto parent = [](QGraphicsItem* i) { return i->parentItem(); };
  // items() returns a list of its own, so removing items from the scene does not disturb the loop.
  // Children of a removed root may still be in the list, hence the checks against the removed set.
  for (QGraphicsItem* item : scene->items()) {
    if (removed.count(item)) continue;
    QGraphicsItem* root = orphan_scene_drawing_root(item, protected_ids, candidate, parent);
    if (!root || protected_ids.count(root) || removed.count(root)) continue;
    removed.insert(root);
    // The second removal catches an item something re-adds within this turn.
    QPointer<QGraphicsObject> guard = root->toGraphicsObject();
    scene_.remove_item(root);
    if (guard)
      QTimer::singleShot(0, &view_, [this, guard] {
        if (guard && guard->scene()) guard->scene()->removeItem(guard);
      });
  }
}

// --- Deferred refresh and emit --------------------------------------------------

void ChartDrawingEditor::schedule_deferred_drawings_refresh(bool emit_state) {
  drawings_refresh_pending_ = true;
  // The emit request is sticky: a later call with false does not cancel an earlier one with true.
  drawings_emit_pending_ = drawings_emit_pending_ || emit_state;
  QTimer::singleShot(0, &view_, [this] { _flush_deferred_drawings_refresh(); });
}

void ChartDrawingEditor::_flush_deferred_drawings_refresh() {
  // Several calls in one turn start several timers. The first flush clears the flag and the others
  // return here.
  if (!drawings_refresh_pending_) return;
  // The end of the move starts the flush again.
  if (!trim(moving_drawing_id_).empty()) return;
  drawings_refresh_pending_ = false;
  // Both flags are cleared before rendering, so a refresh requested during the render sets them
  // anew and gets its own flush.
  const bool emit_state = std::exchange(drawings_emit_pending_, false);
  render_drawings();
  if (emit_state) emit_drawings_state();
  // The state of a duplicating drag is kept until the copy has been rendered, and then its preview
  // and its saved history entry are dropped together.
  if (truthy(record_field(ctrl_drag_duplicate_state_, "pending_cleanup_after_render"))) {
    ctrl_drag_duplicate_state_ = Json();
    ctrl_drag_source_preview_.reset();
    ctrl_drag_history_before_.reset();
  }
}

void ChartDrawingEditor::schedule_deferred_drawings_emit() {
  // This flag is separate from the refresh flags, so a drawing updated in place can be announced
  // without a new render.
  drawings_emit_only_pending_ = true;
  QTimer::singleShot(0, &view_, [this] { _flush_deferred_drawings_emit(); });
}

void ChartDrawingEditor::_flush_deferred_drawings_emit() {
  // Reading and clearing the flag in one step makes several scheduled calls emit once, and a
  // request raised by the emit itself is kept for a later turn.
  if (!std::exchange(drawings_emit_only_pending_, false)) return;
  emit_drawings_state();
}

}  // namespace vantrel::charting
