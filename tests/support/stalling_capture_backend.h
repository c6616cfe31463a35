#pragma once
// The simulated capture backend whose media recorder hangs in its stop
// until the test lets it go, as a capture stuck in the system would: the
// recorder thread then stays busy past every wait of its owner.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "support/simulated_capture_backend.h"

namespace vantrel::test {

struct StallGate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  bool stalled = false;

  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    stalled = true;
    changed.wait(hold, [this] { return open; });
    stalled = false;
  }
  void release() {
    {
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
  QString create_source(const JournalRecorderOwner& owner) override { return inner_->create_source(owner); }
  void create_audio_input(const Json& settings) override { inner_->create_audio_input(settings); }
  void wire(JournalCaptureSignals wired) override { inner_->wire(std::move(wired)); }
  Result<bool> start_capture() override { return inner_->start_capture(); }
  Result<bool> start_recorder() override { return inner_->start_recorder(); }
  void stop_recorder() override {
    gate_->pass();
    inner_->stop_recorder();
  }
  void stop_capture() override { inner_->stop_capture(); }
  QString recorder_state() const override { return inner_->recorder_state(); }

 private:
  std::unique_ptr<JournalCapturePipeline> inner_;
  std::shared_ptr<StallGate> gate_;
};

class StallingCaptureBackend final : public JournalCaptureBackend {
 public:
  bool available() const override { return inner_.available(); }
  Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject* parent) override {
    Result<std::unique_ptr<JournalCapturePipeline>> made = inner_.create_pipeline(parent);
    if (!made.ok) return made;
    return Result<std::unique_ptr<JournalCapturePipeline>>::success(
        std::make_unique<StallingCapturePipeline>(std::move(made.data), gate_));
  }
  StallGate& gate() { return *gate_; }

 private:
  SimulatedCaptureBackend inner_;
  std::shared_ptr<StallGate> gate_ = std::make_shared<StallGate>();
};

}  // namespace vantrel::test
