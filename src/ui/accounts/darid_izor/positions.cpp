#include "ui/accounts/darid_izor/positions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "application/drawings/payloads.h"
#include "application/drawings/persistence.h"
#include "application/trading_runtime/auto_rr_snapshots.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json_identical.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "trading/money/mm_position_state.h"
#include "trading/order_comments.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/money_management/money_management.h"
#include "ui/money_management/position_registration.h"
#include "ui/positions/monitor_pending_orders.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

namespace darid_izor_positions_cpp {

// A matched snapshot of a closed position is kept this long after its match.
constexpr qint64 MATCHED_SNAPSHOT_KEEP_MS = 86'400'000;
constexpr long long DEFAULT_AUTO_RR_CANDLES = 3;

double positive_of(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const std::optional<double> value = to_finite(record_field(record, key));
    if (value && *value > 0.0) return *value;
  }
  return 0.0;
}

double number_of(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const std::optional<double> value = to_finite(record_field(record, key))) return *value;
  return 0.0;
}

std::string text_of(const Json& record, const char* key) {
  const Json& value = record_field(record, key);
  return value.is_null() ? std::string() : trim(to_text(value));
}

// `text_of(record, key) == text`, read in place for plain ASCII text.
bool text_is(const Json& record, const char* key, std::string_view text) {
  const Json& value = record_field(record, key);
  if (value.is_string() && ascii_only(value.get_ref<const std::string&>()))
    return ascii_trimmed(value.get_ref<const std::string&>()) == text;
  return text_of(record, key) == text;
}

std::string side_of(const Json& row) {
  const Json& type = record_field(row, "type");
  if (!type.is_null() && !type.is_string()) {
    const std::optional<long long> code = to_whole_int(type);
    if (code && *code == 0) return "buy";
    if (code && *code == 1) return "sell";
  }
  return to_lower(text_of(row, "side"));
}

Json open_time_of(const Json& row) {
  return position_row_reported_open_time(row);
}

std::vector<int> chart_ids_of(const Json& value) {
  std::vector<int> ids;
  if (!value.is_array()) return ids;
  for (const Json& id : value)
    if (const long long n = to_int(id).value_or(0); n > 0) ids.push_back(static_cast<int>(n));
  return ids;
}

void add_distinct(std::vector<int>& ids, int id) {
  if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

bool contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string panel_symbol(const ChartPanel& panel) {
  return to_upper(trim(panel.symbol().toStdString()));
}

// The row fields a snapshot stands on, in both spellings the readers accept.
void write_snapshot_fields(Json& row, const Json& snapshot) {
  for (const char* key : {"money_management", "moneyManagement", "risk_sizing"}) row[key] = snapshot;
  const double actual = positive_of(snapshot, {"actual_risk", "risk_actual"});
  const double target = positive_of(snapshot, {"target_risk", "risk_target"});
  if (actual > 0.0) row["risk_actual"] = row["riskActual"] = actual;
  if (target > 0.0) row["risk_target"] = row["riskTarget"] = target;
  const double calc = number_of(snapshot, {"calculation_ms", "risk_calculation_ms"});
  row["risk_calculation_ms"] = row["riskCalculationMs"] = std::isfinite(calc) ? calc : 0.0;
}

bool has_snapshot(const Json& state) {
  const Json& mm = record_field(state, "money_management");
  return mm.is_object() && !mm.empty();
}

// The row fields a position's own chart can come from: its sizing record's and its own.
constexpr const char* OWNER_FIELDS[] = {"money_management", "moneyManagement", "risk_sizing",
                                        "riskSizing",       "chart_id",        "chartId"};

void take_snapshot_into_state(Json& state, const Json& snapshot) {
  for (const char* key : {"money_management", "moneyManagement", "risk_sizing"}) state[key] = snapshot;
}

// The row fields that move with the market and that no sync reads.
constexpr std::string_view MOVING_FIELDS[] = {
    "profit", "Profit", "pl",   "pnl",     "price_current", "PriceCurrent",   "currentPrice",
    "last",   "swap",   "Swap", "Storage", "time_update",   "time_update_msc"};

// The two rows as the same record but for their moving fields, in the same order.
bool same_but_moving(const Json& before, const Json& now) {
  if (!before.is_object() || !now.is_object() || before.size() != now.size()) return false;
  const auto& was = before.get_ref<const Json::object_t&>();
  const auto& is = now.get_ref<const Json::object_t&>();
  // Most values are equal: a key is looked up among the moving ones only when its value moved.
  for (auto a = was.begin(), b = is.begin(); a != was.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    if (a->second == b->second) continue;
    if (std::find(std::begin(MOVING_FIELDS), std::end(MOVING_FIELDS), std::string_view(a->first)) ==
        std::end(MOVING_FIELDS))
      return false;
  }
  return true;
}

// The fields whose numbers a profits-only report moves.
constexpr std::string_view REPORT_MOVING[] = {"profit", "price_current", "swap"};

// Of each given row: its number of members and where its moving ones are.
std::vector<std::pair<std::size_t, std::array<int, 3>>> moving_places(const Json& rows) {
  std::vector<std::pair<std::size_t, std::array<int, 3>>> places(rows.size(), {0, {-1, -1, -1}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    const auto& members = static_cast<const Json::object_t::Container&>(rows[i].get_ref<const Json::object_t&>());
    places[i].first = members.size();
    for (std::size_t m = 0; m < members.size(); ++m)
      for (std::size_t k = 0; k < std::size(REPORT_MOVING); ++k)
        if (members[m].first == REPORT_MOVING[k] && places[i].second[k] < 0) places[i].second[k] = static_cast<int>(m);
  }
  return places;
}

// The numbers of the moving fields of each given row written over its
// attached row in `out` (`at`: per given row, its place there, -1: none),
// at the places `moving` says. An attached row is its given row with the
// snapshot fields after it, so each field sits at the same place in both;
// false when a row's members are not as `moving` says.
bool take_moving_numbers(const Json& rows, const std::vector<long long>& at,
                         const std::vector<std::pair<std::size_t, std::array<int, 3>>>& moving, Json& out) {
  if (!out.is_array() || moving.size() != rows.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (at[i] < 0) continue;
    if (static_cast<std::size_t>(at[i]) >= out.size()) return false;
    const Json& given = rows[i];
    Json& row = out[static_cast<std::size_t>(at[i])];
    if (!given.is_object() || !row.is_object() || given.size() != moving[i].first || row.size() < given.size())
      return false;
    const auto& from = static_cast<const Json::object_t::Container&>(given.get_ref<const Json::object_t&>());
    auto& into = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
    for (std::size_t k = 0; k < std::size(REPORT_MOVING); ++k) {
      const int m = moving[i].second[k];
      if (m < 0) continue;
      if (from[m].first != REPORT_MOVING[k] || into[m].first != REPORT_MOVING[k]) return false;
      if (!json_identical(into[m].second, from[m].second)) into[m].second = from[m].second;
    }
  }
  return true;
}

// The terminal's row of the ticket the default take-profit step reads; null when none.
// Whether the terminal rows the trade lines hold may be read for the account.
bool rows_of_account(const std::string& rows_key, const std::string& account_key) {
  return account_key.empty() || rows_key.empty() ||
         PositionsMonitor::_local_meta_account_keys_match(account_key, rows_key);
}

const Json* terminal_row(const DaridIzorTradeLines& lines, long long ticket) {
  const Json* row = lines.peek_local_meta_pl_row(ticket);
  return row && row->is_object() ? row : nullptr;
}

const Json* confirmed_row(const DaridIzorTradeLines& lines, const std::string& account_key,
                          long long ticket) {
  return rows_of_account(lines.local_meta_pl_account_key(), account_key) ? terminal_row(lines, ticket)
                                                                          : nullptr;
}

// What that step reads of the row: its take profit in both spellings.
bool same_confirmed_tp(const Json* row, const Json& seen) {
  if (!row) return seen.is_null();
  return seen.is_array() && seen.size() == 2 && record_field(*row, "tp") == seen[0] &&
         record_field(*row, "takeProfit") == seen[1];
}

// Whether the trade lines' rows hold the take profits they held at the
// revision `since` under the account key `key`: they are those rows, or one
// refresh in place of them wrote no member of that name.
bool take_profits_kept(const DaridIzorTradeLines& lines, unsigned long long since, const std::string& key) {
  if (lines.local_meta_pl_account_key() != key) return false;
  if (lines.positions_revision() == since) return true;
  const DaridIzorTradeLines::RefreshedMembers* moved = lines.refreshed_in_place();
  const Json& list = lines.local_meta_pl_list();
  if (!moved || moved->before != since || !list.is_array() || moved->row_begin.size() != list.size() + 1)
    return false;
  for (std::size_t r = 0; r < list.size(); ++r) {
    if (moved->row_begin[r] == moved->row_begin[r + 1]) continue;
    if (!list[r].is_object()) return false;
    const auto& members = static_cast<const Json::object_t::Container&>(list[r].get_ref<const Json::object_t&>());
    for (std::uint32_t k = moved->row_begin[r]; k < moved->row_begin[r + 1]; ++k) {
      const std::uint32_t at = moved->members[k];
      if (at == DaridIzorTradeLines::RefreshedMembers::WHOLE || at >= members.size() ||
          members[at].first == "tp" || members[at].first == "takeProfit")
        return false;
    }
  }
  return true;
}

Json confirmed_tp_of(const Json* row) {
  return row ? Json::array({record_field(*row, "tp"), record_field(*row, "takeProfit")}) : Json();
}

// Whether the state's field holds the value as writing it would leave it:
// the same value of the same type, element by element, so that the stored
// text would not change either.
bool same_stored(const Json& have, const Json& want) {
  if (have.type() != want.type()) return false;
  if (!want.is_array()) return have == want;
  if (have.size() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (!same_stored(have[i], want[i])) return false;
  return true;
}

bool stored_as(const Json& state, const char* key, const Json& want) {
  return same_stored(record_field(state, key), want);
}

// A state no later sync would move on its own: no default take profit
// waiting for the terminal or its line, no drawing pending.
bool nothing_pending(const Json& state) {
  for (const char* flag :
       {"default_tp_waiting_for_pl", "default_tp_waiting_for_trade_ray", "auto_rr_pending"})
    if (truthy(record_field(state, flag))) return false;
  return true;
}

}  // namespace darid_izor_positions_cpp

namespace mwlmp = darid_izor_positions_cpp;

namespace darid_izor_positions_cpp {
// The names of the guarded steps run once per position, made once.
const std::string SYNC_POSITION_STEP = "_local_meta_sync_auto_rr_position";
const std::string TIME_FOR_CHART_STEP = "_local_meta_position_time_for_chart";
const std::string ATTACH_STEP = "_attach_local_meta_money_management";
}  // namespace darid_izor_positions_cpp

bool DaridIzorPositions::guarded(const std::string& name, const std::function<void()>& step) {
  return static_cast<bool>(capture("DaridIzorPositions." + name, step));
}

DaridIzorPositions::DaridIzorPositions(DaridIzorPositionsDependencies deps) : d_(std::move(deps)) {}
DaridIzorPositions::~DaridIzorPositions() = default;

DaridIzorPositions::DrawingsBatch::DrawingsBatch(const std::vector<ChartPanel*>& panels) {
  for (ChartPanel* panel : panels)
    if (charting::NativeChartView* view = panel ? panel->view() : nullptr) {
      view->begin_drawings_batch();
      views_.emplace_back(view);
    }
}

DaridIzorPositions::DrawingsBatch::~DrawingsBatch() {
  for (const QPointer<charting::NativeChartView>& view : views_)
    if (view) view->end_drawings_batch();
}

// ---- pending plans

void DaridIzorPositions::_remember_local_meta_pending_mm_plan(const Json& plan) {
  plans_.remember(plan, d_.clock.wall_ms());
}

Json DaridIzorPositions::_consume_local_meta_pending_mm_plan_for_position(const std::string& account_key,
                                                                          const Json& row) {
  // Every report asks this of each position without a sizing record.
  if (plans_.empty()) return Json::object();
  const std::string key = trim(account_key);
  return plans_.consume_for_position(key.empty() ? std::nullopt : std::optional<std::string>(key), row,
                                     d_.clock.wall_ms());
}

Json DaridIzorPositions::_local_meta_position_mm_snapshot(const std::string& account_key, long long ticket) {
  return position_mm_snapshot(trim(account_key), ticket);
}

Json DaridIzorPositions::position_mm_snapshot(const std::string& key, long long ticket) {
  MoneyManagement& money = d_.money_management;
  std::optional<std::string> named;  // the uid, made only when something is looked up by it
  const auto uid = [&]() -> const std::string& {
    if (!named) named = _mm_position_uid(key, ticket);
    return *named;
  };
  // Read only, so the cache's revision stays where it is.
  const auto& cache = std::as_const(money).local_meta_position_mm_snapshots();
  if (!cache.empty())
    if (const auto it = cache.find(uid()); it != cache.end() && it->second.is_object() && !it->second.empty())
      return it->second;
  // The persisted cache is loaded before its revision is read, so loading it moves no answer.
  (void)money._mm_load_position_management_store_cache();
  const unsigned long long states = money.states_revision(), persisted = money.persisted_revision();
  if (known_snapshots_key_ != key) {
    known_snapshots_.clear();
    known_snapshots_key_ = key;
  }
  if (const auto known = known_snapshots_.find(ticket); known != known_snapshots_.end() &&
                                                        known->second.states == states &&
                                                        known->second.persisted == persisted)
    return known->second.snapshot;
  // Read in place: every report asks this of each position without a sizing record.
  Json snapshot = Json::object();
  if (const Json* held = money.peek_position_state(uid()); held && !held->empty()) {
    snapshot = _trade_row_mm_risk_snapshot(*held);
  } else if (const Json* stored = money.peek_persisted_position_state(uid()); stored && !stored->empty()) {
    snapshot = _trade_row_mm_risk_snapshot(*stored);
  }
  if (!snapshot.is_object()) snapshot = Json::object();
  if (money.states_revision() == states && money.persisted_revision() == persisted) {
    if (known_snapshots_.size() >= 4096) known_snapshots_.clear();  // closed positions' answers
    known_snapshots_[ticket] = KnownSnapshot{states, persisted, snapshot};
  }
  return snapshot;
}

DaridIzorPositions::MovingOnlyReport::MovingOnlyReport(DaridIzorPositions& family,
                                                       unsigned long long rows_serial)
    : family_(family) {
  family_.moving_rows_ = rows_serial;
  family_.moving_attached_ = nullptr;
}

DaridIzorPositions::MovingOnlyReport::~MovingOnlyReport() {
  family_.moving_rows_.reset();
  family_.moving_attached_ = nullptr;
}

Json DaridIzorPositions::_attach_local_meta_money_management_to_positions(const std::string& account_key,
                                                                          const Json& rows) {
  const std::string key = trim(account_key);
  MoneyManagement& money = d_.money_management;
  KeptAttach& kept = kept_attach_;
  if (moving_rows_ && rows.is_array()) {
    // The same rows but for their moving numbers, no plan to match, the
    // snapshot cache and the states as the kept attach left them, and no
    // cached snapshot old enough to go: every row takes the snapshot it
    // took, each write made is made already, and the walk drops nothing.
    const qint64 now = d_.clock.wall_ms();
    if (kept.rows == *moving_rows_ && kept.key == key && kept.given == rows.size() && plans_.empty() &&
        kept.snapshots == money.mm_snapshots_revision() && kept.states == money.states_revision() &&
        kept.persisted == money.persisted_revision() && now <= kept.keep_until &&
        mwlmp::take_moving_numbers(rows, kept.at, kept.moving, kept.out)) {
      Json out = kept.out;
      moving_attached_ = &out.get_ref<const Json::array_t&>();
      return out;
    }
  }
  ++attach_generation_;
  attach_failed_ = false;
  Json out = attach_rows(key, rows);
  if (!moving_rows_ || !rows.is_array()) return out;
  kept = KeptAttach{};
  if (attach_failed_) return out;  // a failed step is tried again
  kept.given = rows.size();
  kept.at.assign(rows.size(), -1);
  std::size_t place = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].is_object() && !rows[i].empty()) kept.at[i] = static_cast<long long>(place++);
  if (place != out.size()) return out;
  kept.moving = mwlmp::moving_places(rows);
  // Stale once the clock passes the match of a cached snapshot no row holds.
  std::vector<std::string> uids;
  for (const Json& row : out)
    if (const long long ticket = position_row_ticket(row); ticket > 0) uids.push_back(_mm_position_uid(key, ticket));
  std::sort(uids.begin(), uids.end());
  kept.keep_until = std::numeric_limits<long long>::max();
  for (const auto& [uid, snapshot] : std::as_const(money).local_meta_position_mm_snapshots()) {
    const long long matched = to_int(record_field(snapshot, "matched_ms")).value_or(0);
    if (matched <= 0 || std::binary_search(uids.begin(), uids.end(), uid)) continue;
    if (matched <= std::numeric_limits<long long>::max() - mwlmp::MATCHED_SNAPSHOT_KEEP_MS)
      kept.keep_until = std::min(kept.keep_until, matched + mwlmp::MATCHED_SNAPSHOT_KEEP_MS);
  }
  kept.rows = *moving_rows_;
  kept.key = key;
  kept.out = out;
  kept.snapshots = money.mm_snapshots_revision();
  kept.states = money.states_revision();
  kept.persisted = money.persisted_revision();
  moving_attached_ = &out.get_ref<const Json::array_t&>();
  return out;
}

Json DaridIzorPositions::attach_rows(const std::string& key, const Json& rows) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  MoneyManagement& money = d_.money_management;
  const MoneyManagement::PersistBatch batch(money);
  std::vector<long long> active;  // the tickets attached to, named by uid only when a cached snapshot may go
  for (const Json& given : rows) {
    if (!given.is_object() || given.empty()) continue;
    const long long ticket = position_row_ticket(given);
    if (ticket <= 0) {
      out.push_back(given);
      continue;
    }
    Json row = given;
    active.push_back(ticket);
    // What the step reads and writes, behind one pointer: its call then needs no allocation.
    struct Step {
      DaridIzorPositions& family;
      const std::string& key;
      long long ticket;
      Json& row;
    } step{*this, key, ticket, row};
    if (!guarded(mwlmp::ATTACH_STEP, [s = &step] { s->family.attach_to_row(s->key, s->ticket, s->row); }))
      attach_failed_ = true;
    out.push_back(std::move(row));
  }
  if (std::as_const(money).local_meta_position_mm_snapshots().empty()) return out;
  auto& cache = money.local_meta_position_mm_snapshots();
  const qint64 now = d_.clock.wall_ms();
  std::optional<std::vector<std::string>> uids;  // sorted, made at the first snapshot old enough to go
  for (auto it = cache.begin(); it != cache.end();) {
    const long long matched = to_int(record_field(it->second, "matched_ms")).value_or(0);
    bool stale = matched > 0 && now - matched > mwlmp::MATCHED_SNAPSHOT_KEEP_MS;
    if (stale && !uids) {
      uids.emplace();
      uids->reserve(active.size());
      for (const long long ticket : active) uids->push_back(_mm_position_uid(key, ticket));
      std::sort(uids->begin(), uids->end());
    }
    stale = stale && !std::binary_search(uids->begin(), uids->end(), it->first);
    it = stale ? cache.erase(it) : std::next(it);
  }
  return out;
}

Json DaridIzorPositions::filled_order_sizing(const std::string& key, long long ticket, const Json& row) {
  const PositionsMonitor* monitor = monitor_;
  const MonitorPendingOrders* orders = monitor ? monitor->pending_orders() : nullptr;
  if (!orders) return Json::object();
  // The terminal names the order that opened the position; its ticket is that order's.
  long long order = to_int(record_field(row, "identifier")).value_or(0);
  if (order <= 0) order = ticket;
  Json snapshot = orders->order_sizing(key, order);
  if (snapshot.empty()) return snapshot;
  snapshot["position_ticket"] = ticket;
  snapshot["matched_ms"] = d_.clock.wall_ms();
  return snapshot;
}

void DaridIzorPositions::attach_to_row(const std::string& key, long long ticket, Json& row) {
  MoneyManagement& money = d_.money_management;
  Json snapshot = _trade_row_mm_risk_snapshot(row);
  if (!snapshot.is_object() || snapshot.empty()) snapshot = position_mm_snapshot(key, ticket);
  // A filled pending order's position takes the order's sizing before a
  // market order's plan could take it.
  if (snapshot.empty()) snapshot = filled_order_sizing(key, ticket, row);
  if (snapshot.empty()) snapshot = _consume_local_meta_pending_mm_plan_for_position(key, row);
  if (snapshot.empty()) return;
  const std::string uid = _mm_position_uid(key, ticket);
  // Written into the row itself: what a failed write left stays, with the time cleared.
  if (!guarded("_local_meta_write_risk_fields", [&] { mwlmp::write_snapshot_fields(row, snapshot); })) {
    attach_failed_ = true;
    for (const char* name : {"risk_calculation_ms", "riskCalculationMs"}) row[name] = 0;
  }
  money.local_meta_position_mm_snapshots()[uid] = snapshot;
  if (!guarded("_local_meta_attach_snapshot_to_state", [&] {
        // Looked at in place: a poll asks this of every position with a sizing record.
        const Json* held = money.peek_position_state(uid);
        if (!held || held->empty() || mwlmp::has_snapshot(*held)) return;
        Json state = *held;
        mwlmp::take_snapshot_into_state(state, snapshot);
        money.set_position_state(uid, state);
        money._mm_save_persisted_position_state(uid, state);
      }))
    attach_failed_ = true;
}

// ---- the charts of a position

DaridIzorPositions::RoutingInputs DaridIzorPositions::routing_inputs() const {
  const PositionsMonitor* monitor = monitor_;
  RoutingInputs inputs;
  inputs.assignments = d_.money_management.chart_assignment_revision();
  inputs.classic_records = monitor ? monitor->classic_records_revision() : 0;
  inputs.last_panel = d_.drawings_glue.last_interacted_panel_idx();
  if (const BetterComboBox* combo = d_.single_symbol_combo) inputs.single_symbol = combo->currentText();
  inputs.panels.reserve(d_.panels.size());
  for (const ChartPanel* panel : d_.panels)
    if (panel) inputs.panels.emplace_back(panel->chart_id(), panel->symbol());
  return inputs;
}

bool DaridIzorPositions::charts_current() const {
  const std::optional<unsigned long long> revision = d_.trade_rays.positions_revision();
  if (!revision || revision != charts_positions_revision_ || !charts_routing_) return false;
  // routing_inputs() compared in place: this is asked once per settled position.
  const RoutingInputs& known = *charts_routing_;
  const PositionsMonitor* monitor = monitor_;
  if (known.assignments != d_.money_management.chart_assignment_revision() ||
      known.classic_records != (monitor ? monitor->classic_records_revision() : 0) ||
      known.last_panel != d_.drawings_glue.last_interacted_panel_idx())
    return false;
  const BetterComboBox* combo = d_.single_symbol_combo;
  if (combo ? !known.single_symbol || *known.single_symbol != combo->currentText()
            : known.single_symbol.has_value())
    return false;
  std::size_t at = 0;
  for (const ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    if (at >= known.panels.size() || known.panels[at].first != panel->chart_id() ||
        known.panels[at].second != panel->symbol())
      return false;
    ++at;
  }
  return at == known.panels.size();
}

std::string DaridIzorPositions::chart_routing_stamp() const {
  const RoutingInputs inputs = routing_inputs();
  std::string stamp = std::to_string(inputs.assignments) + "|" + std::to_string(inputs.classic_records) +
                      "|" + std::to_string(inputs.last_panel) + "|";
  if (inputs.single_symbol) stamp += inputs.single_symbol->toStdString();
  for (const auto& [chart_id, symbol] : inputs.panels)
    stamp += "|" + std::to_string(chart_id) + "=" + symbol.toStdString();
  return stamp;
}

std::vector<int> DaridIzorPositions::_local_meta_chart_ids_for_position(long long ticket,
                                                                        const std::string& account_key,
                                                                        const std::string& symbol,
                                                                        const Json& row,
                                                                        const Json& snapshot) {
  // Every pass asks for each position's charts several times; the answer
  // only moves with the row's symbol and chart, the snapshot's charts, the
  // manager's caches and the routing stamp.
  const std::optional<unsigned long long> revision = d_.trade_rays.positions_revision();
  if (!revision) return chart_ids_for_position(ticket, account_key, symbol, row, snapshot);
  RoutingInputs routing = routing_inputs();
  if (routing != charts_routing_ || revision != charts_positions_revision_) {
    known_charts_.clear();
    ++charts_serial_;
    charts_routing_ = std::move(routing);
    charts_positions_revision_ = revision;
  }
  // A given snapshot is the manager's, taken just before, so under the same
  // revision it reads as the one the manager would give.
  const auto key = std::make_tuple(ticket, account_key, symbol);
  if (const auto known = known_charts_.find(key); known != known_charts_.end()) {
    bool same = true;
    for (const auto& [field, value] : known->second.fields.items())
      same = same && record_field(row, field) == value;
    if (same) return known->second.charts;
  }
  std::vector<int> charts = chart_ids_for_position(ticket, account_key, symbol, row, snapshot);
  // What it read of the manager must not have moved while it was read.
  if (d_.trade_rays.positions_revision() != charts_positions_revision_) return charts;
  KnownCharts& known = known_charts_[key];
  known.fields = Json::object();
  for (const char* field : mwlmp::OWNER_FIELDS) known.fields[field] = record_field(row, field);
  known.charts = charts;
  return charts;
}

std::vector<int> DaridIzorPositions::chart_ids_for_position(long long ticket, const std::string& account_key,
                                                            const std::string& symbol_in, const Json& row,
                                                            const Json& snapshot_in) {
  const std::string symbol = to_upper(trim(symbol_in));
  PositionsMonitor* monitor = monitor_;
  if (symbol.empty() || !monitor) return {};
  const std::string key = trim(account_key);
  if (const int owner = monitor->_local_meta_owner_chart_id_from_position_row(row, symbol, key); owner > 0)
    return {owner};

  Json snapshot = snapshot_in;
  if (!snapshot.is_object() && ticket > 0)
    (void)guarded("get_position_snapshot",
                  [&] { snapshot = d_.trade_rays.get_position_snapshot(ticket, key); });
  if (!snapshot.is_object()) snapshot = Json::object();
  std::vector<int> snapshot_charts;
  for (const int id : mwlmp::chart_ids_of(record_field(snapshot, "chart_ids")))
    if (monitor->_local_meta_chart_id_matches_position_symbol(id, symbol, key))
      mwlmp::add_distinct(snapshot_charts, id);

  std::vector<int> candidates;
  for (const int id : monitor->_candidate_chart_ids_for_symbol(symbol)) mwlmp::add_distinct(candidates, id);
  if (is_local_meta_account_key(Json(key))) {
    // A sync asks for each symbol many times; the account's symbol map is read once.
    std::vector<int> alias_charts;
    const auto memo_key = std::make_pair(symbol, key);
    if (const auto hit = alias_charts_memo_.find(memo_key);
        sync_depth_ > 0 && hit != alias_charts_memo_.end()) {
      alias_charts = hit->second;
    } else {
      alias_charts = monitor->_candidate_chart_ids_for_local_meta_position_symbol(symbol, key);
      if (sync_depth_ > 0) alias_charts_memo_[memo_key] = alias_charts;
    }
    for (const int id : alias_charts) mwlmp::add_distinct(candidates, id);
  }

  if (const int preferred =
          monitor->_preferred_trade_chart_id_for_position(ticket, key, symbol, snapshot, candidates);
      preferred > 0)
    return {preferred};
  std::vector<int> ids = snapshot_charts;
  for (const int id : candidates) mwlmp::add_distinct(ids, id);
  return ids;
}

// ---- the drawings sync

struct DaridIzorPositions::SyncContext {
  std::string account_key;
  Json settings = Json::object();
  const std::optional<std::set<long long>>* refresh = nullptr;
  unsigned long long serial = 0;
  std::optional<unsigned long long> vouched;  // the serial of the sync that vouches for its states
  std::string settled_uid;                    // the uid the position's sync left settled, empty when none
  bool refreshed(long long ticket) const {
    return refresh && refresh->has_value() && (*refresh)->count(ticket);
  }
  // The account's open-time conversion, read once per sync rather than per
  // position; empty until first asked.
  mutable std::optional<std::function<long long(long long)>> to_chart;
  // The terminal's row of the ticket, as confirmed_row reads it, with the
  // account check made once per rows' key instead of once per position.
  mutable std::optional<std::pair<std::string, bool>> rows_account;
  const Json* confirmed_row(const DaridIzorTradeLines& lines, long long ticket) const {
    const std::string& rows_key = lines.local_meta_pl_account_key();
    if (!rows_account || rows_account->first != rows_key)
      rows_account.emplace(rows_key, mwlmp::rows_of_account(rows_key, account_key));
    return rows_account->second ? mwlmp::terminal_row(lines, ticket) : nullptr;
  }
  // Per chart, where its view's snapshots sit by uid, indexed once per chart:
  // looking each position up in the whole payload would cost the square of
  // the positions, and copying every snapshot out costs more than the check.
  // A position's own drawing is the only change the sync makes to a chart's
  // snapshots, and it moves the index along; any other change is caught when
  // a looked-up place no longer holds its uid, and the chart is indexed again.
  std::map<int, std::map<std::string, std::vector<std::size_t>>> held;
  static const Json& shapes_of(const ChartPanel& panel) {
    return record_field(panel.view()->drawing_editor().drawings_payload(), "shapes");
  }
  static bool holds(const Json& shapes, std::size_t at, const std::string& uid) {
    return shapes.is_array() && at < shapes.size() &&
           MoneyManagement::_is_auto_rr_shape(shapes[at]) &&
           mwlmp::text_is(record_field(shapes[at], "style"), "uid", uid);
  }
  static void index(const ChartPanel& panel, std::map<std::string, std::vector<std::size_t>>& into) {
    into.clear();
    const Json& shapes = shapes_of(panel);
    if (!shapes.is_array()) return;
    for (std::size_t at = 0; at < shapes.size(); ++at)
      if (MoneyManagement::_is_auto_rr_shape(shapes[at]))
        into[mwlmp::text_of(record_field(shapes[at], "style"), "uid")].push_back(at);
  }
  // The position's snapshots in the chart's payload, good until it changes.
  std::vector<const Json*> held_on(const ChartPanel& panel, const std::string& uid) {
    std::vector<const Json*> out;
    if (!panel.view()) return out;
    const auto [at, first] = held.try_emplace(panel.chart_id());
    if (first) index(panel, at->second);
    const Json& shapes = shapes_of(panel);
    auto found = at->second.find(uid);
    if (found == at->second.end()) return out;
    if (!std::all_of(found->second.begin(), found->second.end(),
                     [&](std::size_t place) { return holds(shapes, place, uid); })) {
      index(panel, at->second);
      found = at->second.find(uid);
      if (found == at->second.end()) return out;
    }
    for (const std::size_t place : found->second) out.push_back(&shapes[place]);
    return out;
  }
  // After the position was drawn on the chart: its old snapshots are gone,
  // the later ones moved up, and the new one is the last.
  void drawn_on(const ChartPanel& panel, const std::string& uid) {
    const auto at = held.find(panel.chart_id());
    if (at == held.end() || !panel.view()) return;
    std::vector<std::size_t> gone;
    if (const auto found = at->second.find(uid); found != at->second.end()) {
      gone = std::move(found->second);
      at->second.erase(found);
    }
    std::sort(gone.begin(), gone.end());
    if (!gone.empty())
      for (auto& [other, places] : at->second)
        for (std::size_t& place : places)
          place -= static_cast<std::size_t>(std::lower_bound(gone.begin(), gone.end(), place) - gone.begin());
    const Json& shapes = shapes_of(panel);
    if (shapes.is_array() && !shapes.empty() && holds(shapes, shapes.size() - 1, uid))
      at->second[uid].push_back(shapes.size() - 1);
  }
};

ChartPanel* DaridIzorPositions::panel_by_chart_id(int chart_id) const {
  if (chart_id <= 0) return nullptr;
  for (ChartPanel* panel : d_.panels)
    if (panel && panel->chart_id() == chart_id) return panel;
  return nullptr;
}

void DaridIzorPositions::remove_from_views(const std::vector<int>& chart_ids, const Json& meta) {
  std::vector<int> done;
  for (const int id : chart_ids) {
    if (mwlmp::contains(done, id)) continue;
    done.push_back(id);
    ChartPanel* panel = panel_by_chart_id(id);
    if (!panel || !panel->view()) continue;
    (void)guarded("remove_auto_rr", [&] { panel->view()->auto_rr().remove(meta); });
  }
}

void DaridIzorPositions::remove_from_alias_drawings(const std::vector<int>& chart_ids,
                                                    const AutoRrIdentity& who) {
  DrawingsGlue& glue = d_.drawings_glue;
  const qint64 now = d_.clock.wall_ms();
  std::set<std::pair<long long, std::string>> done;
  for (const int id : chart_ids) {
    ChartPanel* panel = panel_by_chart_id(id);
    if (!panel) continue;
    const std::string shown = normalize_drawings_symbol(mwlmp::panel_symbol(*panel));
    const long long slot = id - 1;
    if (shown.empty() || shown == normalize_drawings_symbol(who.symbol) || !done.insert({slot, shown}).second)
      continue;
    (void)guarded("_local_meta_remove_alias_auto_rr", [&] {
      const std::string owned = glue.load_owned_drawings(slot, shown);
      if (trim(owned).empty()) return;
      const AutoRrRemoval removal = remove_auto_rr_from_payload(glue.parse_drawings_payload(owned), who, now);
      if (!removal.removed) return;
      glue.persist_owned_drawings(slot, shown, record_field(removal.payload, "shapes"), now);
      if (!removal.removed_ids.empty()) d_.store.soft_delete_drawing_ids(removal.removed_ids);
      (void)glue.broadcast_synced_drawings(shown);
    });
  }
}

long long DaridIzorPositions::chart_time(long long raw_seconds, const std::string& account_key) const {
  TradeAccounts& accounts = d_.trade_accounts;
  long long converted = 0;
  (void)guarded(mwlmp::TIME_FOR_CHART_STEP,
                [&] { converted = accounts.position_time_for_chart(Json(raw_seconds), account_key); });
  return converted > 0 ? converted : raw_seconds;
}

long long DaridIzorPositions::chart_time(const SyncContext& sync, long long raw_seconds) const {
  if (!sync.to_chart) {
    sync.to_chart.emplace();
    TradeAccounts& accounts = d_.trade_accounts;
    (void)guarded(mwlmp::TIME_FOR_CHART_STEP,
                  [&] { *sync.to_chart = accounts.position_time_for_chart_pass(sync.account_key); });
  }
  if (!*sync.to_chart) return chart_time(raw_seconds, sync.account_key);
  long long converted = 0;
  (void)guarded(mwlmp::TIME_FOR_CHART_STEP, [&] { converted = (*sync.to_chart)(raw_seconds); });
  return converted > 0 ? converted : raw_seconds;
}

void DaridIzorPositions::_local_meta_sync_auto_rr_from_positions(
    const std::string& account_key, const Json& rows,
    const std::optional<std::set<long long>>& refresh_tickets) {
  SyncContext sync;
  sync.account_key = trim(account_key);
  if (!is_local_meta_account_key(Json(sync.account_key)) || !rows.is_array()) return;
  (void)guarded("_money_management_state_payload",
                [&] { sync.settings = d_.money_management._money_management_state_payload(); });
  if (!sync.settings.is_object()) sync.settings = Json::object();
  if (sync.settings != synced_settings_) {
    synced_.clear();
    ++synced_epoch_;
    synced_settings_ = sync.settings;
  }
  sync.refresh = &refresh_tickets;
  if (sync_stands_still(sync, rows)) return;
  still_sync_.reset();
  MoneyManagement& money = d_.money_management;
  const unsigned long long states_before = money.states_revision();
  if (vouched_states_ == states_before) sync.vouched = sync_serial_;
  sync.serial = ++sync_serial_;
  vouched_states_.reset();
  struct SyncScope {
    DaridIzorPositions& family;
    explicit SyncScope(DaridIzorPositions& f) : family(f) { ++family.sync_depth_; }
    ~SyncScope() {
      if (--family.sync_depth_ == 0) family.alias_charts_memo_.clear();
    }
  } scope(*this);
  // Every state the sync touches goes to the store in one write.
  const MoneyManagement::PersistBatch batch(d_.money_management);
  const DrawingsBatch drawings(d_.panels);
  if (settled_key_ != sync.account_key) settled_epoch_ = 0;
  const unsigned long long epoch = synced_epoch_;
  // Made in the last sync but one's vector, so that its room serves again.
  std::vector<std::map<std::string, SyncedPosition>::iterator> settled = std::move(settled_spare_);
  settled.clear();
  settled.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    settled.push_back(synced_.end());
    if (!row.is_object()) continue;
    // What the check reads and answers, behind one pointer: the step's call then needs no allocation.
    struct Check {
      DaridIzorPositions& family;
      SyncContext& sync;
      std::size_t index;
      const Json& row;
      bool kept = false;
    } check{*this, sync, i, row};
    (void)guarded(mwlmp::SYNC_POSITION_STEP,
                  [c = &check] { c->kept = c->family.still_settled(c->sync, c->index, c->row); });
    if (check.kept) {
      settled.back() = settled_at_[i];
      continue;
    }
    sync.settled_uid.clear();
    (void)guarded(mwlmp::SYNC_POSITION_STEP, [&] { sync_position(sync, row); });
    if (!sync.settled_uid.empty())
      if (const auto found = synced_.find(sync.settled_uid); found != synced_.end() && found->second.current)
        settled.back() = found;
  }
  settled_spare_ = std::move(settled_at_);
  settled_at_ = std::move(settled);
  settled_key_ = sync.account_key;
  settled_epoch_ = synced_epoch_ == epoch ? epoch : 0;
  if (money.states_revision() == states_before) vouched_states_ = states_before;
  keep_still_sync(sync, rows);
}

void DaridIzorPositions::keep_still_sync(const SyncContext& sync, const Json& rows) {
  if (!moving_rows_ || moving_attached_ != &rows.get_ref<const Json::array_t&>() ||
      (sync.refresh && sync.refresh->has_value() && !(*sync.refresh)->empty()) ||
      settled_epoch_ != synced_epoch_ || vouched_states_ != d_.money_management.states_revision() ||
      !charts_current())
    return;
  const unsigned long long attempts = d_.trade_lines.attempts_revision();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    if (i >= settled_at_.size() || settled_at_[i] == synced_.end()) return;
    const SyncedPosition& seen = settled_at_[i]->second;
    if (!seen.current || seen.charts_serial != charts_serial_ || seen.attempts != attempts ||
        seen.state_checked != sync.serial)
      return;
  }
  const DaridIzorTradeLines& lines = d_.trade_lines;
  still_sync_ = StillSync{attach_generation_, sync.account_key, rows.size(), charts_serial_, attempts,
                          lines.positions_revision(), lines.local_meta_pl_account_key()};
}

// Exact: the rows are the last sync's but for their moving numbers (the
// attach gave both and moved no generation), and every input still_settled
// reads of a position besides them is vouched for here once: no state
// written since (the states' revision), no store write owed, the same
// attempts' outcomes, chart lists and settings; what it reads per position
// (the terminal's take profit, the open time on the chart) is read as it does.
bool DaridIzorPositions::sync_stands_still(SyncContext& sync, const Json& rows) {
  if (!still_sync_ || !moving_rows_ || !rows.is_array() ||
      moving_attached_ != &rows.get_ref<const Json::array_t&>())
    return false;
  const StillSync& still = *still_sync_;
  MoneyManagement& money = d_.money_management;
  DaridIzorTradeLines& lines = d_.trade_lines;
  if (still.generation != attach_generation_ || still.key != sync.account_key || still.rows != rows.size() ||
      (sync.refresh && sync.refresh->has_value() && !(*sync.refresh)->empty()) ||
      settled_key_ != sync.account_key || settled_epoch_ != synced_epoch_ || settled_at_.size() != rows.size() ||
      money.persist_unsaved() || vouched_states_ != money.states_revision() ||
      lines.attempts_revision() != still.attempts || charts_serial_ != still.charts_serial || !charts_current())
    return false;
  const bool tp_kept = mwlmp::take_profits_kept(lines, still.baseline, still.rows_key);
  (void)chart_time(sync, 1);  // makes the pass's conversion
  const std::function<long long(long long)>* to_chart = *sync.to_chart ? &*sync.to_chart : nullptr;
  bool same = true;
  // One guarded step for all positions; a conversion that fails leaves it to the full sync.
  const bool ran = guarded(mwlmp::TIME_FOR_CHART_STEP, [&] {
    for (std::size_t i = 0; same && i < rows.size(); ++i) {
      if (!rows[i].is_object()) continue;
      if (settled_at_[i] == synced_.end()) {
        same = false;
        break;
      }
      const SyncedPosition& seen = settled_at_[i]->second;
      if (!seen.current || seen.open_raw <= 0 ||
          (!tp_kept && !mwlmp::same_confirmed_tp(sync.confirmed_row(lines, seen.ticket), seen.confirmed_tp))) {
        same = false;
        break;
      }
      long long open_chart = 0;
      if (to_chart) {
        open_chart = (*to_chart)(seen.open_raw);
        if (open_chart <= 0) open_chart = seen.open_raw;
      } else {
        open_chart = chart_time(sync, seen.open_raw);
      }
      same = open_chart == seen.open_chart;
    }
  });
  if (!ran || !same) return false;
  still_sync_->baseline = lines.positions_revision();
  return true;
}

bool DaridIzorPositions::still_settled(SyncContext& sync, std::size_t index, const Json& row) {
  if (settled_epoch_ != synced_epoch_ || index >= settled_at_.size() || settled_at_[index] == synced_.end())
    return false;
  const auto entry = settled_at_[index];
  SyncedPosition& seen = entry->second;
  // The same row but for its moving fields is the same position, symbol
  // and owner fields; its charts are the ones seen while the known lists
  // they were read from hold.
  return seen.current && seen.charts_serial == charts_serial_ && !sync.refreshed(seen.ticket) &&
         mwlmp::same_but_moving(seen.row, row) && charts_current() &&
         settled_since(sync, entry->first, seen, row);
}

// ---- what a position's last sync saw

bool DaridIzorPositions::sync_unchanged(const SyncContext& sync, const std::string& uid, const Json& row,
                                        const std::vector<int>& charts) {
  const auto found = synced_.find(uid);
  if (found == synced_.end() || !found->second.current) return false;
  SyncedPosition& seen = found->second;
  return seen.charts == charts && mwlmp::same_but_moving(seen.row, row) &&
         settled_since(sync, uid, seen, row);
}

bool DaridIzorPositions::settled_since(const SyncContext& sync, const std::string& uid, SyncedPosition& seen,
                                       const Json& row) {
  MoneyManagement& money = d_.money_management;
  // Anyone else's change of the state, or a store write still owed, syncs again.
  if (money.persist_unsaved()) return false;
  if (!sync.vouched || seen.state_checked != *sync.vouched) {
    const Json* state = money.peek_position_state(uid);
    if (!state || *state != seen.state) return false;
  }
  seen.state_checked = sync.serial;
  // The row is the seen one but for its moving fields: its ticket and open time are the seen ones.
  (void)row;
  const long long ticket = seen.ticket;
  DaridIzorTradeLines& lines = d_.trade_lines;
  // The materialised take profit answers as before while no attempt's outcome moved.
  if (lines.attempts_revision() != seen.attempts) {
    if (lines._local_meta_materialized_default_tp_for_ticket(sync.account_key, ticket) !=
        seen.materialized_tp)
      return false;
    seen.attempts = lines.attempts_revision();
  }
  if (!mwlmp::same_confirmed_tp(sync.confirmed_row(lines, ticket), seen.confirmed_tp)) return false;
  return seen.open_raw > 0 && chart_time(sync, seen.open_raw) == seen.open_chart;
}

void DaridIzorPositions::remember_synced(const std::string& uid, const Json& row,
                                         const std::vector<int>& charts, unsigned long long charts_serial) {
  const Json* state = d_.money_management.peek_position_state(uid);
  // A default take profit still waiting, or a drawing still owed, is worked on by every sync.
  if (!state || !mwlmp::nothing_pending(*state)) return;
  const long long open_chart = to_int(record_field(*state, "open_time_chart")).value_or(0);
  if (to_int(record_field(*state, "open_time")).value_or(0) <= 0 || open_chart <= 0) return;
  const std::string key = mwlmp::text_of(*state, "account_key");
  const long long ticket = position_row_ticket(row);
  DaridIzorTradeLines& lines = d_.trade_lines;
  SyncedPosition& seen = synced_[uid];
  seen.current = true;
  MoneyManagement::assign_in_place(seen.row, row);
  seen.charts = charts;
  seen.ticket = ticket;
  seen.open_raw = _coerce_trade_timestamp_seconds(mwlmp::open_time_of(row));
  seen.charts_serial = charts_serial;
  seen.open_chart = open_chart;
  seen.materialized_tp = lines._local_meta_materialized_default_tp_for_ticket(key, ticket);
  seen.attempts = lines.attempts_revision();
  seen.confirmed_tp = mwlmp::confirmed_tp_of(mwlmp::confirmed_row(lines, key, ticket));
  MoneyManagement::assign_in_place(seen.state, *state);
}

bool DaridIzorPositions::redraw_unchanged(SyncContext& sync, const std::string& uid, long long ticket,
                                          const std::string& symbol, const Json& row,
                                          const std::vector<int>& charts) {
  const Json* state = d_.money_management.peek_position_state(uid);
  if (!state) return false;
  // What a redraw writes over the state: its levels from the row, taken as
  // sync_position takes them, and its drawings' record.
  const double entry = mwlmp::positive_of(row, {"price_open", "price", "avgPrice"});
  const double sl = mwlmp::positive_of(row, {"sl", "stopLoss"});
  double tp = mwlmp::positive_of(row, {"tp", "takeProfit"});
  if (tp <= 0.0) tp = d_.trade_lines._local_meta_materialized_default_tp_for_ticket(sync.account_key, ticket);
  if (!mwlmp::stored_as(*state, "entry", Json(entry)) || !mwlmp::stored_as(*state, "initial_sl", Json(sl)) ||
      (tp > 0.0 && !mwlmp::stored_as(*state, "initial_tp", Json(tp))))
    return false;
  const Json& mm = record_field(*state, "mm");
  if (!truthy(record_field(mm, "auto_rr_enabled"))) return true;
  const int candles = static_cast<int>(
      _mm_auto_rr_candles_from(record_field(mm, "auto_rr_candles"), mwlmp::DEFAULT_AUTO_RR_CANDLES));
  std::vector<int> drawn = charts;
  std::sort(drawn.begin(), drawn.end());
  if (!mwlmp::stored_as(*state, "auto_rr_chart_ids", Json(drawn)) ||
      !mwlmp::stored_as(*state, "auto_rr_created", Json(true)) ||
      !mwlmp::stored_as(*state, "auto_rr_snapshot_verified", Json(true)) ||
      !mwlmp::stored_as(*state, "auto_rr_pending", Json(false)) ||
      !mwlmp::stored_as(*state, "auto_rr_candles_applied", Json(candles)))
    return false;
  const long long open_raw = _coerce_trade_timestamp_seconds(mwlmp::open_time_of(row));
  Json meta = auto_rr_meta_of(AutoRrIdentity{uid, ticket, sync.account_key, symbol});
  meta["side"] = mwlmp::side_of(row);
  meta["open_time"] = chart_time(sync, open_raw);
  meta["open_time_raw"] = open_raw;
  PositionsMonitor* monitor = monitor_;
  if (!monitor) return false;
  for (const int id : charts) {
    ChartPanel* panel = panel_by_chart_id(id);
    if (!panel || !panel->view() ||
        !monitor->_local_meta_chart_id_matches_position_symbol(id, symbol, sync.account_key))
      return false;
    bool current = false;
    (void)guarded("auto_rr_is_current", [&] {
      const std::vector<const Json*> held = sync.held_on(*panel, uid);
      current =
          held.size() == 1 && panel->view()->auto_rr().is_current(*held.front(), entry, sl, candles, meta);
    });
    if (!current) return false;
  }
  return true;
}

void DaridIzorPositions::sync_position(SyncContext& sync, const Json& row_in) {
  const std::string& key = sync.account_key;
  const long long ticket = position_row_ticket(row_in);
  const std::string symbol = to_upper(mwlmp::text_of(row_in, "symbol"));
  if (ticket <= 0 || symbol.empty()) return;
  MoneyManagement& money = d_.money_management;
  const std::string uid = _mm_position_uid(key, ticket);
  const std::vector<int> charts = _local_meta_chart_ids_for_position(ticket, key, symbol, row_in);
  // The serial of the known lists the charts came from, 0 when they came from none.
  const unsigned long long charts_serial = charts_current() ? charts_serial_ : 0;
  if (charts.empty()) return;
  struct Settled {  // what the sync leaves settled, whichever way it returns
    SyncContext& sync;
    const std::string& uid;
    ~Settled() { sync.settled_uid = uid; }
  } settled{sync, uid};
  if (sync_unchanged(sync, uid, row_in, charts) &&
      (!sync.refreshed(ticket) || redraw_unchanged(sync, uid, ticket, symbol, row_in, charts)))
    return;
  if (const auto seen = synced_.find(uid); seen != synced_.end()) seen->second.current = false;

  Json row = row_in;
  const double volume = mwlmp::positive_of(row, {"volume"});
  const double entry = mwlmp::positive_of(row, {"price_open", "price", "avgPrice"});
  const double sl = mwlmp::positive_of(row, {"sl", "stopLoss"});
  double tp = mwlmp::positive_of(row, {"tp", "takeProfit"});
  if (tp <= 0.0) {
    const double materialized = d_.trade_lines._local_meta_materialized_default_tp_for_ticket(key, ticket);
    if (materialized > 0.0) {
      tp = materialized;
      row["tp"] = row["takeProfit"] = tp;
    }
  }
  const std::string side = mwlmp::side_of(row);
  if ((side != "buy" && side != "sell") || volume <= 0.0 || entry <= 0.0 || sl <= 0.0) return;

  if (!money.has_position_state(uid)) {
    PositionRegistration registration;
    registration.chart_id = charts.front();
    registration.symbol = symbol;
    registration.side = side;
    registration.volume = volume;
    registration.ticket = ticket;
    registration.entry = entry;
    registration.sl = sl;
    if (tp > 0.0) registration.tp = tp;
    registration.account_key = key;
    const std::string comment = mwlmp::text_of(row, "comment");
    registration.open_trade_kind = _extract_open_trade_kind_from_comment(Json(comment));
    if (!comment.empty()) registration.comment = comment;
    registration.open_time = to_int(mwlmp::open_time_of(row)).value_or(0);
    registration.discovered_via = "poll";
    (void)guarded("_mm_register_position", [&] { money._mm_register_position(registration); });
  }
  Json state = money.position_state(uid);
  if (state.empty()) return;

  const Json row_snapshot = _trade_row_mm_risk_snapshot(row);
  if (row_snapshot.is_object() && !row_snapshot.empty() && !mwlmp::has_snapshot(state)) {
    mwlmp::take_snapshot_into_state(state, row_snapshot);
    money.local_meta_position_mm_snapshots()[uid] = row_snapshot;
  }

  const qint64 now = d_.clock.wall_ms();
  state["uid"] = uid;
  state["ticket"] = ticket;
  state["account_key"] = key;
  state["symbol"] = symbol;
  state["side"] = side;
  state["current_volume"] = volume;
  state["last_seen_ms"] = now;
  state["local_meta_chart_ids"] = charts;
  if (!mwlmp::contains(charts, static_cast<int>(to_int(record_field(state, "chart_id")).value_or(0))))
    state["chart_id"] = charts.front();

  const bool refresh = sync.refreshed(ticket);
  if (refresh || mwlmp::positive_of(state, {"entry"}) <= 0.0) state["entry"] = entry;
  if (refresh || mwlmp::positive_of(state, {"initial_sl"}) <= 0.0) state["initial_sl"] = sl;
  if (tp > 0.0 && (refresh || mwlmp::positive_of(state, {"initial_tp"}) <= 0.0)) state["initial_tp"] = tp;

  long long open_raw = _coerce_trade_timestamp_seconds(mwlmp::open_time_of(row));
  if (open_raw <= 0) open_raw = now / 1000;
  state["open_time"] = open_raw;
  const long long previous_chart_time = to_int(record_field(state, "open_time_chart")).value_or(0);
  const long long open_chart = chart_time(sync, open_raw);
  state["open_time_chart"] = open_chart;
  const bool start_moved = previous_chart_time > 0 && open_chart > 0 && previous_chart_time != open_chart;

  (void)guarded("_mm_refresh_auto_rr_config_for_state",
                [&] { (void)money._mm_refresh_auto_rr_config_for_state(state, &sync.settings); });
  (void)guarded("_mm_adopt_local_meta_confirmed_default_tp",
                [&] { (void)MoneyManagement::_mm_adopt_local_meta_confirmed_default_tp(state, row); });
  // The default take-profit step keeps the state it leaves; one that failed keeps nothing.
  if (!guarded("_mm_apply_default_tp_for_state", [&] { money._mm_apply_default_tp_for_state(state, row); }))
    money.set_position_state(uid, state);

  const Json& mm = record_field(state, "mm");
  if (!truthy(record_field(mm, "auto_rr_enabled"))) {
    money._mm_save_persisted_position_state(uid, state);
    remember_synced(uid, row_in, charts, charts_serial);
    return;
  }
  double anchor_entry = mwlmp::positive_of(state, {"entry"});
  if (anchor_entry <= 0.0) anchor_entry = entry;
  double anchor_stop = mwlmp::positive_of(state, {"initial_sl"});
  if (anchor_stop <= 0.0) anchor_stop = sl;
  const int candles = static_cast<int>(
      _mm_auto_rr_candles_from(record_field(mm, "auto_rr_candles"), mwlmp::DEFAULT_AUTO_RR_CANDLES));
  if (anchor_entry <= 0.0 || anchor_stop <= 0.0) return;

  std::vector<int> applied = mwlmp::chart_ids_of(record_field(state, "auto_rr_chart_ids"));
  std::sort(applied.begin(), applied.end());
  bool needed = refresh || start_moved || !truthy(record_field(state, "auto_rr_created"));
  for (const int id : charts)
    if (!mwlmp::contains(applied, id)) needed = true;

  Json meta = auto_rr_meta_of(AutoRrIdentity{uid, ticket, key, symbol});
  std::vector<int> dropped;
  for (const int id : applied)
    if (!mwlmp::contains(charts, id)) dropped.push_back(id);
  remove_from_views(dropped, meta);

  if (!needed) {
    money._mm_save_persisted_position_state(uid, state);
    remember_synced(uid, row_in, charts, charts_serial);
    return;
  }
  meta["side"] = side;
  meta["open_time"] = open_chart;
  meta["open_time_raw"] = open_raw;
  PositionsMonitor* monitor = monitor_;
  std::vector<int> drawn;
  for (const int id : charts) {
    ChartPanel* panel = panel_by_chart_id(id);
    if (!panel || !panel->view() || !monitor ||
        !monitor->_local_meta_chart_id_matches_position_symbol(id, symbol, key))
      continue;
    bool ok = false;
    (void)guarded("create_auto_rr", [&] {
      // Drawn again only when it would come out different: an account change
      // redraws every position.
      const std::vector<const Json*> held = sync.held_on(*panel, uid);
      if (held.size() == 1 &&
          panel->view()->auto_rr().is_current(*held.front(), anchor_entry, anchor_stop, candles, meta)) {
        ok = true;
        return;
      }
      panel->view()->auto_rr().create(anchor_entry, anchor_stop, candles, meta,
                                      [&ok](bool created) { ok = created; });
      sync.drawn_on(*panel, uid);
    });
    if (ok) drawn.push_back(id);
  }
  std::sort(drawn.begin(), drawn.end());
  state["auto_rr_chart_ids"] = drawn;
  state["auto_rr_created"] = state["auto_rr_snapshot_verified"] = !drawn.empty();
  state["auto_rr_pending"] = false;
  if (!drawn.empty()) {
    state["auto_rr_candles_applied"] = candles;
  } else if (!record_field(state, "auto_rr_candles_applied").is_number()) {
    state["auto_rr_candles_applied"] = 0;
  }
  money._mm_save_persisted_position_state(uid, state);
  money.set_position_state(uid, std::move(state));
  // A chart it could not be drawn on is tried again by the next sync.
  if (std::all_of(charts.begin(), charts.end(), [&](int id) { return mwlmp::contains(drawn, id); }))
    remember_synced(uid, row_in, charts, charts_serial);
}

// ---- a closed position and orphans

void DaridIzorPositions::_local_meta_remove_auto_rr_for_ticket(long long ticket,
                                                               const std::string& account_key,
                                                               const Json& previous_row) {
  if (ticket <= 0) return;
  const std::string key = trim(account_key);
  const Json key_json = key.empty() ? Json() : Json(key);
  const std::string uid = _mm_position_uid(key, ticket);
  MoneyManagement& money = d_.money_management;
  Json state = money.position_state(uid);
  if (state.empty()) state = money._mm_get_persisted_position_state(uid);
  std::string symbol = to_upper(mwlmp::text_of(state, "symbol"));
  if (symbol.empty()) symbol = to_upper(mwlmp::text_of(previous_row, "symbol"));

  const Json cleanup{{"uid", uid}, {"ticket", ticket}, {"account_key", key_json}, {"symbol", symbol}};
  const DrawingsBatch drawings(d_.panels);
  (void)guarded("_mm_remove_auto_rr_for_state", [&] { money._mm_remove_auto_rr_for_state(cleanup); });
  std::vector<int> charts = mwlmp::chart_ids_of(record_field(state, "auto_rr_chart_ids"));
  for (const int id : mwlmp::chart_ids_of(record_field(state, "local_meta_chart_ids")))
    mwlmp::add_distinct(charts, id);
  for (const ChartPanel* panel : d_.panels)
    if (panel && !symbol.empty() && mwlmp::panel_symbol(*panel) == symbol)
      mwlmp::add_distinct(charts, panel->chart_id());
  const AutoRrIdentity who{uid, ticket, key, symbol};
  remove_from_alias_drawings(charts, who);
  remove_from_views(charts, auto_rr_meta_of(who));

  const MoneyManagement::PersistBatch batch(money);
  money.erase_position_state(uid);
  money._mm_remove_persisted_position_state(uid);
  synced_.erase(uid);
  ++synced_epoch_;
}

std::vector<std::pair<const void*, unsigned long long>> DaridIzorPositions::drawings_read() const {
  std::vector<std::pair<const void*, unsigned long long>> read;
  for (const ChartPanel* panel : d_.panels)
    if (panel && panel->view())
      read.emplace_back(panel->view(), panel->view()->drawing_editor().drawings_revision());
  return read;
}

void DaridIzorPositions::_local_meta_prune_orphan_auto_rr_snapshots(const std::string& account_key,
                                                                    const std::set<long long>& open_tickets) {
  const std::string key = trim(account_key);
  if (!is_local_meta_account_key(Json(key))) return;
  // Exact: it reads only the key, the open tickets and the views' drawings,
  // whose revision every write moves; finding nothing, it wrote nothing.
  std::vector<std::pair<const void*, unsigned long long>> drawings_now = drawings_read();
  if (no_orphans_ && no_orphans_->key == key && no_orphans_->drawings == drawings_now &&
      no_orphans_->open == open_tickets)
    return;
  no_orphans_.reset();

  struct Orphan {
    Json meta;
    std::vector<int> charts;  // the views it was found in
  };
  std::map<std::tuple<std::string, long long, std::string>, Orphan> orphans;
  for (ChartPanel* panel : d_.panels) {
    if (!panel || !panel->view()) continue;
    const Json& shapes = record_field(panel->view()->drawing_editor().drawings_payload(), "shapes");
    if (!shapes.is_array()) continue;
    for (const Json& shape : shapes) {
      if (!MoneyManagement::_is_auto_rr_shape(shape)) continue;
      const Json& style = record_field(shape, "style");
      if (!mwlmp::text_is(style, "account_key", key) && !mwlmp::text_is(style, "account_key", "")) continue;
      const long long ticket = to_int(record_field(style, "ticket")).value_or(0);
      if (ticket > 0 && open_tickets.count(ticket)) continue;
      std::string uid = mwlmp::text_of(style, "uid");
      if (uid.empty() && ticket > 0) uid = _mm_position_uid(key, ticket);
      if (uid.empty()) continue;
      const std::string symbol = to_upper(mwlmp::text_of(style, "symbol"));
      Orphan& orphan = orphans[{uid, ticket, symbol}];
      if (orphan.meta.is_null())
        orphan.meta = Json{{"uid", uid}, {"ticket", ticket}, {"account_key", key}, {"symbol", symbol}};
      mwlmp::add_distinct(orphan.charts, panel->chart_id());
    }
  }
  if (orphans.empty()) {
    no_orphans_ = NoOrphans{key, open_tickets, std::move(drawings_now)};
    return;
  }
  MoneyManagement& money = d_.money_management;
  const MoneyManagement::PersistBatch batch(money);
  const DrawingsBatch drawings(d_.panels);
  for (const auto& [identity, orphan] : orphans) {
    (void)guarded("_mm_remove_auto_rr_for_state", [&] { money._mm_remove_auto_rr_for_state(orphan.meta); });
    // A drawing under an alias of its symbol sits on a chart that the
    // symbol's own removal does not look at.
    remove_from_alias_drawings(orphan.charts, auto_rr_identity_of_state(orphan.meta));
    remove_from_views(orphan.charts, orphan.meta);
    const std::string& uid = std::get<0>(identity);
    money.erase_position_state(uid);
    money._mm_remove_persisted_position_state(uid);
    synced_.erase(uid);
    ++synced_epoch_;
  }
}

}  // namespace vantrel
