#pragma once
// The chart's two built-in palettes and the UI-scale helpers the view sizes
// itself with.
#include <QColor>
#include <array>
#include <string_view>

namespace vantrel::charting {

struct ChartTheme {
  std::string_view name;
  QColor background;
  QColor grid;
  QColor text;
  QColor bull;
  QColor bear;
  QColor line;
  QColor accent;
  QColor mask;
  QColor selection;
  QColor neutral;
};

// "light", else the dark palette.
const ChartTheme& chart_theme(std::string_view name);

// The application property "uiScaleFactor", else the general setting, each
// clamped to 0.5..2.0; 1.0 when neither is a finite number.
double resolve_ui_scale_factor();
// 24 bars divided by the clamped factor, halves to even, within 16..72.
int scaled_min_visible_candles(double ui_scale_factor);

}  // namespace vantrel::charting
