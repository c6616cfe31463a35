// The optional compaction of a finished recording by an external ffmpeg,
// and the free-space guard that stops recordings on a filling disk.
//
// Compaction writes a sibling file and only a good sibling replaces the
// recording, in one rename, so a failed, killed or refused compaction always
// leaves the file as it was recorded. The recorder thread never waits for
// the process: its signals and the time-out arrive as events.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaEnum>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/config.h"
#include "core/journal_settings.h"
#include "core/scheduler.h"
#include "platform/media/ffmpeg_locator.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_video_names.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel {

namespace journal_video_recorder_compaction_cpp {

// "<stem>.compact<extension>" beside the recording.
QString compact_sibling_path(const QString& path) {
  // The suffix is only what follows the last dot, so "a.b.mp4" becomes "a.b.compact.mp4" and a
  // name without a dot becomes "a.compact". Keeping the extension matters because ffmpeg picks the
  // container from the output name.
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  const QString name = info.completeBaseName() + QStringLiteral(".compact") +
                       (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
  return info.dir().filePath(name);
}

// `input`: the arguments that name the input ("-i" and its path, or the
// concat demuxer's list).
QStringList compaction_arguments(const QStringList& input, const QString& target,
                                 const VideoQualityProfile& profile, bool copy_video) {
  // "-y" keeps ffmpeg from asking about an existing output, which nobody could answer here. With
  // the log level at error, stderr holds little but the failure text that the handlers log.
  QStringList args{"-y", "-hide_banner", "-loglevel", "error"};
  args += input;
  // The question mark makes sound optional: a recording without an audio stream is still accepted,
  // while one without video fails.
  args += QStringList{"-map", "0:v:0", "-map", "0:a?"};
  if (copy_video) {
    // Copying leaves the pictures untouched, so frame rate, width and CRF of the profile have no
    // effect here. The sound is still encoded below.
    args += QStringList{"-c:v", "copy"};
  } else {
    // The shortest form that reads back as the same number, so 29.97 stays "29.97" and gains no
    // trailing digits.
    const QString fps = QString::number(profile.frame_rate, 'g', QLocale::FloatingPointShortest);
    // At 15 frames and width 1280 the filter reads "fps=15,scale=1280:-2:flags=lanczos". The -2
    // derives the height from the aspect ratio and keeps it even, which yuv420p with x264 needs.
    // Frames are dropped before scaling, so none is scaled in vain.
    args += QStringList{
        "-vf",      QStringLiteral("fps=%1,scale=%2:-2:flags=lanczos").arg(fps).arg(profile.width),
        "-c:v",     "libx264",
        "-preset",  "veryfast",
        "-crf",     QString::number(profile.x264_crf),
        "-pix_fmt", "yuv420p"};
  }
  // The target must stay last, because ffmpeg applies the options before an output name to that
  // output. "+faststart" moves the index to the front of the file, so playback can begin before
  // the whole file is read.
  args += QStringList{
      "-c:a", "aac",   "-profile:a", "aac_low",    "-b:a", QString::number(profile.audio_bitrate), "-ac", "1",
      "-ar",  "48000", "-movflags",  "+faststart", target};
  return args;
}

// Works for enums known to Qt's meta-object system. A value without a key is logged as its number
// instead of failing on the null key.
template <class Enum>
std::string enum_name(int value) {
  const char* key = QMetaEnum::fromType<Enum>().valueToKey(value);
  return key ? std::string(key) : std::to_string(value);
}

// The fallback covers a missing path and a directory alike, whereas an existing empty file gives
// 0. Callers pass 0 to treat "missing" like "empty", or a known size to keep it.
qint64 file_size_or(const QString& path, qint64 fallback) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : fallback;
}

// Replaces target by source in one step, so neither file is lost on failure.
std::string replace_file(const QString& source, const QString& target) {
  // The error_code overload reports failure by value, so an empty string means success and any
  // text is the reason. Source and target are siblings in one folder here, which is what makes a
  // plain rename enough.
  std::error_code error;
  std::filesystem::rename(QFileInfo(source).filesystemAbsoluteFilePath(),
                          QFileInfo(target).filesystemAbsoluteFilePath(), error);
  return error ? error.message() : std::string();
}

// "<stem>.join<suffix>" beside the joined file.
QString join_sibling_path(const QString& target, const QString& suffix) {
  // "trade.mp4" gives "trade.join.txt" for the list and "trade.join.mp4" for the result.
  // _conclude_join derives both names again from the target, so starting and concluding must use
  // the same one.
  const QFileInfo info(target);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".join") + suffix);
}

// The concat demuxer's list: each path quoted, a quote written as '\''.
QByteArray concat_list(const QStringList& paths) {
  // One line per file, in playing order. A file it's.mp4 is written as 'it'\''s.mp4': the quote
  // closes, an escaped quote follows, and the quoting opens again. The loop takes each path by
  // value because it edits it.
  QByteArray list;
  for (QString path : paths) {
    path.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    list += "file '" + path.toUtf8() + "'\n";
  }
  return list;
}

}  // namespace journal_video_recorder_compaction_cpp

namespace jvc = journal_video_recorder_compaction_cpp;

// ---- compaction

QString JournalVideoRecorder::_ffmpeg_executable() const {
  // A failed lookup, an empty path and a path that is no file all end the same way: the reason is
  // logged and an empty string returned, which both callers take as "no ffmpeg".
  const Result<platform::FfmpegLookup> found =
      capture("JournalVideoRecorder.locate_ffmpeg", [] { return platform::locate_ffmpeg(); });
  QString reason = found.ok ? found.data.reason : QString::fromStdString(found.error);
  if (found.ok && !found.data.path.isEmpty()) {
    if (QFileInfo(found.data.path).isFile()) return found.data.path;
    reason = QStringLiteral("ffmpeg is not a regular file: ") + found.data.path;
  }
  if (reason.isEmpty()) reason = QStringLiteral("ffmpeg was not found");
  _log("compact_unavailable", Json{{"reason", to_std(reason)}});
  return {};
}

// True means a compaction is under way and its events will complete the recording. False means
// nothing is running and the caller has to complete it, as _conclude_join does. Mixing the two up
// would complete a recording twice or not at all.
bool JournalVideoRecorder::_start_compaction_if_available(const RecordingPtr& recording,
                                                          qint64 recorded_size) {
  Recording& r = *recording;
  // A repeated call reports the running compaction instead of starting a second process on the
  // same sibling file.
  if (r.transcode_started) return true;
  const auto skipped = [&](const char* reason) {
    _log("compact_skipped", Json{{"trade_key", r.trade_key},
                                 {"trade_keys", key_list(r.trade_keys)},
                                 {"reason", reason},
                                 {"path", to_std(r.output_path)},
                                 {"original_size", recorded_size}});
    return false;
  };
  if (shutdown_.running) return skipped("application_shutdown");
  if (r.low_end_mode) return skipped("low_end_runtime");
  if (!QFileInfo(r.output_path).isFile()) return false;
  // Joined to earlier parts, the file is encoded once, with them.
  if (!r.earlier_parts.empty() && !r.join_completed) return false;
  const QString ffmpeg = _ffmpeg_executable();
  if (ffmpeg.isEmpty()) return false;
  const QString source = r.output_path;
  const QString target = jvc::compact_sibling_path(source);
  // A leftover from an earlier run must go first, so that a sibling found at the end comes from
  // this run. If it cannot be removed, the recording stays as it is.
  if (QFileInfo::exists(target) && !QFile::remove(target)) return false;

  // The handlers get the key and a weak pointer, so a pending time-out does not keep the recording
  // alive. Both are needed: the key finds the current recording, the pointer tells whether it is
  // still the same one.
  const std::string trade_key = r.trade_key;
  const std::weak_ptr<Recording> weak = recording;
  const bool copy_video = r.video_quality == "extra_high";
  const Result<bool> started = capture("JournalVideoRecorder.start_compaction", [&] {
    auto* process = new QProcess(this);
    process->setProgram(ffmpeg);
    process->setArguments(jvc::compaction_arguments({"-i", source}, target, r.video_profile, copy_video));
    // Set before start(), because a start that fails may report its error at once, and the
    // handlers look at this state.
    r.transcode_started = true;
    r.transcode_process = process;
    connect(process, &QProcess::finished, this,
            [this, process, trade_key, weak, target, recorded_size](int code, QProcess::ExitStatus status) {
              (void)capture("JournalVideoRecorder.compaction_finished", [&] {
                _on_compaction_finished(trade_key, weak, target, recorded_size, code, status);
              });
              // Deleted later and not here, since the process is still emitting the signal that
              // led to this call. This also runs when the handler found the recording already
              // concluded.
              process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, trade_key, weak, target, recorded_size](QProcess::ProcessError error) {
              (void)capture("JournalVideoRecorder.compaction_error",
                            [&] { _on_compaction_error(trade_key, weak, target, recorded_size, error); });
              // A process that never started sends no finished signal.
              if (error == QProcess::FailedToStart) process->deleteLater();
            });
    _log("compact_start", Json{{"trade_key", trade_key},
                               {"source", to_std(source)},
                               {"target", to_std(target)},
                               {"original_size", recorded_size},
                               {"video_quality", r.video_quality},
                               {"width", r.video_profile.width},
                               {"height", r.video_profile.height},
                               {"fps", r.video_profile.frame_rate},
                               {"crf", r.video_profile.x264_crf},
                               {"mode", copy_video ? "compatibility" : "compact"},
                               {"audio_codec", "aac_low"},
                               {"audio_sample_rate", 48000}});
    // Started only after both signals are connected, so no outcome can be missed.
    process->start();
    // Never cancelled: after any other conclusion it finds nothing to do.
    if (!scheduler_->single_shot(
            COMPACT_PROCESS_TIMEOUT_MS, this, [this, trade_key, weak, target, recorded_size] {
              (void)capture("JournalVideoRecorder.compaction_timeout",
                            [&] { _on_compaction_timeout(trade_key, weak, target, recorded_size); });
            }))
      throw std::runtime_error("the compaction time-out could not be armed");
    return Result<bool>::success(true);
  });
  if (started.ok) return true;
  // Also reached when the process runs but its time-out could not be armed. Disconnecting comes
  // first, so the kill cannot report a finish for an attempt that is being taken back. With the
  // handlers gone, the process has to be deleted here.
  if (QProcess* process = r.transcode_process) {
    process->disconnect(this);
    process->kill();
    process->deleteLater();
  }
  // Cleared so that the recording counts as never compacted and a later call may try again.
  r.transcode_started = false;
  r.transcode_process = nullptr;
  _log("compact_unavailable",
       Json{{"trade_key", trade_key}, {"reason", started.error}, {"path", to_std(source)}});
  return false;
}

void JournalVideoRecorder::_on_compaction_finished(const std::string& trade_key,
                                                   const std::weak_ptr<Recording>& expected,
                                                   const QString& compact_path, qint64 recorded_size,
                                                   int exit_code, int exit_status) {
  const RecordingPtr recording = recording_of(trade_key);
  // The finish, the error and the time-out race for one conclusion. The first sets
  // transcode_completed and the rest return here. A new recording under the same key is told apart
  // by the pointer comparison.
  if (!recording || recording != expected.lock() || recording->transcode_completed) return;
  recording->transcode_completed = true;
  const QString path = recording->output_path;
  QString errors;
  if (QProcess* process = recording->transcode_process)
    errors = QString::fromUtf8(process->readAllStandardError());
  const qint64 compact_size = jvc::file_size_or(compact_path, 0);
  // Exit code 0 alone is not enough: an empty, missing or unready sibling takes the failure path
  // below, and the recording is kept.
  if (exit_code == 0 && compact_size > 0 && is_journal_video_file_ready(compact_path)) {
    const std::string failure = jvc::replace_file(compact_path, path);
    if (failure.empty()) {
      // Measured again after the rename, with the size of the sibling as a fallback if the file
      // cannot be read.
      const qint64 size = jvc::file_size_or(path, compact_size);
      _log("compact_finished", Json{{"trade_key", trade_key},
                                    {"path", to_std(path)},
                                    {"original_size", recorded_size},
                                    {"compact_size", size},
                                    {"exit_code", exit_code}});
      return _complete_finished_recording(recording, path, size, true);
    }
    _log("compact_replace_failed",
         Json{{"trade_key", trade_key}, {"reason", failure}, {"target", to_std(path)}});
  }
  (void)QFile::remove(compact_path);
  // Reached by a failed encode and by a failed replacement. The sibling is gone by now, and the
  // recording is completed under its own path with false for "compacted".
  _log("compact_failed", Json{{"trade_key", trade_key},
                              {"path", to_std(path)},
                              {"target", to_std(compact_path)},
                              {"target_size", compact_size},
                              {"exit_code", exit_code},
                              {"exit_status", jvc::enum_name<QProcess::ExitStatus>(exit_status)},
                              {"stderr", to_std(errors.right(JOURNAL_VIDEO_FFMPEG_ERROR_TAIL))}});
  _complete_finished_recording(recording, path, jvc::file_size_or(path, recorded_size), false);
}

void JournalVideoRecorder::_on_compaction_error(const std::string& trade_key,
                                                const std::weak_ptr<Recording>& expected,
                                                const QString& compact_path, qint64 recorded_size,
                                                int process_error) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording != expected.lock() || recording->transcode_completed) return;
  _log("compact_error", Json{{"trade_key", trade_key},
                             {"error", jvc::enum_name<QProcess::ProcessError>(process_error)},
                             {"target", to_std(compact_path)}});
  // Every other error is followed by the finished signal or the time-out.
  if (process_error != QProcess::FailedToStart) return;
  // No finished signal follows a failed start, so the recording is concluded here. Otherwise it
  // would wait for the time-out.
  recording->transcode_completed = true;
  (void)QFile::remove(compact_path);
  _complete_finished_recording(recording, recording->output_path, recorded_size, false);
}

void JournalVideoRecorder::_on_compaction_timeout(const std::string& trade_key,
                                                  const std::weak_ptr<Recording>& expected,
                                                  const QString& compact_path, qint64 recorded_size) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording != expected.lock() || recording->transcode_completed) return;
  // Set before the kill: the finished signal that the kill causes then returns at the guard and
  // only deletes the process.
  recording->transcode_completed = true;
  if (QProcess* process = recording->transcode_process; process && process->state() != QProcess::NotRunning)
    process->kill();
  (void)QFile::remove(compact_path);
  _log("compact_timeout", Json{{"trade_key", trade_key},
                               {"path", to_std(recording->output_path)},
                               {"target", to_std(compact_path)},
                               {"timeout_ms", COMPACT_PROCESS_TIMEOUT_MS}});
  _complete_finished_recording(recording, recording->output_path, recorded_size, false);
}

// ---- joining the parts of a trade filmed again

// The recording's file goes behind the saved parts of its trades into the
// file the trade is known by: the trade's own name, or the shared name. Only
// a good result replaces anything, and only then are the parts removed, so
// a failed join leaves every part as it was.
bool JournalVideoRecorder::_start_join_if_available(const RecordingPtr& recording, const QString& path,
                                                    qint64 size, bool compacted) {
  // True means a join is under way and _conclude_join will carry the recording on. False means the
  // caller goes on with the file it has.
  Recording& r = *recording;
  if (r.earlier_parts.empty() || r.join_completed) return false;
  if (r.join_started) return true;
  const auto skipped = [&](const std::string& reason) {
    // A skipped join counts as completed. _start_compaction_if_available refuses a recording with
    // earlier parts until this is set, so without it the new part could never be compacted alone.
    r.join_completed = true;
    _log("join_skipped", Json{{"trade_key", r.trade_key}, {"reason", reason}, {"path", to_std(path)}});
    return false;
  };
  if (shutdown_.running) return skipped("application_shutdown");
  // With several trades the shared name is used. With one, the name comes from its key, the folder
  // of the new part and its counter, or a null value if it has no counter.
  const auto primary = r.counter_by_trade_key.find(r.trade_key);
  const QString target =
      r.trade_keys.size() > 1
          ? target_path_for_recording(r.trade_key, r.trade_keys, r.counter_by_trade_key, path)
          : QString::fromStdString(default_trade_video_path(
                Json(r.trade_key), Json(to_std(QFileInfo(path).absolutePath())),
                primary == r.counter_by_trade_key.end() ? Json() : Json(primary->second)));
  // If the new part already bears the target name, replacing the target would overwrite one of the
  // join's own inputs, so no join is made. An earlier part may bear that name, as the result is
  // first written to a sibling.
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
    return skipped("same_file");
  const QString ffmpeg = _ffmpeg_executable();
  if (ffmpeg.isEmpty()) return skipped("ffmpeg_unavailable");

  // The list order is the playing order: counters 3, 1, 2 are joined as 1, 2, 3. Parts with equal
  // counters keep the order they had.
  std::stable_sort(r.earlier_parts.begin(), r.earlier_parts.end(),
                   [](const auto& a, const auto& b) { return a.counter < b.counter; });
  QStringList inputs;
  // A file listed for two trades would otherwise play twice. Only its first place in the order is
  // kept.
  for (const JournalVideoEarlierPart& part : r.earlier_parts)
    if (!inputs.contains(part.path)) inputs.push_back(part.path);
  // The new part was filmed last, so it goes last whatever its counter. The path is absolute
  // because the demuxer resolves relative names against the folder of the list.
  inputs.push_back(QFileInfo(path).absoluteFilePath());
  const QString list_path = jvc::join_sibling_path(target, QStringLiteral(".txt"));
  const QString joined = jvc::join_sibling_path(target, QStringLiteral(".mp4"));
  (void)QFile::remove(joined);
  QFile list(list_path);
  if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(jvc::concat_list(inputs)) < 0)
    return skipped("list_not_written: " + to_std(list.errorString()));
  // Closing writes out what is still buffered, before ffmpeg opens the list.
  list.close();

  const std::string trade_key = r.trade_key;
  const std::weak_ptr<Recording> weak = recording;
  auto* process = new QProcess(this);
  process->setProgram(ffmpeg);
  // Encoded like a compaction, so parts of different profiles come out as
  // one stream; on a weak machine only copied.
  const QStringList input{"-f", "concat", "-safe", "0", "-i", list_path};
  const bool encode = !r.low_end_mode;
  // "-safe 0" in the input makes the demuxer accept the absolute paths of the list. The copy on a
  // low-end machine maps every stream and changes none, so it relies on parts with matching
  // streams.
  process->setArguments(encode ? jvc::compaction_arguments(input, joined, r.video_profile,
                                                           r.video_quality == "extra_high")
                               : QStringList{"-y", "-hide_banner", "-loglevel", "error"} + input +
                                     QStringList{"-map", "0", "-c", "copy", "-movflags", "+faststart", joined});
  r.join_started = true;
  r.join_process = process;
  // Everything is captured by value, since the signals and the time-out arrive long after this
  // method has returned. All three outcomes pass through here, and _conclude_join lets only the
  // first count.
  const auto conclude = [this, trade_key, weak, path, target, size, compacted, encode](bool good,
                                                                                      const Json& failure) {
    _conclude_join(trade_key, weak, path, target, size, compacted, encode, good, failure);
  };
  connect(process, &QProcess::finished, this, [process, conclude](int code, QProcess::ExitStatus status) {
    // Read before concluding, while the process still exists and holds its output.
    const QString errors = QString::fromUtf8(process->readAllStandardError());
    (void)capture("JournalVideoRecorder.join_finished", [&] {
      // A crash or a kill is no normal exit, so it fails the join whatever the exit code says.
      conclude(code == 0 && status == QProcess::NormalExit,
               Json{{"exit_code", code},
                    {"exit_status", jvc::enum_name<QProcess::ExitStatus>(status)},
                    {"stderr", to_std(errors.right(JOURNAL_VIDEO_FFMPEG_ERROR_TAIL))}});
    });
    process->deleteLater();
  });
  connect(process, &QProcess::errorOccurred, this, [process, conclude](QProcess::ProcessError error) {
    // Every other error is followed by the finished signal or the time-out.
    if (error != QProcess::FailedToStart) return;
    (void)capture("JournalVideoRecorder.join_error", [&] {
      conclude(false, Json{{"error", jvc::enum_name<QProcess::ProcessError>(error)}});
    });
    process->deleteLater();
  });
  Json parts = Json::array();
  for (const QString& input : inputs) parts.push_back(to_std(input));
  _log("join_start", Json{{"trade_key", trade_key},
                          {"parts", parts},
                          {"target", to_std(target)},
                          {"mode", encode ? "encode" : "copy"}});
  process->start();
  (void)scheduler_->single_shot(COMPACT_PROCESS_TIMEOUT_MS, this, [this, weak, conclude] {
    // A recording that is gone or already joined needs nothing more, so the timer never has to be
    // cancelled.
    const RecordingPtr running = weak.lock();
    if (!running || running->join_completed) return;
    if (QProcess* p = running->join_process; p && p->state() != QProcess::NotRunning) {
      // Unlike the compaction time-out, this one disconnects first. The finished handler then no
      // longer runs, which is why the deletion is requested here as well.
      p->disconnect(this);
      p->kill();
      p->deleteLater();
    }
    (void)capture("JournalVideoRecorder.join_timeout",
                  [&] { conclude(false, Json{{"timeout_ms", COMPACT_PROCESS_TIMEOUT_MS}}); });
  });
  return true;
}

void JournalVideoRecorder::_conclude_join(const std::string& trade_key, const std::weak_ptr<Recording>& expected,
                                          const QString& path, const QString& target, qint64 size,
                                          bool compacted, bool encoded, bool good, const Json& failure) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording != expected.lock() || recording->join_completed) return;
  // Set before anything else, so later events return above. It also opens the way for the
  // compaction at the end, which refuses a recording whose join is still open.
  recording->join_completed = true;
  recording->join_process = nullptr;
  const QString joined = jvc::join_sibling_path(target, QStringLiteral(".mp4"));
  (void)QFile::remove(jvc::join_sibling_path(target, QStringLiteral(".txt")));
  const qint64 joined_size = jvc::file_size_or(joined, 0);
  // Holds the process details for now. If ffmpeg did well but the file is empty or unready, they
  // are what gets logged. A failed rename overwrites them with its own message.
  std::string reason = failure.is_object() ? failure.dump() : std::string();
  if (good && joined_size > 0 && is_journal_video_file_ready(joined)) {
    reason = jvc::replace_file(joined, target);
    if (reason.empty()) {
      const QString kept = QFileInfo(target).absoluteFilePath();
      // A file shared with trades outside this recording stays: their
      // entries hold it. Every other part is now in the joined file.
      const QStringList tickets = recording_ticket_parts(recording->trade_keys, recording->counter_by_trade_key);
      // If the recording covers tickets 11 and 12, a shared part listing 11 and 12 is removed,
      // while one listing 11 and 13 stays for 13. A part marked as own goes in any case, and one
      // that is not own and lists no tickets stays.
      for (const JournalVideoEarlierPart& part : recording->earlier_parts) {
        // An earlier part can have had the target's name. That path now holds the joined file, so
        // removing it would destroy the result.
        if (QFileInfo(part.path).absoluteFilePath() == kept) continue;
        const QStringList listed = shared_video_tickets(QFileInfo(part.path).fileName());
        const bool covered = !listed.isEmpty() && std::all_of(listed.begin(), listed.end(), [&](const QString& t) {
          return tickets.contains(t);
        });
        if (part.own || covered) (void)QFile::remove(part.path);
      }
      if (QFileInfo(path).absoluteFilePath() != kept) (void)QFile::remove(path);
      recording->output_path = target;
      recording->joined = true;
      _log("join_finished", Json{{"trade_key", trade_key}, {"path", to_std(target)}, {"size", joined_size}});
      // An encoded join counts as compacted. A copied one keeps the state in which the new part
      // came in.
      return _complete_finished_recording(recording, target, joined_size, compacted || encoded);
    }
  }
  (void)QFile::remove(joined);
  _log("join_failed", Json{{"trade_key", trade_key},
                           {"target", to_std(target)},
                           {"target_size", joined_size},
                           {"reason", reason}});
  // The new part was left to the join: it is compacted on its own now.
  if (!compacted && _start_compaction_if_available(recording, size)) return;
  // Completes the new part under its own path when it was compacted before or no compaction could
  // start. The earlier parts remain beside it.
  _complete_finished_recording(recording, path, size, compacted);
}

// ---- the free-space guard

bool JournalVideoRecorder::_disk_space_ok(const QString& path) const {
  // A negative value means the space is unknown, and recording is then allowed. Exactly the
  // minimum still passes.
  const qint64 free = _free_bytes_for_path(path);
  return free < 0 || free >= MIN_VIDEO_FREE_SPACE_BYTES;
}

// Has to run after each change of active_. The first active recording starts the guard and the
// last one to go stops it; calls in between only emit the list of keys.
void JournalVideoRecorder::_update_disk_guard() {
  if (!active_.empty() && !disk_guard_running_) {
    disk_guard_running_ = true;
    // The token ties a chain of checks to one start. Started with token 5, the guard moves to 6
    // when stopped, so the check armed with 5 does nothing, even if the guard has been started
    // again as 7.
    arm_disk_guard(++disk_guard_token_);
  } else if (active_.empty() && disk_guard_running_) {
    disk_guard_running_ = false;
    ++disk_guard_token_;  // the armed check then finds another token
  }
  emit active_keys_changed(sorted_active_keys());
}

void JournalVideoRecorder::arm_disk_guard(long long token) {
  (void)scheduler_->single_shot(JOURNAL_VIDEO_DISK_GUARD_MS, this, [this, token] {
    if (token != disk_guard_token_) return;
    (void)capture("JournalVideoRecorder.check_disk_space", [this] { _check_disk_space(); });
    // Compared again because the check can stop recordings, and the guard may have been switched
    // off meanwhile. The chain goes on even if the check itself failed, since capture holds the
    // error.
    if (token == disk_guard_token_) arm_disk_guard(token);
  });
}

void JournalVideoRecorder::_check_disk_space() {
  for (const RecordingPtr& recording : recordings()) {
    // Already stopped: the file is being finalized and nothing more is written.
    if (recording->stop_requested) continue;
    QString folder = QFileInfo(recording->output_path).absolutePath();
    // Without a path of its own the recording is measured against the data folder.
    if (recording->output_path.isEmpty() || folder.isEmpty()) folder = config::data_dir();
    const qint64 free = _free_bytes_for_path(folder);
    // The same limit as in _disk_space_ok, spelled out here because the measured value goes into
    // the log. Each recording is judged by its own folder, so one on a roomy disk keeps running.
    if (free < 0 || free >= MIN_VIDEO_FREE_SPACE_BYTES) continue;
    const std::string message = "Journal video stopped because disk free space is low: " + to_std(folder);
    last_error_ = QString::fromStdString(message);
    const Json keys = key_list(recording->trade_keys);
    _log("disk_low_stop", Json{{"trade_key", recording->trade_key},
                               {"trade_keys", keys},
                               {"path", to_std(folder)},
                               {"free_bytes", free},
                               {"min_free_bytes", MIN_VIDEO_FREE_SPACE_BYTES}});
    _emit_event("error", Json{{"trade_key", recording->trade_key},
                              {"trade_keys", keys},
                              {"message", message},
                              {"path", to_std(folder)}});
    // Emptied before either way of stopping, so no trade is left open on a recording that is being
    // ended.
    recording->open_trade_keys.clear();
    if (recording->stop_pending) {
      // A stop waiting for its tail is carried out now; its timer then finds it done.
      _finish_recording(recording->trade_key, recording->stop_token);
    } else {
      stop_trade(recording->trade_key, 0);
    }
  }
}

}  // namespace vantrel
