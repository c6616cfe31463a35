/*
 * Lets the drawings tests choose what panels report, when a persist fails and what the loaders
 * find in their caches. TestGlue builds load requests whose callbacks restore from the store and
 * write into its own maps, so a test can read afterwards what a load cached, tried and persisted.
 * Those callbacks hold a pointer to the glue, which must outlive each request made from it and
 * must not be moved meanwhile. The store is held by reference and has to outlive the glue.
 */
#pragma once
// Small stand-ins the drawings persistence tests share: panels with a
// symbol, timeframe and Sync Tools switch, and the glue's callbacks over a
// real store as the main window wires them.
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/drawings/db_shadow.h"
#include "application/drawings/drawings_panel.h"
#include "application/drawings/drawings_store.h"
#include "application/drawings/owned_loader.h"
#include "application/drawings/persistence.h"
#include "core/json.h"

namespace vantrel::test {

// With broken set, the three getters throw, which stands for a panel that can no longer be read.
struct TestPanel : DrawingsPanel {
  TestPanel(std::string s, bool sync = true, std::string tf = "M1", bool broken = false)
      : sym(std::move(s)), tf_text(std::move(tf)), sync_on(sync), failing(broken) {}
  std::string symbol() const override {
    if (failing) throw std::runtime_error("panel gone");
    return sym;
  }
  std::string timeframe() const override {
    if (failing) throw std::runtime_error("panel gone");
    return tf_text;
  }
  bool sync_tools_enabled() const override {
    if (failing) throw std::runtime_error("panel gone");
    return sync_on;
  }
  std::string sym;
  std::string tf_text;
  bool sync_on;
  bool failing;
};

// view points at the elements of owned, so it is filled after the move. Adding to owned later, or
// copying the struct, would leave view pointing at the old elements.
struct TestPanels {
  explicit TestPanels(std::vector<TestPanel> list) : owned(std::move(list)) {
    for (const TestPanel& p : owned) view.push_back(&p);
  }
  std::vector<TestPanel> owned;
  DrawingsPanels view;
};

// The glue's caches and callbacks, the way the main window hands them to
// the loaders, on the database-primary engine unless told otherwise.
struct TestGlue {
  // Keeps a reference to the store and does not own it.
  explicit TestGlue(DrawingsStore& s, bool primary = true) : store(s), db_primary(primary) {}

  // The callbacks read the glue's members when they run, so a change to panel_symbols or
  // failing_owner after this call still takes effect. The request's own db_primary is copied here.
  DrawingsLoadRequest request(long long owner, const std::string& symbol) {
    DrawingsLoadRequest r;
    r.owner_idx = owner;
    r.symbol = symbol;
    r.db_primary = db_primary;
    r.restore_owned_from_db = [this](long long o, const std::string& sym) {
      OwnedRestoreRequest q;
      q.owner_idx = o;
      q.symbol = sym;
      q.db_primary = db_primary;
      q.restore_attempted = &attempted;
      q.timestamp_ms = 1;
      const auto result = restore_owned_drawings_from_db(store, q);
      if (!result) return std::string();
      // The restore reports the pair it tried, and the glue does the remembering, so a second
      // shadow read of that pair is turned away.
      if (result->attempt_key) attempted.insert(*result->attempt_key);
      // An empty payload is not cached, so it cannot replace an entry already there.
      if (!result->payload_json.empty()) owned[{o, sym}] = result->payload_json;
      return result->payload_json;
    };
    r.restore_symbol_from_db = [this](long long o, const std::string& sym) {
      SymbolRestoreRequest q;
      q.owner_idx = o;
      q.symbol = sym;
      q.db_primary = db_primary;
      // Worked out at call time: a payload with shapes cached for this symbol under some owner
      // rules out adopting rows.
      q.has_cached_owned = has_cached_owned_drawings_for_symbol(owned, sym);
      q.panel_symbols = panel_symbols;
      q.timestamp_ms = 1;
      const auto result = restore_symbol_drawings_from_db(store, q);
      if (!result) return std::string();
      owned[{o, sym}] = result->payload_json;
      return result->payload_json;
    };
    r.persist_owned_drawings = [this](long long o, const std::string& sym, const Json& shapes,
                                      std::optional<qint64> ts) {
      // Throws before anything is recorded, so a failed owner shows up neither in persisted nor in
      // the cache.
      if (o == failing_owner) throw std::runtime_error("disk full");
      persisted.push_back(o);
      owned[{o, sym}] = build_owned_drawings_json(shapes, ts);
    };
    return r;
  }
  std::string load_owned(long long owner, const std::string& symbol) {
    return load_owned_drawings(store, owned, request(owner, symbol));
  }

  DrawingsStore& store;
  bool db_primary;
  DrawingsCache owned;
  std::set<OwnerSymbolKey> attempted;
  std::vector<std::string> panel_symbols;
  std::vector<long long> persisted;
  // -1 lets the persist succeed for owners from 0 up.
  long long failing_owner = -1;
};

// The store with its active-rows reads counted.
class CountingStore : public CandleStoreDrawings {
 public:
  using CandleStoreDrawings::CandleStoreDrawings;
  std::vector<DrawingRecord> get_active_drawings(std::string_view symbol, qint64 owner_chart_id) override {
    // Counted before the read, so a read that throws is counted too.
    ++active_reads;
    return CandleStoreDrawings::get_active_drawings(symbol, owner_chart_id);
  }
  int active_reads = 0;
};

}  // namespace vantrel::test
