// The end of a recording: the readiness poll of the stopped file, the
// completion with its final name, the stuck guard, and the removal from the
// active map. A ready file may first be handed to compaction.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/clock.h"
#include "ui/journal/journal_video_names.h"
#include "ui/journal/journal_video_recorder.h"
#include "ui/journal/journal_feature.h"

namespace vantrel {

// Polls by scheduling itself again, looking the recording up by key on each run. The weak pointer
// ties a poll to one recording: if that one is gone, or another now holds the same trade key, the
// poll ends silently instead of finishing the wrong one.
void JournalVideoRecorder::_notify_finished_when_ready(const std::string& trade_key, const QString& path,
                                                       int attempt,
                                                       const std::weak_ptr<Recording>& expected) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording != expected.lock()) return;
  // Once a transcode has started, this path no longer finishes the recording, so a second poll
  // chain, such as the one the stuck guard starts, cannot complete it meanwhile.
  if (recording->transcode_started) return;
  const QFileInfo info(path);
  const bool exists = info.isFile();
  const qint64 size = exists ? info.size() : 0;
  const bool ready = is_journal_video_file_ready(path);
  if (ready) {
    // When compaction takes the file, nothing is reported here and the recording stays active;
    // otherwise it is completed at once as not compacted.
    if (_start_compaction_if_available(recording, size)) return;
    return _complete_finished_recording(recording, path, size, false);
  }
  // Attempts count from 0, so the file is checked once more than the limit: with a limit of 3 the
  // checks are attempts 0, 1, 2 and 3, with three waits between them.
  if (attempt < JOURNAL_VIDEO_READY_ATTEMPTS) {
    after(JOURNAL_VIDEO_READY_POLL_MS, [this, trade_key, path, attempt, expected] {
      _notify_finished_when_ready(trade_key, path, attempt + 1, expected);
    });
    return;
  }
  const std::string message = "Journal video was not finalized into a playable MP4: " + to_std(path);
  last_error_ = QString::fromStdString(message);
  _log("finish_failed", Json{{"trade_key", recording->trade_key},
                             {"trade_keys", key_list(recording->trade_keys)},
                             {"path", to_std(path)},
                             {"exists", exists},
                             {"size", size},
                             {"ready", ready}});
  _emit_event("error", Json{{"trade_key", recording->trade_key},
                            {"trade_keys", key_list(recording->trade_keys)},
                            {"message", message},
                            {"path", to_std(path)}});
  _remove_recording(recording);
  dispose_later(recording);
}

void JournalVideoRecorder::_complete_finished_recording(const RecordingPtr& recording, const QString& path,
                                                        qint64 size, bool compacted) {
  // A recording that is no longer the one found under its key is ignored, so a late or repeated
  // completion reports nothing twice.
  if (!recording || recording_of(recording->trade_key) != recording) return;
  // A join that starts ends this call before the rename and the notices, leaving the recording
  // active.
  if (_start_join_if_available(recording, path, size, compacted)) return;
  const QString final_path = _finalize_recording_path(*recording, path);
  const QFileInfo info(final_path);
  const qint64 final_size = info.isFile() ? info.size() : size;
  // A copy, so the loops below do not depend on the recording's own set while callbacks run. With
  // keys A and B there is one "finished" event, but two callbacks and two signals, all with the
  // same path.
  std::set<std::string> keys = recording->trade_keys;
  if (keys.empty()) keys.insert(recording->trade_key);
  Json fields{{"trade_key", recording->trade_key},
              {"trade_keys", key_list(keys)},
              {"path", to_std(final_path)},
              {"size", final_size},
              {"compacted", compacted}};
  add_trade_files(fields, *recording, final_path);
  _log("finished", fields);
  _emit_event("finished", fields);
  if (on_finished_) {
    for (const std::string& key : keys)
      (void)capture("JournalVideoRecorder.on_finished", [&] { on_finished_(key, final_path); });
  }
  for (const std::string& key : keys) emit finished_signal(QString::fromStdString(key), final_path);
  // Removal follows the notices because dropping the last active recording can end a running
  // shutdown.
  _remove_recording(recording);
  dispose_later(recording);
}

// What the trades' entries keep besides the file: the counter each was
// filmed under, and each one's earlier files the file does not hold (a
// join that failed or was skipped), oldest first.
void JournalVideoRecorder::add_trade_files(Json& fields, const Recording& recording,
                                           const QString& final_path) {
  Json counters = Json::object();
  for (const auto& [key, counter] : recording.counter_by_trade_key) counters[key] = counter;
  if (!counters.empty()) fields["counters"] = std::move(counters);
  // A joined file already holds the earlier parts, so none are listed separately.
  if (recording.joined) return;
  const QString final_file = QFileInfo(final_path).absoluteFilePath();
  Json parts = Json::object();
  for (const JournalVideoEarlierPart& part : recording.earlier_parts) {
    const QString file = QFileInfo(part.path).absoluteFilePath();
    if (part.trade_key.empty() || file == final_file || !QFileInfo(file).isFile()) continue;
    // Indexing creates a null entry for a new trade, which the next line turns into an array.
    // Parts a, b, a of one trade are listed as a, b.
    Json& list = parts[part.trade_key];
    if (!list.is_array()) list = Json::array();
    if (std::find(list.begin(), list.end(), Json(to_std(file))) == list.end()) list.push_back(to_std(file));
  }
  if (!parts.empty()) fields["earlier_parts"] = std::move(parts);
}

// Acts only while the stop token still matches, so a guard left from an earlier stop does nothing.
// It starts a fresh poll at attempt 0, with the full number of tries.
void JournalVideoRecorder::_force_finish_if_stuck(const std::string& trade_key, long long token,
                                                  const std::weak_ptr<Recording>& expected) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording != expected.lock() || recording->stop_token != token) return;
  _log("force_finish_check", Json{{"trade_key", trade_key}, {"path", to_std(recording->output_path)}});
  _notify_finished_when_ready(trade_key, recording->output_path, 0, expected);
}

// Returns where the file now is: the target after a rename, the original path when the rename is
// refused or fails. A failed rename is logged but does not stop the completion.
QString JournalVideoRecorder::_finalize_recording_path(Recording& recording, const QString& path) {
  const QString target = target_path_for_recording(recording.trade_key, recording.trade_keys,
                                                   recording.counter_by_trade_key, path);
  // Without this check, a file already under its final name would be taken for an old target below
  // and deleted.
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) return path;
  const auto failed = [&](const QString& reason) {
    _log("rename_failed", Json{{"trade_key", recording.trade_key},
                               {"trade_keys", key_list(recording.trade_keys)},
                               {"source", to_std(path)},
                               {"target", to_std(target)},
                               {"reason", to_std(reason)}});
    return path;
  };
  // An earlier part of a trade that could not be joined is never replaced.
  const QString kept = QFileInfo(target).absoluteFilePath();
  if (std::any_of(recording.earlier_parts.begin(), recording.earlier_parts.end(),
                  [&](const JournalVideoEarlierPart& part) { return QFileInfo(part.path).absoluteFilePath() == kept; }))
    return failed(QStringLiteral("the target is an earlier part of the trade"));
  // QFile::rename does not overwrite an existing file, so the old target has to go first.
  if (QFileInfo::exists(target)) {
    QFile old(target);
    if (!old.remove()) return failed(old.errorString());
  }
  QFile file(path);
  if (!file.rename(target)) return failed(file.errorString());
  recording.output_path = target;
  _log("renamed", Json{{"trade_key", recording.trade_key},
                       {"trade_keys", key_list(recording.trade_keys)},
                       {"source", to_std(path)},
                       {"target", to_std(target)}});
  return target;
}

// Erases by value rather than by key, so every entry that points to this recording goes in one
// pass.
void JournalVideoRecorder::_remove_recording(const RecordingPtr& recording) {
  std::erase_if(active_, [&](const auto& item) { return item.second == recording; });
  _update_disk_guard();
  if (shutdown_.running && active_.empty()) end_shutdown(true);
}

// The callback holds the shared pointer, which keeps the recording alive until the delay ends;
// only then is its pipeline released.
void JournalVideoRecorder::dispose_later(RecordingPtr recording) {
  after(JOURNAL_VIDEO_DISPOSE_DELAY_MS, [recording = std::move(recording)] {
    if (recording) recording->pipeline.reset();
  });
}

}  // namespace vantrel
