#pragma once
// A capture backend that films nothing: it records every call, fails the
// step a test names, offers the screens, windows and microphones a test
// lists, lets a test fire any pipeline's signals, and on stop writes the
// file the media recorder would leave (a small playable MP4, or one that
// never gets its "moov" box).
#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "ui/journal/journal_capture_backend.h"

namespace vantrel::test {

struct SimulatedCaptureFaults {
  bool unavailable = false;
  bool create_fails = false;
  bool configure_fails = false;
  bool no_source = false;      // neither the screen nor a window can be filmed
  bool screen_fails = false;   // the screen source is refused
  bool window_fails = false;   // a window source is refused
  bool window_capture_unavailable = false;
  bool audio_unavailable = false;
  bool capture_start_fails = false;
  bool recorder_start_fails = false;
  bool finalizes = true;  // false: the stopped file never becomes playable
  bool reports_stopped_state = false;  // stop sends "StoppedState" as a real recorder does
  QString recorder_error;  // what the media recorder's error string says
  QByteArray stopped_file;  // written on stop instead of the small MP4 when set
};

class SimulatedCapturePipeline;

struct SimulatedCaptureState {
  SimulatedCaptureFaults faults;
  std::vector<std::string> calls;
  int pipelines_alive = 0;
  // Every pipeline made, in order; null once deleted.
  std::vector<SimulatedCapturePipeline*> made;
  std::vector<QString> screens{QStringLiteral("Screen-A"), QStringLiteral("Screen-B")};
  QString primary = QStringLiteral("Screen-A");
  std::optional<std::vector<CapturableWindowInfo>> windows =
      std::vector<CapturableWindowInfo>{{QStringLiteral("Vantrel"), 11, true}};
  std::optional<std::vector<platform::AudioInputDevice>> audio_inputs =
      std::vector<platform::AudioInputDevice>{};
  std::optional<platform::AudioInputDevice> default_input;
  mutable int audio_list_reads = 0;
};

class SimulatedCapturePipeline final : public JournalCapturePipeline {
 public:
  explicit SimulatedCapturePipeline(std::shared_ptr<SimulatedCaptureState> state)
      : state_(std::move(state)), index_(state_->made.size()) {
    ++state_->pipelines_alive;
    state_->made.push_back(this);
  }
  ~SimulatedCapturePipeline() override {
    --state_->pipelines_alive;
    state_->made[index_] = nullptr;
    state_->calls.push_back("released");
  }
  Result<bool> configure(const QString& output_path, const VideoQualityProfile& profile) override {
    path_ = output_path;
    state_->calls.push_back("configure " + profile.key + " " +
                            QFileInfo(output_path).fileName().toStdString());
    if (state_->faults.configure_fails) return Failure{"format refused"};
    return Result<bool>::success(true);
  }
  Result<bool> set_screen_source(const QString& screen_name) override {
    state_->calls.push_back("screen " + screen_name.toStdString());
    if (state_->faults.screen_fails || state_->faults.no_source) return Failure{"screen refused"};
    return Result<bool>::success(true);
  }
  Result<bool> set_window_source(const CapturableWindowInfo& window) override {
    state_->calls.push_back("window " + window.description.toStdString());
    if (state_->faults.window_fails) return Failure{"window refused"};
    return Result<bool>::success(true);
  }
  Result<bool> set_audio_input(const platform::AudioInputDevice& device) override {
    state_->calls.push_back("audio " + device.description.toStdString());
    return Result<bool>::success(true);
  }
  void wire(JournalCaptureSignals wired) override { wired_ = std::move(wired); }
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
    if (faults.reports_stopped_state) fire_state(QStringLiteral("StoppedState"));
  }
  void stop_capture() override { state_->calls.push_back("stop_capture"); }
  QString recorder_state() const override {
    return recording_ ? QStringLiteral("RecordingState") : QStringLiteral("StoppedState");
  }
  QString recorder_error_string() const override { return state_->faults.recorder_error; }

  // The signals a real pipeline would send.
  void fire_capture_error(const QStringList& arguments) {
    if (wired_.capture_error) wired_.capture_error(arguments);
  }
  void fire_recorder_error(const QStringList& arguments) {
    if (wired_.recorder_error) wired_.recorder_error(arguments);
  }
  void fire_state(const QString& state) {
    if (wired_.recorder_state) wired_.recorder_state(state);
  }

 private:
  std::shared_ptr<SimulatedCaptureState> state_;
  std::size_t index_;
  QString path_;
  bool recording_ = false;
  JournalCaptureSignals wired_;
};

class SimulatedCaptureBackend final : public JournalCaptureBackend {
 public:
  SimulatedCaptureBackend() : state_(std::make_shared<SimulatedCaptureState>()) {}
  bool available() const override { return !state_->faults.unavailable; }
  bool window_capture_available() const override {
    return !state_->faults.window_capture_unavailable && !state_->faults.no_source;
  }
  bool audio_available() const override { return !state_->faults.audio_unavailable; }
  std::vector<QString> screen_names() const override { return state_->screens; }
  QString primary_screen_name() const override { return state_->primary; }
  std::optional<std::vector<CapturableWindowInfo>> capturable_windows(const JournalRecorderOwner&) const override {
    return state_->windows;
  }
  std::optional<std::vector<platform::AudioInputDevice>> audio_inputs() const override {
    ++state_->audio_list_reads;
    return state_->audio_inputs;
  }
  std::optional<platform::AudioInputDevice> default_audio_input() const override {
    return state_->default_input;
  }
  Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject*) override {
    state_->calls.push_back("create");
    if (state_->faults.create_fails) return Failure{"no session"};
    return Result<std::unique_ptr<JournalCapturePipeline>>::success(
        std::make_unique<SimulatedCapturePipeline>(state_));
  }
  // A fresh state; pipelines made before keep the old one.
  void reset() { state_ = std::make_shared<SimulatedCaptureState>(); }
  SimulatedCaptureFaults& faults() { return state_->faults; }
  SimulatedCaptureState& state() { return *state_; }
  const std::vector<std::string>& calls() const { return state_->calls; }
  int pipelines_alive() const { return state_->pipelines_alive; }
  // The n-th pipeline made, null once it is deleted.
  SimulatedCapturePipeline* pipeline(std::size_t n) const {
    return n < state_->made.size() ? state_->made[n] : nullptr;
  }

 private:
  std::shared_ptr<SimulatedCaptureState> state_;
};

}  // namespace vantrel::test
