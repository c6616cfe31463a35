#pragma once
// Which drawings may be copied, how far a pasted copy is shifted, and the
// two lookups of a Ctrl-drag duplicate session.
#include <string>
#include <utility>

#include "application/drawings/payloads.h"
#include "core/json.h"

namespace vantrel::charting {

inline constexpr const char* DRAWING_CLIPBOARD_PREFIX = "oskel:drawing:";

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
