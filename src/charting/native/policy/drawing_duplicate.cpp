/*
 * Reads a copied drawing back from clipboard text, tells which shapes may be copied, sizes the
 * shift of a copy, and resolves ids within a duplicate session. Nothing is stored here: the
 * session is a JSON object the caller passes in, with its ids under "shape_id" and "clone_id". The
 * effective-id lookup first has duplicate_session vet the session, then picks between those two
 * ids.
 */
#include "charting/native/policy/drawing_duplicate.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {

namespace drawing_duplicate_cpp {

std::string trimmed_text(const Json& value) {
  return value.is_null() ? std::string() : trim(to_text(value));
}

}  // namespace drawing_duplicate_cpp

namespace ddc = drawing_duplicate_cpp;

std::optional<Json> drawing_clipboard_shape(std::string_view text) {
  const std::string_view prefix = DRAWING_CLIPBOARD_PREFIX;
  // The size test comes first, so oversized text is turned away before any parsing.
  if (text.size() > DRAWING_CLIPBOARD_MAX_BYTES || text.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  const std::optional<Json> doc = parse_json(text.substr(prefix.size()));
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto shape = doc->find("shape");
  if (shape == doc->end() || !shape->is_object()) return std::nullopt;
  return *shape;
}

bool is_copyable_drawing_shape(const Json& shape) {
  return shape.is_object() && !is_auto_rr_drawing_shape(shape) && !is_managed_trade_overlay_shape(shape);
}

DrawingCopyOffsets drawing_copy_offsets(const Json& timeframe_seconds, const Json& price_min_move,
                                        const Json& y_span) {
  DrawingCopyOffsets out;
  double tf = 60.0;
  if (!timeframe_seconds.is_null()) {
    const auto v = to_number(timeframe_seconds);
    // Zero counts as unset and gives 60, while a negative value passes here and is raised to 1
    // below.
    tf = v && std::isfinite(*v) ? (*v == 0.0 ? 60.0 : *v) : 60.0;
  }
  out.time_shift = std::max<long long>(1, std::llround(round_half_even(tf)));
  double move = to_number_or(price_min_move, 0.0);
  if (move == 0.0 || !std::isfinite(move)) move = 0.01;
  double span = std::fabs(to_number_or(y_span, 0.0));
  if (!std::isfinite(span)) span = 0.0;
  // With a move of 0.25 and a span of 300 the candidates are 2.0, 3.0 and 0.01, so the shift is
  // 3.0.
  out.price_shift = std::max({8.0 * move, 0.01 * span, 0.01});
  return out;
}

Json duplicate_session(const Json& state, const Json& shape_id) {
  if (!state.is_object()) return Json();
  const std::string source = ddc::trimmed_text(record_field(state, "shape_id"));
  if (source.empty()) return Json();
  // A null id asks for no match, whereas a blank string is compared and fails.
  if (shape_id.is_null()) return state;
  const std::string wanted = ddc::trimmed_text(shape_id);
  const std::string clone = ddc::trimmed_text(record_field(state, "clone_id"));
  if (wanted != source && (clone.empty() || wanted != clone)) return Json();
  return state;
}

std::string duplicate_effective_shape_id(const Json& state, const Json& shape_id) {
  const std::string id = ddc::trimmed_text(shape_id);
  // With source "a" and clone "b", "a" gives "b", "b" stays "b" and "c" stays "c".
  const Json session = duplicate_session(state, Json(id));
  if (session.is_null()) return id;
  const std::string clone = ddc::trimmed_text(record_field(session, "clone_id"));
  if (id == ddc::trimmed_text(record_field(session, "shape_id")) && !clone.empty()) return clone;
  return id;
}

}  // namespace vantrel::charting
