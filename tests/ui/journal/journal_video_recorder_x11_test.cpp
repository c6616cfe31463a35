// The recorder over the build's own capture: ffmpeg filming a virtual X
// display that the test starts. A short recording at `low`, the fallback to
// a shown "Vantrel" window when ffmpeg is killed, the give-up on a second
// kill, a kill during the tail, and a start without a display. No audio
// server runs here, so every recording is silent.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "platform/media/ffmpeg_locator.h"
#include "support/journal_video_log_records.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "support/xvfb_display.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_recorder.h"
#include "ui/journal/journal_feature.h"

namespace vantrel {

namespace journal_video_recorder_x11_test {

// One signal of the recorder as the fixture received it. at_ms is read from the fixture's clock,
// which starts in make_recorder, so the difference between two events is the time that passed
// between the two signals.
struct Event {
  std::string kind;
  Json payload;
  qint64 at_ms;
};

class X11RecorderTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    test::TempHomeTest::SetUp();
    // A skip here returns from SetUp before anything is made, so all three pointers stay null;
    // TearDown only resets them and copes with that.
    if (platform::ffmpeg_executable().isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
      GTEST_SKIP() << "ffmpeg is not installed";
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb = std::make_unique<test::XvfbDisplay>();
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
    // DISPLAY has to point at the virtual display before the recorder is made and before it starts
    // ffmpeg, because a child process inherits the environment as it is at its start.
    display_env = std::make_unique<test::ScopedEnv>("DISPLAY", xvfb->display().toStdString());
    make_recorder();
  }
  // Goes in the reverse order of SetUp: the recorder may still be filming, so it ends first, while
  // the display it films still exists.
  void TearDown() override {
    recorder.reset();
    display_env.reset();
    xvfb.reset();
  }
  // Makes the recorder and collects its signals in events. The handler is connected before the
  // first sync, so no event of a recording is missed.
  void make_recorder() {
    recorder = std::make_unique<JournalVideoRecorder>();
    clock.start();
    QObject::connect(recorder.get(), &JournalVideoRecorder::event_signal,
                     [this](const QString& kind, const Json& payload) {
                       events.push_back({kind.toStdString(), payload, clock.elapsed()});
                     });
  }
  // Hands the recorder the whole set of open trades, as the real caller would on an update. A key
  // that was there before and is now absent counts as closed, so sync({}) ends the recording,
  // after tail more seconds of filming.
  void sync(std::initializer_list<const char*> keys, double tail = 0) {
    Json s = default_journal_settings();
    s["record_video"] = true;
    s["video_quality"] = "low";
    s["record_microphone"] = false;
    s["video_post_close_seconds"] = tail;
    s["video_save_dir"] = QDir(home_path()).filePath("videos").toStdString();
    // Starts as an empty object, so that a call without keys sends {} and not null.
    Json rows = Json::object();
    for (const char* key : keys) rows[key] = Json{{"ticket", key}};
    recorder->sync_positions(rows, s, JournalRecorderOwner{nullptr, hint});
  }
  // Waits for the nth event of a kind, counted from 1 since the recorder was made. Events are
  // never removed, so an earlier one of the same kind matches at once; a test that wants the next
  // one must ask for it by number.
  std::optional<Event> wait_for(const std::string& kind, int timeout_ms, std::size_t nth = 1) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeout_ms) {
      std::size_t seen = 0;
      for (const Event& e : events)
        if (e.kind == kind && ++seen == nth) return e;
      // Waiting this way runs the Qt event loop, which the recorder's timers and process signals
      // need. A plain sleep would hold up the very events waited for.
      QTest::qWait(20);
    }
    return std::nullopt;
  }
  // ffmpeg opens its file only once it has probed the display, which takes
  // more than a second on a loaded machine.
  static bool wait_for_file(const std::string& path, int timeout_ms = 10'000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeout_ms) {
      // A new QFileInfo in each round reads the size afresh, since one object may keep an old
      // value. A missing file has size 0 and so counts like an empty one.
      if (QFileInfo(QString::fromStdString(path)).size() > 0) return true;
      QTest::qWait(50);
    }
    return false;
  }
  std::vector<Json> log_of(const std::string& event) const { return test::journal_video_log_records(event); }
  // The one running ffmpeg of this process, killed with the signal.
  bool kill_ffmpeg(int signal_number) {
    const std::vector<qint64> pids = test::ffmpeg_children();
    if (pids.size() != 1) return false;
    return ::kill(static_cast<pid_t>(pids.front()), signal_number) == 0;
  }
  // Reads the streams with ffprobe, blocking for up to 20 seconds. A failed start, a timeout or a
  // nonzero exit code gives a default Json.
  static Json probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height,avg_frame_rate",
                   "-of", "json", path});
    if (!ffprobe.waitForFinished(20'000) || ffprobe.exitCode() != 0) return Json();
    return parse_json_object(ffprobe.readAllStandardOutput().toStdString());
  }

  // A member initializer, so the profile is already in the environment when SetUp makes the
  // recorder.
  test::ScopedEnv profile_env{runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": false})")};
  std::unique_ptr<test::XvfbDisplay> xvfb;
  std::unique_ptr<test::ScopedEnv> display_env;
  // Goes to the recorder as part of the owner on each sync, so a test that changes it must do so
  // before it calls sync.
  Json hint = Json{{"window_title", "Vantrel - Demo 1001"}, {"screen_name", ""}};
  QElapsedTimer clock;
  std::vector<Event> events;
  // Declared last and therefore destroyed first: its signal handler writes to events and reads
  // clock, which must outlive it.
  std::unique_ptr<JournalVideoRecorder> recorder;
};

TEST_F(X11RecorderTest, AShortRecordingAtLowIsH264At720pAndFiveFps) {
  sync({"501"});
  const std::optional<Event> started = wait_for("started", 5'000);
  ASSERT_TRUE(started) << recorder->last_error().toStdString();
  EXPECT_EQ(started->payload.at("source"), "screen");
  const std::optional<Event> verified = wait_for("verified", 5'000);
  ASSERT_TRUE(verified);
  EXPECT_GE(verified->at_ms - started->at_ms, 1'490);
  EXPECT_EQ(verified->payload.at("state"), "RecordingState");
  // Waits only for what is left of 3 seconds of filming. If 1,600 ms have passed since "started",
  // this waits 1,400 ms; the max keeps the wait from going negative on a slow machine.
  QTest::qWait(static_cast<int>(std::max<qint64>(0, 3'000 - (clock.elapsed() - started->at_ms))));
  sync({});
  const std::optional<Event> finished = wait_for("finished", 20'000);
  ASSERT_TRUE(finished) << recorder->last_error().toStdString();
  const QString path = QString::fromStdString(finished->payload.at("path").get<std::string>());
  EXPECT_TRUE(is_journal_video_file_ready(path));
  const Json streams = probe(path).value("streams", Json::array());
  ASSERT_EQ(streams.size(), 1u) << streams.dump();  // silent: no audio server here
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
  EXPECT_EQ(streams[0].at("width"), 1280);
  EXPECT_EQ(streams[0].at("height"), 720);
  // ffprobe gives the rate as a fraction, so 5 frames per second reads "5/1".
  EXPECT_EQ(streams[0].at("avg_frame_rate"), "5/1");
  EXPECT_TRUE(events.size() && std::none_of(events.begin(), events.end(),
                                            [](const Event& e) { return e.kind == "error"; }));
}

// A killed ffmpeg moves the capture to the shown "Vantrel" window on a fresh
// file; a second kill gives up, removes the file and its sibling, and keeps
// the trade from recording again while it stays open.
TEST_F(X11RecorderTest, AKilledCaptureFallsBackToTheWindowThenGivesUp) {
  const quint64 window = xvfb->show_window(QStringLiteral("Vantrel"));
  // A window id of 0 means that no window was shown. That is a skip only when xmessage is absent;
  // with xmessage installed it fails below.
  if (window == 0 && QStandardPaths::findExecutable("xmessage").isEmpty())
    GTEST_SKIP() << "xmessage (x11-utils) is not installed";
  ASSERT_NE(window, 0u) << xvfb->last_error().toStdString();
  // The "Editor" entry comes first, so a recorder that simply took the first window would film id
  // 1 and fail the check of -window_id below.
  hint[JOURNAL_CAPTURE_WINDOWS_KEY] = Json::array({Json{{"title", "Editor"}, {"id", 1}},
                                                   Json{{"title", "Vantrel"}, {"id", window}}});
  sync({"601"});
  const std::optional<Event> started = wait_for("started", 5'000);
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_for("verified", 5'000));
  ASSERT_TRUE(wait_for_file(started->payload.at("path").get<std::string>()));
  // Read before the kill, so the measured gap covers the whole delay up to "recovered".
  const qint64 killed_at = clock.elapsed();
  ASSERT_TRUE(kill_ffmpeg(SIGKILL));
  const std::optional<Event> recovered = wait_for("recovered", 10'000);
  ASSERT_TRUE(recovered) << recorder->last_error().toStdString();
  EXPECT_GE(recovered->at_ms - killed_at, 350);
  const std::vector<qint64> filming = test::ffmpeg_children();
  ASSERT_EQ(filming.size(), 1u);
  // Linux lists the arguments of a process here, separated by zero bytes, hence the split.
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(filming.front()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QList<QByteArray> args = cmdline.readAll().split('\0');
  // Must hold before the next line: without the option indexOf gives -1, and the lookup would
  // compare the program name at index 0.
  ASSERT_TRUE(args.contains("-window_id"));
  EXPECT_EQ(args.at(args.indexOf("-window_id") + 1), QByteArray::number(window));
  ASSERT_EQ(log_of("capture_fallback_scheduled").size(), 1u);
  const Json fallback = log_of("capture_fallback_started").at(0);
  EXPECT_EQ(recovered->payload.at("source"), "window");
  EXPECT_EQ(fallback.at("generation"), 1);
  const QString path = QString::fromStdString(recovered->payload.at("path").get<std::string>());
  // The second "verified" belongs to the fallback; the first, from the killed capture, is still in
  // events.
  ASSERT_TRUE(wait_for("verified", 5'000, 2));
  ASSERT_TRUE(wait_for_file(path.toStdString()));
  // completeBaseName drops only the last suffix, so "a.b.mp4" has the sibling "a.b.compact.mp4".
  // The test writes this file itself, to see it removed along with the recording.
  const QString sibling = QFileInfo(path).dir().filePath(QFileInfo(path).completeBaseName() + ".compact.mp4");
  ASSERT_TRUE(test::write_file(sibling, test::mp4_box("mdat", 64)));
  ASSERT_TRUE(QFileInfo::exists(path));
  ASSERT_TRUE(kill_ffmpeg(SIGKILL));
  const std::optional<Event> error = wait_for("error", 5'000);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->payload.at("path"), path.toStdString());
  // Still the one entry from the first kill: the second kill scheduled no further fallback.
  EXPECT_EQ(log_of("capture_fallback_scheduled").size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(QFileInfo::exists(sibling));
  EXPECT_TRUE(recorder->active_trade_keys().empty());
  // The same trade is still open. The wait gives a wrongly started ffmpeg time to show up among
  // the children.
  sync({"601"});
  QTest::qWait(300);
  EXPECT_TRUE(test::ffmpeg_children().empty());
  EXPECT_FALSE(wait_for("started", 0, 2));
}

// Once the trade has closed, a killed ffmpeg ends the recording at once with
// what it filmed (ffmpeg finishes its file on SIGTERM).
TEST_F(X11RecorderTest, AKillDuringTheTailKeepsTheFile) {
  sync({"701"}, 10.0);
  const std::optional<Event> started = wait_for("started", 5'000);
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_for("verified", 5'000));
  ASSERT_TRUE(wait_for_file(started->payload.at("path").get<std::string>()));
  QTest::qWait(500);
  // Closes the trade and starts the tail. The 10 seconds are passed again because each sync
  // carries its own settings, and the default would be 0.
  sync({}, 10.0);
  QTest::qWait(300);
  ASSERT_TRUE(kill_ffmpeg(SIGTERM));
  // At the kill about 9.7 seconds of the tail are left, so a "finished" within 8 seconds cannot
  // come from the tail running out.
  const std::optional<Event> finished = wait_for("finished", 8'000);
  ASSERT_TRUE(finished) << recorder->last_error().toStdString();
  EXPECT_EQ(log_of("capture_error_while_stopping").size(), 1u);
  EXPECT_TRUE(log_of("capture_fallback_scheduled").empty());
  const QString path = QString::fromStdString(finished->payload.at("path").get<std::string>());
  EXPECT_TRUE(is_journal_video_file_ready(path));
  EXPECT_EQ(probe(path).value("streams", Json::array()).size(), 1u);
}

// A plain test without the fixture: it starts neither Xvfb nor ffmpeg itself, so it is not skipped
// where those are absent.
TEST(X11RecorderWithoutDisplay, StartsFailAsUnavailable) {
  test::ScopedEnv no_display("DISPLAY", std::nullopt);
  QTemporaryDir home;
  test::ScopedEnv home_env("HOME", home.path().toStdString());
  JournalVideoRecorder recorder;
  std::vector<std::string> messages;
  QObject::connect(&recorder, &JournalVideoRecorder::event_signal, [&](const QString& kind, const Json& payload) {
    if (kind == "error") messages.push_back(payload.at("message").get<std::string>());
  });
  Json s = default_journal_settings();
  s["record_video"] = true;
  recorder.sync_positions(Json{{"801", Json::object()}}, s, JournalRecorderOwner{});
  // Nothing runs the event loop between the sync and this check, so the error has to be emitted
  // within sync_positions itself.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), "Qt Multimedia screen capture is not available.");
}

}  // namespace journal_video_recorder_x11_test

}  // namespace vantrel
