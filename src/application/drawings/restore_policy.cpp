/*
 * Decides which stored drawings an owner can take over, without reading or writing the store. One
 * path filters a symbol's database rows against the symbols the open panels show. The other turns
 * the old payload text into shape groups: it is normalized under a default owner, then
 * owner_shape_groups splits its shapes by `src`. The default owner goes through both steps, so a
 * shape without a usable `src` lands there.
 */
#include "application/drawings/restore_policy.h"

#include <algorithm>

#include "application/drawings/payloads.h"
#include "application/drawings/persistence.h"
#include "core/value_rules.h"

namespace vantrel {

std::vector<DrawingRecord> filter_symbol_restore_rows_for_owner(
    const std::vector<DrawingRecord>& rows, long long owner_idx, std::string_view symbol,
    const std::vector<std::string>& panel_symbols) {
  const std::string sym = normalize_drawings_symbol(symbol);
  const long long panel_count = static_cast<long long>(panel_symbols.size());
  std::vector<DrawingRecord> kept;
  for (const DrawingRecord& row : rows) {
    // Chart ids count from 1 and panel indexes from 0, so chart id 3 is panel 2; with two panels
    // open that row has no panel and is kept.
    const long long owner = row.owner_chart_id - 1;
    const bool shown_elsewhere = owner != owner_idx && owner >= 0 && owner < panel_count &&
                                 normalize_drawings_symbol(panel_symbols[static_cast<size_t>(owner)]) == sym;
    if (!shown_elsewhere) kept.push_back(row);
  }
  return kept;
}

std::vector<std::pair<long long, Json>> owner_shape_groups(const Json& shapes, long long default_owner) {
  std::vector<std::pair<long long, Json>> groups;
  if (!shapes.is_array()) return groups;
  for (const Json& shape : shapes) {
    if (!shape.is_object()) continue;
    // Clamped before the group lookup, so a `src` of -2 joins group 0 rather than opening its own.
    const long long owner = std::max(0LL, normalize_owner_index(record_field(shape, "src"), default_owner));
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == owner; });
    // insert returns the new element, so the push below serves new and found groups alike.
    if (it == groups.end()) it = groups.insert(groups.end(), {owner, Json::array()});
    it->second.push_back(shape);
  }
  return groups;
}

LegacyMigrationPlan legacy_migration_plan(std::string_view legacy_json, const Json& default_src) {
  const long long owner = normalize_owner_idx(default_src);
  const Json payload = normalize_drawings_payload(legacy_json, owner);
  LegacyMigrationPlan plan;
  plan.groups_by_owner = owner_shape_groups(record_field(payload, "shapes"), owner);
  const std::optional<long long> ts = to_whole_int(record_field(payload, "ts"));
  if (ts && *ts != 0) plan.timestamp_ms = *ts;
  return plan;
}

}  // namespace vantrel
