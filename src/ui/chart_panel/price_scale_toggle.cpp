/*
 * Draws a two-state switch from its current size and checked state, and gives a spin box focus
 * under the wheel. The thumb's place is computed afresh for each paint, so no position is stored.
 */
#include "ui/chart_panel/price_scale_toggle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>

#include "core/value_rules.h"

namespace vantrel {

PriceScaleToggle::PriceScaleToggle(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(visual_size_);
}

// Sizes below 1 are raised to 1. The size is stored as well as fixed because sizeHint() reports
// the stored value.
void PriceScaleToggle::setVisualSize(int width, int height) {
  visual_size_ = QSize(std::max(1, width), std::max(1, height));
  setFixedSize(visual_size_);
  updateGeometry();
  update();
}

QRect PriceScaleToggle::thumb_rect() const {
  const int w = std::max(1, width()), h = std::max(1, height());
  // At the default 34 by 16 the padding is 2.56 rounded to 3 and the diameter 16 - 6 = 10. The
  // thumb then starts at x = 34 - 10 - 3 = 21 when checked and at 3 when not.
  const int pad = std::max(2, static_cast<int>(round_half_even(h * 0.16)));
  const int d = std::max(2, h - 2 * pad);
  const int x = isChecked() ? w - d - pad : pad;
  return {x, pad, d, d};
}

void PriceScaleToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const int w = std::max(1, width()), h = std::max(1, height());
  painter.setBrush(isChecked() ? QColor(160, 200, 120) : QColor(210, 210, 210));
  painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2.0, h / 2.0);
  // Both tracks are pale: an edge around the switch and around its white
  // thumb keeps the switch and its state apart from a light chart and from
  // the track.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(QStringLiteral("#4b5563")), 1.0));
  // The half-pixel inset centres the one-pixel pen inside the widget, so the outer half of the
  // edge is not clipped.
  painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), (h - 1) / 2.0, (h - 1) / 2.0);
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(QStringLiteral("#374151")), 1.0));
  painter.drawEllipse(QRectF(thumb_rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void WheelDoubleSpinBox::wheelEvent(QWheelEvent* event) {
  // Focus is requested before the base class handles the event, so the step no longer depends on a
  // click first.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  TypedDoubleSpinBox::wheelEvent(event);
}

}  // namespace vantrel
