#pragma once
// A capture backend that films nothing: it records every call, fails the
// step a test names, and on stop writes the file the media recorder would
// leave (a small playable MP4, or one that never gets its "moov" box).
#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "ui/journal_capture_backend.h"

namespace vantrel::test {

struct SimulatedCaptureFaults {
  bool unavailable = false;
  bool create_fails = false;
  bool configure_fails = false;
  bool no_source = false;
  bool capture_start_fails = false;
  bool recorder_start_fails = false;
  bool finalizes = true;  // false: the stopped file never becomes playable
  QByteArray stopped_file;  // written on stop instead of the small MP4 when set
  QString source = QStringLiteral("screen");
};

struct SimulatedCaptureState {
  SimulatedCaptureFaults faults;
  std::vector<std::string> calls;
  int pipelines_alive = 0;
  JournalCaptureSignals wired;
};

class SimulatedCapturePipeline final : public JournalCapturePipeline {
 public:
  explicit SimulatedCapturePipeline(std::shared_ptr<SimulatedCaptureState> state) : state_(std::move(state)) {
    ++state_->pipelines_alive;
  }
  ~SimulatedCapturePipeline() override {
    --state_->pipelines_alive;
    state_->calls.push_back("released");
  }
  Result<bool> configure(const QString& output_path, const VideoQualityProfile& profile) override {
    path_ = output_path;
    state_->calls.push_back("configure " + profile.key + " " +
                            QFileInfo(output_path).fileName().toStdString());
    if (state_->faults.configure_fails) return Failure{"format refused"};
    return Result<bool>::success(true);
  }
  QString create_source(const JournalRecorderOwner&) override {
    state_->calls.push_back("source");
    return state_->faults.no_source ? QString() : state_->faults.source;
  }
  void create_audio_input(const Json&) override { state_->calls.push_back("audio"); }
  void wire(JournalCaptureSignals wired) override { state_->wired = std::move(wired); }
  Result<bool> start_capture() override {
    state_->calls.push_back("start_capture");
    if (state_->faults.capture_start_fails) return Failure{"capture device busy"};
    return Result<bool>::success(true);
  }
  Result<bool> start_recorder() override {
    state_->calls.push_back("start_recorder");
    if (state_->faults.recorder_start_fails) return Failure{"encoder missing"};
    recording_ = true;
    return Result<bool>::success(true);
  }
  void stop_recorder() override {
    state_->calls.push_back("stop_recorder");
    if (!recording_) return;
    recording_ = false;
    const SimulatedCaptureFaults& faults = state_->faults;
    (void)write_file(path_, !faults.finalizes                ? mp4_box("ftyp", 24) + mp4_box("mdat", 8192)
                            : !faults.stopped_file.isEmpty() ? faults.stopped_file
                                                             : playable_mp4());
  }
  void stop_capture() override { state_->calls.push_back("stop_capture"); }
  QString recorder_state() const override {
    return recording_ ? QStringLiteral("RecordingState") : QStringLiteral("StoppedState");
  }

 private:
  std::shared_ptr<SimulatedCaptureState> state_;
  QString path_;
  bool recording_ = false;
};

class SimulatedCaptureBackend final : public JournalCaptureBackend {
 public:
  SimulatedCaptureBackend() : state_(std::make_shared<SimulatedCaptureState>()) {}
  bool available() const override { return !state_->faults.unavailable; }
  Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject*) override {
    state_->calls.push_back("create");
    if (state_->faults.create_fails) return Failure{"no session"};
    return Result<std::unique_ptr<JournalCapturePipeline>>::success(
        std::make_unique<SimulatedCapturePipeline>(state_));
  }
  SimulatedCaptureFaults& faults() { return state_->faults; }
  const std::vector<std::string>& calls() const { return state_->calls; }
  int pipelines_alive() const { return state_->pipelines_alive; }
  const JournalCaptureSignals& wired() const { return state_->wired; }

 private:
  std::shared_ptr<SimulatedCaptureState> state_;
};

}  // namespace vantrel::test
