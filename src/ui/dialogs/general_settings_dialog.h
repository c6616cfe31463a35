#pragma once
// The modal "General" window: the UI scale (in force after a restart), the
// display time zone, the price-alert sound with a preview, candles on load,
// default zoom and right margin, pan and wheel-zoom speeds, the crosshair
// rate, the view auto-save interval and the magnet. It stores nothing: the
// caller reads the accessors after Save. Every value it is handed or reads
// back falls back to the group's built-in default.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/json.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vantrel {

class Clock;

namespace general_settings_dialog {

// Where the full zone list comes from; the first source that yields an id
// wins, and one that fails counts as empty. Each default reads the real one.
class ZoneSources {
 public:
  virtual ~ZoneSources() = default;
  virtual QStringList platform() const;  // the machine's zone database
  virtual QStringList bundled() const;   // the shipped iana_timezones.txt
  virtual QStringList qt() const;        // Qt's own zone ids
};
const ZoneSources& default_zone_sources();

// The zone folders the machine keeps: TZDIR when set, else the usual places.
QStringList platform_zone_roots();
// Area/Location ids of the zone files under the roots (right/ and posix/
// left out), code-point order.
QStringList platform_zone_ids(const QStringList& roots);
// One id per line, "#" comments; the ids with a "/", code-point order;
// nothing for a missing or unreadable file.
QStringList _load_bundled_iana_timezones(const QString& path);
// Qt's ids with a "/", sorted.
QStringList qt_zone_ids();
// Trimmed, without empty entries and repeats (the first one stays).
QStringList _get_all_iana_timezones(const ZoneSources& sources);

// "UTC+03:30" of 12,600 s; leftover seconds are dropped.
QString _format_utc_offset(long long seconds);
// "System Local", "UTC", "<id> (UTC±HH:MM)" with the offset in force at
// `now_ms` for a zone the database knows, else the id; empty for empty.
QString _zone_display_label(const QString& id, qint64 now_ms);
// "system", "utc", or the text cut before " (UTC" and trimmed.
QString _zone_id_from_text(const QString& text);

}  // namespace general_settings_dialog

struct GeneralSettingsDialogArgs {
  QString theme;  // "dark" (also when empty) or light
  // The fifteen settings by their stored names (chart_load_candles …
  // magnet_hard_px, ui_scale_factor and time_zone among them).
  Json values;
  QWidget* parent = nullptr;
  const general_settings_dialog::ZoneSources* zones = &general_settings_dialog::default_zone_sources();
  const Clock* clock = nullptr;  // the zone labels' "now"; the process clock when null
};

class GeneralSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GeneralSettingsDialog(const GeneralSettingsDialogArgs& args);

  int get_candles_on_load() const;
  int get_chart_default_zoom() const;
  int get_chart_right_margin_bars() const;
  double get_pan_speed_x() const;
  double get_pan_speed_y() const;
  double get_wheel_zoom_speed() const;
  int get_update_flush_ms() const;
  int get_crosshair_sync_fps() const;
  double get_viewstate_save_interval_s() const;
  double get_ui_scale_factor() const;
  QString get_time_zone() const;
  int get_alert_sound_id() const;
  QString get_magnet_mode() const;
  int get_magnet_soft_px() const;
  int get_magnet_hard_px() const;
  // Every accessor under the name the caller stores it by.
  Json values() const;

  // The controls, for the caller's tests.
  QSlider* ui_scale_slider() const { return ui_scale_; }
  QLabel* ui_scale_label() const { return ui_scale_label_; }
  QComboBox* time_zone_box() const { return time_zone_; }
  QComboBox* alert_sound_box() const { return alert_sound_; }
  QPushButton* test_button() const { return test_; }
  QSpinBox* candles_box() const { return candles_; }
  QSpinBox* default_zoom_box() const { return zoom_; }
  QSpinBox* right_margin_box() const { return margin_; }
  QDoubleSpinBox* pan_x_box() const { return pan_x_; }
  QDoubleSpinBox* pan_y_box() const { return pan_y_; }
  QDoubleSpinBox* wheel_zoom_box() const { return wheel_; }
  QSpinBox* update_flush_box() const { return flush_; }
  QSpinBox* crosshair_box() const { return crosshair_; }
  QDoubleSpinBox* auto_save_box() const { return auto_save_; }
  QComboBox* magnet_mode_box() const { return magnet_mode_; }
  QSpinBox* soft_box() const { return soft_; }
  QSpinBox* hard_box() const { return hard_; }
  QPushButton* reset_button() const { return reset_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* save_button() const { return save_; }

 private:
  void _build();
  void _build_zone_list(const general_settings_dialog::ZoneSources& zones);
  void _set_initial_values(const Json& values);
  void _select_zone(const QString& zone);
  void _select_alert_sound(int sound_id);
  void _format_ui_scale_factor(int percent);
  void _on_test_alert_sound();
  void _on_reset_clicked();
  void _apply_theme_style();

  bool dark_ = true;
  qint64 now_ms_ = 0;
  QSlider* ui_scale_ = nullptr;
  QLabel* ui_scale_label_ = nullptr;
  QComboBox* time_zone_ = nullptr;
  QComboBox* alert_sound_ = nullptr;
  QPushButton* test_ = nullptr;
  QSpinBox* candles_ = nullptr;
  QSpinBox* zoom_ = nullptr;
  QSpinBox* margin_ = nullptr;
  QDoubleSpinBox* pan_x_ = nullptr;
  QDoubleSpinBox* pan_y_ = nullptr;
  QDoubleSpinBox* wheel_ = nullptr;
  QSpinBox* flush_ = nullptr;
  QSpinBox* crosshair_ = nullptr;
  QDoubleSpinBox* auto_save_ = nullptr;
  QComboBox* magnet_mode_ = nullptr;
  QSpinBox* soft_ = nullptr;
  QSpinBox* hard_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vantrel
