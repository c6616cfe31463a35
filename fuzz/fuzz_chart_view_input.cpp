// What the chart view takes from outside: clipboard text pasted as a
// drawing (from any program) and the stored view state it restores. The
// first byte picks which; a paste goes on as the view's does (normalised,
// cloned with the copy offsets), a view state yields a plan of finite
// ranges or none.
#include <cmath>

#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "charting/native/view_state_policy.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_chart_view_input) {
  using namespace vantrel;
  using namespace vantrel::charting;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  if (data[0] & 1) {
    const auto plan =
        pending_view_state_apply_plan(QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())),
                                      [](double t) { return (t - 1'700'000'000.0) / 60.0; });
    if (plan.set_range)
      for (const double v : {plan.x0, plan.x1, plan.y0, plan.y1}) fuzz::check(std::isfinite(v));
    if (const std::optional<Json> state = parse_json(rest); state && state->is_object())
      for (const char* key : {"x", "x_time", "y"})
        (void)view_state_time_range_is_valid(state->value(key, Json()));
    return 0;
  }
  // The prefix is spelt out so that the fuzzer starts past it.
  const std::string text =
      (data[0] & 2) ? std::string(DRAWING_CLIPBOARD_PREFIX) + std::string(rest) : std::string(rest);
  const std::optional<Json> shape = drawing_clipboard_shape(text);
  if (!shape) return 0;
  fuzz::check(shape->is_object());
  if (!is_copyable_drawing_shape(*shape)) return 0;
  const DrawingCopyOffsets offsets =
      drawing_copy_offsets(shape->value("tf", Json(60)), Json(0.00001), Json(2.5));
  const Json normal = normalize_shape_payload(*shape, Json("shape-1"), Json("panel-1"), Json(60));
  const Json copy = clone_shape_with_offsets(normal, Json("shape-2"), Json("panel-1"),
                                             Json(offsets.time_shift), Json(offsets.price_shift));
  fuzz::check(copy.is_object());
  (void)shape_geometry_signature(copy);
  (void)decode_drawings_payload(Json{{"v", 2}, {"shapes", Json::array({*shape, copy})}}, [](const Json& s) {
    return normalize_shape_payload(s, Json("shape-3"), Json("p"), Json(60));
  });
  return 0;
}
