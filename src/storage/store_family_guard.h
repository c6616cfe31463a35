#pragma once
// How the store's table families meet a failure: the operation's statements
// run under the store lock, anything uncommitted is rolled back, and the
// failure becomes the operation's quiet default or a failed Result.
#include <exception>
#include <type_traits>
#include <utility>

#include "core/result.h"
#include "core/on_unwind.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel::store_family_guard {

// Names the operation in the log; never a value, which may be private.
void warn(const char* operation, const std::exception& error);

template <class F>
decltype(auto) under_lock(CandleStore& store, F&& f) {
  return CandleStoreInternals::with_connection(store, [&](sqlite::Database& db) -> decltype(auto) {
    const OnUnwind rollback([&db] { db.rollback_quietly(); });
    return f(db);
  });
}

// What f answers, or on any failure its type's empty value (an empty list,
// nothing, false, 0).
template <class F>
auto quietly(CandleStore& store, const char* operation, F&& f) {
  using T = decltype(f(std::declval<sqlite::Database&>()));
  try {
    return under_lock(store, std::forward<F>(f));
  } catch (const std::exception& e) {
    warn(operation, e);
    if constexpr (!std::is_void_v<T>) return T{};
  }
}

// The failure's text in a failed Result.
template <class T, class F>
Result<T> reporting(CandleStore& store, F&& f) {
  try {
    if constexpr (std::is_void_v<decltype(f(std::declval<sqlite::Database&>()))>) {
      under_lock(store, std::forward<F>(f));
      return Result<T>::success();
    } else {
      return Result<T>::success(under_lock(store, std::forward<F>(f)));
    }
  } catch (const std::exception& e) {
    return Result<T>::failure(e.what());
  }
}

}  // namespace vantrel::store_family_guard
