/*
 * Works out a commission per lot from deal rows and keeps such a figure in a scope's symbol rows.
 * The derivation reads only its arguments, while the lookup and the setter share the cache's rows,
 * which both first re-key in upper case so that names compare equal. Both prefer the broker's name
 * to the plain symbol. The setter edits a copy of the scope's rows, and the cache sees the change
 * only through the final merge.
 */
#include "application/trading_runtime/local_meta_commission.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json_object_writer.h"
#include "core/value_rules.h"

namespace vantrel {

namespace local_meta_commission_cpp {

// The sign is dropped, so a charge booked as -3.5 counts as 3.5. A missing or unreadable value
// becomes 0.0, which callers take as nothing to use.
double magnitude(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) return 0.0;
  const std::optional<double> number = to_finite(*it);
  return number ? std::fabs(*number) : 0.0;
}

double deal_volume(const Json& row) {
  for (const char* key : {"volume", "volume_current", "volume_initial"}) {
    const double volume = magnitude(row, key);
    if (volume != 0.0) return volume;
  }
  return 0.0;
}

double deal_time(const Json& row) {
  const double msc = to_finite(row.value("time_msc", Json())).value_or(0.0);
  // Milliseconds become seconds so that both fields compare on one scale: 1500 gives 1.5. A deal
  // with neither time gets 0 and ranks oldest.
  if (msc > 0) return msc / 1000.0;
  const double seconds = to_finite(row.value("time", Json())).value_or(0.0);
  return seconds > 0 ? seconds : 0.0;
}

std::string position_key(const Json& row) {
  for (const char* field : {"position_id", "position"}) {
    const auto it = row.find(field);
    if (it == row.end() || it->is_null()) continue;
    const std::string key = trim(text_of(row, field));
    // Zero means no position, also when it is written as 0.0. An id that to_finite cannot read
    // stays a valid key, since an empty optional never equals 0.0. An empty result makes the deal
    // count by itself.
    if (key.empty() || key == "0" || to_finite(*it) == 0.0) continue;
    return key;
  }
  return {};
}

bool usable(double value) {
  return std::isfinite(value) && value > 0;
}

struct Candidate {
  double time = 0;
  double per_lot = 0;
};

// Upper-case, stripped, without blanks or repeats.
std::vector<std::string> candidates(std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (std::string_view name : names) {
    std::string key = to_upper(trim(name));
    if (!key.empty() && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
  return out;
}

Json rows_by_upper_key(const Json& rows) {
  Json out = Json::object();
  if (!rows.is_object()) return out;
  JsonObjectWriter upper(out);  // a scope's rows, without a search per row
  for (auto it = rows.begin(); it != rows.end(); ++it)
    if (it.value().is_object()) upper[to_upper(trim(it.key()))] = it.value();
  return out;
}

}  // namespace local_meta_commission_cpp

using namespace local_meta_commission_cpp;

double local_meta_commission_per_lot_from_history_rows(const Json& rows, std::string_view symbol) {
  if (!rows.is_array()) return 0.0;
  const std::string filter = to_upper(trim(symbol));
  struct Bucket {
    double commission = 0;
    double volume = 0;
    double time = 0;
  };
  std::vector<std::pair<std::string, Bucket>> buckets;  // in order of their first deal
  std::vector<Candidate> loose;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const std::string row_symbol = to_upper(trim(text_of(row, "symbol")));
    if (!row_symbol.empty() && !filter.empty() && row_symbol != filter) continue;
    const double volume = deal_volume(row);
    const double commission = magnitude(row, "commission");
    // Dropped before grouping, so a deal without commission neither moves its position's time nor
    // enlarges its volume.
    if (!usable(volume) || !usable(commission)) continue;
    const double time = deal_time(row);
    const std::string key = position_key(row);
    if (key.empty()) {
      loose.push_back({time, commission / volume});
      continue;
    }
    auto it = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) { return b.first == key; });
    if (it == buckets.end()) it = buckets.insert(buckets.end(), {key, Bucket{}});
    it->second.commission += commission;
    // Opening and closing deals can repeat the same lots, so the largest volume is taken, not the
    // sum: two deals of 1 lot at 3.5 each give 7.0 / 1 = 7.0 per lot, where a summed volume would
    // give 3.5.
    it->second.volume = std::max(it->second.volume, volume);
    it->second.time = std::max(it->second.time, time);
  }
  std::vector<Candidate> all;
  for (const auto& [key, bucket] : buckets)
    if (usable(bucket.commission) && usable(bucket.volume))
      all.push_back({bucket.time, bucket.commission / bucket.volume});
  all.insert(all.end(), loose.begin(), loose.end());
  std::optional<Candidate> best;
  for (const Candidate& candidate : all) {
    if (!usable(candidate.per_lot)) continue;
    // Strictly newer, so on equal times the first entry stays: positions in order of their first
    // deal, then the single deals.
    if (!best || candidate.time > best->time) best = candidate;
  }
  return best ? best->per_lot : 0.0;
}

CommissionPerLot local_meta_symbol_commission_cache_lookup(SymbolMetadataCache& cache,
                                                           const std::string& scope_key,
                                                           const std::string& symbol,
                                                           const std::string& broker_symbol) {
  if (trim(scope_key).empty()) return {};
  const Json rows = rows_by_upper_key(cache.rows_for_scope(scope_key));
  for (const std::string& name : candidates({broker_symbol, symbol})) {
    const auto row = rows.find(name);
    if (row == rows.end()) continue;
    // Only object rows survive the re-keying, so value() cannot meet a type it throws on.
    const std::optional<double> value = to_finite(row->value("commission_per_lot", Json()));
    // An unusable figure does not end the search; the next name's row is still tried.
    if (!value || *value <= 0) continue;
    std::string source = trim(text_of(*row, "commission_source"));
    return {*value, source.empty() ? std::string(LOCAL_META_COMMISSION_SOURCE_METADATA) : source};
  }
  return {};
}

void set_local_meta_symbol_commission_metadata(SymbolMetadataCache& cache, const Clock& clock,
                                               const std::string& scope_key, const std::string& symbol,
                                               const std::string& broker_symbol, double commission_per_lot,
                                               const std::string& source) {
  const double commission = std::fabs(commission_per_lot);
  // Zero, NaN and infinity leave the cache untouched, so a derivation that found nothing does not
  // overwrite a known figure.
  if (trim(scope_key).empty() || !usable(commission)) return;
  const std::string system = to_upper(trim(symbol));
  std::string broker = trim(broker_symbol);
  if (broker.empty()) broker = system;
  if (system.empty() && broker.empty()) return;

  Json rows = rows_by_upper_key(cache.rows_for_scope(scope_key));
  const std::vector<std::string> names = candidates({broker, system});
  std::vector<std::string> targets;
  for (const std::string& name : names)
    if (rows.contains(name)) targets.push_back(name);
  // Rows that exist under either name are all updated; only when there is none is a single row
  // made, under the broker's name.
  if (targets.empty()) targets.push_back(to_upper(broker.empty() ? system : broker));

  // One of the two names is non-blank here, so names is not empty. The copy is taken before the
  // loop and so carries none of the values written there.
  const Json first = rows.contains(names.front()) ? rows[names.front()] : Json::object();
  for (const std::string& target : targets) {
    Json row = rows.contains(target) ? rows[target] : Json::object();
    if (row.empty()) row = first;
    // Symbol and name are filled only when blank; the fields after them are overwritten on each
    // call.
    if (trim(text_of(row, "symbol")).empty()) row["symbol"] = target;
    if (trim(text_of(row, "name")).empty()) row["name"] = broker.empty() ? target : broker;
    row["broker_symbol"] = broker;
    row["commission_broker_symbol"] = broker;
    row["commission_system_symbol"] = system;
    row["commission_per_lot"] = commission;
    row["commission_source"] =
        trim(source).empty() ? std::string(LOCAL_META_COMMISSION_SOURCE_METADATA) : source;
    row["commission_updated_at"] = clock.wall_ms() / 1000;
    row["commission_account_key"] = scope_key;
    rows[target] = std::move(row);
  }
  (void)cache.merge(scope_key, rows);
}

}  // namespace vantrel
