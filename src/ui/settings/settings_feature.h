#pragma once
// The settings as the user meets them: it opens the settings dialogs,
// stores what they return through the settings functions and the store,
// and applies the result to the open chart panels. It owns the chart-panel
// settings in force, the per-slot colour overrides (slot positions, not
// chart ids) and the application restart.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/settings/settings_dialogs.h"

class QCheckBox;
class QDateTime;
class QDialog;
class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class Clock;
class ThemeModeSource;

inline constexpr const char* KV_KEY_CHART_PANEL_OVERRIDES = "chart_panel_overrides";
inline constexpr const char* USER_SETTINGS_FILTER = "Vantrel Settings (*.vtlsettings)";

// The Trade Panel Tools dialog as built, before it runs.
struct TradePanelToolsDialog {
  QDialog* dialog = nullptr;
  std::vector<QCheckBox*> checks;  // market, limit, stop, magic, parallel, classic
};
TradePanelToolsDialog build_trade_panel_tools_dialog(QWidget* parent, const QString& theme,
                                                     const Json& tools);
QString trade_panel_tools_stylesheet(bool dark);

class SettingsFeature : public QObject {
  Q_OBJECT

 public:
  // Starts a detached copy of the program; false when it did not start.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    // The window's panel slots, read on every call.
    const std::vector<ChartPanel*>& panels;
    // Parent of the dialogs; the Trade Panel Tools dialog is centred on it.
    QWidget* window = nullptr;
    // The prompts and dialogs in force, which tests replace.
    const DialogsInForce& dialogs;
    const ThemeModeSource& theme;
    // The diagnosis snapshot's thread; none: the global pool.
    WorkerLauncherFactory worker_launcher;
  };

  explicit SettingsFeature(Dependencies deps, QObject* parent = nullptr);

  // "dark" or "light", from the window's theme.
  QString theme_key() const;

  // ---- chart-panel settings and overrides
  Json _load_chart_panel_settings();
  // False when the store refused the write; the settings in force then stay.
  bool _save_chart_panel_settings(const Json& settings);
  void _apply_chart_panel_settings_to_all();
  void _apply_chart_panel_settings_to_panels() { _apply_chart_panel_settings_to_all(); }
  void apply_chart_panel_settings_to_panel(ChartPanel* panel) {
    if (settings_.is_object()) _apply_to_panel(panel);
  }
  Json _load_chart_panel_overrides();
  bool _save_chart_panel_overrides();
  Json _effective_panel_colors(int slot) const;
  Json _base_panel_colors() const;
  Json _current_trade_panel_tools_settings() const;
  // A new panel in the slot: its overrides and its dialog signals.
  void connect_panel(ChartPanel* panel, int slot);

  const Json& chart_panel_defaults() const { return defaults_; }
  const Json& chart_panel_settings() const { return settings_; }
  const Json& chart_panel_overrides() const { return overrides_; }
  int price_alert_sound_id() const { return price_alert_sound_id_; }

  // ---- openers
  void _on_chart_properties(int slot);
  void _open_chart_panel_settings();
  void _open_trade_panel_tools_settings();
  void _open_general_settings();
  void _open_authentication();
  void _open_diagnosis_settings();
  void _export_user_settings_archive();
  void _import_user_settings_archive();
  void _open_update_dialog();
  void _open_about_dialog() { _on_about(); }
  void _on_about();
  void _restart_app();

  // The proposed archive name at the local time given.
  static QString proposed_settings_archive_name(const QDateTime& local);
  static QString about_text();

  void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }
  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }

 signals:
  void status_message(const QString& text, int timeout_ms);
  // The chart-panel settings in force changed, a preview included.
  void chart_panel_settings_changed(const Json& settings);
  // The general settings were stored: the performance tuning follows them.
  void general_settings_stored();
  // Before the user settings are written to an archive: what the window
  // keeps in memory (splitter sizes, chart states) goes to the store first.
  void saving_user_settings();
  // The new copy started; this one stops its background threads and quits.
  void restarting();

 private:
  void _set_settings(const Json& settings);
  void _apply_to_panel(ChartPanel* panel);
  // A dialog that could not open: logged and told, not swallowed.
  void report_dialog_failure(const QString& title, const std::string& error);
  void _post_save_failure(const QString& what);
  Json _read_general_settings() const;
  void _store_general_settings(const Json& values, double previous_scale);
  QString db_path() const;

  Dependencies deps_;
  Json defaults_ = Json::object();
  Json settings_ = Json::object();
  Json overrides_ = Json::object();
  int price_alert_sound_id_ = 1;
  Launcher launcher_;
  std::function<void()> quit_;
};

}  // namespace vantrel
