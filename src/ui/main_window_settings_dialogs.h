#pragma once
// The window's settings dialogs: each built on demand for one modal run over
// the window, colours picked and the run answered through the window's
// prompts; the sessions dialog alone stays open beside the window, freed
// when closed. Installed at construction, with the display settings
// dialog's factory; the openers not built yet keep their "not available"
// defaults.
#include <functional>
#include <memory>

#include "ui/main_window_shell_dialogs.h"

namespace vantrel {

class MainWindow;

class MainWindowSettingsDialogs : public ShellSettingsDialogs {
 public:
  explicit MainWindowSettingsDialogs(MainWindow& window) : window_(window) {}

  bool offers(SettingsDialog which) const override;
  Result<std::optional<Json>> general_settings(QWidget* parent, const QString& theme,
                                               const Json& values) override;
  Result<std::optional<ChartPropertiesAnswer>> chart_properties(QWidget* parent, const QString& theme,
                                                                const Json& initial,
                                                                const Json& defaults) override;
  Result<std::optional<Json>> chart_panel_settings(QWidget* parent, const QString& theme, const Json& current,
                                                   const Json& defaults,
                                                   const std::function<void(const Json&)>& preview) override;
  Result<QDialog*> sessions_settings(const SessionsDialogArgs& args) override;
  void apply_external_times(QDialog* dialog, const Json& times) override;

  // Diagnosis and bug report: their workers are the window's, waited for at close.
  Result<std::optional<Json>> diagnosis_settings(QWidget* parent, const QString& theme,
                                                 const Json& settings) override;
  Result<bool> bug_report(QWidget* parent, CandleStore& store) override;
  // The bug report's time-out; tests shorten it.
  void set_bug_report_timeout_s(double seconds) { bug_report_timeout_s_ = seconds; }
  Result<bool> trade_tools_report(QWidget* parent, const QString& db_path, const Json& context) override;

 private:
  MainWindow& window_;
  double bug_report_timeout_s_ = 20.0;
};

// Starts each job on a thread of that name which the window tracks and
// waits for at close (a Launcher of core/async.h); `request_stop` is how
// the close asks a job to end early.
std::function<void(std::function<void()>)> tracked_worker_launcher(MainWindow& window, const char* name,
                                                                   std::function<void()> request_stop = {});

// Installs the settings dialogs on the window, the display dialog's factory included.
std::shared_ptr<MainWindowSettingsDialogs> install_settings_dialogs(MainWindow& window);

}  // namespace vantrel
