/*
 * Opens the settings dialogs and turns the way each run ends into a Result. Apart from the
 * sessions dialog, each opener builds its dialog on the stack, runs it through the prompts and
 * reads the answer back before the dialog goes out of scope. Leaving such a dialog without
 * accepting still counts as success, with an empty optional or false as its data, so a caller must
 * look at both the result and its data. The dialogs with background jobs take their launcher from
 * launcher().
 */
#include "ui/settings/settings_dialogs.h"

#include <QColor>
#include <QDialog>
#include <QMainWindow>
#include <QStatusBar>

#include <atomic>
#include <memory>

#include "ui/dialogs/bug_report_dialog.h"
#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/chart_properties_dialog.h"
#include "ui/dialogs/diagnosis_settings_dialog.h"
#include "ui/dialogs/general_settings_dialog.h"
#include "ui/dialogs/sessions_settings_dialog.h"
#include "ui/dialogs/trade_tools_report_dialog.h"

namespace vantrel {

// An unset factory gives an empty Launcher, so the openers pass the result on without a check.
// `request_stop` may itself be empty, as it is for the diagnosis dialog.
Launcher SettingsDialogs::launcher(const char* name, std::function<void()> request_stop) const {
  return deps_.worker_launcher ? deps_.worker_launcher(name, std::move(request_stop)) : Launcher{};
}

// True for the seven dialogs this class opens itself; the base class answers for the rest. An
// opener added here needs its value added to this list as well.
bool SettingsDialogs::offers(SettingsDialog which) const {
  return which == SettingsDialog::ChartProperties || which == SettingsDialog::ChartPanel ||
         which == SettingsDialog::Sessions || which == SettingsDialog::General ||
         which == SettingsDialog::Diagnosis || which == SettingsDialog::BugReport ||
         which == SettingsDialog::TradeToolsReport || ShellSettingsDialogs::offers(which);
}

Result<std::optional<Json>> SettingsDialogs::general_settings(QWidget* parent, const QString& theme,
                                                              const Json& values) {
  using Answer = Result<std::optional<Json>>;
  GeneralSettingsDialogArgs args;
  args.theme = theme;
  args.values = values;
  args.parent = parent;
  args.clock = &deps_.clock;
  GeneralSettingsDialog dialog(args);
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  return Answer::success(dialog.values());
}

Result<std::optional<ChartPropertiesAnswer>> SettingsDialogs::chart_properties(QWidget* parent,
                                                                               const QString& theme,
                                                                               const Json& initial,
                                                                               const Json& defaults) {
  using Answer = Result<std::optional<ChartPropertiesAnswer>>;
  ChartPropertiesDialog dialog(theme, initial, defaults, &deps_.dialogs.prompts(), parent);
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  // The defaults go back with the values because the caller compares the two, colour by colour, to
  // decide what a slot has to store.
  return Answer::success(ChartPropertiesAnswer{dialog.values(), dialog.defaults()});
}

Result<std::optional<Json>> SettingsDialogs::chart_panel_settings(
    QWidget* parent, const QString& theme, const Json& current, const Json& defaults,
    const std::function<void(const Json&)>& preview) {
  using Answer = Result<std::optional<Json>>;
  // The initialiser goes by position, so its order must follow the members of
  // ChartPanelSettingsDialogArgs.
  ChartPanelSettingsDialogArgs args{theme, current, defaults, preview, &deps_.dialogs.prompts(), parent};
  ChartPanelSettingsDialog dialog(args);
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  return Answer::success(dialog.get_settings());
}

// Built on the heap and returned without being run, so it outlives this call. The colour picker
// captures the address of the DialogsInForce object and not `this`, so it depends on that object
// staying alive, not on this one.
Result<QDialog*> SettingsDialogs::sessions_settings(const SessionsDialogArgs& args) {
  // Picked through the prompts in force at each click: the dialog may stay open a long time.
  auto* dialog = new SessionsSettingsDialog(
      args, [dialogs = &deps_.dialogs](QWidget* parent, const QColor& initial, const QString& title) {
        return dialogs->prompts().pick_color(parent, initial, title);
      });
  // One dialog per opening: a closed one is not kept.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  return Result<QDialog*>::success(dialog);
}

void SettingsDialogs::apply_external_times(QDialog* dialog, const Json& times) {
  // The cast gives null for a null pointer or a dialog of another class, and the times are then
  // dropped.
  if (auto* sessions = qobject_cast<SessionsSettingsDialog*>(dialog)) sessions->apply_external_times(times);
}

Result<std::optional<Json>> SettingsDialogs::diagnosis_settings(QWidget* parent, const QString& theme,
                                                                const Json& settings) {
  using Answer = Result<std::optional<Json>>;
  DiagnosisSettingsDialog dialog(DiagnosisSettingsDialogArgs{theme, settings, &deps_.dialogs.prompts(),
                                                             launcher("_DiagnosisSnapshotThread"), parent});
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  return Answer::success(dialog.get_settings());
}

Result<bool> SettingsDialogs::bug_report(QWidget* parent, CandleStore& store) {
  BugReportDialogArgs args;
  args.store = &store;
  args.prompts = &deps_.dialogs.prompts();
  // The window's close gives a send up rather than wait out its time-out.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The flag has shared ownership between the dialog's arguments and the stop request, so it stays
  // valid for the last user even after the dialog on this stack frame is gone.
  args.cancel = cancel;
  args.launch = launcher("_BugReportThread", [cancel] { cancel->store(true); });
  // A local copy lets `orphaned` capture the window pointer alone, with no tie to this object or
  // the dialog.
  QMainWindow* window = deps_.window;
  args.outlives = window;
  // The window delivers the answer, so it is there when this runs.
  args.orphaned = [window](bool ok, const QString& text) {
    window->statusBar()->showMessage(ok ? text : QStringLiteral("Bug report failed: ") + text, 9000);
  };
  args.timeout_s = bug_report_timeout_s_;
  args.parent = parent;
  BugReportDialog dialog(std::move(args));
  return Result<bool>::success(deps_.dialogs.prompts().exec(dialog) == QDialog::Accepted);
}

Result<bool> SettingsDialogs::trade_tools_report(QWidget* parent, const QString& db_path,
                                                 const Json& context) {
  TradeToolsReportDialog dialog(db_path, context, &deps_.dialogs.prompts(), parent);
  return Result<bool>::success(deps_.dialogs.prompts().exec(dialog) == QDialog::Accepted);
}

}  // namespace vantrel
