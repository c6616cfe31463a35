#pragma once
// Runs `fn` where a throwing library call (the database, a terminal library,
// a parser) meets code that answers results, without logging: the failure
// carries the exception's text, and the caller logs or counts it with what it
// knows (the key, the operation). A `fn` answering Result<T> gives that
// result, one answering a value gives Result<value>, one answering nothing
// gives Result<bool>. The logging edge for slots and threads is `capture`.
#include <exception>
#include <type_traits>

#include "core/result.h"

namespace vantrel {

template <class F>
auto attempt(F&& fn) {
  using R = std::decay_t<std::invoke_result_t<F&>>;
  using Answer = std::conditional_t<std::is_void_v<R>, Result<bool>,
                                    std::conditional_t<result_detail::IsResult<R>::value, R, Result<R>>>;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return Answer::success(true);
    } else if constexpr (result_detail::IsResult<R>::value) {
      return Answer(fn());
    } else {
      return Answer::success(fn());
    }
  } catch (const std::exception& e) {
    return Answer(Failure{e.what()});
  }
}

}  // namespace vantrel
