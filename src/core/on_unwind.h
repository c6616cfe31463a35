#pragma once
// Cleanup for a scope that an exception leaves (a rollback, a temporary file
// removed): the exception goes on to its edge untouched, so no
// catch-and-rethrow is needed on the way.
#include <exception>
#include <utility>

namespace vantrel {

template <class F>
class OnUnwind {
 public:
  explicit OnUnwind(F action) : action_(std::move(action)), pending_(std::uncaught_exceptions()) {}
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;
  ~OnUnwind() {
    if (std::uncaught_exceptions() > pending_) action_();
  }

 private:
  F action_;
  int pending_;
};

}  // namespace vantrel
