#pragma once
// Installing a staged update. The program cannot replace its own files while
// it runs, so a process that outlives it does the copying: on Windows a
// detached command script that swaps the executable with rollback copies
// (the swap step), elsewhere the program itself started with
// "--apply-update" (the runner). Both only check, prepare and start here;
// the caller quits the program once the process started.
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "core/result.h"
#include "update/update_manager.h"

namespace vantrel::update {

// What the installing step needs of the system, so its checks and its
// script can run anywhere in tests.
struct UpdateSystem {
  bool windows = false;
  QString executable;  // the running program's file; empty: not known
  std::string current_version;
  QString data_folder;
  QString updates_folder;
  QString version_file;  // installed_version.txt
  // Starts a process detached, not waited for; true when it started.
  std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)> start;
};
UpdateSystem current_update_system();

// The swap script's variables and removals, paths in the system's form.
struct SwapScript {
  QString src;               // the staged executable
  QString dst;               // the target executable
  QString app;               // started at the end
  QString install_dir;
  QString stage;             // removed after success
  QString exe_dir;           // copied over the install folder, or empty
  QString data_src;          // copied into the data folder, or empty
  QString user_data;
  QString log;
  QString fail;              // the failure note
  QString version;
  QString version_dir;
  QString version_file;
  QString exe_backup;
  QString internal_backup;
  bool incremental = false;
  QStringList deleted_files;  // relative, "\" separated, already checked
};

// The script as UTF-8 with CRLF line ends.
QByteArray swap_script_text(const SwapScript& script);

// Checks the stage, writes the swap script and starts it (Windows only).
// Refusals are failures with the text to show; data is whether it started.
Result<bool> _launch_exe_swapper(const QString& stage_folder, const std::string& version,
                                 const UpdateSystem& system);
// Starts the program itself with "--apply-update <stage> <install> [version]".
Result<bool> launch_updater_process(const QString& stage_folder, const std::string& version,
                                    const UpdateSystem& system);
// Picks the swap step or the runner for a staged update.
Result<bool> apply_update_and_restart(const QString& stage_folder, const UpdateInfo& info,
                                      const UpdateSystem& system);

}  // namespace vantrel::update
