#include "application/workspace/chart_symbol_metadata.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace chart_symbol_metadata_cpp {

double number_of(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) return 0.0;
  const std::optional<double> n = to_finite(*it);
  return n ? *n : 0.0;
}

double first_nonzero(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const double v = number_of(row, key); v != 0.0) return v;
  }
  return 0.0;
}

std::string without_trailing_slashes(std::string text) {
  text = trim(text);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

Json row_from_terminal(const Json& terminal, const std::string& chart_symbol,
                       const std::string& broker_symbol, std::string_view source) {
  const std::optional<long long> digits = to_whole_int(terminal.value("digits", Json()));
  const double point = number_of(terminal, "point");
  if (!digits || *digits <= 0 || point <= 0) return Json();
  const double tick_size = first_nonzero(terminal, {"trade_tick_size", "tick_size", "point"});
  const double tick_value = first_nonzero(
      terminal, {"trade_tick_value", "tick_value", "trade_tick_value_profit", "trade_tick_value_loss"});
  double point_value = first_nonzero(terminal, {"point_value_usd", "point_value"});
  // The ratio first: a point equal to the tick size then gives the tick value exactly.
  if (point_value <= 0) point_value = tick_size != 0.0 ? tick_value * (point / tick_size) : 0.0;
  Json row = {{"symbol", chart_symbol},
              {"broker_symbol", broker_symbol},
              {"digits", *digits},
              {"point", point},
              {"tick_size", tick_size},
              {"trade_tick_size", tick_size},
              {"tick_value", tick_value},
              {"trade_tick_value", tick_value},
              {"trade_contract_size", number_of(terminal, "trade_contract_size")},
              {"point_value_usd", point_value},
              {"volume_min", first_nonzero(terminal, {"volume_min", "volume_min_lots"})},
              {"volume_max", first_nonzero(terminal, {"volume_max", "volume_max_lots"})},
              {"volume_step", first_nonzero(terminal, {"volume_step", "volume_step_lots"})},
              {"metadata_source", std::string(source.empty() ? LOCAL_META_METADATA_SOURCE : source)}};
  const double commission = number_of(terminal, "commission_per_lot");
  if (commission > 0) {
    row["commission_per_lot"] = commission;
    for (const char* key : {"commission_source", "commission_updated_at", "commission_account_key",
                            "commission_system_symbol", "commission_broker_symbol"}) {
      const auto it = terminal.find(key);
      if (it != terminal.end() && !it->is_null() &&
          !(it->is_string() && it->get_ref<const std::string&>().empty()))
        row[key] = *it;
    }
  }
  return row;
}

}  // namespace chart_symbol_metadata_cpp

std::vector<std::string> local_meta_metadata_candidates(const std::string& chart_symbol,
                                                        const std::string& resolved_trade_symbol,
                                                        const std::string& mapped_symbol) {
  std::vector<std::string> out;
  for (const std::string* text : {&resolved_trade_symbol, &mapped_symbol, &chart_symbol}) {
    const std::string symbol = to_upper(trim(*text));
    if (!symbol.empty() && std::find(out.begin(), out.end(), symbol) == out.end()) out.push_back(symbol);
  }
  return out;
}

Json local_meta_symbol_metadata_row_for(const Json& metadata, const std::string& chart_symbol,
                                        const std::vector<std::string>& candidates, std::string_view source) {
  const std::string symbol = to_upper(trim(chart_symbol));
  if (symbol.empty() || !metadata.is_object()) return Json::object();
  for (const std::string& candidate : candidates) {
    const auto it = metadata.find(candidate);
    if (it == metadata.end() || !it->is_object()) continue;
    Json row = chart_symbol_metadata_cpp::row_from_terminal(*it, symbol, candidate, source);
    if (row.is_object()) return row;
  }
  return Json::object();
}

const Json* LocalMetaRuntimeMetadataCache::find(const std::string& scope, const void* feed,
                                                qint64 revision) const {
  for (const Entry& entry : entries_) {
    if (entry.scope == scope)
      return entry.feed == feed && entry.revision == revision ? &entry.metadata : nullptr;
  }
  return nullptr;
}

void LocalMetaRuntimeMetadataCache::store(const std::string& scope, const void* feed, qint64 revision,
                                          Json metadata) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.scope == scope; });
  entries_.push_back(Entry{scope, feed, revision, std::move(metadata)});
  while (entries_.size() > LOCAL_META_RUNTIME_METADATA_SCOPES) {
    const auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& entry) { return entry.scope != scope; });
    if (oldest == entries_.end()) break;
    entries_.erase(oldest);
  }
}

void LocalMetaRuntimeMetadataCache::forget(const std::string& scope) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.scope == scope; });
}

std::vector<std::string> LocalMetaRuntimeMetadataCache::scopes() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) out.push_back(entry.scope);
  return out;
}

Json local_meta_chart_symbol_metadata(LocalMetaRuntimeMetadataCache& cache,
                                      const LocalMetaMetadataLookup& lookup) {
  if (lookup.display_symbol.empty()) return Json::object();
  qint64 revision = -1;
  Json fresh;
  const Json* metadata = nullptr;  // never copied: a terminal's metadata holds hundreds of rows
  if (lookup.feed) {
    if (!capture("chart_symbol_metadata.revision", [&] { revision = lookup.feed->metadata_revision(); }))
      revision = -1;
    metadata = revision >= 0 ? cache.find(lookup.scope_key, lookup.feed, revision) : nullptr;
    if (!metadata) {
      std::pair<qint64, Json> snapshot{-1, Json()};
      if (!capture("chart_symbol_metadata.snapshot", [&] { snapshot = lookup.feed->metadata_snapshot(); }))
        snapshot = {-1, Json()};
      revision = snapshot.first;
      fresh = std::move(snapshot.second);
      metadata = &fresh;
      if (revision >= 0 && fresh.is_object()) {
        cache.store(lookup.scope_key, lookup.feed, revision, std::move(fresh));
        metadata = cache.find(lookup.scope_key, lookup.feed, revision);
      }
    }
  }
  if (metadata && metadata->is_object() && !metadata->empty()) {
    if (revision >= 0 && lookup.persist)
      capture("chart_symbol_metadata.persist", [&] { lookup.persist(*metadata, revision); });
    Json row = local_meta_symbol_metadata_row_for(*metadata, lookup.display_symbol, lookup.candidates);
    if (!row.empty()) return row;
  }
  Json persisted;
  if (lookup.persisted) capture("chart_symbol_metadata.persisted", [&] { persisted = lookup.persisted(); });
  return local_meta_symbol_metadata_row_for(persisted, lookup.display_symbol, lookup.candidates,
                                            LOCAL_META_METADATA_CACHE_SOURCE);
}

Json server_chart_symbol_metadata(CandleStore& store, const std::string& display_symbol,
                                  const std::string& api_base) {
  using chart_symbol_metadata_cpp::without_trailing_slashes;
  const std::string symbol = to_upper(trim(display_symbol));
  const std::string base = without_trailing_slashes(api_base);
  if (symbol.empty() || base.empty()) return Json::object();
  const std::string synced = without_trailing_slashes(store.get_state(STATE_KEY_CHART_METADATA_SYNC_BASE));
  const std::string status = to_lower(trim(store.get_state(STATE_KEY_CHART_METADATA_SYNC_STATUS)));
  if ((synced.empty() || synced != base) && status.rfind("fallback:", 0) != 0) return Json::object();
  const Result<std::optional<Json>> row = store.get_chart_symbol_metadata(symbol);
  if (!row || !row.data || !row.data->is_object()) return Json::object();
  const Json& found = *row.data;
  const std::optional<long long> digits = to_whole_int(found.value("digits", Json()));
  const double point = chart_symbol_metadata_cpp::number_of(found, "point");
  const auto point_value = found.find("point_value_usd");
  if (!digits || *digits <= 0 || point <= 0 || point_value == found.end() || point_value->is_null() ||
      (point_value->is_string() && point_value->get_ref<const std::string&>().empty()))
    return Json::object();
  return found;
}

}  // namespace vantrel
