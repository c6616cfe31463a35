#pragma once
// The (ok, data, error) triple that trade, network and terminal helpers
// return instead of throwing, the failure value that converts to any of
// them, and the one edge helper that turns an exception into a failure.
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json.h"

namespace vantrel {

namespace result_detail {

// A JSON failure carries an empty object so callers read members without a
// check; any other type carries its default value.
template <class T>
T empty_data() {
  if constexpr (std::is_same_v<T, Json>) {
    return Json::object();
  } else {
    return T{};
  }
}

}  // namespace result_detail

template <class T = Json>
struct [[nodiscard]] Result {
  bool ok = false;
  T data{};
  std::string error;

  static Result success(T value = T{}) { return Result{true, std::move(value), {}}; }
  static Result failure(std::string message, T value = result_detail::empty_data<T>()) {
    return Result{false, std::move(value), std::move(message)};
  }
  explicit operator bool() const { return ok; }
  // For callers that unpack the triple: `auto [ok, data, error] = r.as_tuple();`
  std::tuple<bool, T, std::string> as_tuple() const { return {ok, data, error}; }
};

// The data of a result that succeeded, else nothing.
template <class T>
std::optional<T> ok_value(Result<T> result) {
  if (!result.ok) return std::nullopt;
  return std::optional<T>(std::move(result.data));
}

// `return Failure{"text"};` from any function that answers a Result.
struct [[nodiscard]] Failure {
  std::string text;

  template <class T>
  operator Result<T>() const& {
    return Result<T>{false, result_detail::empty_data<T>(), text};
  }
  template <class T>
  operator Result<T>() && {
    return Result<T>{false, result_detail::empty_data<T>(), std::move(text)};
  }
};

namespace result_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// Logs "<where>: <what>" as a warning; defined once so the header stays light.
void log_captured(std::string_view where, std::string_view what);
std::string captured_text(const std::exception& e, std::string_view where);

}  // namespace result_detail

// Runs `fn` at an edge (slot, thread entry, Qt callback, public store call)
// and keeps any exception from crossing it: the exception is logged with
// `where` and answered as a failure. A `fn` answering Result<T> gives that
// result; one answering a plain value gives Result<value>; one answering
// nothing gives true when it ran through.
template <class F>
auto capture(std::string_view where, F&& fn) {
  using R = std::invoke_result_t<F&>;
  using Answer = std::conditional_t<std::is_void_v<R>, bool,
                                    std::conditional_t<result_detail::IsResult<std::decay_t<R>>::value,
                                                       std::decay_t<R>, Result<std::decay_t<R>>>>;
  std::string what;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return true;
    } else if constexpr (result_detail::IsResult<std::decay_t<R>>::value) {
      return Answer(fn());
    } else {
      return Answer::success(fn());
    }
  } catch (const std::exception& e) {
    what = result_detail::captured_text(e, where);
  } catch (...) {
    what = std::string(where) + " failed.";
  }
  result_detail::log_captured(where, what);
  if constexpr (std::is_void_v<R>) {
    return false;
  } else {
    return Answer(Failure{std::move(what)});
  }
}

}  // namespace vantrel
