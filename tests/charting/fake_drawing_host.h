#pragma once
// A chart stand-in for the scene-pixel drawing items: a data area with a
// linear map of plot x and price onto it, prices rounded to a step.
#include <QRectF>
#include <cmath>

#include "charting/native/drawing_item_host.h"

namespace vantrel::test {

class FakeDrawingHost : public charting::DrawingItemHost {
 public:
  QRectF data{0, 0, 800, 400};
  double x0 = 0, x1 = 100;       // plot x across the width
  double low = 100, high = 200;  // price across the height
  double step = 0.5;

  QRectF plot_data_scene_rect() const override { return data; }
  std::optional<double> scene_y_for_price(double price) const override {
    if (data.isEmpty()) return std::nullopt;
    return data.top() + (high - price) / (high - low) * data.height();
  }
  std::optional<double> price_for_scene_y(double y) const override {
    if (data.isEmpty()) return std::nullopt;
    const double price = high - (y - data.top()) / data.height() * (high - low);
    return std::round(price / step) * step;
  }
  std::optional<QPointF> scene_pos_for_plot_point(double x, double price) const override {
    if (data.isEmpty()) return std::nullopt;
    return QPointF(data.left() + (x - x0) / (x1 - x0) * data.width(), *scene_y_for_price(price));
  }
  std::optional<QPointF> scene_to_point(QPointF p) const override {
    if (data.isEmpty()) return std::nullopt;
    return QPointF(x0 + (p.x() - data.left()) / data.width() * (x1 - x0),
                   high - (p.y() - data.top()) / data.height() * (high - low));
  }
  std::optional<charting::PriceRange> visible_price_range() const override {
    return charting::PriceRange{low, high};
  }

  // Scene point of a plot point (the map above, for the tests' arithmetic).
  QPointF at(double x, double price) const { return *scene_pos_for_plot_point(x, price); }
};

}  // namespace vantrel::test
