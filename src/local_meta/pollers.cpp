/*
 * Polls a trading terminal on background threads and works out what changed between two reads.
 * Each poller's run() owns a terminal client, reduces every good read to a signature and emits
 * snapshotReady when that differs from the last one sent; failures go through report_failure() and
 * lengthen the pause in sleep_after(). diff_positions() is the second stage: it normalises new
 * rows, walks them against the previous ones by ticket and sorts them into added, removed,
 * structurally changed and variably changed. The quote symbols are shared with other threads and
 * sit behind a lock.
 */
#include "local_meta/pollers.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/keyed_sort.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/time_sync.h"

namespace vantrel {
namespace pollers_cpp {

// A missing, null or non-finite member reads as 0, so signatures do not tell these apart from a
// real 0.
double number_or_zero(const Json& record, const char* key) {
  if (!record.is_object()) return 0.0;
  const auto value = to_finite(record.value(key, Json()));
  return value ? *value : 0.0;
}

// Rounding keeps floating-point noise out of the signatures: 1.1 and 1.100000001 are the same at 8
// decimals.
double rounded(const Json& record, const char* key, int digits = 8) {
  return round_half_even(number_or_zero(record, key), digits);
}

Json first_value(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return Json();
  for (const char* key : keys) {
    const auto it = record.find(key);
    if (it != record.end() && !it->is_null()) return *it;
  }
  return Json();
}

// The first member that is not null decides: when it is not a finite number the result is 0.0,
// without a look at the later keys.
double first_finite(const Json& record, std::initializer_list<const char*> keys) {
  const auto value = to_finite(first_value(record, keys));
  return value ? *value : 0.0;
}

// The epoch is the one read when the poller was constructed, not when its thread began to run, so
// a client stays tied to the activity period it was made for.
LocalMetaClientOptions client_options(qint64 account_id, const std::string& server, qint64 epoch,
                                      const LocalMetaPollerOptions& options) {
  LocalMetaClientOptions out;
  out.mt5_module = options.mt5_module;
  out.account_id = account_id;
  out.server_name = server;
  out.runtime_epoch = Json(epoch);
  out.clock = options.clock;
  return out;
}

const Clock& clock_of(const LocalMetaPollerOptions& options) {
  return options.clock ? *options.clock : system_clock();
}

}  // namespace pollers_cpp

// ---- signatures and tests

qint64 position_ticket(const Json& row) {
  // 0 stands for no usable ticket, and callers skip it. A null "ticket" falls through to
  // "position" and then "identifier", but a "ticket" of 0 ends the search.
  if (!row.is_object()) return 0;
  return to_int(pollers_cpp::first_value(row, {"ticket", "position", "identifier"})).value_or(0);
}

// Decides whether a positions snapshot is sent, so a change in a member not listed here does not
// cause one by itself.
Json local_meta_positions_signature(const Json& rows) {
  namespace p = pollers_cpp;
  std::vector<Json> tuples;
  if (rows.is_array()) {
    for (const auto& row : rows) {
      if (!row.is_object()) continue;
      const auto type = to_int(row.value("type", Json()));
      // A missing type becomes -1, which keeps it apart from the valid type 0.
      tuples.push_back(
          Json::array({position_ticket(row), to_upper(trim(text_of(row, "symbol"))), type.value_or(-1),
                       p::rounded(row, "volume"), p::rounded(row, "price_open"),
                       p::rounded(row, "price_current"), p::rounded(row, "sl"), p::rounded(row, "tp"),
                       p::rounded(row, "profit"), p::rounded(row, "swap")}));
    }
  }
  // Sorted from the ticket on, so the same positions in another order give the same signature.
  std::sort(tuples.begin(), tuples.end());
  Json out = Json::array();
  for (auto& tuple : tuples) out.push_back(std::move(tuple));
  return out;
}

// Input that is no object gives an empty array, so two unreadable accounts in a row compare equal.
Json local_meta_account_signature(const Json& info) {
  namespace p = pollers_cpp;
  if (!info.is_object()) return Json::array();
  return Json::array({trim(text_of(info, "login")), trim(text_of(info, "server")),
                      trim(text_of(info, "currency")), p::rounded(info, "balance"),
                      p::rounded(info, "equity"), p::rounded(info, "margin"), p::rounded(info, "margin_free"),
                      p::rounded(info, "profit")});
}

// The offset is part of the signature, so a newly found broker offset is reported even when no
// price moved. The spread is left out because it follows from bid, ask and point.
Json quote_signature(const Json& quotes, std::optional<qint64> offset) {
  namespace p = pollers_cpp;
  std::vector<Json> tuples;
  if (quotes.is_object()) {
    for (const auto& [name, quote] : quotes.items()) {
      if (!quote.is_object()) continue;
      // The point keeps 10 decimals instead of 8, so that very small price steps still count.
      tuples.push_back(Json::array(
          {to_upper(text_of(quote, "symbol")), p::rounded(quote, "bid"), p::rounded(quote, "ask"),
           p::rounded(quote, "last"), static_cast<qint64>(p::number_or_zero(quote, "time_msc")),
           static_cast<qint64>(p::number_or_zero(quote, "digits")), p::rounded(quote, "point", 10)}));
    }
  }
  std::sort(tuples.begin(), tuples.end(), [](const Json& a, const Json& b) { return a[0] < b[0]; });
  Json list = Json::array();
  for (auto& tuple : tuples) list.push_back(std::move(tuple));
  return Json::array({list, offset ? Json(*offset) : Json()});
}

// Keeps the first spelling and the given order, ignoring case for duplicates: {" EURUSD ",
// "eurusd", "", "XAUUSD"} gives {"EURUSD", "XAUUSD"}.
std::vector<std::string> normalize_quote_symbols(const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : symbols) {
    const std::string symbol = trim(raw);
    if (!symbol.empty() && seen.insert(case_fold(symbol)).second) out.push_back(symbol);
  }
  return out;
}

bool is_local_meta_account_key(const Json& value) {
  if (!value.is_string()) return false;
  const std::string key = to_lower(trim(value.get<std::string>()));
  // The colon belongs to the prefix, so the bare name "darid-izor" is not an account key.
  return key.rfind("darid-izor:", 0) == 0 || key.rfind("trade-account:darid-izor:", 0) == 0;
}

// One match out of the three is enough. The session needs the prefix with its colon, while the
// host must be the bare name.
bool is_local_meta_context(const Json& account_key, const Json& session, const Json& host) {
  if (is_local_meta_account_key(account_key)) return true;
  if (session.is_string() && to_lower(trim(session.get<std::string>())).rfind("darid-izor:", 0) == 0)
    return true;
  return host.is_string() && to_lower(trim(host.get<std::string>())) == "darid-izor";
}

// Returns copies of the rows that have a ticket, plus an index from ticket to position in the new
// list, not in the input. If a ticket comes twice both rows stay in the list and the index points
// to the later one.
std::pair<Json, std::map<qint64, std::size_t>> normalize_position_rows(const Json& rows) {
  Json list = Json::array();
  std::map<qint64, std::size_t> by_ticket;
  if (!rows.is_array()) return {std::move(list), std::move(by_ticket)};
  list.get_ref<Json::array_t&>().reserve(rows.size());
  for (const auto& row : rows) {
    const qint64 ticket = position_ticket(row);
    // Drops elements that are no object too, as their ticket is 0; the object access below relies
    // on that.
    if (ticket <= 0) continue;
    // The two ticket keys take the ticket where the row has them and come
    // last where it does not, as setting them after a plain copy would give;
    // done in the copy, so no key is searched for.
    Json copy = Json::object();
    // Appending to the underlying container skips the duplicate check an insert would make. That
    // holds because the source row has a key once and the two ticket keys are added just when they
    // were not seen.
    auto& fields = static_cast<Json::object_t::Container&>(copy.get_ref<Json::object_t&>());
    fields.reserve(row.size() + 2);
    bool has_ticket = false;
    bool has_position = false;
    for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
      const std::string_view name(key);
      const bool is_ticket = name == "ticket";
      const bool is_position = !is_ticket && name == "position";
      has_ticket = has_ticket || is_ticket;
      has_position = has_position || is_position;
      if (is_ticket || is_position)
        fields.emplace_back(key, ticket);
      else
        fields.emplace_back(key, value);
    }
    // For example {"identifier": 7, "volume": 1} becomes {"identifier": 7, "volume": 1, "ticket":
    // 7, "position": 7}.
    if (!has_ticket) fields.emplace_back("ticket", ticket);
    if (!has_position) fields.emplace_back("position", ticket);
    // Tickets mostly come ascending: the end is the likely place.
    by_ticket.insert_or_assign(by_ticket.end(), ticket, list.size());
    // The index entry above took list.size() as this row's place, so the row must be appended
    // after it.
    list.push_back(std::move(copy));
  }
  return {std::move(list), std::move(by_ticket)};
}

namespace pollers_cpp {

// The value a row signature holds for one key: absent stays null, booleans
// stay, numbers (also numeric text) are rounded to 8 decimals, other text trimmed.
Json comparable(const Json* value) {
  // Defines when two values count as the same: 1.1, "1.10" and " 1.1 " all become the number 1.1,
  // while true stays a boolean and differs from 1.
  if (!value || value->is_null()) return nullptr;
  if (value->is_boolean()) return *value;
  if (value->is_number()) return round_half_even(value->get<double>(), 8);
  const std::string text = trim(to_text(*value));
  const std::string lower = to_lower(text);
  // The words "nan" and "none" stay text and are not offered to the number conversion.
  const auto number = lower == "nan" || lower == "none" ? std::nullopt : to_number(std::string_view(text));
  return number && std::isfinite(*number) ? Json(round_half_even(*number, 8)) : Json(text);
}

Json comparable_value(const Json& row, const std::string& key) {
  const auto it = row.find(key);
  return comparable(it == row.end() ? nullptr : &*it);
}

// The keys of a signature chained by length, so each name of a row is
// compared only with the keys as long as it: one pass over the row finds
// the values of all keys.
class KeyIndex {
 public:
  // Filled from the back so that a chain runs in ascending index order. For {"sl", "tp", "swap"}
  // the chain for length 2 is 0 then 1, and the one for length 4 is just 2. The vector is held by
  // reference and must outlive the index.
  explicit KeyIndex(const std::vector<std::string>& keys)
      : keys_(keys), first_(kLengths, -1), next_(keys.size(), -1) {
    for (std::size_t i = keys.size(); i-- > 0;) {
      // Names of 31 characters and more share the last chain, which is why the lookups compare
      // sizes as well.
      const std::size_t chain = std::min(keys[i].size(), kLengths - 1);
      next_[i] = first_[chain];
      first_[chain] = static_cast<int>(i);
    }
  }
  std::size_t size() const { return keys_.size(); }
  // The index of a key, -1 when it is none of them.
  int index_of(const std::string& name) const {
    for (int i = first_[std::min(name.size(), kLengths - 1)]; i >= 0;
         i = next_[static_cast<std::size_t>(i)]) {
      const std::string& key = keys_[static_cast<std::size_t>(i)];
      if (key.size() == name.size() && std::memcmp(key.data(), name.data(), key.size()) == 0) return i;
    }
    return -1;
  }
  // The row's values for the keys, null where absent.
  void values_of(const Json& row, const Json** out) const {
    // `out` needs room for size() entries. The pointers lead into the row and hold as long as it
    // is neither changed nor destroyed.
    std::fill(out, out + keys_.size(), nullptr);
    for (const auto& [name, value] : row.get_ref<const Json::object_t&>()) {
      for (int i = first_[std::min(name.size(), kLengths - 1)]; i >= 0;
           i = next_[static_cast<std::size_t>(i)]) {
        const std::string& key = keys_[static_cast<std::size_t>(i)];
        // Comparing the first character spares most memcmp calls. The chain is followed to its
        // end, so a key listed twice gets its value at both indexes.
        if (key.size() == name.size() && key[0] == name[0] &&
            std::memcmp(key.data(), name.data(), key.size()) == 0)
          out[i] = &value;
      }
    }
  }

 private:
  static constexpr std::size_t kLengths = 32;
  const std::vector<std::string>& keys_;
  std::vector<int> first_;
  std::vector<int> next_;
};

// The ticket a key of the previous rows names: plain digits are read at
// once, anything else as any whole number.
std::optional<long long> ticket_of_key(const std::string& key) {
  // 18 digits at most, because any such number fits a long long and the loop below cannot
  // overflow. Leading zeros are accepted: "007" is ticket 7.
  if (!key.empty() && key.size() <= 18 &&
      std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long value = 0;
    for (const char c : key) value = value * 10 + (c - '0');
    return value;
  }
  return to_whole_int(Json(key));
}

// Whether two rows have the same signature over the keys [from, to) of the
// index, given the values of all its keys in each row.
bool same_signature(const Json* const* in_a, const Json* const* in_b, std::size_t from, std::size_t to) {
  // Null and absent are one state here: two of them match, and one against a value is a
  // difference.
  for (std::size_t i = from; i < to; ++i) {
    const bool a_null = !in_a[i] || in_a[i]->is_null();
    const bool b_null = !in_b[i] || in_b[i]->is_null();
    if (a_null || b_null) {
      if (a_null != b_null) return false;
      continue;
    }
    // Equal values have equal signatures; most keys of a polled row did not change.
    if (*in_a[i] == *in_b[i]) continue;
    // Reached when the raw values differ; they may still agree after rounding or trimming, such as
    // 1.1 and "1.10".
    if (comparable(in_a[i]) != comparable(in_b[i])) return false;
  }
  return true;
}

using RowChange = PositionRowChange;

// Whether a == b, read inline for the values rows mostly hold: two numbers
// of the same kind or two texts; any other pair as Json compares it.
[[gnu::always_inline]] inline bool same_plain_value(const Json& a, const Json& b) {
  if (a.type() == b.type()) {
    if (a.is_number_float()) return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
    // Tested before the signed kind, because is_number_integer() is true for unsigned numbers as
    // well.
    if (a.is_number_unsigned())
      return a.get_ref<const Json::number_unsigned_t&>() == b.get_ref<const Json::number_unsigned_t&>();
    if (a.is_number_integer())
      return a.get_ref<const Json::number_integer_t&>() == b.get_ref<const Json::number_integer_t&>();
    if (a.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  }
  // Mixed kinds end here: an integer 1 and a float 1.0 still compare equal.
  return a == b;
}

// The change between two rows whose keys come in the same order, one row
// perhaps with more keys at its end (as normalising adds the ticket keys):
// only the values that differ need their key looked up. Nothing when the
// keys differ otherwise. Keys at or after `variable_from` in the index are
// the variable ones.
std::optional<RowChange> change_in_place(const Json& a, const Json& b, const KeyIndex& keys,
                                         std::size_t variable_from) {
  // The container view gives access by index, which the step-by-step comparison of both rows
  // needs.
  const auto& in_a = static_cast<const Json::object_t::Container&>(a.get_ref<const Json::object_t&>());
  const auto& in_b = static_cast<const Json::object_t::Container&>(b.get_ref<const Json::object_t&>());
  const std::size_t common = std::min(in_a.size(), in_b.size());
  RowChange change = RowChange::none;
  // A key whose signature values differ: structural decides at once, as
  // the rest of the rows cannot undo it.
  const auto differs_at = [&](int index) {
    // Structural keys come first in the index, so the position alone tells the kind. A variable
    // difference is just noted, since a structural one may follow and outranks it.
    if (static_cast<std::size_t>(index) < variable_from) return true;
    change = RowChange::variable;
    return false;
  };
  for (std::size_t i = 0; i < common; ++i) {
    const std::string& key = in_a[i].first;
    // Another key order cannot be judged here; whatever was found so far is discarded and the
    // caller compares the rows by key.
    if (key != in_b[i].first) return std::nullopt;
    const Json& value_a = in_a[i].second;
    const Json& value_b = in_b[i].second;
    if (same_plain_value(value_a, value_b)) continue;
    const int index = keys.index_of(key);
    // A key in neither list may change without counting as a change.
    if (index < 0) continue;
    // A null counts as absent; values that differ may still compare equal.
    if (!value_a.is_null() && !value_b.is_null() && comparable(&value_a) == comparable(&value_b)) continue;
    if (differs_at(index)) return RowChange::structural;
  }
  // Keys only the longer row has are absent from the other.
  const auto& longer = in_a.size() > common ? in_a : in_b;
  // The shorter row's keys all lie in the common part and a row holds a key once, so a key in this
  // tail cannot occur in the other row. A null there equals absence and is skipped.
  for (std::size_t i = common; i < longer.size(); ++i) {
    if (longer[i].second.is_null()) continue;
    const int index = keys.index_of(longer[i].first);
    if (index >= 0 && differs_at(index)) return RowChange::structural;
  }
  return change;
}

// The structural keys, then the variable ones: one pass over a row finds both.
const std::vector<std::string>& diff_keys() {
  // Static, because the index in position_row_change() keeps a reference to it for the rest of the
  // program. The order matters: that function takes the first STRUCTURAL_POSITION_KEYS.size()
  // entries as structural.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all = STRUCTURAL_POSITION_KEYS;
    all.insert(all.end(), VARIABLE_POSITION_KEYS.begin(), VARIABLE_POSITION_KEYS.end());
    return all;
  }();
  return keys;
}

}  // namespace pollers_cpp

// Gives one [key, value] pair per requested key, with null for an absent one, so signatures over
// the same keys line up entry by entry.
Json row_signature(const Json& row, const std::vector<std::string>& keys) {
  Json out = Json::array();
  if (!row.is_object()) return out;
  for (const auto& key : keys) out.push_back(Json::array({key, pollers_cpp::comparable_value(row, key)}));
  return out;
}

// New rows alone do not count: a diff that found no difference still carries them in new_rows.
bool LocalMetaPositionChanges::changed() const {
  return account_changed || !added_tickets.empty() || !removed_tickets.empty() ||
         !structural_updated.empty() || !variable_updated.empty();
}

// The tickets whose drawing has to be built anew; removed ones and those with just variable
// changes are left out.
std::set<qint64> LocalMetaPositionChanges::visual_tickets() const {
  std::set<qint64> out = added_tickets;
  out.insert(structural_updated.begin(), structural_updated.end());
  return out;
}

bool LocalMetaPositionChanges::structure_changed() const {
  return account_changed || !added_tickets.empty() || !removed_tickets.empty() || !structural_updated.empty();
}

// False for a mixed change, so a caller that takes the structural path must still handle
// variable_updated there.
bool LocalMetaPositionChanges::variables_only_changed() const {
  return !variable_updated.empty() && !structure_changed();
}

// Both arguments must be objects, as the rows are read by reference. The fast comparison in key
// order goes first; the full one by key runs when that gives no answer. Structural wins over
// variable if both kinds changed.
PositionRowChange position_row_change(const Json& before, const Json& now) {
  namespace p = pollers_cpp;
  static const p::KeyIndex keys(p::diff_keys());
  const std::size_t structural = STRUCTURAL_POSITION_KEYS.size();
  if (const auto change = p::change_in_place(before, now, keys, structural)) return *change;
  // One allocation serves both rows: the first half holds the values of `before`, the second those
  // of `now`.
  std::vector<const Json*> values(2 * keys.size());
  const Json** in_before = values.data();
  const Json** in_now = values.data() + keys.size();
  keys.values_of(before, in_before);
  keys.values_of(now, in_now);
  return !p::same_signature(in_before, in_now, 0, structural)             ? PositionRowChange::structural
         : !p::same_signature(in_before, in_now, structural, keys.size()) ? PositionRowChange::variable
                                                                          : PositionRowChange::none;
}

// Treats the two pointers as rows with a single key, so one value is judged by the same rules as a
// whole row; a null pointer counts as an absent value.
bool same_position_value(const Json* before, const Json* now) {
  return pollers_cpp::same_signature(&before, &now, 0, 1);
}

// `previous` maps ticket text to row, while `new_rows` is a plain list. The result owns normalised
// copies of the new rows; the pointers to previous rows do not leave this function.
LocalMetaPositionChanges diff_positions(const Json& previous, const Json& new_rows, bool account_changed) {
  namespace p = pollers_cpp;
  LocalMetaPositionChanges changes;
  changes.account_changed = account_changed;
  auto [list, by_ticket] = normalize_position_rows(new_rows);
  changes.new_rows = std::move(list);
  changes.new_by_ticket = std::move(by_ticket);
  // The rows stay where they are: the previous rows are pointed at, by
  // ticket ascending, a later key of a ticket winning.
  std::vector<std::pair<qint64, const Json*>> prev_rows;
  // After an account change the old rows are ignored, so every new ticket counts as added and none
  // as removed.
  if (!account_changed && previous.is_object()) {
    prev_rows.reserve(previous.size());
    for (const auto& [key, row] : previous.items()) {
      if (!row.is_object()) continue;
      const auto ticket = p::ticket_of_key(key);
      if (!ticket || *ticket <= 0) continue;
      // Keys such as "7" and "007" name one ticket. The later one wins here and must also win in
      // prev_rows, so that the stored key belongs to the row that is compared.
      changes.prev_by_ticket.insert_or_assign(changes.prev_by_ticket.end(), *ticket, key);
      prev_rows.emplace_back(*ticket, &row);
    }
    // The keys come in the object's own order, while the walk below needs ascending tickets
    // without repeats.
    sort_by_key_keeping_last(prev_rows);
  }
  // Both sides ascend by ticket: one walk finds the added, the removed and the common tickets.
  auto now = changes.new_by_ticket.begin();
  auto before = prev_rows.begin();
  // For previous tickets 1, 2, 4 and new ones 2, 3, 4 the walk gives: 1 removed, 2 compared, 3
  // added, 4 compared.
  while (now != changes.new_by_ticket.end() || before != prev_rows.end()) {
    // The end tests come first, so neither iterator is read past its range; once one side is used
    // up, the rest of the other is added or removed.
    if (before == prev_rows.end() || (now != changes.new_by_ticket.end() && now->first < before->first)) {
      // Tickets arrive in ascending order, so the end is the right hint and the insert needs no
      // search.
      changes.added_tickets.insert(changes.added_tickets.end(), now->first);
      ++now;
      continue;
    }
    if (now == changes.new_by_ticket.end() || before->first < now->first) {
      changes.removed_tickets.insert(changes.removed_tickets.end(), before->first);
      ++before;
      continue;
    }
    const PositionRowChange change = position_row_change(*before->second, changes.new_rows[now->second]);
    if (change == PositionRowChange::structural)
      changes.structural_updated.insert(changes.structural_updated.end(), now->first);
    else if (change == PositionRowChange::variable)
      changes.variable_updated.insert(changes.variable_updated.end(), now->first);
    ++now;
    ++before;
  }
  return changes;
}

// Order of first appearance is kept and ids of 0 or less are dropped: groups [3, 5], 5 and null
// with the fallback 9 give 3, 5, 9.
std::vector<qint64> merge_chart_ids(const std::vector<Json>& groups, const Json& fallback) {
  std::vector<qint64> out;
  std::set<qint64> seen;
  const auto take = [&](const Json& value) {
    const qint64 id = to_int(value).value_or(0);
    if (id > 0 && seen.insert(id).second) out.push_back(id);
  };
  const auto walk = [&](const Json& group) {
    if (group.is_null()) return;
    if (group.is_array()) {
      for (const auto& item : group) take(item);
    } else {
      take(group);
    }
  };
  for (const auto& group : groups) walk(group);
  // Walked last, so fallback ids come after those of the groups and add nothing that is already
  // there.
  walk(fallback);
  return out;
}

// Leans toward updating: a time that is missing, unreadable or not positive counts as due. With
// last 1000 and interval 50 an update is due at 1050 but not at 1040.
bool variable_ui_update_due(const Json& last_ms, const Json& now_ms, const Json& interval_ms) {
  const auto last = to_number(last_ms);
  const auto now = to_number(now_ms);
  const auto interval = to_number(interval_ms);
  if (!last || !now || !interval) return true;
  if (*last <= 0 || *now <= 0) return true;
  return *now - *last >= std::max(0.0, *interval);
}

// ---- threads

int next_poller_failure_wait_ms(int previous_ms) {
  // The first failure gives the base wait, and each further one doubles it up to the maximum.
  return previous_ms <= 0 ? LOCAL_META_POLLER_FAILURE_WAIT_MS
                          : std::min(LOCAL_META_POLLER_FAILURE_WAIT_MAX_MS, previous_ms * 2);
}

// Runs on the creating thread, so the epoch is fixed here, before start(). The interval is taken
// as given; the derived pollers apply their lower limits.
LocalMetaPollerThread::LocalMetaPollerThread(std::string_view terminal_path, std::string_view account_number,
                                             long long account_id, std::string_view server_name,
                                             int interval_ms, LocalMetaPollerOptions options, QObject* parent)
    : QThread(parent),
      terminal_path_(trim(terminal_path)),
      account_number_(trim(account_number)),
      account_id_(account_id),
      server_name_(trim(server_name)),
      runtime_epoch_(current_local_meta_activity_epoch()),
      interval_ms_(interval_ms),
      options_(std::move(options)) {}

// Sleeps in slices of at most 25 ms, so that a requested interruption is noticed soon: 60 ms takes
// about 25, 25 and 10. False means interrupted, and the run loops end on it.
bool LocalMetaPollerThread::_sleep_interruptibly(int ms) {
  QDeadlineTimer deadline(std::max(0, ms));
  while (!isInterruptionRequested()) {
    const qint64 left = deadline.remainingTime();
    if (left <= 0) return true;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(25, left)));
  }
  return false;
}

bool LocalMetaPollerThread::sleep_after(bool succeeded) {
  if (succeeded) {
    failure_wait_ms_ = 0;
    return _sleep_interruptibly(interval_ms_);
  }
  // Follows the same progression as next_poller_failure_wait_ms(); a change to one belongs in
  // both.
  failure_wait_ms_ = failure_wait_ms_ <= 0
                         ? LOCAL_META_POLLER_FAILURE_WAIT_MS
                         : std::min(LOCAL_META_POLLER_FAILURE_WAIT_MAX_MS, failure_wait_ms_ * 2);
  // The longer of both waits is used, so a failing poller does not poll faster than a healthy one.
  return _sleep_interruptibly(std::max(interval_ms_, failure_wait_ms_));
}

// Emits an error once while its text stays the same, so a terminal that is down does not flood the
// receivers at every attempt.
void LocalMetaPollerThread::report_failure(const std::string& error) {
  if (last_error_ && *last_error_ == error) return;
  last_error_ = error;
  emit failed(Json{{"account_id", account_id_}, {"error", error}});
}

// The interval is raised to at least 50 ms before it reaches the base class.
LocalMetaPositionsPollerThread::LocalMetaPositionsPollerThread(std::string_view terminal_path,
                                                               std::string_view account_number,
                                                               long long account_id, int interval_ms,
                                                               std::string_view server_name, QObject* parent,
                                                               LocalMetaPollerOptions options)
    : LocalMetaPollerThread(terminal_path, account_number, account_id, server_name, std::max(50, interval_ms),
                            std::move(options), parent) {
  setObjectName(QStringLiteral("darid-izor-positions-poller"));
}

void LocalMetaPositionsPollerThread::run() {
  // Created inside run(), so the client is built, used and destroyed on the poller thread.
  LocalMetaTerminalClient client(
      terminal_path_, account_number_,
      pollers_cpp::client_options(account_id_, server_name_, runtime_epoch_, options_));
  // Empty means that nothing valid was sent yet or a failure came in between; the next good read
  // is then sent in any case.
  std::optional<Json> last_signature;
  while (!isInterruptionRequested()) {
    // An exception becomes a result that is not ok, which keeps it from ending the thread. A plain
    // false means the terminal answered with an error that has already been reported.
    const auto polled = capture("darid-izor positions poller", [&]() -> bool {
      const LocalMetaResult result = client.positions_and_account_info();
      if (!result.ok) {
        // Forgotten, so the first good read reports even unchanged positions
        // and the window clears the error it shows.
        last_signature.reset();
        report_failure(trim(result.error).empty() ? "Darid-Izor positions_get failed." : result.error);
        return false;
      }
      Json positions = Json::array();
      for (const auto& row : result.data.value("positions", Json::array()))
        if (row.is_object()) positions.push_back(row);
      const Json account = result.data.value("account", Json::object());
      const Json signature =
          Json::array({local_meta_positions_signature(positions), local_meta_account_signature(account)});
      // Two reads that differ just in members outside the signature emit nothing.
      if (!last_signature || *last_signature != signature) {
        last_signature = signature;
        emit snapshotReady(Json{{"account_id", account_id_},
                                {"positions", positions},
                                {"account_info", account.is_object() ? account : Json::object()},
                                {"signature", signature}});
      }
      report_success();
      return true;
    });
    // Reached for exceptions; the lambda handles the terminal's own errors itself.
    if (!polled.ok) {
      last_signature.reset();
      report_failure(trim(polled.error).empty() ? "Darid-Izor positions poller failed." : polled.error);
    }
    if (!sleep_after(polled.ok && polled.data)) break;
  }
}

// The interval is at least 30 ms and the refresh of symbol information at least 5000 ms, whatever
// the caller passes.
LocalMetaQuotesPollerThread::LocalMetaQuotesPollerThread(
    std::string_view terminal_path, std::string_view account_number, long long account_id,
    const std::vector<std::string>& symbols, int interval_ms, int info_refresh_ms,
    std::string_view server_name, QObject* parent, LocalMetaPollerOptions options)
    : LocalMetaPollerThread(terminal_path, account_number, account_id, server_name, std::max(30, interval_ms),
                            std::move(options), parent),
      info_refresh_ms_(std::max(5'000, info_refresh_ms)),
      symbols_(normalize_quote_symbols(symbols)) {
  setObjectName(QStringLiteral("darid-izor-quotes-poller"));
}

// May be called while the thread runs. The next round picks the new list up, and an empty list
// pauses polling without ending the thread.
void LocalMetaQuotesPollerThread::update_symbols(const std::vector<std::string>& symbols) {
  std::lock_guard lock(symbols_lock_);
  symbols_ = normalize_quote_symbols(symbols);
}

void LocalMetaQuotesPollerThread::run() {
  namespace p = pollers_cpp;
  LocalMetaTerminalClient client(terminal_path_, account_number_,
                                 p::client_options(account_id_, server_name_, runtime_epoch_, options_));
  const Clock& clock = p::clock_of(options_);
  // Outlives the single poll, so the slowly changing symbol information is not asked for with
  // every tick.
  std::map<std::string, std::pair<Json, qint64>> info_by_symbol;  // information, arrival ms
  std::optional<Json> last_signature;
  while (!isInterruptionRequested()) {
    std::vector<std::string> symbols;
    {
      // The lock covers just the copy; the terminal call below can take long and must not block
      // update_symbols().
      std::lock_guard lock(symbols_lock_);
      symbols = symbols_;
    }
    if (symbols.empty()) {
      // Waits the plain interval, as having nothing to poll is neither a success nor a failure and
      // leaves the failure wait as it is.
      if (!_sleep_interruptibly(interval_ms_)) break;
      continue;
    }
    const auto polled = capture("darid-izor quotes poller", [&]() -> bool {
      const qint64 before = clock.wall_ms();
      std::vector<std::string> info_symbols;
      for (const auto& symbol : symbols) {
        const auto it = info_by_symbol.find(symbol);
        // With a refresh time of 5000, information that arrived at 10000 is requested again once
        // `before` reaches 15000.
        if (it == info_by_symbol.end() || it->second.second <= before - info_refresh_ms_)
          info_symbols.push_back(symbol);
      }
      const LocalMetaResult result = client.symbols_ticks(symbols, info_symbols);
      const qint64 after = clock.wall_ms();
      if (!result.ok) {
        report_failure(trim(result.error).empty() ? "Darid-Izor quote poll failed." : result.error);
        return false;
      }
      // The ticks were read somewhere between the two clock readings, so the middle is the best
      // estimate: 1000 and 1040 give 1020. If one reading is not positive the other is used alone.
      const qint64 sampled = before <= 0 ? after : after <= 0 ? before : (before + after) / 2;
      Json quotes = Json::object();
      std::vector<qint64> tick_times;
      for (const auto& row : result.data.value("ticks", Json::array())) {
        const std::string symbol = trim(text_of(row, "symbol"));
        const Json tick = row.value("tick", Json());
        // A symbol without a tick gets no entry in the quotes but still appears in the emitted
        // symbol list.
        if (symbol.empty() || !tick.is_object() || tick.empty()) continue;
        // Stamped with the time of arrival. If the reply lacks it, the older information stays in
        // use and is requested again in the next round.
        if (row.contains("info") && row["info"].is_object()) info_by_symbol[symbol] = {row["info"], after};
        const auto known = info_by_symbol.find(symbol);
        const Json info = known == info_by_symbol.end() ? Json::object() : known->second.first;
        const double bid = p::first_finite(tick, {"bid", "Bid"});
        const double ask = p::first_finite(tick, {"ask", "Ask"});
        const double last = p::first_finite(tick, {"last", "Last", "price"});
        const qint64 time_ms = tick_time_msc(tick);
        const double point = p::first_finite(info, {"point", "Point", "trade_tick_size", "tick_size"});
        const Json digits = p::first_value(info, {"digits", "Digits"});
        // Needs both sides of the price: 1.1000 and 1.1002 give a spread of 0.0002, which is 20
        // points at a point size of 0.00001.
        const double spread = bid > 0 && ask > 0 ? std::abs(ask - bid) : 0.0;
        // Ticks without a usable time must not influence the offset estimate.
        if (time_ms > 0) tick_times.push_back(time_ms);
        quotes[symbol] = Json{{"symbol", symbol},
                              {"bid", bid},
                              {"ask", ask},
                              {"last", last},
                              {"time", time_ms > 0 ? Json(time_ms / 1000) : tick.value("time", Json(0))},
                              {"time_msc", time_ms},
                              {"point", point},
                              {"digits", digits},
                              {"spread", spread},
                              {"spread_points", spread > 0 && point > 0 ? spread / point : 0.0},
                              {"source", "darid-izor"}};
      }
      // When no estimate comes out, the last known offset stays, so a quiet market does not erase
      // it.
      if (const auto offset = estimate_broker_utc_offset_sec(tick_times, sampled, last_offset_))
        last_offset_ = offset;
      Json context = build_time_context(last_offset_, sampled);
      if (!context.empty()) {
        context["tick_utc_now_msc"] = sampled;
        context["poller_interval_ms"] = interval_ms_;
      }
      // Taken after the offset was updated, so that a new offset shows in the signature of the
      // same round.
      const Json signature = quote_signature(quotes, last_offset_);
      if (!last_signature || *last_signature != signature) {
        last_signature = signature;
        Json listed = Json::array();
        for (const auto& symbol : symbols) listed.push_back(symbol);
        emit snapshotReady(Json{{"account_id", account_id_},
                                {"symbols", listed},
                                {"quotes", quotes},
                                {"broker_time_context", context},
                                {"signature", signature}});
      }
      report_success();
      return true;
    });
    if (!polled.ok)
      report_failure(trim(polled.error).empty() ? "Darid-Izor quote poller failed." : polled.error);
    // The normal interval applies just when the call neither threw nor returned false; otherwise
    // the growing failure wait does.
    if (!sleep_after(polled.ok && polled.data)) break;
  }
}

}  // namespace vantrel
