/*
 * Writes failures to the Qt warning log, either one by one for exceptions caught by `capture`, or
 * counted per place and thinned out for failures that repeat.
 */
#include "core/result.h"

#include "core/failure_count.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <string>

namespace vantrel::result_detail {

void log_captured(std::string_view where, std::string_view what) {
  // A string_view need not end in a null byte, so the length is passed as the precision.
  qWarning("%.*s: %.*s", static_cast<int>(where.size()), where.data(), static_cast<int>(what.size()),
           what.data());
}

std::string captured_text(const std::exception& e, std::string_view where) {
  std::string text = e.what();
  if (text.empty()) text = std::string(where) + " failed.";
  return text;
}

}  // namespace vantrel::result_detail

namespace vantrel {

void count_failure(std::string_view where, std::string_view what) {
  static std::mutex mu;
  static std::map<std::string, long long, std::less<>> counts;
  long long n = 0;
  {
    std::lock_guard<std::mutex> hold(mu);
    auto it = counts.find(where);
    if (it == counts.end()) it = counts.emplace(std::string(where), 0).first;
    n = ++it->second;
  }
  // Logs the 1st, 1000th, 2000th and so on, outside the lock so a slow message handler does not
  // block other counters.
  if (n == 1 || n % 1000 == 0)
    qWarning("%.*s failed (%lld times): %.*s", static_cast<int>(where.size()), where.data(), n,
             static_cast<int>(what.size()), what.data());
}

}  // namespace vantrel
