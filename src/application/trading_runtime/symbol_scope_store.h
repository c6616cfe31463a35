#pragma once
// What each symbol scope keeps in the store's app state: the account's own
// symbol list with the signature of the source it came from, the scope's
// favourites, and the symbol metadata rows merged per scope. A Darid-Izor
// scope keeps the broker's letter case and at most 300 symbols; every other
// scope is upper case. Unreadable or wrong-kind entries read as empty; a
// failed write keeps what was stored.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* STATE_KEY_CHART_SYMBOL_FAVORITES = "vantrel.symbol_favorites.v1";
inline constexpr const char* STATE_KEY_TRADE_ACCOUNT_FAVORITES = "trade_accounts.favorites";
inline constexpr const char* STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE = "trade_accounts.symbols_cache";
inline constexpr const char* STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO = "trade_accounts.symbols_cache_info";
inline constexpr const char* STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE =
    "trade_accounts.symbol_metadata_cache";

class CandleStore;
class Clock;
struct SelectedTradeAccount;

// The signature of a Darid-Izor context ({account_id, account_number, login,
// server_name, server, terminal_path}): the compact array [id, number,
// server, terminal], or empty when no context is active or it names neither
// a terminal nor an account number.
std::string local_meta_symbol_cache_signature(const Json& context);

// Called once per row by the loops a background merge or encoding runs, so
// that they can yield the processor now and then; empty: never called.
using MetadataRowTick = std::function<void()>;

// The most rows a scope's metadata entry holds. A Darid-Izor scope keeps
// its selection's (at most 300); more come only from another hand (an
// imported settings archive can carry any number), and are read up to this
// many, so that no merge or read of one scope costs more than its share.
inline constexpr std::size_t SYMBOL_METADATA_SCOPE_ROW_LIMIT = 10000;

// Symbol to row, each row keyed by its upper-case symbol with "symbol",
// "name" and "broker_symbol" filled, from the first `limit` rows that have a
// symbol; anything but a mapping gives none.
Json normalize_symbol_metadata_rows(const Json& metadata, const MetadataRowTick& tick = {},
                                    std::size_t limit = SYMBOL_METADATA_SCOPE_ROW_LIMIT);
// The rows of a metadata cache entry in either of its forms.
Json symbol_metadata_entry_rows(const Json& entry);
// An entry of more rows than a scope holds, in either form, cut to its
// first SYMBOL_METADATA_SCOPE_ROW_LIMIT rows in the form a merge writes
// them; whether it was. A smaller entry is left as it is.
bool bound_symbol_metadata_entry(Json& entry);

enum class MetadataMerge { refused, unchanged, changed };

class SymbolScopeStore {
 public:
  // `local_meta_signature` answers the signature of the Darid-Izor context
  // active now (empty: none); `selection` the window's selected account.
  SymbolScopeStore(CandleStore& store, std::function<std::string()> local_meta_signature,
                   std::function<SelectedTradeAccount()> selection, const Clock* clock = nullptr);

  // A Darid-Izor scope: the active Darid-Izor signature; else the scope key.
  std::string scope_signature(const std::string& scope_key) const;
  // False only when the recorded and the current signature both exist and differ.
  bool symbol_cache_signature_matches(const std::string& scope_key) const;
  bool set_symbol_cache_info_for_scope(const std::string& scope_key);

  // The account's symbol list: empty for an id of 0 or less, a stale
  // signature, or a Darid-Izor list over the limit.
  std::vector<std::string> cached_symbols_for_account(long long account_id,
                                                      std::string_view storage_key = {}) const;
  // Whether an entry of the metadata (symbol to row) names one of those
  // symbols, matched as selected_metadata() matches them; false without a list.
  bool cached_symbols_select_any(long long account_id, std::string_view storage_key,
                                 const Json& metadata) const;
  // Normalised (a Darid-Izor list cut to the limit) and recorded with the
  // current signature; whether it was stored. An id of 0 or less stores nothing.
  bool set_cached_symbols_for_account(long long account_id, const Json& symbols,
                                      std::string_view storage_key = {});

  // The scope's favourites; the data-only scope adopts the older chart
  // favourites once when it has none of its own.
  std::vector<std::string> favorites_for_scope(const std::string& scope_key);
  bool set_favorites_for_scope(const std::string& scope_key, const Json& favorites);

  // The favourites of an account by its id: under its storage key, else,
  // only without an explicit key, under the older bare id. An id of 0 or
  // less has none and stores nothing.
  std::vector<std::string> favorites_for_account(long long account_id, std::string_view storage_key = {}) const;
  bool set_favorites_for_account(long long account_id, const Json& favorites, std::string_view storage_key = {});

  // The older chart favourites, upper case; saving them also makes them the
  // data-only scope's favourites.
  std::vector<std::string> chart_symbol_favorites() const;
  bool set_chart_symbol_favorites(const Json& favorites);

  // The scope's rows (symbol to row), empty when stored under another signature.
  Json symbol_metadata_for_scope(const std::string& scope_key,
                                 std::optional<std::string> signature = std::nullopt) const;
  // Merges the rows into the scope's entry: a Darid-Izor scope keeps only the
  // rows of the account's symbols (refusing more than 300 rows when it has
  // none), and commissions learned before survive a row that lacks one.
  // Whether the entry now holds them.
  bool merge_symbol_metadata_for_scope(const std::string& scope_key, const Json& metadata,
                                       std::optional<std::string> signature = std::nullopt);
  // The same merge into a map of scope entries held by the caller; the
  // entry is replaced only on `changed`. No store write.
  MetadataMerge merge_symbol_metadata_into(Json& map, const std::string& scope_key, const Json& metadata,
                                           const std::optional<std::string>& signature,
                                           const MetadataRowTick& tick = {}) const;

 private:
  struct Selection;
  std::shared_ptr<const Selection> cached_selection(long long account_id, std::string_view storage_key) const;
  std::string storage_key_for(long long account_id, std::string_view storage_key) const;
  Json read_map(const char* key) const;
  bool write_map(const char* key, const Json& map, bool compact);

  CandleStore& store_;
  std::function<std::string()> local_meta_signature_;
  std::function<SelectedTradeAccount()> selection_;
  const Clock& clock_;
  // The last list read, with everything it was made from: feed snapshots ask
  // for it on every schedule, and parsing it again costs most of that call.
  struct SelectionMemo;
  std::shared_ptr<SelectionMemo> selection_memo_;
};

}  // namespace vantrel
