#pragma once
// The callers waiting on a Darid-Izor connection request: each is told once,
// as (ok, message), and one that only takes ok is told ok alone.
#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vantrel {

struct LocalMetaSelectionCompletion {
  std::function<void(bool ok, const std::string& message)> full;
  std::function<void(bool ok)> ok_only;

  LocalMetaSelectionCompletion() = default;
  LocalMetaSelectionCompletion(std::function<void(bool, const std::string&)> f) : full(std::move(f)) {}
  LocalMetaSelectionCompletion(std::function<void(bool)> f) : ok_only(std::move(f)) {}
  explicit operator bool() const { return full || ok_only; }
};

// A missing completion is skipped and a failing one is ignored: the
// requester's fault never stops the connection.
void _notify_local_meta_selection_completion(const LocalMetaSelectionCompletion& completion, bool ok,
                                             const std::string& message);

// The completion stored for each attempt; finishing an attempt removes it,
// so a second finish finds nothing.
class LocalMetaCompletionBook {
 public:
  void store(qint64 attempt_id, LocalMetaSelectionCompletion completion);
  bool has(qint64 attempt_id) const;
  // Whether a completion was told.
  bool finish(qint64 attempt_id, bool ok, const std::string& message);

 private:
  mutable std::mutex lock_;
  std::map<qint64, LocalMetaSelectionCompletion> by_attempt_;
};

}  // namespace vantrel
