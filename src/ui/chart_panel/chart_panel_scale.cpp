/*
 * Turns the normalised display settings into multipliers, pixel sizes and font sizes: lookups go
 * through factor(), which takes the fallback for an absent key and normalises a stored value
 * again, so px() and apply_font() only multiply and clamp.
 */
#include "ui/chart_panel/chart_panel_scale.h"

#include <QWidget>

#include <algorithm>

#include "core/display_settings.h"
#include "core/value_rules.h"

namespace vantrel {

ChartPanelScale::ChartPanelScale()
    : settings_(display_settings::normalize_display_settings(Json::object())) {}

void ChartPanelScale::set_settings(const Json& settings) {
  settings_ = display_settings::normalize_display_settings(settings.is_object() ? settings : Json::object());
}

double ChartPanelScale::factor(const char* key, double fallback) const {
  const auto it = settings_.find(key);
  if (it == settings_.end()) return fallback;
  return display_settings::normalize_chart_display_scale(*it, fallback);
}

int ChartPanelScale::px(const char* key, double base, int minimum, int maximum) const {
  const double value = round_half_even(base * factor(key));
  return std::clamp(static_cast<int>(value), minimum, maximum);
}

void ChartPanelScale::apply_font(QWidget* widget, const char* key, double base_pt, double minimum,
                                 double maximum) const {
  if (!widget) return;
  QFont font = widget->font();
  font.setPointSizeF(std::clamp(base_pt * factor(key), minimum, maximum));
  widget->setFont(font);
}

}  // namespace vantrel
