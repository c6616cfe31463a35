#pragma once
// The chart's look: its theme, the chart-panel settings (colours, grid,
// chart type), the display scales and the display time zone with the time
// texts it gives. No widgets: the view owns and changes it, its parts read
// it.
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPen>
#include <QString>

#include <optional>

#include "core/json.h"

namespace vantrel::charting {

class ChartLook {
 public:
  ChartLook();

  // "light" or "dark".
  const QString& theme() const { return theme_; }
  bool light() const { return theme_ == "light"; }
  // "candlestick", "line", ... as the chart-panel settings give it.
  const QString& chart_type() const { return chart_type_; }

  // --- Colours and grid: the chart-panel settings over the theme's palette
  QColor background_color() const;
  QColor price_text_color() const;
  QColor up_color() const;
  QColor down_color() const;
  QString last_price_text_color() const;
  QColor grid_color() const;
  bool grid_visible() const;
  double grid_line_width() const;
  QPen grid_pen() const;
  const Json& panel_settings() const { return panel_settings_; }

  // --- Display scales
  double display_scale(const char* key, double fallback = 1.0) const;
  int scaled_px(const char* key, double base, int min_px, int max_px) const;
  QFont axis_font(const char* key, double base_pt, double min_pt, double max_pt) const;

  // --- Display time zone
  const QString& time_zone_id() const { return time_zone_id_; }
  std::optional<QDateTime> display_datetime(double timestamp) const;
  QString format_time_axis_value(double timestamp, long long visible_span, bool day_boundary = false) const;
  QString format_crosshair_time_value(double timestamp) const;

  // --- The view's changes
  // "light", else "dark".
  void set_theme(const QString& theme);
  // A mapping, else none.
  void set_panel_settings(const Json& settings);
  // The chart type the settings name, taken when the view applies them.
  void take_chart_type();
  void set_display_settings(const Json& settings);
  // An empty id is the system zone; the id kept is the resolved one.
  void set_time_zone(const QString& zone_id);

 private:
  QColor color(const char* key, const QColor& fallback) const;

  QString theme_ = "dark";
  QString chart_type_ = "candlestick";
  Json panel_settings_ = Json::object();
  Json display_settings_;
  QString time_zone_id_ = "system";
};

}  // namespace vantrel::charting
