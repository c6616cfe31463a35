#pragma once
// The modal "Chart Panel Settings" window: per theme (Day, Night) the chart
// type, candle, text, background and grid colours, grid opacity and
// thickness and the last-price box text; shared by both the price and time
// bars, the tools panel on load and the grid. Every change is previewed at
// once through the callback; the dialog stores nothing and hands back a
// complete settings mapping.
#include <QDialog>
#include <QString>

#include <functional>
#include <utility>

#include "core/json.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vantrel {

class ShellPrompts;

// Combo order.
inline constexpr const char* CHART_TYPES[] = {"Hollow Candle", "Candlestick", "Line"};

namespace chart_panel_settings_dialog {

// "#RRGGBB" and the alpha (0..1) of a colour text: rgb()/rgba() with
// clamped channels and alpha, #rgb, #rrggbb, else what Qt's colour type
// reads (alpha dropped), else opaque black.
std::pair<QString, double> parse_color_alpha(const QString& text);
// "rgba(R,G,B,A)" from a colour text's base and an opacity, A the shortest
// decimal that reads back (1.0, 0.06).
QString grid_color_text(const QString& color, double opacity);
// The index in CHART_TYPES a stored type selects: by its first word,
// Candlestick when none matches.
int chart_type_index(const QString& stored);

}  // namespace chart_panel_settings_dialog

struct ChartPanelSettingsDialogArgs {
  QString theme;
  Json current;
  Json defaults;
  std::function<void(const Json&)> preview;
  ShellPrompts* prompts = nullptr;  // the colour picker; Qt's own when none
  QWidget* parent = nullptr;
};

class ChartPanelSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChartPanelSettingsDialog(const ChartPanelSettingsDialogArgs& args);

  Json get_settings() const;

  // One theme tab's controls.
  struct ThemeControls {
    QComboBox* chart_type = nullptr;
    QPushButton* up = nullptr;
    QPushButton* down = nullptr;
    QPushButton* price_time_text = nullptr;
    QPushButton* background = nullptr;
    QPushButton* grid = nullptr;
    QDoubleSpinBox* grid_opacity = nullptr;
    QSpinBox* grid_width = nullptr;
    QPushButton* last_price_text = nullptr;
  };

  // The controls, for the caller's tests.
  QTabWidget* tabs() const { return tabs_; }
  const ThemeControls& day() const { return light_; }
  const ThemeControls& night() const { return dark_controls_; }
  QCheckBox* show_price_time_bar() const { return show_bar_; }
  QCheckBox* tools_open() const { return tools_open_; }
  QCheckBox* show_grid() const { return show_grid_; }
  QPushButton* reset_button() const { return reset_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* save_button() const { return save_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Fallbacks;

  QWidget* _build_theme_tab(ThemeControls& controls);
  QWidget* _build_shared_tab();
  QPushButton* _color_button(QWidget* parent);
  void _show_color(QPushButton* button, const QString& text);
  void _pick_color(QPushButton* button);
  void _set_controls(const Json& settings, const Fallbacks& light, const Fallbacks& dark);
  void _set_theme_controls(ThemeControls& controls, const Json& section, const Fallbacks& fallbacks);
  // Reset and Cancel: missing values take the settings model's defaults.
  void _set_controls_from(const Json& settings);
  Json _theme_values(const ThemeControls& controls) const;
  void _on_changed();
  void _on_reset();
  void _on_cancel();
  void _emit_preview();
  void _place_on_screen();
  void _apply_visual_style();

  bool dark_ = true;
  Json opened_;
  Json defaults_;
  std::function<void(const Json&)> preview_;
  ShellPrompts* prompts_ = nullptr;
  bool updating_ = false;

  QTabWidget* tabs_ = nullptr;
  ThemeControls light_;
  ThemeControls dark_controls_;
  QCheckBox* show_bar_ = nullptr;
  QCheckBox* tools_open_ = nullptr;
  QCheckBox* show_grid_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vantrel
