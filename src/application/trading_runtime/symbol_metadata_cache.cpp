#include "application/trading_runtime/symbol_metadata_cache.h"

#include "application/trading_runtime/symbol_metadata_merge.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/symbol_catalog.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

namespace vantrel {

namespace symbol_metadata_cache_cpp {

// Counts rows and offers the processor after every 256th, in one pass of a
// background merge or encoding. A yield, not a sleep: no lock is released
// by pausing (the write lock is held throughout), so a sleep would give a
// waiting thread nothing and keep a synchronous merge waiting longer; the
// yield lets any thread that wants this processor run, and costs nothing
// when none does.
struct Yielder {
  int rows = 0;
  void operator()() {
    if (++rows % SYMBOL_METADATA_ROWS_PER_YIELD == 0) std::this_thread::yield();
  }
};

std::chrono::steady_clock::time_point deadline_after(double timeout_s) {
  const double seconds = std::max(0.0, timeout_s);
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(seconds));
}

// Removes the scope from one of the symbol-list maps; written only when it held it.
void erase_scope(CandleStore& store, const char* state_key, const std::string& scope_key) {
  const std::optional<std::string> text = store.read_state(state_key, "{}");
  if (!text) return;
  Json map = parse_json_object(*text);
  if (map.erase(scope_key) == 0) return;
  (void)store.set_state(state_key, dump_spaced(map));
}

using EntrySpans = std::vector<SymbolMetadataCache::EntrySpan>;

// Text this encoder wrote earlier, with where each scope's entry lies in it.
struct Encoded {
  const std::string* text = nullptr;
  const EntrySpans* spans = nullptr;
  const SymbolMetadataCache::EntrySpan* find(const std::string& scope) const {
    if (!text || !spans) return nullptr;
    for (const auto& span : *spans)
      if (span.scope == scope) return &span;
    return nullptr;
  }
};

// SymbolMetadataCache::encode() of the map with `entry` under `scope_key`,
// in place or last (null: the map as it is), without copying the map. The
// other entries are copied from `earlier` when it holds them: its text is
// this encoder's of the same entries. `spans` receives where each entry
// lies in the result.
std::string encode_replacing(const Json& map, const std::string* scope_key, const Json* entry,
                             bool cooperative, const Encoded& earlier = {}, EntrySpans* spans = nullptr,
                             std::size_t size_hint = 0) {
  if (spans) spans->clear();
  if (!map.is_object()) return dump_compact(map);
  Yielder yield;
  std::string out;
  out.reserve(size_hint);
  out += '{';
  bool first_scope = true;
  const auto write_rows = [&](const Json& rows) {
    out += '{';
    bool first = true;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (!first) out += ',';
      first = false;
      append_compact_string(out, it.key());
      out += ':';
      append_compact(out, it.value());
      if (cooperative) yield();
    }
    out += '}';
  };
  const auto write_value = [&](const Json& value) {
    if (!cooperative) {
      append_compact(out, value);
      return;
    }
    const auto symbols = value.is_object() ? value.find("symbols") : value.end();
    if (value.is_object() && symbols != value.end() && symbols->is_object()) {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_compact_string(out, it.key());
        out += ':';
        if (it.key() == "symbols") {
          write_rows(it.value());
        } else {
          append_compact(out, it.value());
        }
      }
      out += '}';
    } else if (value.is_object() && !value.empty() &&
               std::all_of(value.begin(), value.end(), [](const Json& row) { return row.is_object(); })) {
      write_rows(value);  // the older form: the symbol map itself
    } else {
      append_compact(out, value);
    }
  };
  const auto write_entry = [&](const std::string& scope, const Json& value, bool fresh) {
    if (!first_scope) out += ',';
    first_scope = false;
    append_compact_string(out, scope);
    out += ':';
    const std::size_t begin = out.size();
    const SymbolMetadataCache::EntrySpan* known = fresh ? nullptr : earlier.find(scope);
    if (known) {
      out.append(*earlier.text, known->begin, known->end - known->begin);
    } else {
      write_value(value);
    }
    if (spans) spans->push_back({scope, begin, out.size()});
  };
  bool replaced = false;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (scope_key && !replaced && it.key() == *scope_key) {
      replaced = true;
      write_entry(it.key(), *entry, true);
    } else {
      write_entry(it.key(), it.value(), false);
    }
  }
  if (scope_key && !replaced) write_entry(*scope_key, *entry, true);
  out += '}';
  return out;
}

}  // namespace symbol_metadata_cache_cpp

using namespace symbol_metadata_cache_cpp;

bool symbol_metadata_revision_is_superseded(const SymbolMetadataMarker& candidate,
                                            const std::optional<SymbolMetadataMarker>& existing) {
  if (!existing) return false;
  return existing->signature == candidate.signature && existing->source_id == candidate.source_id &&
         candidate.revision >= 0 && existing->revision >= candidate.revision;
}

SymbolMetadataCache::SymbolMetadataCache(CandleStore& store,
                                         std::function<std::string()> local_meta_signature,
                                         std::function<SelectedTradeAccount()> selection, const Clock* clock,
                                         ThreadStarter start_thread)
    : store_(store),
      scopes_(store, std::move(local_meta_signature), std::move(selection), clock),
      clock_(clock ? *clock : system_clock()),
      start_thread_(std::move(start_thread)) {}

SymbolMetadataCache::~SymbolMetadataCache() {
  std::unique_lock<std::mutex> hold(queue_mu_);
  stopping_ = true;
  changed_.notify_all();
  // The loop's last step reads this object: no bound here, the close's
  // bounded wait came first.
  changed_.wait(hold, [this] { return !running_; });
}

// ---- the map

const Json& SymbolMetadataCache::loaded_unlocked() {
  // After the first read the store is not read again: the map follows every write.
  if (map_memory_) return *map_memory_;
  const std::optional<std::string> text =
      store_.read_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, "{}");
  std::optional<Json> parsed = text ? parse_json(*text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    // An entry of more rows than a scope holds is cut once, here, rather
    // than copied by every read and walked by every merge until one
    // replaces it; the next write stores it so.
    for (auto& [scope, entry] : parsed->items()) (void)bound_symbol_metadata_entry(entry);
    map_memory_ = std::move(*parsed);
    serialized_ = *text;
  } else {
    map_memory_ = Json::object();
    serialized_ = "{}";
  }
  return *map_memory_;
}

Json SymbolMetadataCache::load_map() {
  const std::lock_guard<std::mutex> hold(map_mu_);
  return loaded_unlocked();
}

std::string SymbolMetadataCache::encode(const Json& map, bool cooperative) {
  return encode_replacing(map, nullptr, nullptr, cooperative);
}

bool SymbolMetadataCache::save_map_unlocked(Json map, bool cooperative) {
  std::string payload;
  std::vector<EntrySpan> spans;
  if (!capture("SymbolMetadataCache.encode",
               [&] { payload = encode_replacing(map, nullptr, nullptr, cooperative, {}, &spans); }))
    return false;
  {
    const std::lock_guard<std::mutex> hold(map_mu_);
    if (map_memory_ && payload == serialized_) {
      map_memory_ = std::move(map);
      entry_spans_ = std::move(spans);
      return true;
    }
  }
  if (!store_.set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, payload)) return false;
  const std::lock_guard<std::mutex> hold(map_mu_);
  map_memory_ = std::move(map);
  serialized_ = std::move(payload);
  entry_spans_ = std::move(spans);
  ++store_writes_;
  return true;
}

Json SymbolMetadataCache::rows_for_scope(const std::string& scope_key,
                                         const std::optional<std::string>& signature) {
  const std::string key = trim(scope_key);
  if (key.empty()) return Json::object();
  Json entry;
  {
    // Only the entry is copied, not the whole map.
    const std::lock_guard<std::mutex> hold(map_mu_);
    const Json& map = loaded_unlocked();
    const auto found = map.find(key);
    if (found == map.end() || !found->is_object()) return Json::object();
    entry = *found;
  }
  const std::string stored = trim(text_of(entry, "signature"));
  const std::string wanted = trim(signature ? *signature : scopes_.scope_signature(key));
  if (!stored.empty() && !wanted.empty() && stored != wanted) return Json::object();
  return symbol_metadata_entry_rows(entry);
}

bool SymbolMetadataCache::merge(const std::string& scope_key, const Json& metadata,
                                const std::optional<std::string>& signature) {
  Json replaced;  // freed after the lock
  const std::lock_guard<std::recursive_mutex> hold(write_lock_);
  return merge_locked(scope_key, metadata, signature, false, &replaced);
}

bool SymbolMetadataCache::merge_locked(const std::string& scope_key, const Json& metadata,
                                       const std::optional<std::string>& signature, bool cooperative,
                                       Json* replaced) {
  return merge_taking(scope_key, metadata, signature, cooperative, replaced);
}

bool SymbolMetadataCache::merge_locked(const std::string& scope_key, Json&& metadata,
                                       const std::optional<std::string>& signature, bool cooperative,
                                       Json* replaced) {
  return merge_taking(scope_key, metadata, signature, cooperative, replaced);
}

template <class Metadata>
bool SymbolMetadataCache::merge_taking(const std::string& scope_key, Metadata& metadata,
                                       const std::optional<std::string>& signature, bool cooperative,
                                       Json* replaced) {
  const std::string key = trim(scope_key);
  if (key.empty()) return false;
  const std::lock_guard<std::recursive_mutex> hold(write_lock_);
  // Read in place, not copied: after the first read the map, its text and
  // the text's spans change only under the write lock, held here, and
  // readers under map_mu_ only read them.
  const Json* map = nullptr;
  {
    const std::lock_guard<std::mutex> brief(map_mu_);
    map = &loaded_unlocked();
  }
  Yielder yield;
  MetadataMerge merged = MetadataMerge::refused;
  Json entry;
  if (!capture("SymbolMetadataCache.merge", [&] {
        const auto found = map->find(key);
        merged = merge_symbol_metadata_entry(scopes_, clock_, found == map->end() ? nullptr : &*found, key,
                                             std::move(metadata), signature, entry,
                                             cooperative ? MetadataRowTick(std::ref(yield)) : nullptr);
      }))
    return false;
  if (merged == MetadataMerge::refused) return false;
  if (merged == MetadataMerge::unchanged) return true;
  // As save_map_unlocked() of the map with the entry in place; the other
  // scopes' entries are the ones the last text holds, copied from it.
  std::string payload;
  std::vector<EntrySpan> spans;
  const std::size_t size_hint = serialized_.size() + serialized_.size() / 8 + 64;
  if (!capture("SymbolMetadataCache.encode", [&] {
        payload = encode_replacing(*map, &key, &entry, cooperative, Encoded{&serialized_, &entry_spans_},
                                   &spans, size_hint);
      }))
    return false;
  const bool same_text = payload == serialized_;
  if (!same_text && !store_.set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, payload)) return false;
  Json old;  // freed after map_mu_ (readers need not wait), or by the caller
  const std::lock_guard<std::mutex> brief(map_mu_);
  old = std::exchange((*map_memory_)[key], std::move(entry));
  if (replaced) *replaced = std::move(old);
  entry_spans_ = std::move(spans);
  if (!same_text) {
    serialized_ = std::move(payload);
    ++store_writes_;
  }
  return true;
}

// ---- the queue

qint64 SymbolMetadataCache::epoch_of(const std::string& scope_key) const {
  const auto it = epoch_by_scope_.find(scope_key);
  return it == epoch_by_scope_.end() ? 0 : it->second;
}

bool SymbolMetadataCache::schedule(const std::string& scope_key, Json metadata,
                                   const std::optional<std::string>& signature, const Json& revision_value,
                                   const Json& source_value) {
  const std::string key = trim(scope_key);
  if (key.empty() || !metadata.is_object() || metadata.empty()) return false;
  const std::optional<long long> revision = to_whole_int(revision_value);
  const std::optional<long long> source_id = to_whole_int(source_value);
  if (!revision || *revision < 0 || !source_id) return false;
  // Store reads first: the queue lock is never held over them. The worker's
  // merge keeps the selected rows; here it is enough that one exists.
  const SelectedTradeAccount account = parse_selected_trade_account_state(key);
  if (account.is_local_meta() && !scopes_.cached_symbols_select_any(account.local_account_id, key, metadata))
    return false;
  const std::string signature_text = signature ? *signature : scopes_.scope_signature(key);
  const SymbolMetadataMarker marker{signature_text, *source_id, *revision};

  std::lock_guard<std::mutex> hold(queue_mu_);
  if (stopping_) return false;
  const qint64 epoch = epoch_of(key);
  const auto persisted = persisted_by_scope_.find(key);
  if (persisted != persisted_by_scope_.end() &&
      symbol_metadata_revision_is_superseded(marker, persisted->second))
    return false;
  const auto waiting =
      std::find_if(pending_.begin(), pending_.end(), [&](const Task& task) { return task.scope_key == key; });
  if (waiting != pending_.end() && symbol_metadata_revision_is_superseded(marker, waiting->marker))
    return false;
  const auto flying = inflight_.find(key);
  if (flying != inflight_.end() && flying->second.epoch == epoch &&
      symbol_metadata_revision_is_superseded(marker, flying->second.marker))
    return false;

  // Snapshots replaced or dropped here are freed by the worker: a catalog of
  // thousands of rows takes a while to free.
  if (waiting != pending_.end()) {
    discarded_.push_back(std::move(waiting->metadata));
    pending_.erase(waiting);
  }
  pending_.push_back(Task{key, signature_text, marker, std::move(metadata), epoch,
                          clock_.monotonic_ms() + SYMBOL_METADATA_READY_DELAY_MS});
  // A dropped snapshot is not retried; the scope's next lookup schedules it again.
  while (pending_.size() > SYMBOL_METADATA_PENDING_SCOPES) {
    discarded_.push_back(std::move(pending_.front().metadata));
    pending_.erase(pending_.begin());
  }
  if (!running_ && start_thread_) {
    running_ = true;
    bool started = false;
    (void)capture("SymbolMetadataCache.start_thread",
                  [&] { started = start_thread_([this] { worker_loop(); }); });
    if (!started) running_ = false;
  }
  changed_.notify_all();
  return true;
}

void SymbolMetadataCache::worker_loop() {
  std::unique_lock<std::mutex> hold(queue_mu_);
  for (;;) {
    if (!discarded_.empty()) {
      std::vector<Json> freeing;
      freeing.swap(discarded_);
      hold.unlock();
      freeing.clear();
      hold.lock();
      continue;
    }
    if (pending_.empty()) {
      if (stopping_) break;
      changed_.wait(hold);
      continue;
    }
    const qint64 now = clock_.monotonic_ms();
    if (!stopping_ && pending_.front().ready_at_ms > now) {
      // The injected clock may stand still: look again at least every delay.
      const qint64 wait_ms = std::min(pending_.front().ready_at_ms - now, SYMBOL_METADATA_READY_DELAY_MS);
      changed_.wait_for(hold, std::chrono::milliseconds(wait_ms));
      continue;
    }
    Task task = std::move(pending_.front());
    pending_.erase(pending_.begin());
    const qint64 token = ++next_token_;
    inflight_[task.scope_key] = InFlight{task.marker, task.epoch, token};
    hold.unlock();

    bool written = false;
    Json replaced;
    {
      const std::lock_guard<std::recursive_mutex> writing(write_lock_);
      qint64 epoch = 0;
      {
        const std::lock_guard<std::mutex> brief(queue_mu_);
        epoch = epoch_of(task.scope_key);
      }
      if (epoch == task.epoch) {
        (void)capture("SymbolMetadataCache.worker_merge", [&] {
          written = merge_locked(task.scope_key, std::move(task.metadata),
                                 task.signature.empty() ? std::nullopt : std::optional(task.signature), true,
                                 &replaced);
        });
      }
    }
    // Freed holding neither lock: a synchronous merge or a schedule need not
    // wait for thousands of rows to go.
    replaced = Json();
    task.metadata = Json();

    hold.lock();
    const auto flying = inflight_.find(task.scope_key);
    if (flying != inflight_.end() && flying->second.token == token && flying->second.epoch == task.epoch &&
        flying->second.marker == task.marker)
      inflight_.erase(flying);
    if (written && epoch_of(task.scope_key) == task.epoch) {
      const auto persisted = persisted_by_scope_.find(task.scope_key);
      if (persisted == persisted_by_scope_.end() ||
          !symbol_metadata_revision_is_superseded(task.marker, persisted->second))
        persisted_by_scope_[task.scope_key] = task.marker;
    }
    changed_.notify_all();
  }
  running_ = false;
  changed_.notify_all();
}

bool SymbolMetadataCache::wait_idle(double timeout_s) {
  std::unique_lock<std::mutex> hold(queue_mu_);
  return changed_.wait_until(hold, deadline_after(timeout_s),
                             [this] { return pending_.empty() && inflight_.empty(); });
}

void SymbolMetadataCache::request_stop() {
  const std::lock_guard<std::mutex> hold(queue_mu_);
  stopping_ = true;
  changed_.notify_all();
}

bool SymbolMetadataCache::shutdown(double timeout_s) {
  std::unique_lock<std::mutex> hold(queue_mu_);
  stopping_ = true;
  changed_.notify_all();
  return changed_.wait_until(hold, deadline_after(timeout_s), [this] { return !running_; });
}

void SymbolMetadataCache::clear_scope(const std::string& scope_key, bool clear_symbols, bool clear_metadata) {
  const std::string key = trim(scope_key);
  if (key.empty()) return;
  if (clear_symbols) {
    erase_scope(store_, STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, key);
    erase_scope(store_, STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO, key);
  }
  if (!clear_metadata) return;
  {
    const std::lock_guard<std::mutex> hold(queue_mu_);
    ++epoch_by_scope_[key];
    for (Task& task : pending_)
      if (task.scope_key == key) discarded_.push_back(std::move(task.metadata));
    std::erase_if(pending_, [&](const Task& task) { return task.scope_key == key; });
    persisted_by_scope_.erase(key);
    changed_.notify_all();
  }
  const std::lock_guard<std::recursive_mutex> writing(write_lock_);
  Json map = load_map();
  if (map.erase(key) > 0) (void)save_map_unlocked(std::move(map));
}

std::vector<std::string> SymbolMetadataCache::pending_scopes() const {
  const std::lock_guard<std::mutex> hold(queue_mu_);
  std::vector<std::string> out;
  for (const Task& task : pending_) out.push_back(task.scope_key);
  return out;
}

std::optional<SymbolMetadataMarker> SymbolMetadataCache::persisted_marker(
    const std::string& scope_key) const {
  const std::lock_guard<std::mutex> hold(queue_mu_);
  const auto it = persisted_by_scope_.find(scope_key);
  if (it == persisted_by_scope_.end()) return std::nullopt;
  return it->second;
}

std::size_t SymbolMetadataCache::store_writes() const {
  const std::lock_guard<std::mutex> hold(map_mu_);
  return store_writes_;
}

bool SymbolMetadataCache::worker_running() const {
  const std::lock_guard<std::mutex> hold(queue_mu_);
  return running_;
}

}  // namespace vantrel
