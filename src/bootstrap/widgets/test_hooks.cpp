/*
 * Test hooks driven by environment variables, each of which returns without effect when its
 * variable is unset. The dialog closer and the delayed quit leave timers behind that work from the
 * event loop, while the splash hold blocks its caller and turns the loop itself.
 */
#include "bootstrap/widgets/test_hooks.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel::bootstrap {

namespace test_hooks_cpp {

// The callers take 0 as off. The largest bound passed, one hour in milliseconds, fits an int.
int env_ms(const char* name) {
  return static_cast<int>(env_int(name, 0, 0, 3'600'000));
}

QString dialog_text(QDialog* dialog) {
  // A message box gives its main text alone; other dialogs give their non-blank labels, nested
  // ones included.
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->text();
  QStringList parts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().trimmed().isEmpty()) parts << label->text();
  }
  return parts.join(QLatin1String(" | "));
}

}  // namespace test_hooks_cpp

void apply_test_sites_file() {
  const QString path = qEnvironmentVariable(TEST_SITES_FILE_ENV).trimmed();
  if (!path.isEmpty()) config::set_sites_file(path);
}

void install_test_dialog_closer(QApplication& app) {
  const int every = test_hooks_cpp::env_ms(TEST_AUTO_CLOSE_DIALOGS_ENV);
  if (every <= 0) return;
  // A timer also fires inside the nested event loop of a modal dialog, where the code that opened
  // it is waiting.
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, &app, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
      // Both values go into one arg call, so a "%2" in a title is not replaced. Line breaks become
      // spaces to keep one output line per dialog.
      const QString line =
          QStringLiteral("vantrel-test-hook: closed dialog '%1': %2\n")
              .arg(dialog->windowTitle(), test_hooks_cpp::dialog_text(dialog).replace('\n', ' '));
      // Written and flushed before the reject, so the line is out whatever the reject sets off.
      std::fputs(line.toUtf8().constData(), stderr);
      std::fflush(stderr);
      dialog->reject();
    }
  });
  timer->start(every);
}

void hold_splash_for_test(QApplication& app) {
  const int hold = test_hooks_cpp::env_ms(TEST_SPLASH_HOLD_ENV);
  if (hold <= 0) return;
  const QDeadlineTimer until(hold);
  while (!until.hasExpired()) {
    app.processEvents();
    // The pause keeps the loop from spinning; a hold of 1000 ms makes at most about 50 rounds.
    QThread::msleep(20);
  }
}

void schedule_test_quit(QApplication& app, QObject* owner) {
  const int after = test_hooks_cpp::env_ms(TEST_QUIT_AFTER_ENV);
  if (after <= 0) return;
  // With `owner` as context, the quit is dropped if `owner` is destroyed first.
  QTimer::singleShot(after, owner, [&app] {
    std::fputs("vantrel-test-hook: quitting\n", stderr);
    std::fflush(stderr);
    app.quit();
  });
}

}  // namespace vantrel::bootstrap
