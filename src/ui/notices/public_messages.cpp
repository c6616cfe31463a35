/*
 * Runs one fetch of the site's messages at a time on a worker thread and shows or hides the bar by
 * what comes back. The worker only fetches; its result is posted through the context object, so
 * the label, the bar and the log are handled on the thread that object lives in. A stored token is
 * the precondition: without one the bar is hidden and nothing is requested. A failed fetch leaves
 * the bar as it was.
 */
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
#include "ui/common/background_threads.h"
#include "ui/common/shell_widgets.h"

namespace vantrel {

PublicMessages::PublicMessages(Dependencies deps) : deps_(std::move(deps)) {}

void PublicMessages::hide_bar() {
  if (QWidget* bar = deps_.widgets.pubmsg_bar) bar->hide();
}

void PublicMessages::_check_public_messages() {
  ++checks_asked_;
  std::string token;
  token = QString::fromStdString(general_settings::get_desktop_token(deps_.store)).trimmed().toStdString();
  if (token.empty()) {
    hide_bar();
    return;
  }
  // A check asked for while a worker runs is dropped, not queued. The pointer turns null once its
  // thread is deleted, so a finished worker does not block the next check.
  if (thread_ && thread_->isRunning()) return;
  std::string base;
  base = site_base_ ? site_base_() : auth::get_auth_base_url();
  const std::string url = public_messages::desktop_public_messages_url(base, Json(0));
  if (url.empty()) return;

  // The owner waits for its tracked workers before it goes; the delivery
  // is dropped once this is gone.
  QPointer<QObject> context(&context_);
  QThread* worker = QThread::create([this, url, token, context] {
    QThread* self = QThread::currentThread();
    const auto stop = [self] { return self->isInterruptionRequested(); };
    Result<Json> result = Failure{"not run"};
    if (!capture("PublicMessagesThread.run",
                 [&] { result = public_messages::fetch_public_messages(url, token, stop); }))
      result = Failure{"the public messages request failed"};
    // A worker asked to stop says nothing.
    if (stop() || !context) return;
    // The result is captured by copy, because the worker's own variables are gone by the time the
    // queued call runs.
    QMetaObject::invokeMethod(
        context.data(),
        [this, result] {
          if (result.ok) {
            _on_public_messages_fetched(result.data);
          } else {
            _on_public_messages_failed(result.error);
          }
        },
        Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("PublicMessagesThread"));
  worker->setParent(deps_.parent);
  thread_ = worker;
  deps_.threads.track(worker, {}, WORKER_SLOT);
  worker->start();
}

void PublicMessages::_on_public_messages_fetched(const Json& messages) {
  if (!messages.is_array()) {
    hide_bar();
    return;
  }
  // Milliseconds times 1000 give the microseconds that `now_us_` also hands out: 2,500 ms become
  // 2,500,000.
  const qint64 now = now_us_ ? now_us_() : QDateTime::currentMSecsSinceEpoch() * 1000;
  const public_messages::PublicMessagesLine line = public_messages::compose_public_messages(messages, now);
  QLabel* label = deps_.widgets.pubmsg_label;
  if (!line.visible) {
    if (label) label->clear();
    hide_bar();
    return;
  }
  if (label) {
    // The format goes first, so the new text is never read by the rule of the message before it.
    label->setTextFormat(line.rich ? Qt::RichText : Qt::PlainText);
    label->setText(line.text);
  }
  if (QWidget* bar = deps_.widgets.pubmsg_bar) bar->show();
}

void PublicMessages::_on_public_messages_failed(const std::string& error) {
  // Without this trace switched on, a failure leaves no mark at all.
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
