#pragma once
// The modeless "Sessions" window: colour and opacity of the three session
// boxes and the day, week and month separators, server hours ("Auto") or
// typed ones, and the start/end labels and 50% line switches. There is no
// OK: every change hands a complete copy of the settings to the change
// callback, which saves and applies it; Reset restores the defaults.
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "core/json.h"

class QCheckBox;
class QColor;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace vantrel {

class CandleStore;
struct SessionsDialogArgs;

class SessionsSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // One overlay element: its key under `colors`, row label, and what the
  // row shows when the settings lack its colour or opacity.
  struct ColorRow {
    const char* key;
    const char* label;
    const char* shown_color;
    double shown_opacity;
  };
  static constexpr std::array<ColorRow, 6> COLOR_ROWS = {{
      {"asia", "Asia Session", "#FFD54A", 0.1},
      {"london", "London Session", "#22C55E", 0.1},
      {"ny", "NY Session", "#EF4444", 0.1},
      {"day_sep", "Day Separator Color", "#FFB6C1", 0.6},
      {"week_sep", "Week Separator Color", "#A855F7", 0.6},
      {"month_sep", "Month Separator Color", "#800080", 0.6},
  }};

  // Asked at each pick, so a modeless dialog always reaches the picker in
  // force; invalid when cancelled. Qt's own colour dialog when empty.
  using ColorPicker = std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)>;
  explicit SessionsSettingsDialog(const SessionsDialogArgs& args, ColorPicker pick_color = {});

  static Json _make_default_settings();

  // Hours fetched from the data server: the six session keys or the
  // server's names. Ignored when empty, or while the hours are typed in.
  void apply_external_times(const Json& times);

  // A copy of the working settings.
  Json settings() const { return settings_; }
  const QString& theme_mode() const { return theme_mode_; }
  const QString& api_base_url() const { return api_base_url_; }

  // The controls, for the caller's tests; rows in COLOR_ROWS order.
  QPushButton* color_button(int row) const { return color_buttons_.at(row); }
  QDoubleSpinBox* opacity_box(int row) const { return opacity_boxes_.at(row); }
  QLineEdit* time_input(const std::string& key) const;
  QCheckBox* auto_box() const { return auto_; }
  QCheckBox* show_times_box() const { return show_times_; }
  QCheckBox* show_midline_box() const { return show_midline_; }
  QPushButton* reset_button() const { return reset_; }

 private:
  void _build();
  void _set_initial_values();
  void _connect_controls();
  void _btn_color(QPushButton* button, const QString& color);
  void _pick_color(int row);
  void _on_opacity(int row, double value);
  void _on_time_edited(const std::string& key, const QString& text);
  void _on_auto_toggled(bool on);
  void _on_reset_clicked();
  void _apply_readonly();
  void _init_times();
  bool _has_any_times() const;
  bool _load_times_from_local_db();
  bool _apply_session_setting_dict(const Json& source);
  Json& _color_entry(const char* key);
  void _ensure_structs();
  void _emit();

  QString theme_mode_;
  Json settings_;
  Json defaults_;
  QString api_base_url_;
  CandleStore* store_ = nullptr;
  std::function<void(const Json&)> on_change_;
  ColorPicker pick_color_;

  std::array<QPushButton*, 6> color_buttons_{};
  std::array<QDoubleSpinBox*, 6> opacity_boxes_{};
  std::map<std::string, QLineEdit*> time_inputs_;
  QCheckBox* auto_ = nullptr;
  QCheckBox* show_times_ = nullptr;
  QCheckBox* show_midline_ = nullptr;
  QPushButton* reset_ = nullptr;
};

}  // namespace vantrel
