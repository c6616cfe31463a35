#pragma once
// The modal "Chart Properties" window: background, bull and bear candle
// colours of one chart only. It starts from the chart's colours laid over
// the theme's defaults, Reset puts the defaults back, and the caller turns
// the values that differ from the defaults into the chart's overrides.
#include <QDialog>
#include <QString>

#include "core/json.h"

class QPushButton;

namespace vantrel {

class ShellPrompts;

namespace chart_properties_dialog {

// "#rrggbb" in lower case: trimmed, "#" added, #rgb doubled; the fallback
// for an empty text, a wrong length or digits that are not hexadecimal.
QString normalize_color(const QString& text, const QString& fallback);

}  // namespace chart_properties_dialog

class ChartPropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* KEYS[] = {"backgroundColor", "upColor", "downColor"};

  // theme: "light" (trimmed, any case) is light, anything else dark.
  // prompts: the colour picker; Qt's own when none.
  ChartPropertiesDialog(const QString& theme, const Json& initial, const Json& defaults,
                        ShellPrompts* prompts, QWidget* parent = nullptr);

  Json values() const { return values_; }
  Json defaults() const { return defaults_; }

  // The controls, for the caller's tests; in KEYS order.
  QPushButton* color_button(int index) const { return buttons_[index]; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* reset_button() const { return reset_; }

 private:
  void _build();
  void _paint_button(int index);
  void _pick(int index);
  void _on_reset();
  void _apply_visual_style();

  bool light_ = false;
  ShellPrompts* prompts_ = nullptr;
  Json defaults_;
  Json values_;
  QPushButton* buttons_[3] = {};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* reset_ = nullptr;
};

}  // namespace vantrel
