// The journal video recorder over the simulated capture backend, in a
// temporary data folder, with time moved by hand: starts under the trade
// counter, joins, the tail before a stop, cancelled stops, deferred starts,
// file names, the weak-machine profile, the free-space refusal, failed
// starts that neither repeat on every update nor burn the window's
// counters, and the shutdown wait.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "support/journal_recorder_fixture.h"
#include "support/simulated_capture_backend.h"
#include "support/test_files.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_names.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel {

namespace journal_video_recorder_test {

using test::RecorderTest;

TEST_F(RecorderTest, OneTradeRecordsUnderItsCounterAndStopsAfterTheTail) {
  // The spy shows that starting one trade announces the active keys once, already in normalised
  // form.
  QSignalSpy keys(recorder.get(), &JournalVideoRecorder::active_keys_changed);
  sync({"501"}, Json{{"501", 12}});
  ASSERT_EQ(events_of("started").size(), 1u);
  const Json started = events_of("started").front();
  EXPECT_EQ(started.at("path"), video("12 - trade_501.mp4"));
  EXPECT_EQ(started.at("trade_keys"), Json::array({"501"}));
  EXPECT_EQ(started.at("shared"), false);
  EXPECT_EQ(started.at("source"), "screen");
  EXPECT_EQ(started.at("video_quality"), "low");
  // Lookups normalise the key, so "501.0" finds the recording of "501".
  EXPECT_TRUE(recorder->is_trade_busy("501.0"));
  ASSERT_EQ(keys.count(), 1);
  EXPECT_EQ(keys.at(0).at(0).toStringList(), QStringList{"501"});

  // The start changed the active keys; after that an unchanged sync writes no record.
  sync({"501"}, Json{{"501", 12}});
  sync({"501"}, Json{{"501", 12}});
  EXPECT_EQ(log_of("sync").size(), 2u);

  sync({});
  // The two steps pin the tail at exactly 500 ms: nothing at 499, the stop at 500.
  scheduler.advance(499);
  EXPECT_TRUE(events_of("stopping").empty());
  scheduler.advance(1);
  ASSERT_EQ(events_of("stopping").size(), 1u);
  EXPECT_EQ(events_of("stopping").front(),
            (Json{{"trade_key", "501"}, {"path", video("12 - trade_501.mp4")}, {"source", "screen"}}));
  // Finalizing: still busy until the file is ready.
  EXPECT_TRUE(recorder->is_trade_busy("501"));
  // The first look at the file comes 1,200 ms after the stop. The simulated file is playable by
  // then, so the recording finishes on that look.
  scheduler.advance(1200);
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").front().at("path"), video("12 - trade_501.mp4"));
  EXPECT_EQ(events_of("finished").front().at("compacted"), false);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished.front().first, "501");
  EXPECT_TRUE(recorder->active_trade_keys().empty());
  // Finishing does not have to release the capture pipeline at once; by the end of the dispose
  // delay none may be left.
  scheduler.advance(JOURNAL_VIDEO_DISPOSE_DELAY_MS);
  EXPECT_EQ(backend->pipelines_alive(), 0);
}

TEST_F(RecorderTest, ASecondTradeJoinsAndTheLastCloseStopsTheSharedFile) {
  const Json counters{{"501", 12}, {"502", 13}};
  sync({"501"}, counters);
  // A join also sends "started", so there are two such events for one file. The path stays that of
  // the first trade, because a file being written keeps its name until it is finished.
  sync({"501", "502"}, counters);
  ASSERT_EQ(events_of("started").size(), 2u);
  const Json joined = events_of("started").back();
  EXPECT_EQ(joined.at("trade_key"), "502");
  EXPECT_EQ(joined.at("shared"), true);
  EXPECT_EQ(joined.at("trade_keys"), Json::array({"501", "502"}));
  EXPECT_EQ(joined.at("path"), video("12 - trade_501.mp4"));
  ASSERT_EQ(log_of("joined").size(), 1u);
  EXPECT_EQ(log_of("joined").front().at("counters"), "12-13");
  EXPECT_EQ(log_of("joined").front().at("primary_trade_key"), "501");

  // The primary trade closing changes nothing: 502 is still open.
  sync({"502"}, counters);
  scheduler.advance(5000);
  EXPECT_TRUE(events_of("stopping").empty());
  EXPECT_TRUE(log_of("stop_scheduled").empty());
  EXPECT_EQ(recorder->active_trade_keys(), (std::set<std::string>{"501", "502"}));

  sync({}, counters);
  ASSERT_EQ(log_of("stop_scheduled").size(), 1u);
  // The stop is logged under the trade that began the recording, although 502 was the last to
  // close.
  EXPECT_EQ(log_of("stop_scheduled").front().at("trade_key"), "501");
  scheduler.advance(500);
  ASSERT_EQ(events_of("stopping").size(), 1u);
  scheduler.advance(1200);
  // The final name holds the counters, then the tickets in the same order, then the first trade's
  // own part: 12 and 13 stand for 501 and 502.
  const std::string shared = video("12-13 - tickets_501-502 - trade_501.mp4");
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished").front().at("path"), shared);
  EXPECT_EQ(events_of("finished").front().at("trade_keys"), Json::array({"501", "502"}));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(shared)));
  // The file was moved to its shared name, not copied, so nothing remains at the first path.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(video("12 - trade_501.mp4"))));
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0], (std::pair<std::string, QString>{"501", QString::fromStdString(shared)}));
  EXPECT_EQ(finished[1], (std::pair<std::string, QString>{"502", QString::fromStdString(shared)}));
  ASSERT_EQ(log_of("renamed").size(), 1u);
}

TEST_F(RecorderTest, StopsAreCancelledByAJoinOrAReturnAndStartsWaitForAFinalizingFile) {
  sync({"501"});
  sync({});
  // 200 ms of the 500 ms tail have passed, so the stop is pending but has not fired.
  scheduler.advance(200);
  sync({"502"});  // joins during the tail
  ASSERT_EQ(log_of("stop_cancelled").size(), 1u);
  EXPECT_EQ(log_of("stop_cancelled").back().at("reason"), "new_trade_joined");
  // Far more than the rest of the tail: a stop timer that survived the join would fire in this
  // stretch.
  scheduler.advance(2000);
  EXPECT_TRUE(events_of("stopping").empty());

  sync({});
  scheduler.advance(200);
  // 502 is already part of the recording, so this counts as a return and not as a join, and the
  // log gives another reason. Both keys are still listed although 501 has been closed for long.
  sync({"502"});  // back among the open positions during the tail
  ASSERT_EQ(log_of("stop_cancelled").size(), 2u);
  EXPECT_EQ(log_of("stop_cancelled").back().at("reason"), "trade_still_open");
  EXPECT_EQ(log_of("stop_cancelled").back().at("trade_keys"), Json::array({"501", "502"}));
  scheduler.advance(2000);
  EXPECT_TRUE(events_of("stopping").empty());

  sync({});
  scheduler.advance(500);
  ASSERT_EQ(events_of("stopping").size(), 1u);
  // A file being finalized takes no more trades, and a second recording may not begin beside it.
  // The count of "started" stays at 2, from the start of 501 and the join of 502, and 503 is not
  // busy.
  sync({"503"});  // the recording is finalizing: no join, no start
  ASSERT_EQ(log_of("start_deferred").size(), 1u);
  EXPECT_EQ(log_of("start_deferred").front().at("reason"), "recording_finalizing");
  EXPECT_EQ(log_of("start_deferred").front().at("active_keys"), Json::array({"501", "502"}));
  EXPECT_EQ(events_of("started").size(), 2u);
  EXPECT_FALSE(recorder->is_trade_busy("503"));

  scheduler.advance(1200);
  ASSERT_EQ(events_of("finished").size(), 1u);
  // Once the file is finished, the next sync with 503 still open starts it in a file of its own.
  // Without a counter the name is just "trade_503.mp4".
  sync({"503"});
  ASSERT_EQ(events_of("started").size(), 3u);
  EXPECT_EQ(events_of("started").back().at("path"), video("trade_503.mp4"));
  EXPECT_EQ(events_of("started").back().at("shared"), false);
}

TEST_F(RecorderTest, SwitchingRecordingOffStopsAtOnceWithoutTail) {
  sync({"501"});
  Json off = settings();
  off["record_video"] = false;
  // The trade is still among the positions; the setting alone ends the recording. The stop arrives
  // without the clock moving, since its tail is zero.
  recorder->sync_positions(Json{{"501", Json::object()}}, off, JournalRecorderOwner{});
  ASSERT_EQ(events_of("stopping").size(), 1u);
  EXPECT_EQ(log_of("stop_scheduled").front().at("tail_seconds"), 0.0);
  EXPECT_EQ(log_of("sync").back().at("enabled"), false);
}

// Repeated syncs with nothing new are skipped; a stop from elsewhere and the
// completion that follows make the next identical sync count again.
TEST_F(RecorderTest, AnIdenticalSyncAfterAStopFromElsewhereStartsAgain) {
  sync({"501"});
  sync({"501"});
  // The stop does not come from a change of positions. If the recorder compared the next sync only
  // with the last one, it would skip it and 501 would stay unrecorded while open.
  recorder->stop_all(0);
  ASSERT_EQ(events_of("stopping").size(), 1u);
  scheduler.advance(JOURNAL_VIDEO_FIRST_READY_CHECK_MS);
  ASSERT_EQ(events_of("finished").size(), 1u);
  sync({"501"});
  ASSERT_EQ(events_of("started").size(), 2u);
  EXPECT_TRUE(recorder->is_trade_busy("501"));
}

TEST_F(RecorderTest, AWeakMachineRecordsLowWhateverTheSettingAsks) {
  // An explicit weak_cpu outranks the count: 16 processors can be weak and 2 can be strong.
  // Without it, the count decides, with 4 weak and 8 not.
  const struct {
    const char* profile;
    bool weak;
  } cases[] = {
      {R"({"weak_cpu": true, "cpu_count": 16})", true},
      {R"({"weak_cpu": false, "cpu_count": 2})", false},
      {R"({"cpu_count": 4})", true},
      {R"({"cpu_count": 8})", false},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env(runtime_profile::RUNTIME_PROFILE_ENV, std::string(c.profile));
    EXPECT_EQ(runtime_is_low_end(), c.weak) << c.profile;
  }
  {
    // An unreadable profile falls back to the real processor count. A count of zero or less is
    // taken as 4, which is on the weak side of the limit.
    test::ScopedEnv env(runtime_profile::RUNTIME_PROFILE_ENV, std::string("not json"));
    const int cpus = runtime_profile::logical_cpu_count();
    EXPECT_EQ(runtime_is_low_end(), (cpus > 0 ? cpus : 4) <= 4);
  }
  // A quality may also be given as the text "5", which selects extra_high; an unknown name falls
  // back to low.
  EXPECT_EQ(video_profile(Json("5")).key, "extra_high");
  EXPECT_EQ(video_profile(Json("bogus")).key, "low");

  test::ScopedEnv weak(runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": true})"));
  // The trade asks for extra_high on a weak machine. The event and the capture settings use low,
  // while the log keeps both the quality used and the one requested.
  sync({"501"}, Json::object(), "extra_high");
  ASSERT_EQ(events_of("started").size(), 1u);
  EXPECT_EQ(events_of("started").front().at("video_quality"), "low");
  ASSERT_EQ(log_of("start_requested").size(), 1u);
  const Json requested = log_of("start_requested").front();
  EXPECT_EQ(requested.at("video_quality"), "low");
  EXPECT_EQ(requested.at("requested_video_quality"), "extra_high");
  EXPECT_EQ(requested.at("low_end_mode"), true);
  EXPECT_EQ(requested.at("width"), 1280);
  EXPECT_EQ(requested.at("height"), 720);
  EXPECT_EQ(requested.at("fps"), 5.0);
  EXPECT_EQ(requested.at("raw_video_bitrate"), 2'500'000);
  EXPECT_EQ(requested.at("crf"), 26);
  // The configure call is the second call to the backend, and it must get the lowered profile too,
  // not just the log.
  EXPECT_EQ(backend->calls().at(1), "configure low trade_501.mp4");
}

TEST_F(RecorderTest, LowFreeSpaceRefusesTheStartAndUnreadableSpaceDoesNot) {
  // One byte under the minimum is enough to refuse. The refusal reaches the event, the last error
  // and the log, and leaves no key active.
  free_bytes = MIN_VIDEO_FREE_SPACE_BYTES - 1;
  sync({"501"});
  ASSERT_EQ(events_of("error").size(), 1u);
  const std::string message = "Not enough free disk space for journal video: " + folder.toStdString();
  EXPECT_EQ(events_of("error").front().at("message"), message);
  EXPECT_EQ(recorder->last_error().toStdString(), message);
  ASSERT_EQ(log_of("start_failed").size(), 1u);
  EXPECT_EQ(log_of("start_failed").front().at("free_bytes"), MIN_VIDEO_FREE_SPACE_BYTES - 1);
  EXPECT_EQ(log_of("start_failed").front().at("min_free_bytes"), MIN_VIDEO_FREE_SPACE_BYTES);
  EXPECT_TRUE(recorder->active_trade_keys().empty());

  // -1 is below the minimum as well, so an unreadable value has to be told apart before the
  // comparison or every start would be refused.
  free_bytes = -1;
  sync({"502"});
  EXPECT_EQ(events_of("started").size(), 1u);
  EXPECT_TRUE(recorder->is_trade_busy("502"));
}

TEST_F(RecorderTest, AFileAlreadyAtTheStartPathIsReplaced) {
  ASSERT_TRUE(test::write_file(QString::fromStdString(video("trade_501.mp4")), QByteArray("old take")));
  sync({"501"});
  // Right after the start nothing is left at the path, so the old take cannot pass for the new
  // recording.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(video("trade_501.mp4"))));
}

// A capture that cannot exist here fails once per open trade, however often
// the positions update, and is tried again only after the trade has gone.
TEST_F(RecorderTest, AnUnavailableCaptureFailsOncePerOpenTrade) {
  backend->faults().unavailable = true;
  // Twenty updates 650 ms apart cover 13 seconds with the trade open all along, and only the first
  // may report the error.
  for (int i = 0; i < 20; ++i) {
    sync({"501"}, Json{{"501", 12}});
    scheduler.advance(650);
  }
  ASSERT_EQ(events_of("error").size(), 1u);
  // The whole payload is compared. start_failed marks an error in which no recording came about;
  // the error for a file that could not be finalized carries a path instead.
  EXPECT_EQ(events_of("error").front(), (Json{{"trade_key", "501"},
                                              {"message", JOURNAL_VIDEO_UNAVAILABLE_TEXT},
                                              {"trade_keys", Json::array({"501"})},
                                              {"start_failed", true}}));
  EXPECT_EQ(log_of("start_failed").size(), 1u);
  EXPECT_TRUE(recorder->active_trade_keys().empty());

  // The trade leaving the positions lifts the block, so its return makes a new attempt and a
  // second error.
  sync({});
  sync({"501"});
  EXPECT_EQ(events_of("error").size(), 2u);
}

TEST_F(RecorderTest, OtherStartFailuresCleanUpAndRetryAfterThirtySeconds) {
  // Each row arms one fault and gives the text it must produce. blocks marks a failure that is not
  // tried again with time, only after the trade has gone.
  const struct {
    void (*arm)(test::SimulatedCaptureFaults&);
    std::string message;
    bool blocks;
  } cases[] = {
      {[](test::SimulatedCaptureFaults& f) { f.no_source = true; }, JOURNAL_VIDEO_NO_SOURCE_TEXT, true},
      {[](test::SimulatedCaptureFaults& f) { f.capture_start_fails = true; },
       "Could not start journal video capture: capture device busy", false},
      {[](test::SimulatedCaptureFaults& f) { f.recorder_start_fails = true; },
       "Could not start journal video recorder: encoder missing", false},
      {[](test::SimulatedCaptureFaults& f) { f.configure_fails = true; },
       "Could not start journal video recorder: format refused", false},
  };
  int errors = 0;
  for (const auto& c : cases) {
    backend->faults() = {};
    c.arm(backend->faults());
    // An update without the trade clears the block or the waiting time left by the row before, so
    // each row begins with a fresh attempt.
    sync({});
    sync({"501"});
    ASSERT_EQ(events_of("error").size(), static_cast<std::size_t>(++errors)) << c.message;
    EXPECT_EQ(events_of("error").back().at("message"), c.message);
    EXPECT_TRUE(recorder->active_trade_keys().empty()) << c.message;
    // One millisecond before the delay ends, a sync must not try again; at the full delay it must.
    scheduler.advance(JOURNAL_VIDEO_START_RETRY_MS - 1);
    sync({"501"});
    EXPECT_EQ(events_of("error").size(), static_cast<std::size_t>(errors)) << c.message;
    scheduler.advance(1);
    sync({"501"});
    // A blocked start adds no second error. Over the table that makes 1 for the missing source and
    // 2 for each of the other three, 7 in all.
    if (!c.blocks) ++errors;
    EXPECT_EQ(events_of("error").size(), static_cast<std::size_t>(errors)) << c.message;
  }
  scheduler.advance(0);  // a released pipeline is deleted on the next turn
  EXPECT_EQ(backend->pipelines_alive(), 0);
  int with_source = 0;
  // Each comparison adds 0 or 1. Only failures that come after a source was chosen log it as
  // "screen": two kinds with two attempts each make 4.
  for (const Json& record : log_of("start_failed")) with_source += record.value("source", "") == "screen";
  EXPECT_EQ(with_source, 4);  // the capture and the recorder start failures, twice each
}

TEST_F(RecorderTest, ShutdownWaitsForTheFileOrGivesUpAfterTheDeadline) {
  QSignalSpy done(recorder.get(), &JournalVideoRecorder::shutdown_complete);
  sync({"501"});
  // Shutdown stops the recording without a tail, so the stop is reported at once and the file is
  // ready 1,200 ms later, not 1,700.
  recorder->shutdown_slot();
  EXPECT_EQ(events_of("stopping").size(), 1u);
  scheduler.advance(1199);
  EXPECT_EQ(done.count(), 0);
  scheduler.advance(1);
  ASSERT_EQ(done.count(), 1);
  // The argument tells whether the recording was finished in time. The recorder is usable again
  // afterwards, as the next sync shows.
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_FALSE(recorder->shutdown_in_progress());

  backend->faults().finalizes = false;
  sync({"502"});
  const qint64 begun = clock.monotonic_ms();
  recorder->shutdown_slot();
  // A second call must neither push the deadline back nor announce completion twice. The clock
  // check below measures from the first call, and the count rises by just one.
  recorder->shutdown_slot();  // ignored while the wait runs
  scheduler.advance(3499);
  EXPECT_EQ(done.count(), 1);
  scheduler.advance(1);
  ASSERT_EQ(done.count(), 2);
  EXPECT_FALSE(done.at(1).at(0).toBool());
  EXPECT_EQ(clock.monotonic_ms() - begun, WORKER_SHUTDOWN_DEADLINE_MS);
  // Giving up is logged with the keys still active, so the log tells which trade's file may be
  // incomplete.
  ASSERT_EQ(log_of("shutdown_finalize_timeout").size(), 1u);
  EXPECT_EQ(log_of("shutdown_finalize_timeout").front().at("active_trade_keys"), Json::array({"502"}));
  EXPECT_EQ(log_of("shutdown_finalize_timeout").front().at("timeout_ms"), WORKER_SHUTDOWN_DEADLINE_MS);
}

TEST_F(RecorderTest, AFileThatNeverBecomesPlayableIsReportedAndKept) {
  backend->faults().finalizes = false;
  sync({"501"});
  sync({});
  // The tail, the first check and then every further attempt 500 ms apart, less one millisecond.
  // The error may come only when the last attempt has failed.
  scheduler.advance(500 + JOURNAL_VIDEO_FIRST_READY_CHECK_MS + JOURNAL_VIDEO_READY_ATTEMPTS * 500 - 1);
  EXPECT_TRUE(events_of("error").empty());
  scheduler.advance(1);
  ASSERT_EQ(events_of("error").size(), 1u);
  const std::string message =
      "Journal video was not finalized into a playable MP4: " + video("trade_501.mp4");
  EXPECT_EQ(events_of("error").front(), (Json{{"trade_key", "501"},
                                              {"trade_keys", Json::array({"501"})},
                                              {"message", message},
                                              {"path", video("trade_501.mp4")}}));
  EXPECT_EQ(recorder->last_error().toStdString(), message);
  ASSERT_EQ(log_of("finish_failed").size(), 1u);
  EXPECT_EQ(log_of("finish_failed").front().at("exists"), true);
  EXPECT_EQ(log_of("finish_failed").front().at("size"), 24 + 8192);
  EXPECT_EQ(log_of("finish_failed").front().at("ready"), false);
  // The finished callback stays silent for a broken file, yet the file is left on disk and the
  // trade is released.
  EXPECT_TRUE(finished.empty());
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(video("trade_501.mp4"))));
  EXPECT_TRUE(recorder->active_trade_keys().empty());
  // The stuck guard looked once more on the way; its poll ends with the recording gone.
  EXPECT_EQ(log_of("force_finish_check").size(), 1u);
  // Forty more seconds show that no leftover timer reports the same failure again.
  scheduler.advance(40'000);
  EXPECT_EQ(events_of("error").size(), 1u);
  EXPECT_EQ(log_of("finish_failed").size(), 1u);
}

// ---- names

TEST(JournalVideoNames, SharedNamesFollowTheCountersAndStayWithin220) {
  const std::string primary = "501";
  const QString start = QStringLiteral("/v/12 - trade_501.mp4");
  const auto target = [&](const std::set<std::string>& keys,
                          const std::map<std::string, long long>& counters) {
    return QFileInfo(target_path_for_recording(primary, keys, counters, start)).fileName();
  };
  EXPECT_EQ(target({"501", "502"}, {{"501", 12}, {"502", 13}}), "12-13 - tickets_501-502 - trade_501.mp4");
  // Ordered by counter, not by key; a trade without counter goes last.
  EXPECT_EQ(target({"501", "502", "600"}, {{"501", 14}, {"600", 13}}),
            "13-14 - tickets_600-501-502 - trade_501.mp4");
  EXPECT_EQ(target({"501", "502"}, {{"502", 13}}), "13 - tickets_502-501 - trade_501.mp4");
  // With no counters at all, or with a single trade, there is nothing to rename and the start path
  // comes back unchanged.
  EXPECT_EQ(target_path_for_recording(primary, {"501", "502"}, {}, start), start);
  EXPECT_EQ(target_path_for_recording(primary, {"501"}, {{"501", 12}}, start), start);
  EXPECT_EQ(QFileInfo(target_path_for_recording(primary, {"501", "502"}, {{"501", 1}}, start)).absolutePath(),
            "/v");

  std::set<std::string> many;
  std::map<std::string, long long> counted;
  // Forty keys of ten digits, each with a dash, come to about 440 characters, twice the limit, so
  // the ticket list must be cut. Only the first two and the primary have counters, which gives the
  // label 20-21-22.
  for (int i = 0; i < 40; ++i) {
    const std::string key = std::to_string(7'000'000'000LL + i);
    many.insert(key);
    if (i < 2) counted[key] = 21 + i;
  }
  many.insert(primary);
  counted[primary] = 20;
  const QString listed = target(many, counted);
  EXPECT_LE(listed.size(), MAX_VIDEO_FILE_NAME_LEN);
  EXPECT_TRUE(listed.startsWith("20-21-22 - tickets_501-7000000000-7000000001-")) << listed.toStdString();
  // The "-more" marks a cut list, and the trade part at the end survives the cut.
  EXPECT_TRUE(listed.endsWith("-more - trade_501.mp4")) << listed.toStdString();

  // Counters that leave fewer than 8 characters for tickets: label and base name, trimmed.
  std::map<std::string, long long> big;
  // Since C++17 the right side is evaluated first, so the size is read before the key is inserted
  // and the counters begin at 100000000. With 41 counters of nine digits the label alone is over
  // the limit.
  for (const std::string& key : many) big[key] = 100'000'000 + static_cast<long long>(big.size());
  const QString label_only = target(many, big);
  EXPECT_EQ(label_only.size(), MAX_VIDEO_FILE_NAME_LEN);
  EXPECT_TRUE(label_only.startsWith("100000000-100000001-")) << label_only.toStdString();
  EXPECT_FALSE(label_only.contains("tickets_"));
  EXPECT_TRUE(label_only.endsWith(".mp4"));
}

TEST(JournalVideoNames, SafePartsJoinsAndTrims) {
  // A run of forbidden characters becomes one underscore, but each space or tab becomes its own,
  // so "a \t b" gets three. Spaces, dots, dashes and underscores are stripped from the ends, and
  // if nothing is left the result is "unknown".
  const struct {
    const char* in;
    const char* out;
  } safe[] = {{"  ", "unknown"},
              {"a<>:b", "a_b"},
              {"a \t b", "a___b"},
              {" ..x-_ ", "x"},
              {"a/b\\c|d?e*f\"g", "a_b_c_d_e_f_g"},
              {"..", "unknown"},
              {"AB-12.x", "AB-12.x"}};
  for (const auto& c : safe)
    EXPECT_EQ(safe_file_part(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  EXPECT_EQ(safe_file_part(QString("a") + QChar(7) + QChar(8) + "b"), "a_b");

  EXPECT_EQ(join_bounded({}, 10), "unknown");
  EXPECT_EQ(join_bounded({" ", ""}, 10), "unknown");
  EXPECT_EQ(join_bounded({"abc", "def"}, 7), "abc-def");
  EXPECT_EQ(join_bounded({"abc", "def", "ghi"}, 11), "abc-def-ghi");
  // The full text would take 14 characters, and "abc-def-more" takes exactly the 12 allowed.
  EXPECT_EQ(join_bounded({"abc", "def", "ghijkl"}, 12), "abc-def-more");
  // The whole list needs 11 characters and "abc-def-more" needs 12, so with a limit of 10 the
  // marker is left out as well.
  EXPECT_EQ(join_bounded({"abc", "def", "ghi"}, 10), "abc-def");
  // A first part that is too long by itself is cut to the limit instead of being dropped.
  EXPECT_EQ(join_bounded({"abcdefghij", "x"}, 4), "abcd");

  EXPECT_EQ(trim_file_name(""), "trade.mp4");
  const QString fits = QString(216, 'a') + ".mp4";
  EXPECT_EQ(trim_file_name(fits), fits);
  // The extension is kept and the rest is cut to 216 characters: 210 a's, 4 dashes and 2 b's.
  // Dashes inside the name stay.
  const QString cut = trim_file_name(QString(210, 'a') + "----" + QString(90, 'b') + ".mp4");
  EXPECT_EQ(cut.size(), 220);
  EXPECT_TRUE(cut.endsWith("b.mp4"));
  // Here the cut falls right after the two dashes. Separators at the end are stripped, so the
  // result has 218 characters and not 220.
  EXPECT_EQ(trim_file_name(QString(214, 'a') + "-- " + QString(50, 'c') + ".mp4"),
            QString(214, 'a') + ".mp4");
  EXPECT_EQ(trim_file_name(QString(300, 'n')), QString(216, 'n') + ".mp4");
}

// The counter a saved file gives back to its trade, whatever form it has.
TEST(JournalVideoNames, ASavedFileGivesItsTradesCounterBack) {
  // Counters and tickets are matched by position: in "12-13" with tickets 501 and 502, 502 gets
  // 13. With the single counter 13 for 502 and 501, only 502 has one. Case does not matter, and
  // the key goes through the same replacement as the file name, so "a b" finds trade_a_b.
  const struct {
    const char* name;
    const char* key;
    long long counter;  // 0: none
  } cases[] = {{"5 - trade_501.mp4", "501", 5},
               {"5 - TRADE_501.MP4", "501", 5},
               {"5 - trade_501.part-1700000000000.mp4", "501", 5},
               {"5 - trade_502.mp4", "501", 0},
               {"trade_501.mp4", "501", 0},
               {"5 - trade_501.compact.mp4", "501", 0},
               {"12-13 - tickets_501-502 - trade_501.mp4", "501", 12},
               {"12-13 - tickets_501-502 - trade_501.mp4", "502", 13},
               {"13 - tickets_502-501 - trade_501.mp4", "502", 13},
               {"13 - tickets_502-501 - trade_501.mp4", "501", 0},
               {"12-13 - tickets_501-502 - trade_501.mp4", "503", 0},
               {"12-13 - trade_501.mp4", "501", 0},
               {"0 - trade_501.mp4", "501", 0},
               {"a:b - trade_a_b.mp4", "a:b", 0},
               {"7 - trade_a_b.mp4", "a b", 7}};
  for (const auto& c : cases) {
    const std::optional<long long> counter = video_counter_of_trade(QString::fromUtf8(c.name), c.key);
    EXPECT_EQ(counter.value_or(0), c.counter) << c.name << " / " << c.key;
  }
}

TEST(JournalVideoNames, ASharedFileListsItsTickets) {
  EXPECT_EQ(shared_video_tickets("12-13 - tickets_501-502 - trade_501.mp4"), (QStringList{"501", "502"}));
  EXPECT_EQ(shared_video_tickets("13 - tickets_502-501 - trade_501.mp4"), (QStringList{"502", "501"}));
  // A list cut with "-more" does not name all its trades, so it counts as no list at all.
  EXPECT_TRUE(shared_video_tickets("20-21 - tickets_501-7000000000-more - trade_501.mp4").isEmpty());
  EXPECT_TRUE(shared_video_tickets("12 - trade_501.mp4").isEmpty());
  EXPECT_TRUE(shared_video_tickets("12-13 - trade_501.mp4").isEmpty());
}

// A trade's parts, oldest first: its own file, then the later parts by
// stamp (not by name), only those that are playable.
TEST(JournalVideoNames, ATradesPartsAreItsOwnFileThenItsLaterParts) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QDir dir(home.path());
  const QString own = dir.filePath("5 - trade_501.mp4");
  EXPECT_TRUE(trade_video_parts(own).isEmpty());
  const QString later = trade_video_part_path(own, 900);
  // By name "part-1000" would sort before "part-900", so this pair shows that the stamps are
  // compared as numbers.
  const QString latest = trade_video_part_path(own, 1000);
  EXPECT_EQ(QFileInfo(later).fileName(), "5 - trade_501.part-900.mp4");
  // The last two names only look related: 5011 is another ticket that begins with the same digits,
  // and the other file has a different counter.
  for (const QString& path : {own, later, latest, dir.filePath("5 - trade_501.part-950.mp4"),
                              dir.filePath("5 - trade_5011.part-1.mp4"), dir.filePath("6 - trade_501.mp4")})
    ASSERT_TRUE(test::write_file(path, test::playable_mp4()));
  // Part 950 lies between the other two by stamp but is no playable video now, so it must be left
  // out.
  ASSERT_TRUE(test::write_file(dir.filePath("5 - trade_501.part-950.mp4"), QByteArray("unfinished")));
  EXPECT_EQ(trade_video_parts(own), (QStringList{own, later, latest}));
  // The later parts are found through the path of the trade's own file even when that file no
  // longer exists.
  ASSERT_TRUE(QFile::remove(own));
  EXPECT_EQ(trade_video_parts(own), (QStringList{later, latest}));
}

TEST(JournalVideoLog, LinesCarryLocalTimeTheEventAndTheFieldsInOrder) {
  const std::string line = journal_video_log_line(
      "joined", Json{{"trade_key", "501"}, {"trade_keys", Json::array({"501", "502"})}, {"path", "/v/é.mp4"}},
      1'767'604'353'481);
  // The date and hour depend on the time zone of the machine, so only their shape is matched; the
  // milliseconds, 481, are the same everywhere. The é must stand as itself and not as an escape,
  // and the line must end with a newline.
  const QRegularExpression form(QString::fromUtf8(
      R"(^\{"ts": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.481", "event": "joined", "trade_key": "501", )"
      R"("trade_keys": \["501", "502"\], "path": "/v/é\.mp4"\}\n$)"));
  EXPECT_TRUE(form.match(QString::fromStdString(line)).hasMatch()) << line;
}

}  // namespace journal_video_recorder_test

}  // namespace vantrel
