#pragma once
// The chart panel's display factors: one scale per screen element, read from
// the user's display settings, and the sizes and fonts they give. The panel
// keeps one and hands it to its child widgets whenever it changes.
#include "core/json.h"

class QWidget;

namespace vantrel {

class ChartPanelScale {
 public:
  ChartPanelScale();
  // Keeps the normalised form of the settings (defaults for what is missing).
  void set_settings(const Json& settings);
  const Json& settings() const { return settings_; }

  double factor(const char* key, double fallback = 1.0) const;
  // The base size times the element's factor, rounded half to even and clamped.
  int px(const char* key, double base, int minimum, int maximum) const;
  // The widget's font at the base point size times the factor, clamped.
  void apply_font(QWidget* widget, const char* key, double base_pt, double minimum = 7.0,
                  double maximum = 16.0) const;

 private:
  Json settings_;
};

}  // namespace vantrel
