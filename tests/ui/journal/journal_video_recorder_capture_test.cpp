// The recorder's capture pipeline over the simulated backend, with time
// moved by hand: the fallback from screen to window on a fresh file, stale
// signals of a replaced pipeline, giving a capture up (removals, blocked
// keys), a capture error after the trades closed, the start check, the
// stopped state, and the choice of screen, window and microphone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "support/journal_video_log_records.h"
#include "support/manual_scheduler.h"
#include "platform/media/ffmpeg_locator.h"
#include "support/scoped_env.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel {

namespace journal_video_recorder_capture_test {

struct Event {
  std::string kind;
  Json payload;
};

class CaptureTest : public test::TempHomeTest {
 public:
  void SetUp() override {
    test::TempHomeTest::SetUp();
    folder = QDir(home_path()).filePath("videos");
    JournalRecorderEnvironment environment;
    environment.backend = backend;
    environment.clock = &clock;
    environment.scheduler = &scheduler;
    environment.free_bytes = [](const QString&) { return qint64(-1); };
    recorder = std::make_unique<JournalVideoRecorder>(nullptr, JournalVideoRecorder::FinishedCallback{},
                                                      JournalVideoRecorder::EventCallback{}, environment);
    QObject::connect(recorder.get(), &JournalVideoRecorder::event_signal,
                     [this](const QString& kind, const Json& payload) {
                       events.push_back({kind.toStdString(), payload});
                     });
  }

  Json settings(double tail = 0) const {
    Json s = default_journal_settings();
    s["record_video"] = true;
    s["video_save_dir"] = folder.toStdString();
    s["video_post_close_seconds"] = tail;
    s["record_microphone"] = microphone;
    s["microphone_device_id"] = microphone_id;
    return s;
  }
  void sync(std::initializer_list<const char*> keys, double tail = 0) {
    Json rows = Json::object();
    for (const char* key : keys) rows[key] = Json{{"ticket", key}};
    recorder->sync_positions(rows, settings(tail), JournalRecorderOwner{nullptr, hint});
  }
  std::vector<Json> events_of(const std::string& kind) const {
    std::vector<Json> out;
    for (const Event& e : events)
      if (e.kind == kind) out.push_back(e.payload);
    return out;
  }
  std::vector<Json> log_of(const std::string& event) const { return test::journal_video_log_records(event); }
  QString video(const char* name) const { return QDir(folder).filePath(QString::fromUtf8(name)); }
  bool called(const std::string& call) const {
    const auto& calls = backend->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::size_t count_of(const std::string& call) const {
    const auto& calls = backend->calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }
  // The screen recording's leftovers that the fallback or a give-up must remove.
  void leave_partial_files(const char* name) {
    ASSERT_TRUE(test::write_file(video(name), test::mp4_box("mdat", 64)));
    const QString sibling = video(name).replace(QStringLiteral(".mp4"), QStringLiteral(".compact.mp4"));
    ASSERT_TRUE(test::write_file(sibling, test::mp4_box("mdat", 64)));
  }
  bool sibling_exists(const char* name) const {
    return QFileInfo::exists(video(name).replace(QStringLiteral(".mp4"), QStringLiteral(".compact.mp4")));
  }

  test::ScopedEnv profile_env{runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": false})")};
  // No compaction: a finished file completes as recorded, at once.
  test::ScopedEnv ffmpeg_env{platform::FFMPEG_ENV, std::string("/nonexistent/vantrel-test/ffmpeg")};
  QString folder;
  ManualClock clock;
  test::ManualScheduler scheduler{clock};
  std::shared_ptr<test::SimulatedCaptureBackend> backend = std::make_shared<test::SimulatedCaptureBackend>();
  Json hint = Json{{"window_title", "Vantrel - Demo 1001"}, {"screen_name", ""}};
  bool microphone = false;
  std::string microphone_id;
  std::vector<Event> events;
  std::unique_ptr<JournalVideoRecorder> recorder;
};

// The first capture error on the screen releases the pipeline, 350 ms later
// films the window into a fresh file, and a second error gives up for good.
TEST_F(CaptureTest, AScreenFailureFallsBackOnceToTheWindowThenGivesUp) {
  sync({"501"});
  ASSERT_EQ(events_of("started").size(), 1u);
  ASSERT_EQ(events_of("started").front().at("source"), "screen");
  test::SimulatedCapturePipeline* screen = backend->pipeline(0);
  ASSERT_NE(screen, nullptr);
  leave_partial_files("trade_501.mp4");

  scheduler.advance(100);
  screen->fire_capture_error({"ResourceError", "grab lost"});
  ASSERT_EQ(log_of("capture_fallback_scheduled").size(), 1u);
  const Json scheduled = log_of("capture_fallback_scheduled").front();
  EXPECT_EQ(scheduled.at("message"), "ResourceError grab lost");
  EXPECT_EQ(scheduled.at("generation"), 1);
  EXPECT_EQ(scheduled.at("target_source"), "window");
  EXPECT_TRUE(called("stop_recorder") && called("stop_capture"));
  // Released, but deleted only by a later turn of the event loop: a late
  // signal of it is stale and changes nothing.
  screen->fire_capture_error({"ResourceError", "late"});
  screen->fire_recorder_error({"ResourceError", "late"});
  EXPECT_EQ(log_of("stale_capture_error_ignored").size(), 1u);
  EXPECT_EQ(log_of("stale_recorder_error_ignored").size(), 1u);
  EXPECT_EQ(log_of("capture_fallback_scheduled").size(), 1u);
  scheduler.advance(0);
  EXPECT_EQ(backend->pipeline(0), nullptr);
  EXPECT_EQ(recorder->active_trade_keys(), std::set<std::string>{"501"});

  scheduler.advance(349);
  EXPECT_EQ(count_of("create"), 1u);
  scheduler.advance(1);
  EXPECT_EQ(count_of("create"), 2u);
  EXPECT_TRUE(called("window Vantrel"));
  EXPECT_FALSE(QFileInfo::exists(video("trade_501.mp4")));
  EXPECT_FALSE(sibling_exists("trade_501.mp4"));
  ASSERT_EQ(events_of("recovered").size(), 1u);
  EXPECT_EQ(events_of("recovered").front(), (Json{{"trade_key", "501"},
                                                  {"trade_keys", Json::array({"501"})},
                                                  {"path", video("trade_501.mp4").toStdString()},
                                                  {"source", "window"},
                                                  {"video_quality", "low"}}));
  EXPECT_TRUE(recorder->last_error().isEmpty());

  // The first start's check (due at 1,500 ms) belongs to the old pipeline.
  scheduler.advance(1'499);
  EXPECT_TRUE(events_of("verified").empty());
  scheduler.advance(1);
  ASSERT_EQ(events_of("verified").size(), 1u);
  EXPECT_EQ(events_of("verified").front().at("source"), "window");
  EXPECT_EQ(events_of("verified").front().at("state"), "RecordingState");

  leave_partial_files("trade_501.mp4");
  backend->pipeline(1)->fire_capture_error({"ResourceError", "window gone"});
  ASSERT_EQ(events_of("error").size(), 1u);
  EXPECT_EQ(events_of("error").front(), (Json{{"trade_key", "501"},
                                              {"trade_keys", Json::array({"501"})},
                                              {"path", video("trade_501.mp4").toStdString()},
                                              {"message", "501: ResourceError window gone"}}));
  EXPECT_EQ(log_of("capture_fallback_scheduled").size(), 1u);
  EXPECT_EQ(log_of("capture_failed").front().at("fallback_attempted"), true);
  EXPECT_TRUE(recorder->active_trade_keys().empty());
  EXPECT_FALSE(QFileInfo::exists(video("trade_501.mp4")));
  EXPECT_FALSE(sibling_exists("trade_501.mp4"));
  // A closing recorder's late write is removed again at 500 and 1,500 ms.
  scheduler.advance(100);
  leave_partial_files("trade_501.mp4");
  scheduler.advance(400);
  EXPECT_FALSE(QFileInfo::exists(video("trade_501.mp4")));
  scheduler.advance(500);
  leave_partial_files("trade_501.mp4");
  scheduler.advance(500);
  EXPECT_FALSE(QFileInfo::exists(video("trade_501.mp4")));

  // Blocked while the trade stays open; a later trade with the key records.
  sync({"501"});
  EXPECT_EQ(count_of("create"), 2u);
  sync({});
  sync({"501"});
  EXPECT_EQ(count_of("create"), 3u);
  scheduler.advance(0);
  EXPECT_EQ(backend->pipelines_alive(), 1);
}

// Each way the fallback cannot go ahead gives the capture up with its text.
TEST_F(CaptureTest, AFallbackThatCannotGoAheadGivesUpWithItsReason) {
  const struct {
    const char* name;
    void (*arrange)(CaptureTest&);
    int delay_ms;
    std::string message;
  } cases[] = {
      {"trade closed meanwhile", [](CaptureTest& t) { t.sync({}); }, 350,
       "Capture failed while the trade was closing."},
      {"no window", [](CaptureTest& t) { t.backend->state().windows = std::vector<CapturableWindowInfo>{}; }, 350,
       "Window capture fallback failed: A matching Vantrel window is not available for capture."},
      {"window refused", [](CaptureTest& t) { t.backend->faults().window_fails = true; }, 350,
       "Window capture fallback failed: A matching Vantrel window is not available for capture."},
      {"recorder refuses", [](CaptureTest& t) { t.backend->faults().recorder_start_fails = true; }, 350,
       "Window capture fallback failed: encoder missing"},
      {"file stays",
       [](CaptureTest& t) {
         // What the stopped recorder left is replaced by something that cannot be removed.
         ASSERT_TRUE(QFile::remove(t.video("trade_501.mp4")));
         ASSERT_TRUE(QDir().mkpath(t.video("trade_501.mp4") + "/held"));
       },
       4 * 350, "Could not remove the incomplete screen recording before fallback."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    QDir(folder).removeRecursively();
    (void)QFile::remove(journal_video_log_file());
    backend->reset();
    recorder->stop_all();
    sync({});
    sync({"501"});
    ASSERT_EQ(events_of("started").size(), 1u);
    backend->pipeline(0)->fire_capture_error({"ResourceError", "grab lost"});
    c.arrange(*this);
    scheduler.advance(c.delay_ms - 1);
    EXPECT_TRUE(events_of("error").empty());
    scheduler.advance(1);
    ASSERT_EQ(events_of("error").size(), 1u);
    EXPECT_EQ(events_of("error").front().at("message"), "501: " + c.message);
    EXPECT_EQ(recorder->last_error().toStdString(), "501: " + c.message);
    EXPECT_TRUE(events_of("recovered").empty());
    EXPECT_TRUE(recorder->active_trade_keys().empty());
  }
  EXPECT_EQ(log_of("capture_fallback_cleanup_wait").size(), 3u);
  scheduler.advance(2'000);
  EXPECT_EQ(backend->pipelines_alive(), 0);
}

// Once every trade has closed, a capture error ends the recording with what
// was filmed instead of replacing the file.
TEST_F(CaptureTest, ACaptureErrorDuringTheTailStopsAndKeepsTheFile) {
  sync({"501"}, 5.0);
  sync({}, 5.0);
  ASSERT_TRUE(events_of("stopping").empty());
  scheduler.advance(1'000);
  backend->pipeline(0)->fire_capture_error({"ResourceError", "grab lost"});
  EXPECT_EQ(log_of("capture_error_while_stopping").size(), 1u);
  EXPECT_TRUE(log_of("capture_fallback_scheduled").empty());
  ASSERT_EQ(events_of("stopping").size(), 1u);
  scheduler.advance(1'200);
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(events_of("finished").front().at("path"))));
  EXPECT_TRUE(events_of("error").empty());
}

TEST_F(CaptureTest, MediaRecorderErrorsAreReportedAndKeepTheRecording) {
  sync({"501", "502"});
  backend->pipeline(0)->fire_recorder_error({"FormatError", " ", "bad sample "});
  ASSERT_EQ(events_of("error").size(), 1u);
  EXPECT_EQ(events_of("error").front(), (Json{{"trade_key", "501"},
                                              {"trade_keys", Json::array({"501", "502"})},
                                              {"message", "501: FormatError bad sample"}}));
  EXPECT_EQ(recorder->active_trade_keys(), (std::set<std::string>{"501", "502"}));
  // A capture error without text still has one.
  backend->faults().window_capture_unavailable = true;
  backend->pipeline(0)->fire_capture_error({"", ""});
  EXPECT_EQ(events_of("error").back().at("message"), "501: Capture source failed.");
}

TEST_F(CaptureTest, TheStartCheckReportsTheRecorderStateOrItsError) {
  sync({"501"});
  scheduler.advance(1'499);
  EXPECT_TRUE(log_of("start_verified").empty());
  scheduler.advance(1);
  ASSERT_EQ(events_of("verified").size(), 1u);
  EXPECT_EQ(events_of("verified").front(), (Json{{"trade_key", "501"},
                                                 {"trade_keys", Json::array({"501"})},
                                                 {"path", video("trade_501.mp4").toStdString()},
                                                 {"source", "screen"},
                                                 {"video_quality", "low"},
                                                 {"state", "RecordingState"},
                                                 {"error", ""}}));

  sync({});
  scheduler.advance(2'000);
  backend->faults().recorder_error = QStringLiteral("disk full");
  sync({"502"});
  scheduler.advance(1'500);
  EXPECT_EQ(events_of("verified").size(), 1u);
  EXPECT_EQ(events_of("error").back(), (Json{{"trade_key", "502"}, {"message", "502: disk full"}}));
  EXPECT_EQ(log_of("start_verified").back().at("error"), "disk full");
}

// States count only after the stop; the stopped state checks the file after
// 400 ms, before the 1,200 ms poll.
TEST_F(CaptureTest, TheStoppedStateStartsTheReadinessCheck) {
  backend->faults().reports_stopped_state = true;
  sync({"501"});
  backend->pipeline(0)->fire_state(QStringLiteral("RecordingState"));
  EXPECT_TRUE(log_of("state_changed").empty());
  sync({});
  ASSERT_EQ(log_of("state_changed").size(), 1u);
  EXPECT_EQ(log_of("state_changed").front().at("state"), "StoppedState");
  scheduler.advance(399);
  EXPECT_TRUE(events_of("finished").empty());
  scheduler.advance(1);
  EXPECT_EQ(events_of("finished").size(), 1u);
}

TEST(JournalCaptureRules, WindowMatching) {
  const auto window = [](const char* description, quint64 id, std::optional<bool> valid = true) {
    return CapturableWindowInfo{QString::fromUtf8(description), id, valid};
  };
  const struct {
    const char* name;
    std::vector<CapturableWindowInfo> windows;
    const char* title;
    quint64 expected;  // 0: none
  } cases[] = {
      {"product name first beats the exact title", {window("Vantrel", 1), window("Demo 1001", 2)}, "Demo 1001", 1},
      {"title inside the description", {window("Other", 1), window(" Demo 1001 - Vantrel Terminal", 2)}, "demo 1001", 2},
      {"description inside the title", {window("Notes", 1), window("Demo", 2)}, "Demo 1001 - Charts", 2},
      {"darid-izor", {window("Editor", 1), window("Darid-Izor review", 2)}, "", 2},
      {"one valid window", {window("Editor", 1), window("Shell", 2, false)}, "Charts", 1},
      {"validity unreadable is skipped", {window("Editor", 1), window("Shell", 2, std::nullopt)}, "Charts", 1},
      {"two unmatched", {window("Editor", 1), window("Shell", 2)}, "Charts", 0},
      {"empty title matches no description", {window("Editor", 1), window("", 2)}, "", 0},
      {"none", {}, "Vantrel", 0},
  };
  for (const auto& c : cases) {
    const std::optional<CapturableWindowInfo> found =
        journal_matching_window(c.windows, QString::fromUtf8(c.title));
    EXPECT_EQ(found ? found->id : 0, c.expected) << c.name;
  }
  EXPECT_EQ(journal_audio_device_id(QByteArray("\x01\xab", 2)), "01ab");
  EXPECT_EQ(journal_audio_device_id(QByteArray()), "");
}

TEST_F(CaptureTest, TheScreenIsTheHintedOneOrThePrimary) {
  const struct {
    const char* screen_name;
    std::string expected;
  } cases[] = {{" Screen-B ", "screen Screen-B"}, {"Projector", "screen Screen-A"}, {"", "screen Screen-A"}};
  for (const auto& c : cases) {
    hint["screen_name"] = c.screen_name;
    recorder->stop_all();
    scheduler.advance(2'000);
    sync({});
    sync({"501"});
    EXPECT_EQ(backend->calls().at(backend->calls().size() - 3), c.expected) << c.screen_name;
  }
  // A refused screen falls to the window; nothing filmable fails the start.
  recorder->stop_all();
  scheduler.advance(2'000);
  sync({});
  backend->faults().screen_fails = true;
  sync({"501"});
  EXPECT_EQ(events_of("started").back().at("source"), "window");
  EXPECT_EQ(recorder->last_error(), "Screen capture unavailable: screen refused");
}

TEST_F(CaptureTest, TheMicrophoneIsTheChosenOneThenTheDefaultThenTheFirst) {
  microphone = true;
  const platform::AudioInputDevice a{QStringLiteral("Mic A"), QByteArray("a1")};
  const platform::AudioInputDevice b{QStringLiteral("Mic B"), QByteArray("b2")};
  const platform::AudioInputDevice usb{QStringLiteral("USB"), QByteArray("cc")};
  const struct {
    const char* name;
    std::string wanted;
    std::optional<platform::AudioInputDevice> default_input;
    std::optional<std::vector<platform::AudioInputDevice>> devices;
    std::string expected;  // empty: no audio
    std::string skipped;
  } cases[] = {
      {"chosen", " 6232 ", usb, std::vector{a, b}, "audio Mic B", ""},
      {"unmatched: default", "ffff", usb, std::vector{a, b}, "audio USB", ""},
      {"unmatched, no default: first", "ffff", std::nullopt, std::vector{a, b}, "audio Mic A", ""},
      {"none listed", "", usb, std::vector<platform::AudioInputDevice>{}, "", "no_input_devices"},
      {"list unreadable", "", usb, std::nullopt, "", "no_input_devices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend->state().calls.clear();
    backend->state().default_input = c.default_input;
    backend->state().audio_inputs = c.devices;
    microphone_id = c.wanted;
    (void)QFile::remove(journal_video_log_file());
    recorder->stop_all();
    scheduler.advance(2'000);
    sync({});
    sync({"501"});
    const auto& calls = backend->calls();
    const auto audio = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("audio ", 0) == 0;
    });
    EXPECT_EQ(audio == calls.end() ? std::string() : *audio, c.expected);
    if (!c.skipped.empty()) { EXPECT_EQ(log_of("audio_skipped").front().at("reason"), c.skipped); }
  }
  microphone = false;
  backend->state().audio_list_reads = 0;
  recorder->stop_all();
  scheduler.advance(2'000);
  sync({});
  sync({"501"});
  EXPECT_EQ(backend->state().audio_list_reads, 0);
  EXPECT_EQ(log_of("audio_skipped").back().at("reason"), "disabled");
}

}  // namespace journal_video_recorder_capture_test

}  // namespace vantrel
