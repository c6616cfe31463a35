#pragma once
// The view-state JSON the chart reports and restores: the window as plot x
// and as bar times, and its price range.
#include <QString>
#include <functional>
#include <optional>
#include <span>

#include "core/json.h"

namespace vantrel::charting {

inline constexpr const char* EMPTY_NATIVE_VIEW_STATE_JSON =
    R"({"engine":"native","x":[],"x_time":[],"y":[]})";
inline constexpr qint64 MIN_VALID_VIEW_STATE_EPOCH = 946684800;

bool view_state_time_range_is_valid(const Json& values, qint64 min_epoch = MIN_VALID_VIEW_STATE_EPOCH);

struct ViewStateApplyPlan {
  bool set_range = false;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
// plot_x_for_time: the unclamped plot x of a time.
ViewStateApplyPlan pending_view_state_apply_plan(const QString& text,
                                                 const std::function<double(double)>& plot_x_for_time);

}  // namespace vantrel::charting
