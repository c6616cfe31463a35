#include "application/workspace/plan_records.h"

#include <algorithm>
#include <limits>
#include <set>

#include "application/workspace/controller.h"
#include "core/value_rules.h"

namespace vantrel {

namespace plan_records_cpp {

// A count stored as missing, 0 or unreadable reads as 0.
long long stored_count(const Json& value) {
  return to_int(value).value_or(0);
}

std::string upper_trimmed(const Json& value) {
  return to_upper(trim(to_text(value)));
}

}  // namespace plan_records_cpp

std::vector<LayoutPlanEntry> layout_plan_entries(const std::vector<Json>& plans) {
  std::vector<LayoutPlanEntry> entries;
  for (const Json& plan : plans) {
    const std::optional<long long> id = to_whole_int(json_member(plan, "id"));
    if (!id) continue;
    entries.push_back({*id, trim(to_text(json_member(plan, "name"))),
                       plan_records_cpp::upper_trimmed(json_member(plan, "layout_code"))});
  }
  return entries;
}

std::string layout_plan_entry_text(const LayoutPlanEntry& plan) {
  const std::string name = plan.name.empty() ? "Plan " + std::to_string(plan.id) : plan.name;
  return name + " (" + plan.code + ")";
}

int reply_chart_count(std::string_view layout_code) {
  // Every offered layout has two charts or more; one slot means not offered.
  const auto [rows, cols] = layout_slots(layout_code);
  const int charts = rows * cols;
  return charts > 1 ? std::min(charts, 8) : 3;
}

std::vector<Json> read_reply_plans(std::string_view text) {
  std::vector<Json> plans;
  std::optional<Json> parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return plans;
  for (Json& entry : *parsed)
    if (entry.is_object()) plans.push_back(std::move(entry));
  return plans;
}

std::optional<long long> reply_plan_id(const Json& record) {
  return to_whole_int(json_member(record, "id"));
}

long long reply_plan_next_id(const std::vector<Json>& plans) {
  long long largest = 0;
  for (const Json& plan : plans) largest = std::max(largest, reply_plan_id(plan).value_or(0));
  if (largest < std::numeric_limits<long long>::max()) return largest + 1;
  // Past the largest id there is no next one: the smallest free id instead.
  std::set<long long> taken;
  for (const Json& plan : plans) taken.insert(reply_plan_id(plan).value_or(0));
  long long id = 1;
  while (taken.count(id)) ++id;
  return id;
}

ReplyPlanStart read_reply_plan_start(const Json& start) {
  ReplyPlanStart out;
  out.mode = to_text(json_member(start, "mode"));
  const long long n = plan_records_cpp::stored_count(json_member(start, "n"));
  out.n = n == 0 ? 1 : n;
  out.datetime = to_text(json_member(start, "datetime"));
  return out;
}

std::optional<ReplyPlanRecord> read_reply_plan(const Json& record) {
  const std::optional<long long> id = reply_plan_id(record);
  if (!id) return std::nullopt;
  ReplyPlanRecord out;
  out.id = *id;
  out.name = to_text(json_member(record, "name"));
  out.updated_at = plan_records_cpp::stored_count(json_member(record, "updated_at"));
  out.chart_count = plan_records_cpp::stored_count(json_member(record, "chart_count"));
  out.kelm_plan_id = to_whole_int(json_member(record, "kelm_plan_id"));
  out.kelm_layout_code = plan_records_cpp::upper_trimmed(json_member(record, "kelm_layout_code"));
  if (const Json& charts = json_member(record, "charts"); charts.is_array()) {
    for (const Json& chart : charts) {
      ReplyPlanChart row{plan_records_cpp::upper_trimmed(json_member(chart, "symbol")),
                         plan_records_cpp::upper_trimmed(json_member(chart, "tf"))};
      if (row.tf.empty()) row.tf = "M1";
      out.charts.push_back(std::move(row));
    }
  }
  out.start = read_reply_plan_start(json_member(record, "start"));
  return out;
}

std::string reply_start_text(const ReplyPlanStart& start) {
  if (start.mode == "all_data") return "All server data";
  if (start.mode == "datetime")
    return start.datetime.empty() ? "From a specific time" : "From " + start.datetime;
  const char* unit = start.mode == "weeks_before" ? "week" : start.mode == "months_before" ? "month" : "day";
  return std::to_string(start.n) + " " + unit + "(s) before";
}

std::optional<std::size_t> reply_plan_layout_entry(const std::vector<LayoutPlanEntry>& plans,
                                                   const ReplyPlanRecord& record) {
  const auto first = [&plans](auto matches) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < plans.size(); ++i)
      if (matches(plans[i])) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> found;
  if (record.kelm_plan_id)
    found = first([&](const LayoutPlanEntry& p) { return p.id == *record.kelm_plan_id; });
  if (!found && !record.kelm_layout_code.empty())
    found = first([&](const LayoutPlanEntry& p) { return p.code == record.kelm_layout_code; });
  const long long count = record.chart_count == 0 ? 3 : record.chart_count;
  if (!found) found = first([&](const LayoutPlanEntry& p) { return reply_chart_count(p.code) == count; });
  return found;
}

}  // namespace vantrel
