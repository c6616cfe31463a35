/*
 * Turns theme token texts into colours and fills a QPalette with them. build_palette looks colours
 * up by one or more token names, takes a fixed fallback where none is present, and flattens the
 * button and border colours onto the window colour. Apart from that path, text_color_on picks a
 * readable text colour for a fill by its contrast ratio. Nothing is kept between calls except the
 * compiled rgba pattern.
 */
#include "theming/palette.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/value_rules.h"
#include "theming/tokens.h"

namespace vantrel::theming {
namespace palette_cpp {

int channel(double value) {
  // A double takes digit runs too long for an int, so 300 and 99999999999 both end as 255.
  return static_cast<int>(std::clamp(value, 0.0, 255.0));
}

QColor color_of(const ThemeTokens& tokens, std::initializer_list<const char*> names,
                std::string_view fallback) {
  for (const char* name : names) {
    // The first name present decides, even if its text is unreadable: that gives black, not the
    // next name or the fallback.
    if (tokens.contains(name)) return parse_token_color(tokens.value(name));
  }
  return parse_token_color(fallback);
}

}  // namespace palette_cpp

QColor parse_token_color(std::string_view text) {
  const QString t = to_qstring(trim(text));
  static const QRegularExpression rgba(
      QStringLiteral(R"(^rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto m = rgba.match(t);
  if (m.hasMatch()) {
    return QColor(
        palette_cpp::channel(m.captured(1).toDouble()), palette_cpp::channel(m.captured(2).toDouble()),
        palette_cpp::channel(m.captured(3).toDouble()), palette_cpp::channel(m.captured(4).toDouble()));
  }
  // Texts that are not whole-number rgba come here, where QColor also knows names such as red.
  // rgba(0,0,0,0.5) fits neither form and ends as black.
  const QColor color(t);
  return color.isValid() ? color : QColor(0, 0, 0);
}

QColor blend_over(const QColor& background, const QColor& foreground) {
  const int a = std::clamp(foreground.alpha(), 0, 255);
  if (a == 255) return QColor(foreground.red(), foreground.green(), foreground.blue(), 255);
  if (a == 0) return QColor(background.red(), background.green(), background.blue(), 255);
  // Weighs both sides before the one division and rounding: 200 over 100 at alpha 128 is (25600 +
  // 12700) / 255 = 150.2, so 150.
  const auto mix = [a](int fg, int bg) {
    return static_cast<int>(round_half_even((fg * a + bg * (255 - a)) / 255.0));
  };
  return QColor(mix(foreground.red(), background.red()), mix(foreground.green(), background.green()),
                mix(foreground.blue(), background.blue()), 255);
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double s) {
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // Lighter over darker, so argument order does not matter: white on black is 1.05 / 0.05 = 21,
  // and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor text_color_on(const QColor& fill) {
  for (const QColor& text : {QColor(255, 255, 255), QColor(17, 24, 39)})
    if (contrast_ratio(text, fill) >= 4.5) return text;
  // Reached for a narrow band of middle tones: at luminance 0.2 white and the dark colour both
  // give about 4.2, while black gives 5.
  return QColor(0, 0, 0);
}

QPalette build_palette(const ThemeTokens& tokens) {
  using palette_cpp::color_of;
  QPalette palette;
  const QColor window = color_of(tokens, {"bg_window"}, "#000000");
  const QColor text = color_of(tokens, {"fg"}, "#ffffff");
  const QColor base = color_of(tokens, {"input_bg", "bg_panel"}, "#000000");
  const QColor placeholder = color_of(tokens, {"input_placeholder"}, "rgba(128,128,128,179)");
  const QColor button = blend_over(window, color_of(tokens, {"btn_bg", "bg_panel"}, "#000000"));
  const QColor focus = color_of(tokens, {"focus"}, "#3b82f6");
  const QColor disabled = color_of(tokens, {"btn_fg_disabled"}, "rgba(128,128,128,179)");
  const QColor mid = blend_over(window, color_of(tokens, {"border"}, "#333333"));

  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, base);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::PlaceholderText, placeholder);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, focus);
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  palette.setColor(QPalette::Link, focus);
  palette.setColor(QPalette::LinkVisited, focus);
  // Must follow the plain setColor calls, which set a role for all colour groups; run earlier,
  // these disabled colours would be overwritten.
  for (const auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  palette.setColor(QPalette::Mid, mid);
  return palette;
}

}  // namespace vantrel::theming
