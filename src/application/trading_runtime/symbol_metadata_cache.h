#pragma once
// The symbol metadata cache of one window: every scope's last known rows in
// one app-state entry, kept parsed in memory after the first read, merged
// either at once (callers that need the stored value) or through a queue of
// at most eight scopes that one thread, "vantrel-symbol-metadata-cache",
// writes oldest first. Both ways run the same merge under one write lock,
// so a queued snapshot never loses a commission learned meanwhile.
//
// Lock order: the write lock first, then either the queue lock or the map
// lock, never those two together.
#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/json.h"

namespace vantrel {

class CandleStore;
class Clock;
struct SelectedTradeAccount;

inline constexpr const char* SYMBOL_METADATA_CACHE_THREAD = "vantrel-symbol-metadata-cache";
inline constexpr std::size_t SYMBOL_METADATA_PENDING_SCOPES = 8;
// Lets a burst of chart lookups collapse into one write.
inline constexpr qint64 SYMBOL_METADATA_READY_DELAY_MS = 25;
// The background loops offer the processor after this many rows.
inline constexpr int SYMBOL_METADATA_ROWS_PER_YIELD = 256;

// Which snapshot a scope's rows came from: the scope signature when it was
// scheduled, the feed instance and that feed's metadata revision.
struct SymbolMetadataMarker {
  std::string signature;
  qint64 source_id = 0;
  qint64 revision = 0;
  bool operator==(const SymbolMetadataMarker&) const = default;
};

// True when `existing` is of the same signature and feed and its revision is
// at least the candidate's.
bool symbol_metadata_revision_is_superseded(const SymbolMetadataMarker& candidate,
                                            const std::optional<SymbolMetadataMarker>& existing);

class SymbolMetadataCache {
 public:
  // Runs the worker loop on a new thread; false when none could be started.
  using ThreadStarter = std::function<bool(std::function<void()> loop)>;

  // `local_meta_signature` and `selection` as SymbolScopeStore takes them;
  // both are also asked from the worker thread.
  SymbolMetadataCache(CandleStore& store, std::function<std::string()> local_meta_signature,
                      std::function<SelectedTradeAccount()> selection, const Clock* clock,
                      ThreadStarter start_thread);
  // Stops the worker and waits for it to end: its loop refers to this object.
  ~SymbolMetadataCache();
  SymbolMetadataCache(const SymbolMetadataCache&) = delete;
  SymbolMetadataCache& operator=(const SymbolMetadataCache&) = delete;

  // A copy of the whole map of scope to entry.
  Json load_map();
  // Compact JSON; the cooperative form gives the same bytes, built row by
  // row with a pause now and then.
  static std::string encode(const Json& map, bool cooperative = false);
  // Callers hold the write lock. True when the store holds the map's text
  // (unchanged text is not written again); a failed write keeps the map in
  // memory and the store as they were.
  bool save_map_unlocked(Json map, bool cooperative = false);

  // The scope's rows, empty when absent or stored under another signature.
  Json rows_for_scope(const std::string& scope_key,
                      const std::optional<std::string>& signature = std::nullopt);
  // The synchronous merge-and-write; whether the store now holds the rows.
  bool merge(const std::string& scope_key, const Json& metadata,
             const std::optional<std::string>& signature = std::nullopt);
  // Callers hold the write lock. `replaced`, when given, receives the entry
  // the merge replaced, for the caller to free once it let go of the lock.
  bool merge_locked(const std::string& scope_key, const Json& metadata,
                    const std::optional<std::string>& signature, bool cooperative, Json* replaced = nullptr);
  // The same, taking the kept rows out of a snapshot the caller gives up.
  bool merge_locked(const std::string& scope_key, Json&& metadata,
                    const std::optional<std::string>& signature, bool cooperative, Json* replaced = nullptr);

  // Queues a feed snapshot for the worker; false when refused (empty, no
  // Darid-Izor selection or none of its rows, a bad revision or source id,
  // a snapshot not newer than the one written, waiting or being written,
  // or shutdown begun). The snapshot is taken over, not copied.
  bool schedule(const std::string& scope_key, Json metadata, const std::optional<std::string>& signature,
                const Json& revision, const Json& source_id = Json(0));
  // True as soon as nothing waits and nothing is being written.
  bool wait_idle(double timeout_s = 4.0);
  // Asks the worker to write what waits at once and end; true when it has
  // ended (or never ran). Every later schedule is refused.
  bool shutdown(double timeout_s = 4.0);
  void request_stop();
  // Forgets the scope's symbol list and its record, and its waiting
  // snapshot, written marker and stored rows; a snapshot queued or being
  // written before is then not recorded.
  void clear_scope(const std::string& scope_key, bool clear_symbols = true, bool clear_metadata = true);

  // Held throughout every merge-and-write.
  std::recursive_mutex& write_lock() { return write_lock_; }

  std::vector<std::string> pending_scopes() const;  // oldest first
  std::optional<SymbolMetadataMarker> persisted_marker(const std::string& scope_key) const;
  std::size_t store_writes() const;
  bool worker_running() const;

  // Where a scope's entry lies in the text last written.
  struct EntrySpan {
    std::string scope;
    std::size_t begin = 0;
    std::size_t end = 0;
  };

 private:
  struct Task {
    std::string scope_key;
    std::string signature;  // the one given, else the scope's when scheduled
    SymbolMetadataMarker marker;
    Json metadata;
    qint64 epoch = 0;
    qint64 ready_at_ms = 0;
  };
  struct InFlight {
    SymbolMetadataMarker marker;
    qint64 epoch = 0;
    qint64 token = 0;
  };

  template <class Metadata>
  bool merge_taking(const std::string& scope_key, Metadata& metadata,
                    const std::optional<std::string>& signature, bool cooperative, Json* replaced);
  void worker_loop();
  const Json& loaded_unlocked();                        // under map_mu_
  qint64 epoch_of(const std::string& scope_key) const;  // under queue_mu_

  CandleStore& store_;
  SymbolScopeStore scopes_;
  const Clock& clock_;
  ThreadStarter start_thread_;

  std::recursive_mutex write_lock_;

  mutable std::mutex map_mu_;
  std::optional<Json> map_memory_;
  std::string serialized_;
  // Each scope's entry in serialized_ when this code wrote it, in map order;
  // empty for text read from the store, which another writer may have made.
  std::vector<EntrySpan> entry_spans_;
  std::size_t store_writes_ = 0;

  mutable std::mutex queue_mu_;
  std::condition_variable changed_;
  std::vector<Task> pending_;  // oldest first
  std::vector<Json> discarded_;  // snapshots for the worker to free
  std::map<std::string, InFlight> inflight_;
  std::map<std::string, qint64> epoch_by_scope_;
  std::map<std::string, SymbolMetadataMarker> persisted_by_scope_;
  bool running_ = false;
  bool stopping_ = false;
  qint64 next_token_ = 0;
};

}  // namespace vantrel
