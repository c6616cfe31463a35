#pragma once
// The one edge between a Qt signal and this system's code: the slot runs
// under `capture`, so a throwing slot is logged with its name and skipped.
#include <QObject>

#include <string>
#include <utility>

#include "core/result.h"

namespace vantrel {
namespace guarded_connect_detail {

// The slot's own parameters, so Qt passes it as many of the signal's
// arguments as it takes.
template <class T>
struct Slot : Slot<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct Slot<R (C::*)(A...) const> {
  template <class F>
  static auto wrap(std::string name, F f) {
    return [name = std::move(name), f = std::move(f)](A... args) mutable {
      (void)capture(name, [&] { f(std::forward<A>(args)...); });
    };
  }
};
template <class C, class R, class... A>
struct Slot<R (C::*)(A...)> : Slot<R (C::*)(A...) const> {};

}  // namespace guarded_connect_detail

// Connects `signal` of `sender` to `slot` for the life of `receiver`.
template <class Sender, class Signal, class F>
QMetaObject::Connection guarded_connect(Sender* sender, Signal signal, const QObject* receiver,
                                        std::string name, F slot) {
  return QObject::connect(sender, signal, receiver,
                          guarded_connect_detail::Slot<F>::wrap(std::move(name), std::move(slot)));
}

}  // namespace vantrel
