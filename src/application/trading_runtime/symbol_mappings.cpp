/*
 * Turns system symbols into an account's broker symbols and back. Two paths exist: the remote and
 * broker families look the symbol up in a stored map, while darid-izor accounts match the typed
 * text against names already reported, letter case included. AccountSymbolMaps loads a family's
 * rows from the store, cleans them and caches them per account under one mutex. The resolve
 * functions work on a snapshot passed in and touch neither store nor lock; their plain string
 * comparisons rely on the map having been cleaned to upper case first.
 */
#include "application/trading_runtime/symbol_mappings.h"

#include <algorithm>

#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace symbol_mappings_cpp {

// The broker symbol a metadata row names.
std::string row_broker_symbol(const std::string& key, const Json& row) {
  if (row.is_object()) {
    for (const char* field : {"broker_symbol", "name", "symbol"}) {
      // A null or blank field falls through to the next one: a blank "broker_symbol" beside a
      // "name" of "EURUSD.m" gives "EURUSD.m".
      const auto it = row.find(field);
      if (it == row.end() || it->is_null()) continue;
      if (std::string text = trim(to_text(*it)); !text.empty()) return text;
    }
  }
  return trim(key);
}

std::vector<std::string> metadata_names(const Json& metadata) {
  std::vector<std::string> names;
  if (metadata.is_object()) {
    for (const auto& item : metadata.items()) names.push_back(row_broker_symbol(item.key(), item.value()));
  } else if (metadata.is_array()) {
    // List rows have no key to fall back on, so a row without a usable field yields an empty name,
    // which unique_match skips.
    for (const Json& row : metadata) names.push_back(row_broker_symbol({}, row));
  }
  return names;
}

// The request itself when it is a candidate, else the one candidate; empty otherwise.
std::string unique_match(const std::string& request, const std::string& folded,
                         const std::vector<std::string>& names) {
  std::vector<std::string> candidates;
  for (const std::string& name : names) {
    if (name.empty() || case_fold(name) != folded) continue;
    // A name listed twice counts once; otherwise a repeated row would make its own symbol
    // ambiguous.
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) candidates.push_back(name);
  }
  if (std::find(candidates.begin(), candidates.end(), request) != candidates.end()) return request;
  // Spellings that differ only in case are not guessed between: with "EURUSD.m" and "EURUSD.M"
  // listed, the request "eurusd.m" gets an empty answer, while "EURUSD.m" was already returned
  // above.
  return candidates.size() == 1 ? candidates.front() : std::string();
}

}  // namespace symbol_mappings_cpp

using namespace symbol_mappings_cpp;

std::string normalized_mapping_family(std::string_view family) {
  const std::string text = to_lower(trim(family));
  if (text == "broker" || text == "darid-izor") return text;
  return "remote";
}

SymbolMap clean_symbol_map(const SymbolMap& map) {
  SymbolMap out;
  for (const auto& [system, broker] : map) {
    std::string s = to_upper(trim(system));
    std::string b = to_upper(trim(broker));
    if (s.empty() || b.empty() || s == b) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == s; });
    if (it != out.end()) {
      // Keys that meet after upper-casing keep the first one's place and the last one's broker
      // symbol: "EURUSD" to "A", then "eurusd" to "B", leaves the single pair EURUSD to B.
      it->second = std::move(b);
    } else {
      out.emplace_back(std::move(s), std::move(b));
    }
  }
  return out;
}

SymbolMap clean_symbol_map(const std::map<std::string, std::string>& map) {
  return clean_symbol_map(SymbolMap(map.begin(), map.end()));
}

// Only the request is normalised here, so the map's keys must already be trimmed and upper case to
// be found.
std::string mapped_broker_symbol(const SymbolMap& map, std::string_view system_symbol) {
  const std::string key = to_upper(trim(system_symbol));
  for (const auto& [system, broker] : map)
    if (system == key) return broker;
  return {};
}

LocalMetaSymbolSources local_meta_symbol_sources(long long account_id, long long feed_account_id,
                                                 const Json& feed_metadata, const Json& cached_metadata,
                                                 std::vector<std::string> cached_symbols) {
  LocalMetaSymbolSources sources;
  // The positive check matters: without it, account 0 and feed context 0 would compare equal and
  // let the feed's metadata in.
  if (account_id > 0 && feed_account_id == account_id) sources.feed_metadata = feed_metadata;
  if (account_id > 0) sources.cached_metadata = cached_metadata;
  sources.cached_symbols = std::move(cached_symbols);
  return sources;
}

std::string local_meta_exact_symbol(std::string_view request_text, const LocalMetaSymbolSources& sources) {
  const std::string request = trim(request_text);
  if (request.empty()) return {};
  const std::string folded = case_fold(request);
  for (const Json* metadata : {&sources.feed_metadata, &sources.cached_metadata}) {
    // A source with no match or an ambiguous one does not end the search; the next source is
    // asked.
    if (std::string answer = unique_match(request, folded, metadata_names(*metadata)); !answer.empty())
      return answer;
  }
  std::vector<std::string> listed;
  for (const std::string& symbol : sources.cached_symbols) listed.push_back(trim(symbol));
  if (std::string answer = unique_match(request, folded, listed); !answer.empty()) return answer;
  return request;
}

std::string resolve_trade_symbol(std::string_view symbol, const AccountSymbolSnapshot& account) {
  const std::string typed = trim(symbol);
  const std::string system = to_upper(typed);
  if (system.empty()) return {};
  if (account.account_id <= 0) return system;
  // Passes the typed text, not the upper-cased one, because letter case decides between candidates
  // there.
  if (account.family == "darid-izor") return local_meta_exact_symbol(typed, account.local_meta);
  const std::string broker = mapped_broker_symbol(account.mapping, system);
  return broker.empty() ? system : broker;
}

std::string resolve_system_symbol(std::string_view broker_symbol, const AccountSymbolSnapshot& account) {
  const std::string broker = to_upper(trim(broker_symbol));
  if (broker.empty()) return {};
  // Without a stored map there is nothing to reverse, so the answer is just the upper-cased name:
  // "EURUSD.m" becomes "EURUSD.M".
  if (account.account_id <= 0 || account.family == "darid-izor") return broker;
  // The mapping's broker symbols are upper case (clean_symbol_map).
  for (const auto& [system, mapped] : account.mapping)
    if (mapped == broker) return system;
  return broker;
}

SystemSymbolIndex::SystemSymbolIndex(const AccountSymbolSnapshot& account)
    : mapped_(account.account_id > 0 && account.family != "darid-izor") {
  if (!mapped_) return;
  system_of_.reserve(account.mapping.size());
  // try_emplace keeps the first system symbol when two share a broker symbol, the same choice as
  // the forward walk in resolve_system_symbol; overwriting would make the two disagree.
  for (const auto& [system, broker] : account.mapping) system_of_.try_emplace(broker, system);
}

std::string SystemSymbolIndex::resolve(std::string_view broker_symbol) const {
  std::string broker = to_upper(trim(broker_symbol));
  if (broker.empty() || !mapped_) return broker;
  const auto it = system_of_.find(broker);
  return it == system_of_.end() ? broker : it->second;
}

// The pointer leads into a member map, so callers hold mu_ for as long as they use it. It is never
// null, since unknown families land on remote_.
std::map<long long, SymbolMap>* AccountSymbolMaps::cache_for(std::string_view family) {
  const std::string name = normalized_mapping_family(family);
  if (name == "broker") return &broker_;
  if (name == "darid-izor") return &local_meta_;
  return &remote_;
}

SymbolMap AccountSymbolMaps::family_map(std::string_view family, long long account_id) {
  if (account_id <= 0) return {};
  // Held across the store read too, so two threads asking for the same account cannot both load
  // it.
  std::lock_guard lock(mu_);
  auto& cache = *cache_for(family);
  // Cleaning again on the way out drops a pair with equal sides that set_mapping may have put in
  // the cache, such as GOLD to GOLD.
  if (const auto it = cache.find(account_id); it != cache.end()) return clean_symbol_map(it->second);
  const std::string name = normalized_mapping_family(family);
  auto rows = capture("symbol mappings", [&]() -> Result<std::map<std::string, std::string>> {
    if (name == "broker") return store_.list_broker_account_symbol_mappings(account_id);
    if (name == "darid-izor") return store_.list_local_meta_account_symbol_mappings(account_id);
    return store_.list_remote_account_symbol_mappings(account_id);
  });
  SymbolMap cleaned = rows.ok ? clean_symbol_map(rows.data) : SymbolMap{};
  // The empty map of a failed read is kept as well, so later calls return it without reading
  // again.
  cache[account_id] = cleaned;
  return cleaned;
}

std::string AccountSymbolMaps::set_mapping(long long account_id, std::string_view system_symbol,
                                           std::string_view broker_symbol, std::string_view family) {
  const std::string system = to_upper(trim(system_symbol));
  if (account_id <= 0 || system.empty()) return {};
  const std::string broker = to_upper(trim(broker_symbol));
  const std::string name = normalized_mapping_family(family);
  if (name == "darid-izor") return {};
  // The editor reads the current mapping first; reading here too keeps the
  // cached map whole when it did not.
  (void)family_map(name, account_id);
  auto written = capture("symbol mapping", [&]() -> Result<std::string> {
    if (name == "broker") return store_.set_broker_account_symbol_mapping(account_id, system, broker);
    return store_.set_remote_account_symbol_mapping(account_id, system, broker);
  });
  const std::string stored = written.ok ? to_upper(trim(written.data)) : std::string();
  // Locked only now: family_map above takes this same non-recursive mutex, and holding it earlier
  // would deadlock.
  std::lock_guard lock(mu_);
  SymbolMap& map = (*cache_for(name))[account_id];
  auto it = std::find_if(map.begin(), map.end(), [&](const auto& p) { return p.first == system; });
  if (stored.empty()) {
    if (it != map.end()) map.erase(it);
  } else if (it != map.end()) {
    it->second = stored;
  } else {
    // A new pair goes last, so an older system symbol with the same broker symbol still wins the
    // reverse lookup.
    map.emplace_back(system, stored);
  }
  return stored;
}

}  // namespace vantrel
