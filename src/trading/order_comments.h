#pragma once
// The comment every order of the system carries, "Vantrel-<kind>", and the
// two readers that take order comments apart again: the open-trade kind and
// the pending-order client tag behind "vantrel-kelm:". Pure text functions
// for any thread; none throws.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// The comment of an order opened by the given tool: "Vantrel-magic",
// "Vantrel-parallel" or "Vantrel-classic" (any other or empty kind). The
// client tag is accepted and ignored: the comment never carries one.
std::string _trade_open_comment(std::string_view open_trade_kind,
                                const std::optional<std::string>& client_tag = std::nullopt);

// "magic", "parallel" or "classic" from the first "vantrel-<kind>" (any
// case, anywhere) that a word boundary ends; empty text when there is none
// or the comment is not text.
std::string _extract_open_trade_kind_from_comment(const Json& comment);

// The run of letters, digits, underscores and hyphens after the first
// "vantrel-kelm:" (any case, anywhere), as written; empty text when there
// is none or the comment is not text.
std::string _extract_pending_client_tag_from_comment(const Json& comment);

}  // namespace vantrel
