// The journal video recorder on its own thread behind the proxy, over the
// simulated capture backend in a temporary data folder: no thread until
// something is recorded, one thread reused, keys normalised on the way
// over, the mirror and the last error kept here, a shared recording's
// notices, and a shutdown that delivers a finishing recording while the
// GUI thread keeps running.
#include "ui/journal/journal_video_recorder_proxy.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/async.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "support/scoped_env.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_home.h"

namespace vantrel {
namespace journal_video_recorder_proxy_test {

using Keys = std::set<std::string>;

// The tests call the proxy from the GUI thread and collect what its two callbacks deliver in plain
// vectors without a lock. The proxy is the last member, so it would be destroyed before the
// vectors its callbacks write to.
class ProxyTest : public test::TempHomeTest {
 protected:
  void SetUp() override {
    test::TempHomeTest::SetUp();
    folder = QDir(home_path()).filePath("videos");
    environment.backend = backend;
    // A negative value stands for free space that could not be read, which does not refuse a
    // start, so the disk of the test machine cannot decide the outcome.
    environment.free_bytes = [](const QString&) { return qint64(-1); };
  }
  void TearDown() override {
    // The proxy has to go while the temporary home still stands, because its recorder may be
    // writing a video there.
    proxy.reset();
    test::TempHomeTest::TearDown();
  }
  void make() {
    proxy = std::make_unique<ThreadedJournalVideoRecorder>(
        nullptr, [this](const std::string& key, const QString& path) { finished.emplace_back(key, path); },
        [this](const std::string& kind, const Json& payload) { events.emplace_back(kind, payload); },
        environment);
  }
  // The counters map a trade key to the number that leads its file name: {"501": 12} gives "12 -
  // trade_501.mp4".
  Json settings(bool record, const Json& counters = Json::object()) const {
    Json s = default_journal_settings();
    s["record_video"] = record;
    s["video_save_dir"] = folder.toStdString();
    s["_video_counter_by_trade_key"] = counters;
    return s;
  }
  // Open positions as the proxy takes them, keyed by trade. An empty list gives an empty object,
  // which means that no trade is open.
  static Json rows(std::initializer_list<const char*> keys) {
    Json out = Json::object();
    for (const char* key : keys) out[key] = Json{{"ticket", key}};
    return out;
  }
  std::vector<Json> events_of(const std::string& kind) const {
    std::vector<Json> out;
    for (const auto& [k, payload] : events)
      if (k == kind) out.push_back(payload);
    return out;
  }
  // Waits for exactly this set, so a leftover key fails the wait just as a missing one does.
  bool wait_for_keys(const Keys& keys, int ms = 3000) {
    return wait_until([&] { return proxy->active_trade_keys() == keys; }, ms);
  }
  std::string video(const char* name) const { return QDir(folder).filePath(QString::fromUtf8(name)).toStdString(); }
  // Invokes the quit signal by name without ending the application. The connection is direct, so
  // slots living on this thread run inside the call and the measured time includes any wait they
  // make.
  static qint64 time_quit_signal() {
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    return took.elapsed();
  }

  // An explicit "not weak" keeps the processor count of the test machine from choosing the
  // recording profile.
  test::ScopedEnv profile_env{runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": false})")};
  QString folder;
  std::shared_ptr<test::SimulatedCaptureBackend> backend = std::make_shared<test::SimulatedCaptureBackend>();
  JournalRecorderEnvironment environment;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::pair<std::string, QString>> finished;
  std::unique_ptr<ThreadedJournalVideoRecorder> proxy;
};

TEST_F(ProxyTest, AThreadStartsOnlyOnceSomethingIsRecordedAndIsReused) {
  make();
  // A position is open but recording is off, so the call must create no thread object at all, not
  // merely leave one idle.
  proxy->sync_positions(rows({"9"}), settings(false), nullptr);
  EXPECT_EQ(proxy->worker_thread(), nullptr);
  EXPECT_TRUE(proxy->findChildren<QThread*>().empty());
  EXPECT_TRUE(proxy->active_trade_keys().empty());

  std::vector<std::pair<Json, Json>> sent;  // rows, owner hint
  // The direct connection fills the list before sync_positions returns, so the rows and the hint
  // can be checked without waiting. The window pointer must be null here: only the hint describing
  // the window goes to the recorder thread.
  QObject::connect(
      proxy.get(), &ThreadedJournalVideoRecorder::_sync_positions_requested, proxy.get(),
      [&](const Json& rows, const Json&, const JournalRecorderOwner& owner) {
        EXPECT_EQ(owner.window, nullptr);
        sent.emplace_back(rows, owner.hint);
      },
      Qt::DirectConnection);
  QWidget owner;
  owner.setWindowTitle(QStringLiteral("Vantrel - Demo"));
  owner.show();
  // The window must be on screen first, since the screen name below is read through its native
  // window handle.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // "123" and "123.0" normalise to the same key, the blank key normalises to nothing and is
  // dropped, and 7 has a number where a row belongs.
  const Json both{{"123", {{"ticket", 123}}}, {"123.0", {{"ticket", "123.0"}}}, {" ", {{"ticket", ""}}},
                  {"7", 5}};
  proxy->sync_positions(both, settings(true), &owner);
  QThread* thread = proxy->worker_thread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->objectName(), "JournalVideoRecorderThread");
  EXPECT_TRUE(thread->isRunning());
  EXPECT_EQ(thread->parent(), proxy.get());
  ASSERT_EQ(sent.size(), 1u);
  // One row for 123, the later one; a row that is not a mapping crosses empty.
  EXPECT_EQ(sent[0].first, (Json{{"123", {{"ticket", "123.0"}}}, {"7", Json::object()}}));
  EXPECT_EQ(sent[0].second.at("window_title"), "Vantrel - Demo");
  EXPECT_EQ(sent[0].second.at("screen_name"), owner.windowHandle()->screen()->name().toStdString());

  // The active keys come back from the recorder thread as a notice, so unlike the signal above
  // they need a wait.
  ASSERT_TRUE(wait_for_keys({"123", "7"}));
  EXPECT_TRUE(proxy->is_trade_busy("123.0"));
  EXPECT_TRUE(proxy->is_trade_busy("123"));
  EXPECT_FALSE(proxy->is_trade_busy("124"));
  EXPECT_FALSE(proxy->is_trade_busy(""));
  EXPECT_EQ(proxy->busy_trade_keys(), proxy->active_trade_keys());

  // The proxy forwards a repeated sync as well, hence three entries in the list, but still through
  // the first thread.
  proxy->sync_positions(both, settings(true), &owner);
  proxy->sync_positions(rows({"123"}), settings(true), nullptr);
  EXPECT_EQ(proxy->worker_thread(), thread);
  EXPECT_EQ(proxy->findChildren<QThread*>().size(), 1);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].second,
            (Json{{"window_title", ""}, {"screen_name", ""}, {"capturable_windows", Json::array()}}))
      << "the windows are listed here, on the GUI thread, for the recorder thread's fallback";
  ASSERT_TRUE(wait_until([&] { return events_of("started").size() == 2; }, 3000));
  EXPECT_EQ(events_of("started")[0].at("trade_key"), "123");
  EXPECT_EQ(events_of("started")[1].at("trade_key"), "7");
}

TEST_F(ProxyTest, BeforeAnyRecorderStopAllOnlyEmptiesTheMirrorAndAfterShutdownNothingRuns) {
  make();
  // A notice normalises its keys into the mirror.
  proxy->_on_active_keys_changed({"5", "6.0", " "});
  EXPECT_EQ(proxy->active_trade_keys(), (Keys{"5", "6"}));
  // With no thread there is nobody to answer, so the proxy empties its mirror itself and does not
  // start a recorder just to stop it.
  proxy->stop_all(false);
  EXPECT_TRUE(proxy->active_trade_keys().empty());
  EXPECT_EQ(proxy->worker_thread(), nullptr);

  proxy->shutdown();
  EXPECT_TRUE(proxy->shutting_down());
  // Recording is on and a trade is open, which would start a thread before the shutdown;
  // afterwards the request is dropped.
  proxy->sync_positions(rows({"9"}), settings(true), nullptr);
  proxy->stop_all(false);
  EXPECT_EQ(proxy->worker_thread(), nullptr);
  EXPECT_TRUE(proxy->findChildren<QThread*>().empty());
  EXPECT_LT(time_quit_signal(), 100);
  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(ProxyTest, ShutdownDeliversARecordingThatFinishesWithinTheWait) {
  make();
  proxy->sync_positions(rows({"501"}), settings(true, Json{{"501", 12}}), nullptr);
  ASSERT_TRUE(wait_for_keys({"501"}));
  // The guarded pointer turns null once the thread object is deleted, so the later check proves
  // deletion and not only that the thread ended.
  QPointer<QThread> thread = proxy->worker_thread();

  int ticks = 0;
  QTimer tick;
  tick.setInterval(10);
  // This counts only if shutdown keeps handling events while it waits. One second allows about 100
  // ticks at 10 ms, so the 40 required below leave room for a slow machine.
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  QElapsedTimer took;
  took.start();
  proxy->shutdown();
  const qint64 elapsed = took.elapsed();
  tick.stop();

  const std::string path = video("12 - trade_501.mp4");
  // No wait comes before these checks: the finished callback and event must have arrived by the
  // time shutdown returns.
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], (std::pair<std::string, QString>{"501", QString::fromStdString(path)}));
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished")[0].at("path"), path);
  EXPECT_EQ(events_of("stopping").size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
  // The file is ready by the first poll (1,200 ms after the stop); the GUI
  // thread ran its timers all along.
  EXPECT_GE(elapsed, 1000);
  // Staying below the limit shows that the wait ended because the file was ready, not because time
  // ran out.
  EXPECT_LT(elapsed, PROXY_SHUTDOWN_WAIT_MS);
  EXPECT_GE(ticks, 40);
  EXPECT_TRUE(thread.isNull());
  EXPECT_EQ(proxy->worker_thread(), nullptr);
  EXPECT_TRUE(proxy->active_trade_keys().empty());

  // The quit signal after the owner's own call returns at once.
  EXPECT_LT(time_quit_signal(), 100);
  proxy->sync_positions(rows({"502"}), settings(true), nullptr);
  EXPECT_EQ(proxy->worker_thread(), nullptr);
}

TEST_F(ProxyTest, ErrorsSetTheLastErrorAndFailingCallbacksAreIgnored) {
  make();
  struct Case {
    const char* kind;
    Json payload;
    const char* last_error;
  };
  // The order matters, as each row starts from the error left by the one before. " Error " is
  // recognised despite case and spaces, "stopping" leaves the error alone although it has a
  // message, and an error without a message clears it.
  const Case cases[] = {
      {"started", Json{{"trade_key", "1"}}, ""},
      {" Error ", Json{{"trade_key", "1"}, {"message", "capture broke"}}, "capture broke"},
      {"stopping", Json{{"trade_key", "1"}, {"message", "not an error"}}, "capture broke"},
      {"error", Json{{"trade_key", "1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    proxy->_on_recorder_event(QString::fromLatin1(c.kind), c.payload);
    EXPECT_EQ(proxy->last_error(), QString::fromLatin1(c.last_error));
    ASSERT_FALSE(events.empty());
    // The callback gets the kind as it was sent, so " Error " keeps its spaces and capital.
    EXPECT_EQ(events.back(), (std::pair<std::string, Json>{c.kind, c.payload}));
  }

  ThreadedJournalVideoRecorder throwing(
      nullptr, [](const std::string&, const QString&) { throw std::runtime_error("finished broke"); },
      [](const std::string&, const Json&) { throw std::runtime_error("event broke"); }, environment);
  EXPECT_NO_THROW(throwing._on_recorder_finished("1", "/x.mp4"));
  EXPECT_NO_THROW(throwing._on_recorder_event("error", Json{{"message", "m"}}));
  // The error is stored even though the event callback threw.
  EXPECT_EQ(throwing.last_error(), "m");

  // A start the recorder refuses reaches the last error over the thread.
  backend->faults().unavailable = true;
  proxy->sync_positions(rows({"9"}), settings(true), nullptr);
  EXPECT_TRUE(wait_until([&] { return proxy->last_error() == JOURNAL_VIDEO_UNAVAILABLE_TEXT; }, 3000));
}

TEST_F(ProxyTest, ASharedRecordingFinishesOncePerTradeWithOnePath) {
  make();
  const Json counters{{"501", 12}, {"502", 13}};
  proxy->sync_positions(rows({"501"}), settings(true, counters), nullptr);
  // 502 joins the file that 501 began, so a single recording serves both trades.
  proxy->sync_positions(rows({"501", "502"}), settings(true, counters), nullptr);
  ASSERT_TRUE(wait_for_keys({"501", "502"}));
  proxy->sync_positions(rows({}), settings(true, counters), nullptr);
  // The 500 ms tail and the first look at the file 1,200 ms later pass in real time here, about
  // 1.7 seconds of the 5 allowed.
  ASSERT_TRUE(wait_until([&] { return finished.size() == 2; }, 5000));
  const QString shared = QString::fromStdString(video("12-13 - tickets_501-502 - trade_501.mp4"));
  EXPECT_EQ(finished[0], (std::pair<std::string, QString>{"501", shared}));
  EXPECT_EQ(finished[1], (std::pair<std::string, QString>{"502", shared}));
  // The event comes once per file with both keys, while the callback runs once per trade.
  ASSERT_EQ(events_of("finished").size(), 1u);
  EXPECT_EQ(events_of("finished")[0].at("trade_keys"), Json::array({"501", "502"}));
  EXPECT_TRUE(wait_for_keys({}));
}

}  // namespace journal_video_recorder_proxy_test
}  // namespace vantrel
