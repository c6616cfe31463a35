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

// The live position rows with `volume` and `time_update` (whole seconds)
// set on every row of the ticket; nothing when no row has it, the ticket is
// not positive or the volume is below 0 or not a number.
std::optional<Json> live_positions_with_volume_hint(const Json& rows, long long ticket, double volume,
                                                    qint64 now_ms);
// The live position rows with `sl`, `tp`, `time_update` (whole seconds) and
// `time_update_msc` (that second in ms) set on every row of the ticket; a
// level that is absent, not finite or not above 0 is written 0.0. Nothing
// when no row has the ticket or it is not positive.
std::optional<Json> live_positions_with_level_hint(const Json& rows, long long ticket,
                                                   std::optional<double> sl, std::optional<double> tp,
                                                   qint64 now_ms);
// The live position rows without the ticket's rows and without rows that
// are not mappings; nothing when no row had the ticket.
std::optional<Json> live_positions_with_closed_hint(const Json& rows, long long ticket);

}  // namespace vantrel
