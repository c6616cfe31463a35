/*
 * Keeps, per account and ticket, the history of a trade's stop-loss and take-profit levels and
 * renders it as short marks, a change count and a tooltip. Levels arrive from position snapshots
 * or from a modify request; a request also leaves pending keys that hold back differing snapshot
 * values for a while. Each recorded event passes through the renderer, which cleans the event list
 * and writes it back with its texts. The traces live in memory after the first load and are stored
 * as one JSON text. History rows take them either from the live maps or from a copied snapshot,
 * which a revision number and the display zone mark as current.
 */
#include "application/trading_runtime/trade_level_traces.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace trade_level_traces_cpp {

// A trace's copy of its position's money-management risk snapshot.
constexpr const char* RISK_SNAPSHOT_KEY = "money_management";

using trade_level_traces::MAX_EVENTS;

// Everything except "sl" reads as "tp", so the renderer has no failing kind; append_event() is
// stricter and refuses other names.
std::string kind_of(std::string_view kind) { return kind == "sl" ? "sl" : "tp"; }

std::string key(std::string_view kind, const char* suffix) { return std::string(kind) + suffix; }

long long int_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  return to_whole_int(*it).value_or(0);
}

std::string side_of_type(const Json& type) {
  const std::optional<long long> value = to_whole_int(type);
  if (!value) return {};
  if (*value == 0) return "buy";
  if (*value == 1) return "sell";
  return {};
}

// The first key with a non-zero, non-empty value decides, even if it holds no whole number; the
// result is then 0 and the next key is not tried.
long long ticket_of_position(const Json& row) {
  for (const char* name : {"ticket", "position"}) {
    const auto it = row.find(name);
    if (it == row.end() || !truthy(*it)) continue;
    return to_whole_int(*it).value_or(0);
  }
  return 0;
}

Json level_json(std::optional<double> level) { return level ? Json(*level) : Json(); }

std::string pending_key(std::string_view kind, const char* suffix) { return "pending_" + key(kind, suffix); }

bool any_pending(const Json& trace, std::string_view kind) {
  return trace.contains(pending_key(kind, "_value")) || trace.contains(pending_key(kind, "_until_ms")) ||
         trace.contains(pending_key(kind, "_removed"));
}

// The erase stands on the left of the || so that it runs for all three keys; the other way round,
// the first hit would leave the rest behind.
bool drop_pending(Json& trace, std::string_view kind) {
  bool dropped = false;
  for (const char* suffix : {"_value", "_until_ms", "_removed"}) dropped = trace.erase(pending_key(kind, suffix)) > 0 || dropped;
  return dropped;
}

// The oldest events go first: with three too many, the first three are erased.
void cut_events(Json& events) {
  if (events.size() > static_cast<std::size_t>(MAX_EVENTS))
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events.size() - MAX_EVENTS));
}

// Indexing creates a missing key as null, and null or any other non-array is replaced by an empty
// list, so the caller can append at once.
Json& events_of(Json& trace, std::string_view kind) {
  Json& events = trace[key(kind, "_events")];
  if (!events.is_array()) events = Json::array();
  return events;
}

// One stored event after checking. Once normal_events() has built it, the value is empty exactly
// when the direction is "removed".
struct NormalEvent {
  long long time_msc = 0;
  std::optional<double> value;
  std::string direction;
  std::string source;
};

// Reads stored events leniently: entries that are not objects, or have neither a usable level nor
// the direction "removed", are left out. A missing or empty source becomes "live" and a missing
// time 0, which the tooltip shows as an unknown time.
std::vector<NormalEvent> normal_events(const Json& trace, std::string_view kind) {
  std::vector<NormalEvent> out;
  const auto it = trace.find(key(kind, "_events"));
  if (it == trace.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (const Json& event : *it) {
    if (!event.is_object()) continue;
    NormalEvent normal;
    normal.direction = to_text(event.value("direction", Json("")));
    normal.value = trade_level_traces::normalize_level(event.value("value", Json()));
    if (normal.direction != "removed" && !normal.value) continue;
    if (normal.direction == "removed") normal.value.reset();
    const Json& source = json_member(event, "source");
    normal.source = source.is_null() ? std::string("live") : to_text(source);
    if (normal.source.empty()) normal.source = "live";
    normal.time_msc = int_member(event, "time_msc");
    out.push_back(std::move(normal));
  }
  return out;
}

// Folds three events into one when a modify is followed by a live reading of another level and
// then by the modified level again. Modify 1.12, live 1.10, live 1.12 leaves just the modify,
// provided each step lies within ECHO_GAP_MS. A removal folds the same way, since two empty levels
// match.
std::vector<NormalEvent> collapse_echoes(std::vector<NormalEvent> events) {
  using trade_level_traces::ECHO_GAP_MS;
  using trade_level_traces::levels_match;
  std::vector<NormalEvent> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size();) {
    const NormalEvent& first = events[i];
    if (first.source == "modify" && i + 2 < events.size()) {
      const NormalEvent& echo = events[i + 1];
      const NormalEvent& again = events[i + 2];
      if (echo.source == "live" && !levels_match(echo.value, first.value) && levels_match(again.value, first.value) &&
          std::llabs(echo.time_msc - first.time_msc) <= ECHO_GAP_MS &&
          std::llabs(again.time_msc - echo.time_msc) <= ECHO_GAP_MS) {
        out.push_back(first);
        i += 3;
        continue;
      }
    }
    out.push_back(first);
    ++i;
  }
  return out;
}

// Works out every direction again from the neighbouring levels, because dropping events changes
// what each one follows. For a buy, 1.10, 1.12, 1.12, 1.11 becomes set, better, worse, with the
// repeat left out.
std::vector<NormalEvent> rebuild_directions(const std::vector<NormalEvent>& events, std::string_view side) {
  std::vector<NormalEvent> out;
  out.reserve(events.size());
  std::optional<double> previous;
  for (const NormalEvent& event : events) {
    if (event.direction == "removed") {
      // A removal with no level before it has nothing to remove and is left out. After a kept
      // removal the next level counts as "set" again.
      if (!previous) continue;
      out.push_back(event);
      previous.reset();
      continue;
    }
    if (previous && trade_level_traces::levels_match(previous, event.value)) continue;
    NormalEvent kept = event;
    kept.direction = trade_level_traces::change_direction(side, previous, event.value);
    out.push_back(std::move(kept));
    previous = event.value;
  }
  return out;
}

Json event_json(const NormalEvent& event) {
  return Json{{"time_msc", event.time_msc},
              {"value", level_json(event.value)},
              {"direction", event.direction},
              {"source", event.source}};
}

// The arrows tell better from worse, not higher from lower: a sell whose stop moves down gets the
// up arrow.
std::pair<const char*, const char*> mark_and_label(const std::string& direction) {
  if (direction == "better") return {"\u2191", "Better"};
  if (direction == "worse") return {"\u2193", "Worse"};
  if (direction == "removed") return {"*", "Removed"};
  return {"\u2013", "Set"};
}

// Whether `target[name]` now holds `value`; writes only a difference.
template <class V>
bool store_if_different(Json& target, const std::string& name, V&& value) {
  // A key that is absent counts as different, even when the wanted value is null. The result lets
  // load() tell whether stored traces needed a rewrite.
  Json wanted(std::forward<V>(value));
  const auto it = target.find(name);
  if (it != target.end() && *it == wanted) return false;
  target[name] = std::move(wanted);
  return true;
}

// The rows with their histogram texts and level lists; `find` gives a ticket's trace.
template <class Find>
Json attach(Json&& rows, const Find& find, const std::string& zone_id) {
  // Takes the rows apart by moving them, so the input is used up. Entries that are not objects are
  // left out of the result.
  Json out = Json::array();
  if (!rows.is_array()) return out;
  for (Json& source : rows) {
    if (!source.is_object()) continue;
    Json row = std::move(source);
    long long ticket = 0;
    // The first of these keys with a non-zero, non-empty value names the position, and later ones
    // are not tried. A ticket of 0 or below gets no trace, yet the row still receives every
    // histogram field.
    for (const char* name : {"id", "position_id", "position", "deal_ticket"}) {
      const auto it = row.find(name);
      if (it == row.end() || !truthy(*it)) continue;
      ticket = to_whole_int(*it).value_or(0);
      break;
    }
    // The trace's risk snapshot fills the row only where the row has none of its own, and it is
    // then written under both spellings of the key.
    const Json* trace = ticket > 0 ? find(ticket) : nullptr;
    if (trace && _trade_row_mm_risk_snapshot(row).empty())
      if (const auto kept = trace->find(RISK_SNAPSHOT_KEY); kept != trace->end() && kept->is_object() && !kept->empty())
        for (const char* name : {"money_management", "moneyManagement"}) row[name] = *kept;
    const struct {
      const char* kind;
      const char* fallback;
    } kinds[] = {{"sl", "sl_move_count"}, {"tp", "tp_change_count"}};
    for (const auto& [kind, fallback_key] : kinds) {
      // The count is clamped as a long long before the cast, as a larger number would not fit an
      // int. A negative count becomes 0.
      const int fallback = static_cast<int>(std::clamp<long long>(
          to_whole_int(row.value(fallback_key, Json(0))).value_or(0), 0, 1'000'000'000));
      const trade_level_traces::HistogramCell cell = trade_level_traces::histogram_cell(trace, kind, fallback, zone_id);
      const std::string k(kind);
      row[k + "_histogram"] = cell.text;
      row[k + "_histogram_change_count"] = cell.change_count;
      row[k + "_histogram_count"] = cell.change_count;
      row[k + "_histogram_tooltip"] = cell.tooltip;
      Json events = Json::array();
      if (trace) {
        const auto it = trace->find(k + "_events");
        if (it != trace->end() && it->is_array()) events = *it;
      }
      row[k + "_trace"] = std::move(events);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace trade_level_traces_cpp

namespace trade_level_traces {

// Zero, a negative number, null and anything not finite all mean that no level is set, so the rest
// of the code has a single form for it.
std::optional<double> normalize_level(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const std::optional<double> number = to_finite(value);
  if (!number || *number <= 0.0) return std::nullopt;
  return number;
}

bool levels_match(std::optional<double> a, std::optional<double> b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  // The tolerance grows with the price: 2000 allows 0.00002 and 1.1 allows 0.000000011. Below 1.0
  // it stays at 0.00000001.
  const double tolerance = std::max(1e-9, std::max({std::fabs(*a), std::fabs(*b), 1.0}) * 1e-8);
  return std::fabs(*a - *b) <= tolerance;
}

std::string change_direction(std::string_view side, std::optional<double> previous, std::optional<double> current) {
  if (!previous || !current) return "set";
  if (levels_match(previous, current)) return "same";
  // Higher is better for a buy and worse for a sell, for stop and target alike. From 1.10 to 1.12
  // is "better" for a buy. Any side other than "sell", the empty one included, is judged as a buy.
  const bool higher = *current > *previous;
  const bool sell = to_lower(trim(side)) == "sell";
  return (sell ? !higher : higher) ? "better" : "worse";
}

int histogram_change_count(const Json& events) {
  if (!events.is_array()) return 0;
  int count = 0;
  // Starts at the second event and counts level changes only, so set, better, removed, set gives
  // 1. The count in render_summary() takes in every event after the first and would give 3.
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (!events[i].is_object()) continue;
    const std::string direction = to_text(events[i].value("direction", Json("")));
    if (direction == "better" || direction == "worse" || direction == "same") ++count;
  }
  return count;
}

// Checks the stored events, folds echoes, works out directions and only then writes the texts, so
// marks, count and tooltip always describe the same list. Folding must come before the directions,
// or an echo would show up as a move there and back. A trace without usable events gives an empty
// summary.
Summary render_summary(const Json& trace, std::string_view kind_arg, std::string_view zone_id) {
  using namespace trade_level_traces_cpp;
  Summary summary;
  if (!trace.is_object()) return summary;
  const std::string kind = kind_of(kind_arg);
  const std::string side = to_lower(to_text(trace.value("side", Json(""))));
  const std::vector<NormalEvent> events = rebuild_directions(collapse_echoes(normal_events(trace, kind)), side);
  if (events.empty()) return summary;
  std::string marks;
  std::string lines;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const NormalEvent& event = events[i];
    summary.events.push_back(event_json(event));
    const auto [mark, label] = mark_and_label(event.direction);
    if (i) {
      marks += ' ';
      lines += '\n';
    }
    marks += mark;
    const std::string time =
        event.time_msc > 0 ? _format_trade_time_text(Json(event.time_msc), zone_id) : std::string("unknown time");
    lines += std::to_string(i + 1) + ". " + label + " " + time;
    if (event.direction != "removed" && event.value) lines += " -> " + format_g(*event.value, 6);
  }
  // The first event is the starting level and not a change: a stop set once and then improved
  // twice gives 2.
  summary.change_count = std::max(0, static_cast<int>(events.size()) - 1);
  summary.text = marks + " (" + std::to_string(summary.change_count) + ")";
  summary.tooltip = std::move(lines);
  return summary;
}

// A trace with events gives the real marks. Without them a count known from the row, say 3, is
// shown as an ellipsis with (3), and a count of 0 as (0) with the tooltip for no levels.
HistogramCell histogram_cell(const Json* trace, std::string_view kind, int fallback_count, std::string_view zone_id) {
  if (trace) {
    Summary summary = render_summary(*trace, kind, zone_id);
    if (!summary.events.empty())
      return {summary.text.empty() ? std::string("(0)") : summary.text, summary.change_count,
              std::move(summary.tooltip)};
  }
  if (fallback_count > 0)
    return {"\u2026 (" + std::to_string(fallback_count) + ")", fallback_count, OLDER_TRADE_TOOLTIP};
  return {"(0)", 0, NO_LEVELS_TOOLTIP};
}

}  // namespace trade_level_traces

TradeLevelTraces::TradeLevelTraces(CandleStore& store, const Clock& clock, std::function<std::string()> zone_id)
    : store_(store), clock_(clock), zone_id_(std::move(zone_id)) {}

// Without a zone callback the zone is the empty text.
std::string TradeLevelTraces::zone() const { return zone_id_ ? zone_id_() : std::string(); }

// Reads the stored text once, on first use; later calls return the maps at once. The flag is set
// before the work starts, so a call that comes back in through the zone callback does not start a
// second load.
const std::map<std::string, std::map<std::string, Json>>& TradeLevelTraces::load() {
  if (loaded_) return accounts_;
  loaded_ = true;
  const std::optional<Json> parsed = parse_json(store_.get_state(STATE_KEY_TRADE_LEVEL_TRACES, "{}"));
  Json root = parsed && parsed->is_object() ? *parsed : Json::object();
  Json accounts = Json::object();
  const auto it = root.find("accounts");
  // Two layouts are understood: traces under "accounts" beside other keys, or the whole root as
  // the account map. The second is assumed only when every value is an object; otherwise no traces
  // are taken. An empty root passes as the second and gives no accounts.
  if (it != root.end() && it->is_object()) {
    // The accounts are moved out and an empty object stays under the key, so write() meets the key
    // on its walk and fills it from the maps.
    accounts = std::move(*it);
    *it = Json::object();
  } else {
    const bool earlier_layout =
        std::all_of(root.begin(), root.end(), [](const Json& value) { return value.is_object(); });
    if (earlier_layout) accounts = std::move(root);
    root = Json{{"accounts", Json::object()}};
  }
  other_top_level_ = std::move(root);
  // Set when an entry had to be left out or a rendered field differed from the stored one. Only
  // then is the set written back, so a plain load causes no write.
  bool repaired = false;
  const std::string zone_id = zone();
  for (auto& [account, traces] : accounts.items()) {
    std::map<std::string, Json>& kept = accounts_[account];
    if (!traces.is_object()) {
      repaired = true;
      continue;
    }
    for (auto& [ticket, trace] : traces.items()) {
      if (!trace.is_object()) {
        repaired = true;
        continue;
      }
      Json& stored = kept[ticket] = std::move(trace);
      repaired = sync_summary(stored) || repaired;
    }
  }
  // The loop has just rendered every trace, so save() has no need to do it again until the zone
  // changes.
  synced_zone_ = zone_id;
  ++revision_;
  if (repaired) (void)write();
  return accounts_;
}

// Writes the whole set each time and does not load by itself. The maps must be loaded before the
// call, or the stored traces would be replaced by an empty set.
bool TradeLevelTraces::write() {
  // The text of {...other keys, "accounts": {account: {ticket: trace}}},
  // streamed from the maps: a copy of every trace first cost as much as the
  // writing.
  std::string text;
  const auto append_accounts = [&] {
    text += '{';
    bool first_account = true;
    for (const auto& [account, traces] : accounts_) {
      if (!first_account) text += ',';
      first_account = false;
      append_compact_string(text, account);
      text += ":{";
      bool first_trace = true;
      for (const auto& [ticket, trace] : traces) {
        if (!first_trace) text += ',';
        first_trace = false;
        append_compact_string(text, ticket);
        text += ':';
        append_compact(text, trace);
      }
      text += '}';
    }
    text += '}';
  };
  text += '{';
  bool first = true;
  bool accounts_written = false;
  for (const auto& [key, value] : other_top_level_.items()) {
    if (!first) text += ',';
    first = false;
    append_compact_string(text, key);
    text += ':';
    if (key == "accounts") {
      append_accounts();
      accounts_written = true;
    } else {
      append_compact(text, value);
    }
  }
  // Covers a top level without the key, so that the text always has an "accounts" object for
  // load() to recognise.
  if (!accounts_written) {
    if (!first) text += ',';
    text += "\"accounts\":";
    append_accounts();
  }
  text += '}';
  // Both counters move before the store is asked, so snapshots go stale even if the write then
  // fails; the result reports the write alone.
  ++writes_;
  ++revision_;
  return store_.set_state(STATE_KEY_TRADE_LEVEL_TRACES, text);
}

// Loads first, because write() replaces everything stored. The result is that of the write.
bool TradeLevelTraces::save() {
  (void)load();
  // Only the display zone moves a rendered tooltip: every change re-renders
  // its own trace, so the whole set is re-rendered only after a zone change.
  const std::string zone_id = zone();
  if (zone_id != synced_zone_) {
    for (auto& [account, traces] : accounts_)
      for (auto& [ticket, trace] : traces) (void)sync_summary(trace);
    synced_zone_ = zone_id;
  }
  return write();
}

// Finds or creates a trace and fills in only what it still lacks; a symbol, side or open time once
// known is not overwritten. It changes memory only, so the caller has to save. The pointer stays
// valid while other traces are added, as map nodes do not move.
Json* TradeLevelTraces::ensure_trace(const std::string& account_key, long long ticket, const Json& symbol,
                                     const Json& side, const Json& open_time, const Json& open_time_msc) {
  using namespace trade_level_traces_cpp;
  if (account_key.empty() || ticket <= 0) return nullptr;
  (void)load();
  std::map<std::string, Json>& traces = accounts_[account_key];
  // A new entry starts as null, and a null or damaged one gets the full set of default members
  // below, which later code reads.
  auto [it, created] = traces.try_emplace(std::to_string(ticket));
  Json& trace = it->second;
  bool changed = created || !trace.is_object();
  if (changed) {
    trace = Json{{"id", ticket},
                 {"symbol", ""},
                 {"side", ""},
                 {"open_time", 0},
                 {"open_time_msc", 0},
                 {"updated_ms", 0},
                 {"last_seen_ms", 0},
                 {"last_live_sl", nullptr},
                 {"last_live_tp", nullptr},
                 {"sl_events", Json::array()},
                 {"tp_events", Json::array()}};
    (void)sync_summary(trace);
  }
  const std::string symbol_text = to_upper(trim(to_text(symbol)));
  if (!symbol_text.empty() && to_text(trace.value("symbol", Json(""))).empty()) {
    trace["symbol"] = symbol_text;
    changed = true;
  }
  const std::string side_text = to_lower(trim(to_text(side)));
  // Only these two words are accepted, so the empty side of an unknown position type leaves the
  // field open for a later row.
  if ((side_text == "buy" || side_text == "sell") && to_text(trace.value("side", Json(""))).empty()) {
    trace["side"] = side_text;
    changed = true;
  }
  const long long seconds = to_whole_int(open_time).value_or(0);
  if (seconds > 0 && int_member(trace, "open_time") <= 0) {
    trace["open_time"] = seconds;
    changed = true;
  }
  const long long millis = to_whole_int(open_time_msc).value_or(0);
  if (millis > 0 && int_member(trace, "open_time_msc") <= 0) {
    trace["open_time_msc"] = millis;
    changed = true;
  }
  // A caller's own changes of what the rows read end in a write, which moves it too.
  if (changed) ++revision_;
  return &trace;
}

// Looks up without creating, so asking about unknown tickets does not grow the stored set.
const Json* TradeLevelTraces::find_trace(const std::string& account_key, long long ticket) {
  if (account_key.empty() || ticket <= 0) return nullptr;
  (void)load();
  const auto account = accounts_.find(account_key);
  if (account == accounts_.end()) return nullptr;
  const auto it = account->second.find(std::to_string(ticket));
  return it == account->second.end() ? nullptr : &it->second;
}

TradeLevelTraces::Guard TradeLevelTraces::live_value_guard(Json& trace, std::string_view kind,
                                                           std::optional<double> live, long long now_ms) {
  using namespace trade_level_traces_cpp;
  Guard guard;
  guard.level = live;
  if (!trace.is_object() || !any_pending(trace, kind)) return guard;
  const long long until = int_member(trace, pending_key(kind, "_until_ms").c_str());
  // The hold includes its last millisecond. A pending removal is confirmed by a missing live
  // level, a pending value by a matching one.
  if (now_ms <= until) {
    if (truthy(trace.value(pending_key(kind, "_removed"), Json(false)))) {
      guard.track = !live;
    } else {
      const std::optional<double> pending = trade_level_traces::normalize_level(
          trace.value(pending_key(kind, "_value"), Json()));
      guard.track = pending && trade_level_traces::levels_match(live, pending);
    }
    if (guard.track) guard.pending_changed = drop_pending(trace, kind);
    return guard;
  }
  // The hold has run out without a confirmation: the request is forgotten and the live level
  // stands as it is.
  guard.pending_changed = drop_pending(trace, kind);
  return guard;
}

// Has three outcomes: a new level adds an event, a removal adds an event without a value, and
// neither of the two only clears the last live level. It returns false when nothing changed, which
// callers use to avoid a write.
bool TradeLevelTraces::append_event(Json& trace, std::string_view kind, std::optional<double> level, long long time_ms,
                                    std::string_view side, std::string_view source, bool removed) {
  using namespace trade_level_traces_cpp;
  if (!trace.is_object() || (kind != "sl" && kind != "tp")) return false;
  const std::string last_key = "last_live_" + std::string(kind);
  const std::optional<double> last = trade_level_traces::normalize_level(trace.value(last_key, Json()));
  std::string trade_side(trim(side));
  if (trade_side.empty()) trade_side = to_text(trace.value("side", Json("")));
  if (level) {
    // Compares with the last live level, not with the last event. The same level in snapshot after
    // snapshot therefore ends here and adds nothing.
    if (last && trade_level_traces::levels_match(last, level)) return false;
    Json& events = events_of(trace, kind);
    events.push_back(Json{{"time_msc", time_ms},
                          {"value", *level},
                          {"direction", last ? trade_level_traces::change_direction(trade_side, last, level) : "set"},
                          {"source", std::string(source)}});
    cut_events(events);
    trace[last_key] = *level;
  } else if (removed) {
    Json& events = events_of(trace, kind);
    // The last live level may already have been cleared by a reading without one, so an earlier
    // event with a value also proves that there was something to remove. A second removal in a row
    // is refused.
    const bool had_level = last || std::any_of(events.begin(), events.end(), [](const Json& event) {
                             return event.is_object() &&
                                    trade_level_traces::normalize_level(event.value("value", Json())).has_value();
                           });
    const bool last_removed = !events.empty() && events.back().is_object() &&
                              to_text(events.back().value("direction", Json(""))) == "removed";
    if (!had_level || last_removed) return false;
    events.push_back(Json{{"time_msc", time_ms},
                          {"value", nullptr},
                          {"direction", "removed"},
                          {"source", std::string(source)}});
    cut_events(events);
    trace[last_key] = nullptr;
  } else {
    // No event is added, so the rendered texts still hold and need no new rendering. If the same
    // level returns later, its event matches the one before it and rebuild_directions() leaves it
    // out, so the gap shows no mark.
    if (!last) return false;
    trace[last_key] = nullptr;
    trace["updated_ms"] = clock_.wall_ms();
    return true;
  }
  trace["updated_ms"] = clock_.wall_ms();
  (void)sync_summary(trace);
  return true;
}

// Renders both kinds and writes the cleaned event list back over the stored one, so folded echoes
// and repeats are gone for good. Each store call stands before the || so that it runs even after
// an earlier difference.
bool TradeLevelTraces::sync_summary(Json& trace) {
  using namespace trade_level_traces_cpp;
  if (!trace.is_object()) return false;
  const std::string zone_id = zone();
  bool changed = false;
  for (const char* kind : {"sl", "tp"}) {
    trade_level_traces::Summary summary = trade_level_traces::render_summary(trace, kind, zone_id);
    changed = store_if_different(trace, key(kind, "_events"), std::move(summary.events)) || changed;
    changed = store_if_different(trace, key(kind, "_histogram_text"), std::move(summary.text)) || changed;
    changed = store_if_different(trace, key(kind, "_change_count"), summary.change_count) || changed;
    changed = store_if_different(trace, key(kind, "_histogram_tooltip"), std::move(summary.tooltip)) || changed;
  }
  return changed;
}

// Feeds one positions snapshot into the traces: each row finds its trace, passes the guard and
// then adds an event if its level changed. All rows share one timestamp, and at most one save
// follows for the whole snapshot.
bool TradeLevelTraces::track_from_positions(const std::string& account_key, const Json& positions) {
  using namespace trade_level_traces_cpp;
  if (account_key.empty() || !positions.is_array()) return false;
  const long long now = clock_.wall_ms();
  bool changed = false;
  for (const Json& row : positions) {
    if (!row.is_object()) continue;
    const long long ticket = ticket_of_position(row);
    if (ticket <= 0) continue;
    // Empty when the type is neither 0 nor 1; append_event() then uses the side kept in the trace.
    const std::string side = side_of_type(row.value("type", Json()));
    Json* trace = ensure_trace(account_key, ticket, row.value("symbol", Json()), Json(side),
                               row.value("time", Json()), row.value("time_msc", Json()));
    if (!trace) continue;
    (*trace)["last_seen_ms"] = now;
    // The risk the trade was sized for outlives the position here, for its history row.
    if (!trace->contains(RISK_SNAPSHOT_KEY))
      if (Json snapshot = _trade_row_mm_risk_snapshot(row); !snapshot.empty()) {
        (*trace)[RISK_SNAPSHOT_KEY] = std::move(snapshot);
        changed = true;
      }
    for (const char* kind : {"sl", "tp"}) {
      // The guard has to run before the append, since it is what keeps a level from before a
      // modify request out of the history. A pending request it clears counts as a change of its
      // own and leads to a save.
      const Guard guard =
          live_value_guard(*trace, kind, trade_level_traces::normalize_level(row.value(kind, Json())), now);
      changed = guard.pending_changed || changed;
      if (guard.track) changed = append_event(*trace, kind, guard.level, now, side) || changed;
    }
  }
  // A position only seen again moves `last_seen_ms` in memory; that alone is
  // not worth a write of the whole set.
  if (changed) (void)save();
  return changed;
}

// Marks traces as closed and clears their live and pending levels; the events stay for the history
// rows. Tickets without a trace are passed over, and none is created for them.
bool TradeLevelTraces::mark_closed(const std::string& account_key, const Json& closed_tickets) {
  if (account_key.empty() || !closed_tickets.is_array()) return false;
  std::set<long long> tickets;
  for (const Json& value : closed_tickets) {
    const std::optional<long long> ticket = to_whole_int(value);
    // One entry that is not a whole number rejects the whole list, and as this runs before any
    // trace is touched, nothing is left half marked. Zero and negative tickets are merely skipped,
    // and the set removes duplicates.
    if (!ticket) return false;
    if (*ticket > 0) tickets.insert(*ticket);
  }
  (void)load();
  const auto account = accounts_.find(account_key);
  if (account == accounts_.end()) return false;
  const long long now = clock_.wall_ms();
  bool marked = false;
  for (const long long ticket : tickets) {
    const auto it = account->second.find(std::to_string(ticket));
    if (it == account->second.end() || !it->second.is_object()) continue;
    Json& trace = it->second;
    trace["closed_seen_ms"] = now;
    trace["last_live_sl"] = nullptr;
    trace["last_live_tp"] = nullptr;
    (void)trade_level_traces_cpp::drop_pending(trace, "sl");
    (void)trade_level_traces_cpp::drop_pending(trace, "tp");
    trace["updated_ms"] = now;
    (void)sync_summary(trace);
    marked = true;
  }
  if (marked) (void)save();
  return marked;
}

// Records the levels a modify asked for without waiting for a snapshot, and leaves the pending
// keys that live_value_guard() reads. The matching live row only supplies symbol, side and open
// time; without one the trace is still made, and a later snapshot can fill the gaps.
void TradeLevelTraces::record_modify_result(const std::string& account_key, long long ticket, const Json& sl,
                                            const Json& tp, const Json& live_positions) {
  using namespace trade_level_traces_cpp;
  if (account_key.empty() || ticket <= 0) return;
  const Json* live = nullptr;
  if (live_positions.is_array()) {
    for (const Json& row : live_positions) {
      if (row.is_object() && ticket_of_position(row) == ticket) {
        live = &row;
        break;
      }
    }
  }
  // A named null that outlives the lambda's calls, because the lambda returns a reference and a
  // temporary would be gone by then.
  const Json none;
  const auto field = [&](const char* name) -> const Json& {
    if (!live) return none;
    const auto it = live->find(name);
    return it == live->end() ? none : *it;
  };
  const std::string side = side_of_type(field("type"));
  Json* trace = ensure_trace(account_key, ticket, field("symbol"), Json(side), field("time"), field("time_msc"));
  if (!trace) return;
  const long long now = clock_.wall_ms();
  bool appended = false;
  for (const auto& [kind, given] : {std::pair<const char*, const Json*>{"sl", &sl}, {"tp", &tp}}) {
    // Null means the request left this level alone, while 0 means it was removed. An sl of 0 with
    // a null tp marks the stop as removed and does not touch the target.
    if (given->is_null()) continue;
    const std::optional<double> level = trade_level_traces::normalize_level(*given);
    // The pending value and the pending removal exclude each other, so setting one erases the
    // other; otherwise a marker left by an earlier request would decide how the guard reads this
    // one.
    if (level) {
      (*trace)[pending_key(kind, "_value")] = *level;
      trace->erase(pending_key(kind, "_removed"));
    } else {
      trace->erase(pending_key(kind, "_value"));
      (*trace)[pending_key(kind, "_removed")] = true;
    }
    (*trace)[pending_key(kind, "_until_ms")] = now + trade_level_traces::PENDING_HOLD_MS;
    appended = append_event(*trace, kind, level, now, side, "modify", !level) || appended;
  }
  // Asking for the level already recorded adds no event and writes nothing; its pending keys then
  // stay in memory until the next save.
  if (appended) (void)save();
}

Json TradeLevelTraces::attach_history_traces(const Json& rows, const std::string& account_key) {
  // The rows are copied because the other overload takes its input apart.
  Json copy = rows;
  return attach_history_traces(std::move(copy), account_key);
}

Json TradeLevelTraces::attach_history_traces(Json&& rows, const std::string& account_key) {
  return trade_level_traces_cpp::attach(
      std::move(rows), [&](long long ticket) { return find_trace(account_key, ticket); }, zone());
}

// Hands out a read-only copy of one account's traces and reuses the last one while it is current.
// A holder may keep an older copy, since a new one replaces the shared pointer and not the object
// behind it.
std::shared_ptr<const TradeLevelTraces::HistoryTraces> TradeLevelTraces::history_traces(
    const std::string& account_key) {
  (void)load();
  if (snapshot_ && current(*snapshot_) && snapshot_->account_key == account_key) return snapshot_;
  auto made = std::make_shared<HistoryTraces>();
  made->account_key = account_key;
  made->zone_id = zone();
  // Taken after load(), which moves the revision itself; a number read earlier would make the copy
  // stale at once.
  made->revision = revision_;
  if (const auto account = accounts_.find(account_key); account != accounts_.end()) made->traces = account->second;
  snapshot_ = std::move(made);
  return snapshot_;
}

bool TradeLevelTraces::current(const HistoryTraces& snapshot) {
  (void)load();
  // The zone is compared as well, because tooltips depend on it and a zone change alone does not
  // move the revision.
  return snapshot.revision == revision_ && snapshot.zone_id == zone();
}

Json TradeLevelTraces::attach_history_traces(Json&& rows, const HistoryTraces& snapshot) {
  // Looks only into the snapshot and uses its zone, so changes made to the live traces in the
  // meantime do not show in the rows.
  const auto find = [&](long long ticket) -> const Json* {
    if (snapshot.account_key.empty() || ticket <= 0) return nullptr;
    const auto it = snapshot.traces.find(std::to_string(ticket));
    return it == snapshot.traces.end() ? nullptr : &it->second;
  };
  return trade_level_traces_cpp::attach(std::move(rows), find, snapshot.zone_id);
}

}  // namespace vantrel
