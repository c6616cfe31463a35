#include "ui/notices/public_messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QThread>

#include "auth/token_auth.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "desktop_api/public_messages.h"
#include "ui/main_window.h"
#include "ui/main_window_shell_widgets.h"

namespace vantrel {

namespace main_window_public_messages_cpp {

void hide_bar(ShellWidgets& w) {
  if (w.pubmsg_bar) w.pubmsg_bar->hide();
}

}  // namespace main_window_public_messages_cpp

MainWindowPublicMessages::MainWindowPublicMessages(MainWindow& window) : window_(window) {}

void MainWindowPublicMessages::_check_public_messages() {
  ++checks_asked_;
  std::string token;
  token =
      QString::fromStdString(general_settings::get_desktop_token(window_.store())).trimmed().toStdString();
  if (token.empty()) {
    main_window_public_messages_cpp::hide_bar(window_.shell_widgets());
    return;
  }
  if (thread_ && thread_->isRunning()) return;
  std::string base;
  base = site_base_ ? site_base_() : auth::get_auth_base_url();
  const std::string url = public_messages::desktop_public_messages_url(base, Json(0));
  if (url.empty()) return;

  // The window waits for its tracked workers before it goes, so posting to
  // it from the worker is safe; the delivery is dropped once it is gone.
  MainWindow* window = &window_;
  QThread* worker = QThread::create([url, token, window] {
    QThread* self = QThread::currentThread();
    const auto stop = [self] { return self->isInterruptionRequested(); };
    Result<Json> result = Failure{"not run"};
    if (!capture("PublicMessagesThread.run",
                 [&] { result = public_messages::fetch_public_messages(url, token, stop); }))
      result = Failure{"the public messages request failed"};
    // A worker asked to stop says nothing.
    if (stop()) return;
    QMetaObject::invokeMethod(
        window,
        [window, result] {
          if (result.ok) {
            window->public_messages()._on_public_messages_fetched(result.data);
          } else {
            window->public_messages()._on_public_messages_failed(result.error);
          }
        },
        Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("PublicMessagesThread"));
  worker->setParent(&window_);
  thread_ = worker;
  window_.track_background_thread(worker, {}, WORKER_SLOT);
  worker->start();
}

void MainWindowPublicMessages::_on_public_messages_fetched(const Json& messages) {
  ShellWidgets& w = window_.shell_widgets();
  if (!messages.is_array()) {
    main_window_public_messages_cpp::hide_bar(w);
    return;
  }
  const qint64 now = now_us_ ? now_us_() : QDateTime::currentMSecsSinceEpoch() * 1000;
  const public_messages::PublicMessagesLine line = public_messages::compose_public_messages(messages, now);
  if (!line.visible) {
    if (w.pubmsg_label) w.pubmsg_label->clear();
    main_window_public_messages_cpp::hide_bar(w);
    return;
  }
  if (w.pubmsg_label) {
    w.pubmsg_label->setTextFormat(line.rich ? Qt::RichText : Qt::PlainText);
    w.pubmsg_label->setText(line.text);
  }
  if (w.pubmsg_bar) w.pubmsg_bar->show();
}

void MainWindowPublicMessages::_on_public_messages_failed(const std::string& error) {
  if (!diagnostic_traces_enabled({"VANTREL_AUTH_TRACE"})) return;
  QDir().mkpath(config::diag_dir());
  const QString path = config::diag_dir() + QStringLiteral("/public_messages.log");
  ensure_diagnostic_log_header(path, "auth_public");
  QFile file(path);
  if (!file.open(QIODevice::Append)) return;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  file.write((stamp + QLatin1Char(' ') + QString::fromStdString(error) + QLatin1Char('\n')).toUtf8());
}

}  // namespace vantrel
