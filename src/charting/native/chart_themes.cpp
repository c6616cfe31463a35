/*
 * Supplies the chart's fixed palettes and turns the UI scale into a finite factor and a minimum
 * number of visible candles.
 */
#include "charting/native/chart_themes.h"

#include <QCoreApplication>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/value_rules.h"

namespace vantrel::charting {

// The match is exact, so "Light" gives the dark palette. Both palettes are built on the first call
// and live until the program ends, so the reference may be kept.
const ChartTheme& chart_theme(std::string_view name) {
  static const ChartTheme dark{"dark",
                               QColor("#101316"),
                               QColor("#2a333d"),
                               QColor("#d9dde3"),
                               QColor("#22c55e"),
                               QColor("#ef4444"),
                               QColor("#7f8fa4"),
                               QColor("#d4af37"),
                               QColor(7, 10, 14, 170),
                               QColor("#38bdf8"),
                               QColor("#9ca3af")};
  static const ChartTheme light{"light",           QColor("#f7f8fb"), QColor("#d8dee8"),
                                QColor("#1f2937"), QColor("#16a34a"), QColor("#dc2626"),
                                QColor("#667085"), QColor("#7c6f00"), QColor(235, 238, 244, 190),
                                QColor("#2563eb"), QColor("#6b7280")};
  return name == "light" ? light : dark;
}

double resolve_ui_scale_factor() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    const QVariant v = app->property("uiScaleFactor");
    // ok stays false for a missing property or one that does not convert, and the stored setting
    // then decides. A property of 3 is clamped to 2.0 and does not fall through.
    bool ok = false;
    const double f = v.isValid() ? v.toDouble(&ok) : 0.0;
    if (ok && std::isfinite(f)) return std::clamp(f, 0.5, 2.0);
  }
  const double stored = settings::get_ui_scale_factor();
  return std::isfinite(stored) ? std::clamp(stored, 0.5, 2.0) : 1.0;
}

int scaled_min_visible_candles(double ui_scale_factor) {
  const double f = std::isfinite(ui_scale_factor) ? std::clamp(ui_scale_factor, 0.5, 2.0) : 1.0;
  // A factor of 1 gives 24, 0.5 gives 48, and 2 gives 12, which is raised to 16.
  return std::clamp(int(round_half_even(24.0 / f)), 16, 72);
}

}  // namespace vantrel::charting
