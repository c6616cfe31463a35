#pragma once
// The per-trade journal video recorder. It turns the open positions it is
// handed after every positions update into starts, joins and delayed stops
// of one recording at a time: a trade that opens while a recording runs
// joins it, the recording goes on while any of its trades is open, and it
// stops a configurable tail after the last one closed. What happened goes
// out as events (`event_signal`) and into the recorder's own log.
//
// Every operation runs on the thread that owns the object; all delays are
// single-shot calls on that thread, so nothing here takes a lock. The
// capture itself sits behind JournalCaptureBackend.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/journal/journal_capture_backend.h"

class QProcess;

namespace vantrel {

class Clock;
class Scheduler;

inline constexpr int WORKER_SHUTDOWN_DEADLINE_MS = 3'500;
inline constexpr qint64 MIN_VIDEO_FREE_SPACE_BYTES = 524'288'000;
inline constexpr int JOURNAL_VIDEO_STOP_CAPTURE_DELAY_MS = 300;
inline constexpr int JOURNAL_VIDEO_FIRST_READY_CHECK_MS = 1'200;
inline constexpr int JOURNAL_VIDEO_VERIFY_DELAY_MS = 1'500;
inline constexpr int JOURNAL_VIDEO_STUCK_GUARD_MS = 30'000;
inline constexpr int JOURNAL_VIDEO_READY_POLL_MS = 500;
inline constexpr int JOURNAL_VIDEO_READY_ATTEMPTS = 60;
inline constexpr int JOURNAL_VIDEO_DISPOSE_DELAY_MS = 500;
inline constexpr int JOURNAL_VIDEO_SHUTDOWN_CHECK_MS = 50;
// A start that failed for a passing cause is tried again no sooner than this.
inline constexpr int JOURNAL_VIDEO_START_RETRY_MS = 30'000;
// Completion: compaction by ffmpeg and the free-space guard.
inline constexpr int COMPACT_PROCESS_TIMEOUT_MS = 120'000;
inline constexpr int JOURNAL_VIDEO_DISK_GUARD_MS = 5'000;
inline constexpr int JOURNAL_VIDEO_FFMPEG_ERROR_TAIL = 1'000;

inline constexpr const char* JOURNAL_VIDEO_UNAVAILABLE_TEXT =
    "Qt Multimedia screen capture is not available.";
inline constexpr const char* JOURNAL_VIDEO_NO_SOURCE_TEXT =
    "Could not create a window or screen capture source.";

// ---- quality profiles and the weak-machine rule

// VIDEO_QUALITY_PROFILES by key.
const std::map<std::string, VideoQualityProfile>& video_quality_profiles();
// The profile of a quality setting (names, aliases, digits 1 to 5); `low` otherwise.
const VideoQualityProfile& video_profile(const Json& value);
// From the published runtime profile's `weak_cpu`, else its `cpu_count`,
// else the machine's processors: at most four is weak.
bool runtime_is_low_end();
// `low` and true on a weak machine, otherwise the setting's profile and false.
std::pair<const VideoQualityProfile*, bool> runtime_video_profile(const Json& value);

// The counters of `_video_counter_by_trade_key`: normalised keys, values at least 1.
std::map<std::string, long long> counter_map_from_settings(const Json& settings);
// `_video_saved_file_by_trade_key`: trades filmed before under the counter
// they have again, with the files their entry holds (a path or a list of
// paths, oldest first); what was saved of them is joined to the new
// recording.
std::map<std::string, QStringList> saved_files_from_settings(const Json& settings);

// A file of a trade filmed before under its counter.
struct JournalVideoEarlierPart {
  long long counter = 0;
  QString path;
  bool own = false;  // one of the trade's own parts, not a file shared with other trades
  std::string trade_key;
};

// Clock, scheduler, backend and free-space reading, replaceable in tests.
struct JournalRecorderEnvironment {
  std::shared_ptr<JournalCaptureBackend> backend;  // the build's default when empty
  Clock* clock = nullptr;                          // the system clock when null
  Scheduler* scheduler = nullptr;                  // Qt timers when null
  // Free bytes of the volume holding a path, below 0 when unreadable.
  std::function<qint64(const QString& path)> free_bytes;
};

class JournalVideoRecorder : public QObject {
  Q_OBJECT

 public:
  using FinishedCallback = std::function<void(const std::string& trade_key, const QString& path)>;
  using EventCallback = std::function<void(const std::string& kind, const Json& payload)>;

  explicit JournalVideoRecorder(QObject* parent = nullptr, FinishedCallback on_finished = {},
                                EventCallback on_event = {}, JournalRecorderEnvironment environment = {});
  ~JournalVideoRecorder() override;

  void sync_positions(const Json& rows_by_key, const Json& settings, const JournalRecorderOwner& owner);
  // The path of the recording that now covers the trade, nothing when none does.
  std::optional<QString> start_trade(const std::string& trade_key, const Json& settings,
                                     const JournalRecorderOwner& owner);
  void stop_trade(const std::string& trade_key, double tail_seconds = 0);
  void stop_all(double tail_seconds = 0);

  // The trades being recorded or finalizing.
  std::set<std::string> active_trade_keys() const;
  std::set<std::string> busy_trade_keys() const { return active_trade_keys(); }
  bool is_trade_busy(const std::string& trade_key) const;
  QString last_error() const { return last_error_; }
  bool shutdown_in_progress() const { return shutdown_.running; }

 public slots:
  void sync_positions_slot(const vantrel::Json& rows_by_key, const vantrel::Json& settings,
                           const vantrel::JournalRecorderOwner& owner);
  void stop_all_slot(double tail_seconds = 0);
  void shutdown_slot();

 signals:
  void finished_signal(const QString& trade_key, const QString& path);
  void event_signal(const QString& kind, const vantrel::Json& payload);
  void active_keys_changed(const QStringList& keys);
  void shutdown_complete(bool finalized);

 private:
  struct Recording {
    std::string trade_key;
    QString output_path;
    std::unique_ptr<JournalCapturePipeline> pipeline;  // empty while the pipeline is rebuilt
    double started_at = 0;
    QString source;
    std::string video_quality;
    VideoQualityProfile video_profile;
    bool stop_pending = false;
    bool stop_requested = false;
    long long stop_token = 0;
    bool transcode_started = false;
    bool transcode_completed = false;
    QPointer<QProcess> transcode_process;
    std::set<std::string> trade_keys;
    std::set<std::string> open_trade_keys;
    std::map<std::string, long long> counter_by_trade_key;
    JournalRecorderOwner owner_hint;
    Json audio_settings = Json::object();
    bool low_end_mode = false;
    bool capture_fallback_attempted = false;
    bool capture_recovery_pending = false;
    long long pipeline_generation = 0;
    // Files of trades filmed before under their counter: joined in front of
    // this recording when it completes.
    std::vector<JournalVideoEarlierPart> earlier_parts;
    bool join_started = false;
    bool join_completed = false;
    bool joined = false;  // the earlier parts are in the recording's file
    QPointer<QProcess> join_process;
  };
  using RecordingPtr = std::shared_ptr<Recording>;
  // The "finished" event's `counters` and `earlier_parts`.
  static void add_trade_files(Json& fields, const Recording& recording, const QString& final_path);

  // ---- sync, start, join, stop
  void sync_open_keys(const std::vector<std::string>& current, const Json& settings,
                      const JournalRecorderOwner& owner);
  bool same_as_settled_sync(const Json& rows_by_key) const;
  void settle_sync(const Json& rows_by_key, const std::vector<std::string>& current);
  bool start_is_held(const std::string& key);
  std::optional<QString> fail_start(const std::string& key, const std::string& message, Json fields = {});
  std::optional<QString> start_pipeline(const std::string& key, const Json& settings,
                                        const JournalRecorderOwner& owner, const QString& path,
                                        std::vector<JournalVideoEarlierPart> earlier_parts);
  void drop_failed_start(const std::string& key, const RecordingPtr& recording);
  QString _join_trade_to_recording(const RecordingPtr& recording, const std::string& trade_key,
                                   const Json& settings);
  void _cancel_pending_stop(Recording& recording, const char* reason);
  void _finish_recording(const std::string& trade_key, long long token);
  RecordingPtr joinable_recording() const;
  std::vector<RecordingPtr> recordings() const;
  RecordingPtr recording_of(const std::string& key) const;

  // ---- capture pipeline: build, watch, repair, tear down
  using PipelinePtr = std::unique_ptr<JournalCapturePipeline>;
  bool _qt_multimedia_available() const;
  Result<bool> _configure_recorder(JournalCapturePipeline& recorder, const QString& output_path,
                                   const VideoQualityProfile& profile);
  bool _make_audio_input(JournalCapturePipeline& session, const Json& settings);
  QString _make_capture(JournalCapturePipeline& session, const JournalRecorderOwner& owner,
                        bool window_only = false);
  QString _make_window_capture(JournalCapturePipeline& session, const JournalRecorderOwner& owner);
  std::optional<CapturableWindowInfo> _matching_window(const JournalRecorderOwner& owner) const;
  void _wire_errors(const RecordingPtr& recording);
  void _on_recorder_error(const std::string& trade_key, const QStringList& arguments,
                          const JournalCapturePipeline* emitter);
  void _on_capture_error(const std::string& trade_key, const QStringList& arguments,
                         const JournalCapturePipeline* emitter);
  void _on_recorder_state_changed(const std::string& trade_key, const QString& state,
                                  const JournalCapturePipeline* emitter);
  void _release_capture_pipeline(Recording& recording);
  void release_pipeline_later(PipelinePtr pipeline);
  void _stop_capture(Recording& recording);
  bool _remove_incomplete_output(const QString& path) const;
  void _retry_capture_with_window(const RecordingPtr& recording, long long generation, int attempt);
  Result<bool> start_window_pipeline(const RecordingPtr& recording);
  void _fail_capture_recording(const RecordingPtr& recording, const std::string& message);
  void _remember_error(const std::string& trade_key, const QStringList& arguments);
  void _verify_recording_started(const std::string& trade_key, std::optional<long long> generation);
  void verify_later(const std::string& trade_key, long long generation);

  // ---- completion, naming, removal
  void _notify_finished_when_ready(const std::string& trade_key, const QString& path, int attempt,
                                   const std::weak_ptr<Recording>& expected);
  void _complete_finished_recording(const RecordingPtr& recording, const QString& path, qint64 size,
                                    bool compacted);
  void _force_finish_if_stuck(const std::string& trade_key, long long token,
                              const std::weak_ptr<Recording>& expected);
  QString _finalize_recording_path(Recording& recording, const QString& path);
  void _remove_recording(const RecordingPtr& recording);
  void dispose_later(RecordingPtr recording);
  qint64 _free_bytes_for_path(const QString& path) const;

  // ---- compaction and the free-space guard
  // True when compaction has taken the recording over (or already had).
  bool _start_compaction_if_available(const RecordingPtr& recording, qint64 recorded_size);
  void _on_compaction_finished(const std::string& trade_key, const std::weak_ptr<Recording>& expected,
                               const QString& compact_path, qint64 recorded_size, int exit_code,
                               int exit_status);
  void _on_compaction_error(const std::string& trade_key, const std::weak_ptr<Recording>& expected,
                            const QString& compact_path, qint64 recorded_size, int process_error);
  void _on_compaction_timeout(const std::string& trade_key, const std::weak_ptr<Recording>& expected,
                              const QString& compact_path, qint64 recorded_size);
  // True when joining the trades' earlier parts has taken the recording over.
  bool _start_join_if_available(const RecordingPtr& recording, const QString& path, qint64 size,
                                bool compacted);
  void _conclude_join(const std::string& trade_key, const std::weak_ptr<Recording>& expected,
                      const QString& path, const QString& target, qint64 size, bool compacted, bool encoded,
                      bool good, const Json& failure);
  // The ffmpeg the locator names, empty when there is none.
  QString _ffmpeg_executable() const;
  bool _disk_space_ok(const QString& path) const;
  void _update_disk_guard();
  void arm_disk_guard(long long token);
  void _check_disk_space();

  // ---- shutdown
  void check_shutdown();
  void end_shutdown(bool finalized);

  // ---- events and log
  void _emit_event(const std::string& kind, const Json& payload);
  void _log(const std::string& event, const Json& fields) const;
  void after(int delay_ms, std::function<void()> fn);
  // Keys in the order given (sets and sorted vectors: text order).
  template <class Keys>
  static Json key_list(const Keys& keys) {
    Json out = Json::array();
    for (const std::string& key : keys) out.push_back(key);
    return out;
  }
  QStringList sorted_active_keys() const;

  FinishedCallback on_finished_;
  EventCallback on_event_;
  std::shared_ptr<JournalCaptureBackend> backend_;
  Clock* clock_;
  Scheduler* scheduler_;
  std::function<qint64(const QString&)> free_bytes_;
  bool disk_guard_running_ = false;
  long long disk_guard_token_ = 0;

  std::map<std::string, RecordingPtr> active_;
  std::set<std::string> capture_retry_blocked_keys_;
  // Trades whose start failed for a passing cause: not tried before this monotonic time.
  std::map<std::string, qint64> start_retry_at_ms_;
  QString last_error_;
  struct SyncSignature {
    bool enabled = false;
    std::string video_quality;
    std::vector<std::string> open_keys;
    std::vector<std::string> active_keys;
    bool operator==(const SyncSignature&) const = default;
  };
  std::optional<SyncSignature> last_sync_signature_;
  Json last_raw_settings_;
  std::optional<Json> last_settings_;
  // Grows with everything but a sync that can change what a sync would do.
  long long generation_ = 0;
  long long settled_generation_ = -1;
  bool settled_ = false;
  std::vector<std::string> settled_row_keys_;
  struct ShutdownWait {
    bool running = false;
    qint64 deadline_ms = 0;
    bool check_scheduled = false;
  } shutdown_;
};

}  // namespace vantrel
