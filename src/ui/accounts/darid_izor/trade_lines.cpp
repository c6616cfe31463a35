/*
 * Keeps the terminal's open position rows for one account and brings each position's levels into
 * the trade rays manager's per-chart caches, from which the charts are flushed. Rows are replaced
 * or refreshed in place; an ensure pass then queues an event for each row that its charts lack or
 * hold with other levels, a drain writes the events into the caches, and a reconcile timer sends
 * again until the lines are found on the charts. A position that is due a default take profit gets
 * one through an asynchronous modify, tracked per account and ticket in attempts_. Revision
 * counters and stamps tie these passes together: whoever changes rows or attempts must raise them,
 * or a pass will trust an old answer.
 */
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/darid_izor/positions.h"

#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "application/trading_runtime/local_meta_trade_lines.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json_identical.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "local_meta/trace.h"
#include "trading/money/mm_trade_math.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/money_management/money_management.h"
#include "application/trading_runtime/trade_rays_core.h"

namespace vantrel {

namespace darid_izor_trade_lines_cpp {

bool lmtl_is_local_meta(const std::string& key) {
  return is_local_meta_account_key(Json(key));
}

// Compares canonical forms, so two spellings of one account match. An empty canonical key matches
// nothing, not even another empty one; otherwise two unusable keys would count as the same
// account.
bool lmtl_same_account(const std::string& a, const std::string& b) {
  const std::string left = local_meta_account_key_canonical(a);
  const std::string right = local_meta_account_key_canonical(b);
  return !left.empty() && left == right;
}

std::string lmtl_panel_symbol(const ChartPanel* panel) {
  return panel ? to_upper(trim(panel->symbol().toStdString())) : std::string();
}

// A member that is absent and one that is null both give empty text, so callers need a single
// test.
std::string lmtl_event_key_text(const Json& event, const char* key) {
  const Json value = event.value(key, Json());
  return value.is_null() ? std::string() : trim(to_text(value));
}

// The entry the rendered check reads, which may be the current price.
double lmtl_row_entry(const Json& row) {
  // Callers test the result only against zero, so it does not matter to them which of the three
  // prices supplied it.
  return _mm_first_positive_float(
      {json_member(row, "price_open"), json_member(row, "price"), json_member(row, "price_current")});
}

// The row fields whether a position is settled on its charts depends on:
// its symbol and levels, and the chart a sizing record or the row names.
constexpr const char* LINES_FIELDS[] = {"ticket",          "position",
                                        "symbol",          "sl",
                                        "stopLoss",        "tp",
                                        "takeProfit",      "chart_id",
                                        "chartId",         "money_management",
                                        "moneyManagement", "risk_sizing",
                                        "riskSizing"};

// What a kept row's fields moving asks to look at again.
constexpr unsigned LINES_FIELD = 1;   // whether its position is settled on its charts
// The kinds are bits that are ORed over all fields of a row, and then over all rows, so each must
// stay a separate power of two.
constexpr unsigned LAYOUT_FIELD = 2;  // the rendered check's symbol and entry
constexpr unsigned TP_FIELD = 4;      // the take profit that confirms an attempt
// These lists must cover the fields their checks read. If a check starts to read another field and
// its list does not name it, a refresh that moves just that field keeps the old answer.
constexpr const char* LAYOUT_FIELDS[] = {"ticket", "position", "symbol", "price_open", "price", "price_current"};
constexpr const char* TP_FIELDS[] = {"ticket", "position", "tp", "takeProfit"};

// A field can be of several kinds at once: "ticket" is in all three lists and gives 1 | 2 | 4 = 7,
// "tp" gives 1 | 4 = 5, "price_open" gives 2. A field in none of the lists gives 0, so its change
// is stored but asks for no second look.
unsigned field_kind(std::string_view name) {
  const auto named = [&](const auto& fields) {
    return std::any_of(std::begin(fields), std::end(fields),
                       [&](const char* field) { return name == std::string_view(field); });
  };
  return (named(LINES_FIELDS) ? LINES_FIELD : 0) | (named(LAYOUT_FIELDS) ? LAYOUT_FIELD : 0) |
         (named(TP_FIELDS) ? TP_FIELD : 0);
}

// Writes the members that differ (ascending) over the kept ones; the kinds of their fields.
unsigned write_members(Json::object_t::Container& target, const Json::object_t::Container& source,
                       const std::size_t* differing, std::size_t count, std::vector<std::uint32_t>& written) {
  // Relies on the caller having checked that both containers hold the same key at each index in
  // `differing`; the value is written by position, with no lookup by name.
  unsigned moved = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = differing[n];
    moved |= field_kind(source[i].first);
    MoneyManagement::assign_in_place(target[i].second, source[i].second);
    written.push_back(static_cast<std::uint32_t>(i));
  }
  return moved;
}

// Writes the row over the kept one in place; the kinds of the fields that
// changed (every kind when the row is written whole).
unsigned assign_row(Json& kept, const Json& row, std::vector<std::uint32_t>& written) {
  // Members are compared by index, which makes sense only for objects of equal size; anything else
  // is written whole at the end.
  if (kept.is_object() && row.is_object() && kept.size() == row.size()) {
    auto& target = static_cast<Json::object_t::Container&>(kept.get_ref<Json::object_t&>());
    const auto& source = static_cast<const Json::object_t::Container&>(row.get_ref<const Json::object_t&>());
    // One walk finds the members that differ, as long as the keys are the same ones in the same order.
    std::size_t differing[64];
    std::size_t count = 0;
    bool same_keys = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
      // Nothing has been written at this point, so leaving the walk early still finds the kept row
      // as it was and the whole write below starts from a consistent state.
      if (target[i].first != source[i].first) {
        same_keys = false;
        break;
      }
      if (json_identical_deep(target[i].second, source[i].second)) continue;
      // The array holds 64 differences. A 65th ends the walk and the row is written whole, which
      // costs precision about what moved but loses no data.
      if (count == std::size(differing)) {
        same_keys = false;  // too many to note: written whole
        break;
      }
      differing[count++] = i;
    }
    // With no differences this writes nothing, adds nothing to `written` and returns 0, which is
    // how an unchanged row stays free of any follow-up work.
    if (same_keys) return write_members(target, source, differing, count, written);
  }
  MoneyManagement::assign_in_place(kept, row);
  // WHOLE stands in the list in place of member indices. Since it is not known which fields moved,
  // all three kinds are reported and every dependent check runs again.
  written.push_back(DaridIzorTradeLines::RefreshedMembers::WHOLE);
  return LINES_FIELD | LAYOUT_FIELD | TP_FIELD;
}

// assign_row for a row said to differ from the kept one only at the
// members `at` and from `tail_from` on: those alone are compared.
unsigned assign_row_at(Json& kept, const Json& row, const std::uint32_t* at, const std::uint32_t* at_end,
                       std::uint32_t tail_from, std::vector<std::uint32_t>& written) {
  // A tail that starts at 0 covers the entire row, so the plain walk does the same job. The other
  // conditions are those under which positions in the two rows cannot be compared, or the tail
  // lies outside the row.
  if (tail_from == 0 || !kept.is_object() || !row.is_object() || kept.size() != row.size() ||
      tail_from > row.size())
    return assign_row(kept, row, written);
  auto& target = static_cast<Json::object_t::Container&>(kept.get_ref<Json::object_t&>());
  const auto& source = static_cast<const Json::object_t::Container&>(row.get_ref<const Json::object_t&>());
  std::size_t differing[64];
  std::size_t count = 0;
  // Returns false when the hint cannot be followed: the keys at this index differ, or 64
  // differences are already noted. It only compares and notes, so a caller that falls back to
  // assign_row still has an untouched kept row. Members outside the hint are not looked at, so a
  // change the hint omits stays unwritten.
  const auto look = [&](std::size_t i) {
    if (target[i].first != source[i].first || count == std::size(differing)) return false;
    if (!json_identical_deep(target[i].second, source[i].second)) differing[count++] = i;
    return true;
  };
  // In ascending order, as the whole walk notes them.
  std::uint32_t sorted[8];
  // Up to eight listed members are sorted on the stack; a longer list goes to the full walk
  // instead.
  const std::size_t listed = static_cast<std::size_t>(at_end - at);
  if (listed > std::size(sorted)) return assign_row(kept, row, written);
  std::copy(at, at_end, sorted);
  std::sort(sorted, sorted + listed);
  // Skips repeats and anything the tail will visit, so no member is noted twice. With listed
  // members 7, 2, 2, 9, a tail from 8 and ten members, this looks at 2 and 7, and the next loop at
  // 8 and 9.
  for (std::size_t n = 0; n < listed; ++n) {
    if (sorted[n] >= tail_from || (n > 0 && sorted[n] == sorted[n - 1])) continue;
    if (!look(sorted[n])) return assign_row(kept, row, written);
  }
  for (std::size_t i = tail_from; i < source.size(); ++i)
    if (!look(i)) return assign_row(kept, row, written);
  return write_members(target, source, differing, count, written);
}

}  // namespace darid_izor_trade_lines_cpp

namespace lmtlw = darid_izor_trade_lines_cpp;

// alive_ is the context object for delayed calls. It dies with this object, and Qt then drops
// single-shot timers bound to it, so their captured `this` is not used afterwards.
DaridIzorTradeLines::DaridIzorTradeLines(LocalMetaTradeLinesServices services)
    : s_(std::move(services)), alive_(std::make_unique<QObject>()) {}

DaridIzorTradeLines::~DaridIzorTradeLines() = default;

// ---- services

std::string DaridIzorTradeLines::working_key(const std::optional<std::string>& given) const {
  // The order is the given key, then the account of the kept rows, then the monitor's account. A
  // given key that is blank counts as not given. The result may still be empty, and callers check
  // it with lmtl_is_local_meta before they act on it.
  if (given && !trim(*given).empty()) return trim(*given);
  if (!pl_account_key_.empty()) return pl_account_key_;
  return s_.monitor_account_key ? trim(s_.monitor_account_key()) : std::string();
}

TradeRaysManager* DaridIzorTradeLines::rays() const {
  return s_.trade_rays ? s_.trade_rays() : nullptr;
}

// Without a clock every time stamp is 0, and so is the difference between two attempts.
qint64 DaridIzorTradeLines::now_ms() const {
  return s_.clock ? s_.clock->wall_ms() : 0;
}

bool DaridIzorTradeLines::guarded(const std::string& name, const std::function<void()>& step) const {
  if (s_.guarded) return s_.guarded(name, step);
  return capture(name, step);
}

// Returns false only when the scheduler refuses the call, and the callers then take back their
// pending mark. The name is copied into a string because the body runs later; a negative delay
// becomes 0 for the Qt timer.
bool DaridIzorTradeLines::single_shot(int delay_ms, std::function<void()> body, const char* name) {
  const std::string step = name;
  auto run = [this, body = std::move(body), step] { (void)guarded(step, body); };
  if (s_.scheduler) return s_.scheduler->single_shot(delay_ms, alive_.get(), std::move(run));
  QTimer::singleShot(std::max(0, delay_ms), alive_.get(), std::move(run));
  return true;
}

// Keeps the order of the service's answer but drops ids that are not positive and repeats: 3, 0,
// 3, 5 becomes 3, 5. An empty result means that no owning chart is known. ensure_row takes that as
// missing lines, while the drain lets any chart of the symbol take the position.
std::vector<int> DaridIzorTradeLines::chart_ids_for(long long ticket, const std::string& account_key,
                                                    const std::string& symbol, const Json& row) const {
  std::vector<int> ids;
  if (!s_.chart_ids_for_position) return ids;
  for (const int id : s_.chart_ids_for_position(ticket, account_key, symbol, row))
    if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

// The one place where ok, tp and confirmed are changed, so that attempts_revision_ rises exactly
// when one of them takes a new value. Rewriting the same outcome leaves the revision alone and
// settled rows stay settled. Changes to inflight, the time or the retry count are counted by
// attempt_writes_ at the callers.
void DaridIzorTradeLines::set_attempt_outcome(Attempt& record, bool ok, double tp, bool confirmed) {
  if (record.ok != ok || record.tp != tp || record.confirmed != confirmed) ++attempts_revision_;
  record.ok = ok;
  record.tp = tp;
  record.confirmed = confirmed;
}

void DaridIzorTradeLines::chart_ready_flush(int chart_id, const std::string& account_key, int delay_ms) {
  if (TradeRaysManager* manager = rays())
    (void)guarded("_schedule_chart_ready_flush",
                  [&] { manager->schedule_chart_ready_flush(chart_id, account_key, delay_ms); });
}

// ---- the terminal's positions

void DaridIzorTradeLines::set_local_meta_positions(const std::string& account_key, const Json& rows) {
  // Works on a copy because the taking method moves the rows out. Anything but an array is passed
  // on as null, which empties the kept list.
  take_local_meta_positions(account_key, rows.is_array() ? Json(rows) : Json());
}

// Elements that are not objects are dropped, so the code that walks pl_list_ can rely on objects.
// The row positions change here, hence the index must be rebuilt before anyone looks up a ticket.
void DaridIzorTradeLines::take_local_meta_positions(const std::string& account_key, Json&& rows) {
  pl_account_key_ = trim(account_key);
  pl_list_ = Json::array();
  if (rows.is_array()) {
    pl_list_.get_ref<Json::array_t&>().reserve(rows.size());
    for (Json& row : rows)
      if (row.is_object()) pl_list_.push_back(std::move(row));
  }
  index_kept_rows();
}

// Updates the kept rows in place when account, row count and ticket order are unchanged, and
// otherwise replaces the list. The in-place path keeps the ticket index and carries earlier
// conclusions over to the new revision where no field they depend on has moved. It also notes in
// refreshed_ which members were written.
void DaridIzorTradeLines::refresh_local_meta_positions(const std::string& account_key, const Json& rows,
                                                       const RefreshHint* hint) {
  // A hint stands for the kept rows it was made against, for rows of its length.
  if (hint && (hint->kept_revision != pl_revision_ || !rows.is_array() || hint->tickets.size() != rows.size() ||
               hint->tail_from.size() != rows.size() || hint->row_begin.size() != rows.size() + 1 ||
               hint->row_begin.back() > hint->at.size()))
    hint = nullptr;
  std::vector<long long> own;
  const bool same_key = trim(account_key) == pl_account_key_;
  bool same = false;
  if (hint) {
    same = same_key && rows.size() == pl_list_.size() &&
           std::all_of(rows.begin(), rows.end(), [](const Json& row) { return row.is_object(); });
  } else {
    own.reserve(pl_list_.size());
    // The comparison also collects the kept tickets in `own`. Once it has succeeded there is one
    // for each row, and the update loop below uses them in place of the hint's tickets.
    same = same_key && rows.is_array() && rows.size() == pl_list_.size() &&
           std::equal(rows.begin(), rows.end(), pl_list_.begin(), [&](const Json& given, const Json& kept) {
             own.push_back(local_meta_row_ticket(kept));
             return given.is_object() && local_meta_row_ticket(given) == own.back();
           });
  }
  const std::vector<long long>& tickets = hint ? hint->tickets : own;
  // Zero says that the notes in refreshed_ describe no completed refresh. It stays so when the
  // list is replaced, and is set to the new revision only after all rows are written.
  refreshed_.after = 0;
  if (!same) return set_local_meta_positions(account_key, rows);
  refreshed_.before = pl_revision_;
  refreshed_.row_begin.clear();
  refreshed_.members.clear();
  // The same tickets in the same places: the index stands, and only the
  // fields that moved say what else must be looked at again.
  const bool was_all_settled = all_settled_revision_ != 0 && all_settled_revision_ == pl_revision_;
  // Both flags must be taken before the loop and before the revision rises, because they ask
  // whether the earlier passes had covered exactly the rows about to be overwritten.
  const bool was_confirmed = confirmed_at_ == ConfirmStamp{pl_revision_, attempts_revision_, attempt_writes_};
  unsigned moved_fields = 0;
  std::size_t laid = 0;
  bool relaid = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json& kept = pl_list_[i];
    refreshed_.row_begin.push_back(static_cast<std::uint32_t>(refreshed_.members.size()));
    const unsigned moved =
        hint ? lmtlw::assign_row_at(kept, rows[i], hint->at.data() + hint->row_begin[i],
                                    hint->at.data() + hint->row_begin[i + 1], hint->tail_from[i], refreshed_.members)
             : lmtlw::assign_row(kept, rows[i], refreshed_.members);
    moved_fields |= moved;
    // Rows without a positive ticket have no entry in pl_layout_, so `laid` must not advance for
    // them. With tickets 11, 0, 12 the third row belongs to layout entry 1, not 2.
    if (tickets[i] <= 0) continue;
    if ((moved & lmtlw::LAYOUT_FIELD) && laid < pl_layout_.size()) {
      auto& [ticket, symbol, has_entry] = pl_layout_[laid];
      std::string now = local_meta_row_symbol(kept);
      const bool entry = lmtlw::lmtl_row_entry(kept) > 0;
      // A moved price alone does not change the layout: going from 1.10 to 1.11 leaves the symbol
      // and the has-entry flag as they were. The layout revision, and with it the remembered
      // rendered answer, then stays valid.
      if (now != symbol || entry != has_entry) {
        symbol = std::move(now);
        has_entry = entry;
        relaid = true;
      }
    }
    ++laid;
  }
  // Rises even when no member differed. Stamps that hold the old revision lapse unless they are
  // renewed below.
  ++pl_revision_;
  // The closing bound, so that row i owns the members from row_begin[i] up to row_begin[i + 1]. If
  // the first of two rows wrote members 4 and 6 and the second none, row_begin is 0, 2, 2 and
  // members is 4, 6.
  refreshed_.row_begin.push_back(static_cast<std::uint32_t>(refreshed_.members.size()));
  refreshed_.after = pl_revision_;
  if (relaid) ++pl_layout_revision_;
  // The last confirmation saw these take profits and attempts, nothing has
  // touched either since, and no ticket comes twice: it would change nothing.
  if (was_confirmed && !(moved_fields & lmtlw::TP_FIELD) && pl_by_ticket_.size() == laid) {
    confirmed_at_ = ConfirmStamp{pl_revision_, attempts_revision_, attempt_writes_};
  } else {
    confirm_shown_take_profits();
  }
  // Every row was settled and none of the fields that decide it moved: the
  // ensure pass would find each still settled.
  if (was_all_settled && !(moved_fields & lmtlw::LINES_FIELD)) all_settled_revision_ = pl_revision_;
}

// Rebuilds what is derived from pl_list_ after the list was replaced. If a ticket occurs twice,
// the lookup points at the later row while the layout holds both, which is why the refresh
// compares the two sizes before it skips a confirmation.
void DaridIzorTradeLines::index_kept_rows() {
  pl_by_ticket_.clear();
  ++pl_revision_;
  // What the rendered check reads of the rows: which positions, on which symbol, with an entry.
  std::vector<std::tuple<long long, std::string, bool>> layout;
  layout.reserve(pl_list_.size());
  for (std::size_t i = 0; i < pl_list_.size(); ++i) {
    const Json& row = pl_list_[i];
    const long long ticket = local_meta_row_ticket(row);
    if (ticket <= 0) continue;
    layout.emplace_back(ticket, local_meta_row_symbol(row), lmtlw::lmtl_row_entry(row) > 0);
    pl_by_ticket_[ticket] = i;
  }
  // Must follow the rise of pl_revision_, because the confirmation stamps itself with the current
  // revision.
  confirm_shown_take_profits();
  // Raising the layout revision only on a real difference lets the rendered answer survive a new
  // list with the same tickets, symbols and entries.
  if (layout == pl_layout_) return;
  pl_layout_ = std::move(layout);
  ++pl_layout_revision_;
}

// Marks an attempt as confirmed once a kept row carries a take profit for its ticket. A confirmed
// record blocks any further default take profit for that position, so a level the user removes
// later is not put back.
void DaridIzorTradeLines::confirm_shown_take_profits() {
  confirmed_at_.reset();
  if (attempts_.empty()) return;
  for (const Json& row : pl_list_) {
    const long long ticket = local_meta_row_ticket(row);
    if (ticket <= 0) continue;
    // The terminal shows a take profit: the record's level is no longer needed.
    const double tp = local_meta_row_tp(row);
    if (!(tp > 0)) continue;
    const auto it = attempts_.find(attempt_key(pl_account_key_, ticket));
    // A record whose modify is still unanswered is left alone; finish_materialize settles it
    // first.
    if (it != attempts_.end() && !it->second.inflight) set_attempt_outcome(it->second, true, tp, true);
  }
  // Stamped after the loop, since the loop itself can raise attempts_revision_. A stamp taken
  // earlier would already be out of date.
  confirmed_at_ = ConfirmStamp{pl_revision_, attempts_revision_, attempt_writes_};
}

// Builds the key in a reused buffer to avoid a new string for each row. The returned reference is
// good only until the next call, so use it at once or copy it. The text must equal what
// _local_meta_default_tp_materialize_key gives for the same account and ticket, because records
// are stored under that key and looked up under this one.
const std::string& DaridIzorTradeLines::attempt_key(const std::string& account_key, long long ticket) const {
  attempt_key_.clear();
  if (ticket <= 0) return attempt_key_;
  if (!attempt_prefix_ || attempt_prefix_->first != account_key)
    attempt_prefix_.emplace(account_key, local_meta_default_tp_materialize_key_prefix(account_key));
  attempt_key_ = attempt_prefix_->second;
  // The largest 64-bit ticket has 19 digits, so the conversion cannot run out of room. to_chars
  // adds no terminator, hence the append by range.
  char digits[24];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), ticket);
  (void)error;
  attempt_key_.append(digits, end);
  return attempt_key_;
}

Json DaridIzorTradeLines::local_meta_pl_row(long long ticket) const {
  const Json* row = peek_local_meta_pl_row(ticket);
  return row ? *row : Json();
}

// Points into pl_list_ and is null for an unknown ticket. Replacing the list invalidates the
// pointer, and a refresh changes the row behind it; local_meta_pl_row gives a copy for longer use.
const Json* DaridIzorTradeLines::peek_local_meta_pl_row(long long ticket) const {
  const auto it = pl_by_ticket_.find(ticket);
  return it == pl_by_ticket_.end() || it->second >= pl_list_.size() ? nullptr : &pl_list_[it->second];
}

void DaridIzorTradeLines::apply_local_meta_positions_snapshot(const std::string& account_key,
                                                              const Json& rows) {
  set_local_meta_positions(account_key, rows);
  materialize_local_meta_positions();
}

// The order matters: the first step queues the events, the second writes them to the charts, and
// the third looks at what is drawn and arms the timer if lines are absent.
void DaridIzorTradeLines::materialize_local_meta_positions() {
  _ensure_local_meta_trade_ray_materialize_events_from_rows(pl_account_key_, pl_list_);
  _drain_local_meta_trade_ray_materialize_events_for_visible_charts(std::nullopt, 0);
  _schedule_local_meta_trade_ray_reconcile();
}

// ---- cache tests

bool DaridIzorTradeLines::_local_meta_trade_ray_cache_has_chart(TradeRaysManager* manager, int chart_id,
                                                                const std::string& account_key,
                                                                long long ticket) const {
  if (!manager || chart_id <= 0 || ticket <= 0 || trim(account_key).empty()) return false;
  return manager->cached_position_levels(chart_id, ticket, trim(account_key)).has_value();
}

bool DaridIzorTradeLines::_local_meta_trade_ray_cache_missing_tp_for_chart(TradeRaysManager* manager,
                                                                           int chart_id,
                                                                           const std::string& account_key,
                                                                           long long ticket) const {
  if (!manager || chart_id <= 0 || ticket <= 0 || trim(account_key).empty()) return false;
  const std::optional<Json> levels = manager->cached_position_levels(chart_id, ticket, trim(account_key));
  // A chart with no cached levels is not reported as lacking a take profit. That case belongs to
  // _local_meta_trade_ray_cache_has_chart, and ensure_row asks it first.
  if (!levels) return false;
  return _mm_positive_float(levels->value("tp", Json())) <= 0;
}

// Gives the levels the lines should show. The row's own take profit wins; otherwise a level that
// was sent successfully but is not yet in the terminal's rows is filled in on the copy.
Json DaridIzorTradeLines::row_with_materialized_tp(const std::string& account_key, const Json& row) const {
  Json out = row.is_object() ? row : Json::object();
  if (local_meta_row_tp(out) > 0) return out;
  if (const double tp = _local_meta_materialized_default_tp_for_ticket(account_key, local_meta_row_ticket(out)); tp > 0)
    local_meta_row_set_tp(out, tp);
  return out;
}

bool DaridIzorTradeLines::cache_matches_row(TradeRaysManager* manager, int chart_id,
                                            const std::string& account_key, const Json& row) const {
  if (!manager) return false;
  const std::optional<Json> levels =
      manager->cached_position_levels(chart_id, local_meta_row_ticket(row), trim(account_key));
  if (!levels) return false;
  // The tolerance absorbs floating-point noise, while a real move such as 1.2345 to 1.2346 is far
  // above it and counts as a mismatch.
  const auto same = [](double cached, double wanted) { return std::fabs(cached - wanted) <= 1e-9; };
  return same(_mm_positive_float(levels->value("sl", Json())), local_meta_row_sl(row)) &&
         same(_mm_positive_float(levels->value("tp", Json())), local_meta_row_tp(row));
}

// ---- materialisation

std::string DaridIzorTradeLines::_local_meta_default_tp_materialize_key(const std::string& account_key,
                                                                        long long ticket) {
  return local_meta_default_tp_materialize_key(account_key, ticket);
}

bool DaridIzorTradeLines::_local_meta_row_needs_default_tp_materialize(const std::string& account_key,
                                                                       const Json& row) const {
  if (!lmtlw::lmtl_is_local_meta(account_key)) return false;
  // Reads the settings for a single question. The ensure pass calls needs_default_tp directly, so
  // that all its rows are judged by one set of settings.
  return needs_default_tp(account_key, row,
                          s_.money_management_settings ? s_.money_management_settings() : Json::object());
}

bool DaridIzorTradeLines::needs_default_tp(const std::string& account_key, const Json& row,
                                           const Json& settings) const {
  if (!lmtlw::lmtl_is_local_meta(account_key)) return false;
  if (!local_meta_row_wants_default_tp(row, settings)) return false;
  // A take profit the terminal showed and then lost was the user's doing.
  const auto it = attempts_.find(attempt_key(account_key, local_meta_row_ticket(row)));
  return it == attempts_.end() || !it->second.confirmed;
}

// Gives a level only between a successful modify and the first row that shows it. After
// confirmation it returns 0 and the terminal's rows alone decide, so a removed take profit
// disappears from the lines too.
double DaridIzorTradeLines::_local_meta_materialized_default_tp_for_ticket(const std::string& account_key,
                                                                           long long ticket) const {
  if (attempts_.empty()) return 0.0;
  const auto it = attempts_.find(attempt_key(account_key, ticket));
  if (it == attempts_.end() || !it->second.ok || it->second.confirmed || !(it->second.tp > 0)) return 0.0;
  return it->second.tp;
}

Json DaridIzorTradeLines::materialize_attempt(const std::string& materialize_key) const {
  const auto it = attempts_.find(materialize_key);
  if (it == attempts_.end()) return Json();
  const Attempt& a = it->second;
  return Json{{"ok", a.ok},
              {"tp", a.tp},
              {"updated_ms", a.updated_ms},
              {"retry_count", a.retry_count},
              {"inflight", a.inflight},
              {"confirmed", a.confirmed}};
}

// Returns the row to draw and, when a default take profit is due, starts the modify for it. The
// returned row has a take profit if it brought one or an earlier modify succeeded; a modify
// started here reports later through finish_materialize. force_retry skips only the waiting time
// between attempts, not the tests for a confirmed or unanswered one.
Json DaridIzorTradeLines::_local_meta_prepare_default_tp_for_trade_ray_create(const std::string& account_key,
                                                                              const Json& row_in,
                                                                              bool force_retry) {
  Json row = row_in.is_object() ? row_in : Json::object();
  const long long ticket = local_meta_row_ticket(row);
  if (!lmtlw::lmtl_is_local_meta(account_key) || row.empty() || ticket <= 0) return row;
  const std::string key = _local_meta_default_tp_materialize_key(account_key, ticket);
  if (const double tp = local_meta_row_tp(row); tp > 0) {
    ++attempt_writes_;
    Attempt& record = attempts_[key];
    // The confirmed flag is carried over, not set: the row may come from an event whose take
    // profit was filled in here, which does not prove that the terminal shows it.
    set_attempt_outcome(record, true, tp, record.confirmed);
    record.updated_ms = now_ms();
    return row;
  }
  if (const auto it = attempts_.find(key); it != attempts_.end()) {
    const Attempt& record = it->second;
    // Sending now would either bring back a take profit that was removed after the terminal had
    // shown it, or put a second modify beside one that has not been answered.
    if (record.confirmed || record.inflight) return row;
    if (record.ok && record.tp > 0) {
      // The terminal's row can lag behind the modify; the lines show the sent level.
      local_meta_row_set_tp(row, record.tp);
      return row;
    }
    // Frequent snapshots would otherwise send a modify each time. A failed attempt also gets its
    // retry timer here, so the next try does not depend on another snapshot.
    if (!force_retry && now_ms() - record.updated_ms < LOCAL_META_DEFAULT_TP_ATTEMPT_GAP_MS) {
      if (!record.ok) _schedule_local_meta_default_tp_materialize_retry(account_key, ticket, LOCAL_META_DEFAULT_TP_RETRY_MS);
      return row;
    }
  }
  const Json settings = s_.money_management_settings ? s_.money_management_settings() : Json::object();
  if (!truthy(settings.value("default_tp_enabled", Json(false))) ||
      _mm_positive_float(settings.value("default_tp_value", Json())) <= 0)
    return row;
  // Returning before a record is written leaves no attempt time behind, so a later row that has an
  // entry, a stop loss and a side is tried without waiting out the gap.
  if (local_meta_row_entry(row) <= 0 || local_meta_row_sl(row) <= 0) return row;
  const std::string side = local_meta_row_side(row);
  if (side != "buy" && side != "sell") return row;
  const std::string symbol = local_meta_row_symbol(row);
  // The row's own digits and point have priority, and the symbol's data fills just the one that is
  // absent: a row with 5 digits and no point keeps the 5 and takes only the point. A value still
  // unknown is passed on as nullopt.
  long long digits = _mm_positive_int(row.value("digits", Json()));
  double point = _mm_positive_float(row.value("point", Json()));
  if ((digits <= 0 || point <= 0) && s_.symbol_trade_math) {
    const Json math = s_.symbol_trade_math(symbol);
    if (digits <= 0) digits = _mm_positive_int(math.value("digits", Json()));
    if (point <= 0) point = _mm_positive_float(math.value("point", Json()));
  }
  const std::optional<double> desired = local_meta_row_default_tp(
      row, settings, digits > 0 ? std::optional<int>(static_cast<int>(digits)) : std::nullopt,
      point > 0 ? std::optional<double>(point) : std::nullopt);
  if (!desired) return row;
  ++attempt_writes_;
  Attempt& record = attempts_[key];
  // Stored as not ok together with the wanted level. Only a successful answer turns ok on, and
  // until then the lines are not given this level.
  set_attempt_outcome(record, false, *desired, record.confirmed);
  record.updated_ms = now_ms();
  if (!s_.modify) {
    // With no way to modify, the attempt ends as a failure on the same path as a refused one,
    // including the trace and the limited retries.
    finish_materialize(key, account_key, row, *desired, false, "no position modify");
    return row;
  }
  // Set before the call, so that an answer delivered within it can clear the flag. Set afterwards,
  // the flag would stay on and block further attempts.
  record.inflight = true;
  // The current stop loss goes into the same modify as the new take profit.
  const double sl = local_meta_row_sl(row);
  // The terminal answers on a worker; its answer updates the record by key.
  s_.modify(ticket, symbol, sl, *desired,
            [this, key, account_key, row, tp = *desired](bool ok, const std::string& error) {
              (void)guarded("_local_meta_default_tp_materialize_done",
                            [&] { finish_materialize(key, account_key, row, tp, ok, error); });
            });
  return row;
}

// Takes the answer to a modify. A failure arms a retry; a success puts the level into the kept
// rows, passes it on as a hint, and queues and drains an event so that the lines show it before
// the terminal's next rows arrive.
void DaridIzorTradeLines::finish_materialize(const std::string& key, const std::string& account_key,
                                             const Json& row, double tp, bool ok, const std::string& error) {
  ++attempt_writes_;
  Attempt& record = attempts_[key];
  record.inflight = false;
  set_attempt_outcome(record, ok, record.tp, record.confirmed);
  record.updated_ms = now_ms();
  const long long ticket = local_meta_row_ticket(row);
  local_meta_trace("default_tp_materialize_result", Json{{"account_key", account_key},
                                                        {"ticket", ticket},
                                                        {"symbol", local_meta_row_symbol(row)},
                                                        {"side", local_meta_row_side(row)},
                                                        {"entry", local_meta_row_entry(row)},
                                                        {"sl", local_meta_row_sl(row)},
                                                        {"tp", tp},
                                                        {"ok", ok},
                                                        {"err", error}});
  if (!ok) {
    _schedule_local_meta_default_tp_materialize_retry(account_key, ticket, LOCAL_META_DEFAULT_TP_RETRY_MS);
    return;
  }
  for (Json& listed : pl_list_)
    if (local_meta_row_ticket(listed) == ticket) local_meta_row_set_tp(listed, tp);
  // The rows were changed outside a refresh, so the revision must rise here as well; hints and
  // stamps made against the earlier rows then no longer match.
  ++pl_revision_;
  const double sl = local_meta_row_sl(row);
  if (s_.apply_local_position_level_hint)
    s_.apply_local_position_level_hint(ticket, sl > 0 ? std::optional<double>(sl) : std::nullopt, tp);
  Json filled = row;
  local_meta_row_set_tp(filled, tp);
  _remember_local_meta_trade_ray_materialize_event(account_key, filled);
  _drain_local_meta_trade_ray_materialize_events_for_visible_charts(account_key, 0);
}

// Arms at most one timer per key and uses up one of the permitted retries each time. A record that
// has succeeded, has no retries left or already has a timer pending is left as it is.
void DaridIzorTradeLines::_schedule_local_meta_default_tp_materialize_retry(const std::string& account_key,
                                                                            long long ticket, int delay_ms) {
  const std::string key = _local_meta_default_tp_materialize_key(account_key, ticket);
  if (key.empty()) return;
  ++attempt_writes_;
  Attempt& record = attempts_[key];
  if (record.ok || record.retry_count >= LOCAL_META_DEFAULT_TP_MAX_RETRIES || retry_pending_.count(key)) return;
  retry_pending_.insert(key);
  record.retry_count += 1;
  const std::string account = trim(account_key);
  const bool armed = single_shot(
      local_meta_default_tp_retry_delay_ms(delay_ms),
      [this, key, account, ticket] { _run_local_meta_default_tp_materialize_retry(key, account, ticket); },
      "_run_local_meta_default_tp_materialize_retry");
  // A refused timer will not run its body, which is where the pending mark is normally removed.
  // Left in place, it would block later retries for this key; the retry counted above stays
  // counted.
  if (!armed) retry_pending_.erase(key);
}

void DaridIzorTradeLines::_run_local_meta_default_tp_materialize_retry(const std::string& key,
                                                                       const std::string& account_key,
                                                                       long long ticket) {
  retry_pending_.erase(key);
  const auto it = attempts_.find(key);
  // The state may have changed while the timer ran: another attempt may have succeeded or may be
  // waiting for its answer, and then nothing more is sent.
  if ((it != attempts_.end() && (it->second.ok || it->second.inflight)) || ticket <= 0) return;
  const std::string account = working_key(account_key);
  if (!lmtlw::lmtl_is_local_meta(account)) return;
  Json row = local_meta_pl_row(ticket);
  if (!row.is_object()) {
    for (const Json& listed : pl_list_)
      if (local_meta_row_ticket(listed) == ticket) {
        row = listed;
        break;
      }
  }
  // No row means that the position is no longer in the kept list, and a take profit in the row
  // means that nothing is left to do.
  if (!row.is_object() || local_meta_row_tp(row) > 0) return;
  // Forced, because the retry's own delay takes the place of the gap between attempts, which might
  // still be running.
  const Json prepared = _local_meta_prepare_default_tp_for_trade_ray_create(account, row, true);
  _remember_local_meta_trade_ray_materialize_event(account, prepared);
  _drain_local_meta_trade_ray_materialize_events_for_visible_charts(std::nullopt, 0);
}

// ---- events

void DaridIzorTradeLines::_remember_local_meta_trade_ray_materialize_event(const std::string& account_key,
                                                                           const Json& row) {
  const long long ticket = local_meta_row_ticket(row);
  const std::string symbol = local_meta_row_symbol(row);
  const std::string key = trim(account_key);
  if (!row.is_object() || ticket <= 0 || symbol.empty() || !lmtlw::lmtl_is_local_meta(key)) return;
  // The uid is built from account and ticket, so there is at most one event for a position and a
  // newer row replaces the queued one.
  std::string uid = trade_rays::make_uid(key, ticket);
  Json event{{"account_key", key}, {"ticket", ticket}, {"symbol", symbol}, {"row", row}};
  // event_uids_ mirrors the keys of events_ and answers whether a uid is queued without a search.
  // The two must change together: emplace_back does not look for an existing key, so a uid absent
  // from the set could be appended twice.
  if (event_uids_.insert(uid).second)
    events_.get_ref<Json::object_t&>().emplace_back(std::move(uid), std::move(event));
  else
    events_[uid] = std::move(event);
}

void DaridIzorTradeLines::_forget_local_meta_trade_ray_materialize_event(const std::string& account_key,
                                                                         long long ticket) {
  if (ticket <= 0) return;
  const std::string uid = trade_rays::make_uid(trim(account_key), ticket);
  if (event_uids_.erase(uid) > 0) (void)events_.erase(uid);
}

// Collects what ensure_row depends on besides the rows: the manager's positions, the chart
// routing, the settings and the attempts. If it starts to read anything else that can change, that
// belongs here too, or settled answers will outlive their cause.
DaridIzorTradeLines::EnsureContext DaridIzorTradeLines::ensure_context(const std::string& account_key) const {
  EnsureContext context;
  context.account_key = account_key;
  if (const TradeRaysManager* manager = rays()) context.positions_revision = manager->positions_revision();
  if (s_.chart_routing_stamp) context.routing = s_.chart_routing_stamp();
  context.settings = s_.money_management_settings ? s_.money_management_settings() : Json::object();
  context.attempts_revision = attempts_revision_;
  return context;
}

bool DaridIzorTradeLines::has_events_for(const std::string& account_key) const {
  for (const auto& [uid, event] : events_.items()) {
    (void)uid;
    if (lmtlw::lmtl_same_account(lmtlw::lmtl_event_key_text(event, "account_key"), account_key)) return true;
  }
  return false;
}

// Compares just the fields remembered when the row was found settled. A row in which only the
// price or profit has moved passes, without asking the routing or the manager's caches again.
bool DaridIzorTradeLines::still_settled(long long ticket, const Json& row) const {
  const auto it = settled_.find(ticket);
  if (it == settled_.end()) return false;
  for (const auto& [field, value] : it->second.items())
    if (json_member(row, field.c_str()) != value) return false;
  return true;
}

// Returns true when the charts that own the position hold its levels as wanted. Otherwise it
// queues an event and returns false. It checks first for charts without the position, then for a
// default take profit that is due, then for differing levels.
bool DaridIzorTradeLines::ensure_row(const std::string& key, TradeRaysManager* manager, long long ticket,
                                     const std::string& symbol, const Json& row, const Json& settings) {
  const std::vector<int> charts = chart_ids_for(ticket, key, symbol, row);
  bool missing = charts.empty() || !manager;
  for (const int id : charts)
    if (!missing && !_local_meta_trade_ray_cache_has_chart(manager, id, key, ticket)) missing = true;
  if (missing) {
    // With no owning chart the row is queued as it stands, so no take profit is sent from here;
    // the drain prepares it once a chart takes the event.
    const Json prepared =
        charts.empty() ? row : _local_meta_prepare_default_tp_for_trade_ray_create(key, row, false);
    _remember_local_meta_trade_ray_materialize_event(key, prepared);
    return false;
  }
  if (needs_default_tp(key, row, settings)) {
    bool lacks_tp = false;
    for (const int id : charts)
      if (_local_meta_trade_ray_cache_missing_tp_for_chart(manager, id, key, ticket)) lacks_tp = true;
    if (lacks_tp) {
      _remember_local_meta_trade_ray_materialize_event(
          key, _local_meta_prepare_default_tp_for_trade_ray_create(key, row, false));
      return false;
    }
  }
  // Levels changed in the terminal (a take profit the user removed there) reach the lines too.
  const Json wanted = row_with_materialized_tp(key, row);
  for (const int id : charts)
    if (!cache_matches_row(manager, id, key, wanted)) {
      _remember_local_meta_trade_ray_materialize_event(key, wanted);
      return false;
    }
  return true;
}

// Queues events for rows that need work and drops those of positions that are gone. Rows found
// settled are remembered and skipped in later passes, but only if `rows` is pl_list_ itself,
// compared by address; a copy of the list gets the full check.
void DaridIzorTradeLines::_ensure_local_meta_trade_ray_materialize_events_from_rows(
    const std::string& account_key_in, const Json& rows) {
  const std::string key = trim(account_key_in);
  if (!lmtlw::lmtl_is_local_meta(key) || !rows.is_array()) return;
  EnsureContext context = ensure_context(key);
  // Settled rows are remembered for the kept rows only, and only while the
  // manager and the chart routing can say when what they read moved.
  const bool kept =
      &rows == &pl_list_ && key == pl_account_key_ && context.positions_revision && s_.chart_routing_stamp;
  if (!kept || settled_context_ != context) {
    settled_.clear();
    all_settled_revision_ = 0;
    settled_context_.reset();
  }
  // Queued events rule out the shortcut even when all rows were settled at this revision, because
  // they still have to be matched against the open tickets below.
  if (kept && all_settled_revision_ == pl_revision_ && !has_events_for(key)) return;
  // Copied out before the context is moved into settled_context_ on the next line.
  const Json settings = context.settings;
  if (kept) settled_context_ = std::move(context);
  TradeRaysManager* manager = rays();
  std::set<long long> open;
  bool all_settled = true;
  for (const Json& row : rows) {
    const long long ticket = local_meta_row_ticket(row);
    if (ticket <= 0) continue;
    // A row found settled had a symbol, and its symbol is among the fields compared.
    if (kept && still_settled(ticket, row)) {
      open.insert(ticket);
      continue;
    }
    const std::string symbol = local_meta_row_symbol(row);
    // A row without a symbol is not entered in `open`, so an event queued earlier for its ticket
    // is removed below.
    if (symbol.empty()) continue;
    open.insert(ticket);
    // Starts as false, so a step that ends early without an answer counts as not settled and is
    // looked at again.
    bool settled = false;
    (void)guarded("_ensure_local_meta_trade_ray_materialize_event",
                  [&] { settled = ensure_row(key, manager, ticket, symbol, row, settings); });
    all_settled = all_settled && settled;
    if (!kept) continue;
    if (!settled) {
      settled_.erase(ticket);
      continue;
    }
    Json fields = Json::object();
    for (const char* field : lmtlw::LINES_FIELDS) fields[field] = json_member(row, field);
    settled_[ticket] = std::move(fields);
  }
  for (auto it = events_.begin(); it != events_.end();) {
    const Json& event = it.value();
    const long long ticket = to_whole_int(event.value("ticket", Json())).value_or(0);
    // Events of other accounts are left alone. The uid leaves event_uids_ before the event is
    // erased, because the iterator's key is gone afterwards.
    if (lmtlw::lmtl_same_account(lmtlw::lmtl_event_key_text(event, "account_key"), key) && !open.count(ticket)) {
      (void)event_uids_.erase(it.key());
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  if (!kept) return;
  for (auto it = settled_.begin(); it != settled_.end();)
    it = open.count(it->first) ? std::next(it) : settled_.erase(it);
  // Answers a later pass may still trust only when nothing moved meanwhile.
  if (!settled_context_ || *settled_context_ != ensure_context(key)) {
    // The pass can invalidate its own answers: preparing a row may record a new attempt, which
    // raises attempts_revision_ and makes the context differ from the one taken at the start.
    settled_.clear();
    settled_context_.reset();
    all_settled_revision_ = 0;
    return;
  }
  all_settled_revision_ = all_settled && !has_events_for(key) ? pl_revision_ : 0;
}

// Offers the queued events to each panel as a step of its own. Without an account key, each panel
// works with the account of the kept rows or, failing that, the monitor's.
void DaridIzorTradeLines::_drain_local_meta_trade_ray_materialize_events_for_visible_charts(
    const std::optional<std::string>& account_key, int delay_ms) {
  if (events_.empty() || !s_.panels) return;
  for (ChartPanel* panel : s_.panels()) {
    if (!panel) continue;
    (void)guarded("_local_meta_materialize_trade_ray_event_for_chart",
                  [&] { _local_meta_materialize_trade_ray_event_for_chart(panel, account_key, delay_ms); });
  }
}

// Writes the account's queued events that belong on this chart into the manager's cache and
// schedules one flush for all of them. An event is forgotten once the cache holds its levels and
// no default take profit is awaited; the others stay for the next drain.
void DaridIzorTradeLines::_local_meta_materialize_trade_ray_event_for_chart(
    ChartPanel* panel, const std::optional<std::string>& account_key, int delay_ms) {
  if (!panel || events_.empty()) return;
  const int chart_id = panel->chart_id();
  const std::string panel_symbol = lmtlw::lmtl_panel_symbol(panel);
  const std::string key = working_key(account_key);
  if (chart_id <= 0 || panel_symbol.empty() || !lmtlw::lmtl_is_local_meta(key)) return;
  TradeRaysManager* manager = rays();
  if (!manager) return;
  bool matched = false;
  bool touched = false;
  // A copy: handling an event forgets it.
  const Json events = events_;
  for (const auto& [uid, event] : events.items()) {
    (void)uid;
    const std::string event_key = lmtlw::lmtl_event_key_text(event, "account_key");
    if (!lmtlw::lmtl_same_account(event_key, key)) continue;
    const Json row = event.value("row", Json::object());
    if (!row.is_object() || row.empty()) continue;
    (void)guarded("_local_meta_materialize_trade_ray_event", [&] {
      std::string symbol = local_meta_row_symbol(row);
      if (symbol.empty()) symbol = to_upper(lmtlw::lmtl_event_key_text(event, "symbol"));
      // The chart may use another name for the symbol, so any alias may match. Without the alias
      // service only the row's own name counts.
      std::vector<std::string> aliases = {symbol};
      if (s_.symbol_aliases) aliases = s_.symbol_aliases(symbol, event_key);
      if (std::find(aliases.begin(), aliases.end(), panel_symbol) == aliases.end()) return;
      long long ticket = local_meta_row_ticket(row);
      if (ticket <= 0) ticket = to_whole_int(event.value("ticket", Json())).value_or(0);
      if (ticket <= 0) return;
      const std::vector<int> owners = chart_ids_for(ticket, event_key, symbol, row);
      // The position belongs to other charts. If it has exactly one owner, it is removed from the
      // rest: with owner 7 and this chart being 3, a dropped set that contains 3 means this chart
      // needs a flush to lose the line. With several owners nothing is restricted.
      if (!owners.empty() && std::find(owners.begin(), owners.end(), chart_id) == owners.end()) {
        if (owners.size() == 1) {
          const std::set<int> dropped = manager->restrict_position_to_chart(ticket, event_key, owners.front(), delay_ms);
          if (dropped.count(chart_id)) touched = true;
        }
        return;
      }
      matched = true;
      // Settled: the cache holds the row's levels, and a missing take profit is no default one to wait for.
      const auto settled = [&](const Json& wanted) {
        return cache_matches_row(manager, chart_id, event_key, wanted) &&
               (!_local_meta_trade_ray_cache_missing_tp_for_chart(manager, chart_id, event_key, ticket) ||
                !_local_meta_row_needs_default_tp_materialize(event_key, wanted));
      };
      if (settled(row_with_materialized_tp(event_key, row))) {
        _forget_local_meta_trade_ray_materialize_event(event_key, ticket);
        return;
      }
      Json prepared = _local_meta_prepare_default_tp_for_trade_ray_create(event_key, row, false);
      // The chart shows the position under its own name of the symbol.
      prepared["symbol"] = panel_symbol;
      const bool changed = manager->upsert_position_cache_for_chart(chart_id, prepared, event_key);
      if (_local_meta_trade_ray_cache_has_chart(manager, chart_id, event_key, ticket)) {
        // While the default take profit is still unanswered the cache has no such level and one is
        // still wanted, so the event stays queued although the position itself is already cached.
        if (settled(prepared)) _forget_local_meta_trade_ray_materialize_event(event_key, ticket);
        touched = true;
      } else if (changed) {
        touched = true;
      }
    });
  }
  // A matching event is enough for a flush, even if the cache already held the right levels and
  // nothing was written.
  if (!matched && !touched) return;
  chart_ready_flush(chart_id, key, delay_ms);
}

// ---- hydration

void DaridIzorTradeLines::_local_meta_hydrate_trade_rays_for_chart(
    ChartPanel* panel, const std::optional<std::string>& account_key, int delay_ms, bool force_send) {
  // Writes no levels; it only schedules a flush for a chart whose cache already holds at least one
  // kept position of its symbol.
  if (!panel) return;
  const int chart_id = panel->chart_id();
  const std::string symbol = lmtlw::lmtl_panel_symbol(panel);
  const std::string key = working_key(account_key);
  TradeRaysManager* manager = rays();
  if (chart_id <= 0 || symbol.empty() || !lmtlw::lmtl_is_local_meta(key) || pl_list_.empty() || !manager) return;
  bool cached = false;
  for (const Json& row : pl_list_) {
    const long long ticket = local_meta_row_ticket(row);
    if (ticket > 0 && local_meta_row_symbol(row) == symbol &&
        _local_meta_trade_ray_cache_has_chart(manager, chart_id, key, ticket)) {
      cached = true;
      break;
    }
  }
  if (!cached) return;
  const bool delivered = panel->view() && manager->positions_delivered_to(chart_id, panel->view());
  if (delivered && !force_send) return;
  // A forced pass goes on although this view has already received the positions, and first clears
  // the manager's note of what was pushed.
  if (force_send) manager->forget_pushed_positions(chart_id);
  chart_ready_flush(chart_id, key, delay_ms);
}

void DaridIzorTradeLines::_local_meta_hydrate_trade_rays_for_visible_charts(int delay_ms, bool force_send) {
  if (!s_.panels) return;
  for (ChartPanel* panel : s_.panels())
    (void)guarded("_local_meta_hydrate_trade_rays_for_chart",
                  [&] { _local_meta_hydrate_trade_rays_for_chart(panel, std::nullopt, delay_ms, force_send); });
}

// ---- rendered check and reconcile

std::optional<DaridIzorTradeLines::RenderedStamp> DaridIzorTradeLines::rendered_stamp(
    const std::string& account_key) const {
  const TradeRaysManager* manager = rays();
  if (!manager || !s_.panels) return std::nullopt;
  RenderedStamp stamp;
  stamp.account_key = account_key;
  stamp.layout_revision = pl_layout_revision_;
  stamp.positions_revision = manager->positions_revision();
  // Without a positions revision a change in the manager's caches could not be noticed, so no
  // stamp is given and the answer is worked out afresh each time.
  if (!stamp.positions_revision) return std::nullopt;
  for (const ChartPanel* panel : s_.panels()) {
    if (!panel) continue;
    const charting::NativeChartView* view = panel->view();
    // The view's address and its line revision both go into the stamp, so a replaced view and a
    // changed set of lines each make the remembered answer lapse. A view without trade lines
    // counts as revision 0.
    const auto* lines =
        view ? dynamic_cast<const charting::ChartTradeLines*>(&view->trade_overlays()) : nullptr;
    stamp.charts.emplace_back(panel->chart_id(), lmtlw::lmtl_panel_symbol(panel), view,
                              lines ? lines->trade_position_lines_revision() : 0);
  }
  return stamp;
}

bool DaridIzorTradeLines::_local_meta_trade_rays_rendered_for_visible_charts(
    const std::optional<std::string>& account_key) const {
  const std::string key = working_key(account_key);
  if (!lmtlw::lmtl_is_local_meta(key)) return false;
  // With no positions there is nothing to draw, which counts as rendered and keeps the reconcile
  // from starting.
  if (pl_list_.empty()) return true;
  // Every snapshot asks; the answer only changes with the rows, the
  // manager's caches or a chart's lines.
  std::optional<RenderedStamp> stamp = rendered_stamp(key);
  if (stamp && rendered_memo_ && rendered_memo_->first == *stamp) return rendered_memo_->second;
  const bool rendered = rendered_on_charts(key);
  if (stamp) {
    rendered_memo_.emplace(std::move(*stamp), rendered);
  } else {
    rendered_memo_.reset();
  }
  return rendered;
}

// True needs two things: at least one kept position is cached for a panel's chart under that
// panel's symbol, and each such position has its entry line. The first absent line or panel
// without a view ends the search with false.
bool DaridIzorTradeLines::rendered_on_charts(const std::string& key) const {
  TradeRaysManager* manager = rays();
  if (!manager || !s_.panels) return false;
  bool visible = false;
  for (const ChartPanel* panel : s_.panels()) {
    if (!panel) continue;
    const std::string symbol = lmtlw::lmtl_panel_symbol(panel);
    if (panel->chart_id() <= 0 || symbol.empty()) continue;
    const charting::NativeChartView* view = panel->view();
    if (!view) return false;
    const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&view->trade_overlays());
    for (const Json& row : pl_list_) {
      const long long ticket = local_meta_row_ticket(row);
      if (ticket <= 0 || local_meta_row_symbol(row) != symbol) continue;
      const double entry = lmtlw::lmtl_row_entry(row);
      // A position is drawn on one chart of its symbol, so only a chart
      // that holds it must show its line; the others never will.
      if (entry <= 0 || !manager->cached_position_levels(panel->chart_id(), ticket, key)) continue;
      visible = true;
      const std::string slug = trade_rays::uid_slug(trade_rays::make_uid(key, ticket));
      if (slug.empty() || !lines || !lines->trade_position_lines().count("trade-" + slug + "-entry")) return false;
    }
  }
  // If no position was due on any chart the answer is false, not true, so the reconcile goes on
  // trying until its attempts are used up.
  return visible;
}

// Starts a new series of checks unless one is pending or the lines are already there. The new
// generation number turns any timer left from an earlier series into a no-op.
void DaridIzorTradeLines::_schedule_local_meta_trade_ray_reconcile() {
  const std::string key = working_key(std::nullopt);
  if (!lmtlw::lmtl_is_local_meta(key) || pl_list_.empty()) return;
  if (reconcile_pending_ || _local_meta_trade_rays_rendered_for_visible_charts()) return;
  const long long generation = ++reconcile_generation_;
  reconcile_attempt_ = 0;
  reconcile_pending_ = true;
  if (!single_shot(LOCAL_META_RECONCILE_FIRST_MS, [this, generation] { _run_local_meta_trade_ray_reconcile(generation); },
                   "_run_local_meta_trade_ray_reconcile"))
    reconcile_pending_ = false;
}

// One pass of the series: stop if the lines are there, otherwise send again and arm the next pass.
void DaridIzorTradeLines::_run_local_meta_trade_ray_reconcile(long long generation) {
  if (generation != reconcile_generation_) return;
  reconcile_pending_ = false;
  if (!lmtlw::lmtl_is_local_meta(working_key(std::nullopt)) || pl_list_.empty()) return;
  if (_local_meta_trade_rays_rendered_for_visible_charts()) {
    ++reconcile_generation_;
    return;
  }
  _local_meta_hydrate_trade_rays_for_visible_charts(0, true);
  // Tested after the sending, so a series sends once more than the limit: with a limit of 3, the
  // first pass and three repeats.
  if (reconcile_attempt_ >= LOCAL_META_RECONCILE_MAX_ATTEMPTS) return;
  // The delay is chosen from the count before it rises, so the first repeat uses attempt 0.
  const int delay = local_meta_reconcile_delay_ms(reconcile_attempt_);
  ++reconcile_attempt_;
  reconcile_pending_ = true;
  if (!single_shot(delay, [this, generation] { _run_local_meta_trade_ray_reconcile(generation); },
                   "_run_local_meta_trade_ray_reconcile"))
    reconcile_pending_ = false;
}

// ---- chart-ready flush

void DaridIzorTradeLines::_schedule_trade_overlay_chart_ready_flush(ChartPanel* panel, int delay_ms) {
  if (!panel || panel->chart_id() <= 0) return;
  const std::string key = working_key(std::nullopt);
  // Passes pl_list_ itself and not a copy, because the ensure pass uses its memory of settled rows
  // only for that very object.
  _ensure_local_meta_trade_ray_materialize_events_from_rows(key, pl_list_);
  _local_meta_materialize_trade_ray_event_for_chart(panel, std::nullopt, delay_ms);
  if (!rays()) return;
  // This last flush is for the monitor's account, which can differ from the working key above, and
  // it is scheduled even when no event matched, so positions already cached for the chart are
  // covered too.
  const std::string monitor = s_.monitor_account_key ? trim(s_.monitor_account_key()) : std::string();
  chart_ready_flush(panel->chart_id(), monitor, delay_ms);
}

}  // namespace vantrel
