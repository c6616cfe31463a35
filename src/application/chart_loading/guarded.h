#pragma once
// Chart loading calls panels, views, the main window, the feed and the
// stores through this edge: a call that throws is logged with where it
// happened and counts as not done, so one broken neighbour never stops a
// fan-out or a load.
#include <QtGlobal>

#include <exception>
#include <utility>

namespace vantrel::chart_loading {

template <class F>
bool guarded(const char* where, F&& fn) {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (const std::exception& error) {
    qWarning("chart loading: %s failed: %s", where, error.what());
  } catch (...) {
    qWarning("chart loading: %s failed", where);
  }
  return false;
}

}  // namespace vantrel::chart_loading
