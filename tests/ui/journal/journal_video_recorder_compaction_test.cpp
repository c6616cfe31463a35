// The end of a journal recording over the simulated capture: the readiness
// poll, completion of shared recordings, compaction by the system's ffmpeg
// and by stand-in ffmpeg scripts (a bad result, a process that hangs, one
// that cannot start), the cases that skip compaction, and the free-space
// guard that stops a recording on a filling disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/ffmpeg_media.h"
#include "support/journal_recorder_fixture.h"
#include "support/test_files.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_recorder.h"
#include "ui/journal/journal_feature.h"

namespace vantrel {

namespace journal_video_recorder_compaction_test {

// A limit in real time for child processes such as ffmpeg and ffprobe. It is separate from the
// simulated time that scheduler.advance moves: a wait returns as soon as its condition holds, so
// the full minute passes only when a test is about to fail.
constexpr int PROCESS_WAIT_MS = 60'000;

// Two kinds of time meet in these tests. The recorder's polls, tails and time-outs run on the
// simulated scheduler, while ffmpeg is a real process whose exit reaches the recorder through the
// Qt event loop. A test therefore advances the scheduler until compaction has started, then uses
// the wait helpers to let the real process end.
class CompletionTest : public test::RecorderTest {
 protected:
  // Stops the single recording of trade 501 and runs the first readiness check.
  void record_and_stop(const std::string& quality = "low") {
    // The key set is the list of open trades: naming 501 starts its recording, and the empty set
    // that follows closes the trade and asks for the stop.
    sync({"501"}, Json::object(), quality);
    sync({}, Json::object(), quality);
    // The stop takes effect 500 ms after the trade closes, and the first readiness check comes one
    // further interval after that. Advancing by less would leave the file unexamined and
    // compaction not started.
    scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  }
  // A shell script standing in for ffmpeg, named through VANTREL_FFMPEG.
  void use_ffmpeg_script(const QString& body) {
    // The script lives under the test's home folder at a fixed path, so a later call in the same
    // test replaces the earlier script.
    const QString path = QDir(home_path()).filePath("bin/ffmpeg");
    // A fatal assertion in a helper returns from the helper alone; the test body carries on, so a
    // failed write is reported here and usually again by the checks that follow.
    ASSERT_TRUE(test::write_file(path, ("#!/bin/sh\n" + body + "\n").toUtf8()));
    // The file is written as plain data, so the owner's execute bit is added for the process to be
    // startable. The other permissions are kept by or-ing it into the present ones.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    use_ffmpeg(path);
  }
  void use_ffmpeg(const QString& path) {
    // The earlier override is ended before the next is constructed, so two overrides of the same
    // variable never overlap within a test.
    ffmpeg_override.reset();
    ffmpeg_override.emplace(platform::FFMPEG_ENV, path.toStdString());
  }
  // The system ffmpeg behind a script that writes its arguments down first.
  void use_recording_ffmpeg() {
    // Each argument goes on its own line, then exec replaces the shell with the real ffmpeg, so
    // the exit code and any kill concern ffmpeg itself and not a parent shell. Both paths are
    // filled in by one arg call, so a percent sequence inside the first path is not taken for a
    // placeholder; printf's %s has no digit and is left alone.
    use_ffmpeg_script(QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"")
                          .arg(args_file(), test::system_ffmpeg()));
  }
  // Written only when the recording script runs, so the mere existence of this file shows that
  // ffmpeg was called.
  QString args_file() const { return QDir(home_path()).filePath("ffmpeg-args.txt"); }
  QStringList ffmpeg_args() const {
    // printf ends the last argument with a newline too, so splitting "-y\n-i\n" gives "-y", "-i"
    // and an empty string. That last empty entry is dropped, or the list would be one longer than
    // the real command line.
    QStringList lines = QString::fromUtf8(test::read_file(args_file())).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
  }
  // The count is the total of finished events since the start of the test, not the number of new
  // ones, so a caller that already has two passes 3. Waiting runs the event loop, which is what
  // delivers the process's exit.
  bool wait_for_finished(std::size_t count = 1) {
    return QTest::qWaitFor([&] { return events_of("finished").size() >= count; }, PROCESS_WAIT_MS);
  }
  // The finished event can come before the process object is gone, as after a kill. Waiting for
  // the recorder to have no QProcess child lets late exit signals arrive before a test asserts
  // that they changed nothing.
  bool wait_for_no_process() {
    return QTest::qWaitFor([&] { return recorder->findChildren<QProcess*>().isEmpty(); }, PROCESS_WAIT_MS);
  }
  // The name a recording gets when its trade has no counter; with one, the counter is put in
  // front, as in "5 - trade_501.mp4".
  QString output() const { return QString::fromStdString(video("trade_501.mp4")); }
  // Compaction writes its result here, beside the recording, so the recorded file stays whole
  // until the result has been accepted.
  QString sibling() const { return QString::fromStdString(video("trade_501.compact.mp4")); }

  // Held as a member so that the override lasts for the rest of the test body and ends with the
  // fixture, which is built afresh for each test.
  std::optional<test::ScopedEnv> ffmpeg_override;
};

// ffprobe's view of a file's streams: codec, width, channels, sample rate.
QJsonArray probe_streams(const QString& path) {
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  // An empty array means that nothing could be probed, whether ffprobe is absent or did not end in
  // time. Callers then leave out their stream checks instead of failing.
  if (ffprobe.isEmpty()) return {};
  QProcess probe;
  probe.start(ffprobe, {"-v", "error", "-show_entries", "stream=codec_name,width,channels,sample_rate", "-of",
                        "json", path});
  if (!probe.waitForFinished(PROCESS_WAIT_MS)) return {};
  // ffprobe prints width and channels as JSON numbers but sample_rate as a string, which is why
  // callers compare the rate with "48000" and the others with integers.
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
}

// A type that is not in the list yields types.size(), past every real index. A compacted file
// without "moov" therefore cannot pass the check that "moov" comes before "mdat".
std::ptrdiff_t box_index(const std::vector<std::string>& types, const char* type) {
  return std::find(types.begin(), types.end(), type) - types.begin();
}

// ---- the readiness poll and completion

TEST_F(CompletionTest, AFileReadyTwoSecondsAfterTheStopFinishesOnceWithoutFfmpeg) {
  // With this fault the stop leaves no ready file behind, so the test decides when the file
  // appears by writing it itself.
  backend->faults().finalizes = false;
  sync({"501"});
  sync({});
  scheduler.advance(500);
  ASSERT_EQ(events_of("stopping").size(), 1u);
  // Two seconds of polling without a ready file must neither complete the recording nor give it
  // up.
  scheduler.advance(2000);
  EXPECT_TRUE(events_of("finished").empty());
  ASSERT_TRUE(test::write_file(output(), test::playable_mp4()));
  // One poll interval is enough whatever the phase of the poll, since the next check after the
  // write falls within it.
  scheduler.advance(JOURNAL_VIDEO_READY_POLL_MS);
  ASSERT_EQ(events_of("finished").size(), 1u);
  const qint64 size = test::playable_mp4().size();
  // The whole object is compared, so an unexpected extra field fails as well: a trade without a
  // counter reports no "counters", and one without earlier takes no "earlier_parts".
  EXPECT_EQ(events_of("finished").front(), (Json{{"trade_key", "501"},
                                                 {"trade_keys", Json::array({"501"})},
                                                 {"path", output().toStdString()},
                                                 {"size", size},
                                                 {"compacted", false}}));
  // The stuck guard's later poll and the poll's own timers find it gone.
  scheduler.advance(60'000);
  EXPECT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(finished.size(), 1u);
  // The guard logs this event when it finds a recording still unfinished, as in the test with the
  // hanging process; here the recording had completed before the guard's turn.
  EXPECT_EQ(log_of("force_finish_check").size(), 0u);

  // This test names no ffmpeg of its own. The recorder logs once that compaction is unavailable,
  // with a reason that mentions the variable to set, and completes the file as recorded.
  ASSERT_EQ(log_of("compact_unavailable").size(), 1u);
  EXPECT_TRUE(log_of("compact_unavailable").front().at("reason").get<std::string>().find("VANTREL_FFMPEG") !=
              std::string::npos);
  // The line as written: local time, the event, then the fields in order.
  const QString text = QString::fromUtf8(test::read_file(journal_video_log_file()));
  // Matching the raw text checks what a parsed object would hide: the order of the fields, the
  // spacing and the newline that ends the entry. The folder part of the path varies from run to
  // run, so the pattern pins just the file name.
  const QRegularExpression line(
      QStringLiteral(
          R"(\{"ts": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}", "event": "finished", "trade_key": "501", )"
          R"("trade_keys": \["501"\], "path": "[^"]+trade_501\.mp4", "size": %1, "compacted": false\}\n)")
          .arg(size));
  EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST_F(CompletionTest, ASharedRecordingOfThreeTradesSendsOneEventThenThreeNotices) {
  // A spy records only the signals emitted after it is made, so it has to exist before the
  // recording runs.
  QSignalSpy signalled(recorder.get(), &JournalVideoRecorder::finished_signal);
  // The trade with the highest key and counter starts the recording, so the order of joining
  // differs from the sorted order. A mix-up between the two would show in the file name, the key
  // list or the notices.
  const Json counters{{"503", 3}, {"501", 1}, {"502", 2}};
  sync({"503"}, counters);
  sync({"503", "501", "502"}, counters);
  sync({}, counters);
  scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  // Counters and tickets are each listed in ascending order, while the last part names the trade
  // that started the recording: 503 opened first, so the name ends in "trade_503" although 501
  // leads the tickets.
  const std::string shared = video("1-2-3 - tickets_501-502-503 - trade_503.mp4");
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").front().at("trade_keys"), Json::array({"501", "502", "503"}));
  EXPECT_EQ(events_of("finished").front().at("trade_key"), "503");
  EXPECT_EQ(events_of("finished").front().at("path"), shared);
  const QString path = QString::fromStdString(shared);
  // The single event is followed by one notice per trade, in key order and all with the same path,
  // whichever trade began the recording.
  EXPECT_EQ(finished,
            (std::vector<std::pair<std::string, QString>>{{"501", path}, {"502", path}, {"503", path}}));
  ASSERT_EQ(signalled.count(), 3);
  // Index 0 stands for trade 501, 1 for 502 and 2 for 503, so the public signal is held to the
  // same order as the recorded notices.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(signalled.at(i).at(0).toString(), QString::number(501 + i));
    EXPECT_EQ(signalled.at(i).at(1).toString(), path);
  }
  EXPECT_TRUE(recorder->active_trade_keys().empty());
}

// ---- compaction

TEST_F(CompletionTest, MediumReencodesWithTheArgumentTableAndPutsMoovFirst) {
  if (test::system_ffmpeg().isEmpty()) GTEST_SKIP() << "no ffmpeg on the search path";
  backend->faults().stopped_file = test::ffmpeg_test_mp4(false);
  ASSERT_FALSE(backend->faults().stopped_file.isEmpty());
  const std::vector<std::string> recorded = test::mp4_top_boxes(backend->faults().stopped_file);
  // The input must have its index after the media data. If "moov" already came first, the later
  // check on the compacted file would pass even if ffmpeg had moved nothing.
  ASSERT_GT(box_index(recorded, "moov"), box_index(recorded, "mdat"));
  use_recording_ffmpeg();
  record_and_stop("medium");
  // Compaction is launched by the readiness check itself, so its log entry is there before the
  // event loop has run; only the result has to be waited for.
  ASSERT_EQ(log_of("compact_start").size(), 1u);
  const Json start = log_of("compact_start").front();
  EXPECT_EQ(start.at("mode"), "compact");
  EXPECT_EQ(start.at("source"), output().toStdString());
  EXPECT_EQ(start.at("target"), sibling().toStdString());
  EXPECT_EQ(start.at("original_size"), backend->faults().stopped_file.size());
  EXPECT_EQ(start.at("width"), 1920);
  EXPECT_EQ(start.at("crf"), 16);
  EXPECT_EQ(start.at("audio_codec"), "aac_low");
  EXPECT_EQ(start.at("audio_sample_rate"), 48000);
  EXPECT_TRUE(events_of("finished").empty());  // left to compaction

  ASSERT_TRUE(wait_for_finished());
  EXPECT_EQ(ffmpeg_args(),
            (QStringList{"-y",     "-hide_banner", "-loglevel",  "error",
                         "-i",     output(),       "-map",       "0:v:0",
                         "-map",   "0:a?",         "-vf",        "fps=8,scale=1920:-2:flags=lanczos",
                         "-c:v",   "libx264",      "-preset",    "veryfast",
                         "-crf",   "16",           "-pix_fmt",   "yuv420p",
                         "-c:a",   "aac",          "-profile:a", "aac_low",
                         "-b:a",   "96000",        "-ac",        "1",
                         "-ar",    "48000",        "-movflags",  "+faststart",
                         sibling()}));
  const Json done = events_of("finished").front();
  EXPECT_EQ(done.at("compacted"), true);
  EXPECT_EQ(done.at("path"), output().toStdString());
  // The size must be that of the file now at the recording's path, after the swap, and not the
  // original size logged at the start.
  EXPECT_EQ(done.at("size"), QFileInfo(output()).size());
  EXPECT_FALSE(QFileInfo::exists(sibling()));
  const std::vector<std::string> compacted = test::mp4_top_boxes(test::read_file(output()));
  EXPECT_LT(box_index(compacted, "moov"), box_index(compacted, "mdat"));
  EXPECT_TRUE(is_journal_video_file_ready(output()));
  ASSERT_EQ(log_of("compact_finished").size(), 1u);
  EXPECT_EQ(log_of("compact_finished").front().at("exit_code"), 0);
  EXPECT_EQ(finished.size(), 1u);
  const QJsonArray streams = probe_streams(output());
  // The streams come in the order of the -map options, so index 0 is the video and index 1 the
  // audio.
  if (!streams.isEmpty()) {
    EXPECT_EQ(streams.at(0).toObject().value("codec_name").toString(), "h264");
    EXPECT_EQ(streams.at(0).toObject().value("width").toInt(), 1920);
    EXPECT_EQ(streams.at(1).toObject().value("codec_name").toString(), "aac");
    EXPECT_EQ(streams.at(1).toObject().value("channels").toInt(), 1);
    EXPECT_EQ(streams.at(1).toObject().value("sample_rate").toString(), "48000");
  }
}

TEST_F(CompletionTest, ExtraHighCopiesTheVideoAndReencodesOnlyTheAudio) {
  if (test::system_ffmpeg().isEmpty()) GTEST_SKIP() << "no ffmpeg on the search path";
  backend->faults().stopped_file = test::ffmpeg_test_mp4(false);
  ASSERT_FALSE(backend->faults().stopped_file.isEmpty());
  use_recording_ffmpeg();
  record_and_stop("extra_high");
  ASSERT_EQ(log_of("compact_start").size(), 1u);
  EXPECT_EQ(log_of("compact_start").front().at("mode"), "compatibility");
  ASSERT_TRUE(wait_for_finished());
  // Copied video takes no filter, preset, CRF or pixel format, so those options are absent. The
  // audio is still converted to mono AAC, at 192000 bit/s against 96000 for medium, and the index
  // is still moved to the front.
  EXPECT_EQ(ffmpeg_args(),
            (QStringList{"-y",         "-hide_banner", "-loglevel",  "error",  "-i",   output(), "-map",
                         "0:v:0",      "-map",         "0:a?",       "-c:v",   "copy", "-c:a",   "aac",
                         "-profile:a", "aac_low",      "-b:a",       "192000", "-ac",  "1",      "-ar",
                         "48000",      "-movflags",    "+faststart", sibling()}));
  EXPECT_EQ(events_of("finished").front().at("compacted"), true);
  const QJsonArray streams = probe_streams(output());
  if (!streams.isEmpty()) {
    EXPECT_EQ(streams.at(0).toObject().value("width").toInt(), 320);  // copied as recorded
    EXPECT_EQ(streams.at(1).toObject().value("channels").toInt(), 1);
  }
}

TEST_F(CompletionTest, ASuccessfulExitWithABadSiblingKeepsTheRecordedFile) {
  // Exits 0 after writing a sibling without "moov", and more error text than is kept.
  use_ffmpeg_script(
      QStringLiteral("for last; do :; done\nhead -c 8192 /dev/zero > \"$last\"\n"
                     "head -c 1500 /dev/zero | tr '\\000' e >&2\nprintf END >&2\nexit 0"));
  // A sibling that is already there must not stop or confuse the run. The script's "for last" loop
  // walks the arguments and keeps the final one, the sibling's path, which it then overwrites with
  // 8192 zero bytes.
  ASSERT_TRUE(test::write_file(sibling(), QByteArray("left over from an interrupted run")));
  record_and_stop();
  ASSERT_EQ(log_of("compact_start").size(), 1u);
  ASSERT_TRUE(wait_for_finished());
  EXPECT_EQ(events_of("finished").front().at("compacted"), false);
  // Exit code 0 alone is not enough for the swap: the result has to be a ready file as well, so
  // the recording keeps its bytes.
  EXPECT_EQ(test::read_file(output()), test::playable_mp4());
  EXPECT_FALSE(QFileInfo::exists(sibling()));
  ASSERT_EQ(log_of("compact_failed").size(), 1u);
  const Json failed = log_of("compact_failed").front();
  EXPECT_EQ(failed.at("path"), output().toStdString());
  EXPECT_EQ(failed.at("target"), sibling().toStdString());
  // The logged size is that of the script's output, which shows that the failure was judged on the
  // new file and not on the leftover text.
  EXPECT_EQ(failed.at("target_size"), 8192);
  EXPECT_EQ(failed.at("exit_code"), 0);
  EXPECT_EQ(failed.at("exit_status"), "NormalExit");
  const std::string tail = failed.at("stderr").get<std::string>();
  // The script sends 1500 letters and then "END", 1503 bytes in all. The last 1000 are kept, so
  // the tail is 997 letters followed by "END", and its final four characters are "eEND".
  EXPECT_EQ(tail.size(), 1000u);
  EXPECT_EQ(tail.substr(tail.size() - 4), "eEND");
  EXPECT_EQ(events_of("finished").front().at("size"), test::playable_mp4().size());
}

TEST_F(CompletionTest, AHangingCompactionIsKilledAtTheTimeOutAndItsExitIgnored) {
  // With exec the shell turns into sleep, so killing the process ends the sleep itself and leaves
  // no child behind. Its 300 seconds are longer than the waits used here.
  use_ffmpeg_script(QStringLiteral("exec sleep 300"));
  record_and_stop();
  ASSERT_EQ(log_of("compact_start").size(), 1u);
  // Simulated time jumps at once, while a real process needs a moment to start. Without this wait
  // the time-out could strike a process that is still starting, which is another case than a hang.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto processes = recorder->findChildren<QProcess*>();
        return processes.size() == 1 && processes.front()->state() == QProcess::Running;
      },
      PROCESS_WAIT_MS));
  // Stopping one millisecond short and then taking the last one pins the time-out exactly: nothing
  // is completed before it, and the recording is completed on it.
  scheduler.advance(COMPACT_PROCESS_TIMEOUT_MS - 1);
  EXPECT_TRUE(events_of("finished").empty());
  // The stuck guard looked on the way and left the recording to compaction.
  EXPECT_EQ(log_of("force_finish_check").size(), 1u);
  scheduler.advance(1);
  // The recording completes at the time-out itself, without waiting for the killed process to be
  // gone.
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").front().at("compacted"), false);
  ASSERT_EQ(log_of("compact_timeout").size(), 1u);
  EXPECT_EQ(log_of("compact_timeout").front().at("timeout_ms"), COMPACT_PROCESS_TIMEOUT_MS);
  // The killed process's exit arrives later and changes nothing.
  ASSERT_TRUE(wait_for_no_process());
  EXPECT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(finished.size(), 1u);
  // A kill normally ends a process with an abnormal exit, which must not be logged as a second
  // failure on top of the time-out.
  EXPECT_TRUE(log_of("compact_failed").empty());
  EXPECT_TRUE(log_of("compact_error").empty());
  EXPECT_EQ(test::read_file(output()), test::playable_mp4());
  EXPECT_FALSE(QFileInfo::exists(sibling()));
}

TEST_F(CompletionTest, AnFfmpegThatCannotStartCompletesTheFileAsRecorded) {
  // An executable whose interpreter does not exist: the process fails to start.
  use_ffmpeg_script(QString());
  // The helper was called with an empty body for its path, execute bit and override; this write
  // puts the unusable interpreter line in place of the script.
  ASSERT_TRUE(test::write_file(QDir(home_path()).filePath("bin/ffmpeg"), "#!/nonexistent/interpreter\n"));
  record_and_stop();
  ASSERT_TRUE(wait_for_finished());
  EXPECT_EQ(events_of("finished").front().at("compacted"), false);
  ASSERT_EQ(log_of("compact_error").size(), 1u);
  EXPECT_EQ(log_of("compact_error").front().at("error"), "FailedToStart");
  EXPECT_EQ(test::read_file(output()), test::playable_mp4());
  ASSERT_TRUE(wait_for_no_process());
  // Going past the time-out shows that a compaction that failed to start leaves no timer able to
  // complete the recording again.
  scheduler.advance(COMPACT_PROCESS_TIMEOUT_MS);
  EXPECT_EQ(events_of("finished").size(), 1u);
  EXPECT_TRUE(log_of("compact_timeout").empty());
}

// The first recording's stuck guard and compaction time-out are still armed
// when the same trade is recorded again; they must leave the new one alone.
TEST_F(CompletionTest, ANewRecordingOfTheSameTradeIsNotTouchedByTheOldOnesTimers) {
  // The script's result lacks "moov", so the first recording finishes with its file as recorded,
  // well before its time-out in simulated time.
  use_ffmpeg_script(QStringLiteral("for last; do :; done\nhead -c 8192 /dev/zero > \"$last\"\nexit 0"));
  sync({"501"});
  // A stop with a zero tail acts at once, so the first readiness check is due without the usual
  // 500 ms. The trade was not reported closed, which is why the next sync records it again.
  recorder->stop_all(0);
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_TRUE(wait_for_finished());
  sync({"501"});  // still open: a new recording of the same trade
  ASSERT_EQ(events_of("started").size(), 2u);
  // This reaches the time-out armed for the first compaction. The timers have to tell the two
  // recordings apart by more than the trade key, because both belong to 501.
  scheduler.advance(COMPACT_PROCESS_TIMEOUT_MS);
  EXPECT_TRUE(log_of("force_finish_check").empty());
  EXPECT_TRUE(log_of("compact_timeout").empty());
  EXPECT_TRUE(recorder->is_trade_busy("501"));
  EXPECT_EQ(events_of("stopping").size(), 1u);
  EXPECT_EQ(events_of("finished").size(), 1u);
}

TEST_F(CompletionTest, AWeakMachineAndAShutdownSkipCompaction) {
  use_recording_ffmpeg();
  {
    // The block ends the weak profile before the second half, so that the skip there can be put
    // down to the shutdown alone.
    test::ScopedEnv weak(runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": true})"));
    record_and_stop();
  }
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").back().at("compacted"), false);
  ASSERT_EQ(log_of("compact_skipped").size(), 1u);
  // The time stamp is copied from the entry itself because it differs on each run; every other
  // field is compared in full.
  EXPECT_EQ(log_of("compact_skipped").back(), (Json{{"ts", log_of("compact_skipped").back().at("ts")},
                                                    {"event", "compact_skipped"},
                                                    {"trade_key", "501"},
                                                    {"trade_keys", Json::array({"501"})},
                                                    {"reason", "low_end_runtime"},
                                                    {"path", output().toStdString()},
                                                    {"original_size", test::playable_mp4().size()}}));

  sync({"502"});
  // A shutdown ends the active recording with no tail, so one readiness interval is enough to
  // complete it.
  recorder->shutdown_slot();
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_EQ(events_of("finished").size(), 2u);
  EXPECT_EQ(events_of("finished").back().at("compacted"), false);
  ASSERT_EQ(log_of("compact_skipped").size(), 2u);
  EXPECT_EQ(log_of("compact_skipped").back().at("reason"), "application_shutdown");
  EXPECT_FALSE(QFileInfo::exists(args_file()));  // ffmpeg never ran
  EXPECT_TRUE(log_of("compact_start").empty());
}

// ---- a trade filmed again under its counter

class PartsTest : public CompletionTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it prepares the backend used below. A skip raised in
    // SetUp also keeps the test body from running.
    CompletionTest::SetUp();
    if (test::system_ffmpeg().isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
      GTEST_SKIP() << "no ffmpeg on the search path";
    // The joins and the duration checks need real media. Each take ends as this same file, so all
    // takes last equally long and a joined file can be measured in multiples of one take.
    backend->faults().stopped_file = test::ffmpeg_test_mp4(false);
    ASSERT_FALSE(backend->faults().stopped_file.isEmpty());
    use_ffmpeg(test::system_ffmpeg());
  }
  // Trade 501 filmed from open to close under counter 5; `resumed`: known
  // to have been filmed under it before. The path it was filmed into.
  QString take(bool resumed, const std::string& quality, std::size_t finished_before) {
    // The counter goes into the file name, and it stays the same from take to take, which is what
    // ties the takes to one file.
    Json s = settings(Json{{"501", 5}}, quality);
    // Stands for what the trade's journal entry would hold after an earlier take; without it the
    // recorder treats the trade as filmed for the first time.
    if (resumed) s["_video_saved_file_by_trade_key"] = Json{{"501", own().toStdString()}};
    clock.advance_ms(1000);
    recorder->sync_positions(Json{{"501", Json{{"ticket", 501}}}}, s, JournalRecorderOwner{});
    // A later take goes into a part file whose full name a test cannot foretell, so the path is
    // read from the started event.
    const QString path = QString::fromStdString(events_of("started").back().at("path").get<std::string>());
    recorder->sync_positions(Json::object(), s, JournalRecorderOwner{});
    scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    // Non-fatal checks are used because the fatal ones return without a value and do not compile
    // in a function that returns a path.
    EXPECT_TRUE(wait_for_finished(finished_before + 1));
    EXPECT_TRUE(wait_for_no_process());
    return path;
  }
  QString own() const { return QString::fromStdString(video("5 - trade_501.mp4")); }
  // Lists everything in the recordings folder, so a part, list file or sibling left behind shows
  // up by name when a test compares the joined string.
  QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
  static double seconds(const QString& path) {
    QProcess probe;
    probe.start(QStandardPaths::findExecutable("ffprobe"),
                {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    // A probe that does not end in time gives -1, and output that is not a number gives 0, so
    // callers can tell a usable length by its being clearly positive.
    if (!probe.waitForFinished(PROCESS_WAIT_MS)) return -1;
    return probe.readAllStandardOutput().trimmed().toDouble();
  }
};

TEST_F(PartsTest, ATradeFilmedAgainEndsInItsOwnFileHoldingBothParts) {
  ASSERT_EQ(take(false, "low", 0), own());
  const double first = seconds(own());
  // Makes the later comparison meaningful. With a first length of 0, twice the first would accept
  // an empty result; above 0.5, a file holding just one part falls outside the tolerance. For 1
  // second, 2 is expected and 1 fails.
  ASSERT_GT(first, 0.5);

  const QString part = take(true, "low", 1);
  EXPECT_TRUE(QFileInfo(part).fileName().startsWith("5 - trade_501.part-")) << part.toStdString();
  const Json done = events_of("finished").back();
  // The take was filmed into its own part file, but the event names the trade's usual file, since
  // the join has put both parts there.
  EXPECT_EQ(done.at("path"), own().toStdString());
  EXPECT_EQ(done.at("compacted"), true);
  EXPECT_EQ(done.at("size"), QFileInfo(own()).size());
  EXPECT_EQ(finished.back().first, "501");
  EXPECT_EQ(finished.back().second.toStdString(), own().toStdString());
  EXPECT_TRUE(is_journal_video_file_ready(own()));
  EXPECT_NEAR(seconds(own()), 2 * first, 0.5);
  EXPECT_EQ(files().join(", ").toStdString(), "5 - trade_501.mp4");  // the part, the list and the sibling gone
  ASSERT_EQ(log_of("join_start").size(), 1u);
  // The earlier file comes first and the new take second, so the joined video plays in the order
  // of filming.
  EXPECT_EQ(log_of("join_start").front().at("parts"), Json::array({own().toStdString(), part.toStdString()}));
  EXPECT_EQ(log_of("join_finished").size(), 1u);
}

// Filmed again and joined by another trade: the shared file holds the
// earlier part too, and the trade's own file goes.
TEST_F(PartsTest, ATradeFilmedAgainWithAnotherEndsInTheSharedFile) {
  ASSERT_EQ(take(false, "extra_high", 0), own());
  const double one = seconds(own());
  Json s = settings(Json{{"501", 5}, {"502", 6}}, "extra_high");
  // Only 501 has an earlier file; 502 is new and joins while the recording runs. The join has to
  // take in the history of one member of a shared recording.
  s["_video_saved_file_by_trade_key"] = Json{{"501", own().toStdString()}};
  const auto sync_rows = [&](const Json& rows) { recorder->sync_positions(rows, s, JournalRecorderOwner{}); };
  clock.advance_ms(1000);
  sync_rows(Json{{"501", Json::object()}});
  sync_rows(Json{{"501", Json::object()}, {"502", Json::object()}});
  sync_rows(Json::object());
  scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_TRUE(wait_for_finished(2));
  const QString shared = QString::fromStdString(video("5-6 - tickets_501-502 - trade_501.mp4"));
  EXPECT_EQ(events_of("finished").back().at("path"), shared.toStdString());
  EXPECT_EQ(events_of("finished").back().at("trade_keys"), Json::array({"501", "502"}));
  // The shared file is the only one left, so "5 - trade_501.mp4" has been removed once its content
  // was in the joined video.
  EXPECT_EQ(files().join(", ").toStdString(), QFileInfo(shared).fileName().toStdString());
  EXPECT_NEAR(seconds(shared), 2 * one, 0.5);
}

// Two trades filmed together, both open again: their shared file is never
// replaced by a take that was not joined, and is joined under its own name.
TEST_F(PartsTest, TradesFilmedTogetherAgainKeepTheirSharedFile) {
  const Json counters{{"501", 5}, {"502", 6}};
  Json s = settings(counters, "extra_high");
  const Json both{{"501", Json::object()}, {"502", Json::object()}};
  // Films both trades from open to close and returns the path reported last. With `shutdown` the
  // recording ends through the shutdown slot, which has no tail and skips the join; otherwise it
  // ends through an empty sync with the usual 500 ms.
  const auto film = [&](std::size_t finished_before, bool shutdown) {
    clock.advance_ms(1000);
    recorder->sync_positions(both, s, JournalRecorderOwner{});
    if (shutdown) {
      recorder->shutdown_slot();
      scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    } else {
      recorder->sync_positions(Json::object(), s, JournalRecorderOwner{});
      scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    }
    EXPECT_TRUE(wait_for_finished(finished_before + 1));
    EXPECT_TRUE(wait_for_no_process());
    return events_of("finished").back().at("path").get<std::string>();
  };
  const std::string shared = video("5-6 - tickets_501-502 - trade_501.mp4");
  ASSERT_EQ(film(0, false), shared);
  const QByteArray first = test::read_file(QString::fromStdString(shared));
  const double one = seconds(QString::fromStdString(shared));
  // Both entries point to the same file, which must count as one earlier part and not as two.
  s["_video_saved_file_by_trade_key"] = Json{{"501", shared}, {"502", shared}};

  const std::string skipped = film(1, true);
  EXPECT_NE(skipped, shared);
  EXPECT_EQ(test::read_file(QString::fromStdString(shared)), first);
  // The unjoined take would normally be renamed to the shared name, but that name holds earlier
  // footage. The rename is refused, and the take keeps the name it was filmed under.
  EXPECT_EQ(log_of("rename_failed").back().at("reason"), "the target is an earlier part of the trade");

  // The take left beside it is one of the first trade's own parts: joined too.
  EXPECT_EQ(film(2, false), shared);
  // The three parts are the shared file, the take left at shutdown and the new take, although the
  // settings still name the shared file alone.
  EXPECT_EQ(log_of("join_start").back().at("parts").size(), 3u);
  EXPECT_EQ(files().join(", ").toStdString(), QFileInfo(QString::fromStdString(shared)).fileName().toStdString());
  // Tolerances grow by a quarter of a second per part, here 0.75 for three, since small
  // differences at each seam can add up.
  EXPECT_NEAR(seconds(QString::fromStdString(shared)), 3 * one, 0.75);
}

// What a finished recording reports for the trades' entries: the counter
// of each, and, after a join skipped at shutdown, each one's earlier files;
// the files an entry then holds, in its order, are joined with the next take.
TEST_F(PartsTest, ATakeLeftUnjoinedReportsEachTradesCounterAndEarlierFiles) {
  Json s = settings(Json{{"501", 5}, {"502", 6}}, "extra_high");
  const Json both{{"501", Json::object()}, {"502", Json::object()}};
  const auto film = [&](std::size_t finished_before, bool shutdown) {
    clock.advance_ms(1000);
    recorder->sync_positions(both, s, JournalRecorderOwner{});
    if (shutdown) {
      recorder->shutdown_slot();
      scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    } else {
      recorder->sync_positions(Json::object(), s, JournalRecorderOwner{});
      scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    }
    EXPECT_TRUE(wait_for_finished(finished_before + 1));
    EXPECT_TRUE(wait_for_no_process());
    return events_of("finished").back();
  };
  const Json counters{{"501", 5}, {"502", 6}};
  const Json first = film(0, false);
  const std::string shared = video("5-6 - tickets_501-502 - trade_501.mp4");
  ASSERT_EQ(first.at("path"), shared);
  EXPECT_EQ(first.at("counters"), counters);
  // With no earlier take there is nothing to carry over, so the field is left out entirely rather
  // than sent empty.
  EXPECT_FALSE(first.contains("earlier_parts"));

  s["_video_saved_file_by_trade_key"] = Json{{"501", shared}, {"502", shared}};
  const Json skipped = film(1, true);
  const std::string part = skipped.at("path").get<std::string>();
  ASSERT_NE(part, shared);
  EXPECT_EQ(skipped.at("counters"), counters);
  // Earlier files are listed per trade even when both trades share one, so that each entry can be
  // updated without looking at the other.
  EXPECT_EQ(skipped.at("earlier_parts"),
            (Json{{"501", Json::array({shared})}, {"502", Json::array({shared})}}));

  // As the entries now hold them: the earlier file, then the take.
  s["_video_saved_file_by_trade_key"] = Json{{"501", {shared, part}}, {"502", {shared, part}}};
  const Json joined = film(2, false);
  EXPECT_EQ(joined.at("path"), shared);
  // After a successful join the reported path holds all the footage, and no earlier files remain
  // to be listed.
  EXPECT_FALSE(joined.contains("earlier_parts"));
  ASSERT_FALSE(log_of("join_start").empty());
  const Json parts = log_of("join_start").back().at("parts");
  // The part is both named in the entries and lying beside the shared file, yet it is counted
  // once: the earlier file, the part and the new take make three.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], shared);
  EXPECT_EQ(parts[1], part);
  EXPECT_EQ(files().join(", ").toStdString(),
            QFileInfo(QString::fromStdString(shared)).fileName().toStdString());
}

// A shared file whose every trade is in the new recording is replaced by
// the joined one under the new shared name.
TEST_F(PartsTest, ASharedFileAllOfWhoseTradesAreFilmedAgainGivesWayToTheJoinedOne) {
  Json s = settings(Json{{"501", 5}, {"502", 6}, {"503", 7}}, "extra_high");
  const auto film = [&](const Json& rows, std::size_t finished_before) {
    clock.advance_ms(1000);
    recorder->sync_positions(rows, s, JournalRecorderOwner{});
    recorder->sync_positions(Json::object(), s, JournalRecorderOwner{});
    scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
    EXPECT_TRUE(wait_for_finished(finished_before + 1));
    EXPECT_TRUE(wait_for_no_process());
    return events_of("finished").back().at("path").get<std::string>();
  };
  const std::string first = film(Json{{"501", Json::object()}, {"502", Json::object()}}, 0);
  ASSERT_EQ(first, video("5-6 - tickets_501-502 - trade_501.mp4"));
  // The new recording covers 501 and 502 as well as 503, so every trade that points to the old
  // shared file will point to the joined one, and the old file can go without leaving an entry
  // behind.
  s["_video_saved_file_by_trade_key"] = Json{{"501", first}, {"502", first}};
  const std::string joined =
      film(Json{{"501", Json::object()}, {"502", Json::object()}, {"503", Json::object()}}, 1);
  EXPECT_EQ(joined, video("5-6-7 - tickets_501-502-503 - trade_501.mp4"));
  EXPECT_EQ(files().join(", ").toStdString(), QFileInfo(QString::fromStdString(joined)).fileName().toStdString());
}

// A join that fails, or is skipped at shutdown, loses nothing: the new
// part is reported under its own name and joined with the rest next time.
TEST_F(PartsTest, AFailedOrSkippedJoinKeepsEveryPartForTheNextTake) {
  ASSERT_EQ(take(false, "extra_high", 0), own());
  const QByteArray first = test::read_file(own());
  const double one = seconds(own());

  // "$*" is the whole command line as one string, so any call that mentions "concat" fails while
  // other calls reach the real ffmpeg. The join thus fails, but the new part can still be
  // compacted by itself.
  use_ffmpeg_script(QStringLiteral("case \"$*\" in *concat*) exit 1;; esac\nexec '%1' \"$@\"")
                        .arg(test::system_ffmpeg()));
  const QString failed = take(true, "extra_high", 1);
  EXPECT_EQ(events_of("finished").back().at("path"), failed.toStdString());
  EXPECT_EQ(events_of("finished").back().at("compacted"), true);  // on its own, after the failed join
  // A failed join must not touch the earlier file, so it is compared byte for byte.
  EXPECT_EQ(test::read_file(own()), first);
  EXPECT_TRUE(is_journal_video_file_ready(failed));
  ASSERT_EQ(log_of("join_failed").size(), 1u);

  Json s = settings(Json{{"501", 5}}, "extra_high");
  s["_video_saved_file_by_trade_key"] = Json{{"501", own().toStdString()}};
  clock.advance_ms(1000);
  // Driven by hand instead of through take(), which closes the trade; here the recording has to be
  // cut off by the shutdown while the trade is still open.
  recorder->sync_positions(Json{{"501", Json{{"ticket", 501}}}}, s, JournalRecorderOwner{});
  const QString skipped = QString::fromStdString(events_of("started").back().at("path").get<std::string>());
  recorder->shutdown_slot();
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_TRUE(wait_for_finished(3));
  EXPECT_EQ(events_of("finished").back().at("path"), skipped.toStdString());
  ASSERT_EQ(log_of("join_skipped").size(), 1u);
  EXPECT_EQ(log_of("join_skipped").front().at("reason"), "application_shutdown");
  // The trade's own file, the part of the failed join and the part of the skipped one are all
  // still there.
  EXPECT_EQ(files().size(), 3u);

  use_ffmpeg(test::system_ffmpeg());
  const QString last = take(true, "extra_high", 3);
  // The settings passed by take() name only the trade's own file, so the two parts between it and
  // the new take are found in the folder and joined in the order of filming.
  EXPECT_EQ(log_of("join_start").back().at("parts"),
            Json::array({own().toStdString(), failed.toStdString(), skipped.toStdString(), last.toStdString()}));
  EXPECT_EQ(events_of("finished").back().at("path"), own().toStdString());
  EXPECT_EQ(files().join(", ").toStdString(), "5 - trade_501.mp4");
  // Four takes of equal length end in one file: with takes of 2 seconds, about 8 seconds are
  // expected, within a tolerance of 1.
  EXPECT_NEAR(seconds(own()), 4 * one, 1.0);
}

// ---- the free-space guard

TEST_F(CompletionTest, LowFreeSpaceStopsTheRecordingWithoutItsTailWithinFiveSeconds) {
  // The 60-second tail is far longer than the guard's interval, so a stop seen right after one
  // check cannot have come from a tail running out.
  Json slow_tail = settings();
  slow_tail["video_post_close_seconds"] = 60;
  const auto sync_with = [&](const Json& rows) {
    recorder->sync_positions(rows, slow_tail, JournalRecorderOwner{});
  };
  sync_with(Json{{"501", Json{{"ticket", 501}}}});
  scheduler.advance(10'000);  // unreadable free space never stops a recording
  EXPECT_TRUE(events_of("error").empty());

  // One byte below the limit is enough to trigger the guard, and the limit itself is logged beside
  // the measured value.
  free_bytes = MIN_VIDEO_FREE_SPACE_BYTES - 1;
  scheduler.advance(JOURNAL_VIDEO_DISK_GUARD_MS);
  const std::string message = "Journal video stopped because disk free space is low: " + folder.toStdString();
  ASSERT_EQ(events_of("error").size(), 1u);
  EXPECT_EQ(events_of("error").front(), (Json{{"trade_key", "501"},
                                              {"trade_keys", Json::array({"501"})},
                                              {"message", message},
                                              {"path", folder.toStdString()}}));
  EXPECT_EQ(recorder->last_error().toStdString(), message);
  ASSERT_EQ(log_of("disk_low_stop").size(), 1u);
  EXPECT_EQ(log_of("disk_low_stop").front().at("free_bytes"), MIN_VIDEO_FREE_SPACE_BYTES - 1);
  EXPECT_EQ(log_of("disk_low_stop").front().at("min_free_bytes"), MIN_VIDEO_FREE_SPACE_BYTES);
  ASSERT_EQ(events_of("stopping").size(), 1u);  // at once, no tail

  // The trade is still open, and the stopped recording is not stopped again.
  sync_with(Json{{"501", Json{{"ticket", 501}}}});
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").front().at("path"), video("trade_501.mp4"));
  EXPECT_EQ(events_of("error").size(), 1u);
  // Gives the position of the first event of a kind, or the number of events when there is none.
  // Both kinds have been seen by now, so the comparison is between real positions.
  const auto order = [&](const char* kind) {
    return std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }) -
           events.begin();
  };
  EXPECT_LT(order("error"), order("finished"));

  // A stop already waiting for its long tail is carried out at the next check.
  free_bytes = -1;
  // Trade 501 is closed first, so that the next sync concerns 502 alone. The free space is
  // unreadable again by then, which lets the new recording start.
  sync_with(Json::object());
  sync_with(Json{{"502", Json{{"ticket", 502}}}});
  ASSERT_TRUE(recorder->is_trade_busy("502"));
  sync_with(Json::object());
  // The count is still the one from the first recording: 502 has closed but is waiting out its
  // 60-second tail.
  ASSERT_EQ(events_of("stopping").size(), 1u);
  free_bytes = 1;
  scheduler.advance(JOURNAL_VIDEO_DISK_GUARD_MS);
  ASSERT_EQ(events_of("error").size(), 2u);
  EXPECT_EQ(events_of("stopping").size(), 2u);
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  EXPECT_EQ(events_of("finished").size(), 2u);
  // With nothing active the guard is idle.
  scheduler.advance(60'000);
  // Free space is still 1 byte, so a guard that ignored whether a recording is active would have
  // raised further errors during this minute.
  EXPECT_EQ(events_of("error").size(), 2u);
  // Two requests for two recordings, although the second was ended by its closing and then by the
  // guard as well: cutting the tail short is not logged as another request.
  EXPECT_EQ(log_of("stop_requested").size(), 2u);
}

}  // namespace journal_video_recorder_compaction_test

}  // namespace vantrel
