#pragma once
// What a widget offers the window's look families (display scaling, theme)
// to restyle it; the families find it by these interfaces and skip a
// widget that offers none.
#include <QString>

#include "core/json.h"

namespace vantrel {

// A widget that follows the top-bar scale (the theme toggle).
class ScalableControl {
 public:
  virtual ~ScalableControl() = default;
  virtual void set_scale(double scale) = 0;
};

// A widget with its own light and dark look (the data-server panel, the
// replay checking dialog).
class ThemedControl {
 public:
  virtual ~ThemedControl() = default;
  virtual void apply_theme(const QString& mode) = 0;
};

// A widget that sizes itself from the display settings (the data-server panel).
class DisplayScaledControl {
 public:
  virtual ~DisplayScaledControl() = default;
  virtual void apply_display_settings(const Json& settings) = 0;
};

}  // namespace vantrel
