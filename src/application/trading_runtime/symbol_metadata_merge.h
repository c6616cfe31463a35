#pragma once

#include <optional>
#include <string>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/json.h"

namespace vantrel {

class Clock;

// SymbolScopeStore::merge_symbol_metadata_into for one entry read in place
// (null: the scope has none), so that a caller holding a large map need not
// copy it; on `changed`, `merged` holds the entry to store under the scope,
// fetched now by `clock`.
MetadataMerge merge_symbol_metadata_entry(const SymbolScopeStore& scopes, const Clock& clock, const Json* entry,
                                          const std::string& scope_key, const Json& metadata,
                                          const std::optional<std::string>& signature, Json& merged,
                                          const MetadataRowTick& tick = {});
// The same, taking the kept rows out of a mapping the caller gives up.
MetadataMerge merge_symbol_metadata_entry(const SymbolScopeStore& scopes, const Clock& clock,
                                          const Json* entry, const std::string& scope_key, Json&& metadata,
                                          const std::optional<std::string>& signature, Json& merged,
                                          const MetadataRowTick& tick = {});

}  // namespace vantrel
