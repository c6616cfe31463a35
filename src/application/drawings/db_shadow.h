#pragma once
// Every owner's drawings mirrored into the `drawings` table, one row per
// shape, and owned payloads rebuilt from those rows. No store failure
// escapes: it counts as no rows, no ids or a skipped write.
#include <QtGlobal>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/drawings/persistence.h"

namespace vantrel {

struct OwnedSnapshotWrite {
  Json owner_idx = 0;
  std::string symbol;
  std::string timeframe;
  Json sync_enabled = 1;
  std::string snapshot_json;
  bool db_primary = false;
  // The ids the previous write of this owner left; none asks the table.
  std::optional<std::set<std::string>> previous_ids;
  Json trash_limit = 100;
};

struct ApplyOwnedSnapshotResult {
  long long owner_idx = 0;
  qint64 owner_chart_id = 1;
  std::string symbol;
  std::set<std::string> current_ids;
  std::set<std::string> removed_ids;
  long long row_count = 0;
};

// None for an empty symbol.
std::optional<ApplyOwnedSnapshotResult> apply_owned_snapshot_to_db(DrawingsStore& store,
                                                                   const OwnedSnapshotWrite& write);

struct OwnedRestoreRequest {
  Json owner_idx = 0;
  std::string symbol;
  bool restore_enabled = true;
  bool db_primary = false;
  // Pairs already tried; each is asked once unless the table is primary.
  const std::set<OwnerSymbolKey>* restore_attempted = nullptr;
  std::optional<qint64> timestamp_ms;
};

struct RestoreOwnedSnapshotResult {
  long long owner_idx = 0;
  qint64 owner_chart_id = 1;
  std::string symbol;
  std::string payload_json;  // empty when the owner has no active rows
  std::optional<OwnerSymbolKey> attempt_key;
  bool should_write_legacy_owned_kv = false;
  long long shape_count = 0;
};

std::optional<RestoreOwnedSnapshotResult> restore_owned_drawings_from_db(DrawingsStore& store,
                                                                         const OwnedRestoreRequest& request);

struct SymbolRestoreRequest {
  Json owner_idx = 0;
  std::string symbol;
  bool restore_enabled = true;
  bool db_primary = false;
  bool has_cached_owned = false;
  std::vector<std::string> panel_symbols;
  std::optional<qint64> timestamp_ms;
};

struct RestoreSymbolSnapshotResult {
  long long owner_idx = 0;
  std::string symbol;
  std::string payload_json;
  bool should_queue_snapshot = true;
  long long shape_count = 0;
};

std::optional<RestoreSymbolSnapshotResult> restore_symbol_drawings_from_db(
    DrawingsStore& store, const SymbolRestoreRequest& request);

}  // namespace vantrel
