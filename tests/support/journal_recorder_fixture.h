/*
 * Lets a test run whole recordings without waiting. `sync` hands the recorder the complete set of
 * trades, the test then moves `clock` and `scheduler`, and the outcome is read back from `events`,
 * `finished` and the log file. SetUp builds the recorder last, since its environment points at the
 * fixture's own clock, scheduler and backend.
 */
#pragma once
// A journal video recorder over the simulated capture backend in a
// temporary data folder, with time moved by hand through a manual clock and
// scheduler; its events, finished callbacks and log records collected.
#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "platform/media/ffmpeg_locator.h"
#include "support/journal_video_log_records.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_home.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel::test {

struct RecorderEvent {
  std::string kind;
  Json payload;
};

class RecorderTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    folder = QDir(home_path()).filePath("videos");
    backend = std::make_shared<SimulatedCaptureBackend>();
    JournalRecorderEnvironment environment;
    environment.backend = backend;
    environment.clock = &clock;
    environment.scheduler = &scheduler;
    // Looked up at each call, so a test can change `free_bytes` while a recording is under way.
    environment.free_bytes = [this](const QString&) { return free_bytes; };
    recorder = std::make_unique<JournalVideoRecorder>(
        nullptr, [this](const std::string& key, const QString& path) { finished.emplace_back(key, path); },
        JournalVideoRecorder::EventCallback{}, environment);
    // The event callback above is left empty, so each event is collected from this signal alone.
    QObject::connect(recorder.get(), &JournalVideoRecorder::event_signal,
                     [this](const QString& kind, const Json& payload) {
                       events.push_back({kind.toStdString(), payload});
                     });
  }

  Json settings(const Json& counters = Json::object(), const std::string& quality = "low") const {
    Json s = default_journal_settings();
    s["record_video"] = true;
    s["video_quality"] = quality;
    s["video_save_dir"] = folder.toStdString();
    s["_video_counter_by_trade_key"] = counters;
    return s;
  }
  void sync(std::initializer_list<const char*> keys, const Json& counters = Json::object(),
            const std::string& quality = "low") {
    // The key doubles as the ticket: `sync({"7"})` passes `{"7": {"ticket": "7"}}`. The rows are
    // built afresh on each call, so a key the next call leaves out is simply absent from them.
    Json rows = Json::object();
    for (const char* key : keys) rows[key] = Json{{"ticket", key}};
    recorder->sync_positions(rows, settings(counters, quality), JournalRecorderOwner{});
  }
  std::vector<Json> events_of(const std::string& kind) const {
    std::vector<Json> out;
    for (const RecorderEvent& e : events)
      if (e.kind == kind) out.push_back(e.payload);
    return out;
  }
  std::vector<Json> log_of(const std::string& event) const { return journal_video_log_records(event); }
  std::string video(const char* name) const {
    return QDir(folder).filePath(QString::fromUtf8(name)).toStdString();
  }

  // Both variables are members rather than set in SetUp, so they are in place before the recorder
  // is built.
  ScopedEnv profile_env{runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": false})")};
  // No ffmpeg unless a test names one: recordings complete as recorded.
  ScopedEnv ffmpeg_env{platform::FFMPEG_ENV, std::string("/nonexistent/vantrel-test/ffmpeg")};
  QString folder;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  qint64 free_bytes = -1;
  std::shared_ptr<SimulatedCaptureBackend> backend;
  std::vector<RecorderEvent> events;
  std::vector<std::pair<std::string, QString>> finished;
  // Declared last and so destroyed first: it holds pointers to the clock and the scheduler, and
  // its callbacks write to the lists above.
  std::unique_ptr<JournalVideoRecorder> recorder;
};

}  // namespace vantrel::test
