/*
 * Hands a staged update to a process that can go on after this program quits: a generated Windows
 * command script, or the program's own executable in its apply mode. apply_update_and_restart
 * picks the route; both routes step through a lone wrapping folder, read the bundle manifest and
 * probe the install folder before they start anything. A refusal is a Failure with its text, while
 * a success carries a bool telling whether the process started. The script is built without
 * escaping, so its names and paths must pass their character checks before swap_script_text is
 * called.
 */
#include "update/update_application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <exception>

#include "core/config.h"
#include "core/json.h"
#include "core/value_rules.h"
#include "update/update_runner.h"

namespace vantrel::update {

namespace update_application_cpp {

// Hidden and system entries count too, so a hidden file beside a folder makes two entries. An
// empty list can mean an empty or an unreadable folder, and listed tells them apart. The name
// order makes picking the first .exe repeatable.
QFileInfoList stage_entries(const QString& folder, bool* listed = nullptr) {
  const QDir dir(folder);
  if (listed) *listed = dir.exists() && dir.isReadable();
  return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The archive's one top folder, or nothing.
QString single_inner_folder(const QString& folder) {
  bool listed = false;
  const QFileInfoList entries = stage_entries(folder, &listed);
  if (!listed || entries.size() != 1 || !entries.front().isDir()) return {};
  return entries.front().absoluteFilePath();
}

bool has_dir(const QString& stage, const char* name) {
  return QFileInfo(QDir(stage).filePath(QLatin1String(name))).isDir();
}

bool has_entry(const QString& stage, const QString& name) {
  // filePath("") gives the folder itself, which exists, so an empty name is refused first. The
  // name is empty when the running executable is not known.
  return !name.isEmpty() && QFileInfo::exists(QDir(stage).filePath(name));
}

bool holds_exe_file(const QString& stage) {
  for (const QFileInfo& entry : stage_entries(stage)) {
    if (entry.isFile() && entry.fileName().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) return true;
  }
  return false;
}

struct Bundle {
  bool incremental = false;
  QStringList deleted_files;
};

std::string quoted_entry(const std::string& entry) {
  return "'" + entry + "'";
}

// One file below the install folder, named exactly: `del` takes wildcards,
// and Windows drops a name's trailing dots and spaces, so "*", "." or "x\\."
// would name the folder itself (every file the update just copied).
bool safe_deleted_entry(const QString& entry) {
  if (entry.isEmpty() || entry.startsWith(QLatin1Char('\\'))) return false;
  // The tests go part by part: ".." ends in a dot, so an entry cannot climb out of the install
  // folder, and a doubled or trailing backslash leaves an empty part. lib\old.dll passes,
  // lib\..\old.dll stops at its second part.
  for (const QString& part : entry.split(QLatin1Char('\\'))) {
    if (part.isEmpty() || part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))) return false;
  }
  // The entry is written into the script, where these would be commands,
  // wildcards, a drive or a stream.
  for (const QChar c : entry) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("\"%!^&|<>*?:").contains(c)) return false;
  }
  return true;
}

// The bundle manifest's checks (swap steps 3 to 6): nothing is written
// before all of them pass.
Result<Bundle> read_bundle(const QString& stage, const std::string& current_version) {
  Bundle bundle;
  const QString path = QDir(stage).filePath(QStringLiteral("bundle_manifest.json"));
  Json manifest = Json::object();
  // A stage needs no manifest: without one the empty object stays, which means full mode and no
  // deletions. One that exists but cannot be read or parsed refuses the update.
  if (QFileInfo(path).isFile()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      return Failure{"Invalid update bundle manifest: " + file.errorString().toStdString()};
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    try {
      manifest = parse_json_or_throw(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
      return Failure{std::string("Invalid update bundle manifest: ") + e.what()};
    }
    if (!manifest.is_object()) manifest = Json::object();
  }
  std::string mode = to_lower(trim(to_text(json_member(manifest, "update_mode"))));
  if (mode.empty()) mode = "full";
  if (mode != "full" && mode != "incremental") return Failure{"Unsupported update bundle mode: " + mode};
  bundle.incremental = mode == "incremental";
  // Exact matching is the default: leaving the key out demands it, and it takes a present value
  // that is not truthy to turn it off.
  const bool exact = !manifest.contains("require_exact_from_version") || truthy(manifest["require_exact_from_version"]);
  if (bundle.incremental && exact) {
    const std::string from = trim(to_text(json_member(manifest, "from_version")));
    const std::string installed = trim(current_version);
    // Compared as text, so 1.2 and 1.2.0 differ here. A missing from_version refuses too, since an
    // incremental bundle builds on files that are already installed.
    if (from.empty() || from != installed) {
      return Failure{"This incremental update requires Vantrel " + (from.empty() ? "(unknown)" : from) + ", but " +
                     (installed.empty() ? "(unknown)" : installed) +
                     " is installed. Download and run the full Vantrel Setup instead."};
    }
  }
  const Json& deleted = json_member(manifest, "deleted_files");
  if (truthy(deleted)) {
    if (!deleted.is_array()) return Failure{"Invalid update bundle manifest: deleted_files is not a list"};
    for (const Json& item : deleted) {
      // Slashes are turned before the check, so lib/old.dll is judged and stored as lib\old.dll,
      // the form the script needs.
      const QString entry = QString::fromStdString(trim(to_text(item))).replace(QLatin1Char('/'), QLatin1Char('\\'));
      if (!safe_deleted_entry(entry)) {
        return Failure{"Unsafe deleted_files entry in update bundle: " + quoted_entry(entry.toStdString())};
      }
      bundle.deleted_files << entry;
    }
  }
  return Result<Bundle>::success(std::move(bundle));
}

Result<bool> write_test(const QString& install_dir) {
  const QString probe = QDir(install_dir).filePath(QStringLiteral("__update_write_test.tmp"));
  QFile file(probe);
  // Creating a file shows what the folder really allows; QFileInfo does not look at NTFS
  // permissions by default. Truncate lets a probe left by an earlier run be used again.
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("1", 1) == 1;
  file.close();
  QFile::remove(probe);
  if (!written) {
    return Failure{"Cannot write to install folder: " + QDir::toNativeSeparators(install_dir).toStdString() +
                   ". Run the app as Administrator or reinstall to a per-user folder."};
  }
  return Result<bool>::success(true);
}

// Text the script cannot hold as it is: quotes end its strings, "%" and "!"
// expand, and a line break starts a command of its own.
bool script_safe(const QString& text) {
  // An ampersand or a parenthesis passes: values sit inside the quotes of a set line and are read
  // back by delayed expansion, which comes after a line was parsed. Empty text passes as well,
  // because unused paths are empty.
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') || c == QLatin1Char('%') ||
        c == QLatin1Char('!')) {
      return false;
    }
  }
  return true;
}

QString native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// With bare line feeds cmd can miss the labels that goto and call jump to, hence the carriage
// returns.
void add_line(QByteArray& out, const QString& line) {
  out += line.toUtf8();
  out += "\r\n";
}

}  // namespace update_application_cpp

UpdateSystem current_update_system() {
  UpdateSystem system;
#ifdef Q_OS_WIN
  system.windows = true;
#endif
  // applicationFilePath needs an application object. Without one the path stays empty, which the
  // swap step answers with a Failure and the runner step with false.
  system.executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  system.current_version = config::get_current_version();
  system.data_folder = config::data_dir();
  system.updates_folder = updates_dir();
  system.version_file = config::installed_version_file();
  system.start = [](const QString& program, const QStringList& arguments, const QString& folder) {
    return QProcess::startDetached(program, arguments, folder);
  };
  return system;
}

// The script runs top to bottom: variables, waiting copy of the executable, swap of _internal,
// copy of the rest, deletions, data, version marker, cleanup, restart. HASEXEBACKUP, EXEWRITTEN,
// INTERNALSWAPPED and HADOLDINTERNAL record how far it came, so that :fail undoes just the steps
// that took place. A flag is therefore set after its step succeeded, not before.
QByteArray swap_script_text(const SwapScript& s) {
  using update_application_cpp::add_line;
  QByteArray out;
  // An empty value leaves the variable undefined, and it then reads as empty text, which the tests
  // of EXEDIR and DATASRC rely on. One arg() call fills both places, so a value is not searched
  // for place marks itself.
  const auto set = [&out](const char* name, const QString& value) {
    add_line(out, QStringLiteral("set \"%1=%2\"").arg(QLatin1String(name), value));
  };
  const QString log = QStringLiteral(">> \"!LOG!\" 2>&1");
  const auto lines = [&out](std::initializer_list<const char*> list) {
    for (const char* line : list) add_line(out, QString::fromUtf8(line));
  };
  lines({"@echo off", "setlocal EnableExtensions EnableDelayedExpansion"});
  set("SRC", s.src);
  set("DST", s.dst);
  set("APP", s.app);
  set("INSTALLDIR", s.install_dir);
  set("STAGE", s.stage);
  set("EXEDIR", s.exe_dir);
  set("DATASRC", s.data_src);
  set("USERDATA", s.user_data);
  set("LOG", s.log);
  set("FAIL", s.fail);
  set("VER", s.version);
  set("VERDIR", s.version_dir);
  set("VERFILE", s.version_file);
  set("EXEBACKUP", s.exe_backup);
  set("INTERNALBACKUP", s.internal_backup);
  set("HASEXEBACKUP", QStringLiteral("0"));
  set("EXEWRITTEN", QStringLiteral("0"));
  set("INTERNALSWAPPED", QStringLiteral("0"));
  set("HADOLDINTERNAL", QStringLiteral("0"));
  set("INCREMENTAL", s.incremental ? QStringLiteral("1") : QStringLiteral("0"));
  set("TRIES", QStringLiteral("0"));
  // The failure note is written before any installed file changes and deleted after success, so a
  // script that dies half way leaves it behind with the log's path inside. Windows keeps a running
  // program's file from being overwritten, hence the loop: 120 attempts with 119 pauses of about a
  // second, then :fail. A full update that brings its own _internal moves the old folder aside, so
  // no outdated files stay in it; an incremental one is copied over it.
  lines({
      "> \"!LOG!\" echo [apply_update] starting",
      "> \"!FAIL!\" echo !LOG!",
      ">> \"!LOG!\" echo [apply_update] src=!SRC!",
      ">> \"!LOG!\" echo [apply_update] dst=!DST!",
      ">> \"!LOG!\" echo [apply_update] waiting for app to exit...",
      "if not exist \"!VERDIR!\\\" mkdir \"!VERDIR!\" >> \"!LOG!\" 2>&1",
      "if exist \"!EXEBACKUP!\" del /f /q \"!EXEBACKUP!\" >> \"!LOG!\" 2>&1",
      "copy /y \"!DST!\" \"!EXEBACKUP!\" >> \"!LOG!\" 2>&1 && set \"HASEXEBACKUP=1\"",
      "",
      ":wait_copy",
      "copy /y \"!SRC!\" \"!DST!\" >> \"!LOG!\" 2>&1 && goto copied",
      "set /a TRIES+=1",
      "if !TRIES! geq 120 goto fail",
      "rem ping pauses also without a console, where timeout refuses to run",
      "ping -n 2 127.0.0.1 > nul 2>&1",
      "goto wait_copy",
      "",
      ":copied",
      "set \"EXEWRITTEN=1\"",
      ">> \"!LOG!\" echo [apply_update] overwritten ok",
      "if \"!EXEDIR!\"==\"\" goto after_exedir",
      "if \"!INCREMENTAL!\"==\"1\" goto copy_exedir",
      "if not exist \"!EXEDIR!\\_internal\\\" goto copy_exedir",
      "if exist \"!INTERNALBACKUP!\\\" rmdir /s /q \"!INTERNALBACKUP!\" >> \"!LOG!\" 2>&1",
      "if exist \"!INTERNALBACKUP!\\\" goto fail",
      "if not exist \"!INSTALLDIR!\\_internal\\\" goto internal_moved",
      "move \"!INSTALLDIR!\\_internal\" \"!INTERNALBACKUP!\" >> \"!LOG!\" 2>&1 || goto fail",
      "set \"HADOLDINTERNAL=1\"",
      ":internal_moved",
      "set \"INTERNALSWAPPED=1\"",
      ":copy_exedir",
      ">> \"!LOG!\" echo [apply_update] copying EXEDIR=!EXEDIR! to install dir",
      "set \"COPYFROM=!EXEDIR!\"",
      "set \"COPYTO=!INSTALLDIR!\"",
      "call :copy_tree || goto fail",
      "if \"!INTERNALSWAPPED!\"==\"1\" if not exist \"!INSTALLDIR!\\_internal\\\" goto fail",
      ":after_exedir",
  });
  // Deletions follow the program copy, so a listed name goes even if the bundle delivered it too.
  // Their result is logged but does not lead to :fail. Entries are pasted into the command text,
  // which is why read_bundle checks their characters.
  for (const QString& entry : s.deleted_files) {
    add_line(out, QStringLiteral("if exist \"!INSTALLDIR!\\%1\" del /f /q \"!INSTALLDIR!\\%1\" ").arg(entry) + log);
  }
  // A version marker that cannot be written is logged, and the update still counts as done. (goto)
  // leaves the batch context before del removes the script, so cmd does not go on reading a
  // deleted file. In :fail the new _internal must be gone before the old one returns, because move
  // would otherwise put it inside the existing folder. robocopy's exit codes below 8 are forms of
  // success, so its limit is 8 where xcopy's is 1.
  lines({
      "if \"!DATASRC!\"==\"\" goto after_datasrc",
      ">> \"!LOG!\" echo [apply_update] copying DATASRC=!DATASRC! to USERDATA=!USERDATA!",
      "if not exist \"!USERDATA!\\\" mkdir \"!USERDATA!\" >> \"!LOG!\" 2>&1",
      "set \"COPYFROM=!DATASRC!\"",
      "set \"COPYTO=!USERDATA!\"",
      "call :copy_tree || goto fail",
      ":after_datasrc",
      "(> \"!VERFILE!\" echo !VER!) || goto version_failed",
      ">> \"!LOG!\" echo [apply_update] wrote version !VER!",
      "goto version_done",
      ":version_failed",
      ">> \"!LOG!\" echo [apply_update] failed to write version marker",
      ":version_done",
      "del /f /q \"!FAIL!\" > nul 2>&1",
      "if exist \"!INTERNALBACKUP!\\\" rmdir /s /q \"!INTERNALBACKUP!\" >> \"!LOG!\" 2>&1",
      "if exist \"!EXEBACKUP!\" del /f /q \"!EXEBACKUP!\" >> \"!LOG!\" 2>&1",
      "if exist \"!STAGE!\\\" rmdir /s /q \"!STAGE!\" >> \"!LOG!\" 2>&1",
      "start \"\" \"!APP!\"",
      "(goto) 2> nul & del /f /q \"%~f0\"",
      "",
      ":fail",
      ">> \"!LOG!\" echo [apply_update] failed to overwrite target exe (permissions?)",
      "if not \"!INTERNALSWAPPED!\"==\"1\" goto fail_exe",
      "if exist \"!INSTALLDIR!\\_internal\\\" rmdir /s /q \"!INSTALLDIR!\\_internal\" >> \"!LOG!\" 2>&1",
      "if exist \"!INSTALLDIR!\\_internal\\\" goto fail_exe",
      "if not \"!HADOLDINTERNAL!\"==\"1\" goto fail_exe",
      "if not exist \"!INTERNALBACKUP!\\\" goto fail_exe",
      "move \"!INTERNALBACKUP!\" \"!INSTALLDIR!\\_internal\" >> \"!LOG!\" 2>&1",
      ":fail_exe",
      "if not \"!EXEWRITTEN!\"==\"1\" goto fail_cleanup",
      "if not \"!HASEXEBACKUP!\"==\"1\" goto fail_cleanup",
      "if exist \"!EXEBACKUP!\" copy /y \"!EXEBACKUP!\" \"!DST!\" >> \"!LOG!\" 2>&1",
      ":fail_cleanup",
      "if exist \"!EXEBACKUP!\" del /f /q \"!EXEBACKUP!\" >> \"!LOG!\" 2>&1",
      ">> \"!LOG!\" echo [apply_update] restarting original app",
      "start \"\" \"!APP!\"",
      ">> \"!LOG!\" echo [apply_update] leaving stage and script for debugging",
      "exit /b 0",
      "",
      "rem Copies the tree COPYFROM over COPYTO; exit code 1 on failure.",
      ":copy_tree",
      "where robocopy > nul 2>&1 || goto copy_tree_xcopy",
      "robocopy \"!COPYFROM!\" \"!COPYTO!\" /E /COPY:DAT /R:3 /W:1 /NP /NFL /NDL /NJH /NJS >> \"!LOG!\" 2>&1",
      "if errorlevel 8 exit /b 1",
      "exit /b 0",
      ":copy_tree_xcopy",
      "xcopy \"!COPYFROM!\\*\" \"!COPYTO!\\\" /E /I /Y /H >> \"!LOG!\" 2>&1",
      "if errorlevel 1 exit /b 1",
      "exit /b 0",
  });
  return out;
}

Result<bool> _launch_exe_swapper(const QString& stage_folder, const std::string& version,
                                 const UpdateSystem& system) {
  namespace a = update_application_cpp;
  if (!system.windows) return Failure{"EXE update is only supported on Windows"};
  const QString outer = QFileInfo(stage_folder).absoluteFilePath();
  QString stage = outer;
  const QString inner = a::single_inner_folder(outer);
  // The lone folder is entered when it looks like a bundle itself: 1.4.0/Vantrel/exe_folder makes
  // Vantrel the stage. Otherwise the outer folder stays the stage.
  if (!inner.isEmpty() && (a::has_dir(inner, "exe_folder") || a::has_dir(inner, "data_folder") ||
                           a::has_entry(inner, QStringLiteral("update.exe")) || a::holds_exe_file(inner))) {
    stage = inner;
  }
  const Result<a::Bundle> bundle = a::read_bundle(stage, system.current_version);
  if (!bundle) return Failure{bundle.error};
  if (system.executable.isEmpty()) return Failure{"Cannot determine target EXE (not running frozen)"};
  const QFileInfo target(system.executable);
  const QString target_name = target.fileName();
  const QString install_dir = target.absolutePath();

  // The folder to copy whole over the install folder. exe_folder wins over a stage that holds the
  // target's name directly; if neither is there, this stays empty and the script replaces the
  // executable alone.
  QString exe_src;
  if (a::has_dir(stage, "exe_folder")) {
    exe_src = QDir(stage).filePath(QStringLiteral("exe_folder"));
  } else if (a::has_entry(stage, target_name)) {
    exe_src = stage;
  }
  const QString data_src = a::has_dir(stage, "data_folder") ? QDir(stage).filePath(QStringLiteral("data_folder")) : QString();
  // The first existing path wins, and inside exe_src the target's own name comes before
  // update.exe. A stage holding nothing but update.exe has no exe_src and is matched by the
  // candidates added last.
  QStringList candidates;
  if (!exe_src.isEmpty()) {
    candidates << QDir(exe_src).filePath(target_name) << QDir(exe_src).filePath(QStringLiteral("update.exe"));
  }
  candidates << QDir(stage).filePath(QStringLiteral("update.exe")) << QDir(stage).filePath(target_name);
  QString staged_exe;
  for (const QString& candidate : candidates) {
    if (QFileInfo::exists(candidate)) {
      staged_exe = candidate;
      break;
    }
  }
  if (staged_exe.isEmpty()) {
    // Finds a program under another name: the first .exe in name order is taken, and the script
    // copies it to the target's name.
    for (const QFileInfo& entry : a::stage_entries(exe_src.isEmpty() ? stage : exe_src)) {
      if (entry.isFile() && entry.fileName().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        staged_exe = entry.absoluteFilePath();
        break;
      }
    }
  }
  if (staged_exe.isEmpty()) return Failure{"Staged EXE not found"};
  const Result<bool> writable = a::write_test(install_dir);
  if (!writable) return Failure{writable.error};

  const QString ver = QString::fromStdString(version);
  SwapScript script;
  script.src = a::native(staged_exe);
  script.dst = a::native(target.absoluteFilePath());
  script.app = script.dst;
  script.install_dir = a::native(install_dir);
  script.stage = a::native(outer);
  script.exe_dir = exe_src.isEmpty() ? QString() : a::native(exe_src);
  script.data_src = data_src.isEmpty() ? QString() : a::native(data_src);
  script.user_data = a::native(system.data_folder);
  // Up to the version check below, these lines just build strings, so an unsuitable version has
  // named no file on disk yet.
  script.log = a::native(QDir(system.updates_folder).filePath(QStringLiteral("apply_update_%1.log").arg(ver)));
  script.fail = a::native(QDir(system.updates_folder).filePath(QLatin1String(UPDATE_FAILURE_NOTE_NAME)));
  script.version = ver;
  script.version_dir = a::native(QFileInfo(system.version_file).absolutePath());
  script.version_file = a::native(system.version_file);
  script.exe_backup = script.dst + QStringLiteral(".vantrel-old");
  // Beside the folder it replaces, so moving it away and back is a rename and not a copy of the
  // whole tree.
  script.internal_backup = a::native(QDir(install_dir).filePath(QStringLiteral("_internal.vantrel-old")));
  script.incremental = bundle.data.incremental;
  script.deleted_files = bundle.data.deleted_files;
  if (!is_plain_version_name(version)) return Failure{"Cannot write the update script for: " + version};
  // app is left out because it equals dst, and deleted_files passed its own check in read_bundle.
  // A path field added to SwapScript belongs in this list too.
  for (const QString& path : {script.src, script.dst, script.install_dir, script.stage, script.exe_dir,
                              script.data_src, script.user_data, script.log, script.fail, script.version_dir,
                              script.version_file, script.exe_backup, script.internal_backup}) {
    if (!a::script_safe(path)) return Failure{"Cannot write the update script for: " + path.toStdString()};
  }

  if (!QDir().mkpath(system.updates_folder)) {
    return Failure{"could not create " + a::native(system.updates_folder).toStdString()};
  }
  QDir().mkpath(QFileInfo(system.version_file).absolutePath());
  const QString script_path = QDir(system.updates_folder).filePath(QStringLiteral("apply_update_%1.cmd").arg(ver));
  QFile file(script_path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return Failure{"could not write " + script_path.toStdString() + ": " + file.errorString().toStdString()};
  }
  const QByteArray text = swap_script_text(script);
  // QFile buffers, so a full disk may show no earlier than at flush. Without this test cmd could
  // run a script cut off in the middle, without its rollback part.
  if (file.write(text) != text.size() || !file.flush()) {
    return Failure{"could not write " + script_path.toStdString() + ": " + file.errorString().toStdString()};
  }
  file.close();
#ifdef Q_OS_WIN
  const QStringList arguments{QStringLiteral("/c"), a::native(script_path)};
  QProcess quiet;
  quiet.setProgram(QStringLiteral("cmd"));
  quiet.setArguments(arguments);
  quiet.setWorkingDirectory(system.updates_folder);
  // The script has to outlive this program and show no window. Its own process group keeps a
  // Ctrl+C meant for this program from reaching it.
  quiet.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
    args->flags |= 0x08000000 /* CREATE_NO_WINDOW */ | 0x00000008 /* DETACHED_PROCESS */ |
                   0x00000200 /* CREATE_NEW_PROCESS_GROUP */;
  });
  if (quiet.startDetached()) return Result<bool>::success(true);
  // A second try without the special flags. If that fails too, data is false and the written
  // script stays in the updates folder.
  return Result<bool>::success(QProcess::startDetached(QStringLiteral("cmd"), arguments, system.updates_folder));
#else
  // The command interpreter exists on Windows alone.
  return Result<bool>::success(false);
#endif
}

Result<bool> launch_updater_process(const QString& stage_folder, const std::string& version,
                                    const UpdateSystem& system) {
  namespace a = update_application_cpp;
  if (system.executable.isEmpty() || !system.start) return Result<bool>::success(false);
  const QString install_dir = QFileInfo(system.executable).absolutePath();
  QString stage = QFileInfo(stage_folder).absoluteFilePath();
  const QString inner = a::single_inner_folder(stage);
  if (!inner.isEmpty()) stage = inner;
  // The runner copies the stage as it is: a Windows bundle's parts must not
  // land literally in the install folder and pass for installed.
  const Result<a::Bundle> bundle = a::read_bundle(stage, system.current_version);
  if (!bundle) return Failure{bundle.error};
  if (!bundle.data.deleted_files.isEmpty()) {
    return Failure{"This update removes files (deleted_files), which the update runner cannot apply"};
  }
  if (a::has_dir(stage, "data_folder")) {
    return Failure{"This update holds data_folder, which the update runner cannot apply"};
  }
  const Result<bool> writable = a::write_test(install_dir);
  if (!writable) return Failure{writable.error};
  if (a::has_dir(stage, "exe_folder")) stage = QDir(stage).filePath(QStringLiteral("exe_folder"));
  // The arguments go by position. The version comes last, so leaving out a blank one shifts
  // nothing.
  QStringList arguments{QLatin1String(APPLY_UPDATE_SWITCH), stage, install_dir};
  if (!trim(version).empty()) arguments << QString::fromStdString(trim(version));
  return Result<bool>::success(system.start(system.executable, arguments, install_dir));
}

Result<bool> apply_update_and_restart(const QString& stage_folder, const UpdateInfo& info,
                                      const UpdateSystem& system) {
  namespace a = update_application_cpp;
  const std::string kind = package_kind(info);
  if (system.windows) {
    QString stage = stage_folder;
    const QString inner = a::single_inner_folder(stage_folder);
    if (!inner.isEmpty()) stage = inner;
    const QString target_name = QFileInfo(system.executable).fileName();
    // On Windows the contents decide along with the kind: a zip that holds update.exe, exe_folder
    // or the program's own file name needs the swap script. Other stages fall through to the
    // runner.
    const bool payload = kind == "exe" || a::has_entry(stage, QStringLiteral("update.exe")) ||
                         a::has_dir(stage, "exe_folder") || a::has_entry(stage, target_name);
    if (payload) return _launch_exe_swapper(stage_folder, info.latest_version, system);
  }
  // On Windows kind exe has already returned above. Elsewhere the swap step's first check turns
  // this call into a Failure with a text to show.
  if (kind == "exe") return _launch_exe_swapper(stage_folder, info.latest_version, system);
  return launch_updater_process(stage_folder, info.latest_version, system);
}

}  // namespace vantrel::update
