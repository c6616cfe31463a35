// Money management's automatic risk-reward snapshots on the window: the
// drawings payloads held for a symbol searched for a position's snapshot,
// the snapshot adopted into the position's state, kept in step with the
// drawings on every poll, drawn when due and deleted from every held
// payload, the store and the charts.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "application/drawings/payloads.h"
#include "application/drawings/persistence.h"
#include "application/trading_runtime/broker_time_context.h"
#include "core/clock.h"
#include "core/json_identical.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "trading/money/mm_position_state.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/money_management/money_management.h"
#include "ui/money_management/money_management_internal.h"

namespace vantrel {

namespace auto_rr_cpp {

// Shortest time between two attempts for one position. With the last attempt at 10000, a call at
// 11999 is refused and one at 12000 goes ahead.
constexpr qint64 AUTO_RR_RETRY_MS = 2000;
// How long a broker position's snapshot may be missing from the held drawings before it counts as
// gone. It bridges short gaps, such as drawings that are being loaded again.
constexpr qint64 AUTO_RR_BROKER_MISSING_GRACE_MS = 3000;
constexpr int AUTO_RR_BROKER_TIME_STATUS_MS = 8000;
// Written to a position's failure reason and compared again by the reconcile step, which lifts a
// failure only for this reason. Both places must use the same text, and states saved with another
// text would keep their failure.
constexpr const char* BROKER_TIME_UNAVAILABLE = "broker_time_unavailable";
constexpr const char* BROKER_TIME_UNAVAILABLE_TEXT =
    "Auto RR skipped: broker time is not available for this position.";

using mm_fields::int_field;
using mm_fields::positive_field;
using mm_fields::text_field;

bool flag(const Json& state, const char* key) { return truthy(record_field(state, key)); }

// Chart ids start at 1, so 0 and negative values mean that no chart is set. Callers can therefore
// subtract 1 to get a slot without going below 0.
std::optional<int> chart_of(const Json& state) {
  const long long id = int_field(state, "chart_id");
  return id > 0 ? std::optional<int>(static_cast<int>(id)) : std::nullopt;
}

// Trimmed and in upper case, so compare it only with a symbol brought into the same form. A null
// panel gives an empty text, which cannot match a symbol that has been checked not to be empty.
std::string panel_symbol(const ChartPanel* panel) {
  return panel ? to_upper(trim(panel->symbol().toStdString())) : std::string();
}

// The time of the first miss and the count belong together and are erased together. One left
// behind would make the next gap look as if it had begun long ago.
void drop_missing_markers(Json& state) {
  state.erase("auto_rr_missing_since_ms");
  state.erase("auto_rr_missing_count");
}

// Clearing the created flag is what allows the snapshot to be drawn again. The pending and failed
// flags and the time of the last attempt stay, so a new drawing still keeps to the retry interval.
void mark_absent(Json& state) {
  state["auto_rr_created"] = false;
  state["auto_rr_snapshot_verified"] = false;
  state["auto_rr_candles_applied"] = 0;
  drop_missing_markers(state);
}

}  // namespace auto_rr_cpp

namespace mmar = auto_rr_cpp;

// ---- what the snapshot steps read of the window

std::string MoneyManagement::state_uid(const Json& state) {
  // A uid stored in the state wins. Otherwise it is derived from account key and ticket, with an
  // empty key passed as null and not as an empty text.
  const std::string uid = mmar::text_field(state, "uid");
  if (!uid.empty()) return uid;
  const std::string key = mmar::text_field(state, "account_key");
  return _mm_position_uid(key.empty() ? Json() : Json(key), record_field(state, "ticket"));
}

Json MoneyManagement::settings_payload() const {
  // During a pass the settings are held, so each position is judged by the same ones and the
  // payload is not built again for each. Outside a pass it is built on every call.
  return pass_settings_ ? *pass_settings_ : _money_management_state_payload();
}

ChartPanel* MoneyManagement::panel_by_chart_id(int chart_id) const {
  if (chart_id <= 0) return nullptr;
  for (ChartPanel* panel : *d_.chart_panels)
    if (panel && panel->chart_id() == chart_id) return panel;
  return nullptr;
}

// The key is assigned only after it has been read and found not blank, so a failing call, a blank
// answer and a missing monitor all leave the same empty result.
std::optional<std::string> MoneyManagement::monitor_account_key() const {
  std::optional<std::string> key;
  if (!monitor_) return key;
  (void)capture("MoneyManagement._get_trade_monitor_account_key", [&] {
    const std::optional<std::string> read = monitor_->_get_trade_monitor_account_key();
    if (read && !trim(*read).empty()) key = trim(*read);
  });
  return key;
}

bool MoneyManagement::broker_account(const std::string& account_key) const {
  return account().is_broker_account(account_key);
}

// Zero stands for unknown in every case: an open time that is missing, unreadable or not positive,
// a conversion that fails, and a result that is not positive. Callers test for `<= 0` and need no
// other error path.
long long MoneyManagement::chart_open_time(const Json& open_time, const std::string& account_key) const {
  if (to_int(open_time).value_or(0) <= 0) return 0;
  long long chart = 0;
  (void)capture("MoneyManagement._broker_position_time_for_chart",
                [&] { chart = account().position_time_for_chart(open_time, account_key); });
  return chart > 0 ? chart : 0;
}

// Zero means that the monitor has no preference, could not answer or does not exist. The creation
// step then falls back to the first chart showing the symbol.
int MoneyManagement::preferred_chart_id(long long ticket, const std::string& account_key,
                                                  const std::string& symbol) const {
  int chart = 0;
  if (monitor_)
    (void)capture("MoneyManagement._preferred_trade_chart_id_for_position",
                  [&] { chart = monitor_->preferred_chart_id(ticket, account_key, symbol); });
  return chart > 0 ? chart : 0;
}

bool MoneyManagement::_is_auto_rr_shape(const Json& shape) { return is_auto_rr_shape(shape); }

std::optional<int> MoneyManagement::_mm_guess_chart_id_for_symbol(const std::string& symbol_in) const {
  const std::string symbol = to_upper(trim(symbol_in));
  if (symbol.empty()) return std::nullopt;
  // The first match in panel order wins, so with the same symbol on the second and fourth panel
  // the second one is always chosen.
  for (const ChartPanel* panel : *d_.chart_panels)
    if (panel && panel->chart_id() > 0 && mmar::panel_symbol(panel) == symbol) return panel->chart_id();
  return std::nullopt;
}

// Looks for the position's trade tool on any chart: the snapshot must name at least one chart id.
// Without a ticket or without trade rays the answer is no, which makes the creation step wait for
// a broker position.
bool MoneyManagement::_mm_trade_tool_exists_for_state(const Json& state) const {
  const long long ticket = mmar::int_field(state, "ticket");
  if (ticket <= 0) return false;
  if (!d_.trade_rays) return false;
  const Json snapshot = d_.trade_rays->get_position_snapshot(ticket, mmar::text_field(state, "account_key"));
  const Json& charts = record_field(snapshot, "chart_ids");
  return charts.is_array() && !charts.empty();
}

// ---- the held payloads

std::shared_ptr<const ParsedDrawingsPayload> MoneyManagement::parsed_payload(const std::string& source,
                                                                                      const std::string& text) {
  ParsedSource& entry = parsed_sources_[source];
  // There is one entry per source, parsed again only when its text has changed. Unchanged text
  // yields the very same object, and the settled-presence check depends on that, because it
  // compares pointers. Holders of an older object keep it alive through their shared pointer.
  if (!entry.parsed || entry.text != text) {
    entry.text = text;
    entry.parsed = parse_held_drawings_payload(text);
  }
  return entry.parsed;
}

// Only the lists gathered for the pass are dropped. The parsed texts can stay, since each is
// compared with the current text before use. Anything that changes held drawings during a pass
// must call this, or later steps read the old lists.
void MoneyManagement::drawings_changed() { pass_held_.clear(); }

// Gathers every distinct drawings text for a symbol, in a fixed order: the preferred chart, other
// panels showing the symbol, the synced text, the stored entry, then slots left over in the
// caches. A text found twice is kept once, with the chart id of the place that came first, so
// changing the order changes which chart a snapshot is credited to.
std::vector<HeldDrawingsPayload> MoneyManagement::_mm_iter_cached_drawings_payloads(
    const std::string& symbol_in, std::optional<int> preferred_chart_id) {
  const std::string symbol = normalize_drawings_symbol(symbol_in);
  if (symbol.empty()) return {};
  // The same symbol gives a different list for a different preferred chart, so both form the key.
  // No preference is filed under 0, which is not a valid chart id.
  const std::pair<std::string, int> memo_key{symbol, preferred_chart_id.value_or(0)};
  // The list is reused only inside a pass. Outside one, nothing ensures that drawings_changed was
  // called since it was gathered, so it is always built anew.
  if (pass_depth_ > 0)
    if (const auto it = pass_held_.find(memo_key); it != pass_held_.end()) return it->second;

  // An empty cache to refer to when there are no drawings, so the lookups and loops below need no
  // null checks.
  static const DrawingsCache no_cache;
  const DrawingsCache& owned_cache = d_.drawings ? d_.drawings->owned_by_panel_symbol() : no_cache;
  const DrawingsCache& local_cache = d_.drawings ? d_.drawings->local_by_panel_symbol() : no_cache;
  std::vector<HeldDrawingsPayload> held;
  // Every text seen lives until the end of this call (the caches or `stored`).
  std::vector<const std::string*> seen;
  // Blank texts are skipped, and a text equal to an earlier one is dropped whatever its source. If
  // slot 0 holds the same text as owned and as local, one entry remains, for chart 1 under the
  // owned source.
  const auto add = [&](std::optional<int> chart_id, const std::string& source, const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    for (const std::string* earlier : seen)
      if (earlier->size() == text.size() && *earlier == text) return;
    seen.push_back(&text);
    // The symbol is part of the source name because one slot can hold drawings for several
    // symbols. Without it they would push each other out of the parsed entries and be parsed again
    // on each call.
    held.push_back(HeldDrawingsPayload{chart_id, parsed_payload(source + "|" + symbol, text)});
  };
  // What the window holds in memory: a chart loads its lists when it shows
  // the symbol, and asking the loader again on every poll would go to the
  // store for each chart without drawings.
  const auto slot_payloads = [&](long long slot, int chart_id) {
    if (const auto it = owned_cache.find({slot, symbol}); it != owned_cache.end())
      add(chart_id, "owned|" + std::to_string(slot), it->second);
    if (const auto it = local_cache.find({slot, symbol}); it != local_cache.end())
      add(chart_id, "local|" + std::to_string(slot), it->second);
  };

  const std::vector<ChartPanel*>& panels = *d_.chart_panels;
  // Minus one matches no panel index, so without a preferred chart the loop further down skips
  // nothing on its account.
  long long preferred_slot = -1;
  if (preferred_chart_id && *preferred_chart_id > 0) {
    // Chart 3 is first taken to be slot 2, which also works when no panel has that id. A panel
    // that does carry the id then decides the slot by its own position.
    preferred_slot = *preferred_chart_id - 1;
    for (std::size_t i = 0; i < panels.size(); ++i)
      if (panels[i] && panels[i]->chart_id() == *preferred_chart_id) preferred_slot = static_cast<long long>(i);
    slot_payloads(preferred_slot, *preferred_chart_id);
  }
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (static_cast<long long>(i) == preferred_slot || mmar::panel_symbol(panels[i]) != symbol) continue;
    slot_payloads(static_cast<long long>(i), static_cast<int>(i) + 1);
  }
  if (d_.drawings)
    if (const auto it = d_.drawings->synced_by_symbol().find(symbol); it != d_.drawings->synced_by_symbol().end())
      add(std::nullopt, "synced", it->second);
  const std::string stored = d_.store->get_kv("drawings:" + symbol, "").value_or("");
  add(std::nullopt, "kv", stored);
  // Picks up slots that were not visited above, such as one whose panel has since moved to another
  // symbol. Slots already visited come round again here, and their texts are dropped as
  // duplicates.
  for (const auto& [key, text] : owned_cache)
    if (key.second == symbol) add(static_cast<int>(key.first) + 1, "owned|" + std::to_string(key.first), text);
  for (const auto& [key, text] : local_cache)
    if (key.second == symbol) add(static_cast<int>(key.first) + 1, "local|" + std::to_string(key.first), text);

  if (pass_depth_ > 0) pass_held_[memo_key] = held;
  return held;
}

Json MoneyManagement::_mm_find_cached_auto_rr_snapshot(const AutoRrIdentity& who,
                                                                  std::optional<int> chart_id) {
  // A search needs a symbol and at least one of uid and ticket; otherwise any snapshot on the
  // symbol might be taken for this position's. An empty object is the answer for not found.
  if (who.symbol.empty() || (who.uid.empty() && who.ticket <= 0)) return Json::object();
  return snapshot_memo_.find(_mm_iter_cached_drawings_payloads(who.symbol, chart_id), who, chart_id);
}

// ---- configuration and adoption

Json MoneyManagement::_mm_refresh_auto_rr_config_for_state(Json& state, const Json* settings) {
  // The refresh takes the state by reference and may update it, so call this on a state you own.
  // Passing settings in avoids building the settings payload.
  if (settings) return refresh_auto_rr_config(state, *settings);
  return refresh_auto_rr_config(state, settings_payload());
}

bool MoneyManagement::_mm_apply_auto_rr_snapshot_to_state(Json& state, const Json& found,
                                                                    std::optional<double> fallback_volume,
                                                                    bool preserve_price_anchor) {
  // The namespace is spelled out because the free function has the same name; without it the call
  // would look for the member. The callback lets that function ask for the symbol's trade math,
  // which it could not reach by itself.
  return vantrel::_mm_apply_auto_rr_snapshot_to_state(
      state, found, fallback_volume, preserve_price_anchor,
      [this](const std::string& symbol) { return _mm_symbol_trade_math(symbol); });
}

// ---- removal

void MoneyManagement::_mm_remove_auto_rr_from_cached_drawings(const Json& state) {
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  if (who.symbol.empty() || (who.uid.empty() && who.ticket <= 0)) return;
  const std::string symbol = normalize_drawings_symbol(who.symbol);
  // One time is taken for the whole removal, so every holder rewritten below is given the same
  // moment.
  const qint64 now = d_.clock->wall_ms();

  // Collects each slot that may hold the snapshot: the state's own chart, panels showing the
  // symbol, and slots in the two caches. Being a set, it has every slot once, even if several of
  // these name it.
  std::set<long long> owner_slots;
  if (const std::optional<int> chart = mmar::chart_of(state)) owner_slots.insert(*chart - 1);
  const std::vector<ChartPanel*>& panels = *d_.chart_panels;
  for (std::size_t i = 0; i < panels.size(); ++i)
    if (mmar::panel_symbol(panels[i]) == symbol) owner_slots.insert(static_cast<long long>(i));
  if (d_.drawings) {
    for (const auto& entry : d_.drawings->owned_by_panel_symbol())
      if (entry.first.second == symbol) owner_slots.insert(entry.first.first);
    for (const auto& entry : d_.drawings->local_by_panel_symbol())
      if (entry.first.second == symbol) owner_slots.insert(entry.first.first);
  }

  std::vector<std::string> removed_ids;
  bool removed = false;
  // Adds up the results over all holders. The flag stays true once anything was removed, and the
  // ids of each holder are appended, so an id held in two places can appear twice.
  const auto take = [&](const AutoRrRemoval& removal) {
    removed = removed || removal.removed;
    removed_ids.insert(removed_ids.end(), removal.removed_ids.begin(), removal.removed_ids.end());
  };
  MoneyManagementDrawings* const glue = d_.drawings.get();
  for (const long long slot : owner_slots) {
    if (slot < 0 || !glue) continue;
    (void)capture("MoneyManagement._mm_remove_auto_rr_from_owned_drawings", [&] {
      // This goes through the loader and not just the cache in memory, so drawings of a slot that
      // have not been loaded yet are searched too. The polling search above avoids that cost on
      // purpose.
      const std::string owned = glue->load_owned(slot, symbol);
      if (trim(owned).empty()) return;
      const AutoRrRemoval removal = remove_auto_rr_from_payload(parse_drawings_payload(owned), who, now);
      take(removal);
      // Written back only when a shape was really removed; a payload without the snapshot is
      // neither saved nor given a new time.
      if (removal.removed)
        glue->persist_owned(slot, symbol, record_field(removal.payload, "shapes"), now);
    });
    (void)capture("MoneyManagement._mm_remove_auto_rr_from_local_drawings", [&] {
      const std::string local = glue->load_local(slot, symbol);
      if (trim(local).empty()) return;
      const AutoRrRemoval removal = remove_auto_rr_from_payload(parse_drawings_payload(local), who, now);
      take(removal);
      if (!removal.removed) return;
      std::string text = dump_drawings_payload(removal.payload);
      // When the dump comes out blank, the constant for empty drawings is stored in its place, so
      // what remains is a valid payload without shapes and not a blank text.
      if (trim(text).empty()) text = EMPTY_DRAWINGS_JSON;
      glue->persist_local(slot, symbol, text);
    });
  }
  if (glue)
    (void)capture("MoneyManagement._mm_remove_auto_rr_from_symbol_drawings", [&] {
      // The text is copied out of the map, because keep_synced further down is called for this
      // same symbol and may replace the entry.
      const auto it = glue->synced_by_symbol().find(symbol);
      const std::string synced = it != glue->synced_by_symbol().end() ? it->second : std::string();
      if (trim(synced).empty()) return;
      const AutoRrRemoval removal = remove_auto_rr_from_payload(parse_drawings_payload(synced), who, now);
      take(removal);
      if (removal.removed) glue->keep_synced(symbol, dump_drawings_payload(removal.payload), now);
    });
  // The stored entry is searched too, so it never keeps a deleted snapshot,
  // whatever the drawings mode.
  const std::string key = "drawings:" + symbol;
  if (const std::string stored = d_.store->get_kv(key, "").value_or(""); !trim(stored).empty()) {
    const AutoRrRemoval removal = remove_auto_rr_from_payload(parse_drawings_payload(stored), who, now);
    take(removal);
    if (removal.removed) (void)d_.store->set_kv(key, dump_drawings_payload(removal.payload));
  }
  // Depends on the ids and not on the removed flag: a shape without an id can be removed from a
  // payload and still leave nothing to mark in the store.
  if (!removed_ids.empty()) d_.store->soft_delete_drawing_ids(removed_ids);
  // If no holder had the snapshot, all of them are as before, so the lists of the pass stay valid
  // and nothing has to be flushed or sent out.
  if (!removed) return;
  // Comes before the flush and the broadcast, so that anything they lead to in this pass reads the
  // payloads as they are after the removal.
  drawings_changed();
  if (!glue) return;
  (void)capture("MoneyManagement._shadow_flush_drawings_pending", [&] { glue->flush_pending(); });
  (void)capture("MoneyManagement._broadcast_synced_drawings", [&] { glue->broadcast_synced(symbol); });
}

// Removes the snapshot from the held payloads first and then from the visible charts. The charts
// are asked in any case, even if no payload contained it, since a view may show a snapshot that
// was not saved yet.
void MoneyManagement::_mm_remove_auto_rr_for_state(const Json& state) {
  if (!state.is_object()) return;
  _mm_remove_auto_rr_from_cached_drawings(state);
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  const Json meta = auto_rr_meta_of(who);
  std::vector<ChartPanel*> targets;
  if (const std::optional<int> chart = mmar::chart_of(state))
    if (ChartPanel* panel = panel_by_chart_id(*chart)) targets.push_back(panel);
  // The chart named in the state is enough when its panel exists. Without such a panel, or for a
  // local meta account, all panels showing the symbol are added, and the search in the list keeps
  // the first one from being asked twice.
  if (targets.empty() || is_local_meta_account_key(Json(who.account_key))) {
    for (ChartPanel* panel : *d_.chart_panels)
      if (panel && !who.symbol.empty() && mmar::panel_symbol(panel) == who.symbol &&
          std::find(targets.begin(), targets.end(), panel) == targets.end())
        targets.push_back(panel);
  }
  for (ChartPanel* panel : targets) view_remove_auto_rr(*panel, meta);
  // The views have changed after the payload step cleared the lists, so they are dropped a second
  // time.
  drawings_changed();
}

// ---- the poll's reconcile

Json MoneyManagement::_mm_reconcile_auto_rr_shape_presence(Json state, const Json* settings,
                                                                     bool* repeatable) {
  // Only the answers read from the state, the settings, the drawings and
  // the account kind alone, with no removal, are repeatable.
  bool pure = true;
  // Every way out goes through here. The state is moved into the result, so it must be the last
  // thing done with it. A single impure step earlier makes the whole answer not repeatable, even
  // if the exit itself says it is.
  const auto answer = [&](bool repeats) -> Json {
    if (repeatable) *repeatable = pure && repeats;
    return std::move(state);
  };
  if (!state.is_object()) return answer(false);
  const Json mm = _mm_refresh_auto_rr_config_for_state(state, settings);
  // With the feature off the state is returned after the configuration refresh. Existing snapshots
  // are neither searched for nor removed here.
  if (!mmar::flag(mm, "auto_rr_enabled")) return answer(true);
  const std::string account_key = mmar::text_field(state, "account_key");
  if (mmar::flag(state, "auto_rr_failed") &&
      mmar::text_field(state, "auto_rr_failed_reason") == mmar::BROKER_TIME_UNAVAILABLE) {
    // The broker's time context can change without any change in the state, settings or drawings,
    // so an answer that depended on it must not be remembered.
    pure = false;
    Json context = Json::object();
    (void)capture("MoneyManagement._current_broker_time_context",
                  [&] { context = account().broker_time_context(account_key); });
    // Once the offset is known, the failure is lifted and the creation step may try again. Other
    // failure reasons are not touched here, and the last attempt's time still applies.
    if (broker_time_context_has_offset(context)) {
      state["auto_rr_failed"] = false;
      state.erase("auto_rr_failed_reason");
    }
  }
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  if (who.symbol.empty() || (who.uid.empty() && who.ticket <= 0)) return answer(true);
  const std::optional<int> chart = mmar::chart_of(state);
  const Json found = _mm_find_cached_auto_rr_snapshot(who, chart);
  if (!found.empty()) {
    // A snapshot drawn under other settings is not adopted. It is removed everywhere and the state
    // marked absent, so the creation step can draw one that fits; because of the removal the
    // answer is not repeatable.
    if (!_mm_snapshot_matches_auto_rr_config(found, mm)) {
      _mm_remove_auto_rr_for_state(state);
      mmar::mark_absent(state);
      return answer(false);
    }
    // Without its trade math the step asks for it, whose answer may change.
    const bool math_missing = (mmar::positive_field(state, "tick_size") <= 0.0 ||
                               mmar::positive_field(state, "tick_value") <= 0.0) &&
                              mmar::positive_field(state, "trade_contract_size") <= 0.0;
    // The volume now open is preferred and the initial one is used when that is not positive.
    // Current 0 with initial 0.5 gives 0.5; with neither, no fallback is passed at all.
    const double current = mmar::positive_field(state, "current_volume");
    const double fallback = current > 0.0 ? current : mmar::positive_field(state, "initial_volume");
    // If the adoption reports no success, the two flags are set here all the same: the snapshot
    // was found and fits the settings, so it must not be drawn a second time.
    if (!_mm_apply_auto_rr_snapshot_to_state(state, found,
                                             fallback > 0.0 ? std::optional<double>(fallback) : std::nullopt,
                                             broker_account(account_key))) {
      state["auto_rr_created"] = true;
      state["auto_rr_snapshot_verified"] = true;
    }
    mmar::drop_missing_markers(state);
    // Taken again from another chart or for another position, it could find another snapshot.
    const AutoRrIdentity now = auto_rr_identity_of_state(state);
    // Adopting the snapshot can change the state's chart or identity, and the next search would
    // then start from other values. Only when both are unchanged and the trade math is there does
    // a repeat give the same result.
    return answer(mmar::chart_of(state) == chart && now.uid == who.uid && now.ticket == who.ticket &&
                  now.account_key == who.account_key && now.symbol == who.symbol && !math_missing);
  }
  // Reached when nothing was found. While a drawing is pending its absence is expected, and a
  // snapshot never created cannot be missing, so neither case is treated as a loss.
  if (mmar::flag(state, "auto_rr_created") && !mmar::flag(state, "auto_rr_pending")) {
    if (broker_account(account_key)) {
      const qint64 now = d_.clock->wall_ms();
      const long long since = mmar::int_field(state, "auto_rr_missing_since_ms");
      // The first miss only starts the clock and changes nothing else. With a start at 10000, a
      // poll at 12999 still waits, and one at 13000 marks the snapshot absent. Accounts that are
      // not broker accounts skip this wait.
      if (since <= 0) {
        state["auto_rr_missing_since_ms"] = now;
        state["auto_rr_missing_count"] = 1;
        return answer(false);
      }
      // The count is kept in the state, but the elapsed time alone decides here, so the result
      // does not depend on how often the poll runs.
      state["auto_rr_missing_count"] = mmar::int_field(state, "auto_rr_missing_count") + 1;
      if (now - since < mmar::AUTO_RR_BROKER_MISSING_GRACE_MS) return answer(false);
      // The decision came from the clock, so the repeatable exit at the end must not let it be
      // remembered.
      pure = false;
    }
    mmar::mark_absent(state);
  }
  return answer(true);
}

namespace auto_rr_cpp {

// Identical but for the time the poll last saw the position, which the step does not read.
bool same_but_last_seen(const Json& state, const Json& kept) {
  // Both objects are walked side by side, which needs equal sizes and the same keys. States that
  // differ only in last_seen_ms, say 1000 and 2000, count as the same; if one lacks that field,
  // they do not.
  if (!state.is_object() || !kept.is_object()) return false;
  const auto& x = state.get_ref<const Json::object_t&>();
  const auto& y = kept.get_ref<const Json::object_t&>();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& m, const auto& n) {
           return m.first == n.first && (m.first == "last_seen_ms" || json_identical_deep(m.second, n.second));
         });
}

// Compares the parsed objects by address and not by content. This is sound because the kept list
// holds shared pointers: an old object stays alive, so a new one cannot turn up at its address.
bool same_payloads(const std::vector<HeldDrawingsPayload>& a, const std::vector<HeldDrawingsPayload>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.chart_id == y.chart_id && x.parsed == y.parsed;
         });
}

}  // namespace auto_rr_cpp

void MoneyManagement::reconcile_presence_in_pass(const std::string& uid, Json& state, const Json& settings) {
  // These two settings are what the remembered answer is tied to. If the reconcile step comes to
  // depend on another one, it has to be kept and compared here as well, or a change to it goes
  // unnoticed.
  const Json& enabled = record_field(settings, "auto_rr_enabled");
  const Json& candles = record_field(settings, "auto_rr_candles");
  // A held payload is the same object while its text stays the same, so
  // the same payloads mean the same drawings.
  if (const auto it = settled_presence_.find(uid); it != settled_presence_.end()) {
    // The kept state is the one the last step returned, so a match means that the position has not
    // moved since. The drawings are compared last, as gathering them may read the store and the
    // chain stops at the first difference. On a match the caller's state stays as it is, with its
    // newer last_seen_ms.
    const SettledPresence& kept = it->second;
    if (mmar::same_but_last_seen(state, kept.state) && json_identical_deep(enabled, kept.auto_rr_enabled) &&
        json_identical_deep(candles, kept.auto_rr_candles) &&
        broker_account(mmar::text_field(state, "account_key")) == kept.broker &&
        mmar::same_payloads(_mm_iter_cached_drawings_payloads(kept.symbol, kept.chart_id), kept.held))
      return;
  }
  bool repeatable = false;
  state = _mm_reconcile_auto_rr_shape_presence(state, &settings, &repeatable);
  if (!repeatable) {
    // An older remembered answer would otherwise survive and could match again later, although the
    // position has since gone through a step that must be run each time.
    settled_presence_.erase(uid);
    return;
  }
  // Identity and chart are read after the step, because adoption may have changed them. The next
  // check must gather the drawings with the values that the next step would use.
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  SettledPresence kept{state, who.symbol, mmar::chart_of(state), {}, enabled, candles,
                       broker_account(mmar::text_field(state, "account_key"))};
  // With an empty symbol the list stays empty, and the later check gathers an empty list as well,
  // so such a position can still be recognised as settled.
  if (!who.symbol.empty()) kept.held = _mm_iter_cached_drawings_payloads(kept.symbol, kept.chart_id);
  settled_presence_[uid] = std::move(kept);
}

void MoneyManagement::forget_settled_presence(const std::set<std::string>& active_uids) {
  // The sweep runs only when there are more entries than active positions. With three of each, one
  // outdated entry may stay for a while, but the map cannot keep more entries than there are
  // active positions after a call.
  if (settled_presence_.size() <= active_uids.size()) return;
  std::erase_if(settled_presence_, [&](const auto& entry) { return !active_uids.count(entry.first); });
}

// ---- creation

void MoneyManagement::_mm_apply_auto_rr_for_state(const Json& state_in) {
  // Drawn, asked for or given up: nothing to do, so nothing to copy.
  if (!state_in.is_object() || mmar::flag(state_in, "auto_rr_created") || mmar::flag(state_in, "auto_rr_pending") ||
      mmar::flag(state_in, "auto_rr_failed"))
    return;
  // The refresh and the steps below change the state, so they work on a copy. Returns up to the
  // broker-time check discard it without storing anything, so a chart chosen on such a call is
  // chosen again next time.
  Json state = state_in;
  const Json mm = _mm_refresh_auto_rr_config_for_state(state);
  // The flags are read a second time because the refresh had the copy in hand and may have changed
  // them.
  if (!mmar::flag(mm, "auto_rr_enabled") || mmar::flag(state, "auto_rr_created") ||
      mmar::flag(state, "auto_rr_pending") || mmar::flag(state, "auto_rr_failed"))
    return;
  const qint64 now = d_.clock->wall_ms();
  const long long last = mmar::int_field(state, "auto_rr_last_attempt_ms");
  if (last > 0 && now - last < mmar::AUTO_RR_RETRY_MS) return;
  const std::string uid = state_uid(state);
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  const std::string account_key = who.account_key;
  // The monitor's preferred chart comes first, then the first panel on the symbol. An empty result
  // means that there is nowhere to draw yet.
  const auto choose_chart = [&] {
    const int preferred = preferred_chart_id(who.ticket, account_key, who.symbol);
    return preferred > 0 ? std::optional<int>(preferred) : _mm_guess_chart_id_for_symbol(who.symbol);
  };

  std::optional<int> chart = mmar::chart_of(state);
  if (!chart) {
    chart = choose_chart();
    if (!chart) return;
    state["chart_id"] = *chart;
  }
  ChartPanel* panel = panel_by_chart_id(*chart);
  // A panel without a view cannot draw. Leaving here records no attempt, so the next call may try
  // at once without waiting out the retry interval.
  if (!panel || !panel->view()) return;
  // The chart stored for the position may since have moved to another symbol, so the choice is
  // made again. A new panel has to pass the same check for a view.
  if (mmar::panel_symbol(panel) != who.symbol) {
    const std::optional<int> moved = choose_chart();
    if (moved && *moved != *chart) {
      chart = moved;
      state["chart_id"] = *chart;
      panel = panel_by_chart_id(*chart);
      if (!panel || !panel->view()) return;
    }
  }
  // A broker position gets its snapshot only after its trade tool is on a chart. Until then each
  // call ends here without counting as an attempt.
  if (broker_account(account_key) && !_mm_trade_tool_exists_for_state(state)) return;
  const double entry = mmar::positive_field(state, "entry");
  const double stop = mmar::positive_field(state, "initial_sl");
  // Risk is measured from the entry to the initial stop, so without both prices there is nothing
  // to draw.
  if (entry <= 0.0 || stop <= 0.0) return;
  const int candles = static_cast<int>(_mm_auto_rr_candles_from(record_field(mm, "auto_rr_candles"), 3));

  long long open_time_chart = mmar::int_field(state, "open_time_chart");
  if (open_time_chart <= 0) {
    // The converted time is put into the state, so once that is stored, later steps use it
    // directly without asking the account again.
    open_time_chart = chart_open_time(record_field(state, "open_time"), account_key);
    if (open_time_chart > 0) state["open_time_chart"] = open_time_chart;
  }
  // Only an account on the broker's clock needs its offset; any other
  // position without an open time starts at the chart's newest candle.
  const bool broker_clock = broker_account(account_key) || is_local_meta_account_key(Json(account_key));
  // Drawing without a reliable time would put the snapshot at the wrong candle, so the position is
  // marked failed, stored and saved, and the user told once. The failed flag stops further calls
  // until the reconcile step finds the broker's offset.
  if (open_time_chart <= 0 && broker_clock) {
    state["auto_rr_failed"] = true;
    state["auto_rr_failed_reason"] = mmar::BROKER_TIME_UNAVAILABLE;
    state["auto_rr_pending"] = false;
    state["auto_rr_last_attempt_ms"] = now;
    set_position_state(uid, state);
    _mm_save_persisted_position_state(uid, state);
    emit status_message(QString::fromLatin1(mmar::BROKER_TIME_UNAVAILABLE_TEXT), mmar::AUTO_RR_BROKER_TIME_STATUS_MS);
    return;
  }
  // Stored before the view is asked. The view may answer during the call, and `complete` then
  // reads this record; set afterwards, the pending flag would overwrite the answer. While it is
  // set, the reconcile step does not take the missing snapshot for a loss.
  state["auto_rr_pending"] = true;
  state["auto_rr_last_attempt_ms"] = now;
  set_position_state(uid, state);

  Json meta = auto_rr_meta_of(who);
  meta["side"] = to_lower(mmar::text_field(state, "side"));
  // An unknown time is sent as null, not as 0, which could be read as a real point in time.
  meta["open_time"] = open_time_chart > 0 ? Json(open_time_chart) : Json();
  meta["open_time_raw"] = std::max<long long>(0, mmar::int_field(state, "open_time"));
  // The first answer counts; none before the call returns is a failure.
  const auto answered = std::make_shared<bool>(false);
  // The flag is shared and the other values are copied, so the callback still has them if the view
  // calls it after this function has returned. The record is read afresh, as it may have changed
  // since the request, and the copied state serves only if it is gone.
  const auto complete = [this, uid, state, candles, answered](bool ok) {
    if (*answered) return;
    *answered = true;
    Json record = position_state(uid);
    if (record.empty()) record = state;
    record["auto_rr_pending"] = false;
    // A failed drawing does not set the failed flag. It leaves the snapshot neither created nor
    // pending, so it is tried again once the retry interval has passed.
    record["auto_rr_created"] = ok;
    if (ok) {
      record["auto_rr_candles_applied"] = candles;
      record["auto_rr_snapshot_verified"] = true;
    }
    // Counts the interval from the answer and not from the request, so a slow drawing is not
    // followed at once by another attempt.
    record["auto_rr_last_attempt_ms"] = d_.clock->wall_ms();
    set_position_state(uid, record);
    _mm_save_persisted_position_state(uid, record);
  };
  const bool called = view_create_auto_rr(*panel, entry, stop, candles, meta, complete);
  drawings_changed();
  // Settles the request in any case, so the pending flag cannot stay set. If the view does answer
  // later, the shared flag makes that answer count for nothing.
  if (!called || !*answered) complete(false);
}

// ---- the start-time check

Json MoneyManagement::_mm_reset_auto_rr_if_open_time_mismatch(Json state) {
  // Runs for a created snapshot until its start time has been confirmed once; after that the
  // verified flag ends it here at no cost.
  if (!state.is_object() || !mmar::flag(state, "auto_rr_created") || mmar::flag(state, "auto_rr_time_verified"))
    return state;
  const AutoRrIdentity who = auto_rr_identity_of_state(state);
  long long expected = mmar::int_field(state, "open_time_chart");
  if (expected <= 0) expected = chart_open_time(record_field(state, "open_time"), who.account_key);
  // With no expected time there is nothing to compare. The state goes back unverified, so the
  // check is made again when the time can be had.
  if (expected <= 0) return state;
  if (who.symbol.empty() || who.ticket <= 0) return state;
  const Json found = _mm_find_cached_auto_rr_snapshot(who, mmar::chart_of(state));
  const long long start = found.empty() ? 0 : mmar::int_field(found, "open_time");
  // A difference of 1 is allowed: with 1000 expected, a start of 1001 is accepted and 1002 leads
  // to removal. When there is no start to compare, the check is closed as well and does not search
  // again on each call.
  if (start <= 0 || std::llabs(start - expected) <= 1) {
    state["auto_rr_time_verified"] = true;
    return state;
  }
  // The removal reads identity and chart from the state, so it comes before the reset. The cleared
  // flags then let the creation step draw again.
  _mm_remove_auto_rr_for_state(state);
  state["auto_rr_created"] = false;
  state["auto_rr_pending"] = false;
  state["auto_rr_snapshot_verified"] = false;
  state["auto_rr_time_verified"] = false;
  state["auto_rr_candles_applied"] = 0;
  // Keeps the time that the check was made against, so the new snapshot is drawn from the same
  // value it will be checked with.
  state["open_time_chart"] = expected;
  const std::string uid = state_uid(state);
  set_position_state(uid, state);
  _mm_save_persisted_position_state(uid, state);
  return state;
}

}  // namespace vantrel
