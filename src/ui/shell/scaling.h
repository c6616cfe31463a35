#pragma once
// The main window's display scaling: the pixel, font and icon rules, the
// four scales it applies to its own widgets (menu bar and corner, edge tabs,
// dock contents and dialogs, bandwidth label), the hand-over to the chart
// panels, and the display settings dialog with preview, cancel, custom
// presets and the restart question. Sizes always start from the base sizes
// recorded on each widget at its first scaling, so previews never compound.
#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "ui/common/display_scale_rules.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/display_settings_dialog.h"

class QAbstractItemView;
class QMainWindow;
class QMenu;
class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class ThemeModeSource;

inline constexpr const char* DISPLAY_BASE_ICON_WIDTH_PROPERTY = "vantrelDisplayBaseIconWidth";
inline constexpr const char* DISPLAY_BASE_ICON_HEIGHT_PROPERTY = "vantrelDisplayBaseIconHeight";

// What the scaling restyles of other families goes out as its signals, in
// the order of its steps.
class WindowScaling : public QObject, public DisplayScaling {
  Q_OBJECT

 public:
  struct Dependencies {
    // Its menu bar, status bar, the docks and dialogs it holds; the dialogs' parent.
    QMainWindow& window;
    CandleStore& store;
    const ShellWidgets& widgets;
    const std::vector<ChartPanel*>& panels;
  };
  explicit WindowScaling(Dependencies dependencies);

  // The mode the display dialog opens in; "dark" until it is handed in.
  void set_theme(const ThemeModeSource& theme) { theme_ = &theme; }

  const Json& display_settings() const override { return display_settings_; }
  const Json& display_custom_presets() const { return display_custom_presets_; }

  // ---- rules
  double _display_top_bar_scale() const;
  int _scaled_header_px(double base_px, int min_px, int max_px) const;
  double _display_setting_scale(std::string_view key, double fallback = 1.0) const;
  double _dock_content_scale() const;
  static int _scaled_for_scale(double scale, double base_px, int min_px, int max_px);
  int _scaled_dock_content_px(double base_px, int min_px, int max_px) const;
  static void _apply_scaled_display_font(QWidget* widget, double scale, double min_pt = 7.0,
                                         double max_pt = 16.0);
  static void _apply_scaled_icon_size(QWidget* widget, double scale, int min_px = 10, int max_px = 32);
  static void _apply_item_view_display_settings(QAbstractItemView* view, double scale);

  // ---- application
  // Hands the settings to one chart panel unless it already holds exactly
  // these: a panel restyles itself in full, so a drag of a scale the panels
  // do not use must not pay for it.
  static void hand_display_settings_to_panel(ChartPanel* panel, const Json& settings);
  std::vector<QMenu*> _iter_top_menus() const;
  std::vector<QWidget*> _iter_display_settings_content_roots(QWidget* scope) const;
  void _apply_display_settings_to_header();
  void _apply_display_settings_to_chart_panels();
  void _apply_display_settings_to_dock_tabs();
  void _apply_display_settings_to_dock_content(QWidget* scope = nullptr) override;
  void _apply_display_settings_to_bandwidth_label();
  // Header, chart panels, dock tabs, dock content (all roots), bandwidth label.
  void apply_five_steps();

  // What a dialog preview does: the settings are in force, nothing is stored.
  void preview_display_settings(const Json& settings);

  // ---- storing and the dialog
  void _save_display_settings(const Json& settings);
  void _open_display_settings();
  // Without a factory the dialog cannot be built and opening does nothing.
  void set_dialog_factory(DisplaySettingsDialogFactory factory);
  bool has_dialog() const { return static_cast<bool>(dialog_factory_); }
  // Asks whether to restart now; the default is the "Display Zoom" question box.
  void set_restart_question(std::function<bool()> ask) { ask_restart_ = std::move(ask); }

 signals:
  // The header's fonts changed: the plan combo's text fits them again.
  void header_rescaled();
  // The edge tabs restyle at the dock-tabs scale and sync.
  void dock_tabs_rescaled();
  // Dock content, before the close buttons: the symbols dock's rows.
  void sidebar_rows_rescaled();
  // Dock content, last: the trade tables' layouts and styles.
  void trade_tables_rescaled();
  // The dialog can be built now (or no longer).
  void dialog_availability_changed();
  // The user chose to restart for a new UI scale.
  void restart_requested();

 private:
  bool _ask_restart();

  Dependencies d_;
  const ThemeModeSource* theme_ = nullptr;
  Json display_settings_;
  Json display_custom_presets_;
  DisplaySettingsDialogFactory dialog_factory_;
  std::function<bool()> ask_restart_;
};

}  // namespace vantrel
