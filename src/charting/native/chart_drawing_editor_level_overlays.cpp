// The overlays of Fibonacci, risk-reward and ruler drawings: one level band
// item (scene pixels, laid out again in place after every view change) for
// "fib" and "rr", a measurement label in plot coordinates for "ruler", the
// guide pens, and the label size every drawing label uses.
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <cmath>
#include <map>
#include <memory>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_overlay_policy.h"
#include "charting/native/policy/drawing_style.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/text_item.h"

namespace vantrel::charting {
namespace chart_drawing_editor_level_overlays_cpp {

// Lays out and draws the extras that accompany a drawing's root item, such as level bands and
// measurement labels. There are two ways in: _refresh_shape_overlay_items removes the old extras
// and builds new ones, while _preview_shape_overlay_items updates existing items in place and
// reports whether that was enough. Both use the same layout functions, so a dragged drawing and a
// rebuilt one look alike. They rely on the order of a record's items, with the root first and the
// extras after it.
std::string hex(const QColor& colour) {
  return colour.name(QColor::HexRgb).toStdString();
}

struct PlotPoints {
  double x1, p1, x2, p2;
};

// A style without a usable pattern gives an empty vector. Entries that are not numbers are skipped
// one by one, so they shorten the pattern instead of rejecting it.
std::vector<double> dash_of(const Json& style) {
  std::vector<double> out;
  const Json dash = normalize_dash_pattern(record_field(style, "dash"));
  if (dash.is_array())
    for (const Json& v : dash)
      if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

}  // namespace chart_drawing_editor_level_overlays_cpp

namespace ncvlo = chart_drawing_editor_level_overlays_cpp;

// The display scale comes from the axis tag setting, with 1.0 when none is given, so drawing
// labels grow and shrink together with the axis tags.
int ChartDrawingEditor::_tool_label_font_size(const Json& style, const std::vector<std::string>& keys,
                                              int default_size, int minimum, int maximum) const {
  return tool_label_font_size(style, keys, default_size, minimum, maximum,
                              look_.display_scale("axisTagsScale", 1.0));
}

QPen ChartDrawingEditor::_guide_pen(const Json& shape, bool selected) const {
  QPen pen = shape_pen(shape, selected);
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& visible =
      record_field(record_field(shape, "style"), kind == "rr" ? "rrGuideVisible" : "fibGuideVisible");
  // A missing flag means visible; only a flag that is present and false hides the guide. Hiding
  // makes the pen fully transparent rather than removing the item, so the root item stays in the
  // scene.
  if (!visible.is_null() && !truthy(visible)) {
    pen.setColor(QColor(0, 0, 0, 0));
    pen.setStyle(Qt::SolidLine);
  }
  return pen;
}

QRectF ChartDrawingEditor::_level_band_plot_clip() const {
  // normalized() turns a rectangle with negative width or height the right way round. One that
  // still has no area becomes the null rectangle, whose four edges are 0.
  const QRectF rect = scene_.plot_data_scene_rect().normalized();
  return rect.isValid() ? rect : QRectF();
}

LevelBandCallbacks ChartDrawingEditor::_level_band_callbacks(const QRectF& clip) const {
  LevelBandCallbacks cb;
  // Gives no point when the scene cannot map the position, which leaves it to the layout to deal
  // with a missing one.
  cb.map_point = [this](double x, double price) -> std::optional<ScenePoint> {
    const std::optional<QPointF> p = scene_.scene_pos_for_plot_point(x, price);
    return p ? std::optional(ScenePoint{p->x(), p->y()}) : std::nullopt;
  };
  // The clip is captured by value. The callbacks are returned to the caller and must not refer to
  // a parameter of this function.
  cb.clamp_line = [clip](double x1, double y1, double x2, double y2) {
    return clamp_level_band_scene_line(x1, y1, x2, y2, clip.left(), clip.top(), clip.right(), clip.bottom());
  };
  // One layout measures many labels in few sizes.
  auto fonts = std::make_shared<std::map<int, QFontMetricsF>>();
  cb.clamp_label = [clip, fonts](const std::string& text, double x, double y, int font_size) {
    auto it = fonts->find(font_size);
    if (it == fonts->end()) {
      QFont font;
      // QFont takes only point sizes above zero, hence the floor of 1. The cache key remains the
      // size that was asked for.
      font.setPointSize(std::max(1, font_size));
      it = fonts->emplace(font_size, QFontMetricsF(font)).first;
    }
    const QFontMetricsF& metrics = it->second;
    // The size handed to the clamp has a minimum and some room at the sides: a text 30 pixels wide
    // counts as 34, and an empty one as 8 + 4 = 12. The height gets the same minimum but no extra.
    const double width = std::max(8.0, metrics.horizontalAdvance(QString::fromStdString(text))) + 4.0;
    const double height = std::max(8.0, metrics.height());
    return clamp_level_band_label_position(text, x, y, width, height, clip.left(), clip.top(), clip.right(),
                                           clip.bottom());
  };
  return cb;
}

std::vector<FibLevelSpec> ChartDrawingEditor::_fib_level_specs(const Json& shape) const {
  const QColor stroke =
      _style_color(record_field(shape, "style"), {"strokeColor"}, QColor(_default_tool_stroke_color()));
  // Colours go to the layout as text in #rrggbb form, so a stroke's alpha is not carried over to
  // the levels.
  return fib_level_specs(shape, ncvlo::hex(stroke));
}

std::vector<RrLevelDescriptor> ChartDrawingEditor::_rr_level_descriptors(const Json& shape) const {
  const Json& style = record_field(shape, "style");
  const ChartTheme& theme = chart_theme(look_.theme().toStdString());
  // Each colour falls back to the theme when the style sets none: accent for the entry, bear for
  // the stop and bull for the targets. Drawings without colours of their own therefore follow a
  // change of theme at the next layout.
  return rr_level_descriptors(record_field(shape, "p1"), record_field(shape, "p2"), rr_tp_level_specs(shape),
                              ncvlo::hex(_style_color(style, {"entryColor", "labelColor"}, theme.accent)),
                              ncvlo::hex(_style_color(style, {"slColor", "sellColor"}, theme.bear)),
                              ncvlo::hex(_style_color(style, {"tpColor", "buyColor"}, theme.bull)));
}

bool ChartDrawingEditor::_sync_level_band_item(LevelBandOverlayItem* band, const Json& shape, bool selected) {
  // Serves both the first build and later updates, since it recomputes everything from the shape
  // and the present view. False means there is no band or the kind has no levels; the band's old
  // layout is then left as it was.
  if (!band) return false;
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  // The shape stores times, while the layout works in plot x, so both ends are converted here. The
  // prices are passed on as stored.
  const double x1 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t1"), 0.0), false);
  const double x2 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t2"), 0.0), false);
  LevelBandStyle look;
  look.line_width = record_field(style, "lineWidth").is_null() ? Json(1) : record_field(style, "lineWidth");
  look.selected = selected;
  look.dash = ncvlo::dash_of(style);
  const LevelBandCallbacks callbacks = _level_band_callbacks(_level_band_plot_clip());
  const QColor selection = chart_theme(look_.theme().toStdString()).selection;
  LevelBandLayout layout;
  if (kind == "fib") {
    look.fallback_color = ncvlo::hex(_style_color(style, {"strokeColor"}, selection));
    look.text_size = _tool_label_font_size(style, {"fibTextSize"});
    // A drawing without this setting shows its level texts; only an explicit false value turns
    // them off.
    const Json& show = record_field(style, "fibShowText");
    layout = fib_level_band_layout(_fib_level_specs(shape), x1, record_field(shape, "p1"), x2,
                                   record_field(shape, "p2"), bars_.bar_step(), look,
                                   show.is_null() || truthy(show), callbacks);
  } else if (kind == "rr") {
    look.fallback_color = ncvlo::hex(selection);
    look.text_size = _tool_label_font_size(style, {"rrTextSize", "fibTextSize"});
    // Risk-reward levels take their horizontal range from this helper, which also gets the bar
    // step, while Fibonacci levels pass the raw ends and the step to their own layout.
    const auto [start, end] = rr_plot_x_bounds(x1, x2, bars_.bar_step());
    layout = rr_level_band_layout(_rr_level_descriptors(shape), start, end, look, callbacks);
  } else {
    return false;
  }
  band->set_layout(layout.lines_json(), layout.labels_json());
  return true;
}

std::vector<QGraphicsItem*> ChartDrawingEditor::_build_level_band_overlay_items(const Json& shape,
                                                                                bool selected) {
  auto* band = new LevelBandOverlayItem();
  // The band joins the graphics scene directly because its layout is in scene pixels. The ruler
  // label goes through the plot instead, as its position is in plot coordinates.
  scene_.plot()->plotScene()->addItem(band);
  // Once added, the band belongs to the scene, so on failure it has to be taken out again;
  // returning an empty list alone would leave an empty item behind.
  if (!_sync_level_band_item(band, shape, selected)) {
    scene_.remove_item(band);
    return {};
  }
  band->setVisible(true);
  return {band};
}

std::optional<long long> ChartDrawingEditor::_ruler_gapless_bar_count(double x1, double x2) const {
  // Without bars, or with an end that is not finite, there is no count, and the label text gets a
  // null in its place.
  if (bars_.all().size() == 0 || !std::isfinite(x1) || !std::isfinite(x2)) return std::nullopt;
  // Counts along the plot axis instead of by time. With a step of 1, x from 10 to 14.4 gives 4
  // bars, a distance of 2.5 rounds to the even 2, and equal ends still give 1. The floor on the
  // step prevents a division by zero.
  return std::max<long long>(
      1, (long long)round_half_even(std::abs(x2 - x1) / std::max(bars_.bar_step(), 1e-6)));
}

RulerLabelLayout ChartDrawingEditor::_ruler_overlay_label_layout(const Json& shape) const {
  const Json& t1 = record_field(shape, "t1");
  const Json& t2 = record_field(shape, "t2");
  const double x1 = bars_.plot_x_for_time(to_number_or(t1, 0.0), false);
  const double x2 = bars_.plot_x_for_time(to_number_or(t2, 0.0), false);
  const std::optional<long long> bars = _ruler_gapless_bar_count(x1, x2);
  const std::string text =
      ruler_label_text(record_field(shape, "p1"), record_field(shape, "p2"), t1, t2, bars_.price_min_move(),
                       bars_.timeframe_seconds(), bars ? Json(*bars) : Json());
  RulerLabelLayout layout =
      ruler_overlay_label_layout(text, x1, record_field(shape, "p1"), x2, record_field(shape, "p2"));
  // Set separately because the layout helper gets only the text and the two ends, not the style.
  layout.font_size = _tool_label_font_size(record_field(shape, "style"), {"fontSize"});
  return layout;
}

std::vector<QGraphicsItem*> ChartDrawingEditor::_build_ruler_overlay_items(const Json& shape) {
  const RulerLabelLayout layout = _ruler_overlay_label_layout(shape);
  const QColor colour = _style_color(record_field(shape, "style"), {"strokeColor"},
                                     chart_theme(look_.theme().toStdString()).selection);
  // The font before the text: the text is laid out once.
  auto* label = new plot::TextItem(QString(), colour, QPointF(layout.anchor_x, layout.anchor_y));
  QFont font;
  font.setPointSize(layout.font_size);
  label->setFont(font);
  label->setPlainText(QString::fromStdString(layout.text));
  label->setPos(layout.x, layout.y);
  scene_.plot()->addItem(label, true);
  return {label};
}

std::vector<QGraphicsItem*> ChartDrawingEditor::build_ruler_preview_items(const Json& ruler) {
  plot::PlotWidget* plot = scene_.plot();
  // Unlike the stored drawings, this ruler gets no entry in drawing_items_. The items are
  // returned, and the caller has to keep them in order to remove them later.
  if (!plot || !ruler.is_object()) return {};
  const double x1 = bars_.plot_x_for_time(to_number_or(record_field(ruler, "t1"), 0.0), false);
  const double x2 = bars_.plot_x_for_time(to_number_or(record_field(ruler, "t2"), 0.0), false);
  const double p1 = to_number_or(record_field(ruler, "p1"), 0.0), p2 = to_number_or(record_field(ruler, "p2"), 0.0);
  // A single end that is NaN or infinite would spoil the curve's bounds, so nothing is created,
  // and no half-built preview is left in the plot.
  if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(p1) || !std::isfinite(p2)) return {};
  auto* line = new plot::CurveItem(shape_pen(ruler, true));
  line->setData(QList<QPointF>{{x1, p1}, {x2, p2}});
  // The preview must not catch the pointer while the user is still placing the ruler, so presses
  // pass through to what lies below. The label is treated the same way further down.
  line->setAcceptedMouseButtons(Qt::NoButton);
  line->setAcceptHoverEvents(false);
  plot->addItem(line, true);
  std::vector<QGraphicsItem*> items{line};
  for (QGraphicsItem* label : _build_ruler_overlay_items(ruler)) {
    label->setAcceptedMouseButtons(Qt::NoButton);
    items.push_back(label);
  }
  return items;
}

std::vector<QGraphicsItem*> ChartDrawingEditor::_build_overlay_items(const std::string& kind,
                                                                     const Json& shape, bool selected) {
  // Returns the extras only, never the root item. A kind that is not listed, such as an arrow or a
  // path, has none here, and a refresh then leaves it with its root and the preserved items.
  if (kind == "fib" || kind == "rr") return _build_level_band_overlay_items(shape, selected);
  if (kind == "ruler") return _build_ruler_overlay_items(shape);
  if (kind == "hline" || kind == "vline" || kind == "ray" || kind == "trend")
    return _build_line_overlay_items(shape, selected);
  if (kind == "box" || kind == "circle") return _build_zone_overlay_items(shape, selected);
  return {};
}

// The drawing's extras built again; a managed trade line keeps its action overlay.
void ChartDrawingEditor::_refresh_shape_overlay_items(const std::string& shape_id, const Json* shape) {
  const std::string id = trim(shape_id);
  const auto it = drawing_items_.find(id);
  if (!shape) shape = shape_by_id(id);
  DrawingItemRecord* record = it == drawing_items_.end() ? nullptr : &it->second;
  // The code after this check uses the record, the shape and the root item without testing them
  // again, so it depends on can_route being false when one of them is missing.
  const OverlayShapeRoute route =
      build_overlay_shape_route(id, record, shape, selected_drawing_id_, moving_drawing_id_);
  if (!route.can_route) return;
  if (route.shape_type == "box" || route.shape_type == "circle") {
    _sync_zone_in_place(id, *record, *shape);
    return;
  }
  // The root line first follows the shape.
  QGraphicsObject* root = route.root_item->toGraphicsObject();
  if (auto* line = root ? qobject_cast<GuideLineItem*>(root) : nullptr) {
    // A vertical line's value is a plot x, so its time is converted first. Other guide lines take
    // the stored price as it is.
    const Json target = route.shape_type == "vline"
                            ? Json(bars_.plot_x_for_time(to_number_or(record_field(*shape, "t"), 0.0), false))
                            : record_field(*shape, "p");
    const RootValueSyncPlan plan = root_value_sync_plan(target, Json(line->value()));
    // The plan compares the target with the line's present value. Either the value is assigned or
    // only the geometry is brought up to date, which is still needed when the view has changed
    // around an unmoved line.
    if (plan.action == "set_value") line->setValue(*plan.value);
    if (plan.action == "sync_geometry") line->sync_geometry();
  } else if (auto* ray = root ? qobject_cast<HorizontalRayItem*>(root) : nullptr) {
    // The same choice for a ray, which has two values to compare: the x of its start and its
    // price.
    const RayAnchorSyncPlan plan = ray_anchor_sync_plan(
        Json(bars_.plot_x_for_time(to_number_or(record_field(*shape, "t1"), 0.0), false)),
        record_field(*shape, "p1"), Json(ray->startPlotX()), Json(ray->priceValue()));
    if (plan.action == "set_anchor") ray->setAnchor(*plan.x, *plan.price);
    if (plan.action == "sync_geometry") ray->sync_geometry();
  }
  // The old extras are sorted before anything is removed: the removable ones leave the scene, and
  // the preserved ones are carried over into the new list.
  const OverlayExtraItemPlan extras = refresh_overlay_extra_item_plan(record);
  for (QGraphicsItem* item : extras.removable) scene_.remove_item(item);
  // The root has to stay at index 0, because _preview_ruler_overlay_items starts its search for
  // the label at index 1.
  std::vector<QGraphicsItem*> items{route.root_item};
  for (QGraphicsItem* extra : _build_overlay_items(route.shape_type, *shape, route.selected))
    items.push_back(extra);
  items.insert(items.end(), extras.preserved.begin(), extras.preserved.end());
  // Replaces the whole list, so the record no longer holds pointers to the items removed above.
  record->items = std::move(items);
}

bool ChartDrawingEditor::_preview_shape_overlay_items(const std::string& shape_id, const Json* live_shape) {
  const std::string id = trim(shape_id);
  if (id.empty()) return false;
  const auto it = drawing_items_.find(id);
  DrawingItemRecord* record = it == drawing_items_.end() ? nullptr : &it->second;
  // A live shape passed in takes precedence over the stored one. Drawings that store their points
  // only at the commit are previewed this way during a drag.
  const Json* shape = live_shape ? live_shape : shape_by_id(id);
  const OverlayShapeRoute route =
      preview_shape_route(id, record, shape, selected_drawing_id_, moving_drawing_id_);
  // False tells the caller that nothing was updated in place; the drag handlers then fall back to
  // _refresh_shape_overlay_items.
  if (!route.can_route) return false;
  const std::string& kind = route.shape_type;
  if (kind == "hline" || kind == "vline" || kind == "ray" || kind == "trend")
    return _sync_line_overlays(id, *record, *shape);
  // Only a zone's extras: its root is where the pointer or the view put it.
  if (kind == "box" || kind == "circle") return _sync_zone_in_place(id, *record, *shape, false);
  if (kind == "ruler") return _preview_ruler_overlay_items(*record, *shape, route.selected);
  return _preview_level_band_overlay_items(*record, *shape, route.selected);
}

bool ChartDrawingEditor::_preview_level_band_overlay_items(DrawingItemRecord& record, const Json& shape,
                                                           bool selected) {
  // Updates the first band found among the extras and stops, as a drawing is built with one band.
  // Without a band the result is false, which leads to a rebuild that creates it.
  for (QGraphicsItem* item : preview_extra_items(&record))
    if (auto* band = graphics_cast<LevelBandOverlayItem>(item))
      return _sync_level_band_item(band, shape, selected);
  return false;
}

// The measurement label follows the ends: text, colour, size and place.
bool ChartDrawingEditor::_preview_ruler_overlay_items(DrawingItemRecord& record, const Json& shape,
                                                      bool selected) {
  Q_UNUSED(selected);
  plot::TextItem* label = nullptr;
  // Index 0 is the root item, so the search covers the extras alone and stops at the first text
  // item.
  for (std::size_t i = 1; i < record.items.size() && !label; ++i)
    label = graphics_cast<plot::TextItem>(record.items[i]);
  if (!label) return true;
  const RulerLabelLayout layout = _ruler_overlay_label_layout(shape);
  const QColor colour = _style_color(record_field(shape, "style"), {"strokeColor"},
                                     chart_theme(look_.theme().toStdString()).selection);
  const QString text = QString::fromStdString(layout.text);
  // This runs on every drag step, so colour, text and font are set only when they differ, which
  // saves laying the text out again.
  if (label->color() != colour) label->setColor(colour);
  if (label->toPlainText() != text) label->setPlainText(text);
  QFont font = label->font();
  if (font.pointSize() != layout.font_size) {
    font.setPointSize(layout.font_size);
    label->setFont(font);
  }
  // Anchor and position are set without a comparison, since they are what changes as the ends
  // move. Both come from the same layout and have to be applied together to put the label in the
  // right place.
  label->setAnchor(QPointF(layout.anchor_x, layout.anchor_y));
  label->setPos(layout.x, layout.y);
  return true;
}

}  // namespace vantrel::charting
