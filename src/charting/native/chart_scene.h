#pragma once
// The plot the chart draws on, as the chart's parts reach it: the plot
// widget with its view box and axes, the rectangles of the data area and
// the axes, the maps between plot points, prices and scene points, where the
// pointer was last seen over it, and the removal of items. The scene-pixel
// drawing items take it as their host. The view builds the plot and owns
// this; nothing here throws: an answer the plot cannot give is an empty
// rectangle or nothing.
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

#include "charting/native/drawing_item_host.h"

class QGraphicsItem;

namespace vantrel::plot {
class PlotWidget;
}

namespace vantrel::charting {

class ChartBars;
class GaplessTimeAxis;
class PriceAxis;

class ChartScene final : public DrawingItemHost {
 public:
  explicit ChartScene(const ChartBars& bars) : bars_(bars) {}
  ChartScene(const ChartScene&) = delete;
  ChartScene& operator=(const ChartScene&) = delete;

  // The plot and its axes, once built.
  void attach(plot::PlotWidget* plot, GaplessTimeAxis* time_axis, PriceAxis* price_axis);
  plot::PlotWidget* plot() const { return plot_; }
  GaplessTimeAxis* time_axis() const { return time_axis_; }
  PriceAxis* price_axis() const { return price_axis_; }

  // --- Geometry
  QRectF plot_scene_rect() const;
  QRectF plot_data_scene_rect() const override;
  QRectF right_axis_scene_rect() const;
  QRectF bottom_axis_scene_rect() const;
  std::optional<double> scene_y_for_price(double price) const override;
  // Price to scene y over the data area as it is now, for a pass that maps many prices.
  struct PriceRows {
    QRectF area;
    double low = 0.0, high = 0.0;
    std::optional<double> y(double price) const;
  };
  PriceRows price_rows() const;
  std::optional<double> price_for_scene_y(double scene_y) const override;
  // Through the view box's maps; nothing for a point that is not finite.
  std::optional<QPointF> scene_pos_for_plot_point(double plot_x, double price) const override;
  std::optional<QPointF> scene_to_point(QPointF scene_pos) const override;
  std::optional<PriceRange> visible_price_range() const override;
  std::optional<std::pair<double, double>> x_view_range() const;
  long long visible_time_span_seconds() const;
  QList<double> grid_vertical_scene_positions() const;
  QList<double> grid_horizontal_scene_positions() const;
  // A scene point in the plot widget's own pixels (none when it is not finite).
  std::optional<QPoint> panel_local_pos_for_scene_point(const QPointF& scene_pos) const;

  // --- The pointer over the plot
  std::optional<QPointF> last_mouse_pos() const { return last_mouse_pos_; }
  std::optional<QPointF> hover_mouse_pos() const { return hover_mouse_pos_; }
  void set_last_mouse_pos(std::optional<QPointF> pos) { last_mouse_pos_ = pos; }
  void set_hover_mouse_pos(std::optional<QPointF> pos) { hover_mouse_pos_ = pos; }
  // The last point seen, else where the cursor is now.
  std::optional<QPointF> current_cursor_pos() const;

  // --- Items
  // Takes an item off the plot: hidden and detached now, deleted on a later
  // turn, so a removal from inside the item's own event handler is safe.
  void remove_item(QGraphicsItem* item) const;

 private:
  const ChartBars& bars_;
  plot::PlotWidget* plot_ = nullptr;
  GaplessTimeAxis* time_axis_ = nullptr;
  PriceAxis* price_axis_ = nullptr;
  std::optional<QPointF> last_mouse_pos_;
  std::optional<QPointF> hover_mouse_pos_;
};

}  // namespace vantrel::charting
