/*
 * Parses, normalizes, filters, merges and writes drawings payloads. Text enters through
 * `parse_drawings_payload`, which gives an object with a "shapes" list whatever the input, so the
 * functions after it index that list unchecked. The two filters hand back the incoming text itself
 * when they have no shape to drop, which avoids needless rewriting. A payload that cannot be
 * written is counted as a failure and replaced by the empty payload.
 */
#include "application/drawings/payloads.h"

#include <QUuid>

#include <algorithm>
#include <unordered_set>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/failure_count.h"
#include "core/value_rules.h"

namespace vantrel {

namespace payloads {

std::string folded(const Json& value) {
  return to_lower(trim(to_text(value)));
}

// A random version-4 UUID as a whole number, modulo 10^18.
std::string random_id_number() {
  const QByteArray bytes = QUuid::createUuid().toRfc4122();
  // Reducing at every step gives the same result as reducing the whole number once. The product
  // can reach about 2.56 * 10^20, beyond 64 bits, hence the wider type.
  unsigned __int128 n = 0;
  constexpr unsigned long long modulus = 1'000'000'000'000'000'000ULL;
  // The cast matters where char is signed: a byte of 0xFF must add 255, not subtract 1.
  for (const char b : bytes) n = (n * 256 + static_cast<unsigned char>(b)) % modulus;
  return std::to_string(static_cast<unsigned long long>(n));
}

// Creates the key when it is missing and replaces a value that is not a list, so the reference
// returned is to a list inside the payload.
Json& shapes_list(Json& payload) {
  Json& shapes = payload["shapes"];
  if (!shapes.is_array()) shapes = Json::array();
  return shapes;
}

}  // namespace payloads

// The reference points into `record` or to a shared null, so the record must outlive it. Since
// null is not a mapping, calls can be nested: a shape without "style" gives null for its "tag"
// too.
const Json& record_field(const Json& record, const std::string& key) {
  static const Json null_value;
  if (!record.is_object()) return null_value;
  const auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

std::string shape_id(const Json& shape) {
  return trim(to_text(record_field(shape, "id")));
}

std::string shape_tag(const Json& shape) {
  return payloads::folded(record_field(record_field(shape, "style"), "tag"));
}

// Returns a copy. A style that is missing or not a mapping becomes an empty object, so callers can
// read fields from it without a check.
Json shape_style(const Json& shape) {
  const Json& style = record_field(shape, "style");
  return style.is_object() ? style : Json::object();
}

// The tag is trimmed and lowered before the comparison, so " Trade_SLTP " is matched as well.
bool is_managed_trade_overlay_shape(const Json& shape) {
  if (!shape.is_object()) return false;
  const std::string tag = shape_tag(shape);
  return std::any_of(std::begin(MANAGED_TRADE_TAGS), std::end(MANAGED_TRADE_TAGS),
                     [&](const char* t) { return tag == t; });
}

bool is_auto_rr_shape(const Json& shape) {
  return shape.is_object() && payloads::folded(record_field(shape, "type")) == "rr" &&
         shape_tag(shape) == "auto_rr_snapshot";
}

// Negative numbers pass through unchanged, unlike in `normalize_owner_idx`. With default 3, null
// and blank text both give 3; with a null default they give 0.
long long normalize_owner_index(const Json& value, const Json& default_owner) {
  const long long fallback = to_whole_int(default_owner).value_or(0);
  if (value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty())) {
    return fallback;
  }
  return to_whole_int(value).value_or(fallback);
}

long long payload_version(const Json& payload, long long fallback) {
  const long long v = to_int_or(record_field(payload, "v"), 0);
  return v == 0 ? fallback : v;
}

// Blank or unreadable text and JSON that is not an object give the empty payload. An object keeps
// its other keys and gets no "v" if it had none: {"a":1} becomes {"a":1,"shapes":[]}.
Json parse_drawings_payload(std::string_view text) {
  std::optional<Json> parsed = trim(text).empty() ? std::nullopt : parse_json(text);
  if (!parsed || !parsed->is_object()) return Json{{"v", 2}, {"shapes", Json::array()}};
  payloads::shapes_list(*parsed);
  return std::move(*parsed);
}

std::string dump_drawings_payload(const Json& payload) {
  // Text that is not UTF-8 cannot be written.
  auto text = attempt([&] { return dump_spaced(payload); });
  if (text) return std::move(text.data);
  count_failure("drawings.dump_drawings_payload", text.error);
  return EMPTY_DRAWINGS_JSON;
}

std::string strip_managed_trade_overlays_from_payload(std::string_view text) {
  Json payload = parse_drawings_payload(text);
  const Json& shapes = payload["shapes"];
  // Without an overlay the text goes back exactly as it came, even when it is empty or unreadable.
  if (std::none_of(shapes.begin(), shapes.end(), is_managed_trade_overlay_shape)) {
    return std::string(text);
  }
  Json kept = Json::array();
  for (const Json& s : shapes) {
    // Once the payload is rewritten, entries that are not objects are dropped along with the
    // overlays.
    if (s.is_object() && !is_managed_trade_overlay_shape(s)) kept.push_back(s);
  }
  payload["shapes"] = std::move(kept);
  return dump_drawings_payload(payload);
}

// Changes the shape in place. An id that is not blank is kept, so repeated calls do not rename a
// shape, while `src` is rewritten as a whole number each time.
void ensure_shape_meta(Json& shape, const Json& default_owner, const ShapeIdFactory& id_factory) {
  if (!shape.is_object()) return;
  if (shape_id(shape).empty()) {
    std::string kind = payloads::folded(record_field(shape, "type"));
    if (kind.empty()) kind = "shape";
    std::string id = id_factory ? trim(id_factory(kind)) : std::string();
    // Reached without a factory or after a blank answer from it. A shape of type " Line " gets
    // "line-" and the random number, one without a type gets "shape-" and the number.
    if (id.empty()) id = kind + "-" + payloads::random_id_number();
    shape["id"] = id;
  }
  shape["src"] = normalize_owner_index(record_field(shape, "src"), default_owner);
}

Json normalize_drawings_payload(std::string_view text, const Json& default_owner,
                                const ShapeIdFactory& id_factory) {
  Json payload = parse_drawings_payload(text);
  Json kept = Json::array();
  for (Json& s : payload["shapes"]) {
    // Entries that are not objects cannot carry an id or an owner and are dropped.
    if (!s.is_object()) continue;
    ensure_shape_meta(s, default_owner, id_factory);
    kept.push_back(std::move(s));
  }
  payload["shapes"] = std::move(kept);
  // A missing time stays missing, and null or blank becomes 0. A value that cannot be read as a
  // number is left as it is, so readers of "ts" must still expect one.
  if (payload.contains("ts")) {
    Json& ts = payload["ts"];
    if (ts.is_null() || (ts.is_string() && trim(ts.get<std::string>()).empty())) {
      ts = 0;
    } else if (const auto v = to_int(ts)) {
      ts = *v;
    }
  }
  return payload;
}

namespace payloads {

// Managed overlays are dropped whatever the account. An automatic snapshot needs a non-blank
// active account equal to its own, so a blank one drops them all; without a test, snapshots are
// treated like ordinary shapes.
bool keep_runtime_shape(const Json& s, const std::string& account, const AutoSnapshotTest& is_auto_snapshot) {
  bool keep = !is_managed_trade_overlay_shape(s);
  if (keep && is_auto_snapshot && is_auto_snapshot(s)) {
    keep =
        !account.empty() && account == trim(to_text(record_field(record_field(s, "style"), "account_key")));
  }
  return keep;
}

}  // namespace payloads

// Shares `keep_runtime_shape` with the filter below so that both give the same verdict, and stops
// at the first shape that would go. Entries that are not objects do not count as dropped.
bool runtime_drawings_payload_drops_shapes(const Json& payload, std::string_view active_account_key,
                                           const AutoSnapshotTest& is_auto_snapshot) {
  const std::string account = trim(active_account_key);
  const Json& shapes = record_field(payload, "shapes");
  if (!shapes.is_array()) return false;
  for (const Json& s : shapes)
    if (s.is_object() && !payloads::keep_runtime_shape(s, account, is_auto_snapshot)) return true;
  return false;
}

std::string filter_runtime_drawings_payload_for_active_account(std::string_view text,
                                                               std::string_view active_account_key,
                                                               const AutoSnapshotTest& is_auto_snapshot) {
  Json payload = parse_drawings_payload(text);
  const std::string account = trim(active_account_key);
  Json kept = Json::array();
  bool dropped_shape = false;
  for (const Json& s : payload["shapes"]) {
    if (!s.is_object()) continue;
    if (payloads::keep_runtime_shape(s, account, is_auto_snapshot)) {
      kept.push_back(s);
    } else {
      dropped_shape = true;
    }
  }
  // Skipped non-objects alone do not trigger a rewrite; in that case they stay in the returned
  // text.
  if (!dropped_shape) return std::string(text);
  payload["shapes"] = std::move(kept);
  return dump_drawings_payload(payload);
}

// Shapes of `a` come first and keep their place when `b` repeats them. The result is a new object
// with "v", "shapes" and "ts"; other top-level keys of the inputs are not carried over.
std::string merge_drawings_states(std::string_view a, std::string_view b, std::optional<qint64> time_ms) {
  Json shapes = Json::array();
  std::unordered_set<std::string> seen;
  for (const std::string_view text : {a, b}) {
    const Json payload = parse_drawings_payload(text);
    for (const Json& s : payload["shapes"]) {
      if (s.is_null()) continue;
      // Text that is not UTF-8 cannot be written canonically.
      auto canonical = attempt([&] { return dump_canonical(s); });
      if (!canonical) count_failure("drawings.merge_signature", canonical.error);
      // The whole shape is the signature, not its id: two identical copies become one, but two
      // shapes with the same id and different coordinates both stay. If the canonical text cannot
      // be written, `to_text` stands in for it.
      const std::string signature = canonical ? std::move(canonical.data) : to_text(s);
      if (signature.empty() || !seen.insert(signature).second) continue;
      shapes.push_back(s);
    }
  }
  Json merged{{"v", 2}, {"shapes", std::move(shapes)}};
  merged["ts"] = time_ms ? *time_ms : system_clock().wall_ms();
  auto text = attempt([&] { return dump_spaced(merged); });
  if (text) return std::move(text.data);
  count_failure("drawings.merged_payload", text.error);
  return EMPTY_DRAWINGS_JSON;
}

}  // namespace vantrel
