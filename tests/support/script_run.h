#pragma once
// Runs a program, or one of the scripts under scripts/, and keeps its exit
// code and its output (both channels).
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantrel::test {

struct ScriptRun {
  int code = -1;  // -1 when it did not end within a minute
  QString out;
};

inline ScriptRun run_program(const QString& path, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(path, args);
  if (!p.waitForFinished(60000)) return {};
  return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

inline ScriptRun run_script(const QString& name, const QStringList& args) {
  return run_program(QStringLiteral(VANTREL_SOURCE_DIR "/scripts/") + name, args);
}

}  // namespace vantrel::test
