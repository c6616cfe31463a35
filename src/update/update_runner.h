#pragma once
// The runner that `vantrel --apply-update <stage> <install folder> [version]`
// starts once the program has quit: it copies every entry of the stage over
// the install folder, retrying while the old program still holds its files.
// Only a complete copy records the version and removes the stage; anything
// less keeps the stage, leaves the failure note that the next start shows
// and ends with a non-zero code, so a half-applied update never passes for
// an installed one.
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace vantrel::update {

inline constexpr const char* APPLY_UPDATE_SWITCH = "--apply-update";
inline constexpr const char* UPDATE_FAILURE_NOTE_NAME = "last_update_failed.txt";

inline constexpr int RUNNER_EXIT_OK = 0;
inline constexpr int RUNNER_EXIT_FAILED = 1;  // the stage was kept, see the failure note
inline constexpr int RUNNER_EXIT_USAGE = 2;   // no stage or no install folder given

struct RunnerOptions {
  int attempts = 80;
  int pause_ms = 250;
  // Called before every attempt with pause_ms; empty sleeps.
  std::function<void(int attempt, int pause_ms)> pause;
  // Started again at the end, detached, without arguments, in the install
  // folder; empty: the executable this process runs from.
  QString program;
};

struct ApplyOutcome {
  bool ok = false;
  // False when another attempt cannot help (no stage, no install folder).
  bool retryable = true;
  std::vector<std::string> errors;
};

// One attempt: each entry of the stage, in name order, replaces the entry
// of the same name in the target whole.
ApplyOutcome apply_update(const QString& stage_dir, const QString& target_dir);

// `args` begins with "--apply-update"; returns the process exit code. Once
// the folders were given, the program is started again, also after a failed
// update, so the failure note is shown.
int run_from_cli(const QStringList& args, const RunnerOptions& options = {});

// The file this process runs from; `argv0` (the command line's program
// word) serves where the system cannot tell. Works before any application
// object exists, as the runner runs without one.
QString running_program(const char* argv0);

QString updates_dir();  // data folder / updates
QString update_failure_note_file();
// The runner's log for a version, in the updates folder.
QString update_runner_log_file(const QString& version);

}  // namespace vantrel::update
