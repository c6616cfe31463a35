#pragma once
// What a trade command's own result writes into the live positions before
// the next poll lists it. Pure, any thread; none throws.
#include <QtGlobal>

#include <optional>

#include "core/json.h"

namespace vantrel {

// The live position rows with the hint's complete row in place of every row
// of its ticket, else appended last; rows that are not mappings dropped.
// Missing times take now, missing swap and profit 0, a missing or zero magic
// 2026. Nothing when the hint has no positive ticket or no symbol.
std::optional<Json> live_positions_with_open_hint(const Json& rows, const Json& hint, qint64 now_ms);

}  // namespace vantrel
