/*
 * Decides, without touching a view, how a Shift edit of a trend's end starts and what it leaves
 * behind. The begin plan reuses a running session or, when exactly one end has moved, builds a
 * draft plus a session naming the moved end. The caller keeps that session and hands it back with
 * the finished draft, and the finish plan uses it to put the two ends back in their stored order.
 * Input that doesn't qualify yields a plan with nothing to apply.
 */
#include "charting/native/policy/drawing_interaction_policy.h"

#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_interaction_policy_cpp {

std::string text_id(const Json& value) {
  if (value.is_null()) return {};
  return trim(to_text(value));
}

std::optional<double> finite(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// Rounds half to even, so 2.5 gives 2 and 3.5 gives 4.
std::optional<long long> whole_time(const Json& value) {
  const std::optional<double> v = finite(value);
  if (!v) return std::nullopt;
  return static_cast<long long>(round_half_even(*v));
}

}  // namespace drawing_interaction_policy_cpp

namespace dip = drawing_interaction_policy_cpp;

// A null shape_id accepts a session for whichever shape; a blank one is not null and so matches
// nothing.
Json active_trend_shift_edit_session(const Json& session, const Json& shape_id) {
  if (!session.is_object()) return Json();
  const std::string id = dip::text_id(record_field(session, "shape_id"));
  if (id.empty()) return Json();
  if (!shape_id.is_null() && dip::text_id(shape_id) != id) return Json();
  return session;
}

TrendShiftBeginPlan trend_shift_begin_plan(const Json& shape_id, const Json& existing_session,
                                           const Json& selected_drawing_id, const Json& moving_drawing_id,
                                           bool shift_pressed, const Json& shape, const Json& live_x1,
                                           const Json& live_p1, const Json& live_x2, const Json& live_p2,
                                           const Json& endpoint1_distance_px,
                                           const Json& endpoint2_distance_px,
                                           const PlotXToTime& time_for_plot_x, double threshold_px) {
  TrendShiftBeginPlan base;
  base.shape_id = dip::text_id(shape_id);
  if (base.shape_id.empty()) return base;
  // Checked before Shift, selection and distances, so a running session carries on whatever those
  // now say.
  const Json existing = active_trend_shift_edit_session(existing_session, Json(base.shape_id));
  if (!existing.is_null()) {
    TrendShiftBeginPlan out = base;
    out.action = "existing";
    out.session = existing;
    return out;
  }
  const std::optional<double> d1 = dip::finite(endpoint1_distance_px);
  const std::optional<double> d2 = dip::finite(endpoint2_distance_px);
  if (dip::text_id(selected_drawing_id) != base.shape_id ||
      dip::text_id(moving_drawing_id) != base.shape_id || !shift_pressed ||
      folded_kind(record_field(shape, "type")) != "trend" || !d1 || !d2 || !std::isfinite(threshold_px))
    return base;
  // Exactly one end must lie beyond the threshold. With 3.0, distances 0 and 5 go on, while 1 and
  // 2, or 5 and 6, stop here; a distance of exactly 3.0 counts as unmoved.
  if ((*d1 <= threshold_px) == (*d2 <= threshold_px)) return base;
  const std::string moving = *d2 > *d1 ? "p2" : "p1";
  const char* fixed_t = moving == "p2" ? "t1" : "t2";
  const char* fixed_p = moving == "p2" ? "p1" : "p2";
  // The fixed end comes from the stored shape and the moving one from live plot coordinates, which
  // is why only the latter needs the time map.
  const std::optional<long long> t_fixed = dip::whole_time(record_field(shape, fixed_t));
  const std::optional<double> p_fixed = dip::finite(record_field(shape, fixed_p));
  const std::optional<double> x_live = dip::finite(moving == "p2" ? live_x2 : live_x1);
  const std::optional<double> p_live = dip::finite(moving == "p2" ? live_p2 : live_p1);
  if (!t_fixed || !p_fixed || !x_live || !p_live || !time_for_plot_x) return base;
  const std::optional<long long> t_live = time_for_plot_x(*x_live);
  if (!t_live) return base;
  TrendShiftBeginPlan out = base;
  out.action = "begin";
  out.moving_endpoint = moving;
  // When p1 moves, the stored t2/p2 go into the draft's t1/p1, so only the session's
  // moving_endpoint still tells which end is which.
  out.draft_shape =
      Json{{"type", "trend"}, {"t1", *t_fixed}, {"p1", *p_fixed}, {"t2", *t_live}, {"p2", *p_live}};
  out.session = Json{{"shape_id", base.shape_id}, {"moving_endpoint", moving}};
  return out;
}

TrendShiftFinishPlan trend_shift_finish_plan(const Json& session, const Json& shape, const Json& draft_shape,
                                             const ValuesEquivalent& values_equivalent) {
  TrendShiftFinishPlan out;
  const Json active = active_trend_shift_edit_session(session);
  if (active.is_null()) return out;
  // Set before the shapes are checked, so a caller can tell a session without a usable draft from
  // no session.
  out.has_session = true;
  out.shape_id = dip::text_id(record_field(active, "shape_id"));
  if (!shape.is_object() || !draft_shape.is_object()) return out;
  const std::optional<long long> t1 = dip::whole_time(record_field(draft_shape, "t1"));
  const std::optional<double> p1 = dip::finite(record_field(draft_shape, "p1"));
  const std::optional<long long> t2 = dip::whole_time(record_field(draft_shape, "t2"));
  const std::optional<double> p2 = dip::finite(record_field(draft_shape, "p2"));
  if (!t1 || !p1 || !t2 || !p2) return out;
  // Starting from a copy keeps the fields other than the four coordinates.
  Json updated = shape;
  // The draft holds the fixed end first; a moved first end goes back first.
  const bool first_moved = dip::text_id(record_field(active, "moving_endpoint")) == "p1";
  updated["t1"] = first_moved ? *t2 : *t1;
  updated["p1"] = first_moved ? *p2 : *p1;
  updated["t2"] = first_moved ? *t1 : *t2;
  updated["p2"] = first_moved ? *p1 : *p2;
  bool changed = updated != shape;
  // The caller's comparison overrides the exact one; if it throws, exact inequality decides again.
  if (values_equivalent) {
    try {
      changed = !values_equivalent(shape, updated);
    } catch (const std::exception&) {
      changed = updated != shape;
    }
  }
  // Filled even when changed is false, and moved only after the comparisons have read it.
  out.updated_shape = std::move(updated);
  out.changed = changed;
  return out;
}

}  // namespace vantrel::charting
