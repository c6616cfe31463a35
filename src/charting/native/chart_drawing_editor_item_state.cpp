// How a rendered drawing looks and what the user can do with it: pens,
// movability, handles and their look, the selection shadow, opacity,
// stacking, the arrow head, the managed trade line's action overlay and the
// fill of zones.
#include <QFontMetrics>
#include <QGraphicsPolygonItem>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/freehand.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/selection_shadow_effect.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_geometry.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi_shapes.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_item_state_cpp {

// Both points are fractions of the region's size. Dragging the handle at pos scales the region
// about center, the point that stays put. A handle at (0.5, 0) with its center at (0.5, 1) shares
// its x, so it changes the height alone.
struct ScaleHandle {
  QPointF pos, center;
};
// From the zone's origin corner (earliest time, lowest price).
constexpr ScaleHandle kBoxHandles[] = {{{0, 0}, {1, 1}},     {{1, 0}, {0, 1}},     {{1, 1}, {0, 0}},
                                       {{0, 1}, {1, 0}},     {{0.5, 0}, {0.5, 1}}, {{1, 0.5}, {0, 0.5}},
                                       {{0.5, 1}, {0.5, 0}}, {{0, 0.5}, {1, 0.5}}};
// Edge handles only: the corners of the bounding rectangle lie off the circle's outline.
constexpr ScaleHandle kCircleHandles[] = {
    {{0.5, 0}, {0.5, 1}}, {{1, 0.5}, {0, 0.5}}, {{0.5, 1}, {0.5, 0}}, {{0, 0.5}, {1, 0.5}}};

// The region's own corner handle would sit under the first of ours, so every
// existing handle goes before the table's are added.
template <std::size_t N, class Style>
void replace_scale_handles(plot::ROI* item, const QPen& pen, double size, const ScaleHandle (&table)[N],
                           Style style) {
  item->setHandleSize(size);
  item->setHandlePen(pen);
  item->setHandleHoverPen(pen);
  while (!item->handles().isEmpty()) item->removeHandle(0);
  for (const ScaleHandle& h : table) style(item->addScaleHandle(h.pos, h.center));
}

// Serves as the type test throughout this code: null for a null item, for one that is not a
// QGraphicsObject and for any other class. The detour is needed because qobject_cast doesn't work
// on a plain QGraphicsItem.
plot::ROI* as_roi(QGraphicsItem* item) {
  QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
  return object ? qobject_cast<plot::ROI*>(object) : nullptr;
}

}  // namespace chart_drawing_editor_item_state_cpp

namespace ncvis = chart_drawing_editor_item_state_cpp;

// Brings an already rendered item in line with its shape and the current selection, without
// rebuilding it. It can run again at any time, as each step sets a full state and does not build
// on the last one.
void ChartDrawingEditor::_apply_drawing_item_state(const std::string& shape_id, const Json& shape,
                                                   DrawingItemRecord& info) {
  const DrawingItemStatePlan plan = drawing_item_state_plan(
      shape_id, selected_drawing_id_, moving_drawing_id_, shape, _is_auto_rr_shape(shape));
  QGraphicsItem* root = info.item;
  const std::string& kind = info.type;
  const bool guide = kind == "fib" || kind == "rr";
  // A managed trade line never gets the selected pen, and its hover pen below is the unselected
  // one too, so neither selecting nor hovering changes its line.
  const bool pen_selected = plan.managed_trade_shape ? false : plan.pen_selected;
  const QPen pen = guide ? _guide_pen(shape, pen_selected) : shape_pen(shape, pen_selected);
  const QPen hover_pen = guide ? _guide_pen(shape, true) : shape_pen(shape, !plan.managed_trade_shape);
  plot::ROI* roi = ncvis::as_roi(root);
  const std::optional<QCursor> cursor = _drawing_item_cursor(kind);
  // The override needs both a cursor and the active trade tool. A fib or rr has an arrow cursor of
  // its own, which alone must not switch off the item's mouse input.
  _apply_graphics_item_cursor(root, cursor, cursor && _trade_tool_cursor_active());
  if (roi) {
    roi->setPen(pen);
    roi->setHoverPen(hover_pen);
  } else if (drawing_item_factory_ && (kind == "pen" || kind == "marker")) {
    // Strokes build their pens separately and take a second one for the selection, in place of the
    // hover pen given to other items.
    drawing_item_factory_->apply_item_state(root, plan, _make_freehand_pen(shape, plan.pen_selected),
                                            _make_freehand_selection_pen(shape));
  } else if (drawing_item_factory_) {
    drawing_item_factory_->apply_item_state(root, plan, pen, hover_pen);
  }
  // The head takes its colour and width from the pen just chosen, so it changes with the shaft
  // when the arrow is selected.
  if (kind == "arrow" && roi) _sync_arrow_child_item(info, roi, pen.color(), std::max(1.0, pen.widthF()));
  _set_item_movable(root, plan.can_move);
  // An rr or fib shows its handles while selected or moving unless locked; the other kinds follow
  // the plan's edit flag.
  const bool handles =
      (kind == "rr" || kind == "fib") ? (plan.selected || plan.moving) && !plan.locked : plan.can_edit;
  _style_roi_handles(root, cursor);
  _set_roi_handles_visible(root, handles);
  // A path takes vertices only while it may be edited (selected, unlocked).
  if (auto* path = roi ? qobject_cast<EditablePathROI*>(roi) : nullptr) path->setInsertEnabled(plan.can_edit);
  const double opacity = shape_render_opacity(shape, kind);
  if (root) {
    // The shadow is set on the root item only; the extra items and the arrow head get just their
    // stacking and opacity below.
    set_item_shadow(root, plan.shadow_active);
    root->setOpacity(opacity);
  }
  const RenderItemVisualPlans visuals =
      render_item_visual_plans(info.items, root, info.arrow_child, plan.selected, opacity);
  for (const ItemVisualPlan& v : visuals.extra_items) {
    // A line's action overlay stays above every trade line, as the positions' do.
    if (v.item != info.managed_trade_action_item) v.item->setZValue(v.z);
    if (v.set_opacity) v.item->setOpacity(v.opacity);
  }
  if (visuals.arrow_child) {
    visuals.arrow_child->item->setZValue(visuals.arrow_child->z);
    visuals.arrow_child->item->setOpacity(visuals.arrow_child->opacity);
  }
  // Visibility depends on the plan's pending state and on whether the line is being moved, so it
  // is worked out again at each pass.
  if (info.managed_trade_action_item) {
    const ManagedTradeActionVisualPlan overlay =
        managed_trade_action_visual_plan(plan.live_pending_overlay, plan.moving);
    view_.trade_overlays().apply_managed_trade_action_item_state(info.managed_trade_action_item,
                                                                 overlay.visible);
  }
  if ((kind == "box" || kind == "circle") && roi) {
    const Json& style = record_field(shape, "style");
    QColor fill = _style_color(style, {"fillColor"}, chart_theme(look_.theme().toStdString()).selection);
    // Clamped because a stored style may hold a value outside 0 to 1, the range setAlphaF accepts.
    fill.setAlphaF(float(std::clamp(style_fill_opacity(style), 0.0, 1.0)));
    roi->setBrush(fill);
    // The hover brush equals the normal one, so a zone's fill does not change under the mouse.
    roi->setHoverBrush(fill);
    roi->update();
  }
}

// Regions, guide lines, texts and strokes each have their own switch for moving, so they are tried
// first. Qt's movable flag is left for plain items with no drag handling of their own.
void ChartDrawingEditor::_set_item_movable(QGraphicsItem* item, bool movable) {
  if (!item) return;
  if (plot::ROI* roi = ncvis::as_roi(item)) {
    roi->setTranslatable(movable);
    roi->setFlag(QGraphicsItem::ItemIsMovable, false);  // regions move through their own drag
    return;
  }
  QGraphicsObject* object = item->toGraphicsObject();
  if (auto* line = object ? qobject_cast<GuideItemBase*>(object) : nullptr)
    return line->setMovableEnabled(movable);
  if (auto* text = object ? qobject_cast<InteractiveTextItem*>(object) : nullptr)
    return text->setMovableEnabled(movable);
  if (auto* stroke = object ? qobject_cast<FreehandStrokeItem*>(object) : nullptr)
    return stroke->setMovableEnabled(movable);
  item->setFlag(QGraphicsItem::ItemIsMovable, movable);
}

void ChartDrawingEditor::_set_roi_handles_visible(QGraphicsItem* item, bool visible) {
  if (plot::ROI* roi = ncvis::as_roi(item))
    for (plot::Handle* handle : roi->getHandles())
      if (handle) handle->setVisible(visible);
}

// Gives a pixel size that grows with font and screen, starting from the largest of 16, the font
// height and 16 scaled by dpi / 96. At 120 dpi with a 15-pixel font the base is 20; at 192 dpi it
// is 32, which a maximum of 24 cuts to 24.
double ChartDrawingEditor::_rem_like_px(double multiplier, double minimum,
                                        std::optional<double> maximum) const {
  double base = 16.0;
  const double font_height = QFontMetrics(view_.font()).height();
  if (std::isfinite(font_height) && font_height > 0) base = std::max(base, font_height);
  double dpi = 0.0;
  // A set logical_dpi_for_handles_ takes precedence over the screen. Otherwise the window's own
  // screen is used, then the primary one; with neither, dpi stays 0 and the scaled size is
  // ignored.
  if (logical_dpi_for_handles_) {
    dpi = *logical_dpi_for_handles_;
  } else {
    const QWindow* window = view_.windowHandle();
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) dpi = screen->logicalDotsPerInch();
  }
  const double scaled = 16.0 * dpi / 96.0;
  if (std::isfinite(scaled) && scaled > 0) base = std::max(base, scaled);
  double value = std::max(base * std::max(0.1, multiplier), minimum);
  // Applied last, so the maximum wins if it is ever below the minimum.
  if (maximum) value = std::min(value, *maximum);
  return value;
}

void ChartDrawingEditor::_style_roi_handle(plot::Handle* handle, const std::optional<QCursor>& cursor) {
  if (!handle) return;
  const QColor colour = chart_theme(look_.theme().toStdString()).selection;
  // The comparisons below need the pen in its stored, cosmetic form; a plain pen would differ each
  // time and be set again at every pass.
  const QPen pen = plot::cosmeticPen(QPen(colour, 1.0));  // as the handle keeps it
  // A render styles new handles once more: only what differs is set, as
  // each change lays the handle out again.
  if (const double radius = _rem_like_px(1.0, 12.0, 24.0) / 2.0; handle->radius() != radius)
    handle->setRadius(radius);
  if (handle->pen() != pen) handle->setPen(pen);
  if (handle->hoverPen() != pen) handle->setHoverPen(pen);
  const QBrush brush(colour);
  if (handle->brush() != brush) handle->setBrush(brush);
  if (handle->hoverBrush() != brush) handle->setHoverBrush(brush);
  if (!handle->filled()) handle->setFilled(true);
  if (!(handle->outline() == plot::Handle::kRoundOutline)) handle->setOutline(plot::Handle::kRoundOutline);
  if (cursor) {
    _apply_graphics_item_cursor(handle, cursor, _trade_tool_cursor_active());
  } else {
    // Called without a cursor to give back the mouse input and drop the cursor of an earlier trade
    // override. It must come before the open hand is set, or it could remove that cursor again.
    _apply_graphics_item_cursor(handle, std::nullopt, false);
    // Setting a cursor looks for the views under the mouse: only on a change.
    if (!handle->hasCursor() || handle->cursor().shape() != Qt::OpenHandCursor)
      handle->setCursor(Qt::OpenHandCursor);
  }
}

void ChartDrawingEditor::_style_roi_handles(QGraphicsItem* item, const std::optional<QCursor>& cursor) {
  if (plot::ROI* roi = ncvis::as_roi(item))
    for (plot::Handle* handle : roi->getHandles()) _style_roi_handle(handle, cursor);
}

void ChartDrawingEditor::_configure_box_handles(plot::ROI* item) {
  if (!item) return;
  // The handle size is a radius, half the computed pixel size: limits of 12 and 24 give 6 to 12.
  ncvis::replace_scale_handles(item, QPen(chart_theme(look_.theme().toStdString()).selection, 1.0),
                               std::max(1.0, _rem_like_px(1.0, 12.0, 24.0) / 2.0), ncvis::kBoxHandles,
                               [this](plot::Handle* h) { _style_roi_handle(h); });
}

void ChartDrawingEditor::_configure_circle_handles(plot::ROI* item) {
  if (!item) return;
  ncvis::replace_scale_handles(item, QPen(chart_theme(look_.theme().toStdString()).selection, 1.0),
                               std::max(1.0, _rem_like_px(1.0, 12.0, 24.0) / 2.0), ncvis::kCircleHandles,
                               [this](plot::Handle* h) { _style_roi_handle(h); });
}

void ChartDrawingEditor::set_item_shadow(QGraphicsItem* item, bool active) {
  if (!item) return;
  if (!active) {
    // Qt deletes the installed effect when another one or null is set, so the old shadow needs no
    // cleanup and no pointer to it may be kept.
    item->setGraphicsEffect(nullptr);
    return;
  }
  QColor colour = chart_theme(look_.theme().toStdString()).selection;
  colour.setAlpha(110);
  auto* shadow = new SelectionShadowEffect(item);
  shadow->setColor(colour);
  shadow->setBlurRadius(16.0);
  // With no offset the blur spreads evenly on all sides, so it reads as a glow and not as a shadow
  // cast to one side.
  shadow->setOffset(0.0, 0.0);
  item->setGraphicsEffect(shadow);
}

// --- Arrow head ------------------------------------------------------------------------

QGraphicsItem* ChartDrawingEditor::_sync_arrow_child_item(DrawingItemRecord& info, plot::ROI* roi,
                                                          const QColor& color, double pen_width,
                                                          bool update_after_create) {
  // Keeps one head per arrow: it is created on the first call, stored in the record and reshaped
  // on later ones. Null is returned when the plan finds nothing to sync.
  const ArrowChildSyncPlan plan = arrow_child_sync_plan(&info, roi);
  if (!plan.can_sync) return nullptr;
  bool created = false;
  if (plan.needs_create) {
    auto* arrow = new QGraphicsPolygonItem();
    // The head takes no mouse input, so it can't catch presses and hover meant for the region that
    // does the dragging.
    arrow->setAcceptedMouseButtons(Qt::NoButton);
    arrow->setAcceptHoverEvents(false);
    scene_.plot()->addItem(arrow, true);
    _update_arrow_child(roi, arrow, color, pen_width);
    info.arrow_child = arrow;
    created = true;
  }
  // The cast is unchecked and relies on arrow_child holding a QGraphicsPolygonItem, as stored
  // above. Anything else put in that field would be undefined behaviour.
  auto* arrow = static_cast<QGraphicsPolygonItem*>(info.arrow_child);
  // A new head was already shaped when it was created, so it is shaped a second time only on
  // request.
  if (!created || update_after_create) _update_arrow_child(roi, arrow, color, pen_width);
  return arrow;
}

void ChartDrawingEditor::_update_arrow_child(plot::ROI* roi, QGraphicsPolygonItem* arrow, const QColor& color,
                                             double pen_width) {
  if (!roi || !arrow) return;
  // The ends come from the region's present state, not from the stored shape, so the head can
  // follow the shaft during a drag. If no segment can be read, the old polygon stays.
  const std::optional<TwoPointPlotPoints> seg = two_point_roi_plot_points(roi->saveState());
  if (!seg) return;
  const plot::ViewBox* vb = scene_.plot()->viewBox();
  const auto scene = [vb](double x, double y) {
    const QPointF s = vb->mapViewToScene(QPointF(x, y));
    return std::isfinite(s.x()) && std::isfinite(s.y()) ? std::optional(std::pair(s.x(), s.y()))
                                                        : std::nullopt;
  };
  const SceneToPlot to_plot = [vb](double x, double y) {
    const QPointF p = vb->mapSceneToView(QPointF(x, y));
    return std::isfinite(p.x()) && std::isfinite(p.y()) ? std::optional(std::pair(p.x(), p.y()))
                                                        : std::nullopt;
  };
  // The tip sits at the second point. The scene positions of both ends give the direction as seen
  // on screen, and to_plot brings the corners back to plot units.
  const auto [xs, ys] = arrow_head_polygon_points(seg->x2, seg->p2, pen_width, scene(seg->x1, seg->p1),
                                                  scene(seg->x2, seg->p2), to_plot);
  QPolygonF polygon;
  for (std::size_t i = 0; i < xs.size(); ++i) polygon << QPointF(xs[i], ys[i]);
  arrow->setPolygon(polygon);
  QPen pen(color, std::max(1.0, pen_width));
  // Mitred joins keep the corners of the head sharp, and the cosmetic pen keeps its outline the
  // same width at any zoom.
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  pen.setCosmetic(true);
  arrow->setPen(pen);
  arrow->setBrush(color);
}

}  // namespace vantrel::charting
