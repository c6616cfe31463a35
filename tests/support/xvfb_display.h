#pragma once
// A virtual X display of the test's own: Xvfb on a free display number
// (Xvfb picks it and names it through -displayfd), killed by its process id
// when the fixture goes. Also the X helpers the capture tests need: a shown
// window of a given title, and this process's ffmpeg children.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <unistd.h>

#include <memory>
#include <vector>

namespace vantrel::test {

class XvfbDisplay {
 public:
  // Empty display() when Xvfb is missing or did not come up.
  explicit XvfbDisplay(const QString& size = QStringLiteral("1280x720x24")) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!process_->waitForStarted(5'000)) return;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && clock.elapsed() < 10'000 && process_->state() == QProcess::Running) {
      (void)process_->waitForReadyRead(200);
      out += process_->readAllStandardOutput();
    }
    const QString number = QString::fromLatin1(out).trimmed();
    if (!number.isEmpty()) display_ = QLatin1Char(':') + number;
  }
  ~XvfbDisplay() {
    for (auto& helper : helpers_) stop(*helper);
    if (process_) stop(*process_);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  QString display() const { return display_; }

  // Shows an X window with that title (xmessage) and answers its X11 id, 0
  // when it could not be shown.
  quint64 show_window(const QString& title) {
    const QString xmessage = QStandardPaths::findExecutable(QStringLiteral("xmessage"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (display_.isEmpty() || xmessage.isEmpty() || xwininfo.isEmpty()) return 0;
    const auto start = [&] {
      auto helper = std::make_unique<QProcess>();
      helper->start(xmessage, {QStringLiteral("-display"), display_, QStringLiteral("-title"), title,
                               QStringLiteral("-geometry"), QStringLiteral("640x360+20+20"), title});
      const bool started = helper->waitForStarted(5'000);
      helpers_.push_back(std::move(helper));
      return started;
    };
    if (!start()) return 0;
    int starts = 1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15'000) {
      QProcess info;
      info.start(xwininfo, {QStringLiteral("-display"), display_, QStringLiteral("-name"), title});
      if (info.waitForFinished(2'000) && info.exitCode() == 0) {
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-fA-F]+)"))
                                               .match(QString::fromLatin1(info.readAllStandardOutput()));
        bool ok = false;
        const quint64 value = id.captured(1).toULongLong(&ok, 16);
        if (ok && value) return value;
      }
      last_error_ = QString::fromLocal8Bit(info.readAllStandardError()).trimmed();
      // On a busy machine xmessage now and then quits at once; the wait
      // reaps it, and it is started again.
      QProcess& helper = *helpers_.back();
      if (helper.waitForFinished(100)) {
        last_error_ += QStringLiteral(" | xmessage quit (") + QString::number(helper.exitCode()) +
                       QStringLiteral("): ") + QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
        if (starts++ == 3 || !start()) return 0;
      }
    }
    last_error_ += QStringLiteral(" | xmessage: ") + QString::fromLocal8Bit(helpers_.back()->readAllStandardError());
    return 0;
  }
  // What the window helpers last said when a window did not show.
  QString last_error() const { return last_error_; }

 private:
  static void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    (void)process.waitForFinished(5'000);
  }

  std::unique_ptr<QProcess> process_;
  std::vector<std::unique_ptr<QProcess>> helpers_;
  QString display_;
  QString last_error_;
};

// The ids of this process's running ffmpeg children.
inline std::vector<qint64> ffmpeg_children() {
  std::vector<qint64> pids;
  const qint64 self = static_cast<qint64>(::getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromLatin1(stat.readAll());
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (close < 0 || !text.mid(0, close).endsWith(QLatin1String("(ffmpeg"))) continue;
    const QStringList rest = text.mid(close + 2).split(QLatin1Char(' '));
    // After the name: state, then the parent's id; a zombie is no longer running.
    if (rest.size() > 1 && rest[0] != QLatin1String("Z") && rest[1].toLongLong() == self) pids.push_back(pid);
  }
  return pids;
}

}  // namespace vantrel::test
