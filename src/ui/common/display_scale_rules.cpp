#include "ui/common/display_scale_rules.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel {

int scaled_for_scale(double scale, double base_px, int min_px, int max_px) {
  double value = base_px * scale;
  if (!std::isfinite(value)) value = base_px;
  if (!std::isfinite(value)) value = min_px;
  value = round_half_even(value);
  return static_cast<int>(std::clamp(value, static_cast<double>(min_px), static_cast<double>(max_px)));
}

void apply_scaled_display_font(QWidget* widget, double scale, double min_pt, double max_pt) {
  if (!widget) return;
  QFont font = widget->font();
  const QVariant recorded = widget->property(DISPLAY_BASE_POINT_SIZE_PROPERTY);
  double base = recorded.isValid() ? recorded.toDouble() : 0.0;
  if (!recorded.isValid() || base <= 0.0) {
    base = font.pointSizeF();
    if (base <= 0.0) base = qApp ? QApplication::font().pointSizeF() : 9.0;
    if (base <= 0.0) base = 9.0;
    widget->setProperty(DISPLAY_BASE_POINT_SIZE_PROPERTY, base);
  }
  double size = base * scale;
  if (!std::isfinite(size)) size = base;
  font.setPointSizeF(std::clamp(size, min_pt, max_pt));
  widget->setFont(font);
  // A label that never had text keeps the size it measured in its old font
  // until its layout is asked again, which its indent's setter does.
  if (auto* label = qobject_cast<QLabel*>(widget); label && label->text().isEmpty())
    label->setIndent(label->indent());
}

}  // namespace vantrel
