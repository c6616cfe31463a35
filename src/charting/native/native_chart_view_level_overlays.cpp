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
#include "charting/native/chart_themes.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_overlay_policy.h"
#include "charting/native/policy/drawing_style.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/text_item.h"

namespace vantrel::charting {
namespace native_chart_view_level_overlays_cpp {

// Builds and refreshes the extra graphics items that accompany a drawing's root item. The kind
// picks a builder; for level bands the shape becomes level specs, then a layout of lines and
// labels made through callbacks that map and clamp points, and the result goes to a single band
// item. In a drawing's record the root comes first and the extras follow, with a managed trade
// overlay carried through rebuilds. The band sync reuses an existing item and turns to a full
// refresh only when none could be updated.
std::string hex(const QColor& colour) {
  return colour.name(QColor::HexRgb).toStdString();
}

struct PlotPoints {
  double x1, p1, x2, p2;
};

// Entries that are not numbers are dropped, and a pattern that does not normalize to an array
// gives an empty list.
std::vector<double> dash_of(const Json& style) {
  std::vector<double> out;
  const Json dash = normalize_dash_pattern(record_field(style, "dash"));
  if (dash.is_array())
    for (const Json& v : dash)
      if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

}  // namespace native_chart_view_level_overlays_cpp

namespace ncvlo = native_chart_view_level_overlays_cpp;

int NativeChartView::_tool_label_font_size(const Json& style, const std::vector<std::string>& keys,
                                           int default_size, int minimum, int maximum) const {
  return tool_label_font_size(style, keys, default_size, minimum, maximum,
                              chart_display_scale("axisTagsScale", 1.0));
}

// Starts from the shape's normal pen and hides the guide only when its flag is present and false;
// a missing flag means visible. Kinds other than "rr" read the fib flag.
QPen NativeChartView::_guide_pen(const Json& shape, bool selected) const {
  QPen pen = _shape_pen(shape, selected);
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& visible =
      record_field(record_field(shape, "style"), kind == "rr" ? "rrGuideVisible" : "fibGuideVisible");
  if (!visible.is_null() && !truthy(visible)) {
    // Zero alpha makes the line invisible while its item stays in place.
    pen.setColor(QColor(0, 0, 0, 0));
    pen.setStyle(Qt::SolidLine);
  }
  return pen;
}

// An invalid plot area gives an empty rectangle, so the clamps then work with zeros for all four
// sides.
QRectF NativeChartView::_level_band_plot_clip() const {
  const QRectF rect = plot_data_scene_rect().normalized();
  return rect.isValid() ? rect : QRectF();
}

// The clip is copied into the callbacks, so they do not depend on the caller's rectangle.
// map_point keeps a plain pointer to the view and must not be used after the view is gone.
LevelBandCallbacks NativeChartView::_level_band_callbacks(const QRectF& clip) const {
  LevelBandCallbacks cb;
  cb.map_point = [this](double x, double price) -> std::optional<ScenePoint> {
    const std::optional<QPointF> p = scene_pos_for_plot_point(x, price);
    return p ? std::optional(ScenePoint{p->x(), p->y()}) : std::nullopt;
  };
  cb.clamp_line = [clip](double x1, double y1, double x2, double y2) {
    return clamp_level_band_scene_line(x1, y1, x2, y2, clip.left(), clip.top(), clip.right(), clip.bottom());
  };
  // One layout measures many labels in few sizes.
  auto fonts = std::make_shared<std::map<int, QFontMetricsF>>();
  // Copies of the callback share one cache through the shared pointer. The key is the requested
  // size; the font itself gets at least 1 point, since Qt rejects sizes of zero or less.
  cb.clamp_label = [clip, fonts](const std::string& text, double x, double y, int font_size) {
    auto it = fonts->find(font_size);
    if (it == fonts->end()) {
      QFont font;
      font.setPointSize(std::max(1, font_size));
      it = fonts->emplace(font_size, QFontMetricsF(font)).first;
    }
    const QFontMetricsF& metrics = it->second;
    // The floor applies before the padding: a text 40 wide takes 44, one 3 wide takes 8 + 4 = 12.
    const double width = std::max(8.0, metrics.horizontalAdvance(QString::fromStdString(text))) + 4.0;
    const double height = std::max(8.0, metrics.height());
    return clamp_level_band_label_position(text, x, y, width, height, clip.left(), clip.top(), clip.right(),
                                           clip.bottom());
  };
  return cb;
}

// The stroke colour is passed as #rrggbb, so any transparency it has is not carried into the
// specs.
std::vector<FibLevelSpec> NativeChartView::_fib_level_specs(const Json& shape) const {
  const QColor stroke =
      _style_color(record_field(shape, "style"), {"strokeColor"}, QColor(_default_tool_stroke_color()));
  return fib_level_specs(shape, ncvlo::hex(stroke));
}

// Entry, stop and target colours each name two style keys, with the theme's accent, bear and bull
// colours as fallbacks.
std::vector<RrLevelDescriptor> NativeChartView::_rr_level_descriptors(const Json& shape) const {
  const Json& style = record_field(shape, "style");
  const ChartTheme& theme = chart_theme(theme_.toStdString());
  return rr_level_descriptors(record_field(shape, "p1"), record_field(shape, "p2"), rr_tp_level_specs(shape),
                              ncvlo::hex(_style_color(style, {"entryColor", "labelColor"}, theme.accent)),
                              ncvlo::hex(_style_color(style, {"slColor", "sellColor"}, theme.bear)),
                              ncvlo::hex(_style_color(style, {"tpColor", "buyColor"}, theme.bull)));
}

// Lays the shape out for the present view and hands the result to the band. False means a null
// band or a kind other than "fib" and "rr", and the band is then left as it was; callers use that
// to drop or rebuild it.
bool NativeChartView::_sync_level_band_item(LevelBandOverlayItem* band, const Json& shape, bool selected) {
  if (!band) return false;
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const double x1 = plot_x_for_time(to_number_or(record_field(shape, "t1"), 0.0), false);
  const double x2 = plot_x_for_time(to_number_or(record_field(shape, "t2"), 0.0), false);
  LevelBandStyle look;
  look.line_width = record_field(style, "lineWidth").is_null() ? Json(1) : record_field(style, "lineWidth");
  look.selected = selected;
  look.dash = ncvlo::dash_of(style);
  // The clip is read anew on each sync, because the band holds scene pixels that go stale when the
  // view moves.
  const LevelBandCallbacks callbacks = _level_band_callbacks(_level_band_plot_clip());
  const QColor selection = chart_theme(theme_.toStdString()).selection;
  LevelBandLayout layout;
  if (kind == "fib") {
    look.fallback_color = ncvlo::hex(_style_color(style, {"strokeColor"}, selection));
    look.text_size = _tool_label_font_size(style, {"fibTextSize"});
    const Json& show = record_field(style, "fibShowText");
    // A missing fibShowText counts as true, so labels are hidden only by an explicit false value.
    layout = fib_level_band_layout(_fib_level_specs(shape), x1, record_field(shape, "p1"), x2,
                                   record_field(shape, "p2"), plot_bar_step_, look,
                                   show.is_null() || truthy(show), callbacks);
  } else if (kind == "rr") {
    look.fallback_color = ncvlo::hex(selection);
    look.text_size = _tool_label_font_size(style, {"rrTextSize", "fibTextSize"});
    const auto [start, end] = rr_plot_x_bounds(x1, x2, plot_bar_step_);
    layout = rr_level_band_layout(_rr_level_descriptors(shape), start, end, look, callbacks);
  } else {
    return false;
  }
  band->set_layout(layout.lines_json(), layout.labels_json());
  return true;
}

std::vector<QGraphicsItem*> NativeChartView::_build_level_band_overlay_items(const Json& shape,
                                                                             bool selected) {
  auto* band = new LevelBandOverlayItem();
  // The band goes straight into the scene, as its layout is in scene pixels; items in plot
  // coordinates go through plot_->addItem instead.
  plot_->plotScene()->addItem(band);
  const Result<bool> synced =
      capture("chart view: level band", [&] { return _sync_level_band_item(band, shape, selected); });
  // Covers both a failed capture and a sync that returned false. The band is already in the scene
  // by now, so it has to be taken out again.
  if (!synced || !synced.data) {
    _remove_plot_item(band);
    return {};
  }
  band->setVisible(true);
  return {band};
}

// Counts bars by plot distance, not by time. With a step of 1, x from 10 to 14.5 gives 4.5, which
// rounds half to even to 4; two equal x values still count as 1. No candles or an x that is not
// finite gives no count.
std::optional<long long> NativeChartView::_ruler_gapless_bar_count(double x1, double x2) const {
  if (all_candles_.size() == 0 || !std::isfinite(x1) || !std::isfinite(x2)) return std::nullopt;
  return std::max<long long>(1,
                             (long long)round_half_even(std::abs(x2 - x1) / std::max(plot_bar_step_, 1e-6)));
}

// The bar count is passed as null when there is none, and the font size is set after the layout
// because it comes from the style.
RulerLabelLayout NativeChartView::_ruler_overlay_label_layout(const Json& shape) const {
  const Json& t1 = record_field(shape, "t1");
  const Json& t2 = record_field(shape, "t2");
  const double x1 = plot_x_for_time(to_number_or(t1, 0.0), false);
  const double x2 = plot_x_for_time(to_number_or(t2, 0.0), false);
  const std::optional<long long> bars = _ruler_gapless_bar_count(x1, x2);
  const std::string text = ruler_label_text(record_field(shape, "p1"), record_field(shape, "p2"), t1, t2,
                                            price_min_move_, timeframe_seconds_, bars ? Json(*bars) : Json());
  RulerLabelLayout layout =
      ruler_overlay_label_layout(text, x1, record_field(shape, "p1"), x2, record_field(shape, "p2"));
  layout.font_size = _tool_label_font_size(record_field(shape, "style"), {"fontSize"});
  return layout;
}

std::vector<QGraphicsItem*> NativeChartView::_build_ruler_overlay_items(const Json& shape) {
  const RulerLabelLayout layout = _ruler_overlay_label_layout(shape);
  const QColor colour = _style_color(record_field(shape, "style"), {"strokeColor"},
                                     chart_theme(theme_.toStdString()).selection);
  auto* label = new plot::TextItem(QString::fromStdString(layout.text), colour,
                                   QPointF(layout.anchor_x, layout.anchor_y));
  QFont font;
  font.setPointSize(layout.font_size);
  label->setFont(font);
  label->setPos(layout.x, layout.y);
  plot_->addItem(label, true);
  return {label};
}

// A kind not listed here has no extras and gets an empty list.
std::vector<QGraphicsItem*> NativeChartView::_build_overlay_items(const std::string& kind, const Json& shape,
                                                                  bool selected) {
  if (kind == "fib" || kind == "rr") return _build_level_band_overlay_items(shape, selected);
  if (kind == "ruler") return _build_ruler_overlay_items(shape);
  if (kind == "hline" || kind == "vline" || kind == "ray" || kind == "trend")
    return _build_line_overlay_items(shape, selected);
  if (kind == "box" || kind == "circle") return _build_zone_overlay_items(shape, selected);
  return {};
}

// The drawing's extras built again; a managed trade line keeps its action overlay.
void NativeChartView::_refresh_shape_overlay_items(const std::string& shape_id, const Json* shape) {
  const std::string id = trim(shape_id);
  const auto it = drawing_items_.find(id);
  if (!shape) shape = shape_by_id(id);
  // An unknown id, a shape that cannot be found or a record without a root item ends the refresh
  // with nothing changed.
  if (it == drawing_items_.end() || !shape || !it->second.item) return;
  DrawingItemRecord& record = it->second;
  // Drawings of these four kinds keep their present items; this refresh does not touch them.
  if (record.type == "box" || record.type == "circle" || record.type == "ruler" || record.type == "arrow")
    return;
  // The root line first follows the shape.
  QGraphicsObject* root = record.item->toGraphicsObject();
  if (auto* line = root ? qobject_cast<GuideLineItem*>(root) : nullptr) {
    // A vertical line's value is a plot x worked out from its time; the other guide lines use the
    // price as it is.
    const Json target = record.type == "vline"
                            ? Json(plot_x_for_time(to_number_or(record_field(*shape, "t"), 0.0), false))
                            : record_field(*shape, "p");
    const RootValueSyncPlan plan = root_value_sync_plan(target, Json(line->value()));
    if (plan.action == "set_value") line->setValue(*plan.value);
    if (plan.action == "sync_geometry") line->sync_geometry();
  } else if (auto* ray = root ? qobject_cast<HorizontalRayItem*>(root) : nullptr) {
    // A ray compares both the x and the price of its anchor, so a change in either can move it.
    const RayAnchorSyncPlan plan =
        ray_anchor_sync_plan(Json(plot_x_for_time(to_number_or(record_field(*shape, "t1"), 0.0), false)),
                             record_field(*shape, "p1"), Json(ray->startPlotX()), Json(ray->priceValue()));
    if (plan.action == "set_anchor") ray->setAnchor(*plan.x, *plan.price);
    if (plan.action == "sync_geometry") ray->sync_geometry();
  }
  // Starts at 1 to keep the root. The managed trade overlay is spared here and appended again
  // below, so it survives the rebuild.
  for (std::size_t i = 1; i < record.items.size(); ++i)
    if (record.items[i] != record.managed_trade_action_item) _remove_plot_item(record.items[i]);
  // A selected drawing is drawn as unselected while it is being moved.
  const bool selected = id == selected_drawing_id_ && id != moving_drawing_id_;
  std::vector<QGraphicsItem*> items{record.item};
  for (QGraphicsItem* extra : _build_overlay_items(record.type, *shape, selected)) items.push_back(extra);
  if (record.managed_trade_action_item) items.push_back(record.managed_trade_action_item);
  // The list is replaced as a whole, since the old one still names the items just removed.
  record.items = std::move(items);
}

void NativeChartView::_sync_level_band_overlays(const std::string& shape_id, DrawingItemRecord& record,
                                                const Json* shape) {
  if ((record.type != "fib" && record.type != "rr") || !shape) return;
  const bool selected = shape_id == selected_drawing_id_ && shape_id != moving_drawing_id_;
  bool synced = false;
  for (std::size_t i = 1; i < record.items.size(); ++i) {
    QGraphicsObject* object = record.items[i] ? record.items[i]->toGraphicsObject() : nullptr;
    // The sync call stands left of the ||, so each band is laid out even after an earlier one
    // succeeded; with the operands swapped, the later ones would be skipped.
    if (auto* band = object ? qobject_cast<LevelBandOverlayItem*>(object) : nullptr)
      synced = _sync_level_band_item(band, *shape, selected) || synced;
  }
  // A drawing that lost its band gets its overlays built again.
  if (!synced) _refresh_shape_overlay_items(shape_id, shape);
}

}  // namespace vantrel::charting
