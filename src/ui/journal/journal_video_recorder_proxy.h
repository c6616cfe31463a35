#pragma once
// The journal video recorder on a thread of its own, driven from the GUI
// thread without waiting on it: requests go over as queued signals carrying
// plain data, and the recorder's notices come back as queued signals that
// keep a mirror of its active keys and last error here, so questions are
// answered at once. Only `shutdown` waits, and it keeps the GUI thread's
// events flowing while it does.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <set>
#include <string>

#include "core/json.h"
#include "ui/journal/journal_video_recorder.h"
#include "ui/journal/journal_feature.h"

class QEventLoop;
class QThread;
class QWidget;

namespace vantrel {

inline constexpr int PROXY_SHUTDOWN_WAIT_MS = 4'000;
inline constexpr int THREAD_QUIT_WAIT_MS = 1'000;
inline constexpr const char* JOURNAL_VIDEO_RECORDER_THREAD_NAME = "JournalVideoRecorderThread";

class ThreadedJournalVideoRecorder : public QObject, public JournalRecorderPort {
  Q_OBJECT

 public:
  using FinishedCallback = JournalVideoRecorder::FinishedCallback;
  using EventCallback = JournalVideoRecorder::EventCallback;

  // Every recorder it starts is built with `environment` (the build's
  // capture backend when empty); its clock and scheduler must be usable
  // from the recorder thread.
  explicit ThreadedJournalVideoRecorder(QObject* parent = nullptr, FinishedCallback on_finished = {},
                                        EventCallback on_event = {},
                                        JournalRecorderEnvironment environment = {});
  ~ThreadedJournalVideoRecorder() override;

  void sync_positions(const Json& rows_by_key, const Json& settings, QWidget* owner) override;
  // Every caller stops without a tail.
  void stop_all(bool) override { stop_all_with_tail(0); }
  void stop_all_with_tail(double tail_seconds);
  // Lets running recordings finish within the wait, then ends the thread.
  // Once called, every later call of this object does nothing.
  void shutdown() override;

  std::set<std::string> active_trade_keys() const override { return active_keys_; }
  std::set<std::string> busy_trade_keys() const { return active_keys_; }
  bool is_trade_busy(const std::string& trade_key) const override;
  QString last_error() const { return last_error_; }

  bool shutting_down() const { return shutting_down_; }
  // The recorder thread, null before the first one and after shutdown.
  QThread* worker_thread() const;

 public slots:
  // The recorder's queued notices, run on this object's thread.
  void _on_recorder_finished(const QString& trade_key, const QString& path);
  void _on_recorder_event(const QString& kind, const vantrel::Json& payload);
  void _on_active_keys_changed(const QStringList& keys);
  void _on_shutdown_complete(bool finalized);

 signals:
  void _sync_positions_requested(const vantrel::Json& rows_by_key, const vantrel::Json& settings,
                                 const vantrel::JournalRecorderOwner& owner);
  void _stop_all_requested(double tail_seconds);
  void _shutdown_requested();

 private:
  bool _ensure_worker();
  // Ends the thread within THREAD_QUIT_WAIT_MS; one still running is kept
  // for the process's life rather than destroyed running.
  void _quit_thread();

  FinishedCallback on_finished_;
  EventCallback on_event_;
  JournalRecorderEnvironment environment_;
  std::set<std::string> active_keys_;
  QString last_error_;
  bool shutting_down_ = false;
  bool worker_shutdown_complete_ = false;
  QPointer<QThread> thread_;
  // Lives on the recorder thread and dies with it; never read from here.
  JournalVideoRecorder* recorder_ = nullptr;
  QEventLoop* wait_loop_ = nullptr;  // the shutdown wait, while it runs
};

}  // namespace vantrel
