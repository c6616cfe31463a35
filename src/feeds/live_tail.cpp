/*
 * Reads a feed's JSON bar records into typed bars and collects the runtime identities found beside
 * them; live_tail_from_records runs both readers and then keeps the records themselves.
 */
#include "feeds/live_tail.h"

#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "local_meta/chart_feed_fields.h"

namespace vantrel {

namespace live_tail_cpp {

void collect_identity(const Json& value, std::vector<FeedIdentity>& out) {
  // The epoch field alone decides: a record with an account id but no epoch adds nothing, while
  // two bars with the same identity add it twice.
  if (!value.is_object() || !value.contains(LOCAL_META_RUNTIME_EPOCH_FIELD)) return;
  out.push_back({to_whole_int(value.value(LOCAL_META_RUNTIME_EPOCH_FIELD, Json())),
                 to_whole_int(value.value(LOCAL_META_ACCOUNT_ID_FIELD, Json()))});
}

}  // namespace live_tail_cpp

std::vector<FeedIdentity> feed_identities(const Json& payload) {
  using live_tail_cpp::collect_identity;
  std::vector<FeedIdentity> out;
  if (payload.is_object()) {
    collect_identity(payload, out);
    const auto bars = payload.find("bars");
    if (bars != payload.end() && bars->is_array()) {
      for (const Json& bar : *bars) collect_identity(bar, out);
    }
  } else if (payload.is_array()) {
    for (const Json& bar : payload) collect_identity(bar, out);
  }
  return out;
}

std::vector<Bar> live_bars_from_json(const Json& records) {
  std::vector<Bar> out;
  if (!records.is_array()) return out;
  out.reserve(records.size());
  for (const Json& record : records) {
    auto bar = bar_from_json(record);
    if (!bar) continue;
    // Case and outer blanks do not matter, so " Closed " confirms too; another status leaves the
    // flag as bar_from_json set it.
    if (to_lower(trim(to_text(record.value("status", Json(""))))) == "closed") bar->confirmed = true;
    out.push_back(std::move(*bar));
  }
  return out;
}

LiveTail live_tail_from_records(Json records) {
  LiveTail tail;
  // Both readers need the records intact, so the move comes last.
  tail.bars = live_bars_from_json(records);
  tail.identities = feed_identities(records);
  tail.records = std::move(records);
  return tail;
}

}  // namespace vantrel
