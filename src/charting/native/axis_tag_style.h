#pragma once
// The axis tags (last price, time) scale and letter alike.
#include <QApplication>
#include <QFont>
#include <algorithm>
#include <cmath>

namespace vantrel::charting {

inline double axis_tag_scale(double scale) {
  return std::isfinite(scale) && scale != 0.0 ? std::clamp(scale, 0.75, 1.7) : 1.0;
}

inline QFont axis_tag_font(double s) {
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSizeF(std::clamp(10.0 * s, 7.5, 17.0));
  return font;
}

}  // namespace vantrel::charting
