/*
 * Wraps each pipeline the simulated backend makes in one that waits at a gate before its recorder
 * stop, and forwards every other call unchanged. The backend and its pipelines share one gate, so
 * a test reaches a hanging stop through the backend. The stop blocks the thread that calls it, so
 * the release has to come from another thread, which can first poll the gate to see that the stop
 * has arrived.
 */
#pragma once
// The simulated capture backend whose media recorder hangs in its stop
// until the test lets it go, as a capture stuck in the system would: the
// recorder thread then stays busy past every wait of its owner.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "support/simulated_capture_backend.h"

namespace vantrel::test {

struct StallGate {
  std::mutex lock;
  std::condition_variable changed;
  // Nothing sets this back to false: after one release, later stops pass without waiting.
  bool open = false;
  bool stalled = false;

  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    stalled = true;
    // The wait gives up the lock while it sleeps, so the other two methods can take it. The
    // condition is checked before the first sleep, so a release that came before the stop still
    // counts.
    changed.wait(hold, [this] { return open; });
    stalled = false;
  }
  void release() {
    {
      // Changed under the lock, so it cannot fall between a waiter's check and its sleep, where
      // the wake-up would be lost.
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    changed.notify_all();
  }
  bool is_stalled() {
    std::lock_guard<std::mutex> hold(lock);
    return stalled;
  }
};

class StallingCapturePipeline final : public JournalCapturePipeline {
 public:
  StallingCapturePipeline(std::unique_ptr<JournalCapturePipeline> inner, std::shared_ptr<StallGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  Result<bool> configure(const QString& path, const VideoQualityProfile& profile) override {
    return inner_->configure(path, profile);
  }
  Result<bool> set_screen_source(const QString& screen_name) override {
    return inner_->set_screen_source(screen_name);
  }
  Result<bool> set_window_source(const CapturableWindowInfo& window) override {
    return inner_->set_window_source(window);
  }
  Result<bool> set_audio_input(const platform::AudioInputDevice& device) override {
    return inner_->set_audio_input(device);
  }
  void wire(JournalCaptureSignals wired) override { inner_->wire(std::move(wired)); }
  Result<bool> start_capture() override { return inner_->start_capture(); }
  Result<bool> start_recorder() override { return inner_->start_recorder(); }
  void stop_recorder() override {
    // Until the gate opens, the inner pipeline has neither logged "stop_recorder" nor written its
    // file, and a started recorder still answers "RecordingState".
    gate_->pass();
    inner_->stop_recorder();
  }
  void stop_capture() override { inner_->stop_capture(); }
  QString recorder_state() const override { return inner_->recorder_state(); }
  QString recorder_error_string() const override { return inner_->recorder_error_string(); }

 private:
  std::unique_ptr<JournalCapturePipeline> inner_;
  std::shared_ptr<StallGate> gate_;
};

class StallingCaptureBackend final : public JournalCaptureBackend {
 public:
  bool available() const override { return inner_.available(); }
  bool window_capture_available() const override { return inner_.window_capture_available(); }
  bool audio_available() const override { return inner_.audio_available(); }
  std::vector<QString> screen_names() const override { return inner_.screen_names(); }
  QString primary_screen_name() const override { return inner_.primary_screen_name(); }
  std::optional<std::vector<CapturableWindowInfo>> capturable_windows(
      const JournalRecorderOwner& owner) const override {
    return inner_.capturable_windows(owner);
  }
  std::optional<std::vector<platform::AudioInputDevice>> audio_inputs() const override {
    return inner_.audio_inputs();
  }
  std::optional<platform::AudioInputDevice> default_audio_input() const override {
    return inner_.default_audio_input();
  }
  Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject* parent) override {
    Result<std::unique_ptr<JournalCapturePipeline>> made = inner_.create_pipeline(parent);
    // A failed creation is handed back as it is, with no pipeline to wrap.
    if (!made.ok) return made;
    return Result<std::unique_ptr<JournalCapturePipeline>>::success(
        std::make_unique<StallingCapturePipeline>(std::move(made.data), gate_));
  }
  StallGate& gate() { return *gate_; }

 private:
  SimulatedCaptureBackend inner_;
  // Shared ownership keeps the gate alive for a pipeline that outlives the backend.
  std::shared_ptr<StallGate> gate_ = std::make_shared<StallGate>();
};

}  // namespace vantrel::test
