/*
 * Keeps journal videos in step with the list of open trades. A sync compares the open keys with
 * `active_`, where several keys may point to one shared recording: a new key joins a running
 * recording or starts one, and a recording is stopped when the last of its trades has closed. The
 * stop waits out a tail, then timers stop the capture and look for the finished file.
 * `generation_` goes up with starts, stops, shutdown and timers, so that a sync with nothing to do
 * can return early. Stop tokens and weak pointers keep late timers off a recording that has moved
 * on.
 */
#include "ui/journal/journal_video_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_names.h"

namespace vantrel {

namespace journal_video_recorder_cpp {

// normalize_trade_id, without its conversions for the keys positions
// usually have: digits without a leading zero are their own key.
std::string trade_key_of(const std::string& raw) {
  // An empty key, one over 96 characters or one with any other character takes the full rule. Sync
  // keys come from here and the start and stop calls use normalize_trade_id, so the two must agree
  // on what this shortcut lets through.
  const bool plain = !raw.empty() && raw.size() <= 96 && raw.front() != '0' &&
                     std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
  return plain ? raw : normalize_trade_id(Json(raw));
}

qint64 storage_free_bytes(const QString& path) {
  const QFileInfo info(path);
  // A file that does not exist yet is looked up through its folder. The -1 below means the volume
  // could not be read, which is not the same as 0 bytes free.
  QStorageInfo storage(info.exists() ? path : info.absolutePath());
  if (!storage.isValid() || !storage.isReady()) return -1;
  return storage.bytesAvailable();
}

}  // namespace journal_video_recorder_cpp

// ---- quality profiles and the weak-machine rule

const std::map<std::string, VideoQualityProfile>& video_quality_profiles() {
  // Static, so the references and pointers handed out below stay valid between calls. The "low"
  // entry has to stay: video_profile and runtime_video_profile fetch it with at(), which throws on
  // a missing key.
  static const std::map<std::string, VideoQualityProfile> profiles = {
      {"low", {"low", 1280, 720, 5, 2'500'000, 48'000, 26}},
      {"medium", {"medium", 1920, 1080, 8, 10'000'000, 96'000, 16}},
      {"high", {"high", 2560, 1440, 10, 18'000'000, 128'000, 14}},
      {"extra", {"extra", 3840, 2160, 12, 32'000'000, 160'000, 12}},
      {"extra_high", {"extra_high", 3840, 2160, 30, 90'000'000, 192'000, 8}},
  };
  return profiles;
}

const VideoQualityProfile& video_profile(const Json& value) {
  const auto& profiles = video_quality_profiles();
  const auto it = profiles.find(normalize_journal_video_quality(value));
  return it == profiles.end() ? profiles.at("low") : it->second;
}

// The first source that answers decides: the stored yes or no, then a stored CPU count above 0,
// then the count read from the machine. A count that cannot be read is taken as 4 and so as weak;
// 5 is the first count that is not.
bool runtime_is_low_end() {
  const Json profile = runtime_profile::load_runtime_profile();
  const Json& weak = json_member(profile, "weak_cpu");
  if (weak.is_boolean()) return weak.get<bool>();
  const Json& count = json_member(profile, "cpu_count");
  if (count.is_number_integer() && count.get<long long>() > 0) return count.get<long long>() <= 4;
  int cpus = runtime_profile::logical_cpu_count();
  if (cpus <= 0) cpus = 4;
  return cpus <= 4;
}

std::pair<const VideoQualityProfile*, bool> runtime_video_profile(const Json& value) {
  // On a weak machine the setting is not looked at. The flag is true even when the setting was
  // "low" already.
  if (runtime_is_low_end()) return {&video_quality_profiles().at("low"), true};
  return {&video_profile(value), false};
}

std::map<std::string, long long> counter_map_from_settings(const Json& settings) {
  std::map<std::string, long long> counters;
  const Json& raw = json_member(settings, "_video_counter_by_trade_key");
  if (!raw.is_object()) return counters;
  for (const auto& item : raw.items()) {
    const std::string key = normalize_trade_id(Json(item.key()));
    const std::optional<double> number = to_finite(item.value());
    if (key.empty() || !number) continue;
    // 2.9 becomes 2, while 0 and negative numbers become 1. The upper bound keeps the cast within
    // the range of long long.
    counters[key] = static_cast<long long>(std::clamp(std::trunc(*number), 1.0, 1e18));
  }
  return counters;
}

std::map<std::string, QStringList> saved_files_from_settings(const Json& settings) {
  std::map<std::string, QStringList> files;
  const Json& raw = json_member(settings, "_video_saved_file_by_trade_key");
  if (!raw.is_object()) return files;
  for (const auto& item : raw.items()) {
    const std::string key = normalize_trade_id(Json(item.key()));
    if (key.empty()) continue;
    QStringList paths;
    const Json& value = item.value();
    // A value that is not a list is read as a list of one, so a single stored path and a list of
    // paths take the same way.
    for (const Json& path : value.is_array() ? value : Json::array({value}))
      if (path.is_string() && !path.get<std::string>().empty())
        paths.push_back(QString::fromStdString(path.get<std::string>()));
    if (!paths.isEmpty()) files[key] = std::move(paths);
  }
  return files;
}

namespace journal_video_recorder_cpp {

// What was saved of a trade filmed again under its counter, oldest first:
// the files its entry holds in their order, and its own parts in theirs,
// each own part before the held file that follows it.
std::vector<JournalVideoEarlierPart> earlier_parts_of(const std::string& key, const Json& settings,
                                                                const std::map<std::string, long long>& counters,
                                                                const QString& folder) {
  const auto counter = counters.find(key);
  const std::map<std::string, QStringList> saved = saved_files_from_settings(settings);
  const auto files = saved.find(key);
  // Without both a counter and a saved file the trade does not count as filmed again, and its
  // folder is not searched for parts.
  if (counter == counters.end() || files == saved.end()) return {};
  std::vector<JournalVideoEarlierPart> parts;
  const QStringList own = trade_video_parts(
      QString::fromStdString(default_trade_video_path(Json(key), Json(to_std(folder)), Json(counter->second))));
  qsizetype own_taken = 0;
  // Moves the own parts not yet taken, up to `end`, into the result. With own parts A, B, C and
  // held files B, X, the held B brings in A and B, X follows, and the last call adds C: A, B, X,
  // C.
  const auto take_own_up_to = [&](qsizetype end) {
    for (; own_taken < end; ++own_taken) parts.push_back({counter->second, own.at(own_taken), true, key});
  };
  for (const QString& file : files->second) {
    const QString held = QFileInfo(file).absoluteFilePath();
    if (const qsizetype at = own.indexOf(held); at >= 0) {
      take_own_up_to(std::max(own_taken, at + 1));
    } else if (is_journal_video_file_ready(held) &&
               std::none_of(parts.begin(), parts.end(), [&](const auto& p) { return p.path == held; })) {
      // A held file that is not an own part goes in only when it is ready and not listed yet, so a
      // path stored twice appears once.
      parts.push_back({counter->second, held, false, key});
    }
  }
  take_own_up_to(own.size());
  return parts;
}

}  // namespace journal_video_recorder_cpp

// ---- construction and queries

JournalVideoRecorder::JournalVideoRecorder(QObject* parent, FinishedCallback on_finished,
                                           EventCallback on_event, JournalRecorderEnvironment environment)
    : QObject(parent),
      on_finished_(std::move(on_finished)),
      on_event_(std::move(on_event)),
      backend_(environment.backend ? std::move(environment.backend) : default_journal_capture_backend()),
      clock_(environment.clock ? environment.clock : &system_clock()),
      scheduler_(environment.scheduler ? environment.scheduler : &qt_scheduler()),
      free_bytes_(environment.free_bytes ? std::move(environment.free_bytes)
                                         : std::function<qint64(const QString&)>(
                                               journal_video_recorder_cpp::storage_free_bytes)) {
  // Queued signals can carry these types only once Qt knows them. The static makes the
  // registration run once, however many recorders are built.
  static const bool registered = [] {
    qRegisterMetaType<vantrel::Json>("vantrel::Json");
    qRegisterMetaType<vantrel::JournalRecorderOwner>("vantrel::JournalRecorderOwner");
    return true;
  }();
  (void)registered;
}

JournalVideoRecorder::~JournalVideoRecorder() = default;

std::set<std::string> JournalVideoRecorder::active_trade_keys() const {
  std::set<std::string> keys;
  for (const auto& item : active_) keys.insert(item.first);
  return keys;
}

bool JournalVideoRecorder::is_trade_busy(const std::string& trade_key) const {
  const std::string key = normalize_trade_id(Json(trade_key));
  return !key.empty() && active_.count(key) > 0;
}

QStringList JournalVideoRecorder::sorted_active_keys() const {
  QStringList keys;
  for (const auto& item : active_) keys.push_back(QString::fromStdString(item.first));
  return keys;  // std::map: already in text order
}

JournalVideoRecorder::RecordingPtr JournalVideoRecorder::recording_of(const std::string& key) const {
  const auto it = active_.find(key);
  return it == active_.end() ? nullptr : it->second;
}

// A shared recording stands in `active_` under each of its keys but is listed once here. The
// result holds its own pointers, so a caller may change `active_` while walking it.
std::vector<JournalVideoRecorder::RecordingPtr> JournalVideoRecorder::recordings() const {
  std::vector<RecordingPtr> out;
  for (const auto& item : active_)
    if (std::find(out.begin(), out.end(), item.second) == out.end()) out.push_back(item.second);
  return out;
}

JournalVideoRecorder::RecordingPtr JournalVideoRecorder::joinable_recording() const {
  // A recording in its tail, with a stop pending but not yet requested, can still be joined;
  // joining cancels that stop.
  for (const RecordingPtr& recording : recordings())
    if (!recording->stop_requested && !recording->transcode_started) return recording;
  return nullptr;
}

// ---- slots

void JournalVideoRecorder::sync_positions_slot(const Json& rows_by_key, const Json& settings,
                                               const JournalRecorderOwner& owner) {
  // Rows that are not an object count as no open trades, so running recordings are brought to a
  // stop.
  const Json rows = rows_by_key.is_object() ? rows_by_key : Json::object();
  (void)capture("JournalVideoRecorder.sync_positions", [&] { sync_positions(rows, settings, owner); });
}

void JournalVideoRecorder::stop_all_slot(double tail_seconds) {
  (void)capture("JournalVideoRecorder.stop_all", [&] { stop_all(tail_seconds); });
}

// ---- sync

void JournalVideoRecorder::sync_positions(const Json& rows_by_key, const Json& raw_settings,
                                          const JournalRecorderOwner& owner) {
  // Sync runs on every positions update; settings that did not change are
  // not normalised again.
  const bool same_settings = last_settings_ && last_raw_settings_ == raw_settings;
  if (!same_settings) {
    const Json& raw_counters = json_member(raw_settings, "_video_counter_by_trade_key");
    const Json& raw_saved = json_member(raw_settings, "_video_saved_file_by_trade_key");
    Json settings = normalize_journal_settings(raw_settings);
    // Taken from the raw settings, because the start and join steps read the counters and saved
    // files out of this copy.
    settings["_video_counter_by_trade_key"] = raw_counters.is_object() ? raw_counters : Json::object();
    if (raw_saved.is_object()) settings["_video_saved_file_by_trade_key"] = raw_saved;
    last_raw_settings_ = raw_settings;
    last_settings_ = std::move(settings);
  }
  const Json& settings = *last_settings_;
  (void)ensure_journal_video_dir(settings.at("video_save_dir"));
  // Comes after the folder call, so the video folder is seen to on settled syncs as well.
  if (same_settings && same_as_settled_sync(rows_by_key)) return;

  // Syncs come far more often than anything changes, so one is logged only when this signature
  // differs from the last. It holds the raw open keys, sorted so that the same trades in another
  // order compare equal.
  SyncSignature signature;
  signature.enabled = settings.at("record_video").get<bool>();
  signature.video_quality = settings.at("video_quality").get<std::string>();
  std::vector<std::string> current;
  if (rows_by_key.is_object()) {
    signature.open_keys.reserve(rows_by_key.size());
    current.reserve(rows_by_key.size());
    for (const auto& item : rows_by_key.items()) {
      signature.open_keys.push_back(item.key());
      std::string key = journal_video_recorder_cpp::trade_key_of(item.key());
      if (!key.empty()) current.push_back(std::move(key));
    }
    std::sort(signature.open_keys.begin(), signature.open_keys.end());
    std::sort(current.begin(), current.end());
    // Two raw keys may normalise to the same one. The sorting is also a precondition of
    // sync_open_keys, which looks keys up by binary search.
    current.erase(std::unique(current.begin(), current.end()), current.end());
  }
  signature.active_keys.reserve(active_.size());
  for (const auto& item : active_) signature.active_keys.push_back(item.first);
  if (!last_sync_signature_ || !(*last_sync_signature_ == signature)) {
    _log("sync", Json{{"enabled", signature.enabled},
                      {"video_quality", signature.video_quality},
                      {"open_keys", key_list(signature.open_keys)},
                      {"active_keys", key_list(signature.active_keys)}});
    last_sync_signature_ = std::move(signature);
  }

  // With recording off, blocks and retry times are forgotten, so switching it on again gives each
  // open trade a fresh attempt. Running recordings stop without a tail.
  if (!settings.at("record_video").get<bool>()) {
    capture_retry_blocked_keys_.clear();
    start_retry_at_ms_.clear();
    settled_ = false;
    stop_all(0);
    return;
  }
  sync_open_keys(current, settings, owner);
  settle_sync(rows_by_key, current);
}

// Once every open trade is recorded (or blocked) and nothing but syncs ran
// since, a sync with the same settings and keys would change nothing. The
// caller has compared the settings.
bool JournalVideoRecorder::same_as_settled_sync(const Json& rows_by_key) const {
  // A waiting retry rules out the short way: starts are tried again only from a sync, so one has
  // to run in full once the time is up.
  if (!settled_ || settled_generation_ != generation_ || !start_retry_at_ms_.empty()) return false;
  if (!rows_by_key.is_object() || rows_by_key.size() != settled_row_keys_.size()) return false;
  auto known = settled_row_keys_.begin();
  // Compared in the object's own order. The same keys in another order only cost a full sync.
  for (const auto& item : rows_by_key.items())
    if (item.key() != *known++) return false;
  return true;
}

void JournalVideoRecorder::settle_sync(const Json& rows_by_key, const std::vector<std::string>& current) {
  // The next sync's signature must be the logged one too, or it has a record to write.
  const std::vector<std::string>& logged = last_sync_signature_->active_keys;
  // The signature was taken before sync_open_keys ran. If trade 101 has just started, the logged
  // list has no keys and `active_` has one, so the state is not settled and the next sync logs the
  // change. A deferred or held trade, neither active nor blocked, keeps it unsettled too.
  settled_ = logged.size() == active_.size() &&
             std::equal(logged.begin(), logged.end(), active_.begin(),
                        [](const std::string& key, const auto& item) { return key == item.first; }) &&
             std::all_of(current.begin(), current.end(), [this](const std::string& key) {
               return active_.count(key) || capture_retry_blocked_keys_.count(key);
             });
  settled_row_keys_.clear();
  if (settled_) {
    for (const auto& item : rows_by_key.items()) settled_row_keys_.push_back(item.key());
  }
  // Stored last, because starts and stops within this same sync have already raised the counter.
  settled_generation_ = generation_;
}

void JournalVideoRecorder::sync_open_keys(const std::vector<std::string>& current, const Json& settings,
                                          const JournalRecorderOwner& owner) {
  const auto is_current = [&](const std::string& key) {
    return std::binary_search(current.begin(), current.end(), key);
  };
  // Blocks and retry times last as long as the trade is open; a key that goes away and comes back
  // is tried anew.
  std::erase_if(capture_retry_blocked_keys_, [&](const std::string& key) { return !is_current(key); });
  std::erase_if(start_retry_at_ms_, [&](const auto& item) { return !is_current(item.first); });
  // A key already recorded is looked for first, then a recording to join, and only then is one
  // started. With 101 and 102 both new, 101 starts a recording and 102 finds it joinable, so they
  // share one file.
  for (const std::string& key : current) {
    if (capture_retry_blocked_keys_.count(key)) continue;
    if (const auto it = active_.find(key); it != active_.end()) {
      it->second->open_trade_keys.insert(key);
      _cancel_pending_stop(*it->second, "trade_still_open");
      continue;
    }
    if (const RecordingPtr recording = joinable_recording()) {
      (void)_join_trade_to_recording(recording, key, settings);
      continue;
    }
    // What is active here is being finished and cannot be joined. The key is left for a later sync
    // rather than filmed in a second recording beside it.
    if (!active_.empty()) {
      _log("start_deferred", Json{{"trade_key", key},
                                  {"reason", "recording_finalizing"},
                                  {"active_keys", key_list(active_trade_keys())}});
      continue;
    }
    if (start_is_held(key)) continue;
    (void)start_trade(key, settings, owner);
  }
  // Closed keys are dropped before stop_trade is called. When both trades of a shared recording
  // close in one sync, the first call already finds no open key and schedules the stop, and the
  // second returns because one is under way.
  for (const RecordingPtr& recording : recordings())
    std::erase_if(recording->open_trade_keys, [&](const std::string& key) { return !is_current(key); });
  // Collected first, so that no stop runs while `active_` is being walked.
  std::vector<std::string> closed;
  for (const auto& item : active_)
    if (!is_current(item.first)) closed.push_back(item.first);
  if (closed.empty()) return;
  const double tail =
      settings.value("video_post_close_seconds", Json(DEFAULT_VIDEO_POST_CLOSE_SECONDS)).get<double>();
  for (const std::string& key : closed) stop_trade(key, tail);
}

bool JournalVideoRecorder::start_is_held(const std::string& key) {
  const auto it = start_retry_at_ms_.find(key);
  if (it == start_retry_at_ms_.end()) return false;
  if (clock_->monotonic_ms() < it->second) return true;
  // An entry past its time is removed, which allows this start and also lets syncs settle again,
  // since they do not while a retry is waiting.
  start_retry_at_ms_.erase(it);
  return false;
}

// ---- start

std::optional<QString> JournalVideoRecorder::fail_start(const std::string& key, const std::string& message,
                                                        Json fields) {
  last_error_ = QString::fromStdString(message);
  Json record{{"trade_key", key}, {"reason", message}};
  if (fields.is_object())
    for (const auto& item : fields.items()) record[item.key()] = item.value();
  _log("start_failed", record);
  // Capture missing here, or no source to film, lasts while the trade is open:
  // trying again on every positions update would only repeat the failure.
  if (message == JOURNAL_VIDEO_UNAVAILABLE_TEXT || message == JOURNAL_VIDEO_NO_SOURCE_TEXT) {
    capture_retry_blocked_keys_.insert(key);
  } else {
    // Other failures may pass, so the key is only held for the retry delay. The time comes from
    // the monotonic clock, which a change of the wall clock does not move.
    start_retry_at_ms_[key] = clock_->monotonic_ms() + JOURNAL_VIDEO_START_RETRY_MS;
  }
  _emit_event("error", Json{{"trade_key", key},
                            {"message", message},
                            {"trade_keys", Json::array({key})},
                            {"start_failed", true}});
  return std::nullopt;
}

std::optional<QString> JournalVideoRecorder::start_trade(const std::string& trade_key,
                                                         const Json& raw_settings,
                                                         const JournalRecorderOwner& owner) {
  // Raised before the early returns, so a start asked for from outside a sync makes the next sync
  // look again in full.
  ++generation_;
  const std::string key = normalize_trade_id(Json(trade_key));
  if (key.empty()) return std::nullopt;
  if (const RecordingPtr recording = recording_of(key)) return recording->output_path;
  if (const RecordingPtr recording = joinable_recording())
    return _join_trade_to_recording(recording, key, raw_settings);
  if (!active_.empty()) {
    _log("start_deferred", Json{{"trade_key", key}, {"reason", "recording_finalizing"}});
    return std::nullopt;
  }
  if (!_qt_multimedia_available()) return fail_start(key, JOURNAL_VIDEO_UNAVAILABLE_TEXT);

  const Json settings = normalize_journal_settings(raw_settings);
  // Counters and saved files are read from the settings as passed in, not from the copy normalised
  // above.
  const std::map<std::string, long long> counters = counter_map_from_settings(raw_settings);
  const Result<std::string> folder = ensure_journal_video_dir(settings.at("video_save_dir"));
  if (!folder.ok) return fail_start(key, "Could not create journal video folder: " + folder.error);
  const auto counter = counters.find(key);
  const QString own = QString::fromStdString(default_trade_video_path(
      Json(key), Json(folder.data), counter == counters.end() ? Json() : Json(counter->second)));
  // A trade filmed before under this counter keeps its saved file: the new
  // part goes beside it until the two are joined.
  std::vector<JournalVideoEarlierPart> earlier = journal_video_recorder_cpp::earlier_parts_of(
      key, raw_settings, counters, QString::fromStdString(folder.data));
  // Trade 101 under counter 7 is filmed to "7 - trade_101.mp4", or to "7 -
  // trade_101.part-<stamp>.mp4" when earlier parts were found. The stamp is the wall time, by
  // which trade_video_parts later puts the parts in order, and it keeps the removal below away
  // from the trade's own file.
  const QString path = earlier.empty() ? own : trade_video_part_path(own, clock_->wall_ms());
  const QString dir = QFileInfo(path).absolutePath();
  if (!_disk_space_ok(dir))
    return fail_start(
        key, "Not enough free disk space for journal video: " + to_std(dir),
        Json{{"free_bytes", _free_bytes_for_path(dir)}, {"min_free_bytes", MIN_VIDEO_FREE_SPACE_BYTES}});
  if (!QDir().mkpath(dir)) return fail_start(key, "Could not create journal video folder: " + to_std(dir));
  if (QFileInfo::exists(path)) (void)QFile::remove(path);

  std::optional<QString> started;
  // Failures that start_pipeline expects are reported there and come back as an empty `started`
  // with `ran` in order. Only a run that itself failed goes on to the lines below.
  const Result<bool> ran = capture("JournalVideoRecorder.start_trade", [&]() -> Result<bool> {
    started = start_pipeline(key, raw_settings, owner, path, std::move(earlier));
    return Result<bool>::success(true);
  });
  if (ran.ok) return started;
  // The run may have broken off after the recording was entered in `active_`. Left there, it would
  // make the trade look busy and hold up other starts.
  if (const RecordingPtr recording = recording_of(key)) drop_failed_start(key, recording);
  return fail_start(key, "Could not start journal video recorder: " + ran.error);
}

std::optional<QString> JournalVideoRecorder::start_pipeline(const std::string& key, const Json& raw_settings,
                                                            const JournalRecorderOwner& owner,
                                                            const QString& path,
                                                            std::vector<JournalVideoEarlierPart> earlier_parts) {
  const Json settings = normalize_journal_settings(raw_settings);
  const std::map<std::string, long long> counters = counter_map_from_settings(raw_settings);
  // Used for the log alone; the recording runs with `profile`, which a weak machine sets to "low".
  const VideoQualityProfile& requested = video_profile(settings.at("video_quality"));
  const auto [profile, low_end] = runtime_video_profile(settings.at("video_quality"));

  Result<std::unique_ptr<JournalCapturePipeline>> made = backend_->create_pipeline(this);
  if (!made.ok || !made.data) return fail_start(key, "Could not start journal video recorder: " + made.error);
  PipelinePtr pipeline = std::move(made.data);
  // Until the pipeline moves into the Recording, a failure return has to pass it to
  // release_pipeline_later.
  const Result<bool> configured = _configure_recorder(*pipeline, path, *profile);
  if (!configured.ok) {
    release_pipeline_later(std::move(pipeline));
    return fail_start(key, "Could not start journal video recorder: " + configured.error);
  }
  // An empty source ends the start, while the result of the audio step after it is ignored.
  const QString source = _make_capture(*pipeline, owner);
  if (source.isEmpty()) {
    release_pipeline_later(std::move(pipeline));
    return fail_start(key, JOURNAL_VIDEO_NO_SOURCE_TEXT);
  }
  (void)_make_audio_input(*pipeline, settings);

  auto recording = std::make_shared<Recording>();
  recording->trade_key = key;
  recording->output_path = path;
  recording->pipeline = std::move(pipeline);
  recording->started_at = clock_->wall_s();
  recording->source = source;
  recording->video_quality = profile->key;
  recording->video_profile = *profile;
  recording->trade_keys = {key};
  recording->open_trade_keys = {key};
  if (const auto counter = counters.find(key); counter != counters.end())
    recording->counter_by_trade_key[key] = counter->second;
  recording->earlier_parts = std::move(earlier_parts);
  recording->owner_hint = owner;
  recording->audio_settings = settings;
  recording->low_end_mode = low_end;
  // Errors are wired and the key is entered before the capture starts, so a failure reported
  // during the start meets a known recording. In return, the failures below have to take the entry
  // out again.
  _wire_errors(recording);
  active_[key] = recording;
  _update_disk_guard();

  _log("start_requested", Json{{"trade_key", key},
                               {"path", to_std(path)},
                               {"source", to_std(source)},
                               {"video_quality", profile->key},
                               {"requested_video_quality", requested.key},
                               {"low_end_mode", low_end},
                               {"width", profile->width},
                               {"height", profile->height},
                               {"fps", profile->frame_rate},
                               {"raw_video_bitrate", profile->raw_video_bitrate},
                               {"crf", profile->x264_crf}});
  const Result<bool> capturing = recording->pipeline->start_capture();
  if (!capturing.ok) {
    // Dropped before the failure is reported, so a listener to the error event no longer finds the
    // trade active.
    drop_failed_start(key, recording);
    return fail_start(key, "Could not start journal video capture: " + capturing.error,
                      Json{{"source", to_std(source)}});
  }
  const Result<bool> recorder = recording->pipeline->start_recorder();
  if (!recorder.ok) {
    drop_failed_start(key, recording);
    return fail_start(key, "Could not start journal video recorder: " + recorder.error,
                      Json{{"source", to_std(source)}});
  }
  _emit_event("started", Json{{"trade_key", key},
                              {"trade_keys", Json::array({key})},
                              {"path", to_std(path)},
                              {"source", to_std(source)},
                              {"video_quality", profile->key},
                              {"shared", false}});
  verify_later(key, recording->pipeline_generation);
  return path;
}

void JournalVideoRecorder::drop_failed_start(const std::string& key, const RecordingPtr& recording) {
  // The caller holds its own pointer, so the recording outlives this erase and its pipeline can
  // still be released.
  active_.erase(key);
  _update_disk_guard();
  if (recording) _release_capture_pipeline(*recording);
}

// ---- join

QString JournalVideoRecorder::_join_trade_to_recording(const RecordingPtr& recording,
                                                       const std::string& trade_key, const Json& settings) {
  const std::string key = normalize_trade_id(Json(trade_key));
  if (key.empty()) return recording->output_path;
  // Comes first, so a recording waiting out its tail goes on for the new trade instead of stopping
  // under it.
  _cancel_pending_stop(*recording, "new_trade_joined");
  const std::map<std::string, long long> counters = counter_map_from_settings(settings);
  recording->trade_keys.insert(key);
  recording->open_trade_keys.insert(key);
  if (const auto counter = counters.find(key); counter != counters.end()) {
    recording->counter_by_trade_key[key] = counter->second;
    // Looked for in the folder of the running recording, which need not be the one the settings
    // name now.
    for (JournalVideoEarlierPart& part : journal_video_recorder_cpp::earlier_parts_of(
             key, settings, counters, QFileInfo(recording->output_path).absolutePath()))
      recording->earlier_parts.push_back(std::move(part));
  }
  // The same recording under one more key: from here on syncs, stops and busy checks for this
  // trade reach it. Its path stays as it is.
  active_[key] = recording;
  emit active_keys_changed(sorted_active_keys());
  const Json keys = key_list(recording->trade_keys);
  _log("joined", Json{{"trade_key", key},
                      {"primary_trade_key", recording->trade_key},
                      {"trade_keys", keys},
                      {"counters", to_std(recording_counter_label(recording->trade_keys,
                                                                  recording->counter_by_trade_key))},
                      {"path", to_std(recording->output_path)}});
  _emit_event("started", Json{{"trade_key", key},
                              {"trade_keys", keys},
                              {"path", to_std(recording->output_path)},
                              {"source", to_std(recording->source)},
                              {"video_quality", recording->video_quality},
                              {"shared", true}});
  return recording->output_path;
}

// ---- stop

void JournalVideoRecorder::stop_trade(const std::string& trade_key, double tail_seconds) {
  // Raised even when nothing is recorded under the key, which at worst costs one full sync.
  ++generation_;
  const std::string key = normalize_trade_id(Json(trade_key));
  const RecordingPtr recording = key.empty() ? nullptr : recording_of(key);
  if (!recording) return;
  recording->open_trade_keys.erase(key);
  // With 101 and 102 in one recording, closing 101 leaves 102 in the set and the filming goes on;
  // closing 102 as well lets the stop through.
  if (!recording->open_trade_keys.empty()) return;
  // A stop already scheduled keeps the tail it was given first.
  if (recording->stop_pending || recording->stop_requested) return;
  // 2.5 seconds become 2500 ms. Negative, infinite and NaN tails become 0, and the cap of one day
  // keeps the value within an int.
  const double tail_ms = std::isfinite(tail_seconds) ? std::round(tail_seconds * 1000.0) : 0.0;
  const int tail = static_cast<int>(std::clamp(tail_ms, 0.0, 86'400'000.0));
  recording->stop_pending = true;
  // Scheduling and cancelling both raise the token. If a stop gets 4, its cancelling makes it 5
  // and the next stop gets 6, so the first timer, still carrying 4, does nothing.
  const long long token = ++recording->stop_token;
  _log("stop_scheduled",
       Json{{"trade_key", key}, {"tail_seconds", tail_seconds}, {"path", to_std(recording->output_path)}});
  // Without a tail the stop is requested within this call rather than by a timer.
  if (tail == 0) {
    _finish_recording(key, token);
  } else {
    after(tail, [this, key, token] { _finish_recording(key, token); });
  }
}

void JournalVideoRecorder::stop_all(double tail_seconds) {
  ++generation_;
  for (const RecordingPtr& recording : recordings()) {
    // Emptied first, or stop_trade would return because other trades are still open. One call for
    // the recording's primary key is then enough for all the trades sharing it.
    recording->open_trade_keys.clear();
    stop_trade(recording->trade_key, tail_seconds);
  }
}

void JournalVideoRecorder::_cancel_pending_stop(Recording& recording, const char* reason) {
  // After the stop has been requested there is no way back, as the recorder has already been told
  // to end.
  if (!recording.stop_pending || recording.stop_requested) return;
  recording.stop_pending = false;
  ++recording.stop_token;
  _log("stop_cancelled", Json{{"trade_key", recording.trade_key},
                              {"trade_keys", key_list(recording.trade_keys)},
                              {"reason", reason}});
}

void JournalVideoRecorder::_finish_recording(const std::string& trade_key, long long token) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording->stop_token != token || !recording->stop_pending || recording->stop_requested)
    return;
  // Set before the recorder is told, so whatever runs from that call no longer sees the recording
  // as joinable.
  recording->stop_requested = true;
  if (recording->pipeline)
    (void)capture("JournalVideoRecorder.stop_recorder", [&] { recording->pipeline->stop_recorder(); });
  const QString path = recording->output_path;
  _log("stop_requested",
       Json{{"trade_key", trade_key}, {"path", to_std(path)}, {"source", to_std(recording->source)}});
  _emit_event("stopping",
              Json{{"trade_key", trade_key}, {"path", to_std(path)}, {"source", to_std(recording->source)}});
  // The timers hold the recording weakly, so a pending one does not keep it alive after it has
  // been finished and dropped.
  const std::weak_ptr<Recording> weak = recording;
  // The recorder was stopped above and the capture follows after a delay. The ready check and the
  // stuck guard have timers of their own, so they run whether or not the capture stop succeeds.
  after(JOURNAL_VIDEO_STOP_CAPTURE_DELAY_MS, [weak] {
    if (const RecordingPtr r = weak.lock(); r && r->pipeline)
      (void)capture("JournalVideoRecorder.stop_capture", [&] { r->pipeline->stop_capture(); });
  });
  after(JOURNAL_VIDEO_FIRST_READY_CHECK_MS,
        [this, trade_key, path, weak] { _notify_finished_when_ready(trade_key, path, 0, weak); });
  after(JOURNAL_VIDEO_STUCK_GUARD_MS,
        [this, trade_key, token, weak] { _force_finish_if_stuck(trade_key, token, weak); });
}

// ---- shutdown

void JournalVideoRecorder::shutdown_slot() {
  ++generation_;
  // A second request while one is running is ignored and does not move the deadline.
  if (shutdown_.running) return;
  shutdown_.running = true;
  shutdown_.deadline_ms = clock_->monotonic_ms() + WORKER_SHUTDOWN_DEADLINE_MS;
  (void)capture("JournalVideoRecorder.shutdown", [this] { stop_all(0); });
  // With nothing active this ends the shutdown at once, so shutdown_complete may be emitted before
  // the slot returns.
  check_shutdown();
}

void JournalVideoRecorder::check_shutdown() {
  if (!shutdown_.running) return;
  if (active_.empty()) return end_shutdown(true);
  // Past the deadline recorder and capture are stopped together, without the usual delay between
  // them, and the shutdown is reported as not finalised.
  if (clock_->monotonic_ms() >= shutdown_.deadline_ms) {
    for (const RecordingPtr& recording : recordings()) {
      if (!recording->pipeline) continue;
      (void)capture("JournalVideoRecorder.shutdown_stop", [&] {
        recording->pipeline->stop_recorder();
        recording->pipeline->stop_capture();
      });
    }
    _log("shutdown_finalize_timeout", Json{{"active_trade_keys", key_list(active_trade_keys())},
                                           {"timeout_ms", WORKER_SHUTDOWN_DEADLINE_MS}});
    return end_shutdown(false);
  }
  // One check timer at a time, so a further call while one is waiting adds none.
  if (shutdown_.check_scheduled) return;
  shutdown_.check_scheduled = true;
  after(JOURNAL_VIDEO_SHUTDOWN_CHECK_MS, [this] {
    // Cleared before the check, or the check could not schedule the next one and the waiting would
    // end there.
    shutdown_.check_scheduled = false;
    check_shutdown();
  });
}

void JournalVideoRecorder::end_shutdown(bool finalized) {
  if (!shutdown_.running) return;
  // Reset before the signal, so a slot that runs from it finds the shutdown over and a late check
  // returns at its first line.
  shutdown_ = ShutdownWait{};
  emit shutdown_complete(finalized);
}

// ---- events, log, timers

void JournalVideoRecorder::_emit_event(const std::string& kind, const Json& payload) {
  // Queued to the proxy's thread: the emit itself runs nothing here.
  emit event_signal(QString::fromStdString(kind), Json(payload));
  // Unlike the queued signal, the callback runs within this call, so it may act on the recorder
  // before the caller's next line.
  if (on_event_) (void)capture("JournalVideoRecorder.on_event", [&] { on_event_(kind, Json(payload)); });
}

void JournalVideoRecorder::_log(const std::string& event, const Json& fields) const {
  append_journal_video_log(event, fields, clock_->wall_ms());
}

void JournalVideoRecorder::after(int delay_ms, std::function<void()> fn) {
  (void)scheduler_->single_shot(delay_ms, this, [this, fn = std::move(fn)] {
    // A timer may change what is recorded, so the sync after it runs in full.
    ++generation_;
    (void)capture("JournalVideoRecorder.timer", fn);
  });
}

qint64 JournalVideoRecorder::_free_bytes_for_path(const QString& path) const {
  const Result<qint64> read = capture("JournalVideoRecorder.free_bytes", [&] { return free_bytes_(path); });
  // A failed read gives -1, the same value storage_free_bytes uses for a volume it cannot read.
  return read.ok ? read.data : -1;
}

}  // namespace vantrel
