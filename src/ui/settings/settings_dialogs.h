#pragma once
// The settings dialogs: each built on demand for one modal run over the
// window, colours picked and the run answered through the prompts in force;
// the sessions dialog alone stays open beside the window, freed when
// closed. The openers not built yet keep their "not available" defaults.
#include <functional>

#include "core/async.h"
#include "ui/common/shell_dialogs.h"

class QMainWindow;

namespace vantrel {

class Clock;

// A launcher whose threads carry the name and are tracked by the window,
// which waits for them at close; `request_stop` is how the close asks a
// job to end early. No factory, or an empty launcher, runs the jobs on the
// global pool.
using WorkerLauncherFactory = std::function<Launcher(const char* name, std::function<void()> request_stop)>;

class SettingsDialogs : public ShellSettingsDialogs {
 public:
  struct Dependencies {
    const Clock& clock;
    // The prompts in force at each run, which tests replace.
    const DialogsInForce& dialogs;
    WorkerLauncherFactory worker_launcher;
    // The bug report's late answer shows on its status bar; it outlives every dialog.
    QMainWindow* window = nullptr;
  };

  explicit SettingsDialogs(Dependencies deps) : deps_(std::move(deps)) {}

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
  Launcher launcher(const char* name, std::function<void()> request_stop = {}) const;

  Dependencies deps_;
  double bug_report_timeout_s_ = 20.0;
};

}  // namespace vantrel
