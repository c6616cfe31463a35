#pragma once
// The drawings payload as the application layer keeps it: a JSON object
// with the shape records under "shapes"; unknown keys and their order
// survive every function here.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* EMPTY_DRAWINGS_JSON = R"({"v":2,"shapes":[]})";
inline constexpr const char* MANAGED_TRADE_TAGS[] = {"trade_pending_order", "trade_sltp"};

// Shape field reads shared with the chart's drawing policies.
// The value under the key, or null when absent or not a mapping.
const Json& record_field(const Json& record, const std::string& key);
std::string shape_id(const Json& shape);
std::string shape_tag(const Json& shape);
Json shape_style(const Json& shape);
bool is_managed_trade_overlay_shape(const Json& shape);
// The automatic risk-reward snapshot: type "rr" tagged "auto_rr_snapshot".
bool is_auto_rr_shape(const Json& shape);
// Owner index: absent or blank gives the default; else the value as a whole
// number, else the default, else 0.
long long normalize_owner_index(const Json& value, const Json& default_owner);
// A whole-number version, or the fallback when absent, zero or unreadable.
long long payload_version(const Json& payload, long long fallback);

Json parse_drawings_payload(std::string_view text);
std::string dump_drawings_payload(const Json& payload);
std::string strip_managed_trade_overlays_from_payload(std::string_view text);

// Makes an id for a kind; an empty answer falls back to a random one.
using ShapeIdFactory = std::function<std::string(const std::string& kind)>;
void ensure_shape_meta(Json& shape, const Json& default_owner, const ShapeIdFactory& id_factory = {});
Json normalize_drawings_payload(std::string_view text, const Json& default_owner,
                                const ShapeIdFactory& id_factory = {});

using AutoSnapshotTest = std::function<bool(const Json& shape)>;
std::string filter_runtime_drawings_payload_for_active_account(std::string_view text,
                                                               std::string_view active_account_key = {},
                                                               const AutoSnapshotTest& is_auto_snapshot = {});
// Whether that filter drops a shape of the parsed payload.
bool runtime_drawings_payload_drops_shapes(const Json& payload, std::string_view active_account_key,
                                           const AutoSnapshotTest& is_auto_snapshot = {});

// Shapes of a then b without exact duplicates; ts is the given time or now.
std::string merge_drawings_states(std::string_view a, std::string_view b,
                                  std::optional<qint64> time_ms = std::nullopt);

}  // namespace vantrel
