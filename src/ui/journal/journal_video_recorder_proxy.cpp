#include "ui/journal/journal_video_recorder_proxy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "core/journal_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/journal/journal_capture_backend.h"
#include "ui/common/retained_threads.h"

namespace vantrel {

namespace journal_video_recorder_proxy_cpp {

// Keys normalised, empty ones dropped, the later row winning; a row that is
// not a mapping crosses as an empty one.
Json copied_rows(const Json& rows_by_key) {
  Json out = Json::object();
  if (!rows_by_key.is_object()) return out;
  for (const auto& item : rows_by_key.items()) {
    const std::string key = normalize_trade_id(Json(item.key()));
    if (key.empty()) continue;
    out[key] = item.value().is_object() ? item.value() : Json::object();
  }
  return out;
}

// What the capture needs of the owner window, read here where widgets may
// be: the recorder thread cannot list the windows a failed screen capture
// falls back to.
JournalRecorderOwner owner_hint(QWidget* owner) {
  Json hint{{"window_title", ""}, {"screen_name", ""}};
  (void)capture("ThreadedJournalVideoRecorder.capturable_windows",
                [&] { hint[JOURNAL_CAPTURE_WINDOWS_KEY] = journal_capturable_windows(); });
  if (!owner) return JournalRecorderOwner{nullptr, hint};
  hint["window_title"] = owner->windowTitle().toStdString();
  QWindow* native = owner->windowHandle();
  if (QScreen* screen = native ? native->screen() : nullptr) hint["screen_name"] = screen->name().toStdString();
  return JournalRecorderOwner{nullptr, hint};
}

}  // namespace journal_video_recorder_proxy_cpp

ThreadedJournalVideoRecorder::ThreadedJournalVideoRecorder(QObject* parent, FinishedCallback on_finished,
                                                           EventCallback on_event,
                                                           JournalRecorderEnvironment environment)
    : QObject(parent),
      on_finished_(std::move(on_finished)),
      on_event_(std::move(on_event)),
      environment_(std::move(environment)) {
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutdown(); });
}

ThreadedJournalVideoRecorder::~ThreadedJournalVideoRecorder() {
  // Destroyed without a shutdown (its owner went without closing): the
  // callbacks' owner may be half gone, so nothing more reaches them and no
  // events are processed here; the thread is still never destroyed running.
  on_finished_ = {};
  on_event_ = {};
  if (shutting_down_) return;
  shutting_down_ = true;
  if (thread_ && thread_->isRunning()) emit _shutdown_requested();
  _quit_thread();
}

QThread* ThreadedJournalVideoRecorder::worker_thread() const {
  return thread_.data();
}

bool ThreadedJournalVideoRecorder::is_trade_busy(const std::string& trade_key) const {
  const std::string key = normalize_trade_id(Json(trade_key));
  return !key.empty() && active_keys_.count(key) > 0;
}

// ---- the worker

bool ThreadedJournalVideoRecorder::_ensure_worker() {
  if (shutting_down_) return false;
  if (thread_ && recorder_ && thread_->isRunning()) return true;
  // A thread that ended by itself took its recorder with it; what the
  // mirror held went too.
  if (thread_) {
    release_retained_thread(thread_);
    thread_->deleteLater();
  }
  thread_ = nullptr;
  recorder_ = nullptr;
  active_keys_.clear();

  auto* thread = new QThread(this);
  thread->setObjectName(QString::fromLatin1(JOURNAL_VIDEO_RECORDER_THREAD_NAME));
  auto* recorder = new JournalVideoRecorder(nullptr, {}, {}, environment_);
  recorder->moveToThread(thread);
  connect(this, &ThreadedJournalVideoRecorder::_sync_positions_requested, recorder,
          &JournalVideoRecorder::sync_positions_slot, Qt::QueuedConnection);
  connect(this, &ThreadedJournalVideoRecorder::_stop_all_requested, recorder,
          &JournalVideoRecorder::stop_all_slot, Qt::QueuedConnection);
  connect(this, &ThreadedJournalVideoRecorder::_shutdown_requested, recorder,
          &JournalVideoRecorder::shutdown_slot, Qt::QueuedConnection);
  connect(recorder, &JournalVideoRecorder::finished_signal, this,
          &ThreadedJournalVideoRecorder::_on_recorder_finished, Qt::QueuedConnection);
  connect(recorder, &JournalVideoRecorder::event_signal, this,
          &ThreadedJournalVideoRecorder::_on_recorder_event, Qt::QueuedConnection);
  connect(recorder, &JournalVideoRecorder::active_keys_changed, this,
          &ThreadedJournalVideoRecorder::_on_active_keys_changed, Qt::QueuedConnection);
  connect(recorder, &JournalVideoRecorder::shutdown_complete, this,
          &ThreadedJournalVideoRecorder::_on_shutdown_complete, Qt::QueuedConnection);
  connect(thread, &QThread::finished, recorder, &QObject::deleteLater);
  thread_ = thread;
  recorder_ = recorder;
  thread->start();
  return true;
}

// ---- requests

void ThreadedJournalVideoRecorder::sync_positions(const Json& rows_by_key, const Json& settings,
                                                  QWidget* owner) {
  namespace cpp = journal_video_recorder_proxy_cpp;
  if (shutting_down_) return;
  // The normaliser reads any value; it does not throw.
  const bool record = truthy(normalize_journal_settings(settings).value("record_video", Json(false)));
  // No thread while there is nothing to record or to stop.
  if (!record && active_keys_.empty() && !recorder_) return;
  if (!_ensure_worker()) return;
  const Json rows = cpp::copied_rows(rows_by_key);
  const JournalRecorderOwner hint = cpp::owner_hint(owner);
  // Queued to the recorder's thread: the emit itself runs nothing there.
  emit _sync_positions_requested(rows, settings, hint);
}

void ThreadedJournalVideoRecorder::stop_all_with_tail(double tail_seconds) {
  if (shutting_down_) return;
  if (!recorder_) {
    active_keys_.clear();
    return;
  }
  if (!_ensure_worker()) return;
  emit _stop_all_requested(tail_seconds);
}

void ThreadedJournalVideoRecorder::shutdown() {
  if (shutting_down_) return;
  shutting_down_ = true;
  if (recorder_ && thread_ && thread_->isRunning()) {
    worker_shutdown_complete_ = false;
    // A local loop, so the recorder's queued notices and completion reach
    // the callbacks while it waits; it ends on completion, on the thread's
    // end or on the time limit. User input waits until it is over.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait 5% early
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(thread_.data(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    wait_loop_ = &loop;
    emit _shutdown_requested();
    limit.start(PROXY_SHUTDOWN_WAIT_MS);
    if (!worker_shutdown_complete_ && thread_ && thread_->isRunning())
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    wait_loop_ = nullptr;
  }
  _quit_thread();
}

void ThreadedJournalVideoRecorder::_quit_thread() {
  active_keys_.clear();
  QThread* thread = thread_;
  thread_ = nullptr;
  recorder_ = nullptr;
  if (!thread) return;
  if (thread->isRunning()) {
    thread->quit();
    thread->wait(THREAD_QUIT_WAIT_MS);
  }
  if (thread->isRunning()) {
    // Its recorder is deleted when the thread ends at last.
    retain_running_thread(thread, true);
    return;
  }
  // Finished: its recorder has been deleted on its way out.
  delete thread;
}

// ---- relays

void ThreadedJournalVideoRecorder::_on_recorder_finished(const QString& trade_key, const QString& path) {
  if (!on_finished_) return;
  (void)capture("ThreadedJournalVideoRecorder.on_finished",
                [&] { on_finished_(trade_key.toStdString(), path); });
}

void ThreadedJournalVideoRecorder::_on_recorder_event(const QString& kind, const Json& payload) {
  const Json copy = payload;
  if (kind.trimmed().toLower() == QLatin1String("error")) {
    const Json message = copy.is_object() ? copy.value("message", Json("")) : Json("");
    last_error_ = message.is_null() ? QString() : QString::fromStdString(to_text(message));
  }
  if (!on_event_) return;
  (void)capture("ThreadedJournalVideoRecorder.on_event", [&] { on_event_(kind.toStdString(), copy); });
}

void ThreadedJournalVideoRecorder::_on_active_keys_changed(const QStringList& keys) {
  // A shut-down proxy keeps its mirror empty, whatever is still in flight.
  if (shutting_down_ && !wait_loop_) return;
  std::set<std::string> mirror;
  for (const QString& key : keys) {
    const std::string normalized = normalize_trade_id(Json(key.toStdString()));
    if (!normalized.empty()) mirror.insert(normalized);
  }
  active_keys_ = std::move(mirror);
}

void ThreadedJournalVideoRecorder::_on_shutdown_complete(bool) {
  worker_shutdown_complete_ = true;
  if (wait_loop_) wait_loop_->quit();
}

}  // namespace vantrel
