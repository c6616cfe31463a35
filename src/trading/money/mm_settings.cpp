/*
 * Turns the stored settings text into a flat payload in one pass: the text is parsed, the risk
 * mode picks one row of the `risk` object, and the fields are then read through a lookup that
 * tolerates missing or wrongly shaped parents. Text that is blank, unparsable or not an object
 * takes the same path as an empty record, so the payload has the same keys either way. The nested
 * rows are references into the local record, which must stay unchanged while the payload is built.
 */
#include "trading/money/mm_settings.h"

#include <algorithm>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace mm_settings_cpp {

// Returns a reference into `object` or to one shared empty object, so lookups can be chained; the
// argument must outlive the result and so must not be a temporary.
const Json& mm_settings_member(const Json& object, const char* key) {
  static const Json empty = Json::object();
  if (!object.is_object()) return empty;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : empty;
}

// A cap is 50 unless the record holds a number; a stored 0 is the user's choice.
double mm_settings_cap(const Json& controls, const char* key) {
  return _safe_float(controls.value(key, Json()), 50.0);
}

}  // namespace mm_settings_cpp

Json money_management_payload_from_text(std::string_view record_text) {
  using namespace mm_settings_cpp;
  Json record = Json::object();
  if (!trimmed(record_text).empty()) {
    std::optional<Json> parsed = parse_json(record_text);
    if (parsed && parsed->is_object()) record = std::move(*parsed);
  }

  std::string mode = "fixed";
  if (record.contains("risk_mode") && !record.at("risk_mode").is_null())
    mode = to_lower(trim(to_text(record.at("risk_mode"))));
  if (mode != "fixed" && mode != "percent") mode = "fixed";
  const Json& row = mm_settings_member(mm_settings_member(record, "risk"), mode.c_str());
  const Json& controls = mm_settings_member(record, "risk_controls");
  const Json& defaults = mm_settings_member(record, "defaults");
  const Json& trail_entry = mm_settings_member(defaults, "trail");
  // An absent, non-object or empty `trail` entry gives way to `risk_free` as a whole; the two are
  // not merged key by key.
  const Json& trail = trail_entry.empty() ? mm_settings_member(defaults, "risk_free") : trail_entry;
  const Json& default_tp = mm_settings_member(defaults, "default_tp");
  const Json& auto_rr = mm_settings_member(defaults, "auto_rr");

  long long candles = _safe_int(auto_rr.value("candles", Json()), 3);
  // A stored 0 becomes the default 3, while a negative count is raised to 1 by the next step.
  if (candles == 0) candles = 3;
  candles = std::max<long long>(1, candles);

  Json payload = Json::object();
  payload["risk_mode"] = mode;
  payload["risk_value"] = _safe_float(row.value("value", Json()), 0.0);
  payload["boost_pct"] = _safe_float(row.value("boost", Json()), 0.0);
  payload["lot_risk"] = _safe_float(row.value("lot_risk", Json()), 0.0);
  payload["min_lot_loss_cap_pct"] = mm_settings_cap(controls, "min_lot_loss_cap_pct");
  payload["lot_002_upgrade_cap_pct"] = mm_settings_cap(controls, "lot_002_upgrade_cap_pct");
  payload["auto_exit_enabled"] = false;
  payload["auto_exit_round_mode"] = "round_high";
  payload["auto_exit_rows"] = Json::array();
  payload["trail_enabled"] = truthy(trail.value("enabled", Json(false)));
  payload["trail_value"] = _safe_float(trail.value("value", Json()), 0.0);
  payload["default_tp_enabled"] = truthy(default_tp.value("enabled", Json(false)));
  payload["default_tp_value"] = _safe_float(default_tp.value("value", Json()), 0.0);
  // Unlike the other switches, this one is on when its key is absent.
  payload["auto_rr_enabled"] = auto_rr.contains("enabled") ? truthy(auto_rr.at("enabled")) : true;
  payload["auto_rr_candles"] = candles;
  payload["auto_rr_remove_after_close"] = true;
  return payload;
}

}  // namespace vantrel
