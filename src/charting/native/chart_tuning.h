#pragma once
// The chart's tuning from the performance settings: the speeds of its
// gestures, the intervals of its refreshes and the viewport backend.
#include <QString>

namespace vantrel::charting {

struct ChartTuning {
  double pan_speed_x = 1.9;
  double pan_speed_y = 1.35;
  double wheel_zoom_speed = 1.0;
  int update_flush_ms = 500;
  int crosshair_sync_fps = 20;
  double mouse_proxy_rate_limit = 60;
  int live_ui_refresh_interval_ms = 16;
  int overlay_redraw_fps = 60;
  int view_state_persist_ms = 500;
  // "raster", or "opengl" when asked for and a GL context can be made.
  QString native_chart_viewport_backend = "raster";
};

}  // namespace vantrel::charting
