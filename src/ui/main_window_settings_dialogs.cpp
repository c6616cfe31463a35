/*
 * Builds modal settings and report dialogs on the stack, runs them through the window's current
 * prompts and hands the outcome back as a Result. A failure inside capture stays apart from a
 * dialog the user did not accept, which is a success holding nullopt or false. Answers are read
 * after acceptance, while the dialog still exists. The sessions dialog differs: it is a heap
 * object given to the caller unshown. Diagnosis and bug report jobs go through
 * tracked_worker_launcher, which ties their threads to the window.
 */
#include "ui/main_window_settings_dialogs.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QStatusBar>
#include <QThread>

#include "ui/dialogs/bug_report_dialog.h"
#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/chart_properties_dialog.h"
#include "ui/dialogs/diagnosis_settings_dialog.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/dialogs/general_settings_dialog.h"
#include "ui/dialogs/sessions_settings_dialog.h"
#include "ui/dialogs/trade_tools_report_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_scaling.h"

namespace vantrel {

// Kinds not listed here get the base class's answer, so an opener newly overridden in this class
// must be added to the list unless the base already offers it.
bool MainWindowSettingsDialogs::offers(SettingsDialog which) const {
  return which == SettingsDialog::ChartProperties || which == SettingsDialog::ChartPanel ||
         which == SettingsDialog::Sessions || which == SettingsDialog::General ||
         which == SettingsDialog::Diagnosis || which == SettingsDialog::BugReport ||
         which == SettingsDialog::TradeToolsReport ||
         ShellSettingsDialogs::offers(which);
}

Result<std::optional<Json>> MainWindowSettingsDialogs::general_settings(QWidget* parent, const QString& theme,
                                                                        const Json& values) {
  using Answer = Result<std::optional<Json>>;
  // The lambda names Answer as its return type because both exits must agree on it: nullopt for a
  // run that was not accepted, Json for one that was.
  return capture("MainWindow._open_general_settings.dialog", [&]() -> Answer {
    GeneralSettingsDialogArgs args;
    args.theme = theme;
    args.values = values;
    args.parent = parent;
    // The dialog gets the window's clock by address, so it reads the same time source as the
    // window.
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
    // Accepting returns two things at once, the values for the chart and the defaults as the
    // dialog left them, so the caller can store either without asking again.
    return Answer::success(ChartPropertiesAnswer{dialog.values(), dialog.defaults()});
  });
}

Result<std::optional<Json>> MainWindowSettingsDialogs::chart_panel_settings(
    QWidget* parent, const QString& theme, const Json& current, const Json& defaults,
    const std::function<void(const Json&)>& preview) {
  using Answer = Result<std::optional<Json>>;
  return capture("MainWindow._open_chart_panel_settings.dialog", [&]() -> Answer {
    // The preview callback is only passed on. Whatever it applies happens while the dialog runs,
    // apart from the settings returned after acceptance.
    ChartPanelSettingsDialogArgs args{theme, current, defaults, preview, &window_.prompts(), parent};
    ChartPanelSettingsDialog dialog(args);
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(dialog.get_settings());
  });
}

// Does not show or run the dialog; the caller does that with the returned pointer. The pointer is
// good only until the dialog is closed, so whoever keeps it must notice the deletion.
Result<QDialog*> MainWindowSettingsDialogs::sessions_settings(const SessionsDialogArgs& args) {
  return capture("MainWindow._open_sessions_settings.dialog", [&]() -> Result<QDialog*> {
    // Picked through the prompts in force at each click: the dialog may stay open a long time.
    MainWindow& window = window_;
    // The picker captures the window and not this object, so an open dialog keeps working if
    // set_settings_dialogs replaces this object meanwhile.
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
  // The cast yields null for a null pointer or another kind of dialog, and the times are then
  // ignored.
  if (auto* sessions = qobject_cast<SessionsSettingsDialog*>(dialog)) sessions->apply_external_times(times);
}

Result<std::optional<Json>> MainWindowSettingsDialogs::diagnosis_settings(QWidget* parent,
                                                                          const QString& theme,
                                                                          const Json& settings) {
  using Answer = Result<std::optional<Json>>;
  return capture("MainWindow._open_diagnosis_settings.dialog", [&]() -> Answer {
    // The launcher gets no request_stop here, so closing the window has no way to ask a diagnosis
    // job to end early.
    DiagnosisSettingsDialog dialog(
        DiagnosisSettingsDialogArgs{theme, settings, &window_.prompts(),
                                    tracked_worker_launcher(window_, "_DiagnosisSnapshotThread"), parent});
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(dialog.get_settings());
  });
}

Result<bool> MainWindowSettingsDialogs::bug_report(QWidget* parent, CandleStore& store) {
  return capture("MainWindow._on_bug_report.dialog", [&]() -> Result<bool> {
    BugReportDialogArgs args;
    args.store = &store;
    args.prompts = &window_.prompts();
    // The window's close gives a send up rather than wait out its time-out.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between the dialog's arguments and the launcher's stop callback, so it
    // stays alive for whichever of them lasts longer.
    args.cancel = cancel;
    args.launch = tracked_worker_launcher(window_, "_BugReportThread", [cancel] { cancel->store(true); });
    args.outlives = &window_;
    // The window delivers the answer, so it is there when this runs.
    MainWindow* window = &window_;
    args.orphaned = [window](bool ok, const QString& text) {
      // A success shows the text as it is; a failure with the text "no route" shows "Bug report
      // failed: no route". Either stays for 9000 ms, that is 9 seconds.
      window->statusBar()->showMessage(ok ? text : QStringLiteral("Bug report failed: ") + text, 9000);
    };
    args.timeout_s = bug_report_timeout_s_;
    args.parent = parent;
    BugReportDialog dialog(std::move(args));
    // False means the dialog ran and was not accepted; a failure to build or run it comes back as
    // a failed Result instead.
    return Result<bool>::success(window_.prompts().exec(dialog) == QDialog::Accepted);
  });
}

Result<bool> MainWindowSettingsDialogs::trade_tools_report(QWidget* parent, const QString& db_path,
                                                           const Json& context) {
  return capture("MainWindow._on_trade_tools_report.dialog", [&]() -> Result<bool> {
    TradeToolsReportDialog dialog(db_path, context, &window_.prompts(), parent);
    return Result<bool>::success(window_.prompts().exec(dialog) == QDialog::Accepted);
  });
}

// Returns a callable that may be used many times, each use starting its own thread. The name is
// kept as a bare pointer, so it must outlive the callable, as a string literal does.
std::function<void(std::function<void()>)> tracked_worker_launcher(MainWindow& owner, const char* name,
                                                                   std::function<void()> request_stop) {
  // A guarded pointer, because the callable can be kept longer than the window: it turns null once
  // the window is destroyed.
  QPointer<MainWindow> window(&owner);
  return [window, name, request_stop](std::function<void()> job) {
    // After the window's shutdown nothing waits for a thread: the job runs here.
    if (!window || window->background_threads_shut_down()) return job();
    QThread* thread = QThread::create(std::move(job));
    thread->setObjectName(QString::fromLatin1(name));
    // Owned by the window, which forgets and deletes it once it ends.
    thread->setParent(window.data());
    // Tracked before it starts, so there is no moment when the job runs on a thread the window
    // does not know of.
    window->track_background_thread(thread, request_stop);
    thread->start();
  };
}

// Replaces the default dialogs, so it has to run after _create_settings_families, which would
// otherwise put the defaults back. The returned pointer shares ownership with the window and lets
// the caller adjust the set, for example its bug report time-out.
std::shared_ptr<MainWindowSettingsDialogs> install_settings_dialogs(MainWindow& window) {
  auto dialogs = std::make_shared<MainWindowSettingsDialogs>(window);
  window.set_settings_dialogs(dialogs);
  window.display_scaling().set_dialog_factory(make_display_settings_dialog);
  return dialogs;
}

}  // namespace vantrel
