#pragma once
// The sessions settings of the whole application (`sessions_settings.json`
// in the data folder): defaults, the lenient loader, the whole-file writer,
// the modeless Sessions dialog applied live to every panel; and the four
// panel toggles (sessions overlay, day, week and month separators), one
// state each for every panel, remembered in app_state.
#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

#include "core/json.h"

class QDialog;
class QToolButton;
class QWidget;

namespace vantrel {

class ApiBaseSource;
class CandleStore;
class ChartPanel;
class DialogsInForce;
class ThemeModeSource;

inline constexpr const char* TOGGLE_KEY_SESSIONS = "tog.sessions";
inline constexpr const char* TOGGLE_KEY_DAY_SEP = "tog.day_sep";
inline constexpr const char* TOGGLE_KEY_WEEK_SEP = "tog.week_sep";
inline constexpr const char* TOGGLE_KEY_MONTH_SEP = "tog.month_sep";

// "sessions", "day", "week" or "month".
QToolButton* panel_toggle_button(const ChartPanel& panel, const std::string& kind);
void call_panel_toggle_handler(ChartPanel& panel, const std::string& kind, bool on);
const char* panel_toggle_key(const std::string& kind);

class SessionsFeature : public QObject {
  Q_OBJECT

 public:
  // What the sessions work on and ask.
  struct Dependencies {
    CandleStore& store;
    const std::vector<ChartPanel*>& panels;  // the workspace's
    QWidget* dialog_parent;
    const ThemeModeSource& theme;
    const ApiBaseSource& api_base;  // the data server asked for session hours
    // The dialogs and prompts installed now (a provider may replace them).
    const DialogsInForce& dialogs;
  };
  explicit SessionsFeature(Dependencies dependencies);

  // ---- the settings file
  static Json _default_sessions_settings();
  static Json load_sessions_settings(const QString& path);
  // False when the file could not be written (the old one stays).
  static bool save_sessions_settings(const QString& path, const Json& settings);
  Json load_sessions_settings() const;
  bool save_sessions_settings(const Json& settings) const;

  const Json& sessions_settings() const { return settings_; }
  QDialog* sessions_settings_dialog() const;

  void _open_sessions_settings();
  void _on_sessions_settings_changed(const Json& settings);
  void _apply_sessions_to_all();
  void apply_sessions_to_panel(ChartPanel* panel);
  // Hours fetched from the data server: ignored while the settings say
  // `auto` false; otherwise they become the settings' times everywhere.
  void on_fetched_session_times(const Json& times);

  // ---- panel toggles
  bool _bool_state(const std::string& key, bool fallback = false) const;
  void _set_bool_state(const std::string& key, bool value);
  void _wire_panel_toggles();
  void _sync_toggle(const std::string& kind, bool checked, ChartPanel* source);

 signals:
  // A panel's session times follow the display zone, where the chart lifecycle offers it.
  void session_time_context_changed(ChartPanel* panel, const QString& display_zone);

 private:
  Dependencies d_;
  Json settings_;
  QPointer<QDialog> dialog_;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
