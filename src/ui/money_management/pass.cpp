// Money management's registration of positions and its per-poll pass: a
// position's state built or taken up again, every poll's refresh of each
// managed position with its snapshot, default take profit and trailing
// stop, the forgetting of closed positions, the delayed passes after an
// open, registration after a level modify and the broker stream's
// positions.
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "trading/money/mm_position_state.h"
#include "trading/money/mm_trade_math.h"
#include "trading/order_comments.h"
#include "ui/common/relay_command_runner.h"
#include "ui/money_management/money_management.h"
#include "ui/money_management/money_management_internal.h"
#include "ui/money_management/position_registration.h"

namespace vantrel {

namespace pass_cpp {

// Position rows arrive here by poll, broker event, level modify or a fresh open, are reduced to
// one registration, and become one JSON state per uid, held in memory and in a persisted copy.
// Registration builds or refreshes that state. The later steps read it by uid, change their own
// copy and set it back, so each must read it again after a step that may have written it. The poll
// also decides which positions are gone: what it did not list for its account is forgotten.
// Account lookups run on a worker and return through `alive_`, and the pass then looks the state
// up again.
constexpr const char* MM_POSITION_LOOKUP_WORKER = "_mm_position_snapshot_worker";
// Used when the caller gives no delays. Each delay counts from the moment of scheduling, not from
// the pass before it.
const std::vector<int> DEFAULT_POST_OPEN_DELAYS_MS = {350, 1200, 2600};
const std::vector<int> AFTER_MODIFY_DELAYS_MS = {900, 2200, 4200};

using mm_fields::int_field;
using mm_fields::positive_field;
using mm_fields::text_field;

// Absent, null, empty text, or a number not above 0.
bool missing(const Json& state, const char* key) {
  // Decides whether a state field may still be filled. A NaN also counts as missing, because the
  // test is "not above 0" rather than "at most 0"; a boolean, an array or an object counts as
  // present.
  const Json& value = record_field(state, key);
  if (value.is_null()) return true;
  if (value.is_string()) return trim(value.get<std::string>()).empty();
  if (value.is_number()) return !(value.get<double>() > 0.0);
  return false;
}

// Folds case and outer blanks, so " Magic " gives "magic". Any other word gives an empty text,
// which callers take as "kind unknown" and never store over a known one.
std::string kind_of(const std::string& kind) {
  const std::string folded = to_lower(trim(kind));
  return folded == "magic" || folded == "parallel" || folded == "classic" ? folded : std::string();
}

// Seconds; a value above 9,999,999,999 counts as milliseconds.
long long open_time_seconds(qint64 value) {
  // 1,700,000,000,000 is above the limit and becomes 1,700,000,000, while 1,700,000,000 stays as
  // it is. Zero and negative times give 0, which the callers read as unknown.
  if (value <= 0) return 0;
  return value > 9'999'999'999LL ? value / 1000 : value;
}

qint64 row_open_time(const Json& row) {
  return to_int(position_row_reported_open_time(row)).value_or(0);
}

// Reads the side from `type`, as a number or as text. A numeric code other than 0 and 1 ends with
// no side at once and is not tried as text; an empty answer keeps the row from being registered.
std::string side_of_row(const Json& row) {
  const Json& type = record_field(row, "type");
  if (const std::optional<long long> code = to_whole_int(type); code && !type.is_string()) {
    if (*code == 0) return "buy";
    if (*code == 1) return "sell";
    return {};
  }
  const std::string text = to_lower(text_field(row, "type"));
  if (text == "0" || text == "buy") return "buy";
  if (text == "1" || text == "sell") return "sell";
  return {};
}

std::optional<std::string> optional_text(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// What a row tells of a position to register, by the route it came.
struct RowPosition {
  long long ticket = 0;
  std::string symbol;
  std::string side;
  double volume = 0.0;
  double entry = 0.0;
  double sl = 0.0;
  double tp = 0.0;
  std::string comment;
};

// Common form for the poll, level-modify and event routes. A take profit of 0 leaves `tp` unset,
// and the trade kind is left to the caller; where it stays unset, registration derives it from the
// comment.
PositionRegistration registration_of(const RowPosition& row, int chart_id, const std::optional<std::string>& account_key,
                                     qint64 open_time, const char* route) {
  PositionRegistration registration;
  registration.chart_id = chart_id;
  registration.symbol = row.symbol;
  registration.side = row.side;
  registration.volume = row.volume;
  registration.ticket = row.ticket;
  registration.entry = row.entry;
  registration.sl = row.sl;
  if (row.tp > 0.0) registration.tp = row.tp;
  registration.account_key = account_key;
  registration.comment = optional_text(row.comment);
  registration.open_time = open_time;
  registration.discovered_via = route;
  return registration;
}

}  // namespace pass_cpp

namespace mmp = pass_cpp;

// ---- registration

void MoneyManagement::_mm_register_position(const PositionRegistration& position) {
  // Creates the state of a position, or refreshes the one already known, and may be called
  // repeatedly for the same ticket. On a known state it fills gaps and leaves the initial entry,
  // stop and volume alone, so a later stop move does not change what the position started with.
  const long long ticket = position.ticket;
  const double entry = position.entry;
  const double sl = position.sl;
  const double volume = position.volume;
  // NaN has to be turned away here: every comparison with it is false, so the "at most 0" tests
  // further down would let it through.
  if (!std::isfinite(entry) || !std::isfinite(sl) || !std::isfinite(volume)) return;
  const std::string symbol = to_upper(trim(position.symbol));
  const std::string side = to_lower(trim(position.side));
  std::string account_key = trim(position.account_key.value_or(""));
  if (account_key.empty()) account_key = monitor_account_key().value_or("");
  const std::string comment = trim(position.comment.value_or(""));
  // A kind given by the caller wins even when it folds to an empty text; the comment is read only
  // when none was given.
  const std::string kind = mmp::kind_of(position.open_trade_kind
                                            ? *position.open_trade_kind
                                            : _extract_open_trade_kind_from_comment(Json(comment)));
  // A stop is required, since the risk distance and risk money are worked out from entry to stop.
  // A position opened without one can be registered by a later call that brings it.
  if (ticket <= 0 || symbol.empty() || (side != "buy" && side != "sell") || entry <= 0.0 || sl <= 0.0 ||
      volume <= 0.0)
    return;

  const Json settings = settings_payload();
  // With all three automations off nothing is created or refreshed. Callers therefore have to
  // expect an empty state after registering.
  if (!truthy(record_field(settings, "auto_rr_enabled")) && !truthy(record_field(settings, "default_tp_enabled")) &&
      !truthy(record_field(settings, "trail_enabled")))
    return;

  const Json key_json = account_key.empty() ? Json() : Json(account_key);
  const std::string uid = _mm_position_uid(account_key, ticket);
  const qint64 now = d_.clock->wall_ms();
  // The state in memory is the newer one; the persisted copy is taken only when there is none,
  // which lets a position keep its initial levels and flags across a restart.
  Json state = position_state(uid);
  if (state.empty()) state = _mm_get_persisted_position_state(uid);
  const bool broker = broker_account(account_key);
  const std::string given_route = trim(position.discovered_via);
  const std::optional<int> given_chart =
      position.chart_id > 0 ? std::optional<int>(position.chart_id) : std::nullopt;
  const AutoRrIdentity who{uid, ticket, account_key, symbol};

  // A snapshot that was already verified is not searched for again, so `found` then stays empty
  // and the state keeps what it has.
  Json found = Json::object();
  if (!truthy(record_field(state, "auto_rr_snapshot_verified"))) found = _mm_find_cached_auto_rr_snapshot(who, given_chart);
  const auto remove_snapshot = [&] {
    Json target{{"uid", uid}, {"ticket", ticket}, {"account_key", key_json}, {"symbol", symbol}};
    if (given_chart) target["chart_id"] = *given_chart;
    _mm_remove_auto_rr_for_state(target);
  };
  // A drawn snapshot that no longer fits the settings is not used. It is also deleted, except for
  // a broker account on a route other than "pending", where the drawing stays and is merely
  // ignored.
  if (!found.empty() && !_mm_snapshot_matches_auto_rr_config(found, settings)) {
    if (given_route == "pending" || !broker) remove_snapshot();
    found = Json::object();
  }
  // The open time is kept twice: in seconds as reported, and moved to the chart's axis. Either is
  // 0 when unknown and is then not stored.
  const long long open_seconds = mmp::open_time_seconds(position.open_time);
  const long long open_chart = open_seconds > 0 ? chart_open_time(Json(open_seconds), account_key) : 0;
  const long long expected_candles = _mm_auto_rr_candles_from(record_field(settings, "auto_rr_candles"), 3);

  if (!state.empty()) {
    state["last_seen_ms"] = now;
    state["current_volume"] = volume;
    state["last_seen_volume"] = volume;
    // Taken after the last-seen time and volumes are set, so a call that refreshes only those
    // leaves the persisted store unwritten. Moving it above them would cause a save on every call.
    const Json before = state;
    // Until a snapshot exists, the state follows the current candle count and switch. Once one is
    // created they stay as they were, so the state still tells what the drawing was made with.
    if (!truthy(record_field(state, "auto_rr_created"))) {
      Json mm = record_field(state, "mm").is_object() ? state["mm"] : Json::object();
      mm["auto_rr_enabled"] = truthy(record_field(settings, "auto_rr_enabled"));
      mm["auto_rr_candles"] = expected_candles;
      if (record_field(state, "mm") != mm) state["mm"] = mm;
    }
    if (!found.empty()) (void)_mm_apply_auto_rr_snapshot_to_state(state, found, std::nullopt, broker);
    const std::string route = given_route.empty() ? mmp::text_field(state, "discovered_via") : given_route;
    // A pending order's snapshot is dropped when the candle setting moved before the fill. With 5
    // candles applied and 3 now set, the drawing is removed and the flags cleared. When no applied
    // count was recorded, the count in the state's `mm` is compared instead; if that is 0 too, the
    // snapshot stays.
    if (route == "pending" && truthy(record_field(state, "auto_rr_created"))) {
      const long long applied = std::max<long long>(0, mmp::int_field(state, "auto_rr_candles_applied"));
      const long long configured = std::max<long long>(0, mmp::int_field(record_field(state, "mm"), "auto_rr_candles"));
      if ((applied > 0 && applied != expected_candles) ||
          (applied == 0 && configured > 0 && configured != expected_candles)) {
        remove_snapshot();
        // The created, pending and verified flags go back together with the applied count, so the
        // state reads as one that has no snapshot; the new candle count goes into `mm` with them.
        state["auto_rr_created"] = false;
        state["auto_rr_pending"] = false;
        state["auto_rr_snapshot_verified"] = false;
        state["auto_rr_candles_applied"] = 0;
        Json mm = record_field(state, "mm").is_object() ? state["mm"] : Json::object();
        mm["auto_rr_candles"] = expected_candles;
        mm["auto_rr_enabled"] = truthy(record_field(settings, "auto_rr_enabled"));
        state["mm"] = mm;
      }
    }
    // From here on only missing fields are filled. The chart given by the caller comes before a
    // guess from the symbol, and if neither is known the field stays missing for a later call.
    if (mmp::missing(state, "chart_id")) {
      const std::optional<int> chart = given_chart ? given_chart : _mm_guess_chart_id_for_symbol(symbol);
      if (chart) state["chart_id"] = *chart;
    }
    if (mmp::missing(state, "comment") && !comment.empty()) state["comment"] = comment;
    if (mmp::missing(state, "open_time") && open_seconds > 0) state["open_time"] = open_seconds;
    if (mmp::missing(state, "open_time_chart") && open_chart > 0) state["open_time_chart"] = open_chart;
    if (mmp::missing(state, "open_trade_kind") && !kind.empty()) state["open_trade_kind"] = kind;
    if (mmp::missing(state, "entry")) state["entry"] = entry;
    if (mmp::missing(state, "initial_sl")) state["initial_sl"] = sl;
    if (mmp::missing(state, "initial_volume")) state["initial_volume"] = volume;
    // The first take profit seen becomes `initial_tp` and, when the state manages a default one,
    // its target too. On a Darid-Izor account a poll or event also moves the target later: with
    // `initial_tp` 1.20 and 1.25 now reported, the target becomes 1.25 and `initial_tp` stays
    // 1.20. A user override blocks the target in both cases.
    if (position.tp && *position.tp > 0.0 && std::isfinite(*position.tp)) {
      const double tp = *position.tp;
      const bool first = mmp::missing(state, "initial_tp");
      if (first) state["initial_tp"] = tp;
      const bool local_meta_seen =
          is_local_meta_account_key(key_json) && (route == "poll" || route == "event");
      if ((first || local_meta_seen) && !truthy(record_field(state, "default_tp_user_override")) &&
          truthy(record_field(record_field(state, "mm"), "default_tp_enabled"))) {
        state["default_tp_applied"] = true;
        state["default_tp_target"] = tp;
        if (local_meta_seen) state["default_tp_pl_confirmed"] = true;
      }
    }
    // Memory takes the state every time, since the last-seen fields changed; the store is written
    // only for a difference from `before`.
    set_position_state(uid, state);
    if (state != before) _mm_save_persisted_position_state(uid, state);
    return;
  }

  // For a new state, a matching snapshot's entry and stop replace the reported ones, each only if
  // above 0. The risk below is thus measured on the levels that were drawn.
  double start_entry = entry;
  double start_sl = sl;
  if (!found.empty()) {
    if (const double e = mmp::positive_field(found, "entry"); e > 0.0) start_entry = e;
    if (const double s = mmp::positive_field(found, "initial_sl"); s > 0.0) start_sl = s;
  }
  // Order of choice: the chart the snapshot was found on, the caller's chart, then a guess from
  // the symbol.
  std::optional<int> chart = given_chart;
  if (const long long own = mmp::int_field(found, "chart_id"); own > 0) chart = static_cast<int>(own);
  if (!chart) chart = _mm_guess_chart_id_for_symbol(symbol);
  const Json math = _mm_symbol_trade_math(symbol);
  // Uses the starting levels and the volume at registration, so the stored risk does not move when
  // the stop is trailed or part of the volume is closed.
  const auto [risk_money, risk_distance] =
      _mm_compute_risk_money(Json(start_entry), Json(start_sl), Json(volume), math);
  std::optional<double> tp;
  if (position.tp && *position.tp > 0.0 && std::isfinite(*position.tp)) tp = *position.tp;
  const bool default_tp = tp && truthy(record_field(settings, "default_tp_enabled"));
  const std::string route = given_route.empty() ? std::string("open") : given_route;
  const auto math_or = [&math](const char* key, double fallback) {
    const double value = mmp::positive_field(math, key);
    return value > 0.0 ? value : fallback;
  };

  // Every key is written, with null or 0 for what is unknown, so later steps can tell a gap from a
  // value with the same "missing" test.
  state = Json::object();
  state["uid"] = uid;
  state["ticket"] = ticket;
  state["account_key"] = key_json;
  state["symbol"] = symbol;
  state["side"] = side;
  state["entry"] = start_entry;
  state["initial_sl"] = start_sl;
  state["initial_tp"] = tp ? Json(*tp) : Json();
  state["initial_volume"] = volume;
  state["current_volume"] = volume;
  state["last_seen_volume"] = volume;
  state["chart_id"] = chart ? Json(*chart) : Json();
  state["open_trade_kind"] = kind;
  state["comment"] = comment;
  state["open_time"] = open_seconds > 0 ? Json(open_seconds) : Json();
  state["open_time_chart"] = open_chart > 0 ? Json(open_chart) : Json();
  state["registered_ms"] = now;
  state["last_seen_ms"] = now;
  state["risk_distance"] = risk_distance;
  state["risk_money"] = risk_money;
  state["digits"] = _mm_positive_int(record_field(math, "digits"));
  // A value the trade math lacks is stored as 0, which marks it as still to be filled when the
  // account's answer comes.
  for (const char* key : {"point", "tick_size", "tick_value", "trade_contract_size", "commission_per_lot"})
    state[key] = mmp::positive_field(math, key);
  // The volume limits never stay at 0: without known limits the state gets a step and minimum of
  // 0.01 and a maximum of 100.
  state["volume_step"] = math_or("volume_step", 0.01);
  state["volume_min"] = math_or("volume_min", 0.01);
  state["volume_max"] = math_or("volume_max", 100.0);
  state["auto_rr_created"] = !found.empty();
  state["auto_rr_snapshot_verified"] = !found.empty();
  state["auto_rr_pending"] = false;
  state["auto_rr_candles_applied"] = found.empty() ? 0 : std::max<long long>(0, mmp::int_field(found, "candles"));
  state["default_tp_applied"] = default_tp;
  state["default_tp_target"] = default_tp ? Json(*tp) : Json();
  // Confirmed only when the take profit came from the terminal's own report, by poll or event. One
  // brought by an open or a modify is applied but not yet confirmed.
  state["default_tp_pl_confirmed"] =
      default_tp && is_local_meta_account_key(key_json) && (route == "poll" || route == "event");
  state["auto_rr_last_attempt_ms"] = 0;
  state["default_tp_last_attempt_ms"] = 0;
  state["trail_last_attempt_ms"] = 0;
  state["trail_last_step"] = 0;
  state["trail_last_sl"] = Json();
  state["discovered_via"] = route;
  // The settings are copied into the state, and the steps above read this copy for a known
  // position. A change of the default take profit settings therefore does not reach an already
  // registered position through registration.
  state["mm"] = Json{{"auto_rr_enabled", truthy(record_field(settings, "auto_rr_enabled"))},
                     {"auto_rr_candles", expected_candles},
                     {"auto_rr_remove_after_close", true},
                     {"default_tp_enabled", truthy(record_field(settings, "default_tp_enabled"))},
                     {"default_tp_value", to_finite(record_field(settings, "default_tp_value")).value_or(0.0)},
                     {"trail_enabled", truthy(record_field(settings, "trail_enabled"))},
                     {"trail_value", to_finite(record_field(settings, "trail_value")).value_or(0.0)},
                     {"auto_exit_enabled", false},
                     {"auto_exit_round_mode", "round_high"},
                     {"auto_exit_rows", Json::array()}};
  // Done last because it works on the finished state. The registered volume is given as the
  // fallback here, while a known state is handed none.
  if (!found.empty()) (void)_mm_apply_auto_rr_snapshot_to_state(state, found, volume, broker);
  set_position_state(uid, state);
  _mm_save_persisted_position_state(uid, state);
}

// ---- the per-poll pass

void MoneyManagement::_process_money_management_positions(const Json& rows) {
  // Anything but an array ends the pass before the cleanup, so an unusable answer closes nothing.
  // An empty array is a valid answer: it says that the account has no open position, and its
  // states are then forgotten.
  if (!rows.is_array()) return;
  // One settings read and one parse of each held payload serve the whole pass.
  struct PassScope {
    MoneyManagement& family;
    // The depth count lets a pass started inside another share its settings and payloads; only the
    // outermost one reads and clears them.
    explicit PassScope(MoneyManagement& f) : family(f) {
      if (family.pass_depth_++ == 0) {
        family.pass_settings_ = family._money_management_state_payload();
        family.pass_held_.clear();
      }
    }
    // Runs on every way out of the pass, so no settings or held payloads from this poll are used
    // by calls made between polls.
    ~PassScope() {
      if (--family.pass_depth_ == 0) {
        family.pass_settings_.reset();
        family.pass_held_.clear();
      }
    }
  } scope(*this);
  const Json settings = *pass_settings_;
  const std::optional<std::string> account_key = monitor_account_key();
  const std::string key = account_key.value_or("");
  const Json key_json = account_key ? Json(*account_key) : Json();
  const bool local_meta = is_local_meta_account_key(key_json);
  std::set<std::string> active;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    (void)capture("MoneyManagement._process_money_management_positions.row", [&] {
      const long long ticket = position_row_ticket(row);
      const std::string symbol = to_upper(mmp::text_field(row, "symbol"));
      const double volume = mmp::positive_field(row, "volume");
      if (ticket <= 0 || symbol.empty() || volume <= 0.0) return;
      const double entry = mmp::positive_field(row, "price_open");
      const double sl = mmp::positive_field(row, "sl");
      const double tp = mmp::positive_field(row, "tp");
      const std::string side = mmp::side_of_row(row);
      const std::string comment = mmp::text_field(row, "comment");
      const std::string uid = _mm_position_uid(key, ticket);
      // Marked as open before the stop, entry and side are looked at. A live position without a
      // stop is not registered, but a state it already has is not taken for closed either.
      active.insert(uid);
      // Only memory is asked here. After a restart, the first poll goes through registration,
      // which picks up the persisted state.
      if (!has_position_state(uid) && sl > 0.0 && entry > 0.0 && !side.empty()) {
        PositionRegistration registration =
            mmp::registration_of({ticket, symbol, side, volume, entry, sl, tp, comment},
                                 preferred_chart_id(ticket, key, symbol), account_key, mmp::row_open_time(row), "poll");
        registration.open_trade_kind = _extract_open_trade_kind_from_comment(Json(comment));
        _mm_register_position(registration);
      }
      Json state = position_state(uid);
      // Still empty when the settings manage nothing or the row has no stop yet; the row is then
      // tried again at the next poll.
      if (state.empty()) return;

      // The risk the order was sized for is taken from the row once and stored under all three
      // names; a state that already has it is not overwritten. Darid-Izor positions also get it in
      // the map the positions monitor reads.
      if (record_field(state, "money_management").empty())
        if (const Json snapshot = _trade_row_mm_risk_snapshot(row); snapshot.is_object() && !snapshot.empty()) {
          for (const char* name : {"money_management", "moneyManagement", "risk_sizing"}) state[name] = snapshot;
          if (local_meta) local_meta_position_mm_snapshots()[uid] = snapshot;
        }
      if (mmp::missing(state, "chart_id")) {
        const int preferred = preferred_chart_id(ticket, key, symbol);
        const std::optional<int> chart =
            preferred > 0 ? std::optional<int>(preferred) : _mm_guess_chart_id_for_symbol(symbol);
        if (chart) state["chart_id"] = *chart;
      }
      state["last_seen_ms"] = d_.clock->wall_ms();
      state["current_volume"] = volume;
      if (mmp::missing(state, "comment") && !comment.empty()) state["comment"] = comment;
      if (mmp::missing(state, "open_trade_kind")) {
        const std::string kind = mmp::kind_of(_extract_open_trade_kind_from_comment(Json(comment)));
        if (!kind.empty()) state["open_trade_kind"] = kind;
      }
      // `open_time` has to be filled first, since the chart time below is converted from the
      // state's value and not from the row.
      const long long open_seconds = mmp::open_time_seconds(mmp::row_open_time(row));
      if (mmp::missing(state, "open_time") && open_seconds > 0) state["open_time"] = open_seconds;
      if (mmp::missing(state, "open_time_chart")) {
        const long long chart_time = chart_open_time(record_field(state, "open_time"), key);
        if (chart_time > 0) state["open_time_chart"] = chart_time;
      }
      if (mmp::missing(state, "initial_sl") && sl > 0.0) state["initial_sl"] = sl;
      if (mmp::missing(state, "entry") && entry > 0.0) state["entry"] = entry;

      // Presence is settled before anything is drawn, so the drawing step works from a state that
      // agrees with the drawings held.
      reconcile_presence_in_pass(uid, state, settings);
      // The open time is compared only for a created snapshot whose time has not been verified,
      // which spares settled positions the check at every poll.
      if (truthy(record_field(state, "auto_rr_created")) && !truthy(record_field(state, "auto_rr_time_verified")))
        state = _mm_reset_auto_rr_if_open_time_mismatch(state);
      // Stored before the drawing step, which takes the state as read-only and can leave its
      // results only in the kept record.
      set_position_state(uid, state);
      // Every write of a state moves the revision: when the drawing step
      // wrote none, the kept state is the one just set.
      const unsigned long long written = states_revision_;
      _mm_apply_auto_rr_for_state(state);
      // Without this fresh read, the store at the end of the row would put the older copy back
      // over what the drawing step had written.
      if (states_revision_ != written || !state.is_object()) state = position_state(uid);
      // Comes before the default take profit step, so that step sees a level the terminal already
      // reports as applied and confirmed.
      if (local_meta) (void)_mm_adopt_local_meta_confirmed_default_tp(state, row);
      (void)capture("MoneyManagement._mm_apply_default_tp_for_state", [&] { _mm_apply_default_tp_for_state(state, row); });
      (void)capture("MoneyManagement._mm_apply_trail_for_state", [&] { _mm_apply_trail_for_state(state, row); });
      set_position_state(uid, state);
    });
  }
  // Must follow the whole loop: with a half-filled set, positions further down the rows would look
  // closed.
  _mm_cleanup_closed_positions(active, account_key);
  forget_settled_presence(active);
  // Risk kept for unmanaged positions goes by the same rule: it is dropped once its own account's
  // poll no longer lists the position, and other accounts' entries stay.
  std::erase_if(unmanaged_risk_, [&](const auto& entry) {
    return entry.second.account_key == key && !active.count(entry.first);
  });
}

Json MoneyManagement::position_risk_snapshot(const std::string& uid) const {
  // A managed state without a snapshot does not end the search; the unmanaged entry is still
  // tried.
  if (const Json* state = peek_position_state(uid))
    if (Json snapshot = _trade_row_mm_risk_snapshot(*state); snapshot.is_object() && !snapshot.empty())
      return snapshot;
  const auto kept = unmanaged_risk_.find(uid);
  return kept == unmanaged_risk_.end() ? Json::object() : kept->second.snapshot;
}

void MoneyManagement::_mm_cleanup_closed_positions(const std::set<std::string>& active_uids,
                                                             const std::optional<std::string>& account_key_in) {
  settled_tickets_.reset();  // vouches for the tickets of the last cleanup only
  // Without an account key no poll vouches for any account's positions.
  const std::string account_key = trim(account_key_in.value_or(""));
  if (account_key.empty()) return;
  Json& store = _mm_load_position_management_store_cache();
  // The revisions move with each write of a state or of the persisted cache. If both, the account
  // and the open uids are the same as last time, the answer is again "nothing closed", and the
  // walk over all states is skipped.
  if (settled_cleanup_ && settled_cleanup_->states == states_revision_ &&
      settled_cleanup_->persisted == persisted_revision_ && settled_cleanup_->account_key == account_key &&
      settled_cleanup_->active == active_uids)
    return;
  // Only the states that go are copied: every poll runs this over all open positions.
  std::vector<std::pair<std::string, Json>> closed;
  // Picks this account's states that are not in the active set. With uid1 and uid2 of the polled
  // account, uid3 of another and only uid1 active, just uid2 goes. A state that is not an object
  // has no account to protect it and goes too.
  const auto consider = [&](const std::string& uid, const Json& state) {
    if (state.is_object() && (mmp::text_field(state, "account_key") != account_key || active_uids.count(uid)))
      return;
    closed.emplace_back(uid, state);
  };
  // Closed states are collected first and erased afterwards, since erasing during the walk would
  // invalidate its iterators.
  for (const auto& [uid, state] : positions_) consider(uid, state);
  // Persisted states with no counterpart in memory are judged as well, which clears positions that
  // closed while the program was not running.
  for (const auto& entry : store.items())
    if (!has_position_state(entry.key())) consider(entry.key(), entry.value());
  if (closed.empty()) {
    // The set of uids is copied only when it changed; otherwise the revisions alone are brought up
    // to date.
    if (!settled_cleanup_ || settled_cleanup_->active != active_uids)
      settled_cleanup_ = SettledCleanup{account_key, active_uids, states_revision_, persisted_revision_};
    settled_cleanup_->account_key = account_key;
    settled_cleanup_->states = states_revision_;
    settled_cleanup_->persisted = persisted_revision_;
    return;
  }
  // The erasures below change the states, so the remembered result no longer holds and the next
  // call does a full walk.
  settled_cleanup_.reset();
  for (const auto& [uid, state] : closed) {
    // Without an object there is no ticket or symbol to find a drawing by, so only the two records
    // are removed.
    if (!state.is_object()) {
      erase_position_state(uid);
      _mm_remove_persisted_position_state(uid);
      continue;
    }
    _mm_remove_auto_rr_for_state(state);
    erase_position_state(uid);
    _mm_remove_persisted_position_state(uid);
  }
}

void MoneyManagement::_mm_cleanup_closed_tickets(const std::string& account_key_in,
                                                           const std::set<long long>& open_tickets) {
  const std::string account_key = trim(account_key_in);
  if (account_key.empty()) return;
  (void)_mm_load_position_management_store_cache();
  // Checked twice: before the work, to see whether the last result still holds, and after it, to
  // see whether that run found nothing closed.
  const auto settled = [&] {
    return settled_cleanup_ && settled_cleanup_->states == states_revision_ &&
           settled_cleanup_->persisted == persisted_revision_ && settled_cleanup_->account_key == account_key;
  };
  // Compares the plain tickets, which saves building a uid for each open ticket when nothing has
  // changed.
  if (settled_tickets_ && settled() && settled_tickets_->first == account_key &&
      settled_tickets_->second == open_tickets)
    return;
  std::set<std::string> active;
  for (const long long ticket : open_tickets) active.insert(_mm_position_uid(account_key, ticket));
  _mm_cleanup_closed_positions(active, account_key);
  // The cleanup has just dropped the remembered tickets. They are kept again only if it settled;
  // after a run that closed something, the next call with the same tickets walks once more.
  if (settled()) settled_tickets_.emplace(account_key, open_tickets);
}

void MoneyManagement::register_opened_position(const PositionRegistration& position, const Json& risk_snapshot,
                                               const std::vector<int>& post_open_delays_ms) {
  // May leave no state, for instance when the trade has no stop. The risk snapshot is then kept by
  // uid on its own, and neither drawing nor delayed passes follow.
  _mm_register_position(position);
  const std::string uid = _mm_position_uid(position.account_key.value_or(""), position.ticket);
  Json state = position_state(uid);
  if (!state.is_object() || state.empty()) {
    // Settings that manage nothing still size the trade: its risk stays with it.
    if (!risk_snapshot.empty())
      unmanaged_risk_[uid] = {trim(position.account_key.value_or("")), risk_snapshot};
    return;
  }
  // A sized order's risk snapshot stays with its position (and so with its rows).
  if (!risk_snapshot.empty() && _trade_row_mm_risk_snapshot(state).empty())
    for (const char* name : {"money_management", "moneyManagement", "risk_sizing"}) state[name] = risk_snapshot;
  // The state has to be in place before the delayed passes are armed, because they carry only the
  // uid and stop when they find no state for it.
  set_position_state(uid, state);
  _mm_apply_auto_rr_for_state(state);
  _mm_schedule_post_open_actions(uid, post_open_delays_ms);
}

// ---- the delayed passes

Json MoneyManagement::_mm_position_snapshot_for_state(const Json& state) const {
  const long long ticket = mmp::int_field(state, "ticket");
  if (ticket <= 0) return Json();
  const std::string symbol = to_upper(mmp::text_field(state, "symbol"));
  if (!monitor_) return Json();
  // The shared pointer keeps this set of rows alive during the search, even if the monitor
  // replaces its latest one.
  const std::shared_ptr<const Json> rows = monitor_->live_trades_positions();
  if (!rows || !rows->is_array()) return Json();
  for (const Json& row : *rows) {
    if (!row.is_object() || position_row_ticket(row) != ticket) continue;
    // The symbol has to agree as well when the state names one; a state without a symbol is
    // matched by ticket alone.
    if (!symbol.empty() && to_upper(mmp::text_field(row, "symbol")) != symbol) continue;
    return row;
  }
  return Json();
}

void MoneyManagement::_mm_schedule_post_open_actions(const std::string& uid_in,
                                                               const std::vector<int>& delays_ms) {
  const std::string uid = trim(uid_in);
  if (uid.empty()) return;
  const std::vector<int>& delays = delays_ms.empty() ? mmp::DEFAULT_POST_OPEN_DELAYS_MS : delays_ms;
  Scheduler& scheduler = d_.scheduler ? *d_.scheduler : qt_scheduler();
  for (const int delay : delays) {
    // Holds the uid and not the state, so each pass works with what is kept at the time it runs. A
    // position that closed in between is simply not found.
    const auto run = [this, uid] { (void)capture("MoneyManagement._mm_post_open_pass", [&] { post_open_pass(uid); }); };
    // A negative delay counts as 0. If the scheduler does not take the shot, the pass runs at once
    // instead of being lost.
    if (!scheduler.single_shot(std::max(0, delay), alive_.get(), run)) run();
  }
}

void MoneyManagement::post_open_pass(const std::string& uid) {
  const Json state = position_state(uid);
  if (state.empty()) return;
  // The monitor's rows are tried first, as they cost no request. The account is asked only when a
  // just-opened position has not reached them yet.
  const Json row = _mm_position_snapshot_for_state(state);
  if (row.is_object()) {
    post_open_pass_with_row(uid, row);
    return;
  }
  const TradeConnectionContext context = connection_context();
  // Without a host, session and port there is nobody to ask. This pass ends, and a later one or
  // the next poll takes over.
  if (trim(context.host).empty() || trim(context.session).empty() || context.port <= 0) return;
  const long long ticket = mmp::int_field(state, "ticket");
  const std::string symbol = to_upper(mmp::text_field(state, "symbol"));
  // Copied to a local so that the worker's function captures the pointer itself and does not reach
  // through `this` from another thread.
  RelayCommandRunner* commands = d_.commands;
  // The account's positions are read on a worker; the pass goes on with its answer.
  run_off_thread(
      alive_.get(), "MoneyManagement._mm_position_snapshot_for_state",
      [commands, ticket, symbol] {
        const std::pair<Json, std::string> found =
            commands->_find_open_position_snapshot(ticket, mmp::optional_text(symbol), true);
        // The ticket is compared again, so an answer for another position comes back as null and
        // ends the pass.
        return found.first.is_object() && position_row_ticket(found.first) == ticket ? found.first : Json();
      },
      [this, uid](const Result<Json>& answer) {
        if (!answer.ok || !answer.data.is_object()) return;
        (void)capture("MoneyManagement._mm_post_open_pass", [&] { post_open_pass_with_row(uid, answer.data); });
      },
      tracked_launcher(mmp::MM_POSITION_LOOKUP_WORKER));
}

void MoneyManagement::post_open_pass_with_row(const std::string& uid, const Json& row) {
  // Read again because the position may have been closed and forgotten while the worker was
  // asking.
  Json state = position_state(uid);
  if (state.empty()) return;
  _mm_apply_auto_rr_for_state(state);
  // The drawing step may have changed or removed the kept state; going on with the old copy would
  // undo that when it is stored below.
  state = position_state(uid);
  if (state.empty()) return;
  if (is_local_meta_account_key(record_field(state, "account_key")))
    (void)_mm_adopt_local_meta_confirmed_default_tp(state, row);
  (void)capture("MoneyManagement._mm_apply_default_tp_for_state", [&] { _mm_apply_default_tp_for_state(state, row); });
  set_position_state(uid, state);
}

// ---- after a level modify

void MoneyManagement::_mm_maybe_register_after_position_level_modify(
    long long ticket, const std::optional<std::string>& symbol_in, std::optional<double> sl,
    std::optional<double> tp_in) {
  // Only a modify that sets a stop above 0 can make a position manageable, so one that moves just
  // the take profit ends here.
  if (ticket <= 0 || !sl || !std::isfinite(*sl) || *sl <= 0.0) return;
  const std::optional<std::string> given_symbol =
      symbol_in && !trim(*symbol_in).empty() ? std::optional<std::string>(to_upper(trim(*symbol_in))) : std::nullopt;
  RelayCommandRunner* commands = d_.commands;
  // The account's positions may be asked for: on a worker, so the window
  // never waits on the account; registration goes on with the answer.
  run_off_thread(
      alive_.get(), "MoneyManagement._find_open_position_snapshot",
      [commands, ticket, given_symbol] {
        const std::pair<Json, std::string> found = commands->_find_open_position_snapshot(ticket, given_symbol, true);
        return found.first.is_object() ? found.first : Json::object();
      },
      [this, ticket, given_symbol, sl, tp_in](const Result<Json>& answer) {
        // A failed lookup goes on as an empty row. Registration then stops for want of an entry,
        // volume or side, and no half-known state is made.
        const Json row = answer.ok && answer.data.is_object() ? answer.data : Json::object();
        (void)capture("MoneyManagement._mm_maybe_register_after_position_level_modify",
                            [&] { register_after_level_modify(ticket, given_symbol, *sl, tp_in, row); });
      },
      tracked_launcher(mmp::MM_POSITION_LOOKUP_WORKER));
}

void MoneyManagement::register_after_level_modify(long long ticket,
                                                            const std::optional<std::string>& given_symbol,
                                                            double stop_loss, std::optional<double> tp_in,
                                                            const Json& row) {
  const std::optional<double> sl = stop_loss;
  const std::optional<std::string> account_key = monitor_account_key();
  const std::string uid = _mm_position_uid(account_key.value_or(""), ticket);
  // Read here only for the trade kind it may hold; registration looks the state up for itself.
  Json state = position_state(uid);
  if (state.empty()) state = _mm_get_persisted_position_state(uid);
  const std::string symbol = given_symbol ? *given_symbol : to_upper(mmp::text_field(row, "symbol"));
  if (symbol.empty()) return;
  double entry = mmp::positive_field(row, "price_open");
  if (entry <= 0.0) entry = mmp::positive_field(row, "price");
  double volume = mmp::positive_field(row, "volume");
  if (volume <= 0.0) volume = mmp::positive_field(row, "volume_current");
  const std::string side = mmp::side_of_row(row);
  // A take profit given with the modify decides alone: 0 or a value that is not finite means none,
  // even if the row still shows an older level. The row's is used only when none was given.
  const double tp = tp_in ? (std::isfinite(*tp_in) ? *tp_in : 0.0) : mmp::positive_field(row, "tp");
  const std::string comment = mmp::text_field(row, "comment");
  // The comment comes first, then the kind already stored, and "classic" when neither names one.
  std::string kind = mmp::kind_of(_extract_open_trade_kind_from_comment(Json(comment)));
  if (kind.empty()) kind = mmp::kind_of(mmp::text_field(state, "open_trade_kind"));
  if (kind.empty()) kind = "classic";
  if (entry <= 0.0 || volume <= 0.0 || side.empty()) return;

  PositionRegistration registration =
      mmp::registration_of({ticket, symbol, side, volume, entry, *sl, tp, comment},
                           preferred_chart_id(ticket, account_key.value_or(""), symbol), account_key,
                           mmp::row_open_time(row), "level_modify");
  registration.open_trade_kind = kind;
  _mm_register_position(registration);

  // Empty when the settings manage nothing; no default take profit is marked and no passes are
  // armed then.
  state = position_state(uid);
  if (state.empty()) return;
  _mm_apply_auto_rr_for_state(state);
  state = position_state(uid);
  if (state.empty()) return;
  // Asks the switch stored with the position, not the current settings.
  if (tp > 0.0 && truthy(record_field(record_field(state, "mm"), "default_tp_enabled"))) {
    // A take profit set by a modify counts as the default one.
    state["default_tp_applied"] = true;
    state["default_tp_target"] = tp;
    if (mmp::missing(state, "initial_tp")) state["initial_tp"] = tp;
  }
  set_position_state(uid, state);
  // Saved explicitly, because the changes just made came after registration's own save.
  _mm_save_persisted_position_state(uid, state);
  _mm_schedule_post_open_actions(uid, mmp::AFTER_MODIFY_DELAYS_MS);
}

// ---- the broker stream's positions

void MoneyManagement::_apply_auto_rr_from_broker_event_positions(const Json& rows,
                                                                          const std::string& account_key_in) {
  std::string account_key = trim(account_key_in);
  if (account_key.empty()) account_key = monitor_account_key().value_or("");
  // Handles broker accounts only; rows under any other key are ignored whole. Unlike the poll,
  // this route never takes a missing row for a closed position, so a partial list of rows does no
  // harm to the other states.
  if (account_key.empty() || !broker_account(account_key) || !rows.is_array()) return;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    (void)capture("MoneyManagement._apply_auto_rr_from_broker_event_positions.row", [&] {
      const long long ticket = position_row_ticket(row);
      const std::string symbol = to_upper(mmp::text_field(row, "symbol"));
      double volume = mmp::positive_field(row, "volume");
      if (volume <= 0.0) volume = mmp::positive_field(row, "qty");
      double entry = 0.0;
      // Takes the first price above 0 in this order: with `price_open` at 0 and `price` at 1.25,
      // the entry is 1.25 and `avgPrice` is not read.
      for (const char* name : {"price_open", "price", "avgPrice"})
        if (entry <= 0.0) entry = mmp::positive_field(row, name);
      double sl = mmp::positive_field(row, "sl");
      if (sl <= 0.0) sl = mmp::positive_field(row, "stopLoss");
      double tp = mmp::positive_field(row, "tp");
      if (tp <= 0.0) tp = mmp::positive_field(row, "takeProfit");
      std::string side = mmp::side_of_row(row);
      // The row's `side` field is a second source, used only when `type` gives no side.
      if (side.empty()) {
        const std::string own = to_lower(mmp::text_field(row, "side"));
        if (own == "buy" || own == "sell") side = own;
      }
      if (ticket <= 0 || symbol.empty() || side.empty() || volume <= 0.0 || entry <= 0.0 || sl <= 0.0) return;
      int chart = preferred_chart_id(ticket, account_key, symbol);
      if (chart <= 0) chart = _mm_guess_chart_id_for_symbol(symbol).value_or(0);
      const std::string comment = mmp::text_field(row, "comment");
      // Called for known positions too, where it refreshes the last-seen fields and fills gaps. No
      // kind is given, so registration takes it from the comment.
      _mm_register_position(mmp::registration_of({ticket, symbol, side, volume, entry, sl, tp, comment}, chart,
                                                 account_key, mmp::row_open_time(row), "event"));
      const std::string uid = _mm_position_uid(account_key, ticket);
      Json state = position_state(uid);
      if (state.empty()) return;
      // A snapshot drawn for a different open time is reset before the drawing step, and the
      // result is stored first so that step finds it in the kept record.
      state = _mm_reset_auto_rr_if_open_time_mismatch(state);
      set_position_state(uid, state);
      _mm_apply_auto_rr_for_state(state);
    });
  }
}

}  // namespace vantrel
