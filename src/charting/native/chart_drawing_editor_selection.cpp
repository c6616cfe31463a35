// The chart view's drawing selection: what lies under a point of the scene
// (a drawing by its own items or by proximity, a movable drawing, a trade
// position, the focus UI), the scene rectangles of drawings, when a press or
// click selects or deselects, and the focus UI that follows the selected
// drawing: the quick-style panel and the lock badge.
#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_focus_panel_policy.h"
#include "charting/native/policy/drawing_focus_policy.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_hit_policy.h"
#include "charting/native/policy/drawing_overlay_policy.h"
#include "charting/native/policy/drawing_style.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_widget.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace chart_drawing_editor_selection_cpp {

// Both margins are compared with distances in scene coordinates. A point 6 units from a trend line
// misses, since 6 exceeds 5, while 6 units from a fib or rr line still hits, since level bands
// allow 7. A distance equal to the margin counts as a hit.
constexpr double kBaseHitMarginPx = 5.0;
constexpr double kLevelBandHitMarginPx = 7.0;

// The two anchors of a shape: x values are plot positions derived from t1 and t2, p values are the
// raw prices. Neither pair is sorted, so callers take min and max themselves where order matters.
struct PlotPoints {
  double x1 = 0, p1 = 0, x2 = 0, p2 = 0;
};

// A number field of a shape, 0 when absent; looked up without building a key.
double number_at(const Json& shape, const char* key) {
  const auto it = shape.find(key);
  return it == shape.end() ? 0.0 : to_number_or(*it, 0.0);
}

PlotPoints plot_points_of(const NativeChartView& view, const Json& shape) {
  const auto number = [&](const char* key) { return number_at(shape, key); };
  return {view.bars().plot_x_for_time(number("t1"), false), number("p1"),
          view.bars().plot_x_for_time(number("t2"), false), number("p2")};
}

// The plot x span and prices of a level drawing's lines.
struct LevelSpan {
  // The price list can be empty, for instance when no fib level is visible. The scene rectangle
  // and panel geometry then fall back to the two anchor prices, while the primary-level distance
  // reports nothing.
  double left = 0, right = 0;
  std::vector<double> prices;
};

// Points on any of the four edges count as inside. The rectangle has to be normalized: with a
// negative width, left exceeds right and no point passes.
bool contains_inclusive(const QRectF& rect, QPointF p) {
  return p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() && p.y() <= rect.bottom();
}

// A rectangle without height or width fails. A level band with just one price has no height, so it
// is unusable here and the caller falls back to the rectangles of the drawing's items.
bool usable(const QRectF& rect) {
  return rect.isValid() && !rect.isEmpty();
}

// A 0 by 0 QSize is valid in Qt's sense but still empty, so both tests are needed to accept just
// sizes with a positive width and height.
bool usable(const QSize& size) {
  return size.isValid() && !size.isEmpty();
}

// The kinds whose own items leave a drag's owner to proximity.
bool region_like(const std::string& type) {
  return type == "rr" || type == "box" || type == "fib" || type == "ray" || type == "arrow" ||
         type == "ruler" || type == "trend" || type == "circle";
}

// Compares exact lower-case text, so callers must trim and fold the type first; "RR" would get the
// smaller margin.
bool level_band_type(std::string_view folded_type) {
  return folded_type == "rr" || folded_type == "fib";
}

// The shape's type trimmed and lower-cased; a type stored that way already
// is read in place, as the proximity search does for every shape.
std::string_view folded_type_of(const Json& shape, std::string& storage) {
  // The fast path takes a non-empty type made only of the letters a to z and returns a view into
  // the shape's own string. A capital, a space or a digit sends the type through the folding
  // below.
  const auto it = shape.find("type");
  if (it != shape.end() && it->is_string()) {
    const std::string& type = it->get_ref<const std::string&>();
    if (!type.empty() && std::all_of(type.begin(), type.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return type;
  }
  // The returned view points into storage, so it holds only until the next call with the same
  // string. The proximity loop reuses one string for its shapes and is done with each type before
  // it moves on.
  storage = drawing_hit_shape_type(shape);
  return storage;
}

std::string shape_type_of(const Json* shape) {
  return shape ? drawing_hit_shape_type(*shape) : std::string();
}

}  // namespace chart_drawing_editor_selection_cpp

namespace ncvsel = chart_drawing_editor_selection_cpp;

// --- Margins and distances ------------------------------------------------------

double ChartDrawingEditor::_drawing_hit_margin_px() const {
  return ncvsel::kBaseHitMarginPx;
}

// Folds the type before the lookup, so " Fib " gets 7 just as "fib" does. Kinds other than fib and
// rr get the base margin.
double ChartDrawingEditor::_drawing_hit_margin_px_for_shape(const std::string& shape_type) const {
  return ncvsel::level_band_type(to_lower(trim(shape_type))) ? ncvsel::kLevelBandHitMarginPx
                                                             : _drawing_hit_margin_px();
}

double ChartDrawingEditor::_scene_distance_to_segment(QPointF point, QPointF start, QPointF end,
                                                      bool ray) const {
  return scene_distance_to_segment(point, start, end, ray);
}

// Can be false only for a fib or rr whose style holds a falsy flag; a missing flag means visible.
// The proximity search relies on this to choose between the line joining the anchors and the first
// visible level.
bool ChartDrawingEditor::_fib_rr_guide_visible(const Json& shape) const {
  if (!shape.is_object()) return true;
  const std::string type = drawing_hit_shape_type(shape);
  if (type != "fib" && type != "rr") return true;
  const Json& visible =
      record_field(record_field(shape, "style"), type == "fib" ? "fibGuideVisible" : "rrGuideVisible");
  return visible.is_null() || truthy(visible);
}

namespace chart_drawing_editor_selection_cpp {

// Fibonacci: the visible levels between the two anchors' x (one bar wide
// when they coincide). Risk-reward: its descriptors over its x bounds.
LevelSpan level_span(const NativeChartView& view, const Json& shape, const std::string& type,
                     const std::vector<FibLevelSpec>& fib_levels,
                     const std::vector<RrLevelDescriptor>& rr_levels, double bar_step) {
  const PlotPoints pts = plot_points_of(view, shape);
  LevelSpan span;
  if (type == "fib") {
    span.left = std::min(pts.x1, pts.x2);
    span.right = std::max(pts.x1, pts.x2);
    // Anchors on the same x would give a band without width. With a bar step of 60 the band runs
    // from left to left + 60; with a step of 0 it gets a width of 1 instead.
    if (span.right <= span.left) span.right = span.left + (bar_step == 0.0 ? 1.0 : bar_step);
    // Level 0 lies on the second anchor's price and level 1 on the first's. With p1 = 100 and p2 =
    // 200, a level of 0.25 gives 200 + (100 - 200) * 0.25 = 175. Values outside 0 to 1 extend past
    // the anchors.
    for (const FibLevelSpec& level : fib_levels)
      if (level.visible) span.prices.push_back(pts.p2 + (pts.p1 - pts.p2) * level.value);
  } else {
    std::tie(span.left, span.right) = rr_plot_x_bounds(pts.x1, pts.x2, bar_step);
    for (const RrLevelDescriptor& level : rr_levels) span.prices.push_back(level.price);
  }
  return span;
}

}  // namespace chart_drawing_editor_selection_cpp

// Stands in for the guide line when that is hidden: the distance from the point to the first level
// that maps to the scene and survives clipping. Other kinds, and bands with no level in view,
// yield nothing.
std::optional<double> ChartDrawingEditor::_fib_rr_primary_level_distance(const Json& shape,
                                                                         QPointF scene_pos) const {
  const std::string type = drawing_hit_shape_type(shape);
  if (type != "fib" && type != "rr") return std::nullopt;
  // level_span reads only the list that belongs to the type, so the other one is passed empty and
  // its levels are not computed.
  const ncvsel::LevelSpan span =
      type == "fib"
          ? ncvsel::level_span(view_, shape, type, _fib_level_specs(shape), {}, bars_.bar_step())
          : ncvsel::level_span(view_, shape, type, {}, _rr_level_descriptors(shape), bars_.bar_step());
  const QRectF clip = _level_band_plot_clip();
  for (double price : span.prices) {
    const std::optional<QPointF> a = scene_.scene_pos_for_plot_point(span.left, price);
    const std::optional<QPointF> b = scene_.scene_pos_for_plot_point(span.right, price);
    // A level that cannot be mapped or is clipped away passes its role to the next one. If the
    // first of three levels lies above the visible prices and the second is in view, the second is
    // measured.
    if (!a || !b) continue;
    const std::optional<ClampedLine> line = clamp_level_band_scene_line(
        a->x(), a->y(), b->x(), b->y(), clip.left(), clip.top(), clip.right(), clip.bottom());
    if (!line) continue;
    // Only the first level that shows is measured.
    return scene_distance_to_segment(scene_pos, QPointF(line->left, line->y), QPointF(line->right, line->y));
  }
  return std::nullopt;
}

// --- Proximity ----------------------------------------------------------------

std::string ChartDrawingEditor::_drawing_id_by_proximity(QPointF scene_pos) const {
  // Outside the data area nothing is found, even where a drawing's line would continue past the
  // edge. The border itself still counts as inside.
  const QRectF area = scene_.plot_data_scene_rect();
  if (area.isEmpty() || !ncvsel::contains_inclusive(area, scene_pos)) return {};
  const std::optional<PriceRange> prices = scene_.visible_price_range();
  DrawingProximityBest best;
  const Json& shapes = record_field(drawings_payload_, "shapes");
  if (!shapes.is_array()) return {};
  const auto map = [this](const Json& shape, const char* t, const char* p) {
    return scene_.scene_pos_for_plot_point(bars_.plot_x_for_time(ncvsel::number_at(shape, t), false),
                                           ncvsel::number_at(shape, p));
  };
  std::string type_storage;
  for (const Json& shape : shapes) {
    if (!shape.is_object()) continue;
    const std::string_view type = ncvsel::folded_type_of(shape, type_storage);
    const std::string_view kind = drawing_proximity_route_kind(type);
    if (kind == "skip") continue;
    // Chosen per shape, because the same point can be near enough for a fib and too far for a
    // trend line. It is also handed to the box and ellipse tests further down.
    const double threshold =
        ncvsel::level_band_type(type) ? ncvsel::kLevelBandHitMarginPx : _drawing_hit_margin_px();
    std::optional<double> distance;
    if (kind == "hline") {
      if (const auto y = scene_.scene_y_for_price(ncvsel::number_at(shape, "p")))
        distance = std::fabs(scene_pos.y() - *y);
    } else if (kind == "vline") {
      // Only x matters for a vertical line. The middle of the visible prices merely supplies a
      // price that can be mapped; without a visible range the line has no distance and is passed
      // over.
      if (prices) {
        const double x = bars_.plot_x_for_time(ncvsel::number_at(shape, "t"), false);
        if (const auto p = scene_.scene_pos_for_plot_point(x, (prices->low + prices->high) / 2.0))
          distance = std::fabs(scene_pos.x() - p->x());
      }
    } else if (kind == "ray") {
      // The end point takes the start's y, so this ray runs level from the first anchor to the
      // right edge of the data area. The second anchor plays no part.
      if (const auto start = map(shape, "t1", "p1"))
        distance = scene_distance_to_segment(scene_pos, *start, QPointF(area.right(), start->y()), true);
    } else if (kind == "segment") {
      // With the guide hidden there is no line between the anchors to aim at, so a fib or rr is
      // measured at its primary level. Other segment kinds take the branch below, as their guide
      // always counts as visible.
      if (ncvsel::level_band_type(type) && !_fib_rr_guide_visible(shape)) {
        distance = _fib_rr_primary_level_distance(shape, scene_pos);
      } else {
        const auto a = map(shape, "t1", "p1"), b = map(shape, "t2", "p2");
        if (a && b) distance = scene_distance_to_segment(scene_pos, *a, *b);
      }
    } else {
      // The zone as drawn: an extended box reaches the edge of the view.
      const QRectF zone = kind == "box" ? _box_display_plot_rect(shape) : _circle_display_plot_rect(shape);
      // The zone is in plot units, where prices grow upward: top() holds the low price and top() +
      // height() the high one. The two points are therefore the upper left and lower right corners
      // as seen on screen.
      const auto a = scene_.scene_pos_for_plot_point(zone.left(), zone.top() + zone.height());
      const auto b = scene_.scene_pos_for_plot_point(zone.left() + zone.width(), zone.top());
      if (a && b) {
        const HitBounds bounds = hit_bounds(a->x(), a->y(), b->x(), b->y());
        distance = kind == "box" ? rect_hit_distance(scene_pos, bounds, threshold)
                                 : ellipse_hit_distance(scene_pos, bounds, threshold);
      }
    }
    // A distance beyond the margin, or one no better than the best so far,
    // cannot change the answer; shapes without an id never count.
    if (!distance || !std::isfinite(*distance) || *distance > threshold || *distance > best.best_distance)
      continue;
    // The id is read only for shapes that passed the distance test. That test checks for finite
    // values explicitly because NaN would slip through both comparisons. A distance equal to the
    // best so far also arrives here, and drawing_proximity_selection settles the tie.
    const std::string id = trim(shape_id(shape));
    if (!id.empty()) best = drawing_proximity_selection(best, id, distance);
  }
  return best.best_id;
}

// --- Scene rectangles -------------------------------------------------------------

QRectF ChartDrawingEditor::_drawing_scene_rect(const std::string& shape_id) const {
  // A drawing without graphics items gives an empty rectangle, which callers test for. The id is
  // trimmed here, so callers may pass it as stored.
  const auto it = drawing_items_.find(trim(shape_id));
  if (it == drawing_items_.end()) return {};
  const Json* shape = this->shape_by_id(it->first);
  const DrawingSceneRectRoute route = drawing_scene_rect_route(it->second.type, shape ? *shape : Json());
  // The fast rectangle is computed from prices and times alone. If it proves unusable, for example
  // when the band lies outside the plot clip or has one price, control falls through to the union
  // of the item rectangles.
  if (shape && !route.fast_rect.empty()) {
    const QRectF fast = route.fast_rect == "fib" ? _fib_scene_rect(*shape) : _rr_scene_rect(*shape);
    if (ncvsel::usable(fast)) return fast;
  }
  // Through the view's transform: labels that ignore the plot's scaling
  // report a scene rectangle Qt computes without it.
  const QTransform view_transform = scene_.plot()->viewportTransform();
  const QTransform to_scene = view_transform.inverted();
  QRectF out;
  for (QGraphicsItem* item : drawing_scene_rect_items(&it->second)) {
    // Each bounding rectangle goes to viewport pixels first and back to the scene afterwards.
    // deviceTransform takes items that ignore the view's scaling into account, so their size on
    // screen is kept.
    const QRectF shown = item->deviceTransform(view_transform).mapRect(item->boundingRect());
    const QRectF r = to_scene.mapRect(shown).normalized();
    if (r.isEmpty()) continue;
    out = out.isNull() ? r : out.united(r);
  }
  return out;
}

// Turns a span and its prices, in any order, into a padded scene rectangle clipped to the plot. It
// is empty when there are no prices, a corner cannot be mapped or nothing remains inside the clip.
QRectF ChartDrawingEditor::_level_band_scene_rect(double left, double right,
                                                  const std::vector<double>& prices, double right_label_pad,
                                                  double vertical_pad) const {
  if (prices.empty()) return {};
  const auto [low, high] = std::minmax_element(prices.begin(), prices.end());
  const std::optional<QPointF> a = scene_.scene_pos_for_plot_point(left, *high);
  const std::optional<QPointF> b = scene_.scene_pos_for_plot_point(right, *low);
  if (!a || !b) return {};
  QRectF rect = QRectF(*a, *b).normalized();
  // Tested before the padding, which would otherwise give height to a band that has none.
  if (!ncvsel::usable(rect)) return {};
  // Padding comes before clipping, so the room added for labels cannot push the rectangle beyond
  // the plot area. Without a usable clip the padded rectangle is returned as it is.
  rect.adjust(-4.0, -vertical_pad, right_label_pad, vertical_pad);
  const QRectF clip = _level_band_plot_clip();
  if (ncvsel::usable(clip)) rect = rect.intersected(clip);
  return ncvsel::usable(rect) ? rect : QRectF();
}

QRectF ChartDrawingEditor::_fib_scene_rect(const Json& shape) const {
  ncvsel::LevelSpan span =
      ncvsel::level_span(view_, shape, "fib", _fib_level_specs(shape), {}, bars_.bar_step());
  // With every level hidden the anchors still define an area, so the drawing keeps a rectangle
  // unless both prices are equal.
  if (span.prices.empty()) {
    const ncvsel::PlotPoints pts = ncvsel::plot_points_of(view_, shape);
    span.prices = {pts.p1, pts.p2};
  }
  const Json& style = record_field(shape, "style");
  const double text = _tool_label_font_size(style, {"fibTextSize"});
  const Json& show = record_field(style, "fibShowText");
  // A missing flag means labels are shown. With a text size of 10 the right side grows by 16 + 40
  // = 56 with labels and by 8 without; top and bottom grow by 6 + 7.5 = 13.5 either way.
  const bool labels = show.is_null() || truthy(show);
  return _level_band_scene_rect(span.left, span.right, span.prices, labels ? 16.0 + 4.0 * text : 8.0,
                                6.0 + 0.75 * text);
}

QRectF ChartDrawingEditor::_rr_scene_rect(const Json& shape) const {
  ncvsel::LevelSpan span =
      ncvsel::level_span(view_, shape, "rr", {}, _rr_level_descriptors(shape), bars_.bar_step());
  if (span.prices.empty()) {
    const ncvsel::PlotPoints pts = ncvsel::plot_points_of(view_, shape);
    span.prices = {pts.p1, pts.p2};
  }
  // Both text size keys are offered, since an rr style may carry either. At a size of 10 the right
  // pad is 16 + 35 = 51; unlike the fib, it does not depend on a flag for showing text.
  const double text = _tool_label_font_size(record_field(shape, "style"), {"rrTextSize", "fibTextSize"});
  return _level_band_scene_rect(span.left, span.right, span.prices, 16.0 + 3.5 * text, 6.0 + 0.75 * text);
}

// Finds the scene point the focus panel is placed from. Each route first tries to map a plot point
// and falls back to the drawing's scene rectangle: its centre for a vertical line, its top left
// corner otherwise. Nothing is returned when that rectangle is empty too.
std::optional<QPointF> ChartDrawingEditor::_drawing_focus_anchor_scene_pos(const std::string& shape_id,
                                                                           const Json& shape) const {
  const DrawingFocusAnchorRoute route = drawing_focus_anchor_route(shape);
  const auto fallback = [&](bool centre) -> std::optional<QPointF> {
    const QRectF rect = _drawing_scene_rect(shape_id);
    if (rect.isEmpty()) return std::nullopt;
    return centre ? rect.center() : rect.topLeft();
  };
  if (route.kind == "vline_center") {
    const std::optional<PriceRange> prices = scene_.visible_price_range();
    std::optional<QPointF> p;
    if (prices)
      p = scene_.scene_pos_for_plot_point(bars_.plot_x_for_time(route.time.value_or(0.0), false),
                                          (prices->low + prices->high) / 2.0);
    return p ? p : fallback(true);
  }
  if (route.kind == "hline_left") {
    const auto range = scene_.x_view_range();
    std::optional<QPointF> p;
    // A horizontal line has no time of its own, so the left edge of the visible x range serves as
    // its x and the panel stays in view while the chart scrolls.
    if (range) p = scene_.scene_pos_for_plot_point(range->first, route.price.value_or(0.0));
    return p ? p : fallback(false);
  }
  if (route.kind == "plot_point" && route.time && route.price) {
    if (auto p = scene_.scene_pos_for_plot_point(bars_.plot_x_for_time(*route.time, false), *route.price))
      return p;
  }
  return fallback(false);
}

// --- What lies under a point --------------------------------------------------------

std::string ChartDrawingEditor::_drawing_id_at_scene_pos(std::optional<QPointF> scene_pos) const {
  if (!scene_pos) return {};
  // Computed up front because it is the answer both without a scene and when no item below claims
  // the point. An item that does claim it wins over a nearer line.
  const std::string proximity = _drawing_id_by_proximity(*scene_pos);
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->scene() : nullptr;
  if (!scene) return proximity;
  // Qt lists the items topmost first, so where drawings overlap the upper one is asked first.
  for (QGraphicsItem* hit : scene->items(*scene_pos)) {
    // Climbs from the item that was hit to its ancestors, so a hit on a nested label or handle
    // still leads to its drawing. An item of the drawing and a direct child of one are judged
    // separately, as "direct" and "parent"; any action but "return" keeps the search going.
    for (QGraphicsItem* current = hit; current; current = current->parentItem()) {
      for (const auto& [id, record] : drawing_items_) {
        for (QGraphicsItem* item : drawing_scene_rect_items(&record)) {
          if (current == item) {
            const std::string type = ncvsel::shape_type_of(shape_by_id(id));
            if (drawing_hit_item_action(type, "direct") == "return") return id;
          } else if (current->parentItem() == item) {
            if (drawing_hit_item_action(ncvsel::shape_type_of(shape_by_id(id)), "parent") == "return")
              return id;
          }
        }
      }
    }
  }
  return proximity;
}

bool ChartDrawingEditor::scene_hits_movable_drawing(QPointF scene_pos) const {
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->scene() : nullptr;
  if (!scene) return false;
  // Locked drawings and automatic rr shapes do not count as movable, nor does an id whose shape is
  // no longer in the payload.
  const auto movable = [this](const Json* shape) {
    return shape && !truthy(record_field(*shape, "locked")) && !_is_auto_rr_shape(*shape);
  };
  // Only the nearest drawing is asked. If it is locked the answer is no, even when a movable one
  // lies slightly further away but within its margin.
  const auto by_proximity = [&] {
    const std::string id = _drawing_id_by_proximity(scene_pos);
    return !id.empty() && movable(shape_by_id(id));
  };
  const QList<QGraphicsItem*> hits = scene->items(scene_pos);
  if (hits.isEmpty()) return by_proximity();
  std::vector<std::pair<QGraphicsItem*, std::string>> roots;
  // Roots are collected once, with unmovable drawings left out, so the nested search below does
  // not look up shapes again for each item under the point.
  for (const auto& [id, record] : drawing_items_) {
    const Json* shape = shape_by_id(id);
    if (record.item && movable(shape)) roots.emplace_back(record.item, ncvsel::shape_type_of(shape));
  }
  for (QGraphicsItem* hit : hits) {
    for (QGraphicsItem* current = hit; current; current = current->parentItem()) {
      for (const auto& [root, type] : roots) {
        // For a region kind the break ends only the loop over roots; the climb goes on with the
        // parent item. A hit inside a large box thus does not count by itself, and the proximity
        // test at the end decides.
        if (current == root) {
          // A region's own body leaves the answer to proximity.
          if (ncvsel::region_like(type)) break;
          return true;
        }
        // A child of a root, such as a handle, counts for region kinds too. Deeper descendants get
        // here as well, because the climb passes through the direct child before it reaches the
        // root.
        if (current->parentItem() == root) return true;
      }
    }
  }
  return by_proximity();
}

// The panel and badge are widgets rather than scene items, so the point is converted to viewport
// coordinates and compared with their geometry, which Qt gives relative to the parent.
bool ChartDrawingEditor::_scene_hits_focus_ui(std::optional<QPointF> scene_pos) const {
  if (!scene_pos) return false;
  const std::optional<QPoint> local = scene_.panel_local_pos_for_scene_point(*scene_pos);
  if (!local) return false;
  const auto on = [&](const QWidget* widget) {
    // A hidden widget keeps its last geometry. Without the visibility test its old place would go
    // on protecting the selection from clicks.
    return widget && widget->isVisible() && widget->geometry().contains(*local);
  };
  return on(drawing_properties_panel_) || on(drawing_lock_badge_);
}

// --- Selection by press and click -----------------------------------------------------

bool ChartDrawingEditor::handle_drawing_selection_press(QGraphicsSceneMouseEvent* event) {
  if (event->type() != QEvent::GraphicsSceneMousePress || event->button() != Qt::LeftButton) return false;
  const QPointF pos = event->scenePos();
  const QString mode = view_.tool_mode();
  const bool pointer_like = mode == "cursor" || mode == "pointer";
  // In other tool modes the id stays empty, so a press there deselects exactly like a press on
  // empty chart.
  const std::string id = pointer_like ? _drawing_id_at_scene_pos(pos) : std::string();
  if (id.empty()) {
    // Using the panel or badge must not drop the selection they belong to.
    if (!_scene_hits_focus_ui(pos)) clear_selected_drawing(true);
  } else {
    // Must come before the checks below, which compare the id with selected_drawing_id_ and so see
    // the selection as this call leaves it.
    _focus_drawing_for_direct_interaction(id);
  }
  // If no vertex is inserted, for instance because the drawing is not a path or is locked, the
  // press carries on as an ordinary one.
  if ((event->modifiers() & Qt::ControlModifier) && !id.empty() && id == selected_drawing_id_ &&
      insert_selected_path_vertex(pos))
    return true;
  // Near the primary level of a drawing without guide line the press moves
  // the whole drawing; its own item never sees it.
  if (!id.empty() && id == selected_drawing_id_ && _should_begin_fib_rr_footprint_drag(id, pos) &&
      _begin_fib_rr_footprint_drag(id, pos)) {
    event->accept();
    return true;
  }
  // Trade positions count as well as drawings, so a press that may start either kind of drag is
  // marked. While a draft is being drawn the press belongs to the draft and is left unmarked.
  if (pointer_like && !has_drawing_draft() &&
      (scene_hits_movable_drawing(pos) || view_.scene_hits_movable_trade_position(pos)))
    view_.mark_chart_interaction();
  // The press goes on to the item under it, which starts its own drag.
  return false;
}

// Ctrl on the selected unlocked path puts a vertex on its nearest segment;
// the item stays quiet while it does, and the change is reported once.
bool ChartDrawingEditor::insert_selected_path_vertex(QPointF scene_pos) {
  const std::string id = selected_drawing_id_;
  const Json* shape = shape_by_id(id);
  const auto it = drawing_items_.find(id);
  if (!shape || truthy(record_field(*shape, "locked")) || it == drawing_items_.end() ||
      it->second.type != "path")
    return false;
  // qobject_cast needs a QObject, which a plain QGraphicsItem is not. toGraphicsObject gives null
  // for such items, and the function then reports that nothing was inserted.
  QGraphicsObject* object = it->second.item ? it->second.item->toGraphicsObject() : nullptr;
  auto* path = object ? qobject_cast<EditablePathROI*>(object) : nullptr;
  if (!path) return false;
  bool inserted = false;
  {
    // Signals are blocked only within this block. They must work again before _on_drawing_changed
    // runs, and blocking them during the insertion keeps the path from reporting the same edit a
    // second time.
    const QSignalBlocker quiet(path);
    inserted = path->insert_point_from_scene_pos(scene_pos);
  }
  if (inserted) _on_drawing_changed(id);
  return inserted;
}

bool ChartDrawingEditor::handle_drawing_selection_click(plot::MouseClickEvent& event) {
  const QPointF pos = event.scenePos();
  // Handled before the button test, so a double click with any button counts. It only queues the
  // focus, and reports the click as handled when a drawing was found.
  if (event.isDoubleClick()) {
    const std::string id = _drawing_id_at_scene_pos(pos);
    if (!id.empty()) _queue_drawing_double_click_focus(id);
    return !id.empty();
  }
  if (event.button() != Qt::LeftButton) return false;
  // A click on the panel or badge is consumed here before the search for drawings, so a drawing
  // underneath is not selected through it.
  if (_scene_hits_focus_ui(pos)) return true;
  const std::string id = _drawing_id_at_scene_pos(pos);
  if (!id.empty()) {
    _on_drawing_single_clicked(id);
    return true;
  }
  // A click on an alert or a movable trade position leaves the drawing selection alone. Either way
  // false is returned, as no drawing took the click.
  if (!view_.price_alerts().hits_alert(pos) && !view_.scene_hits_movable_trade_position(pos))
    clear_selected_drawing(true);
  return false;
}

// --- Capabilities and remembered offsets --------------------------------------------------

std::string ChartDrawingEditor::_shape_tool_kind(const Json& shape) const {
  return shape_tool_kind(shape);
}

Json ChartDrawingEditor::_shape_quick_capabilities(const Json& shape) const {
  return shape_quick_capabilities(shape, tool_has_specific_properties(shape_tool_kind(shape)));
}

std::string ChartDrawingEditor::_drawing_panel_offset_family_key(const Json& shape) const {
  return drawing_panel_offset_family_key(shape);
}

// Looks the offset up in two maps, by drawing and by family. Without a shape the family key is
// empty, leaving the drawing's own id as the only key.
std::optional<QPointF> ChartDrawingEditor::_saved_drawing_panel_offset(const std::string& shape_id,
                                                                       const Json* shape) const {
  return drawing_focus_panel_saved_offset(shape_id, shape ? _drawing_panel_offset_family_key(*shape) : "",
                                          drawing_properties_panel_offsets_by_shape_id_,
                                          drawing_properties_panel_offsets_by_family_);
}

void ChartDrawingEditor::_store_drawing_panel_offset(const std::string& shape_id, const Json* shape,
                                                     QPointF offset) {
  const FocusPanelOffsetTarget target =
      drawing_focus_panel_offset_target(shape_id, shape ? _drawing_panel_offset_family_key(*shape) : "");
  // An empty key means there is nothing to file the offset under, so it is dropped. Scope "family"
  // shares the offset among drawings of one family; any other scope keeps it with the single
  // drawing.
  if (target.key.empty()) return;
  (target.scope == "family" ? drawing_properties_panel_offsets_by_family_
                            : drawing_properties_panel_offsets_by_shape_id_)[target.key] = offset;
}

bool ChartDrawingEditor::_marker_pen_shapes_present() const {
  return marker_pen_shapes_present(drawings_payload_);
}

// --- The focus UI -------------------------------------------------------------------------

void ChartDrawingEditor::_hide_drawing_focus_widgets() {
  // Dropping the signature makes the next display differ from it and so load the panel's state
  // anew. The cached size goes with it, since it belongs to the drawing shown before.
  drawing_focus_panel_state_signature_.reset();
  drawing_focus_panel_size_ = QSize();
  if (drawing_properties_panel_) drawing_properties_panel_->hide();
  if (drawing_lock_badge_) drawing_lock_badge_->hide();
}

namespace chart_drawing_editor_selection_cpp {

// The panel's size after its layout settles: compact exactly when its
// normal width does not fit the viewport less the margins.
QSize settle_panel_size(DrawingPropertiesPanel& panel, QSize size, int viewport_width) {
  if (!usable(size)) size = usable(panel.size()) ? panel.size() : panel.sizeHint();
  // The normal width can be measured only in normal mode. Judged by its compact width, the panel
  // would seem to fit, and the mode would flip on alternate refreshes.
  if (panel.is_compact_mode() && panel.set_compact_mode(false)) panel.adjustSize();
  const int normal_width = panel.sizeHint().width();
  // A very narrow viewport is treated as 120 pixels wide, so the width compared never becomes tiny
  // or negative.
  const int available = std::max(120, viewport_width - 2 * PANEL_MARGIN_PX);
  // A panel exactly as wide as the available space stays normal; one pixel more makes it compact.
  if (panel.set_compact_mode(normal_width > available)) panel.adjustSize();
  size = panel.sizeHint();
  if (usable(panel.size())) size = panel.size();
  const QSize minimum = panel.minimumSizeHint();
  // The minimum is applied last and can only enlarge the size, so positioning does not work with
  // less room than the panel's layout needs.
  if (usable(minimum)) size = size.expandedTo(minimum);
  return size;
}

}  // namespace chart_drawing_editor_selection_cpp

// Brings panel and badge in line with the selected drawing: decide visibility, load state if
// asked, settle the size, find the anchor, then place both. With refresh_state false only size and
// position are renewed, which suffices when the drawing's style and lock are unchanged.
void ChartDrawingEditor::refresh_drawing_focus_ui(bool refresh_state) {
  if (!scene_.plot() || view_.is_disposed()) return;
  const QString mode = view_.tool_mode();
  if (mode == "pen" || mode == "marker") return _hide_drawing_focus_widgets();
  const std::string id = trim(selected_drawing_id_);
  const Json* shape = id.empty() ? nullptr : shape_by_id(id);
  // The saved offset is read only when the selection changes. Reading it on each refresh would
  // overwrite the offset currently in force for the selected drawing.
  if (id != drawing_properties_panel_offset_shape_id_) {
    drawing_properties_panel_offset_shape_id_ = id;
    drawing_properties_panel_offset_ = id.empty() ? std::nullopt : _saved_drawing_panel_offset(id, shape);
  }
  FocusPanelVisibilityRequest visibility;
  visibility.shape = shape;
  visibility.shape_id = id;
  visibility.moving_drawing_id = moving_drawing_id_;
  visibility.has_drawing_item = drawing_items_.count(id) > 0;
  visibility.draft_active = has_drawing_draft();
  visibility.auto_rr_shape = shape && _is_auto_rr_shape(*shape);
  // The code below dereferences shape without a further test, so the plan must never answer
  // visible for a null shape.
  if (!drawing_focus_panel_visibility_plan(visibility).visible) return _hide_drawing_focus_widgets();
  DrawingPropertiesPanel* panel = ensure_drawing_properties_panel();
  if (!panel) return;
  // A hidden panel may still show the state of another drawing, so it gets a full refresh even if
  // the caller asked only for a new position.
  if (!refresh_state && panel->isHidden()) refresh_state = true;
  QSize size = drawing_focus_panel_size_;
  if (refresh_state) {
    const Json capabilities = _shape_quick_capabilities(*shape);
    const Json templates = _list_shape_templates(*shape);
    const auto chosen = drawing_template_selection_by_shape_id_.find(id);
    const long long template_id =
        chosen == drawing_template_selection_by_shape_id_.end() ? 0 : chosen->second;
    FocusPanelSignature signature = drawing_focus_panel_signature(id, _shape_tool_kind(*shape), *shape,
                                                                  capabilities, templates, template_id);
    // The panel is filled only when the signature differs from the last one. Repeated refreshes of
    // an unchanged drawing leave its controls as they are; after a hide the stored signature is
    // empty and always differs.
    if (drawing_focus_panel_state_signature_ != signature) {
      DrawingPropertiesPanel::State state;
      state.kind = to_qstring(_shape_tool_kind(*shape));
      state.style = shape_style(*shape);
      state.locked = truthy(record_field(*shape, "locked"));
      state.capabilities = capabilities;
      state.templates = templates;
      state.selected_template_id = template_id;
      panel->set_state(state);
      panel->adjustSize();
      size = drawing_focus_panel_size_ = panel->sizeHint();
    }
    drawing_focus_panel_state_signature_ = std::move(signature);
  }
  QWidget* viewport = scene_.plot()->viewport();
  size = drawing_focus_panel_size_ = ncvsel::settle_panel_size(*panel, size, viewport->width());
  const std::optional<QPointF> scene_anchor = _drawing_focus_anchor_scene_pos(id, *shape);
  const std::optional<QPoint> anchor =
      scene_anchor ? scene_.panel_local_pos_for_scene_point(*scene_anchor) : std::nullopt;
  // Unlike _hide_drawing_focus_widgets, this keeps the signature and size. When the anchor can be
  // mapped again and the drawing has not changed, the panel reappears without its state being set
  // again.
  if (!anchor) {
    panel->hide();
    if (drawing_lock_badge_) drawing_lock_badge_->hide();
    return;
  }
  FocusPanelPositionRequest request;
  request.shape_kind = _shape_tool_kind(*shape);
  request.anchor = QPointF(*anchor);
  request.panel_size = size;
  request.viewport_size = viewport->size();
  drawing_focus_extra_geometry(id, *shape, request);
  request.offset = drawing_properties_panel_offset_;
  // An offset counts only while it belongs to the drawing shown. Besides being part of the
  // request, the flag turns off the shift past the tool column below.
  request.offset_active = !id.empty() && id == drawing_properties_panel_offset_shape_id_ &&
                          drawing_properties_panel_offset_.has_value();
  FocusPanelPositionPlan plan = drawing_focus_panel_position_plan(request);
  // The tool column floats over the chart's left edge: the panel starts right
  // of it; where the user dragged it stays the user's choice.
  const QFrame* tools = view_.tools().frame();
  if (!request.offset_active && tools && tools->isVisible()) {
    const QRect column(viewport->mapFromGlobal(tools->mapToGlobal(QPoint(0, 0))), tools->size());
    // QRect::right() is the last pixel inside, hence the + 1. A column at x = 0 with a width of 40
    // has right() = 39, so the first free pixel is 40 and the margin is added to that.
    const int clear_x = column.right() + 1 + PANEL_MARGIN_PX;
    // The panel moves only if it really overlaps the column and the new x still lies within the
    // plan's limit. Otherwise the planned position stands.
    if (QRect(plan.final, size).intersects(column) && clear_x <= plan.max_x) {
      // The anchor moves together with the panel because the badge position below is computed from
      // it.
      plan.anchor.setX(clear_x);
      plan.final.setX(clear_x);
    }
  }
  drawing_properties_panel_anchor_ = QPointF(plan.anchor);
  panel->move(plan.final);
  panel->show();
  panel->raise();
  // The deferred pass calls back with refresh_state false and only while the panel is visible, so
  // it does not schedule another pass and the two cannot keep each other going.
  if (refresh_state) _schedule_drawing_focus_layout_refresh();
  if (!drawing_lock_badge_) return;
  if (truthy(record_field(*shape, "locked"))) {
    drawing_lock_badge_->move(drawing_focus_lock_badge_position(
        QPointF(*anchor), QPointF(plan.anchor), viewport->size(), drawing_lock_badge_->size()));
    drawing_lock_badge_->show();
    drawing_lock_badge_->raise();
  } else {
    drawing_lock_badge_->hide();
  }
}

// Text takes its box, zones and level drawings their top and bottom edge,
// all in viewport pixels; what cannot be mapped stays absent.
void ChartDrawingEditor::drawing_focus_extra_geometry(const std::string& shape_id, const Json& shape,
                                                      FocusPanelPositionRequest& request) const {
  const std::string kind = _shape_tool_kind(shape);
  const auto local = [this](std::optional<QPointF> scene) -> std::optional<QPointF> {
    if (!scene) return std::nullopt;
    const std::optional<QPoint> p = scene_.panel_local_pos_for_scene_point(*scene);
    return p ? std::optional(QPointF(*p)) : std::nullopt;
  };
  // One mapped edge is enough to set the bounds, with the other left absent. If neither maps, the
  // request keeps its default.
  const auto bounds_at = [&](double x, double top_price, double bottom_price) {
    FocusPanelVerticalBounds bounds;
    bounds.top = local(scene_.scene_pos_for_plot_point(x, top_price));
    bounds.bottom = local(scene_.scene_pos_for_plot_point(x, bottom_price));
    if (bounds.top || bounds.bottom) request.vertical_bounds = bounds;
  };
  // The text rectangle is reduced to its horizontal centre, top and bottom. Corners at (100, 40)
  // and (180, 60) give 140, 40 and 60. Both corners must map, or the request stays without it.
  if (kind == "text") {
    const QRectF rect = _drawing_scene_rect(shape_id);
    if (rect.isEmpty()) return;
    const auto top_left = local(rect.topLeft()), bottom_right = local(rect.bottomRight());
    if (top_left && bottom_right)
      request.text_rect =
          FocusPanelTextRect{(top_left->x() + bottom_right->x()) / 2.0, top_left->y(), bottom_right->y()};
  } else if (kind == "box" || kind == "circle") {
    const QRectF zone = kind == "box" ? _box_display_plot_rect(shape) : _circle_display_plot_rect(shape);
    // The high price is passed first because it is the upper edge on screen; in plot units that is
    // top() + height(), not top().
    bounds_at(zone.left() + zone.width() / 2, zone.top() + zone.height(), zone.top());
  } else if (kind == "rr" || kind == "fib") {
    const ncvsel::PlotPoints pts = ncvsel::plot_points_of(view_, shape);
    std::vector<double> prices =
        kind == "fib"
            ? ncvsel::level_span(view_, shape, kind, _fib_level_specs(shape), {}, bars_.bar_step()).prices
            : ncvsel::level_span(view_, shape, kind, {}, _rr_level_descriptors(shape), bars_.bar_step())
                  .prices;
    // The same fallback as in the scene rectangles, so a fib with every level hidden still has an
    // upper and a lower edge for the panel to avoid.
    if (prices.empty()) prices = {pts.p1, pts.p2};
    const auto [low, high] = std::minmax_element(prices.begin(), prices.end());
    bounds_at((pts.x1 + pts.x2) / 2.0, *high, *low);
  }
}

void ChartDrawingEditor::_schedule_drawing_focus_layout_refresh() {
  if (drawing_focus_layout_refresh_pending_) return;
  // Several refreshes in one pass of the event loop share a single timer. The view is the timer's
  // context object, so Qt drops the call if the view is destroyed first.
  drawing_focus_layout_refresh_pending_ = true;
  // After Qt has committed the panel's real geometry.
  QTimer::singleShot(0, &view_, [this] { _refresh_drawing_focus_ui_after_layout(); });
}

void ChartDrawingEditor::_refresh_drawing_focus_ui_after_layout() {
  // Cleared before the early return. If it stayed set when the panel is gone or hidden, later
  // requests would be ignored for good.
  drawing_focus_layout_refresh_pending_ = false;
  DrawingPropertiesPanel* panel = drawing_properties_panel_;
  if (view_.is_disposed() || !panel || !panel->isVisible() || trim(selected_drawing_id_).empty()) return;
  // By now the layout has run, so the panel's actual size replaces the size hint and the position
  // is computed again with it.
  if (ncvsel::usable(panel->size())) drawing_focus_panel_size_ = panel->size();
  refresh_drawing_focus_ui(false);
}

void ChartDrawingEditor::_apply_drawing_lock_badge_style() {
  if (!drawing_lock_badge_) return;
  // Any theme other than "light" gets the dark look. The icon and the style sheet depend on the
  // same flag, so both are set together.
  const bool light = look_.theme() == "light";
  drawing_lock_badge_->setPixmap(
      view_.tools().load_icon(light ? "lock.svg" : "lock_gold.svg").pixmap(14, 14));
  theming::set_style_sheet(drawing_lock_badge_,
                           light ? "QLabel { background: rgba(255,255,255,238); border: 1px solid "
                                   "rgba(0,0,0,30); border-radius: 12px; }"
                                 : "QLabel { background: rgba(16,19,22,234); border: 1px solid "
                                   "rgba(255,255,255,28); border-radius: 12px; }");
}

// --- Clearing ---------------------------------------------------------------------------------

void ChartDrawingEditor::clear_selected_drawing(bool render) {
  // Without a selection there is nothing to commit or redraw, but the widgets are hidden all the
  // same in case they are still showing.
  if (selected_drawing_id_.empty()) return _hide_drawing_focus_widgets();
  // An unfinished duplicate drag is cancelled while the selection still stands, ahead of the path
  // commit and the clearing of the ids.
  const Json session = duplicate_session(ctrl_drag_duplicate_state_);
  if (!session.is_null()) _cancel_ctrl_drag_duplicate_session(session);
  // Has to run before the id is cleared, since it finds the path through selected_drawing_id_.
  capture("chart view: path commit", [&] { _commit_selected_path_geometry_before_clear(); });
  selected_drawing_id_.clear();
  moving_drawing_id_.clear();
  // Only the offset in force is dropped. The offsets stored by drawing and by family remain, so
  // selecting the drawing again brings its panel back to the saved place.
  drawing_properties_panel_offset_.reset();
  drawing_properties_panel_offset_shape_id_.clear();
  _hide_drawing_focus_widgets();
  view_.sync_tool_action_states();
  if (render) render_drawings();
  refresh_drawing_focus_ui();
}

// Vertex edits the path has not reported yet are saved before it loses the selection.
void ChartDrawingEditor::_commit_selected_path_geometry_before_clear() {
  const std::string id = trim(selected_drawing_id_);
  const Json* shape = shape_by_id(id);
  const auto it = drawing_items_.find(id);
  if (!shape || it == drawing_items_.end()) return;
  // The type recorded with the items is preferred; the shape's own type is used only when that
  // record is empty.
  const std::string type = it->second.type.empty() ? drawing_hit_shape_type(*shape) : it->second.type;
  if (type != "path") return;
  // The item's geometry is written into a copy, so the stored shape stays unchanged as the basis
  // for the comparison below.
  Json live = *shape;
  if (!_write_item_geometry(live, it->second)) return;
  // A change is reported only if the geometry signatures differ, so merely deselecting an
  // untouched path does not count as an edit. The copy served only for this test; the handler
  // receives just the id.
  if (shape_geometry_signature(live) != shape_geometry_signature(*shape)) _on_drawing_changed(id);
}

}  // namespace vantrel::charting
