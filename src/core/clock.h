#pragma once
// Wall and monotonic time behind one interface, so behaviour that depends on
// time is tested by moving a clock instead of sleeping.
#include <QtGlobal>

#include <atomic>

namespace vantrel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual qint64 wall_ms() const = 0;       // Unix milliseconds
  virtual qint64 monotonic_ms() const = 0;  // arbitrary origin, never goes back
  double wall_s() const { return static_cast<double>(wall_ms()) / 1000.0; }
  double monotonic_s() const { return static_cast<double>(monotonic_ms()) / 1000.0; }
};

// The process clock.
Clock& system_clock();

// A clock that moves only when told; safe to read from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(qint64 wall_ms = 1'700'000'000'000, qint64 monotonic_ms = 1'000'000)
      : wall_(wall_ms), mono_(monotonic_ms) {}
  qint64 wall_ms() const override { return wall_.load(); }
  qint64 monotonic_ms() const override { return mono_.load(); }
  void advance_ms(qint64 ms) {
    wall_ += ms;
    mono_ += ms;
  }
  void set_wall_ms(qint64 ms) { wall_ = ms; }

 private:
  std::atomic<qint64> wall_;
  std::atomic<qint64> mono_;
};

}  // namespace vantrel
