#pragma once
// What the scene-pixel drawing items (guide lines, rays) ask of the chart
// that shows them: the data area and the maps between plot points, prices
// and scene points. NativeChartView answers them; tests fake them. Nothing
// here throws: an answer the chart cannot give is an empty rectangle or
// nothing.
#include <QtGlobal>

#include <QPointF>
#include <QRectF>
#include <optional>

namespace vantrel::charting {

struct PriceRange {
  double low = 0.0;
  double high = 0.0;
};

class DrawingItemHost {
 public:
  virtual ~DrawingItemHost() = default;
  // The data area in scene coordinates.
  virtual QRectF plot_data_scene_rect() const { return {}; }
  virtual std::optional<double> scene_y_for_price(double price) const {
    Q_UNUSED(price);
    return std::nullopt;
  }
  // Already rounded to the instrument's price step.
  virtual std::optional<double> price_for_scene_y(double scene_y) const {
    Q_UNUSED(scene_y);
    return std::nullopt;
  }
  virtual std::optional<QPointF> scene_pos_for_plot_point(double plot_x, double price) const {
    Q_UNUSED(plot_x);
    Q_UNUSED(price);
    return std::nullopt;
  }
  // (plot x, price), not rounded.
  virtual std::optional<QPointF> scene_to_point(QPointF scene_pos) const {
    Q_UNUSED(scene_pos);
    return std::nullopt;
  }
  virtual std::optional<PriceRange> visible_price_range() const { return std::nullopt; }
};

}  // namespace vantrel::charting
