/*
 * Turns a colour text into a painted button whose caption stays readable on the fill. setColor and
 * setDisplayLabel both end in refresh_text, which sets the button's text and asks for a repaint.
 * That text feeds the size hint as well as paintEvent, which draws the whole button without the
 * base class.
 */
#include "ui/widgets/color_swatch_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>

#include "theming/palette.h"
#include "theming/theme_manager.h"
#include "theming/tokens.h"

namespace vantrel {
namespace color_swatch_button_cpp {

constexpr int HEIGHT = 26;
constexpr int MIN_WIDTH = 110;
constexpr int TEXT_PADDING = 22;
constexpr qreal RADIUS = 6.0;

}  // namespace color_swatch_button_cpp

QColor parse_swatch_color(const QString& text, const QColor& fallback) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return fallback;
  static const QRegularExpression rgba(
      QStringLiteral(R"(^rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*([0-9.]+)\s*\)\s*$)"),
      QRegularExpression::CaseInsensitiveOption);
  if (const auto m = rgba.match(t); m.hasMatch()) {
    // Channels above 255 are clamped, not rejected: 300 becomes 255.
    QColor color(std::clamp(m.captured(1).toInt(), 0, 255), std::clamp(m.captured(2).toInt(), 0, 255),
                 std::clamp(m.captured(3).toInt(), 0, 255));
    // An alpha such as "1.2.3" matches the pattern but is no number; the colour then stays opaque.
    bool ok = false;
    const double a = m.captured(4).toDouble(&ok);
    if (ok) {
      // Exactly 1 is a fraction and means opaque. Above it the value is cut to a whole number on
      // the byte scale, so 128.7 gives 128 and 900 gives 255.
      if (a <= 1.0) {
        color.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
      } else {
        color.setAlpha(std::min(static_cast<int>(a), 255));
      }
    }
    return color;
  }
  const QColor parsed(t);
  return parsed.isValid() ? parsed : fallback;
}

QColor ideal_text_color(const QColor& fill) {
  // White, unless it falls short of 4.5:1 on the fill where the dark text reaches it.
  const QColor white(QStringLiteral("#ffffff")), dark(QStringLiteral("#111827"));
  // On a fill where neither text reaches 4.5:1, white is used.
  const bool dark_reads = theming::contrast_ratio(dark, fill) >= 4.5;
  return dark_reads && theming::contrast_ratio(white, fill) < 4.5 ? dark : white;
}

ColorSwatchButton::ColorSwatchButton(const QString& color, QWidget* parent) : QPushButton(parent) {
  setFixedHeight(color_swatch_button_cpp::HEIGHT);
  setMinimumWidth(color_swatch_button_cpp::MIN_WIDTH);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setColor(color);
}

void ColorSwatchButton::setColor(const QString& color) {
  // The white fallback keeps color_ valid whatever text comes in.
  color_ = parse_swatch_color(color, Qt::white);
  refresh_text();
}

void ColorSwatchButton::setDisplayLabel(const QString& label) {
  display_label_ = label.trimmed();
  refresh_text();
}

QString ColorSwatchButton::colorName() const {
  return color_.isValid() ? color_.name(QColor::HexRgb).toLower() : QStringLiteral("#ffffff");
}

void ColorSwatchButton::refresh_text() {
  setText(display_label_.isEmpty() ? color_.name(QColor::HexRgb).toUpper() : display_label_);
  update();
}

QColor ColorSwatchButton::border_color() const {
  if (hasFocus()) {
    const bool light = theming::application_theme_is_light();
    return QColor(
        QString::fromStdString(theming::tokens_for(light ? "light" : "dark").value("accent_border")));
  }
  return theming::application_theme_is_light() ? QColor(0, 0, 0, 64) : QColor(255, 255, 255, 64);
}

QSize ColorSwatchButton::sizeHint() const {
  using namespace color_swatch_button_cpp;
  const int max_w = maximumWidth();
  // Applies when a caller has narrowed the button: after setFixedWidth(60) the hint is 60 wide,
  // not 110.
  if (max_w > 0 && max_w < MIN_WIDTH) {
    return {std::max({minimumWidth(), max_w, 1}), height() > 0 ? height() : HEIGHT};
  }
  // A caption 100 px wide asks for 122; one of 80 px stays at the minimum of 110.
  return {std::max(MIN_WIDTH, fontMetrics().horizontalAdvance(text()) + TEXT_PADDING), HEIGHT};
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The inset of one pixel keeps the antialiased border from being cut off at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(border_color(), 1));
  painter.setBrush(color_);
  painter.drawRoundedRect(box, color_swatch_button_cpp::RADIUS, color_swatch_button_cpp::RADIUS);
  painter.setPen(ideal_text_color(color_));
  painter.drawText(box, Qt::AlignCenter, text());
}

}  // namespace vantrel
