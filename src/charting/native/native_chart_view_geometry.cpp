// The chart view's scene geometry: the rectangles of the data area and the
// axes, price to scene y and back, grid line positions, the right axis width
// and the geometry sync of the runtime lines.
#include <QApplication>
#include <QFontMetricsF>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/grid_policy.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_axes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/scene_rect_policy.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

QRectF NativeChartView::plot_scene_rect() const {
  const QRect vp = plot_->viewport()->rect();
  const QRectF r(plot_->mapToScene(vp.topLeft()), plot_->mapToScene(vp.bottomRight()));
  return normalized_scene_rect(r).value_or(QRectF());
}

QRectF NativeChartView::plot_data_scene_rect() const {
  const plot::ViewBox* vb = plot_->viewBox();
  const QRectF box = vb ? vb->sceneBoundingRect() : QRectF();
  return charting::plot_data_scene_rect(box, plot_scene_rect()).value_or(QRectF());
}

QRectF NativeChartView::right_axis_scene_rect() const {
  return axis_scene_rect(price_axis_->isVisible(), price_axis_->sceneBoundingRect()).value_or(QRectF());
}

QRectF NativeChartView::bottom_axis_scene_rect() const {
  return axis_scene_rect(time_axis_->isVisible(), time_axis_->sceneBoundingRect()).value_or(QRectF());
}

std::optional<double> NativeChartView::scene_y_for_price(double price) const {
  return price_rows().y(price);
}

NativeChartView::PriceRows NativeChartView::price_rows() const {
  PriceRows rows;
  rows.area = plot_data_scene_rect();
  if (rows.area.isEmpty()) return rows;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  rows.low = r[1][0];
  rows.high = r[1][1];
  return rows;
}

std::optional<double> NativeChartView::PriceRows::y(double price) const {
  if (area.isEmpty() || !std::isfinite(price)) return std::nullopt;
  if (std::fabs(high - low) <= 1e-12) return area.center().y();
  return area.top() + (high - price) / (high - low) * area.height();
}

std::optional<double> NativeChartView::price_for_scene_y(double scene_y) const {
  const QRectF area = plot_data_scene_rect();
  if (area.isEmpty() || area.height() <= 1e-6 || !std::isfinite(scene_y)) return std::nullopt;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  const double low = r[1][0], high = r[1][1];
  return bars_.quantize_price(high - (scene_y - area.top()) / area.height() * (high - low));
}

std::optional<QPointF> NativeChartView::scene_pos_for_plot_point(double plot_x, double price) const {
  const plot::ViewBox* vb = plot_->viewBox();
  if (!vb || !std::isfinite(plot_x) || !std::isfinite(price)) return std::nullopt;
  const QPointF p = vb->mapViewToScene(QPointF(plot_x, price));
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
  return p;
}

std::optional<QPointF> NativeChartView::scene_to_point(QPointF scene_pos) const {
  const plot::ViewBox* vb = plot_->viewBox();
  if (!vb || !std::isfinite(scene_pos.x()) || !std::isfinite(scene_pos.y())) return std::nullopt;
  const QPointF p = vb->mapSceneToView(scene_pos);
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
  return p;
}

std::optional<PriceRange> NativeChartView::visible_price_range() const {
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (!std::isfinite(r[1][0]) || !std::isfinite(r[1][1])) return std::nullopt;
  return PriceRange{r[1][0], r[1][1]};
}

QList<double> NativeChartView::grid_vertical_scene_positions() const {
  QList<double> out;
  const auto range = x_view_range();
  if (!range) return out;
  for (double v : grid_line_values(range->first, range->second, 6, 1.0, 1e-6).values)
    out.append(plot_->viewBox()->mapViewToScene(QPointF(v, 0)).x());
  return out;
}

QList<double> NativeChartView::grid_horizontal_scene_positions() const {
  QList<double> out;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (!std::isfinite(r[1][0]) || !std::isfinite(r[1][1])) return out;
  const double min_step = bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01;
  for (double v : grid_line_values(r[1][0], r[1][1], 10, min_step, 1e-9).values)
    if (const auto y = scene_y_for_price(v)) out.append(*y);
  return out;
}

void NativeChartView::_update_right_axis_width() {
  QStringList samples;
  if (bars_.shown().size() > 0)
    samples.append(bars_.format_price(bars_.shown().candle(bars_.shown().size() - 1).close));
  if (last_price_line_override_enabled_ && last_price_line_override_price_ > 0) {
    const QString t = last_price_line_override_text_.trimmed();
    samples.append(t.isEmpty() ? bars_.format_price(last_price_line_override_price_) : t);
  }
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (std::isfinite(r[1][0]) && std::isfinite(r[1][1])) {
    samples.append(bars_.format_price(r[1][0]));
    samples.append(bars_.format_price(r[1][1]));
  }
  if (samples.isEmpty()) samples.append(bars_.format_price(0));
  const QFont font = price_axis_->hasTickFont() ? price_axis_->tickFont() : QApplication::font();
  const QFontMetricsF fm(font);
  double text_width = 0;
  for (const QString& s : samples) text_width = std::max(text_width, fm.horizontalAdvance(s));
  const double overlay_min = last_price_overlay_ ? last_price_overlay_->minimum_axis_width() : 0.0;
  const QString font_sig =
      QString("%1|%2|%3").arg(font.family()).arg(int(font.pointSizeF())).arg(font.weight());
  const RightAxisWidthPlan plan =
      right_axis_width_plan(samples, text_width, overlay_min, font_sig, right_axis_width_signature_);
  if (!plan.update) return;
  price_axis_->setWidth(plan.axis_width > 0 ? plan.axis_width : 52);
  price_axis_->setTickTextOffset(plan.tick_text_offset > 0 ? plan.tick_text_offset : 4);
  right_axis_width_signature_ = plan.signature;
}

void NativeChartView::_sync_runtime_line_geometry() {
  for (LastPriceOverlayItem* tag : {last_price_overlay_, ask_price_overlay_})
    if (tag) tag->sync_geometry();
}

}  // namespace vantrel::charting
