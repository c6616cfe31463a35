/*
 * Keeps each account scope's symbol list, favourites and symbol metadata as JSON maps in the app
 * state, one state entry per kind, keyed by scope. Writers read a whole map, replace one scope's
 * value and write the map back. Lists are read through a memo of the last selection built, which
 * also decides which metadata rows a Darid-Izor scope keeps. A metadata merge normalises the
 * incoming rows, carries over commissions already learned, and reports refused, unchanged or
 * changed, so that the caller writes only on a change.
 */
#include "application/trading_runtime/symbol_scope_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "application/trading_runtime/symbol_metadata_merge.h"
#include "application/trading_runtime/symbol_scope.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json_object_writer.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/symbol_catalog.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

namespace vantrel {

namespace symbol_scope_store_cpp {

// Copied as a group from a stored row to an incoming one; see carry_commissions().
const char* const COMMISSION_FIELDS[] = {"commission_per_lot",       "commission_source",
                                         "commission_updated_at",    "commission_account_key",
                                         "commission_system_symbol", "commission_broker_symbol"};
const char* const COMMISSION_ALIASES[] = {"symbol", "name", "broker_symbol", "commission_system_symbol",
                                          "commission_broker_symbol"};

// Every merge reads, merges and writes the whole metadata map, so two merges
// never interleave and a commission written by one is not lost to the other.
std::recursive_mutex& metadata_write_lock() {
  // One lock for the whole process rather than one per store object, because different
  // SymbolScopeStore objects can write the same state entry.
  static std::recursive_mutex lock;
  return lock;
}

bool is_local_meta_scope(std::string_view key) {
  return parse_selected_trade_account_state(key).is_local_meta();
}

// The limit binds Darid-Izor scopes only; the lists of other scopes are normalised at any length.
std::vector<std::string> scope_form(std::string_view key, const Json& values, int limit) {
  return is_local_meta_scope(key) ? normalize_symbol_list(values, limit) : normalized_symbol_list(values);
}

std::string data_only_or(const std::string& scope_key) {
  const std::string key = trim(scope_key);
  return key.empty() ? std::string(VANTREL_DATA_ONLY_KEY) : key;
}

// Zero, a negative number or a value that is no finite number counts as no commission known.
bool positive_finite(const Json& value) {
  const std::optional<double> number = to_finite(value);
  return number && *number > 0;
}

// The upper-case names a row answers to: its key and its symbol fields.
std::vector<std::string> aliases(const std::string& key, const Json& row) {
  // The row key comes first, so it is tried before the symbol fields when commissions are matched.
  // There are at most six names, so the linear search for repeats stays cheap.
  std::vector<std::string> out;
  const auto add = [&out](std::string_view text) {
    std::string alias = to_upper(trim(text));
    if (!alias.empty() && std::find(out.begin(), out.end(), alias) == out.end()) out.push_back(alias);
  };
  add(key);
  for (const char* field : COMMISSION_ALIASES) add(text_of(row, field));
  return out;
}

// Commission fields learned for stored rows go to incoming rows without
// their own, matched on any alias.
void carry_commissions(const Json& stored, Json& rows, const MetadataRowTick& tick) {
  // Maps each alias to the commission fields of its stored row. A stored "EURUSD" with broker
  // symbol "EURUSD.m" and a commission of 7 is filed under "EURUSD" and "EURUSD.M", so an incoming
  // row keyed "EURUSD.M" without a commission still receives the 7.
  std::map<std::string, Json> filed;
  for (const auto& [key, row] : stored.items()) {
    if (tick) tick();
    if (!positive_finite(row.value("commission_per_lot", Json()))) continue;
    Json fields = Json::object();
    for (const char* field : COMMISSION_FIELDS) {
      const auto it = row.find(field);
      // Blank fields are left out, because the copy below overwrites and would otherwise wipe a
      // value the incoming row brought.
      if (it == row.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) continue;
      fields[field] = *it;
    }
    // When two stored rows share an alias, the later one takes it.
    for (const std::string& alias : aliases(key, row)) filed[alias] = fields;
  }
  if (filed.empty()) return;
  for (auto& [key, row] : rows.items()) {
    if (tick) tick();
    if (positive_finite(row.value("commission_per_lot", Json()))) continue;
    for (const std::string& alias : aliases(key, row)) {
      const auto found = filed.find(alias);
      if (found == filed.end() || found->second.empty()) continue;
      // The first alias that matches supplies the whole group, so the fields of two stored rows
      // are never mixed in one incoming row.
      for (const auto& [field, value] : found->second.items()) row[field] = value;
      break;
    }
  }
}

// Eight bytes at a time: every field name of every row is asked.
bool all_ascii(std::string_view text) {
  // Every byte is ORed into one word, where the top bit of a non-ASCII byte survives. A name of 11
  // bytes takes one step of eight and three single ones; the mask then tests all eight top bits at
  // once. Empty text counts as ASCII.
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    bits |= word;
  }
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & 0x8080808080808080ULL) == 0;
}

bool trimmable_byte(char c) {
  // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
  // return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// ASCII with nothing for trim to take off either end: such a name is its own
// trimmed form without a round trip through QString.
bool plainly_trimmed(std::string_view text) {
  return !text.empty() && !trimmable_byte(text.front()) && !trimmable_byte(text.back()) && all_ascii(text);
}

bool trims_to_empty(std::string_view text) {
  // Empty text is true here as well. Text with other bytes is left to trim(), since a test of
  // single bytes cannot judge it.
  if (all_ascii(text)) return std::all_of(text.begin(), text.end(), trimmable_byte);
  return trim(text).empty();
}

bool field_names_trimmed(const Json& row) {
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!plainly_trimmed(it.key())) return false;
  return true;
}

// Whether normalising the rows would give them back unchanged, as it does
// for rows this code wrote: keys upper case, field names trimmed, "symbol"
// the key and "name" and "broker_symbol" the broker symbol.
bool rows_already_normal(const Json& rows) {
  // A false answer costs only a normalising pass in merge_entry(), so doubtful rows, such as those
  // with non-ASCII keys, may fail here. A wrong true would let rows that are not normal be
  // compared and matched as they stand.
  if (!rows.is_object()) return false;
  for (const auto& [key, row] : rows.items()) {
    if (!row.is_object() || !plainly_trimmed(key) || to_upper(key) != key || !field_names_trimmed(row))
      return false;
    const auto symbol = row.find("symbol");
    if (symbol == row.end() || !symbol->is_string() || symbol->get_ref<const std::string&>() != key)
      return false;
    // The same choice of broker symbol as in normalize_symbol_metadata_rows(); the two must change
    // together, or rows written by one would fail or wrongly pass here.
    std::string broker = first_text(row, {"broker_symbol", "name", "symbol"});
    if (broker.empty()) broker = key;
    const auto name = row.find("name");
    const auto broker_symbol = row.find("broker_symbol");
    if (name == row.end() || broker_symbol == row.end() || !name->is_string() || !broker_symbol->is_string() ||
        name->get_ref<const std::string&>() != broker || broker_symbol->get_ref<const std::string&>() != broker)
      return false;
  }
  return true;
}

// Sets "symbol", "name", "broker_symbol" and "category", adding those the
// row lacks in that order: one pass over rows of a hundred fields instead
// of a search per field.
void set_symbol_fields(Json& row, std::string symbol, const std::string& broker, std::string category) {
  constexpr std::array<std::string_view, 4> fields = {"symbol", "name", "broker_symbol", "category"};
  const std::array<const std::string*, 4> values = {&symbol, &broker, &broker, &category};
  // The field a name is: their lengths differ, so only one can match.
  const auto field_of = [&](std::string_view name) {
    // Returns fields.size() for any other name. A field added to the list needs a length other
    // than 6, 4, 13 and 8, since the search stops at the first equal length.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (name.size() == fields[i].size()) return name == fields[i] ? i : fields.size();
    return fields.size();
  };
  std::array<bool, 4> found{};
  std::size_t missing = fields.size();
  auto& members = row.get_ref<Json::object_t&>();
  for (auto& [name, value] : members) {
    const std::size_t i = field_of(name);
    // Only the first member of a given name is set and counted, which keeps `missing` equal to the
    // number of fields still to be added.
    if (i == fields.size() || found[i]) continue;
    value = *values[i];
    found[i] = true;
    --missing;
  }
  if (missing == 0) return;
  if (members.capacity() < members.size() + missing) {
    // Growing would copy every member (their keys are const); moving the
    // values into room made once copies only the keys.
    Json::object_t grown;
    grown.reserve(members.size() + missing);
    for (auto& [name, value] : members) grown.emplace_back(name, std::move(value));
    members.swap(grown);
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!found[i]) members.emplace_back(std::string(fields[i]), *values[i]);
}

// normalize_symbol_metadata_rows(selected_metadata(metadata, selection)),
// each row built once, and taken rather than copied from a metadata mapping
// the caller gives up (non-const). Rows with untrimmed field names, or two
// rows for one upper-case symbol, take the two steps as written.
template <class Metadata>
Json selected_normal_rows(Metadata& metadata, const Json& selection, const MetadataRowTick& tick) {
  if (!metadata.is_object()) return Json::object();
  // Symbols are compared case-folded, so a selected "EURUSD" also finds a row keyed "eurusd". An
  // empty selection keeps no row.
  std::unordered_set<std::string> wanted;
  for (const auto& symbol : normalize_symbol_list(selection, LOCAL_META_SYMBOL_LIMIT))
    wanted.insert(case_fold(symbol));
  // First the rows to keep, so that a fallback finds the metadata whole.
  struct Kept {
    // Points to const or non-const Json as Metadata is, which is what lets the second loop move
    // rows out. The pointers stay good because nothing is added to or removed from `metadata`
    // meanwhile.
    decltype(&metadata.begin().value()) value;
    std::string symbol;
    std::string upper;
  };
  std::vector<Kept> kept;
  kept.reserve(std::min(metadata.size(), wanted.size()));
  std::unordered_set<std::string> keys;
  keys.reserve(wanted.size());
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    const Json& value = it.value();
    if (!value.is_object()) continue;
    std::string symbol = trim(it.key());
    // A blank key falls back to the row's "symbol" and then its "name"; a row with none of the
    // three is dropped.
    if (symbol.empty()) symbol = trim(text_of(value, "symbol"));
    if (symbol.empty()) symbol = trim(text_of(value, "name"));
    if (symbol.empty() || !wanted.contains(case_fold(symbol))) continue;
    std::string upper = to_upper(symbol);
    // With rows "eurusd" and "EURUSD" the second insert fails, and the whole mapping goes through
    // the two-step path. Without this check the result would hold "EURUSD" twice, as rows are
    // appended below without a search.
    if (!field_names_trimmed(value) || !keys.insert(upper).second)
      return normalize_symbol_metadata_rows(selected_metadata(metadata, selection), tick);
    kept.push_back({&it.value(), std::move(symbol), std::move(upper)});
  }
  Json out = Json::object();
  auto& rows = out.get_ref<Json::object_t&>();
  // Room for every kept row at once, since a growing member list would copy the rows already
  // built.
  rows.reserve(kept.size());
  for (Kept& k : kept) {
    const Json& value = *k.value;
    // A row keyed "eurusd" with the name "EURUSD.m" and no broker symbol ends up with symbol
    // "EURUSD" and with "EURUSD.m" as both name and broker symbol.
    std::string name = trim(text_of(value, "name"));
    if (name.empty()) name = k.symbol;
    std::string broker = trim(text_of(value, "broker_symbol"));
    if (broker.empty()) broker = name;
    // Name, broker symbol and category must all be read before the row is moved out below, which
    // leaves `value` without its fields.
    std::string category = symbol_category(k.symbol, value);
    Json row;
    if constexpr (std::is_const_v<Metadata>) {
      // With room for the fields set below, which would otherwise copy the row again.
      row = Json::object();
      auto& members = row.get_ref<Json::object_t&>();
      members.reserve(value.size() + 4);
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), it.value());
    } else {
      row = std::move(*k.value);
    }
    // `k.upper` is copied here because it is still needed as the row's key; the move comes
    // afterwards.
    set_symbol_fields(row, k.upper, broker, std::move(category));
    // The key is new (checked above): no search of the rows so far.
    rows.emplace_back(std::move(k.upper), std::move(row));
  }
  // Once per row, as the two steps would.
  if (tick)
    for (std::size_t i = 0; i < rows.size(); ++i) tick();
  return out;
}

// Returns a reference into `entry` or to a shared empty object, so the result must not outlive the
// entry or a change to it. An entry that has a signature but no "symbols" counts as empty, so its
// bookkeeping fields are not taken for symbols.
const Json& entry_rows_in_place(const Json& entry) {
  static const Json empty = Json::object();
  if (!entry.is_object()) return empty;
  const auto symbols = entry.find("symbols");
  if (symbols != entry.end()) return symbols->is_object() ? *symbols : empty;
  if (entry.contains("signature")) return empty;
  return entry;
}

// merge_symbol_metadata_entry(), taking the kept rows from `metadata` when
// it is not const.
template <class Metadata>
MetadataMerge merge_entry(const SymbolScopeStore& scopes, const Clock& clock, const Json* stored_entry,
                          const std::string& scope_key, Metadata& metadata,
                          const std::optional<std::string>& signature, Json& merged,
                          const MetadataRowTick& tick) {
  // The incoming rows replace the stored ones: a stored symbol the snapshot lacks is dropped, and
  // only commissions pass from old rows to new. `merged` is written on `changed` alone.
  const std::string key = trim(scope_key);
  if (key.empty()) return MetadataMerge::refused;
  Json rows;  // at most SYMBOL_METADATA_SCOPE_ROW_LIMIT
  if (is_local_meta_scope(key)) {
    Json selection = Json(
        scopes.cached_symbols_for_account(parse_selected_trade_account_state(key).local_account_id, key));
    // Without a cached list the snapshot serves as its own selection, but only while it fits the
    // symbol limit; a larger one is refused rather than cut.
    if (selection.empty()) {
      if (!metadata.is_object() || static_cast<int>(metadata.size()) > LOCAL_META_SYMBOL_LIMIT)
        return MetadataMerge::refused;
      for (const auto& [symbol, row] : metadata.items()) selection.push_back(symbol);
    }
    rows = selected_normal_rows(metadata, selection, tick);
  } else {
    rows = normalize_symbol_metadata_rows(metadata, tick);
  }
  // Refusing an empty result keeps the stored entry from being replaced by one without rows.
  if (rows.empty()) return MetadataMerge::refused;

  // The entry is read in place: a copy of a full catalog costs more than the merge.
  static const Json none;
  const Json& entry = stored_entry ? *stored_entry : none;
  const Json& stored_rows = entry_rows_in_place(entry);
  Json normalized;
  const Json* stored = &stored_rows;
  // `stored` points at the entry's own rows when they are within the row limit and already normal,
  // else at the normalised copy. Either way there is a tick per row, so a caller that pauses on
  // ticks does so on both paths.
  if (stored_rows.size() <= SYMBOL_METADATA_SCOPE_ROW_LIMIT && rows_already_normal(stored_rows)) {
    if (tick)
      for (std::size_t i = 0; i < stored_rows.size(); ++i) tick();
  } else {
    normalized = normalize_symbol_metadata_rows(stored_rows, tick);
    stored = &normalized;
  }
  // Must come before the comparison below and the store of `rows`: a snapshot without commissions
  // would otherwise look changed and replace the rows that hold them.
  if (!stored->empty()) carry_commissions(*stored, rows, tick);

  // A signature that was passed in is used as it is, even when empty; only an absent one is worked
  // out from the scope.
  const std::string written = signature ? *signature : scopes.scope_signature(key);
  if (entry.is_object()) {
    const auto stored_signature = entry.find("signature");
    const auto stored_symbols = entry.find("symbols");
    // The comparison leaves out "fetched_at", so an identical snapshot neither causes a write nor
    // refreshes that time.
    if (stored_signature != entry.end() && *stored_signature == Json(written) &&
        stored_symbols != entry.end() && *stored_symbols == rows)
      return MetadataMerge::unchanged;
  }
  merged = Json::object();
  merged["signature"] = written;
  // Stored in whole seconds: 1500 ms becomes 1.
  merged["fetched_at"] = clock.wall_ms() / 1000;
  merged["symbols"] = std::move(rows);
  return MetadataMerge::changed;
}

}  // namespace symbol_scope_store_cpp

using namespace symbol_scope_store_cpp;

// The rows of an entry in either form: {"signature", "fetched_at", "symbols"}
// or, older, the symbol map itself.
Json symbol_metadata_entry_rows(const Json& entry) {
  return entry_rows_in_place(entry);
}

// Builds a text that changes when the account or its terminal does. Account id 3, number "1001",
// server "Demo" and terminal "C:\Apps\T1" give [3,"1001","demo","c:/apps/t1"]. Case and slash
// direction in server and path are evened out so that they alone cause no mismatch.
std::string local_meta_symbol_cache_signature(const Json& context) {
  if (!context.is_object()) return {};
  std::string number = trim(text_of(context, "account_number"));
  if (number.empty()) number = trim(text_of(context, "login"));
  std::string server = trim(text_of(context, "server_name"));
  if (server.empty()) server = trim(text_of(context, "server"));
  std::string terminal = to_lower(trim(text_of(context, "terminal_path")));
  std::replace(terminal.begin(), terminal.end(), '\\', '/');
  // A server name alone does not identify an account. The empty signature returned here is read as
  // unknown by the lookups, which then accept what is stored.
  if (terminal.empty() && number.empty()) return {};
  return dump_compact(
      Json::array({to_int_or(context.value("account_id", Json()), 0), number, to_lower(server), terminal}));
}

// Rows and their fields are set through writers: `object[key]` searches the
// object, so filling a catalog of rows that way costs the square of its size.
Json normalize_symbol_metadata_rows(const Json& metadata, const MetadataRowTick& tick, std::size_t limit) {
  Json out = Json::object();
  if (!metadata.is_object()) return out;
  JsonObjectWriter rows(out);
  // The limit counts rows kept, not entries read, so entries skipped below do not use it up.
  for (auto it = metadata.begin(); it != metadata.end() && out.size() < limit; ++it) {
    if (tick) tick();
    const Json& value = it.value();
    if (!value.is_object()) continue;
    const std::string& key = it.key();
    std::string symbol = to_upper(trim(key));
    if (symbol.empty()) symbol = to_upper(trim(first_text(value, {"symbol", "name"})));
    if (symbol.empty()) continue;
    Json row = Json::object();
    // Three more than the row has, for "symbol", "name" and "broker_symbol" in case all are
    // lacking.
    row.get_ref<Json::object_t&>().reserve(value.size() + 3);
    JsonObjectWriter fields(row);
    for (auto field = value.begin(); field != value.end(); ++field) {
      if (plainly_trimmed(field.key())) {
        fields[field.key()] = field.value();
        continue;
      }
      std::string name = trim(field.key());
      // A field whose name is nothing but blanks is dropped.
      if (!name.empty()) fields[std::move(name)] = field.value();
    }
    // Read from `row`, whose field names are trimmed by now, and before "symbol" is overwritten in
    // upper case. Key "EURUSD" with only the symbol "EurUsd" keeps "EurUsd" as broker symbol and
    // gets "EURUSD" as symbol.
    std::string broker = first_text(row, {"broker_symbol", "name", "symbol"});
    // The key is used in its own case, as the upper-case `symbol` would lose the broker's
    // spelling.
    if (broker.empty()) broker = trim(key);
    if (broker.empty()) broker = symbol;
    fields["symbol"] = symbol;
    fields["name"] = broker;
    fields["broker_symbol"] = std::move(broker);
    rows[std::move(symbol)] = std::move(row);
  }
  return out;
}

// Cuts an entry's rows to the row limit and returns whether it had to; an entry within the limit
// is left untouched, whether its rows are normal or not.
bool bound_symbol_metadata_entry(Json& entry) {
  const Json& rows = entry_rows_in_place(entry);
  if (rows.size() <= SYMBOL_METADATA_SCOPE_ROW_LIMIT) return false;
  Json bounded = normalize_symbol_metadata_rows(rows);
  // Equal addresses mean that the entry is itself the symbol map, so it is replaced whole;
  // otherwise only "symbols" is, and signature and time stay. `rows` refers into `entry`, so it
  // must not be used after either assignment.
  if (&rows == &entry) {
    entry = std::move(bounded);
  } else {
    entry["symbols"] = std::move(bounded);
  }
  return true;
}

// An account's symbol list with its case-folded forms, which feed snapshots
// of thousands of names are matched against.
struct SymbolScopeStore::Selection {
  // Together with std::equal_to<> this lets find() take a string_view without building a string.
  // It works because a string and a view of the same text hash alike.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  explicit Selection(std::vector<std::string> list) : symbols(std::move(list)) {
    folded.reserve(symbols.size());
    for (const std::string& symbol : symbols) folded.insert(case_fold(symbol));
  }

  // case_fold(trim(name)) is among the folded symbols; short ASCII names are
  // folded on the stack, without a copy per name.
  bool contains(std::string_view name) const {
    std::size_t first = 0, last = name.size();
    while (first < last && trimmable_byte(name[first])) ++first;
    while (last > first && trimmable_byte(name[last - 1])) --last;
    const std::string_view core = name.substr(first, last - first);
    char buffer[64];
    // Names longer than 64 bytes or with non-ASCII bytes take the general path below. For the
    // others lowering A to Z is the whole case fold: " EURUSD " is looked up as "eurusd".
    if (core.size() <= sizeof buffer && all_ascii(core)) {
      for (std::size_t i = 0; i < core.size(); ++i)
        buffer[i] = core[i] >= 'A' && core[i] <= 'Z' ? static_cast<char>(core[i] - 'A' + 'a') : core[i];
      return folded.find(std::string_view(buffer, core.size())) != folded.end();
    }
    return folded.find(case_fold(trim(name))) != folded.end();
  }

  std::vector<std::string> symbols;
  std::unordered_set<std::string, Hash, std::equal_to<>> folded;
};

// Remembers one selection, the last built, with all the inputs it was made from. `mu` guards both
// members, which must be replaced together.
struct SymbolScopeStore::SelectionMemo {
  struct Inputs {
    long long account_id = 0;
    // Part of the comparison because it can change the result for the same key: only a caller who
    // gave no storage key may get the list filed under the plain account id.
    bool bare_id_fallback = false;
    std::string key;
    std::string signature;
    // The full stored texts are compared, so a change to either entry, by whatever writer, makes
    // the memo miss.
    std::string map_text;
    std::string info_text;
    bool operator==(const Inputs&) const = default;
  };
  std::mutex mu;
  std::optional<Inputs> inputs;
  // Shared and const: a reader can go on using its selection without the lock while another thread
  // puts a new one here.
  std::shared_ptr<const Selection> selection;
};

// A null clock means the system clock. The memo is always created, so cached_selection() uses it
// without a check.
SymbolScopeStore::SymbolScopeStore(CandleStore& store, std::function<std::string()> local_meta_signature,
                                   std::function<SelectedTradeAccount()> selection, const Clock* clock)
    : store_(store),
      local_meta_signature_(std::move(local_meta_signature)),
      selection_(std::move(selection)),
      clock_(clock ? *clock : system_clock()),
      selection_memo_(std::make_shared<SelectionMemo>()) {}

Json SymbolScopeStore::read_map(const char* key) const {
  const std::optional<std::string> text = store_.read_state(key, "{}");
  if (!text) return Json::object();
  return parse_json_object(*text);
}

bool SymbolScopeStore::write_map(const char* key, const Json& map, bool compact) {
  return store_.set_state(key, compact ? dump_compact(map) : dump_spaced(map));
}

std::string SymbolScopeStore::scope_signature(const std::string& scope_key) const {
  // Other scopes are signed with their own canonical key. A Darid-Izor scope asks the callback,
  // and without one its signature stays empty.
  if (!is_local_meta_scope(scope_key)) return selected_symbol_scope_key(scope_key);
  std::string signature;
  (void)capture("SymbolScopeStore.local_meta_signature", [&] {
    if (local_meta_signature_) signature = local_meta_signature_();
  });
  return signature;
}

// Lenient on purpose of the lookup: only two non-empty signatures that differ count as a mismatch.
// A blank scope, a missing record or an unknown signature on either side lets the cached list
// stand.
bool SymbolScopeStore::symbol_cache_signature_matches(const std::string& scope_key) const {
  const std::string key = trim(scope_key);
  if (key.empty()) return true;
  const Json info = read_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO);
  const auto it = info.find(key);
  if (it == info.end() || !it->is_object()) return true;
  const std::string recorded = trim(text_of(*it, "signature"));
  const std::string current = trim(scope_signature(key));
  return recorded.empty() || current.empty() || recorded == current;
}

bool SymbolScopeStore::set_symbol_cache_info_for_scope(const std::string& scope_key) {
  const std::string key = trim(scope_key);
  if (key.empty()) return false;
  Json info = read_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO);
  // Records the signature in force now; symbol_cache_signature_matches() later holds it against
  // the one then current.
  info[key] = Json{{"signature", scope_signature(key)}, {"fetched_at", clock_.wall_ms() / 1000}};
  return write_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO, info, false);
}

std::string SymbolScopeStore::storage_key_for(long long account_id, std::string_view storage_key) const {
  // Stays empty when there is no selection callback; the key then comes from `storage_key` or,
  // failing that, from the account id.
  std::optional<SelectedTradeAccount> selected;
  (void)capture("SymbolScopeStore.selection", [&] {
    if (selection_) selected = selection_();
  });
  return trade_account_scoped_storage_key(account_id, storage_key, selected ? &*selected : nullptr);
}

std::vector<std::string> SymbolScopeStore::cached_symbols_for_account(long long account_id,
                                                                      std::string_view storage_key) const {
  const std::shared_ptr<const Selection> selection = cached_selection(account_id, storage_key);
  return selection ? selection->symbols : std::vector<std::string>();
}

bool SymbolScopeStore::cached_symbols_select_any(long long account_id, std::string_view storage_key,
                                                 const Json& metadata) const {
  if (!metadata.is_object() || metadata.empty()) return false;
  const std::shared_ptr<const Selection> selection = cached_selection(account_id, storage_key);
  // An absent or empty list selects nothing here, whereas merge_entry() then takes the snapshot's
  // own keys as the selection.
  if (!selection || selection->symbols.empty()) return false;
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    const Json& row = it.value();
    if (!row.is_object()) continue;
    // The key, else the row's symbol, else its name (as selected_metadata() reads an entry).
    if (!trims_to_empty(it.key())) {
      // A row with a non-blank key is judged by that key alone; its "symbol" and "name" are not
      // tried when the key misses.
      if (selection->contains(it.key())) return true;
      continue;
    }
    std::string symbol = trim(text_of(row, "symbol"));
    if (symbol.empty()) symbol = trim(text_of(row, "name"));
    if (!symbol.empty() && selection->contains(symbol)) return true;
  }
  return false;
}

std::shared_ptr<const SymbolScopeStore::Selection> SymbolScopeStore::cached_selection(
    long long account_id, std::string_view storage_key) const {
  if (account_id <= 0) return nullptr;
  const std::string key = storage_key_for(account_id, storage_key);
  if (key.empty()) return nullptr;
  // The texts are read before the list is made: a store changed in between
  // only makes the next call miss.
  SelectionMemo::Inputs inputs{account_id,
                               trim(storage_key).empty(),
                               key,
                               scope_signature(key),
                               store_.read_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, "{}").value_or(""),
                               store_.read_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO, "{}").value_or("")};
  {
    // Held only to compare and, further down, to replace, not while JSON is parsed. Two threads
    // that miss together both build a list, and the later one stays in the memo.
    const std::lock_guard<std::mutex> hold(selection_memo_->mu);
    if (selection_memo_->inputs == inputs) return selection_memo_->selection;
  }
  std::vector<std::string> symbols;
  // On a signature mismatch the list stays empty, and that empty result is remembered like any
  // other.
  if (symbol_cache_signature_matches(key)) {
    const Json map = parse_json_object(inputs.map_text);
    Json stored = map.value(key, Json());
    // For account 42 this looks under "42", and only when nothing is stored under the full key.
    if (stored.is_null() && inputs.bare_id_fallback) stored = map.value(std::to_string(account_id), Json());
    if (!is_local_meta_scope(key)) {
      symbols = normalized_symbol_list(stored);
    } else {
      // An over-full stored selection counts as none.
      symbols = normalize_symbol_list(stored, LOCAL_META_SYMBOL_LIMIT + 1);
      // The list was read with room for one symbol over the limit, so a list of exactly the limit
      // is kept and a longer one shows by its size.
      if (static_cast<int>(symbols.size()) > LOCAL_META_SYMBOL_LIMIT) symbols.clear();
    }
  }
  auto selection = std::make_shared<const Selection>(std::move(symbols));
  const std::lock_guard<std::mutex> hold(selection_memo_->mu);
  selection_memo_->inputs = std::move(inputs);
  selection_memo_->selection = selection;
  return selection;
}

bool SymbolScopeStore::set_cached_symbols_for_account(long long account_id, const Json& symbols,
                                                      std::string_view storage_key) {
  if (account_id <= 0) return false;
  // Readers find the list under the canonical key of the account.
  const SelectedTradeAccount named = parse_selected_trade_account_state(storage_key);
  // A key that parses as an account selection is replaced by its canonical form; other text is
  // used trimmed, and blank text gives way to a remote key made from the id.
  std::string key =
      named.is_remote() || named.is_broker() || named.is_local_meta() ? named.key : trim(storage_key);
  if (key.empty()) key = make_vantrel_remote_key(account_id);
  Json map = read_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE);
  map[key] = scope_form(key, symbols, LOCAL_META_SYMBOL_LIMIT);
  // The list goes first, and its signature record follows only once it is stored. The result
  // speaks for the list alone; a failed record is not reported.
  if (!write_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, map, false)) return false;
  (void)set_symbol_cache_info_for_scope(key);
  return true;
}

std::vector<std::string> SymbolScopeStore::favorites_for_scope(const std::string& scope_key) {
  const std::string key = data_only_or(scope_key);
  Json map = read_map(STATE_KEY_TRADE_ACCOUNT_FAVORITES);
  const auto it = map.find(key);
  // An entry that exists wins even when it is empty, so favourites the user has cleared are not
  // filled again from the chart list.
  if (it != map.end()) return scope_form(key, *it, LOCAL_META_SYMBOL_LIMIT);
  if (key != VANTREL_DATA_ONLY_KEY) return {};
  const std::vector<std::string> chart = chart_symbol_favorites();
  // The first read of the data-only scope copies the chart favourites into the map. An empty chart
  // list is not stored, so the next call asks for it again.
  if (!chart.empty()) {
    map[key] = chart;
    (void)write_map(STATE_KEY_TRADE_ACCOUNT_FAVORITES, map, false);
  }
  return chart;
}

bool SymbolScopeStore::set_favorites_for_scope(const std::string& scope_key, const Json& favorites) {
  const std::string key = data_only_or(scope_key);
  Json map = read_map(STATE_KEY_TRADE_ACCOUNT_FAVORITES);
  map[key] = scope_form(key, favorites, LOCAL_META_SYMBOL_LIMIT);
  return write_map(STATE_KEY_TRADE_ACCOUNT_FAVORITES, map, false);
}

std::vector<std::string> SymbolScopeStore::favorites_for_account(long long account_id,
                                                                 std::string_view storage_key) const {
  if (account_id <= 0) return {};
  const std::string key = storage_key_for(account_id, storage_key);
  if (key.empty()) return {};
  const Json map = read_map(STATE_KEY_TRADE_ACCOUNT_FAVORITES);
  Json stored = map.value(key, Json());
  // The plain account id is tried only when the caller named no key and nothing is stored under
  // the one worked out.
  if (stored.is_null() && trim(storage_key).empty()) stored = map.value(std::to_string(account_id), Json());
  return scope_form(key, stored, LOCAL_META_SYMBOL_LIMIT);
}

bool SymbolScopeStore::set_favorites_for_account(long long account_id, const Json& favorites,
                                                 std::string_view storage_key) {
  if (account_id <= 0) return false;
  // Worked out as in favorites_for_account(), so that with the same arguments and selection a
  // reader finds what was written here.
  std::string key = storage_key_for(account_id, storage_key);
  if (key.empty()) key = make_vantrel_remote_key(account_id);
  return set_favorites_for_scope(key, favorites);
}

std::vector<std::string> SymbolScopeStore::chart_symbol_favorites() const {
  const std::optional<std::string> text = store_.read_state(STATE_KEY_CHART_SYMBOL_FAVORITES, "[]");
  // Text that does not parse becomes null, which gives an empty list.
  return normalized_symbol_list(parse_json(text.value_or("[]")).value_or(Json()));
}

bool SymbolScopeStore::set_chart_symbol_favorites(const Json& favorites) {
  const std::vector<std::string> upper = normalized_symbol_list(favorites);
  const bool saved = store_.set_state(STATE_KEY_CHART_SYMBOL_FAVORITES, dump_spaced(Json(upper)));
  // The data-only favourites mirror the chart list. This write stands left of the && so that it is
  // tried even when the first one failed; the result is true only if both succeeded.
  return set_favorites_for_scope(std::string(VANTREL_DATA_ONLY_KEY), Json(upper)) && saved;
}

Json SymbolScopeStore::symbol_metadata_for_scope(const std::string& scope_key,
                                                 std::optional<std::string> signature) const {
  const std::string key = trim(scope_key);
  if (key.empty()) return Json::object();
  const Json map = read_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
  const Json entry = map.value(key, Json());
  if (!entry.is_object()) return Json::object();
  const std::string stored = trim(text_of(entry, "signature"));
  const std::string wanted = trim(signature ? *signature : scope_signature(key));
  // Rows are withheld only when both signatures are known and differ, so an entry without a
  // signature is still returned.
  if (!stored.empty() && !wanted.empty() && stored != wanted) return Json::object();
  return symbol_metadata_entry_rows(entry);
}

bool SymbolScopeStore::merge_symbol_metadata_for_scope(const std::string& scope_key, const Json& metadata,
                                                       std::optional<std::string> signature) {
  const std::string key = trim(scope_key);
  if (key.empty()) return false;
  // Held from the read to the write: a merge that slipped in between would be overwritten by the
  // older map read here.
  const std::lock_guard<std::recursive_mutex> hold(metadata_write_lock());
  Json map = read_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
  switch (merge_symbol_metadata_into(map, key, metadata, signature)) {
    case MetadataMerge::refused:
      return false;
    // The stored entry already has these rows and this signature, so success is reported without a
    // write.
    case MetadataMerge::unchanged:
      return true;
    case MetadataMerge::changed:
      break;
  }
  return write_map(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, map, true);
}

MetadataMerge SymbolScopeStore::merge_symbol_metadata_into(Json& map, const std::string& scope_key,
                                                           const Json& metadata,
                                                           const std::optional<std::string>& signature,
                                                           const MetadataRowTick& tick) const {
  const std::string key = trim(scope_key);
  if (key.empty() || !map.is_object()) return MetadataMerge::refused;
  const auto found = map.find(key);
  Json merged;
  // Passes a pointer into `map`, which must not change until the merge returns; the new entry is
  // put in only afterwards.
  const MetadataMerge outcome = merge_symbol_metadata_entry(*this, clock_, found == map.end() ? nullptr : &*found,
                                                            key, metadata, signature, merged, tick);
  if (outcome == MetadataMerge::changed) map[key] = std::move(merged);
  return outcome;
}

MetadataMerge merge_symbol_metadata_entry(const SymbolScopeStore& scopes, const Clock& clock,
                                          const Json* stored_entry, const std::string& scope_key,
                                          const Json& metadata, const std::optional<std::string>& signature,
                                          Json& merged, const MetadataRowTick& tick) {
  // `metadata` is const here, so kept rows are copied and the caller's mapping stays whole.
  return merge_entry(scopes, clock, stored_entry, scope_key, metadata, signature, merged, tick);
}

MetadataMerge merge_symbol_metadata_entry(const SymbolScopeStore& scopes, const Clock& clock,
                                          const Json* stored_entry, const std::string& scope_key,
                                          Json&& metadata, const std::optional<std::string>& signature,
                                          Json& merged, const MetadataRowTick& tick) {
  // A named rvalue reference is an ordinary non-const value here, so the rows a Darid-Izor scope
  // keeps are moved out. The caller must not read `metadata` afterwards, whatever the outcome.
  return merge_entry(scopes, clock, stored_entry, scope_key, metadata, signature, merged, tick);
}

}  // namespace vantrel
