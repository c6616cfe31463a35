#pragma once
// The modal "Display Settings" window: the overall UI scale (in force after
// a restart) and the fourteen area scales on sliders that report finished
// positions only, five built-in presets for common screens and up to twenty
// saved ones. It stores nothing: every change goes to the preview callback,
// every saved or deleted preset to the presets callback, and the caller
// reads the getters after Save.
#include <QString>

#include <iterator>
#include <map>
#include <string>

#include "ui/dialogs/display_settings_dialog.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace vantrel {

// The built-in presets in button order: name, UI scale, the one scale of
// all fourteen areas.
struct DisplayPreset {
  const char* name;
  double ui_scale;
  double detail_scale;
};
inline constexpr DisplayPreset DISPLAY_PRESETS[] = {
    {"Compact 1366x768", 0.85, 0.3}, {"Laptop 1600x900", 0.9, 0.3}, {"Full HD Balanced", 0.95, 0.38},
    {"QHD 2560x1440", 1.0, 0.55},    {"4K / HiDPI", 1.1, 0.75},
};
inline constexpr const char* NO_SAVED_PRESETS = "No saved presets";

// "85%" for 0.85; a value that is no number shows as 100%.
QString display_percent_text(double value);

class DisplaySettingsDialogImpl : public DisplaySettingsDialog {
  Q_OBJECT
 public:
  explicit DisplaySettingsDialogImpl(const DisplaySettingsDialogArgs& args);

  Json get_settings() const override;
  double get_ui_scale_factor() const override;

  // The controls, for the caller's tests; keys as stored, `uiScaleFactor` included.
  QSlider* slider(const std::string& key) const;
  QLabel* value_label(const std::string& key) const;
  QPushButton* preset_button(int index) const;
  QComboBox* presets_combo() const { return combo_; }
  QPushButton* load_button() const { return load_; }
  QLineEdit* name_field() const { return name_; }
  QPushButton* save_current_button() const { return save_current_; }
  QPushButton* delete_button() const { return delete_; }
  QLabel* status_label() const { return status_; }
  QPushButton* reset_button() const { return reset_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* save_button() const { return save_; }

 private:
  void _build();
  QFrame* _build_preset_panel();
  QWidget* _build_sections();
  void _add_section(QVBoxLayout* column, const char* title, int first_row, int end_row);
  void _on_slider_value(const std::string& key, int position);
  void _set_sliders_from_values();
  void _apply_values(const Json& values);
  void _apply_builtin_preset(int index);
  void _reset_to_defaults();
  void _refill_presets(const QString& select_name);
  void _on_preset_chosen(int index);
  void _load_selected_preset();
  void _save_current_preset();
  void _delete_selected_preset();
  void _emit_preview();
  void _emit_presets_changed();
  void _apply_visual_style();

  bool dark_ = true;
  Json settings_;
  double ui_scale_ = 1.0;
  Json presets_;
  std::function<void(const Json&)> preview_;
  std::function<void(const Json&)> presets_changed_;
  bool updating_ = false;

  std::map<std::string, QSlider*> sliders_;
  std::map<std::string, QLabel*> value_labels_;
  QPushButton* preset_buttons_[std::size(DISPLAY_PRESETS)] = {};
  QComboBox* combo_ = nullptr;
  QPushButton* load_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* save_current_ = nullptr;
  QPushButton* delete_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

// The window's factory: a new dialog for one run.
DisplaySettingsDialog* make_display_settings_dialog(const DisplaySettingsDialogArgs& args);

}  // namespace vantrel
