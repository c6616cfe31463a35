#pragma once
// The chart's crosshair: the local guide lines with their time and price
// badges, the hover values the drawing tools read, and the guide lines
// mirrored from another chart. Owned by the view; it reads the view's maps,
// axis areas, formats and theme and nothing else of it.
#include <QtGlobal>

#include <array>
#include <optional>

class QLabel;
class QPen;

namespace vantrel::plot {
class InfiniteLine;
class PlotWidget;
}  // namespace vantrel::plot

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;

class ChartCrosshair {
 public:
  explicit ChartCrosshair(const NativeChartView& view);
  ChartCrosshair(const ChartCrosshair&) = delete;
  ChartCrosshair& operator=(const ChartCrosshair&) = delete;

  // Adds the hidden lines to the plot and the hidden badges to its viewport.
  void build(plot::PlotWidget* plot);

  // The hover values, remembered without showing anything.
  void record(double plot_x, double price, qint64 time);
  // Shows the local lines and badges at the values.
  void show_at(double plot_x, double price, qint64 time);
  // Hides the local lines and badges; false when they were hidden already.
  bool hide();
  // Places the badges at the values given and those remembered, or hides
  // them when the crosshair is hidden or they have no room.
  void update_badges(std::optional<qint64> time = std::nullopt, std::optional<double> price = std::nullopt,
                     std::optional<double> plot_x = std::nullopt);
  void hide_badges();
  // The badge look of the view's theme and axis-tag scale.
  void apply_badge_style();
  // Another chart's crosshair at a bar time and price, or hidden.
  void set_external(qint64 time, double price, bool visible);
  // The pen of all four lines (the theme's line colour).
  void set_line_pen(const QPen& pen);

  bool visible() const { return visible_; }
  qint64 time_value() const { return time_value_; }
  double price_value() const { return price_value_; }
  double plot_x() const { return plot_x_; }
  plot::InfiniteLine* vertical() const { return v_; }
  plot::InfiniteLine* horizontal() const { return h_; }
  plot::InfiniteLine* external_vertical() const { return external_v_; }
  plot::InfiniteLine* external_horizontal() const { return external_h_; }
  // The local and the mirrored lines, for the scene items the drawing purge spares.
  std::array<plot::InfiniteLine*, 4> lines() const { return {v_, h_, external_v_, external_h_}; }
  QLabel* time_badge() const { return time_badge_; }
  QLabel* price_badge() const { return price_badge_; }

 private:
  const NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  plot::PlotWidget* plot_ = nullptr;
  plot::InfiniteLine* v_ = nullptr;
  plot::InfiniteLine* h_ = nullptr;
  plot::InfiniteLine* external_v_ = nullptr;
  plot::InfiniteLine* external_h_ = nullptr;
  QLabel* time_badge_ = nullptr;
  QLabel* price_badge_ = nullptr;
  bool visible_ = false;
  qint64 time_value_ = 0;
  double price_value_ = 0.0;
  double plot_x_ = 0.0;
};

}  // namespace vantrel::charting
