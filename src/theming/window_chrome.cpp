/*
 * Gives one widget's native title bar its dark or light look. The colours are hex texts of their
 * own, not read from the token table, so a change there does not reach the title bar.
 */
#include "theming/window_chrome.h"

#include <QGuiApplication>
#include <QWidget>

#include "core/value_rules.h"
#include "platform/window_attributes.h"
#include "theming/tokens.h"

namespace vantrel::theming {

std::optional<quint32> colorref_from_hex(std::string_view text) {
  std::string hex = trim(text);
  if (!hex.empty() && hex.front() == '#') hex.erase(0, 1);
  if (hex.size() != 6) return 0;
  quint32 rgb = 0;
  for (char c : hex) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    rgb = rgb * 16 + static_cast<quint32>(digit);
  }
  // "#0a0d12" gives r 10, g 13, b 18, so 10 + 3328 + 1179648 = 1182986: red lands in the lowest
  // byte.
  const quint32 r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return r + 256 * g + 65536 * b;
}

void apply_native_title_bar_theme(QWidget* widget, std::string_view mode) {
  // The platform is tested first because winId makes Qt create a native window where there is none
  // yet.
  if (!widget || !QGuiApplication::platformName().toLower().startsWith(QStringLiteral("win"))) return;
  const auto handle = static_cast<qintptr>(widget->winId());
  if (handle <= 0) return;
  const bool dark = !is_light_mode(mode);
  const auto native = static_cast<quintptr>(handle);
  // Both numbers are set, since Windows 10 builds before 20H1 know the flag by a different one.
  for (int attribute :
       {platform::DWMWA_USE_IMMERSIVE_DARK_MODE, platform::DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1}) {
    platform::set_window_attribute(native, attribute, dark ? 1u : 0u);
  }
  const std::pair<int, const char*> colors[] = {
      {platform::DWMWA_CAPTION_COLOR, dark ? "#0a0d12" : "#ffffff"},
      {platform::DWMWA_TEXT_COLOR, dark ? "#ffd54a" : "#111827"},
      {platform::DWMWA_BORDER_COLOR, dark ? "#1f2937" : "#d1d5db"},
  };
  for (const auto& [attribute, text] : colors) {
    if (const auto value = colorref_from_hex(text)) platform::set_window_attribute(native, attribute, *value);
  }
}

}  // namespace vantrel::theming
