/*
 * Holds callbacks waiting on numbered attempts and hands each its result when finish() is called.
 * store() files a callback under its attempt id, and finish() takes it out under the lock, then
 * runs it on the finishing thread.
 */
#include "local_meta/connection_completions.h"

#include <utility>

#include "core/result.h"
#include <utility>

namespace vantrel {

void _notify_local_meta_selection_completion(const LocalMetaSelectionCompletion& completion, bool ok,
                                             const std::string& message) {
  // A caller's completion is an edge: its failure is logged, never passed on.
  (void)capture("local_meta.selection_completion", [&] {
    // When both forms are set, full wins and ok_only is not called.
    if (completion.full)
      completion.full(ok, message);
    else if (completion.ok_only)
      completion.ok_only(ok);
  });
}

void LocalMetaCompletionBook::store(qint64 attempt_id, LocalMetaSelectionCompletion completion) {
  if (!completion) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Storing again under the same id replaces the earlier completion, which is dropped without
  // being called.
  by_attempt_[attempt_id] = std::move(completion);
}

bool LocalMetaCompletionBook::has(qint64 attempt_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return by_attempt_.count(attempt_id) > 0;
}

bool LocalMetaCompletionBook::finish(qint64 attempt_id, bool ok, const std::string& message) {
  LocalMetaSelectionCompletion completion;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = by_attempt_.find(attempt_id);
    if (it == by_attempt_.end()) return false;
    completion = std::move(it->second);
    by_attempt_.erase(it);
  }
  // Told outside the lock: a completion may start the next request.
  _notify_local_meta_selection_completion(completion, ok, message);
  return true;
}

}  // namespace vantrel
