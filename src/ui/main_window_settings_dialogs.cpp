#include "ui/main_window_settings_dialogs.h"

#include <QColor>
#include <QDialog>

#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/chart_properties_dialog.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/dialogs/general_settings_dialog.h"
#include "ui/dialogs/sessions_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_scaling.h"

namespace vantrel {

bool MainWindowSettingsDialogs::offers(SettingsDialog which) const {
  if (which == SettingsDialog::General) return true;
  return which == SettingsDialog::ChartProperties || which == SettingsDialog::ChartPanel ||
         which == SettingsDialog::Sessions || ShellSettingsDialogs::offers(which);
}

Result<std::optional<Json>> MainWindowSettingsDialogs::general_settings(QWidget* parent, const QString& theme,
                                                                        const Json& values) {
  using Answer = Result<std::optional<Json>>;
  return capture("MainWindow._open_general_settings.dialog", [&]() -> Answer {
    GeneralSettingsDialogArgs args;
    args.theme = theme;
    args.values = values;
    args.parent = parent;
    args.clock = &window_.clock();
    GeneralSettingsDialog dialog(args);
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(dialog.values());
  });
}

Result<std::optional<ChartPropertiesAnswer>> MainWindowSettingsDialogs::chart_properties(
    QWidget* parent, const QString& theme, const Json& initial, const Json& defaults) {
  using Answer = Result<std::optional<ChartPropertiesAnswer>>;
  return capture("MainWindow._on_chart_properties.dialog", [&]() -> Answer {
    ChartPropertiesDialog dialog(theme, initial, defaults, &window_.prompts(), parent);
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(ChartPropertiesAnswer{dialog.values(), dialog.defaults()});
  });
}

Result<std::optional<Json>> MainWindowSettingsDialogs::chart_panel_settings(
    QWidget* parent, const QString& theme, const Json& current, const Json& defaults,
    const std::function<void(const Json&)>& preview) {
  using Answer = Result<std::optional<Json>>;
  return capture("MainWindow._open_chart_panel_settings.dialog", [&]() -> Answer {
    ChartPanelSettingsDialogArgs args{theme, current, defaults, preview, &window_.prompts(), parent};
    ChartPanelSettingsDialog dialog(args);
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(dialog.get_settings());
  });
}

Result<QDialog*> MainWindowSettingsDialogs::sessions_settings(const SessionsDialogArgs& args) {
  return capture("MainWindow._open_sessions_settings.dialog", [&]() -> Result<QDialog*> {
    // Picked through the prompts in force at each click: the dialog may stay open a long time.
    MainWindow& window = window_;
    auto* dialog = new SessionsSettingsDialog(
        args, [&window](QWidget* parent, const QColor& initial, const QString& title) {
          return window.prompts().pick_color(parent, initial, title);
        });
    // One dialog per opening: a closed one is not kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return Result<QDialog*>::success(dialog);
  });
}

void MainWindowSettingsDialogs::apply_external_times(QDialog* dialog, const Json& times) {
  if (auto* sessions = qobject_cast<SessionsSettingsDialog*>(dialog)) sessions->apply_external_times(times);
}

std::shared_ptr<MainWindowSettingsDialogs> install_settings_dialogs(MainWindow& window) {
  auto dialogs = std::make_shared<MainWindowSettingsDialogs>(window);
  window.set_settings_dialogs(dialogs);
  window.display_scaling().set_dialog_factory(make_display_settings_dialog);
  return dialogs;
}

}  // namespace vantrel
