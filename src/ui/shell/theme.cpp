/*
 * Turns a requested mode into "light" or "dark" and brings the window's buttons, panels, dialogs
 * and docks to it. A mode that differs from the last one applied gets the full pass: direct
 * restyling of the widgets held here, with signals sent between the steps for what others restyle.
 * A repeat of that mode only catches up panels whose marker property differs. The marker and the
 * last applied mode are written after the work they stand for, and both paths depend on that
 * order.
 */
#include "ui/shell/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>

#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/display_settings.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/settings.h"
#include "theming/theme_manager.h"
#include "theming/tokens.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_widgets.h"
#include "ui/shell/scaling.h"

namespace vantrel {

namespace theme_cpp {

bool guarded(const std::string& where, const std::function<void()>& step) {
  return static_cast<bool>(capture("WindowTheme." + where, step));
}

// Trims and ignores case, so " Light " gives "light"; anything else, an empty string included,
// gives "dark".
std::string normalized_mode(std::string_view mode) {
  QString text = QString::fromUtf8(mode.data(), static_cast<qsizetype>(mode.size())).trimmed().toLower();
  return text == QStringLiteral("light") ? "light" : "dark";
}

// Icon file names of a key: plain in light mode, the "_gold" variant in dark.
std::vector<QString> icon_names(const QString& key, bool light, const QStringList& extensions) {
  std::vector<QString> names;
  // For "reset" with .svg and .png, dark mode yields reset_gold.svg, then reset_gold.png. The
  // order of the extensions is the order of preference.
  const QString stem = light ? key : key + QStringLiteral("_gold");
  for (const QString& ext : extensions) names.push_back(stem + ext);
  return names;
}

// When no file is found the button keeps the icon and size it had, so a missing asset does not
// blank it.
void set_found_icon(QAbstractButton* button, const std::vector<QString>& names, int side) {
  if (!button) return;
  if (const auto path = WindowTheme::find_existing_icon(names)) {
    button->setIcon(QIcon(*path));
    button->setIconSize(QSize(side, side));
  }
}

// Without a path this returns a null icon, and setting that clears the button, unlike
// set_found_icon.
QIcon asset_icon(const QString& first, const QString& second) {
  const auto path = resolve_icon_asset({first, second});
  return path ? QIcon(*path) : QIcon();
}

}  // namespace theme_cpp

WindowTheme::WindowTheme(Dependencies dependencies) : d_(std::move(dependencies)) {
  theme_ = "dark";
  // Only the mode is read here. Nothing is restyled until apply_theme runs, and its first call
  // takes the full pass because no mode has been applied yet.
  theme_ = settings::get_theme_mode();
}

std::optional<QString> WindowTheme::find_existing_icon(const std::vector<QString>& names) {
  QStringList roots{config::data_dir() + QStringLiteral("/icons")};
  for (const QString& root : candidate_packaged_asset_roots()) roots << root + QStringLiteral("/icons");
  // Folders are the outer loop, so a less preferred name in an earlier folder wins: reset.png in
  // the data folder is taken before a packaged reset.svg.
  for (const QString& root : roots) {
    for (const QString& name : names) {
      const QString path = root + QLatin1Char('/') + name;
      if (QFileInfo(path).isFile()) return path;
    }
  }
  return std::nullopt;
}

void WindowTheme::_on_theme_toggled(bool checked) {
  // Checked means dark. The member is set before apply_theme, so mode() already gives the new
  // value to whatever asks during the restyling.
  theme_ = checked ? "dark" : "light";
  settings::set_theme_mode(theme_);
  apply_theme(theme_);
}

void WindowTheme::_catch_up_panels(const std::string& mode) {
  // The list describes the latest call only. It holds plain pointers and does not keep the panels
  // alive.
  last_caught_up_.clear();
  const QString qmode = QString::fromStdString(mode);
  const Json& display = d_.scaling.display_settings();
  for (ChartPanel* panel : d_.panels) {
    // A new panel has no marker, which reads as an empty string and matches neither mode, so it is
    // caught up once and skipped afterwards.
    if (!panel || panel->property(PANEL_APPLIED_THEME_PROPERTY).toString() == qmode) continue;
    last_caught_up_.push_back(panel);
    if (panel->view()) panel->view()->set_theme(qmode);
    panel->apply_theme(qmode);
    panel->apply_chart_panel_settings(
        chart_panel_settings_.is_object() ? chart_panel_settings_ : Json::object(), qmode);
    WindowScaling::hand_display_settings_to_panel(
        panel, display_settings::normalize_display_settings(display.is_object() ? display : Json::object()));
    // Marked last: if a step above throws, the panel stays unmarked and the next call tries it
    // again.
    panel->setProperty(PANEL_APPLIED_THEME_PROPERTY, qmode);
  }
}

void WindowTheme::_apply_corner_icons(bool light) {
  const ShellWidgets& w = d_.widgets;
  using theme_cpp::asset_icon;
  if (w.manage_btn) {
    w.manage_btn->setIcon(light ? asset_icon("kelm.svg", "kelm_gold.svg")
                                : asset_icon("kelm_gold.svg", "kelm.svg"));
    w.manage_btn->setIconSize(QSize(18, 18));
  }
  if (w.workspace_layout_reset_btn) {
    // The reset button is visited again by _apply_shortcut_buttons, which runs later and replaces
    // this icon if it finds a file of its own. Otherwise this one stays.
    w.workspace_layout_reset_btn->setIcon(light ? asset_icon("reset.svg", "reset_gold.svg")
                                                : asset_icon("reset_gold.svg", "reset.svg"));
    w.workspace_layout_reset_btn->setIconSize(QSize(18, 18));
  }
  // Red on the menu's own background, at 4.5:1 in either theme.
  if (w.bug_report_btn)
    w.bug_report_btn->setStyleSheet(QStringLiteral("color: %1; padding: 4px 12px;")
                                        .arg(light ? QStringLiteral("#B91C1C") : QStringLiteral("#FF5C5C")));
  const QStringList both{".svg", ".png"};
  using theme_cpp::icon_names;
  if (w.reply_btn) {
    // In light mode the candidates run reply_project.svg, reply_project.png, reply.svg, reply.png,
    // so within one folder the project icon is preferred in either format.
    std::vector<QString> names = icon_names("reply_project", light, both);
    for (const QString& n : icon_names("reply", light, both)) names.push_back(n);
    theme_cpp::set_found_icon(w.reply_btn, names, 16);
    w.reply_btn->setText(QStringLiteral("backtest"));
  }
  if (w.reply_action_btn) {
    w.reply_action_btn->setText(QStringLiteral("Replay"));
    std::vector<QString> names;
    // Four keys with two extensions give eight candidates, earlier keys first.
    for (const char* key : {"replay_tool", "replay", "reply_tool", "reply_inline"}) {
      for (const QString& n : icon_names(key, light, both)) names.push_back(n);
    }
    theme_cpp::set_found_icon(w.reply_action_btn, names, 16);
  }
}

void WindowTheme::_apply_shortcut_buttons(bool light) {
  const ShellWidgets& w = d_.widgets;
  const char* border = light ? "rgba(0,0,0,46)" : "rgba(255,213,74,140)";
  const char* hover = light ? "rgba(0,0,0,18)" : "rgba(255,255,255,18)";
  const QString style =
      QStringLiteral(
          "QToolButton { background: transparent; border: 1px solid %1; border-radius: 2px; "
          "padding: 0px; }"
          "QToolButton:hover, QToolButton:pressed { background: %2; }")
          .arg(QLatin1String(border), QLatin1String(hover));
  const std::tuple<QAbstractButton*, const char*, int> buttons[] = {
      {w.symbol_list_btn, "symbol_list", 20},
      {w.live_trades_btn, "live_trades", 24},
      {w.trade_history_btn, "trade_history", 20},
      {w.mm_setting_btn, "money_management_setting", 18},
      {w.workspace_layout_reset_btn, "reset", 18}};
  for (const auto& [button, key, side] : buttons) {
    if (!button) continue;
    // Only the icon depends on a file being found; size and style are set regardless, so the
    // buttons stay uniform.
    if (const auto path = find_existing_icon(theme_cpp::icon_names(key, light, {".svg", ".png"}))) {
      button->setIcon(QIcon(*path));
    }
    button->setIconSize(QSize(side, side));
    button->setFixedSize(34, 26);
    button->setStyleSheet(style);
  }
  // The dividers take the border colour of the buttons, so the two change together.
  const QString divider =
      QStringLiteral("color: %1; font-weight: 700; padding: 0px 4px;").arg(QLatin1String(border));
  for (QLabel* pipe : {w.reply_pipe.data(), w.reply_pipe_sym.data(), w.reply_pipe2.data()}) {
    if (pipe) pipe->setStyleSheet(divider);
  }
}

void WindowTheme::apply_theme(std::string_view requested) {
  theme_cpp::guarded("apply_theme", [&] {
    const std::string mode = theme_cpp::normalized_mode(requested);
    const QString qmode = QString::fromStdString(mode);
    // Dialogs made without a theme take the window's.
    d_.window.setProperty("_theme", qmode);
    // A repeated mode ends here: no signal is sent and the full-pass counter does not move.
    if (last_main_theme_applied_ == mode) {
      _catch_up_panels(mode);
      return;
    }
    ++full_applications_;
    last_caught_up_.clear();
    const bool light = mode == "light";
    (void)theming::apply_theme(qobject_cast<QApplication*>(QCoreApplication::instance()), mode);
    _apply_corner_icons(light);
    _apply_shortcut_buttons(light);
    emit docks_restyle_requested();
    const ShellWidgets& w = d_.widgets;
    // The cast gives null both for an absent dialog and for one that is not a ThemedControl, so
    // one test covers the two.
    if (auto* dialog = dynamic_cast<ThemedControl*>(w.chart_replay_checking_dialog.data()))
      dialog->apply_theme(qmode);
    // Both loops walk a copy, so a change to the window's list during these calls cannot
    // invalidate the iteration. Views are switched for all panels before any panel is themed.
    const std::vector<ChartPanel*> panels = d_.panels;
    for (ChartPanel* panel : panels) {
      if (panel && panel->view()) panel->view()->set_theme(qmode);
    }
    for (ChartPanel* panel : panels) {
      if (panel) panel->apply_theme(qmode);
    }
    if (auto* server = dynamic_cast<ThemedControl*>(w.server_panel.data())) server->apply_theme(qmode);
    emit chart_panel_settings_requested();
    emit status_restyle_requested();
    d_.scaling.apply_five_steps();
    // Marks the panels as done, or the next call with the same mode would theme each of them a
    // second time.
    for (ChartPanel* panel : d_.panels) {
      if (panel) panel->setProperty(PANEL_APPLIED_THEME_PROPERTY, qmode);
    }
    // Set only once the steps above have finished, so an exception in them leaves the old value
    // and a retry with this mode runs in full.
    last_main_theme_applied_ = mode;
    // The sidebars read the mode just applied; their rows carry colours of
    // the theme they were made in, so they are made anew.
    emit sidebars_refresh_requested();
  });
}

}  // namespace vantrel
