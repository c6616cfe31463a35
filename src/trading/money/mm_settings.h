#pragma once
// The money-management settings as one flat payload, read from the record
// the money-management dialog stores. Each key falls back to its own
// default, so one bad value never spoils the others. Pure; never throws.
#include <string_view>

#include "core/json.h"

namespace vantrel {

// The payload of the stored record text: `risk_mode`, `risk_value`,
// `boost_pct`, `lot_risk`, the two loss caps, the trailing, default take
// profit and automatic risk-reward entries, and the automatic partial exits
// (always off: the system performs none).
Json money_management_payload_from_text(std::string_view record_text);

}  // namespace vantrel
