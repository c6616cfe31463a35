// The market-data operations of the terminal client: resolving and selecting
// broker symbols, records, ticks, costs, the symbol list and its metadata,
// and bars. Each runs inside the call frame.
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json_object_writer.h"
#include "core/value_rules.h"
#include "local_meta/client.h"
#include "local_meta/forensics.h"
#include "platform/mt5_terminal.h"

namespace vantrel {

namespace client_market_cpp {

// The accepted timeframe spellings, in the upper case that copy_rates_from_pos gives its input. A
// name missing here is refused before a TIMEFRAME_ constant is looked up, so a new timeframe has
// to be added here first.
constexpr std::array<const char*, 21> kTimeframes{"M1",  "M2",  "M3",  "M4",  "M5", "M6", "M10",
                                                  "M12", "M15", "M20", "M30", "H1", "H2", "H3",
                                                  "H4",  "H6",  "H8",  "H12", "D1", "W1", "MN1"};

// Takes a symbol row or a bare name, so _remember_broker_symbol_names can be fed both the rows of
// symbols_get and a plain array of cached names. In a row, "symbol" is read when "name" is missing
// or blank.
std::string name_of(const Json& value) {
  if (value.is_object()) {
    std::string name = trimmed(text_of(value, "name"));
    return name.empty() ? trimmed(text_of(value, "symbol")) : name;
  }
  return trimmed(to_text(value));
}

// Trimmed, one per key, the first spelling and the order kept.
std::vector<std::string> unique_symbols(const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& symbol : symbols) {
    const std::string name = trimmed(symbol);
    const std::string key = LocalMetaTerminalClient::_broker_symbol_key(name);
    // The insert doubles as the duplicate test: {" EURUSD", "eurusd", ""} leaves {"EURUSD"}, since
    // the second has a key already held and the third has none.
    if (key.empty() || !keys.insert(key).second) continue;
    out.push_back(name);
  }
  return out;
}

// Lets callers loop over whatever the terminal answered: null, an object or a scalar reads as no
// rows.
Json list_or_empty(const Json& value) {
  return value.is_array() ? value : Json::array();
}

// Names in row order without repeats, and the metadata rows by exact name;
// a later row of a name replaces the earlier one.
std::pair<std::vector<std::string>, Json> metadata_from_symbol_rows(const Json& rows) {
  std::vector<std::string> names;
  Json metadata = Json::object();
  for (const auto& row : list_or_empty(rows)) {
    // A bare string is skipped here although name_of would read it, because the entry built below
    // has to extend an object.
    if (!row.is_object()) continue;
    const std::string name = name_of(row);
    if (name.empty()) continue;
    // Must come before the assignment below; once metadata holds the name, it would look like a
    // repeat and be left out of the list.
    if (!metadata.contains(name)) names.push_back(name);
    Json entry = row;
    // Both fields get the trimmed name, so a row that came with just one of them reads like the
    // others and agrees with its key in metadata.
    entry["symbol"] = name;
    entry["name"] = name;
    metadata[name] = std::move(entry);
  }
  return {names, metadata};
}

// The plain number types at once, anything else through the general rules.
qint64 rate_int(const Json& value) {
  return value.is_number_integer() ? value.get<qint64>() : _safe_int(value);
}
double rate_float(const Json& value) {
  // A whole-number price such as 1900 is held as an integer, not a float, and so takes the
  // _safe_float path.
  return value.is_number_float() ? value.get<double>() : _safe_float(value);
}

// A row that is no object gives a default rate instead of being dropped, so the caller keeps one
// rate per row. Fields absent from the row keep their defaults.
LocalMetaRate rate_from_row(const Json& row) {
  LocalMetaRate rate;
  if (!row.is_object()) return rate;
  // One pass over the row, each key told apart by its length and first
  // letter: a read holds up to 200,000 of them.
  for (const auto& [name, value] : row.get_ref<const Json::object_t&>()) {
    const std::string_view key(name);
    // The length leaves at most three names to compare, and the whole name is then compared, so a
    // foreign key of the same length is ignored. A new field must go under the case of its own
    // length, or it is not read.
    switch (key.size()) {
      case 3:
        if (key == "low") rate.low = rate_float(value);
        break;
      case 4:
        if (key == "time")
          rate.time = rate_int(value);
        else if (key == "open")
          rate.open = rate_float(value);
        else if (key == "high")
          rate.high = rate_float(value);
        break;
      case 5:
        if (key == "close") rate.close = rate_float(value);
        break;
      case 6:
        if (key == "spread") rate.spread = rate_int(value);
        break;
      case 11:
        if (key == "tick_volume")
          rate.tick_volume = rate_int(value);
        else if (key == "real_volume")
          rate.real_volume = rate_int(value);
        break;
      default:
        break;
    }
  }
  return rate;
}

// Turns a null tick or info into {}, so readers of the result can look up fields without testing
// for null first.
Json object_or_empty(const Json& value) {
  return value.is_object() ? value : Json::object();
}

// The library's own message wins; the fallback is for a call that failed without leaving one.
std::string or_text(const std::string& last_error, const std::string& fallback) {
  return last_error.empty() ? fallback : last_error;
}

}  // namespace client_market_cpp

// The key under which the spellings of one symbol meet: "EURUSD " and "eurusd" share one. It
// serves comparison and lookup, while the terminal is given a spelling. Blank text gives an empty
// key, which the name memory and _resolve_broker_symbol treat as no symbol.
std::string LocalMetaTerminalClient::_broker_symbol_key(std::string_view symbol) {
  return case_fold(trimmed(symbol));
}

// Adds to the name memory and removes nothing: each key gathers its distinct spellings in the
// order first seen. A second spelling under a key matters, because _resolve_broker_symbol then
// stops accepting a match by case alone. The mutex is not recursive, so a caller must not hold
// symbol_memory_lock_.
void LocalMetaTerminalClient::_remember_broker_symbol_names(const Json& rows) {
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  for (const auto& row : client_market_cpp::list_or_empty(rows)) {
    const std::string name = client_market_cpp::name_of(row);
    const std::string key = _broker_symbol_key(name);
    if (key.empty()) continue;
    auto& names = broker_symbol_names_by_key_[key];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
}

// Fills the name memory from the terminal's full list, once unless forced. A failed or empty
// listing leaves the loaded flag as it was, so after a failed first load the next unresolved
// symbol tries again.
void LocalMetaTerminalClient::_load_broker_symbol_catalog(const Mt5TerminalLibrary& mt5, bool force) {
  {
    // Held for the flag test alone. The listing below then runs without the lock, and
    // _remember_broker_symbol_names can take the same mutex.
    std::lock_guard<std::mutex> guard(symbol_memory_lock_);
    if (broker_symbol_catalog_loaded_ && !force) return;
  }
  auto listed = attempt([&] { return mt5.symbols_get(); });
  // A failed listing is traced and then handled like an empty one, so resolving goes on with the
  // names already known.
  if (!listed) trace("mt5_symbol_catalog_failed", Json{{"error", listed.error}});
  const Json rows = listed ? std::move(listed.data) : Json();
  if (!rows.is_array() || rows.empty()) return;
  _remember_broker_symbol_names(rows);
  // The flag is set after the names are stored, so a thread that sees it true also finds the
  // names.
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  broker_symbol_catalog_loaded_ = true;
}

// Looks in the memory, loads the catalog on a miss, looks again and at last falls back to the
// trimmed text. A symbol that is not blank therefore gives a name even when the broker does not
// list it, and the terminal call that follows reports the failure. With only "XAUUSD.m" known,
// "xauusd.M" gives "XAUUSD.m"; with "XAUUSD.m" and "XAUUSD.M" both known, "xauusd.m" comes back
// unchanged.
std::string LocalMetaTerminalClient::_resolve_broker_symbol(const Mt5TerminalLibrary& mt5,
                                                            std::string_view symbol, bool refresh) {
  const std::string text = trimmed(symbol);
  const std::string key = _broker_symbol_key(text);
  if (key.empty()) return {};
  // Exact text, else the one spelling the memory knows, else nothing.
  const auto look = [&](bool allow_single) -> std::optional<std::string> {
    std::lock_guard<std::mutex> guard(symbol_memory_lock_);
    const auto it = broker_symbol_names_by_key_.find(key);
    if (it == broker_symbol_names_by_key_.end()) return std::nullopt;
    // The exact test comes first, so where two names differ only in case each can still be reached
    // by its own spelling.
    if (std::find(it->second.begin(), it->second.end(), text) != it->second.end()) return text;
    if (allow_single && it->second.size() == 1) return it->second.front();
    return std::nullopt;
  };
  // With refresh, a match by case alone does not count in this first look, so the catalog is
  // listed again before a stored spelling is used. An exact match returns at once either way.
  if (auto known = look(!refresh)) return *known;
  // Without refresh this returns at once when the catalog is loaded, so an unknown symbol costs a
  // second look in memory and not another listing.
  _load_broker_symbol_catalog(mt5, refresh);
  return look(true).value_or(text);
}

// Resolves the spelling and has the terminal select the symbol, remembering success so that later
// calls skip the request. The name is returned whether or not the selection worked; callers learn
// of trouble from the read they make next. With force the request is repeated even for a name
// already marked.
std::string LocalMetaTerminalClient::_ensure_symbol_selected(const Mt5TerminalLibrary& mt5,
                                                             std::string_view symbol, bool force) {
  const std::string name = _resolve_broker_symbol(mt5, symbol, force);
  if (name.empty()) return name;
  {
    std::lock_guard<std::mutex> guard(symbol_memory_lock_);
    if (!force && selected_symbols_.count(name)) return name;
  }
  const auto select = attempt([&] { return mt5.symbol_select(name, true); });
  if (!select) trace("mt5_symbol_select_failed", Json{{"symbol", name}, {"error", select.error}});
  // Counts as selected only when the call went through and also answered true.
  const bool selected = select && select.data;
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  if (selected) {
    selected_symbols_.insert(name);
  } else if (force) {
    // A forced attempt that fails withdraws the earlier mark, so the next plain call selects
    // again. Without force there is no mark to withdraw, as a marked name has already returned
    // above.
    selected_symbols_.erase(name);
  }
  return name;
}

LocalMetaResult LocalMetaTerminalClient::symbol_info(std::string_view symbol) {
  if (trimmed(symbol).empty()) return Failure{"symbol is required"};
  // A string_view owns no text, so the lambda captures a copy of its own.
  const std::string requested(symbol);
  return _call(
      [this, requested](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = _ensure_symbol_selected(mt5, requested, false);
        const Json info = mt5.symbol_info(name);
        // Null alone counts as failure; another reply that is no object becomes {} and still
        // succeeds.
        if (info.is_null())
          return LocalMetaResult(
              Failure{client_market_cpp::or_text(_last_error_text(mt5), name + " is not available.")});
        return LocalMetaResult::success(client_market_cpp::object_or_empty(info));
      },
      "symbol_info");
}

// Takes the same path as symbol_info, with the latest tick in place of the symbol's properties,
// and likewise fails on a null reply alone.
LocalMetaResult LocalMetaTerminalClient::symbol_tick(std::string_view symbol) {
  if (trimmed(symbol).empty()) return Failure{"symbol is required"};
  const std::string requested(symbol);
  return _call(
      [this, requested](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = _ensure_symbol_selected(mt5, requested, false);
        const Json tick = mt5.symbol_info_tick(name);
        if (tick.is_null())
          return LocalMetaResult(
              Failure{client_market_cpp::or_text(_last_error_text(mt5), name + " tick is not available.")});
        return LocalMetaResult::success(client_market_cpp::object_or_empty(tick));
      },
      "symbol_tick");
}

// Reads all the symbols inside one call frame, along with that frame's account. A symbol without a
// tick goes into "errors" and does not fail the batch, so the result can be a success with an
// empty "ticks" list and callers have to look at both.
LocalMetaResult LocalMetaTerminalClient::symbols_ticks(const std::vector<std::string>& symbols,
                                                       const std::vector<std::string>& info_symbols) {
  const std::vector<std::string> wanted = client_market_cpp::unique_symbols(symbols);
  // Nothing usable was asked for, so the frame is not entered. This answer has an empty account
  // and no "errors" key.
  if (wanted.empty())
    return LocalMetaResult::success(Json{{"ticks", Json::array()}, {"account", Json::object()}});
  std::set<std::string> info_keys;
  // Compared by folded key, so asking info for "eurusd" also covers a tick requested as "EURUSD".
  for (const auto& symbol : info_symbols) info_keys.insert(_broker_symbol_key(symbol));
  return _call(
      [this, wanted, info_keys](const Mt5TerminalLibrary& mt5, const Json& account) {
        Json ticks = Json::array();
        Json errors = Json::object();
        for (const auto& requested : wanted) {
          const std::string name = _ensure_symbol_selected(mt5, requested, false);
          Json tick = mt5.symbol_info_tick(name);
          if (!tick.is_object() || tick.empty()) {
            // Filed under the resolved name, which can differ in case from the one asked for.
            errors[name] =
                client_market_cpp::or_text(_last_error_text(mt5), name + " tick is not available.");
            continue;
          }
          Json item = Json::object();
          item["symbol"] = name;
          item["tick"] = std::move(tick);
          if (info_keys.count(_broker_symbol_key(requested))) {
            const Json info = mt5.symbol_info(name);
            // Missing info leaves the key out and keeps the tick.
            if (info.is_object() && !info.empty()) item["info"] = info;
          }
          ticks.push_back(std::move(item));
        }
        return LocalMetaResult::success(Json{{"ticks", ticks}, {"errors", errors}, {"account", account}});
      },
      "symbols_ticks");
}

// Adds the money value of one point and of one tick for the given lots to the symbol's own info
// fields.
LocalMetaResult LocalMetaTerminalClient::symbol_costs(std::string_view symbol, const Json& lot) {
  if (trimmed(symbol).empty()) return Failure{"symbol is required"};
  const std::string requested(symbol);
  const std::optional<double> given = lot.is_boolean() ? std::nullopt : to_finite(lot);
  // The size is used without its sign: -0.5 counts as 0.5. A boolean, 0 or a value to_finite
  // rejects counts as 1 lot.
  const double lots = given && *given != 0 ? std::fabs(*given) : 1.0;
  return _call(
      [this, requested, lots](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = _ensure_symbol_selected(mt5, requested, false);
        const Json info = mt5.symbol_info(name);
        if (!info.is_object() || info.empty())
          return LocalMetaResult(
              Failure{client_market_cpp::or_text(_last_error_text(mt5), name + " info is not available.")});
        const double point = _safe_float(info.value("point", Json(0)));
        double tick_size = _safe_float(info.value("trade_tick_size", Json(0)));
        // With the point standing in for the tick size, the ratio below is 1 and the point value
        // equals the tick value.
        if (tick_size == 0) tick_size = point;
        double tick_value = 0;
        // The first value that is not 0 wins, so the profit and loss variants serve only when the
        // plain tick value is 0 or absent.
        for (const char* key : {"trade_tick_value", "trade_tick_value_profit", "trade_tick_value_loss"}) {
          tick_value = _safe_float(info.value(key, Json(0)));
          if (tick_value != 0) break;
        }
        Json data = info;
        data["lot"] = lots;
        // Scales the value of a tick down to a point. Tick value 12.5, tick size 0.25, point 0.01
        // and 2 lots give 12.5 / 0.25 * 0.01 * 2 = 1.0, and a tick_value of 25. Without a positive
        // tick size there is nothing to divide by, and the result is 0.
        data["point_value"] = tick_size > 0 ? tick_value / tick_size * point * lots : 0.0;
        data["tick_value"] = tick_value * lots;
        return LocalMetaResult::success(std::move(data));
      },
      "symbol_costs");
}

// Answers from the names cached under the account's signature, else lists the symbols from the
// terminal and fills the name memory and both caches on the way.
LocalMetaResult LocalMetaTerminalClient::list_symbols() {
  return _call(
      [this](const Mt5TerminalLibrary& mt5, const Json& account) {
        const LocalMetaSignature key = _cache_signature(account);
        std::vector<std::string> cached;
        {
          std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
          const auto it = local_meta_process::symbol_names_cache().find(key);
          // Copied out under the lock, so no terminal call is made while the cache lock is held.
          if (it != local_meta_process::symbol_names_cache().end()) cached = it->second;
        }
        // An empty cached list counts as a miss, so an empty listing is asked for again on the
        // next call.
        if (!cached.empty()) {
          const Json names(cached);
          // The cache lives outside this object, so a hit still has to fill the client's own name
          // memory for later resolving.
          _remember_broker_symbol_names(names);
          return LocalMetaResult::success(names);
        }
        const Json rows = client_market_cpp::list_or_empty(mt5.symbols_get());
        _remember_broker_symbol_names(rows);
        {
          std::lock_guard<std::mutex> guard(symbol_memory_lock_);
          // Set both ways: an empty listing clears the flag, and the resolver will then ask for
          // the catalog again.
          broker_symbol_catalog_loaded_ = !rows.empty();
        }
        const auto [names, metadata] = client_market_cpp::metadata_from_symbol_rows(rows);
        {
          std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
          local_meta_process::symbol_names_cache()[key] = names;
          // An empty listing must not wipe metadata cached earlier. The empty names stored above
          // do no such harm, as they read as a miss.
          if (!metadata.empty()) local_meta_process::symbol_metadata_cache()[key] = metadata;
        }
        return LocalMetaResult::success(Json(names));
      },
      "list_symbols");
}

// With replace, rows is taken as the complete set and overwrites both caches, the names following
// its key order. Otherwise the rows are merged into what is cached, and symbols not in rows stay.
void LocalMetaTerminalClient::remember_metadata(const LocalMetaSignature& key, const Json& rows, bool replace,
                                                bool names_when_missing) {
  // Both caches change under one hold of the lock, so no reader holding it sees one updated
  // without the other.
  std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
  auto& metadata = local_meta_process::symbol_metadata_cache();
  auto& names = local_meta_process::symbol_names_cache();
  if (replace) {
    metadata[key] = rows;
    std::vector<std::string> listed;
    for (auto it = rows.begin(); it != rows.end(); ++it) listed.push_back(it.key());
    names[key] = listed;
    return;
  }
  // The count test comes first because operator[] on the map would insert an entry for a missing
  // key.
  Json merged = metadata.count(key) && metadata[key].is_object() ? metadata[key] : Json::object();
  json_merge_into(merged, rows);
  metadata[key] = merged;
  if (names_when_missing && !names.count(key)) {
    std::vector<std::string> listed;
    for (auto it = merged.begin(); it != merged.end(); ++it) listed.push_back(it.key());
    names[key] = listed;
  }
}

// Answers from the metadata cache when it can, else from the terminal. No list, or one with
// nothing but blanks, asks for all symbols. With cache_result false the metadata cache is neither
// read nor written, though the name memory is still fed.
LocalMetaResult LocalMetaTerminalClient::symbols_metadata(
    const std::optional<std::vector<std::string>>& symbols, bool cache_result) {
  const std::vector<std::string> wanted =
      symbols ? client_market_cpp::unique_symbols(*symbols) : std::vector<std::string>{};
  const bool requested = !wanted.empty();
  LocalMetaResult result = _call(
      [this, wanted, requested, cache_result](const Mt5TerminalLibrary& mt5, const Json& account) {
        const LocalMetaSignature key = _cache_signature(account);
        Json cached = Json::object();
        if (cache_result) {
          std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
          const auto it = local_meta_process::symbol_metadata_cache().find(key);
          if (it != local_meta_process::symbol_metadata_cache().end())
            for (auto e = it->second.begin(); e != it->second.end(); ++e)
              if (e.value().is_object()) cached[e.key()] = e.value();
        }
        if (!requested && !cached.empty()) {
          Json names = Json::array();
          for (auto it = cached.begin(); it != cached.end(); ++it) names.push_back(it.key());
          _remember_broker_symbol_names(names);
          return LocalMetaResult::success(Json{{"symbols", cached}, {"count", cached.size()}});
        }
        if (requested && !cached.empty()) {
          // The cached subset is all or nothing: one symbol that cannot be matched empties it, and
          // the terminal is then asked for the whole list.
          Json subset = Json::object();
          for (const auto& symbol : wanted) {
            std::string found;
            if (cached.contains(symbol)) {
              found = symbol;
            } else {
              int matches = 0;
              for (auto it = cached.begin(); it != cached.end(); ++it)
                if (_broker_symbol_key(it.key()) == _broker_symbol_key(symbol)) {
                  found = it.key();
                  ++matches;
                }
              // A match by case alone counts when it is the sole one, the rule
              // _resolve_broker_symbol also follows; with two candidates, picking one would be a
              // guess.
              if (matches != 1) found.clear();
            }
            if (found.empty()) {
              subset = Json::object();
              break;
            }
            subset[found] = cached[found];
          }
          // An emptied subset has size 0 while wanted holds at least one symbol here, so a
          // broken-off search cannot pass this test.
          if (subset.size() == wanted.size()) {
            Json names = Json::array();
            for (auto it = subset.begin(); it != subset.end(); ++it) names.push_back(it.key());
            _remember_broker_symbol_names(names);
            return LocalMetaResult::success(Json{{"symbols", subset}, {"count", subset.size()}});
          }
        }
        Json rows = Json::array();
        if (requested) {
          for (const auto& symbol : wanted) {
            const std::string name = _ensure_symbol_selected(mt5, symbol, false);
            const Json info = mt5.symbol_info(name);
            // A symbol without info is left out, so "count" can be lower than the number asked
            // for.
            if (!info.is_null()) rows.push_back(info);
          }
        } else {
          rows = client_market_cpp::list_or_empty(mt5.symbols_get());
          // The guard ends with this else block, which lets _remember_broker_symbol_names below
          // take the same mutex.
          std::lock_guard<std::mutex> guard(symbol_memory_lock_);
          broker_symbol_catalog_loaded_ = !rows.empty();
        }
        _remember_broker_symbol_names(rows);
        const auto [names, metadata] = client_market_cpp::metadata_from_symbol_rows(rows);
        // Failure is kept for a request that found none of its symbols, and its data has the same
        // keys as a success. An empty full listing succeeds with count 0.
        if (requested && metadata.empty())
          return LocalMetaResult::failure(_last_error_text(mt5),
                                          Json{{"symbols", Json::object()}, {"count", 0}});
        if (cache_result) remember_metadata(key, metadata, !requested, true);
        return LocalMetaResult::success(Json{{"symbols", metadata}, {"count", metadata.size()}});
      },
      "symbols_metadata");
  // Runs after the frame has returned and covers cached and fresh answers alike.
  if (result.ok) forensic_catalog_snapshot(result.data.value("symbols", Json::object()), account_id_);
  return result;
}

// Null means a miss: the symbol is not held, or is held under another token. A stored {} is a hit,
// which is how copy_rates_from_pos tells the two apart.
Json LocalMetaTerminalClient::cached_tick(const std::string& symbol, const Json& token) const {
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  for (const auto& entry : tick_snapshot_cache_)
    if (entry.symbol == symbol && entry.token == token) return entry.tick;
  return nullptr;
}

// Keeps one entry per symbol. A new token overwrites the old one, so a read with the earlier token
// misses from then on.
void LocalMetaTerminalClient::remember_tick(const std::string& symbol, const Json& token, const Json& tick) {
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  for (auto& entry : tick_snapshot_cache_) {
    if (entry.symbol != symbol) continue;
    entry.token = token;
    entry.tick = tick;
    return;
  }
  // New symbols go to the back and an update does not move its entry, so the erase below drops the
  // symbol added first, not the one unused for longest.
  tick_snapshot_cache_.push_back({symbol, token, tick});
  if (tick_snapshot_cache_.size() > LOCAL_META_TICK_CACHE_LIMIT)
    tick_snapshot_cache_.erase(tick_snapshot_cache_.begin());
}

// Cleans the request, then lets the frame fill "out" directly; the frame's own result carries just
// the outcome and a short summary. On failure the caller gets an empty LocalMetaRates and not a
// partly filled one.
Result<LocalMetaRates> LocalMetaTerminalClient::copy_rates_from_pos(const LocalMetaRatesRequest& request) {
  const std::string symbol = trimmed(request.symbol);
  std::string timeframe = to_upper(trimmed(request.timeframe));
  if (timeframe.empty()) timeframe = "M1";
  // Position 0 is the newest bar; a negative or unreadable start falls back to it.
  const qint64 start_pos = std::max<long long>(0, to_int(request.start_pos).value_or(0));
  const long long asked = request.count.is_boolean() ? 0 : to_int(request.count).value_or(0);
  // 0 stands for "not given", which a boolean or unreadable count also becomes, and takes the
  // default. Other values are clamped: -5 becomes 1, and too large a count becomes the maximum.
  const qint64 count = asked == 0 ? LOCAL_META_DEFAULT_RATES_COUNT
                                  : std::clamp<long long>(asked, 1, LOCAL_META_MAX_RATES_COUNT);
  if (symbol.empty()) return Failure{"symbol is required"};

  LocalMetaRates out;
  out.timeframe = timeframe;
  out.start_pos = start_pos;
  out.count = count;
  // Captures by reference and writes to "out", so the lambda may run only while _call has not
  // returned.
  const LocalMetaResult framed = _call(
      [&](const Mt5TerminalLibrary& mt5, const Json& account) {
        const bool known =
            std::find(client_market_cpp::kTimeframes.begin(), client_market_cpp::kTimeframes.end(),
                      timeframe) != client_market_cpp::kTimeframes.end();
        const std::optional<qint64> constant =
            known ? mt5_constant(mt5, "TIMEFRAME_" + timeframe) : std::nullopt;
        // Covers both a name outside kTimeframes and a constant the library does not have.
        if (!constant) return LocalMetaResult(Failure{"Unsupported MetaTrader timeframe: " + timeframe});
        std::string name = _ensure_symbol_selected(mt5, symbol, false);
        out.utc_now_msc = std::max<qint64>(0, clock_->wall_ms());
        Json rows =
            mt5.copy_rates_from_pos(name, *constant, static_cast<int>(start_pos), static_cast<int>(count));
        if (rows.is_null()) {
          // Null bars get one more try, with the spelling resolved afresh and the symbol selected
          // again, which may also change the name. An empty array is an answer and is not retried.
          name = _ensure_symbol_selected(mt5, symbol, true);
          rows =
              mt5.copy_rates_from_pos(name, *constant, static_cast<int>(start_pos), static_cast<int>(count));
          if (rows.is_null())
            return LocalMetaResult(Failure{client_market_cpp::or_text(
                _last_error_text(mt5), name + " " + timeframe + " rates are not available.")});
        }
        out.symbol = name;
        if (rows.is_array()) {
          out.rates.reserve(rows.size());
          for (const auto& row : rows) out.rates.push_back(client_market_cpp::rate_from_row(row));
        }
        // Reads that pass the same token share one tick per symbol, for example several timeframes
        // loaded together. Without a token the tick is read each time.
        Json tick = request.tick_cache_token ? cached_tick(name, *request.tick_cache_token) : Json();
        if (tick.is_null()) {
          tick = client_market_cpp::object_or_empty(mt5.symbol_info_tick(name));
          // An empty tick is remembered too, so it is not asked for again under this token.
          if (request.tick_cache_token) remember_tick(name, *request.tick_cache_token, tick);
        }
        out.tick = tick;
        out.info = request.include_symbol_info ? client_market_cpp::object_or_empty(mt5.symbol_info(name))
                                               : Json::object();
        out.account = account;
        return LocalMetaResult::success(
            Json{{"symbol", name}, {"count", count}, {"rates_count", out.rates.size()}});
      },
      "copy_rates_from_pos", 0.25);
  if (!framed.ok) return Result<LocalMetaRates>::failure(framed.error, LocalMetaRates{});
  return Result<LocalMetaRates>::success(std::move(out));
}

}  // namespace vantrel
