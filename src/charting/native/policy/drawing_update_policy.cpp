/*
 * Translates style controls and property edits into JSON plans that the caller carries out;
 * nothing here changes a shape in place. The quick_* functions normalise one control's value and
 * pass it through quick_style_update_plan, which yields a style patch and a shape patch.
 * selected_shape_update_plan merges such patches into a copy of the shape and decides whether
 * anything changed. The remaining plans choose between an in-place and a normal update, when to
 * emit, whether an item must move or resize, and whether the dialog may open.
 */
#include "charting/native/policy/drawing_update_policy.h"

#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_update_policy_cpp {

Json skip_plan() {
  return Json{{"action", "skip"}, {"style_patch", nullptr}, {"shape_patch", nullptr}};
}

std::string color_or_white(const Json& color) {
  const std::string c = trim(to_text(color));
  return c.empty() ? "#ffffff" : c;
}

bool box_like(const Json& kind) {
  const std::string k = folded_kind(kind);
  return k == "box" || k == "circle";
}

// Unknown or blank text becomes "none", so callers compare against just four values.
std::string extend_side(const Json& value) {
  std::string side = to_lower(trim(to_text(value)));
  if (side != "both" && side != "left" && side != "right") side = "none";
  return side;
}

long long safe_template_id(const Json& value) {
  return std::max(0LL, to_whole_int(value).value_or(0));
}

// The caller's test decides when it is set and succeeds. If it fails, the comparison falls back to
// plain JSON equality instead of passing the failure on.
bool equivalent(const ValuesEquivalentTest& test, const Json& a, const Json& b) {
  if (test) {
    auto r = capture("values_equivalent", [&] { return test(a, b); });
    if (r.ok) return r.data;
  }
  return a == b;
}

// Needs exactly two finite numbers; one bad entry rejects the whole pair.
std::optional<std::pair<double, double>> pair_of(const Json& value) {
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  const auto a = to_finite(value[0]);
  const auto b = to_finite(value[1]);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

}  // namespace drawing_update_policy_cpp

Json quick_style_update_plan(const Json& style_patch, const Json& shape_patch) {
  // A null and an empty shape patch both count as absent. An empty style patch does not: it still
  // gives "apply", because only a null style patch together with no shape patch is skipped.
  const bool no_shape_patch = shape_patch.is_null() || (shape_patch.is_object() && shape_patch.empty());
  if (style_patch.is_null() && no_shape_patch) return drawing_update_policy_cpp::skip_plan();
  return Json{{"action", "apply"},
              {"style_patch", style_patch.is_object() ? style_patch : Json::object()},
              {"shape_patch", no_shape_patch ? Json() : shape_patch}};
}

Json quick_color_update_plan(const Json& color_key, const Json& color) {
  const std::string key = trim(to_text(color_key));
  // Without a key there is nothing to write to, so the plan is skipped. A blank colour, by
  // contrast, is written as white.
  if (key.empty()) return drawing_update_policy_cpp::skip_plan();
  return quick_style_update_plan(Json{{key, drawing_update_policy_cpp::color_or_white(color)}});
}

Json quick_line_width_update_plan(const Json& width) {
  // Unreadable widths and anything below 1 become 1: both 0 and -4 give a width of 1.
  const long long w = std::max(1LL, to_int(width).value_or(1));
  return quick_style_update_plan(Json{{"lineWidth", w}});
}

Json quick_dash_update_plan(const Json& dash_pattern) {
  // The pattern is passed on unchecked. Even when it is null the patch object itself is not, so
  // the plan is "apply" and the null reaches the merge.
  return quick_style_update_plan(Json{{"dash", dash_pattern}});
}

Json quick_secondary_color_update_plan(const Json& shape_kind, const Json& color) {
  if (!drawing_update_policy_cpp::box_like(shape_kind)) return drawing_update_policy_cpp::skip_plan();
  return quick_style_update_plan(Json{{"fillColor", drawing_update_policy_cpp::color_or_white(color)}});
}

Json quick_border_visibility_update_plan(const Json& shape_kind, const Json& visible) {
  if (!drawing_update_policy_cpp::box_like(shape_kind)) return drawing_update_policy_cpp::skip_plan();
  return quick_style_update_plan(Json{{"showBorder", truthy(visible)}});
}

// Switches a box's side extension and keeps its original times so that they can be restored. With
// t1 = 100 and t2 = 200, going from "none" to "right" stores both as the base; if t2 has since
// become 500, going back to "none" puts 200 back.
Json quick_extend_side_update_plan(const Json& shape, const Json& shape_kind, const Json& extend_side) {
  using namespace drawing_update_policy_cpp;
  if (folded_kind(shape_kind) != "box" || !shape.is_object()) return skip_plan();
  // The parameter hides the helper of the same name, so the call has to be qualified.
  const std::string side = drawing_update_policy_cpp::extend_side(extend_side);
  const std::string previous =
      drawing_update_policy_cpp::extend_side(record_field(shape_style(shape), "extendSide"));
  Json shape_patch;
  // Only the step away from "none" records the base. Changing "left" to "both" leaves it alone, or
  // times altered while extended would replace the originals.
  if (side != "none" && previous == "none") {
    shape_patch = Json{{"_boxBaseT1", to_int(record_field(shape, "t1")).value_or(0)},
                       {"_boxBaseT2", to_int(record_field(shape, "t2")).value_or(0)}};
  } else if (side == "none" && previous != "none") {
    const Json& base1 = record_field(shape, "_boxBaseT1");
    const Json& base2 = record_field(shape, "_boxBaseT2");
    // Without both base times the side still changes, but t1 and t2 stay as they are.
    if (!base1.is_null() && !base2.is_null()) {
      // Nulls in a shape patch are stored on the shape, not removed from it; the null test above
      // then reads them as no base.
      shape_patch = Json{{"t1", to_int(base1).value_or(0)},
                         {"t2", to_int(base2).value_or(0)},
                         {"_boxBaseT1", nullptr},
                         {"_boxBaseT2", nullptr}};
    }
  }
  return quick_style_update_plan(Json{{"extendSide", side}}, shape_patch);
}

// Builds the patched copy, compares it with the original and reports "changed", "refresh_only" or
// "skip". The style is merged first and the shape patch second, so a "style" key in the shape
// patch would overwrite the merged style.
Json selected_shape_update_plan(const Json& shape, const SelectedShapeUpdate& update) {
  using namespace drawing_update_policy_cpp;
  if (!shape.is_object()) return Json{{"action", "skip"}, {"reason", "missing_shape"}};
  const std::string id = shape_id(shape);
  const long long previous_template = safe_template_id(update.stored_template_id);
  // A null selection keeps the stored template, so the two ids are then equal and no selection
  // update is asked for.
  const long long current_template = update.selected_template_id.is_null()
                                         ? previous_template
                                         : safe_template_id(update.selected_template_id);
  Json next = shape;
  // A null patch leaves the style untouched, while an empty mapping still runs the merge: with
  // replace_style it empties the style, without it just null entries go.
  if (!update.style_patch.is_null()) {
    Json style = update.replace_style ? Json::object() : shape_style(shape);
    if (update.style_patch.is_object()) {
      for (auto it = update.style_patch.begin(); it != update.style_patch.end(); ++it)
        style[it.key()] = it.value();
    }
    // Null means "remove this key": a style with "dash" [4, 4] and the patch {"dash": null} ends
    // without "dash". Nulls that were already in the style are removed too.
    Json cleaned = Json::object();
    for (auto it = style.begin(); it != style.end(); ++it) {
      if (!it.value().is_null()) cleaned[it.key()] = it.value();
    }
    next["style"] = std::move(cleaned);
  }
  if (update.shape_patch.is_object()) {
    for (auto it = update.shape_patch.begin(); it != update.shape_patch.end(); ++it)
      next[it.key()] = it.value();
  }
  const Json id_value = id.empty() ? Json() : Json(id);
  if (equivalent(update.values_equivalent, shape, next)) {
    const bool update_selection = !id.empty() && previous_template != current_template;
    // An explicit template choice needs a refresh even if the shape stays the same. With template
    // 5 stored, selecting 7 gives "refresh_only" with the selection update on; selecting 5 again
    // gives it with the update off. Without a shape id the result is "skip".
    if (!id.empty() && (update_selection || !update.selected_template_id.is_null())) {
      return Json{{"action", "refresh_only"},
                  {"shape_id", id},
                  {"current_template_id", current_template},
                  {"update_template_selection", update_selection},
                  {"next_shape", std::move(next)}};
    }
    return Json{{"action", "skip"},
                {"reason", "unchanged"},
                {"shape_id", id},
                {"current_template_id", current_template},
                {"next_shape", std::move(next)}};
  }
  // A real change asks for the selection to be written whenever the shape has an id, even if the
  // template id is the same as before.
  return Json{{"action", "changed"},
              {"shape_id", id},
              {"current_template_id", current_template},
              {"update_template_selection", !id.empty()},
              {"next_shape", std::move(next)}};
}

Json selected_shape_update_execution_plan(const Json& shape_kind, const Json& moving_drawing_id,
                                          const Json& info) {
  const std::string kind = folded_kind(shape_kind);
  // In-place editing is tried only for a box or circle, with no drawing named as moving and with
  // info given as an object.
  const bool in_place =
      (kind == "box" || kind == "circle") && trim(to_text(moving_drawing_id)).empty() && info.is_object();
  return Json{{"shape_kind", kind}, {"attempt_in_place", in_place}};
}

Json selected_shape_update_emit_plan(const Json& shape_kind, bool applied_in_place) {
  // Both conditions are needed to defer: a box whose in-place attempt did not succeed is emitted
  // at once, like the other kinds.
  const bool defer = applied_in_place && drawing_update_policy_cpp::box_like(shape_kind);
  return Json{{"action", defer ? "defer_emit" : "emit"}};
}

Json roi_item_geometry_update_plan(const Json& current_pos, const Json& current_size, const Json& target_rect,
                                   const Json& tolerance) {
  using namespace drawing_update_policy_cpp;
  // The target holds position in its first two entries and size in its last two. A wrong length or
  // one non-finite entry skips the whole update, so no half-read geometry is applied.
  if (!target_rect.is_array() || target_rect.size() != 4) return Json{{"action", "skip"}};
  double t[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto v = to_finite(target_rect[i]);
    if (!v) return Json{{"action", "skip"}};
    t[i] = *v;
  }
  // An unreadable current position or size is taken as equal to the target, which leaves its flag
  // false.
  const auto pos = pair_of(current_pos).value_or(std::make_pair(t[0], t[1]));
  const auto size = pair_of(current_size).value_or(std::make_pair(t[2], t[3]));
  // The sign of the tolerance is ignored, and an unreadable one becomes 1e-9.
  const double tol = std::fabs(to_finite(tolerance).value_or(1e-9));
  const bool set_pos = std::fabs(pos.first - t[0]) > tol || std::fabs(pos.second - t[1]) > tol;
  const bool set_size = std::fabs(size.first - t[2]) > tol || std::fabs(size.second - t[3]) > tol;
  // The action is "apply" even if both flags are false, so callers must check them. Position [10,
  // 20] and size [50, 30] against the target [10, 20, 60, 30] set only set_size.
  return Json{{"action", "apply"},
              {"target_pos", Json::array({t[0], t[1]})},
              {"target_size", Json::array({t[2], t[3]})},
              {"set_pos", set_pos},
              {"set_size", set_size}};
}

Json drawing_properties_dialog_open_plan(const Json& shape, const Json& shape_kind, bool auto_rr_shape,
                                         bool has_specific_properties) {
  const std::string kind = folded_kind(shape_kind);
  auto skip = [&](const char* reason) {
    return Json{{"action", "skip"}, {"reason", reason}, {"shape_kind", kind}};
  };
  // The first failing test supplies the reason, so an automatic shape with an empty kind reports
  // "auto_rr", not "missing_kind".
  if (!shape.is_object()) return skip("missing_shape");
  if (auto_rr_shape) return skip("auto_rr");
  if (kind.empty()) return skip("missing_kind");
  if (!has_specific_properties) return skip("unsupported_kind");
  return Json{{"action", "open"}, {"reason", ""}, {"shape_kind", kind}};
}

// Splits the payload in two: {"style": {"lineWidth": 2}, "t1": 5} gives the style patch
// {"lineWidth": 2} and the shape patch {"t1": 5}. Keeping "style" out of the shape patch stops it
// from overwriting the merged style later.
Json drawing_properties_payload_update_plan(const Json& payload) {
  if (!payload.is_object()) return drawing_update_policy_cpp::skip_plan();
  const Json& style = record_field(payload, "style");
  Json shape_patch = Json::object();
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    if (it.key() != "style") shape_patch[it.key()] = it.value();
  }
  // A style that is not a mapping becomes null, not an empty mapping, so a later merge leaves the
  // shape's style alone. An empty payload still answers "apply", with both patches null.
  return Json{{"action", "apply"},
              {"style_patch", style.is_object() ? style : Json()},
              {"shape_patch", shape_patch.empty() ? Json() : std::move(shape_patch)}};
}

}  // namespace vantrel::charting
