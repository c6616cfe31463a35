// The stored replay plans ("reply_plans"): the array's records, their table
// texts, the next id a new plan takes and the array written back as the
// dialog writes it, which reads as the same records.
#include <set>

#include "application/workspace/plan_records.h"
#include "core/value_rules.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_replay_plans) {
  using namespace vantrel;
  const std::vector<Json> plans = read_reply_plans(fuzz::text_of(data, size));
  std::set<long long> ids;
  for (const Json& plan : plans) {
    fuzz::check(plan.is_object());
    const std::optional<ReplyPlanRecord> record = read_reply_plan(plan);
    fuzz::check(record.has_value() == reply_plan_id(plan).has_value());
    if (!record) continue;
    ids.insert(record->id);
    fuzz::check(!reply_start_text(record->start).empty());
    fuzz::check(record->start.n != 0);
    for (const ReplyPlanChart& chart : record->charts) fuzz::check(!chart.tf.empty());
  }
  const long long next = reply_plan_next_id(plans);
  fuzz::check(next >= 1 && !ids.count(next));
  Json array = Json::array();
  for (const Json& plan : plans) array.push_back(plan);
  array.push_back(Json{{"id", next}, {"name", "new"}});
  const std::vector<Json> again = read_reply_plans(dump_spaced(array));
  fuzz::check(again.size() == plans.size() + 1);
  for (std::size_t i = 0; i < plans.size(); ++i) fuzz::check(again[i] == plans[i]);
  fuzz::check(reply_plan_id(again.back()) == next);
  return 0;
}
