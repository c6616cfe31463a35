#include "ui/widgets/theme_toggle.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel {

namespace theme_toggle_cpp {

int toggle_scaled_px(double base, double scale) {
  return static_cast<int>(round_half_even(base * scale));
}

}  // namespace theme_toggle_cpp

ThemeToggle::ThemeToggle(QWidget* parent, bool show_icons, double scale)
    : QAbstractButton(parent), show_icons_(show_icons) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  set_scale(scale);
}

void ThemeToggle::set_scale(double scale) {
  using theme_toggle_cpp::toggle_scaled_px;
  const double given = std::isfinite(scale) && scale != 0.0 ? scale : 1.0;
  scale_ = std::clamp(given, 0.75, 1.5);
  width_ = toggle_scaled_px(62, scale_);
  height_ = toggle_scaled_px(26, scale_);
  glyph_pt_ = toggle_scaled_px(12, scale_);
  setFixedSize(width_, height_);
  updateGeometry();
  update();
}

QSize ThemeToggle::sizeHint() const {
  return {width_, height_};
}

void ThemeToggle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    // Ends the press quietly so the base class sends no clicked either.
    setDown(false);
    setChecked(!isChecked());
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void ThemeToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool on = isChecked();
  const int w = width();
  const int h = height();
  p.setPen(Qt::NoPen);
  QColor track(QStringLiteral("#cfd3d7"));
  if (on) track = QColor(show_icons_ ? QStringLiteral("#3a3f46") : QStringLiteral("#16A34A"));
  p.setBrush(track);
  p.drawRoundedRect(QRectF(0, 0, w, h), h / 2.0, h / 2.0);

  if (show_icons_) {
    QFont f = p.font();
    f.setPointSize(glyph_pt_);
    p.setFont(f);
    const int half = w / 2;
    p.setPen(on ? QColor(255, 255, 255, 120) : QColor(QStringLiteral("#111827")));
    p.drawText(QRect(0, 0, half, h), Qt::AlignCenter, QString(QChar(0x2600)));
    p.setPen(on ? QColor(255, 255, 255, 230) : QColor(QStringLiteral("#4b5563")));
    p.drawText(QRect(half, 0, half, h), Qt::AlignCenter, QString(QChar(0x263E)));
    p.setPen(Qt::NoPen);
  }

  // Last, so it covers the glyph of its own half.
  const int d = h - 4;
  const int x = on ? w - d - 2 : 2;
  p.setBrush(QColor(QStringLiteral("#ffffff")));
  p.drawEllipse(QRectF(x, 2, d, d));
  if (on) return;
  // Off, the pale track and its white knob hardly stand out from a light
  // window or from each other: an edge around each, on their outermost
  // pixels only.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor(QStringLiteral("#6b7280")));
  p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), h / 2.0, h / 2.0);
  p.setPen(QColor(QStringLiteral("#4b5563")));
  p.drawEllipse(QRect(x, 2, d - 1, d - 1));
}

}  // namespace vantrel
