#pragma once
// The widgets of the menu-bar corner and the status bar that the window's
// look families (display scaling, theme) restyle, and the optional
// operations they call on widgets other families build. Whoever builds a
// widget registers it here; a widget that is not registered is skipped.
#include <QPointer>
#include <QString>

#include <functional>

#include "core/json.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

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

// What a window of another family asks of the display scaling: the settings
// in force, and the dock-content scale applied to its widget (null: every
// dock and dialog the window holds).
class DisplayScaling {
 public:
  virtual ~DisplayScaling() = default;
  virtual const Json& display_settings() const = 0;
  virtual void _apply_display_settings_to_dock_content(QWidget* scope) = 0;
};

struct ShellWidgets {
  // menu-bar corner
  QPointer<QWidget> corner;
  QPointer<QWidget> combo_group;
  QPointer<QWidget> trade_shortcuts;
  QPointer<QLabel> reply_plan_label;
  QPointer<QAbstractButton> reply_btn;
  QPointer<QAbstractButton> reply_action_btn;
  QPointer<QLabel> reply_pipe;
  QPointer<QLabel> reply_pipe_sym;
  QPointer<QLabel> reply_pipe2;
  QPointer<QComboBox> plan_combo;
  QPointer<QComboBox> single_symbol_combo;
  QPointer<QAbstractButton> manage_btn;
  QPointer<QAbstractButton> workspace_layout_reset_btn;
  QPointer<QAbstractButton> symbol_list_btn;
  QPointer<QAbstractButton> live_trades_btn;
  QPointer<QAbstractButton> trade_history_btn;
  QPointer<QAbstractButton> mm_setting_btn;
  QPointer<QAbstractButton> theme_switch;
  QPointer<QAbstractButton> bug_report_btn;
  // status bar
  QPointer<QLabel> status_speed;
  // the red public-message bar above the workspace and its one label
  QPointer<QWidget> pubmsg_bar;
  QPointer<QLabel> pubmsg_label;
  // windows of other families
  QPointer<QWidget> server_panel;
  QPointer<QWidget> chart_replay_checking_dialog;

  // The Live Trades close buttons' look, from the trade tables; empty: none.
  std::function<void(QAbstractButton*)> style_live_close_button;
};

}  // namespace vantrel
