#include "update/update_runner.h"

#include "core/result.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include "core/config.h"
#include "core/runtime_assets.h"

namespace vantrel::update {

namespace update_runner_cpp {

std::string text(const QString& s) {
  return s.toStdString();
}

// Removes a file, a link (never what it points to) or a folder with its
// content; what cannot be removed shows up when the copy fails.
void remove_entry(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || info.isFile()) {
    QFile::remove(path);
  } else if (info.isDir()) {
    QDir(path).removeRecursively();
  } else if (info.exists()) {
    QFile::remove(path);
  }
}

bool entry_exists(const QFileInfo& info) {
  return info.exists() || info.isSymLink();
}

void copy_file(const QString& from, const QString& to, std::vector<std::string>& errors) {
  const QFileInfo source(from);
  if (!source.isFile()) {
    errors.push_back("not a regular file: " + text(from));
    return;
  }
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile in(from);
  if (!in.copy(to)) {
    errors.push_back("cannot copy " + text(from) + " to " + text(to) + ": " + text(in.errorString()));
    return;
  }
  QFile out(to);
  if (out.open(QIODevice::ReadWrite)) {
    out.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    out.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
  }
}

// Links are followed, as the stage is a plain unpacked package; a folder
// met twice (a link loop) is copied once.
void copy_tree(const QString& from, const QString& to, QSet<QString>& seen,
               std::vector<std::string>& errors) {
  const QString canonical = QFileInfo(from).canonicalFilePath();
  if (canonical.isEmpty() || seen.contains(canonical)) {
    if (canonical.isEmpty()) errors.push_back("cannot read " + text(from));
    return;
  }
  seen.insert(canonical);
  if (!QDir().mkpath(to)) {
    errors.push_back("cannot create " + text(to));
    return;
  }
  const QDir dir(from);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString dest = to + QLatin1Char('/') + entry.fileName();
    if (entry.isDir()) {
      copy_tree(entry.filePath(), dest, seen, errors);
    } else {
      copy_file(entry.filePath(), dest, errors);
    }
  }
  seen.remove(canonical);
}

QString safe_version_name(const QString& version) {
  QString out;
  for (QChar c : version) {
    out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                   c == QLatin1Char('_')
               ? c
               : QLatin1Char('_');
  }
  return out;
}

void write_text(const QString& path, const QString& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(content.toUtf8());
  file.commit();
}

void record_failure(const QString& stage, const QString& target, const QString& version, int attempts,
                    const ApplyOutcome& last) {
  const QString log = update_runner_log_file(version);
  QString lines;
  lines += QStringLiteral("[apply_update] runner started ") +
           QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char('\n');
  lines += QStringLiteral("[apply_update] stage=") + stage + QLatin1Char('\n');
  lines += QStringLiteral("[apply_update] target=") + target + QLatin1Char('\n');
  lines += QStringLiteral("[apply_update] failed after %1 attempt(s); last attempt:\n").arg(attempts);
  for (const std::string& error : last.errors) {
    lines += QStringLiteral("[apply_update]   ") + QString::fromStdString(error) + QLatin1Char('\n');
  }
  lines += QStringLiteral("[apply_update] version not recorded; leaving stage for debugging\n");
  write_text(log, lines);
  write_text(update_failure_note_file(), log);
}

// Not waited for: the runner ends while the program runs on.
void start_program(const QString& program, const QString& folder) {
  if (program.isEmpty() || !QProcess::startDetached(program, {}, folder))
    qWarning("update runner: cannot start %s again", qPrintable(program.isEmpty() ? QStringLiteral("the program") : program));
}

}  // namespace update_runner_cpp

QString running_program(const char* argv0) {
  QString program = executable_path();
  if (program.isEmpty() && argv0 && *argv0) {
    const QString given = QString::fromLocal8Bit(argv0);
    program = given.contains(QLatin1Char('/')) ? QFileInfo(given).absoluteFilePath()
                                               : QStandardPaths::findExecutable(given);
  }
  return program;
}

QString updates_dir() {
  return config::data_dir() + QStringLiteral("/updates");
}

QString update_failure_note_file() {
  return updates_dir() + QLatin1Char('/') + QLatin1String(UPDATE_FAILURE_NOTE_NAME);
}

QString update_runner_log_file(const QString& version) {
  const QString name = update_runner_cpp::safe_version_name(version.trimmed());
  return updates_dir() + QStringLiteral("/apply_update") +
         (name.isEmpty() ? QString() : QLatin1Char('_') + name) + QStringLiteral(".log");
}

ApplyOutcome apply_update(const QString& stage_dir, const QString& target_dir) {
  namespace u = update_runner_cpp;
  ApplyOutcome outcome;
  try {
    const QFileInfo stage(stage_dir);
    const QFileInfo target(target_dir);
    if (!stage.isDir() || !target.isDir()) {
      outcome.retryable = false;
      if (!stage.isDir()) outcome.errors.push_back("the stage is not a folder: " + u::text(stage_dir));
      if (!target.isDir())
        outcome.errors.push_back("the install folder is not a folder: " + u::text(target_dir));
      return outcome;
    }
    const QFileInfoList entries = QDir(stage_dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const QString dest = QDir(target_dir).filePath(entry.fileName());
      const QFileInfo old(dest);
      // A package made on Windows carries no execute bits: the program it
      // replaces was executable, and so is its successor.
      const QFileDevice::Permissions executable =
          old.isFile() ? old.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                                              QFileDevice::ExeOther)
                       : QFileDevice::Permissions();
      if (u::entry_exists(old)) u::remove_entry(dest);
      if (entry.isDir()) {
        QSet<QString> seen;
        u::copy_tree(entry.filePath(), dest, seen, outcome.errors);
      } else {
        u::copy_file(entry.filePath(), dest, outcome.errors);
        if (executable && QFileInfo(dest).isFile()) QFile::setPermissions(dest, QFile::permissions(dest) | executable);
      }
    }
  } catch (const std::exception& e) {
    outcome.errors.push_back(std::string("copy failed: ") + e.what());
  } catch (...) {
    outcome.errors.push_back("copy failed");
  }
  outcome.ok = outcome.errors.empty();
  return outcome;
}

namespace update_runner_cpp {

int apply_from_cli(const QStringList& args, const RunnerOptions& options) {
  namespace u = update_runner_cpp;
  const QString stage = QFileInfo(args.at(1)).absoluteFilePath();
  const QString target = QFileInfo(args.at(2)).absoluteFilePath();
  const QString version = args.size() > 3 ? args.at(3).trimmed() : QString();
  // Named before the copy: once the new executable replaced the running one,
  // the system names this process's file as deleted.
  const QString program = options.program.isEmpty() ? running_program(nullptr) : options.program;

  ApplyOutcome last;
  int attempts = 0;
  const int limit = std::max(1, options.attempts);
  while (attempts < limit) {
    ++attempts;
    if (options.pause) {
      options.pause(attempts, options.pause_ms);
    } else if (options.pause_ms > 0) {
      QThread::msleep(static_cast<unsigned long>(options.pause_ms));
    }
    last = apply_update(stage, target);
    if (last.ok || !last.retryable) break;
  }
  if (!last.ok) {
    u::record_failure(stage, target, version, attempts, last);
    u::start_program(program, target);
    return RUNNER_EXIT_FAILED;
  }
  if (!version.isEmpty()) (void)config::set_installed_version(version.toStdString());
  u::remove_entry(stage);
  // A note left by an earlier failed try would now report this one wrongly.
  QFile::remove(update_failure_note_file());
  u::start_program(program, target);
  return RUNNER_EXIT_OK;
}

}  // namespace update_runner_cpp

int run_from_cli(const QStringList& args, const RunnerOptions& options) {
  if (args.size() < 3) return RUNNER_EXIT_USAGE;
  const Result<int> ran = capture("update runner", [&] { return update_runner_cpp::apply_from_cli(args, options); });
  return ran.ok ? ran.data : RUNNER_EXIT_FAILED;
}

}  // namespace vantrel::update
