#pragma once
// A field written by one thread and read by any: readers see the old value
// or the new one, never a mixture. For texts and maps that threads replace
// whole; numbers and flags use std::atomic instead.
#include <mutex>
#include <utility>

namespace vantrel {

template <class T>
class WholeValue {
 public:
  WholeValue() = default;
  explicit WholeValue(T value) : value_(std::move(value)) {}
  WholeValue(const WholeValue&) = delete;
  WholeValue& operator=(const WholeValue&) = delete;

  T get() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> guard(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace vantrel
