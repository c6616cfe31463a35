#pragma once
// The main window's theme: the stored mode, the toggle, and the one call
// that restyles everything the window owns. A repeated call with the mode
// already in force only brings panels created since up to it.
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "ui/common/theme_mode.h"

class QAbstractButton;
class QWidget;

namespace vantrel {

class ChartPanel;
class WindowScaling;
struct ShellWidgets;

// The marker of the mode last applied to a chart panel.
inline constexpr const char* PANEL_APPLIED_THEME_PROPERTY = "_vantrel_applied_theme";

// What a full application restyles of other families goes out as its
// signals, in the order of its steps.
class WindowTheme final : public QObject, public ThemeModeSource {
  Q_OBJECT

 public:
  struct Dependencies {
    // Carries the mode for dialogs made without one.
    QWidget& window;
    const ShellWidgets& widgets;
    WindowScaling& scaling;
    const std::vector<ChartPanel*>& panels;
  };
  explicit WindowTheme(Dependencies dependencies);

  // "dark" or "light".
  const std::string& mode() const override { return theme_; }
  const std::optional<std::string>& last_main_theme_applied() const { return last_main_theme_applied_; }

  void _on_theme_toggled(bool checked);
  // Never raises.
  void apply_theme(std::string_view mode);

  // The chart-panel settings the panels are themed with (empty: none).
  void set_chart_panel_settings(const Json& settings) { chart_panel_settings_ = settings; }

  // The first existing file among the names, the data folder's icons first,
  // then the packaged ones; existence is enough.
  static std::optional<QString> find_existing_icon(const std::vector<QString>& names);

  int full_applications() const { return full_applications_; }
  const std::vector<ChartPanel*>& last_caught_up_panels() const { return last_caught_up_; }

 signals:
  // The bottom docks' tables and the edge tabs, before the panels.
  void docks_restyle_requested();
  // The chart-panel settings go to the panels again in the new mode.
  void chart_panel_settings_requested();
  // The status bar's connection words, in the colours of the mode just applied.
  void status_restyle_requested();
  // The sidebars read the mode just applied; they come last.
  void sidebars_refresh_requested();

 private:
  void _catch_up_panels(const std::string& mode);
  void _apply_corner_icons(bool light);
  void _apply_shortcut_buttons(bool light);

  Dependencies d_;
  std::string theme_;
  std::optional<std::string> last_main_theme_applied_;
  Json chart_panel_settings_ = Json::object();
  int full_applications_ = 0;
  std::vector<ChartPanel*> last_caught_up_;
};

}  // namespace vantrel
