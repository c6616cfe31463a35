#include "ui/theme_toggle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

ThemeToggle::ThemeToggle(QWidget* parent, bool show_icons, double scale)
    : QAbstractButton(parent), show_icons_(show_icons) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setToolTip(QStringLiteral("Switch light/dark theme"));
  set_scale(scale);
}

void ThemeToggle::set_scale(double scale) {
  scale_ = std::clamp(std::isfinite(scale) ? scale : 1.0, 0.75, 1.5);
  setFixedSize(std::max(28, static_cast<int>(std::lround(62 * scale_))),
               std::max(16, static_cast<int>(std::lround(26 * scale_))));
  QFont f = font();
  f.setPointSize(std::max(8, static_cast<int>(std::lround(12 * scale_))));
  setFont(f);
  update();
}

QSize ThemeToggle::sizeHint() const {
  return {std::max(28, static_cast<int>(std::lround(62 * scale_))),
          std::max(16, static_cast<int>(std::lround(26 * scale_)))};
}

void ThemeToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool dark = isChecked();
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2.0;
  p.setPen(QPen(dark ? QColor(QStringLiteral("#FFD54A")) : QColor(QStringLiteral("#9CA3AF")), 1));
  p.setBrush(dark ? QColor(QStringLiteral("#111111")) : QColor(QStringLiteral("#E5E7EB")));
  p.drawRoundedRect(track, radius, radius);
  const double d = track.height() - 4.0;
  const double x = dark ? track.right() - d - 2.0 : track.left() + 2.0;
  const QRectF knob(x, track.top() + 2.0, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(dark ? QColor(QStringLiteral("#FFD54A")) : QColor(QStringLiteral("#FFFFFF")));
  p.drawEllipse(knob);
  if (!show_icons_) return;
  // A moon on the dark side, a sun on the light side, in the free half.
  p.setPen(dark ? QColor(QStringLiteral("#FFD54A")) : QColor(QStringLiteral("#F59E0B")));
  const QRectF free =
      dark ? QRectF(track.left(), track.top(), track.width() - d - 4.0, track.height())
           : QRectF(knob.right() + 2.0, track.top(), track.right() - knob.right() - 2.0, track.height());
  p.drawText(free, Qt::AlignCenter, dark ? QStringLiteral("☾") : QStringLiteral("☀"));
}

}  // namespace vantrel
