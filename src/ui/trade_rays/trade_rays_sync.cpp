// The trade rays kept in step with the charts and the account: dragged
// levels read back from a chart's lines and handed to the drag check, a
// position row taken into one chart's caches, the cached positions
// following every poll (full flushes for structural changes, badges for
// profits), and the prune of closed positions and other accounts with the
// cleanup of position lines that reached a chart's drawings.
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/keyed_sort.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/money_management/money_management_reads.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace trade_rays_sync_cpp {

// Smaller profit moves are not stored. With 10.00 held, 10.004 is skipped and 10.00 stays, so slow
// drift adds up: a later 10.006 is 0.006 away and is taken.
constexpr double kProfitStep = 0.005;

std::string sync_text(const Json& record, const char* key) {
  return trim(to_text(record_field(record, key)));
}

// A zero or unusable "ticket" falls through to "position"; 0 means the row names no position, and
// callers skip it.
long long row_ticket(const Json& row) {
  for (const char* key : {"ticket", "position"})
    if (const long long ticket = to_whole_int(record_field(row, key)).value_or(0); ticket > 0) return ticket;
  return 0;
}

// The first positive of the keys.
std::optional<double> first_positive(const Json& row, std::initializer_list<const char*> keys) {
  // Goes on past zero and unusable fields, so {"sl": 0, "stopLoss": 1.08} read with both keys
  // gives 1.08.
  for (const char* key : keys)
    if (const std::optional<double> value = to_finite(record_field(row, key)); value && *value > 0.0)
      return value;
  return std::nullopt;
}

// 0 buys, 1 sells; other types leave the side to the row's words.
std::string side_of_type(const Json& row) {
  if (const std::optional<long long> type = to_whole_int(record_field(row, "type"))) {
    if (*type == 0) return "buy";
    if (*type == 1) return "sell";
  }
  return {};
}

// Takes a copy, so the caller's meta keeps its profit; used to see whether anything besides the
// profit moved.
Json without_profit(Json meta) {
  if (meta.is_object()) meta.erase("profit");
  return meta;
}

// The rows by uid, pointed at in place (a later row of a uid wins).
std::map<std::string, const Json*> rows_by_uid(const Json& positions, const std::string& account_key) {
  // The pointers lead into `positions`, which must stay alive and unchanged as long as the map is
  // used.
  std::map<std::string, const Json*> rows;
  if (!positions.is_array()) return rows;
  for (const Json& row : positions)
    if (row.is_object())
      if (const long long ticket = row_ticket(row); ticket > 0)
        rows[trade_rays::make_uid(account_key, ticket)] = &row;
  return rows;
}

// The rows with a ticket, found by ticket (a later row of a ticket wins).
class RowsByTicket {
 public:
  // Keeps pointers into `positions`, so the array must outlive this object and must not change
  // meanwhile. The rows have to end up in ascending ticket order, each ticket once, because
  // index_of searches by halves.
  explicit RowsByTicket(const Json& positions) {
    if (!positions.is_array()) return;
    rows_.reserve(positions.size());
    for (const Json& row : positions)
      if (row.is_object())
        if (const long long ticket = row_ticket(row); ticket > 0) rows_.emplace_back(ticket, &row);
    // Rows mostly come by ascending ticket, each once: nothing to sort.
    const auto strictly = [](const auto& a, const auto& b) { return a.first >= b.first; };
    // Looks for a neighbour pair that does not rise. Tickets 5, 7, 9 have none and are used as
    // they are; 5, 7, 7 or 7, 5 have one and go through the sort, which also drops repeats.
    if (std::adjacent_find(rows_.begin(), rows_.end(), strictly) == rows_.end()) return;
    sort_by_key_keeping_last(rows_);
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }
  // Where the ticket's row is among them; npos when none.
  std::size_t index_of(long long ticket) const {
    // uid_ticket answers 0 for a uid of another account, and that ends here as "not found".
    if (ticket <= 0) return npos;
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), ticket,
                                     [](const auto& entry, long long wanted) { return entry.first < wanted; });
    // The search stops at the first ticket not below the wanted one, so it still has to be
    // compared: looking for 6 among 5, 7, 9 stops at 7 and gives npos.
    return at == rows_.end() || at->first != ticket ? npos : static_cast<std::size_t>(at - rows_.begin());
  }
  // The index is not checked; pass only one that index_of returned and that is not npos.
  const Json& row(std::size_t index) const { return *rows_[index].second; }
  const Json* find(long long ticket) const {
    const std::size_t at = index_of(ticket);
    return at == npos ? nullptr : rows_[at].second;
  }

 private:
  std::vector<std::pair<long long, const Json*>> rows_;
};

// The ticket t whose uid in the account (trimmed, not empty) is this one,
// make_uid(account, t) == uid; 0 when there is none.
long long uid_ticket(const std::string& uid, const std::string& account) {
  const std::size_t n = account.size();
  // The colon must follow the account directly, or account "12" would claim the uid "123:5". The
  // length test asks for at least one character after the colon, so reading *first below is within
  // the text.
  if (uid.size() <= n + 1 || uid.compare(0, n, account) != 0 || uid[n] != ':') return 0;
  // Written as std::to_string writes a positive number: digits, no leading zero.
  const char* first = uid.data() + n + 1;
  const char* last = uid.data() + uid.size();
  // "A:007" is refused, since make_uid would write ticket 7 as "A:7".
  if (*first < '1' || *first > '9') return 0;
  long long ticket = 0;
  const auto [end, error] = std::from_chars(first, last, ticket);
  // A number too large for long long sets the error, and trailing characters leave `end` short of
  // `last`; both give 0.
  return error == std::errc() && end == last ? ticket : 0;
}

bool is_position_line(const Json& shape) {
  // Only the ticket matters here, so no default account is given; whose line it is gets decided by
  // the caller.
  return trade_rays::shape_ref(shape, "").ticket > 0;
}

}  // namespace trade_rays_sync_cpp

namespace trsync = trade_rays_sync_cpp;

// ---- what the window hands over

void TradeRays::handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                                        const std::string& payload) {
  (void)timeframe;
  // A payload that does not parse is ignored, and the caches stay as they are.
  const std::optional<Json> parsed = parse_json(payload);
  if (parsed) _handle_position_shapes_payload(chart_id, symbol, *parsed);
}

void TradeRays::handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                               const std::string& payload) {
  // The user moved the chart's lines away from what it was last given, so
  // the next flush gives them again even when the caches stayed the same.
  if (chart_id > 0) forget_pushed_positions(chart_id);
  // What was last pushed is forgotten before this, so the next flush gives the lines again even
  // when the payload cannot be read.
  const std::optional<Json> parsed = parse_json(payload);
  if (parsed) _handle_position_shapes_payload(chart_id, symbol, *parsed);
}

void TradeRays::_handle_position_shapes_payload(int chart_id, const std::string& symbol,
                                                const Json& payload) {
  // Drags are judged for the active account only; without one the payload is ignored.
  const std::optional<std::string> active = _get_active_account_key();
  if (!active || !payload.is_object() || !payload.contains("shapes") || !payload["shapes"].is_array()) return;
  // Gathers the lines of one position, so that its stop and target go into a single check instead
  // of one check per line.
  struct Group {
    long long ticket = 0;
    std::string account;
    std::string symbol;
    std::map<std::string, double> prices;  // by role
  };
  InsertionMap<std::string, Group> groups;
  for (const Json& shape : payload["shapes"]) {
    // The active account is the default for lines that name none.
    const trade_rays::ShapeRef ref = trade_rays::shape_ref(shape, *active);
    if (ref.ticket <= 0 || (ref.role != "entry" && ref.role != "sl" && ref.role != "tp")) continue;
    const std::string account = ref.account_key.empty() ? *active : ref.account_key;
    const std::optional<double> price = to_finite(record_field(shape, "p"));
    // Lines of another account, or without a finite price, take no part, so they can start no
    // check.
    if (account != *active || !price) continue;
    Group& group = groups[ref.uid];
    group.ticket = ref.ticket;
    group.account = account;
    // A symbol written on a line beats the chart's, whichever line comes first; the chart's symbol
    // only fills an empty group.
    const std::string own_symbol = to_upper(trsync::sync_text(record_field(shape, "style"), "symbol"));
    if (!own_symbol.empty()) {
      group.symbol = own_symbol;
    } else if (group.symbol.empty()) {
      group.symbol = to_upper(trim(symbol));
    }
    // If two lines share a role, the later one's price counts.
    group.prices[ref.role] = *price;
  }
  const qint64 now = deps_.clock.wall_ms();
  for (const auto& [uid, group] : groups) {
    const ChartUid key{chart_id, uid};
    // During this position's ignore window on this chart its lines are not read as a drag. Other
    // positions and other charts are not affected.
    if (const qint64* until = pending_ignore_until_ms_.find(key); until && *until > now) continue;
    const bool has_sl = group.prices.count("sl") > 0;
    const bool has_tp = group.prices.count("tp") > 0;
    if (!has_sl && !has_tp) continue;  // a missing role is no change: levels are not removed by dragging
    // A copy, because the gaps filled in from the snapshot below serve this comparison only and
    // must not reach the cache.
    Levels previous = last_prices_.find(key) ? *last_prices_.find(key) : Levels{};
    // A level the cache lacks is looked up in the position snapshot, so that the line is compared
    // with the best known level.
    if (!previous.sl || !previous.tp) {
      const Json snapshot = get_position_snapshot(group.ticket, *active);
      if (!previous.sl) previous.sl = trade_rays::normalize_level(record_field(snapshot, "sl"));
      if (!previous.tp) previous.tp = trade_rays::normalize_level(record_field(snapshot, "tp"));
    }
    DragCheck check;
    check.position = {chart_id, uid, group.ticket, {}, *active};
    check.previous = previous;
    // The first member says that the role's line is on the chart. It stays apart from the level,
    // which may be empty even for a line that is there.
    if (has_sl) check.sl = {true, trade_rays::normalize_level(group.prices.at("sl"))};
    if (has_tp) check.tp = {true, trade_rays::normalize_level(group.prices.at("tp"))};
    check.sl_changed = has_sl && trade_rays::levels_changed(check.sl.level, previous.sl);
    check.tp_changed = has_tp && trade_rays::levels_changed(check.tp.level, previous.tp);
    // Lines that still stand at the known levels end here, so lines reported back unchanged start
    // no drag check.
    if (!check.sl_changed && !check.tp_changed) continue;
    check.position.symbol = !group.symbol.empty() ? group.symbol : to_upper(trim(symbol));
    if (check.position.symbol.empty()) continue;
    if (const auto entry = group.prices.find("entry"); entry != group.prices.end())
      check.entry_line = entry->second;
    // One position's failure leaves the others to go on.
    (void)capture("TradeRays._check_position_drag", [&] { _check_position_drag(check); });
  }
}

// ---- one chart's position meta from a row

bool TradeRays::upsert_position_cache_for_chart(int chart_id, const Json& row,
                                                const std::string& account_key) {
  // The short form only updates the caches: no money figures are worked out and no flush is made.
  return upsert_position_cache_for_chart(chart_id, row, account_key, UpsertOptions{false, false});
}

std::optional<double> TradeRays::_kept_default_tp(const std::string& account_key, long long ticket,
                                                  std::optional<double> row_tp,
                                                  std::optional<double> previous_tp) const {
  // A target in the row always wins, and without an earlier target there is nothing to keep.
  if (row_tp || !previous_tp) return row_tp;
  // 0.0 stands for "no default target"; it also remains when there are no local meta rows or the
  // lookup fails.
  double materialized = 0.0;
  if (const DaridIzorTradeRows* rows = features_.local_meta_rows.get())
    (void)capture("TradeRays._local_meta_materialized_default_tp_for_ticket",
                  [&] { materialized = rows->materialized_default_tp(account_key, ticket); });
  // The earlier target is kept only if it is the default one: with 1.2000 cached, a row without a
  // target and a default of 1.2000, it stays. Any other earlier target counts as removed.
  if (materialized != 0.0 && !trade_rays::levels_changed(Json(materialized), Json(*previous_tp)))
    return previous_tp;
  return row_tp;
}

bool TradeRays::upsert_position_cache_for_chart(int chart_id, const Json& row, const std::string& account_key,
                                                UpsertOptions options) {
  using namespace trsync;
  const std::string account = trim(account_key);
  if (account.empty() || !row.is_object() || chart_id <= 0) return false;
  const long long ticket = row_ticket(row);
  const std::string symbol = to_upper(sync_text(row, "symbol"));
  // The terminal's own spellings count too.
  const std::optional<double> entry =
      first_positive(row, {"price_open", "price", "price_current", "avgPrice"});
  // Ticket, symbol and a positive entry price are all required. False here means that nothing was
  // written, the same answer as for an unchanged row.
  if (ticket <= 0 || symbol.empty() || !entry) return false;
  const std::string uid = trade_rays::make_uid(account, ticket);
  const ChartUid key{chart_id, uid};
  // Copied before the caches are written, since `changed` compares against them. For a position
  // new to the chart this is null, so its first row always counts as a change.
  const Json previous_meta = meta_.find(key) ? *meta_.find(key) : Json();
  const std::optional<Levels> previous_levels =
      last_prices_.find(key) ? std::optional<Levels>(*last_prices_.find(key)) : std::nullopt;

  // The numeric type comes first; the words "side" and then "position_side" are read only if it
  // settles nothing.
  std::string side = side_of_type(row);
  if (side.empty())
    for (const char* field : {"side", "position_side"})
      if (side.empty()) side = to_lower(sync_text(row, field));
  Levels levels{first_positive(row, {"sl", "stopLoss"}), first_positive(row, {"tp", "takeProfit"})};
  levels.tp =
      _kept_default_tp(account, ticket, levels.tp, previous_levels ? previous_levels->tp : std::nullopt);
  // Applied last, after the default target, so the levels cached and compared below are what the
  // hold returns, not the raw row.
  levels = _apply_position_drag_hold(chart_id, uid, levels);

  // Starts from the held meta, so fields this row does not carry survive. Side and volume are the
  // exception: they are set to null when the row has none.
  Json meta = previous_meta.is_object() ? previous_meta : Json::object();
  meta["uid"] = uid;
  meta["ticket"] = ticket;
  meta["account_key"] = account;
  meta["symbol"] = symbol;
  meta["side"] = side.empty() ? Json() : Json(side);
  const std::optional<double> volume = to_finite(record_field(row, "volume"));
  meta["volume"] = volume ? Json(*volume) : Json();
  meta["entry"] = *entry;
  // A row without a usable profit keeps the last known one.
  if (const std::optional<double> profit = to_finite(record_field(row, "profit"))) meta["profit"] = *profit;
  for (const char* field : {"trade_tick_size", "trade_tick_value", "trade_contract_size", "point", "digits",
                            "currency_profit", "point_value_usd"})
    if (const Json& value = record_field(row, field); !value.is_null()) meta[field] = value;

  // Must be worked out before the meta is moved into the cache below. The profit is part of the
  // meta, so a row where only the profit differs counts as changed too.
  const bool changed = meta != previous_meta || !previous_levels ||
                       trade_rays::levels_changed(previous_levels->sl, levels.sl) ||
                       trade_rays::levels_changed(previous_levels->tp, levels.tp);
  // Written only when something differs, so an unchanged row leaves the positions revision.
  if (meta != previous_meta) meta_[key] = std::move(meta);
  if (!previous_levels || *previous_levels != levels) last_prices_[key] = levels;
  // After the comparison, so money found later never counts as a change.
  if (options.ensure_math) _ensure_meta_math(chart_id, uid, symbol, account);
  // Flushes this chart alone; other charts that show the position are left to their own calls.
  if (changed && options.flush_now) {
    flush_position_overlays_now({chart_id}, account);
  }
  return changed;
}

// ---- following the account's positions

void TradeRays::sync_open_positions_cache(const Json& positions, const std::string& account_key,
                                          std::optional<int> flush_delay_ms) {
  using namespace trsync;
  const std::string account = trim(account_key);
  if (account.empty()) return;
  const std::map<std::string, const Json*> rows = rows_by_uid(positions, account);
  // No usable row means nothing to follow. Positions missing from the rows are not removed here;
  // that is the work of prune_positions.
  if (rows.empty()) return;
  // Charts that need their whole payload again, against single positions per chart where a new
  // badge is enough.
  std::set<int> full;
  std::map<int, std::set<std::string>> badges;
  const bool badges_on = _entry_profit_badges_enabled();
  std::vector<ChartUid> keys;
  // Only positions already cached on a chart are followed, so this adds no new ones. The keys are
  // gathered first because the loop below writes to the same map.
  for (const auto& [key, levels] : last_prices_) {
    (void)levels;
    if (rows.count(key.second)) keys.push_back(key);
  }
  for (const ChartUid& key : keys) {
    const Json& row = *rows.at(key.second);
    const long long ticket = row_ticket(row);
    const auto positive = [&row](const char* field) -> std::optional<double> {
      const std::optional<double> value = to_finite(record_field(row, field));
      return value && *value > 0.0 ? value : std::nullopt;
    };
    Levels live{positive("sl"), positive("tp")};
    // Read before the new levels are stored, as it is the baseline for `structural`.
    const Levels before = last_prices_.find(key) ? *last_prices_.find(key) : Levels{};
    live.tp = _kept_default_tp(account, ticket, live.tp, before.tp);
    const Levels shown = _apply_position_drag_hold(key.first, key.second, live);
    last_prices_[key] = shown;

    const std::string side = side_of_type(row);
    const std::optional<double> volume = to_finite(record_field(row, "volume"));
    std::optional<double> open = to_finite(record_field(row, "price_open"));
    // An open price of zero or less is treated as missing, so it cannot overwrite the held entry.
    if (open && !(*open > 0.0)) open.reset();
    const std::optional<double> profit = to_finite(record_field(row, "profit"));
    // Written into the held meta, noting what moved: every poll passes
    // every position, and mostly only its profit moved.
    bool meta_moved = false, profit_moved = false;
    if (Json* held = meta_.find(key); held && held->is_object()) {
      Json& meta = meta_[key];
      // Writes the value and raises the caller's flag when the field was absent or different. The
      // comparison has to come before the assignment, which moves the value away. Fields the row
      // lacks are not passed in and keep their held value.
      const auto put = [&meta](const char* name, Json value, bool& moved) {
        const auto at = meta.find(name);
        if (at == meta.end()) {
          meta[name] = std::move(value);
          moved = true;
          return;
        }
        if (*at != value) moved = true;
        *at = std::move(value);
      };
      if (!side.empty()) put("side", side, meta_moved);
      if (volume) put("volume", *volume, meta_moved);
      if (open) put("entry", *open, meta_moved);
      if (profit) put("profit", *profit, profit_moved);
    } else {
      // Without a held meta object the new one is built aside and compared with what was there:
      // anything but the profit counts as structural.
      const Json previous_meta = held ? *held : Json::object();
      Json meta = previous_meta;
      if (!side.empty()) meta["side"] = side;
      if (volume) meta["volume"] = *volume;
      if (open) meta["entry"] = *open;
      if (profit) meta["profit"] = *profit;
      meta_moved = without_profit(meta) != without_profit(previous_meta);
      profit_moved = record_field(meta, "profit") != record_field(previous_meta, "profit");
      // A row with no usable field leaves no empty meta behind.
      if (!meta.empty()) meta_[key] = std::move(meta);
    }

    // A moved level or any moved field besides the profit needs the full payload. For example, a
    // volume going from 1.0 to 0.5 does, while a profit going from 3 to 4 does not.
    const bool structural = trade_rays::levels_changed(before.sl, shown.sl) ||
                            trade_rays::levels_changed(before.tp, shown.tp) || meta_moved;
    if (_position_drag_active(key.first, key.second)) continue;  // the caches hold the news already
    if (structural) {
      full.insert(key.first);
    } else if (profit_moved && badges_on) {
      badges[key.first].insert(key.second);
    }
  }
  // A negative delay is raised to 0; without one the usual chart delay is used.
  const int delay = std::max(0, flush_delay_ms.value_or(CHART_FLUSH_DELAY_MS));
  for (const int id : full) schedule_chart_flush(id, account, delay);
  for (const auto& [id, uids] : badges) {
    if (full.count(id)) continue;  // the full payload carries the badges
    for (const std::string& uid : uids) schedule_profit_badge_flush(id, account, uid);
  }
}

// The narrow path for polls where just the profit matters: it touches no levels, adds no positions
// and asks for badge flushes only.
void TradeRays::update_existing_position_profits(const Json& positions, const std::string& account_key) {
  const std::string account = trim(account_key);
  if (account.empty()) return;
  const trsync::RowsByTicket rows(positions);
  if (rows.empty()) return;
  const bool badges_on = _entry_profit_badges_enabled();
  std::vector<std::pair<int, const std::string*>> badges;
  // A row's profit read once, though a position has a meta per chart.
  std::vector<std::optional<std::optional<double>>> profits(rows.size());
  auto prices = decltype(last_prices_)::AscendingFinder(last_prices_);
  // Rows and metas are each written alike: a profit is where the last one was.
  std::size_t row_profit_at = 0, meta_profit_at = 0;
  for (auto& [key, meta] : meta_) {
    // The ticket is read out of the uid itself, so metas of other accounts find no row and are
    // passed over.
    const std::size_t at = rows.index_of(trsync::uid_ticket(key.second, account));
    if (at == trsync::RowsByTicket::npos || !prices.find(key)) continue;
    // The outer optional says whether the row was read yet, the inner one whether it held a usable
    // profit; an unusable one is therefore not read again for the next chart.
    if (!profits[at]) profits[at] = to_finite(json_member_at(rows.row(at), "profit", row_profit_at));
    const std::optional<double> profit = *profits[at];
    if (!profit) continue;
    const Json& held = json_member_at(meta, "profit", meta_profit_at);
    const std::optional<double> previous = to_finite(held);
    // A first profit is always taken. A skipped one is not stored either, so the next poll is
    // measured against the last stored value.
    if (previous && std::fabs(*previous - *profit) < trsync::kProfitStep) continue;
    // No drag state, no drag: its key is not built for each meta.
    if (!position_drag_state_.empty() && _position_drag_active(key.first, key.second)) continue;
    // Written where it was read, as meta["profit"] would find it.
    auto* const members =
        meta.is_object() ? &static_cast<Json::object_t::Container&>(meta.get_ref<Json::object_t&>()) : nullptr;
    // The remembered position is trusted only if it holds the very value that was read. A meta
    // without a profit, or with its members placed otherwise, goes through the ordinary lookup,
    // which also adds the field.
    if (members && meta_profit_at < members->size() && &(*members)[meta_profit_at].second == &held)
      (*members)[meta_profit_at].second = *profit;
    else
      meta["profit"] = *profit;
    // Points at the uid inside the map's key instead of copying it, so no entry of meta_ may be
    // removed until the flushes below have been asked for.
    if (badges_on) badges.emplace_back(key.first, &key.second);
  }
  // By chart, then by uid, as the flushes have always been asked for.
  const auto before = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  };
  if (!std::is_sorted(badges.begin(), badges.end(), before)) std::sort(badges.begin(), badges.end(), before);
  std::vector<const std::string*> uids;
  // Walks runs of the same chart: (1, a), (1, b), (3, a) becomes one call for chart 1 with a and b
  // and one for chart 3 with a. The inner loop always takes at least the entry it starts from, so
  // the outer one needs no step.
  for (std::size_t i = 0; i < badges.size();) {
    const int id = badges[i].first;
    uids.clear();
    for (; i < badges.size() && badges[i].first == id; ++i) uids.push_back(badges[i].second);
    schedule_profit_badge_flushes(id, account, uids);
  }
}

// ---- removing closed positions

void TradeRays::prune_positions(const Json& positions, const std::string& account_key,
                                std::optional<int> native_flush_delay_ms) {
  const std::string account = trim(account_key);
  // Tickets are kept beside the uids because the drawings cleanup must also recognise an open
  // position whose line carries an older uid.
  OpenPositions open;
  if (!account.empty() && positions.is_array())
    for (const Json& row : positions)
      if (const long long ticket = trsync::row_ticket(row); ticket > 0) {
        open.tickets.insert(ticket);
        open.uids.insert(trade_rays::make_uid(account, ticket));
      }
  for (ChartPanel* panel : _iter_panels()) {
    if (!panel || panel->chart_id() <= 0 || !panel->view()) continue;
    const int chart_id = panel->chart_id();
    // The cleanup runs later, after this method has returned, so the open positions and the
    // account are captured by copy.
    _scheduler().single_shot(0, this, [this, chart_id, open, account] {
      (void)capture("TradeRays._cleanup_chart_drawings",
                    [&] { _cleanup_chart_drawings(chart_id, open, account, 0); });
    });
  }
  // With no account no position can belong, so every cached key goes. All open charts are flushed,
  // not just those that lost something.
  if (account.empty()) {
    (void)_drop_position_keys([](const ChartUid&) { return true; });
    if (native_flush_delay_ms) _schedule_charts(_open_chart_ids(), {}, *native_flush_delay_ms);
    return;
  }
  // The colon is part of the prefix, so account "12" does not take the keys of "123:5" for its
  // own.
  const std::string own_prefix = account + ":";
  const qint64 now = deps_.clock.wall_ms();
  std::set<int> noted;
  // Whether the key goes; `holds` is the hold map itself, where an open
  // position's hold ends.
  const auto prune = [&](auto& map, bool holds) {
    // The keys are copied first, since erasing while walking the map would break the walk.
    std::vector<ChartUid> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    for (const ChartUid& key : keys) {
      const bool own = key.second.rfind(own_prefix, 0) == 0;
      // An open position keeps its caches. Its hold ends, as the account now lists it.
      if (own && open.uids.count(key.second)) {
        if (holds) map.erase(key);
        continue;
      }
      // A position just opened may not be in the list yet; its hold keeps it from being taken for
      // closed. Keys of other accounts get no such grace.
      if (own && _is_new_position_held(key.first, key.second, now)) continue;
      if (map.erase(key)) noted.insert(key.first);
    }
  };
  prune(last_prices_, false);
  prune(pending_ignore_until_ms_, false);
  prune(meta_, false);
  prune(position_drag_state_, false);
  // The hold map goes last, so the four passes before it are judged against the same holds.
  prune(new_position_hold_until_ms_, true);
  // Only charts that lost a key are flushed, and only if the caller gave a delay.
  if (native_flush_delay_ms) _schedule_charts(noted, account, *native_flush_delay_ms);
}

void TradeRays::_cleanup_chart_drawings(int chart_id, const OpenPositions& open,
                                        const std::string& account_key, int attempt) {
  // Looked up again by id, since the panel or its view may have gone between scheduling and this
  // call.
  ChartPanel* panel = _panel_for(chart_id);
  charting::NativeChartView* view = panel ? panel->view() : nullptr;
  std::optional<std::string> text;
  if (view) text = view->drawing_editor().export_drawings_state().toStdString();
  if (!text) {
    // Attempts count from 0 and each retry adds one; once they are used up the chart is left as it
    // is.
    if (attempt < DRAWINGS_CLEANUP_RETRIES)
      _scheduler().single_shot(DRAWINGS_CLEANUP_RETRY_MS, this, [this, chart_id, open, account_key, attempt] {
        (void)capture("TradeRays._cleanup_chart_drawings",
                      [&] { _cleanup_chart_drawings(chart_id, open, account_key, attempt + 1); });
      });
    return;
  }
  // Blank text becomes an object without shapes and unreadable text becomes null; both end at the
  // next check with the chart untouched.
  Json payload = trim(*text).empty() ? Json::object() : parse_json(*text).value_or(Json());
  if (!payload.is_object() || !payload.contains("shapes") || !payload["shapes"].is_array()) return;
  Json kept = Json::array();
  bool changed = false;
  // Each shape is taken as a copy, because its style may be rewritten below while the payload
  // stays whole until the end.
  for (Json shape : payload["shapes"]) {
    if (!trsync::is_position_line(shape)) {
      kept.push_back(std::move(shape));
      continue;
    }
    const trade_rays::ShapeRef ref = trade_rays::shape_ref(shape, account_key);
    // Lines of another account go, and with no account every position line goes.
    if (account_key.empty() || ref.account_key != account_key) {
      changed = true;
      continue;
    }
    // The line's uid is open, so the line stays and the new-position hold for it on this chart is
    // no longer needed.
    if (open.uids.count(ref.uid)) {
      _clear_new_position_hold(ref.uid, chart_id);
      kept.push_back(std::move(shape));
      continue;
    }
    if (open.tickets.count(ref.ticket)) {
      // A line of the position under an older uid takes the current one.
      const std::string uid = trade_rays::make_uid(account_key, ref.ticket);
      Json& style = shape["style"];
      // Only a real difference counts as a change, so a line that already carries the current
      // account and uid does not cause the drawings to be set again.
      if (trsync::sync_text(style, "account_key") != account_key || trsync::sync_text(style, "uid") != uid) {
        style["account_key"] = account_key;
        style["uid"] = uid;
        changed = true;
      }
      _clear_new_position_hold(uid, chart_id);
      kept.push_back(std::move(shape));
      continue;
    }
    // Not in the open list but still held as new: the line stays until the hold ends or the
    // account lists the position.
    if (_is_new_position_held(chart_id, ref.uid)) {
      kept.push_back(std::move(shape));
      continue;
    }
    // Reached by lines of this account whose position is neither open nor held; they are left out
    // of `kept`.
    changed = true;
  }
  // With nothing dropped or renamed the drawings are not set again.
  if (!changed) return;
  payload["shapes"] = std::move(kept);
  payload["ts"] = deps_.clock.wall_ms();
  // The pruned set replaces the chart's managed trade shapes.
  view->drawing_editor().set_replace_managed_trade_overlays_once(true);
  view->drawing_editor().set_drawings_state(QString::fromStdString(dump_compact(payload)), false);
}

}  // namespace vantrel
