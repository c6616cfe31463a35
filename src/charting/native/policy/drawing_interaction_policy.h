#pragma once
// The decisions of the Shift edit of a trend's end once it is handed to a
// trend draft: whether a session runs, when one begins (one end moved more
// than the threshold, the other not) and what the trend becomes at the end.
// Pure functions; the view gives distances and the time map.
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel::charting {

// The session when it is a mapping with a shape id and, for a given id,
// that id; null otherwise.
Json active_trend_shift_edit_session(const Json& session, const Json& shape_id = Json());

struct TrendShiftBeginPlan {
  std::string action = "noop";  // "noop", "existing" or "begin"
  std::string shape_id;
  std::string moving_endpoint;  // "p1" or "p2"
  Json draft_shape;             // the fixed end first
  Json session;                 // {shape_id, moving_endpoint}
};
using PlotXToTime = std::function<std::optional<long long>(double plot_x)>;
TrendShiftBeginPlan trend_shift_begin_plan(const Json& shape_id, const Json& existing_session,
                                           const Json& selected_drawing_id, const Json& moving_drawing_id,
                                           bool shift_pressed, const Json& shape, const Json& live_x1,
                                           const Json& live_p1, const Json& live_x2, const Json& live_p2,
                                           const Json& endpoint1_distance_px,
                                           const Json& endpoint2_distance_px,
                                           const PlotXToTime& time_for_plot_x, double threshold_px = 3.0);

struct TrendShiftFinishPlan {
  bool has_session = false;
  std::string shape_id;
  Json updated_shape;  // null when there is none
  bool changed = false;
};
using ValuesEquivalent = std::function<bool(const Json& left, const Json& right)>;
TrendShiftFinishPlan trend_shift_finish_plan(const Json& session, const Json& shape, const Json& draft_shape,
                                             const ValuesEquivalent& values_equivalent);

}  // namespace vantrel::charting
