#pragma once
// The (ok, data, error) triple that trade, network and terminal helpers
// return instead of throwing.
#include <string>
#include <utility>

#include "core/json.h"

namespace vantrel {

template <class T = Json>
struct Result {
  bool ok = false;
  T data{};
  std::string error;

  static Result success(T value = T{}) { return Result{true, std::move(value), {}}; }
  static Result failure(std::string message, T value = T{}) {
    return Result{false, std::move(value), std::move(message)};
  }
  explicit operator bool() const { return ok; }
};

}  // namespace vantrel
