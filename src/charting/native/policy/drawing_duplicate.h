#pragma once
// Which drawings may be copied, what the clipboard holds, how far a pasted copy is shifted, and the
// two lookups of a Ctrl-drag duplicate session.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/drawings/payloads.h"
#include "core/json.h"

namespace vantrel::charting {

inline constexpr const char* DRAWING_CLIPBOARD_PREFIX = "oskel:drawing:";
// Longer clipboard text is no copied drawing and is not parsed.
inline constexpr std::size_t DRAWING_CLIPBOARD_MAX_BYTES = 1 << 20;

// The shape of a copied drawing's clipboard text ({"v":1,"shape":{...}}
// after the prefix), or nothing for any other text.
std::optional<Json> drawing_clipboard_shape(std::string_view text);

// The automatic risk-reward snapshot: the same rule the payload layer applies.
inline bool is_auto_rr_drawing_shape(const Json& shape) {
  return vantrel::is_auto_rr_shape(shape);
}
// Managed trade lines and automatic snapshots belong to the trade side.
bool is_copyable_drawing_shape(const Json& shape);

struct DrawingCopyOffsets {
  long long time_shift = 60;
  double price_shift = 0.01;
};
DrawingCopyOffsets drawing_copy_offsets(const Json& timeframe_seconds, const Json& price_min_move,
                                        const Json& y_span = Json(0.0));

// The session when it has a source and, for a given id, that id is its
// source or its clone; null otherwise.
Json duplicate_session(const Json& state, const Json& shape_id = Json());
// A source with a clone stands for the clone; every other id is itself.
std::string duplicate_effective_shape_id(const Json& state, const Json& shape_id);

}  // namespace vantrel::charting
