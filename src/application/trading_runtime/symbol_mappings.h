#pragma once
// Per-account symbol mappings: the program's own upper-case system symbols
// against each trade account's broker symbols. Remote and broker accounts
// use the mappings stored per account; Darid-Izor accounts are matched
// exactly, with letter case, against what the terminal reported. The family
// caches read the store once per account and hand out copies; resolution
// works on a snapshot so a poll worker can use it while the GUI thread edits.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

class CandleStore;

// System symbol to broker symbol in the order the resolution walks: the
// store's ascending order, then mappings added later in the order added.
using SymbolMap = std::vector<std::pair<std::string, std::string>>;

// Both sides trimmed and upper-cased, pairs with an empty or equal side dropped.
SymbolMap clean_symbol_map(const SymbolMap& map);
SymbolMap clean_symbol_map(const std::map<std::string, std::string>& map);
// The broker symbol the map gives, empty when none.
std::string mapped_broker_symbol(const SymbolMap& map, std::string_view system_symbol);

// What a Darid-Izor account's broker symbols are matched against, in order:
// the active feed's metadata (empty unless its context is this account),
// the persisted metadata of the account's scope, the cached symbol list.
// Metadata is a mapping of rows by key, or a list of rows.
struct LocalMetaSymbolSources {
  Json feed_metadata = Json::object();
  Json cached_metadata = Json::object();
  std::vector<std::string> cached_symbols;
};

// The sources of an account: the feed's metadata counts only while the
// feed's Darid-Izor context is this account (feed_account_id).
LocalMetaSymbolSources local_meta_symbol_sources(long long account_id, long long feed_account_id,
                                                 const Json& feed_metadata, const Json& cached_metadata,
                                                 std::vector<std::string> cached_symbols);

// The terminal's exact spelling of the request, or the request as given
// when no source yields one unique answer; empty for an empty request.
std::string local_meta_exact_symbol(std::string_view request, const LocalMetaSymbolSources& sources);

// One account's view for resolving: its family, its mapping (remote and
// broker families) and its Darid-Izor sources.
struct AccountSymbolSnapshot {
  long long account_id = 0;       // 0: no account
  std::string family = "remote";  // "remote", "broker" or "darid-izor"
  SymbolMap mapping;
  LocalMetaSymbolSources local_meta;
};

// System symbol (any case) to the broker symbol to send.
std::string resolve_trade_symbol(std::string_view symbol, const AccountSymbolSnapshot& account);
// Broker symbol in a reply to the upper-case system symbol.
std::string resolve_system_symbol(std::string_view broker_symbol, const AccountSymbolSnapshot& account);

// resolve_system_symbol for the many rows of one poll: the mapping is
// indexed once by broker symbol (the first system symbol in map order wins)
// instead of walked for every row.
class SystemSymbolIndex {
 public:
  explicit SystemSymbolIndex(const AccountSymbolSnapshot& account);
  std::string resolve(std::string_view broker_symbol) const;

 private:
  bool mapped_ = false;  // an account of a family with stored mappings
  std::unordered_map<std::string, std::string> system_of_;
};

// The three family caches over the store's mapping tables. A positive whole
// number is an account; anything else is none and reads nothing.
class AccountSymbolMaps {
 public:
  explicit AccountSymbolMaps(CandleStore& store) : store_(store) {}

  // The family's mapping of the account, read once and then from memory.
  SymbolMap family_map(std::string_view family, long long account_id);
  // The broker symbol now stored (upper case), empty when the mapping was
  // cleared or nothing was stored; the Darid-Izor family stores nothing.
  std::string set_mapping(long long account_id, std::string_view system_symbol,
                          std::string_view broker_symbol, std::string_view family);

 private:
  std::map<long long, SymbolMap>* cache_for(std::string_view family);

  CandleStore& store_;
  std::mutex mu_;  // the caches are filled on the GUI thread; a copy may be taken elsewhere
  std::map<long long, SymbolMap> remote_;
  std::map<long long, SymbolMap> broker_;
  std::map<long long, SymbolMap> local_meta_;
};

// "broker", "darid-izor" or "remote" (trimmed, lower case; anything else is "remote").
std::string normalized_mapping_family(std::string_view family);

}  // namespace vantrel
