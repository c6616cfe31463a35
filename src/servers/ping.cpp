/*
 * Runs the system's ping command once in a child process and reads success from its exit code
 * alone, with one time budget covering both launch and run.
 */
#include "servers/ping.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/value_rules.h"

namespace vantrel {

QStringList ping_arguments(std::string_view host, int timeout_ms) {
  const std::string h = trim(host);
  if (h.empty() || h.front() == '-') return {};
#ifdef Q_OS_WIN
  return {"-n", "1", "-w", QString::number(timeout_ms), to_qstring(h)};
#else
  // Whole seconds, at least 1: 400 and 700 ms both give 1, 1500 ms gives 2.
  const long seconds = std::max(1L, std::lround(static_cast<double>(timeout_ms) / 1000.0));
  return {"-c", "1", "-W", QString::number(seconds), to_qstring(h)};
#endif
}

PingResult ping_host(std::string_view host, int timeout_ms) {
  const QStringList arguments = ping_arguments(host, timeout_ms);
  if (arguments.isEmpty()) return {};
  QProcess process;
  // The host is one argument of its own and no shell runs.
  process.setProgram("ping");
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer elapsed;
  elapsed.start();
  process.start();
  if (!process.waitForStarted(std::max(1000, timeout_ms + 500))) return {};
  // What the launch used is taken off the budget: a timeout of 700 allows 1200 ms in all, so a
  // launch of 200 leaves 1000.
  const int limit = std::max(1000, timeout_ms + 500) - static_cast<int>(elapsed.elapsed());
  if (!process.waitForFinished(std::max(0, limit))) {
    process.kill();
    // Lets the killed process end before the QProcess is destroyed.
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return {true, elapsed.elapsed()};
}

}  // namespace vantrel
