#include "application/workspace/storage_cache_reset.h"

#include <cmath>

#include "core/number_text.h"
#include "core/value_rules.h"
#include "infrastructure/storage/candle_query_repository.h"

namespace vantrel {

namespace storage_cache_reset_cpp {

long long count_of(const Json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return 0;
  return to_whole_int(record.at(key)).value_or(0);
}

long long count_or(const Json& record, const Json& fallback, const char* key) {
  if (record.is_object() && record.contains(key)) {
    if (const auto n = to_whole_int(record.at(key))) return *n;
  }
  return count_of(fallback, key);
}

}  // namespace storage_cache_reset_cpp

std::string format_cache_bytes(const Json& size) {
  double value = to_finite(size).value_or(0.0);
  if (!(value > 0)) value = 0;
  static const char* const units[] = {"B", "KB", "MB", "GB"};
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  if (unit == 0) return group_thousands(format_fixed(std::floor(value), 0)) + " B";
  return group_thousands(format_fixed(value, 1)) + " " + units[unit];
}

Json storage_cache_counts(const Json& history_counts, const CandleCacheCounts& candles) {
  using storage_cache_reset_cpp::count_of;
  Json out = Json::object();
  for (const char* key : {"history_files", "history_cache_files", "history_bytes", "history_days",
                          "history_complete_days", "history_indexed_bytes"})
    out[key] = count_of(history_counts, key);
  out["candles"] = candles.candles;
  out["bar_current"] = candles.bar_current;
  out["legacy_total"] = candles.candles + candles.bar_current;
  out["total"] = count_of(out, "history_files") + candles.candles + candles.bar_current;
  return out;
}

std::string storage_cache_reset_question(const Json& counts) {
  using storage_cache_reset_cpp::count_of;
  return "This will delete " + grouped_int(count_of(counts, "history_files")) +
         " history file cache item(s) (" + format_cache_bytes(counts.value("history_bytes", Json(0))) +
         ") and " + grouped_int(count_of(counts, "history_days")) +
         " indexed day row(s).\n\nIt will also clear " + grouped_int(count_of(counts, "legacy_total")) +
         " legacy candle database record(s), if any.\n\nAll charts will reload and request history from the "
         "DP "
         "again.\n\nDo you want to continue?";
}

std::string storage_cache_reset_done(const Json& deleted, const Json& asked) {
  using storage_cache_reset_cpp::count_or;
  return "Deleted " + grouped_int(count_or(deleted, asked, "history_files")) + " history cache file(s), " +
         grouped_int(count_or(deleted, asked, "history_days")) + " indexed day row(s), and " +
         grouped_int(count_or(deleted, asked, "legacy_total")) +
         " legacy candle record(s). Charts will reload now.";
}

}  // namespace vantrel
