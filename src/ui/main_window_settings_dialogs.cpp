#include "ui/main_window_settings_dialogs.h"

#include <QDialog>

#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/chart_properties_dialog.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/main_window.h"
#include "ui/main_window_scaling.h"

namespace vantrel {

bool MainWindowSettingsDialogs::offers(SettingsDialog which) const {
  return which == SettingsDialog::ChartProperties || which == SettingsDialog::ChartPanel ||
         ShellSettingsDialogs::offers(which);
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

std::shared_ptr<MainWindowSettingsDialogs> install_settings_dialogs(MainWindow& window) {
  auto dialogs = std::make_shared<MainWindowSettingsDialogs>(window);
  window.set_settings_dialogs(dialogs);
  window.display_scaling().set_dialog_factory(make_display_settings_dialog);
  return dialogs;
}

}  // namespace vantrel
