/*
 * Normalises the pair key that identifies a chart session and reads a feed's history payload into
 * a typed reply. The member readers give 0 or empty text for an absent member, so a thin payload
 * still fills the record. A payload that is no object yields a reply with its defaults untouched.
 */
#include "application/chart_loading/models.h"

#include "core/value_rules.h"
#include "domain/bar_json.h"

namespace vantrel::chart_loading {

namespace models_cpp {

qint64 int_member(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  return static_cast<qint64>(to_int_or(*it, 0));
}

std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : to_text(*it);
}

}  // namespace models_cpp

PairKey PairKey::make(std::string_view full_symbol, std::string_view timeframe) {
  PairKey key{to_upper(trim(full_symbol)), to_upper(trim(timeframe))};
  // The default applies after trimming, so " m5 " gives M5 and a blank timeframe gives M1. The
  // symbol has no default: a blank one makes empty() true.
  if (key.timeframe.empty()) key.timeframe = "M1";
  return key;
}

HistoryReply HistoryReply::from_json(const Json& payload) {
  using namespace models_cpp;
  HistoryReply reply;
  if (!payload.is_object()) return reply;
  reply.request_id = text_member(payload, "request_id");
  if (reply.request_id.empty()) reply.request_id = text_member(payload, "req_id");
  reply.mode = text_member(payload, "mode");
  reply.source = text_member(payload, "source");
  reply.reason = text_member(payload, "reason");
  if (auto it = payload.find("bars"); it != payload.end()) reply.bars = bars_from_json(*it);
  // Absent and null both leave has_more unset, which is distinct from false, so readers must test
  // for a value first.
  if (auto it = payload.find("has_more"); it != payload.end() && !it->is_null()) reply.has_more = truthy(*it);
  if (auto it = payload.find("server_day_valid"); it != payload.end()) reply.server_day_valid = truthy(*it);
  reply.target_day_start = int_member(payload, "target_day_start");
  reply.target_day_end = int_member(payload, "target_day_end");
  if (auto it = payload.find("server_days"); it != payload.end() && it->is_array()) {
    for (const Json& day : *it) {
      if (!day.is_object()) continue;
      ServerDaySpan span;
      span.start = int_member(day, "start");
      // A start of 0 falls back to the longer key. With neither key the span is still listed with
      // zeros.
      if (span.start == 0) span.start = int_member(day, "server_day_start");
      span.end = int_member(day, "end");
      if (span.end == 0) span.end = int_member(day, "server_day_end");
      reply.server_days.push_back(span);
    }
  }
  return reply;
}

}  // namespace vantrel::chart_loading
