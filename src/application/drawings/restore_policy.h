#pragma once
// Which stored drawings an owner may take over: the rows of a symbol it may
// adopt, and the old symbol-wide payload split into per-owner groups.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "infrastructure/storage/drawing_repository.h"

namespace vantrel {

// Rows of the symbol the owner may adopt: its own, those of owners beyond
// the open panels, and those of panels that now show another symbol.
std::vector<DrawingRecord> filter_symbol_restore_rows_for_owner(
    const std::vector<DrawingRecord>& rows, long long owner_idx, std::string_view symbol,
    const std::vector<std::string>& panel_symbols);

struct LegacyMigrationPlan {
  // Owners in order of first appearance, shapes in payload order.
  std::vector<std::pair<long long, Json>> groups_by_owner;
  std::optional<qint64> timestamp_ms;  // none when absent, 0 or unreadable
};

LegacyMigrationPlan legacy_migration_plan(std::string_view legacy_json, const Json& default_src);

// Shapes grouped by `src` (the default when absent or unreadable, 0 when
// negative), owners in order of first appearance.
std::vector<std::pair<long long, Json>> owner_shape_groups(const Json& shapes, long long default_owner);

}  // namespace vantrel
