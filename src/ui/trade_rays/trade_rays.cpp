/*
 * Keeps, per chart and position uid, the metas and shown levels from which the open-position lines
 * are drawn. The line operations change these maps first and then schedule flushes for the charts
 * affected; a flush's payload is put together by _position_shapes_payload, which collects rows,
 * builds their shapes and reuses unchanged ones. Money math is filled from the catalog, then from
 * money management or a relay lookup whose answer comes back through _apply_symbol_info_answer and
 * flushes the charts again. The maps have no lock, so code that touches them belongs on the GUI
 * thread; the lookup's worker gets copies instead.
 */
#include "ui/trade_rays/trade_rays.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_connection.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/utils.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays_reads.h"
#include "ui/workspace/chart_data.h"

namespace vantrel {

namespace trade_rays_cpp {

using namespace trade_rays;

std::string upper_trimmed(const std::string& text) {
  return to_upper(trim(text));
}

std::string text_field(const Json& record, const char* key) {
  return trim(to_text(record_field(record, key)));
}

// An absent level becomes JSON null, not 0, so that readers can tell "no level" from a number.
Json level_json(std::optional<double> level) {
  return level ? Json(*level) : Json();
}

bool is_gateway_session(const std::string& session) {
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test; the same text further inside the session does not count.
  return trim(session).rfind("broker-gateway:", 0) == 0;
}

bool local_meta(const std::string& account, const std::string& session, const std::string& host) {
  return is_local_meta_context(Json(account), Json(session), Json(host));
}

// The value with its keys in code-point order at every level, as the
// chart's lines were always handed them (once written canonically).
Json with_sorted_keys(Json value) {
  // Items of an array keep their places, since their order carries meaning; the sorting applies to
  // the objects inside them.
  if (value.is_array()) {
    for (Json& item : value) item = with_sorted_keys(std::move(item));
  } else if (value.is_object()) {
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(value.size());
    for (auto& [key, member] : value.items()) members.emplace_back(key, with_sorted_keys(std::move(member)));
    // std::string compares its bytes as unsigned values, and for UTF-8 text that order is the same
    // as code-point order.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The members have been moved out by now, so the object is started afresh and refilled in
    // sorted order; a Json type that keeps insertion order then holds the keys sorted.
    value = Json::object();
    for (auto& [key, member] : members) value[key] = std::move(member);
  }
  return value;
}

// The colour of a line's role on the theme.
std::string role_color(const std::string& role, const std::string& theme) {
  if (role == "sl") return "#FF3B30";
  if (role == "tp") return "#34C759";
  // Any role other than sl and tp lands here, the entry line included, and any theme text other
  // than "light" counts as dark.
  return to_lower(trim(theme)) == "light" ? "#F97316" : "#FFD400";
}

}  // namespace trade_rays_cpp

TradeRays::TradeRays(TradeRaysDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // The shape building calls deps_.sources->theme() without a null check, so a missing source is
  // replaced here by the default one.
  if (!deps_.sources) deps_.sources = std::make_shared<TradeRaysSources>();
}

TradeRays::~TradeRays() {
  stop_lookups();
}

void TradeRays::stop_lookups() {
  // The flag is a shared atomic that each running lookup holds a copy of, so a worker can still
  // read it after this object is gone. Nothing sets it back to false: once stopped, later answers
  // are dropped as well.
  stopping_->store(true);
}

// ---- services of the window

std::optional<std::string> TradeRays::_get_active_account_key() const {
  // A bound deps_.monitor_account_key has the last word, even when it answers none; the positions
  // monitor is asked only when that function is empty. A key of blanks counts as no account.
  std::optional<std::string> key;
  (void)capture("TradeRays._get_active_account_key", [&] {
    if (deps_.monitor_account_key)
      key = deps_.monitor_account_key();
    else if (features_.positions_monitor)
      key = features_.positions_monitor->_get_trade_monitor_account_key();
  });
  if (!key) return std::nullopt;
  std::string trimmed = trim(*key);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::vector<ChartPanel*> TradeRays::_iter_panels() const {
  std::vector<ChartPanel*> panels;
  if (deps_.panels) (void)capture("TradeRays._iter_panels", [&] { panels = deps_.panels(); });
  return panels;
}

// The panels are asked for anew on each call and no pointer is kept, so a panel closed in between
// is simply not found. Chart ids start at 1; 0 and below mean no chart.
ChartPanel* TradeRays::_panel_for(int chart_id) const {
  if (chart_id <= 0) return nullptr;
  for (ChartPanel* panel : _iter_panels())
    if (panel && panel->chart_id() == chart_id) return panel;
  return nullptr;
}

void TradeRays::_trace_latency(const std::string& event, Json fields) const {
  (void)capture("TradeRays._trace_latency",
                [&] { emit trade_latency_traced("trade_rays_" + event, fields); });
}

// ---- holds

void TradeRays::_hold_new_position(int chart_id, const std::string& uid, qint64 hold_ms) {
  const std::string key = trim(uid);
  if (chart_id <= 0 || key.empty()) return;
  // A second hold replaces the first deadline, even with an earlier one. With the clock at 10000
  // and the default 5000 ms, the position is held until 15000. A negative hold gives a deadline of
  // now, which _is_new_position_held already treats as over.
  new_position_hold_until_ms_[{chart_id, key}] = deps_.clock.wall_ms() + std::max<qint64>(0, hold_ms);
}

void TradeRays::_clear_new_position_hold(const std::string& uid, std::optional<int> chart_id) {
  const std::string key = trim(uid);
  // Keys are gathered first and erased after the loop, because erasing the entry under the
  // iterator would invalidate it.
  std::vector<ChartUid> gone;
  for (const auto& [k, until] : new_position_hold_until_ms_) {
    (void)until;
    if (k.first <= 0 || k.second.empty()) {
      gone.push_back(k);  // malformed: dropped on the way
    } else if (k.second == key && (!chart_id || k.first == *chart_id)) {
      gone.push_back(k);
    }
  }
  for (const ChartUid& k : gone) new_position_hold_until_ms_.erase(k);
}

bool TradeRays::_is_new_position_held(int chart_id, const std::string& uid, std::optional<qint64> now_ms) {
  const std::string key = trim(uid);
  if (chart_id <= 0 || key.empty()) return false;
  const ChartUid k{chart_id, key};
  const qint64* until = new_position_hold_until_ms_.find(k);
  // A missing hold reads as deadline 0 and so as expired. The comparison below is strict: at the
  // deadline itself the position is no longer held.
  const qint64 deadline = until ? *until : 0;
  const qint64 now = now_ms ? *now_ms : deps_.clock.wall_ms();
  if (deadline > now) return true;
  // Asking also tidies up: an expired hold is removed here, which is why this method is not const
  // and must not be called while iterating over the holds.
  new_position_hold_until_ms_.erase(k);
  return false;
}

// ---- metadata

Json TradeRays::_get_chart_symbol_catalog_meta(const std::string& symbol) const {
  // The chart data is asked first, under the normalized symbol, and the store second, under the
  // plain uppercase one; an empty row from the first counts as not found. The result is an object
  // in every case, so callers need only test whether it is empty.
  const std::string sym = trade_rays_cpp::upper_trimmed(symbol);
  if (sym.empty()) return Json::object();
  if (const ChartData* data = features_.chart_data) {
    const Json row = data->chart_symbol_metadata(utils::normalize_symbol(sym));
    if (row.is_object() && !row.empty()) return row;
  }
  const Result<std::optional<Json>> stored = deps_.store.get_chart_symbol_metadata(sym);
  if (stored.ok && stored.data && stored.data->is_object()) return *stored.data;
  return Json::object();
}

Json TradeRays::_get_symbol_info_cached(const std::string& symbol, const std::string& account_key,
                                        bool may_ask_relay) {
  using namespace trade_rays_cpp;
  // The sources are tried in a fixed order: cache, catalog for a local-meta account, catalog for a
  // gateway session, then the relay. An empty object means "not known now"; a lookup started here
  // delivers its answer later through _apply_symbol_info_answer, not through this return value.
  const std::string sym = upper_trimmed(symbol);
  if (sym.empty()) return Json::object();
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::pair<std::string, std::string> key{account, sym};
  // An empty cached entry counts as a miss, so it cannot block a later lookup.
  if (const auto hit = symbol_info_cache_.find(key); hit != symbol_info_cache_.end() && !hit->second.empty())
    return hit->second;
  relay::RelayEndpoint endpoint;
  if (const TradeConnection* connection = features_.connection)
    endpoint = {connection->host(), connection->port(), connection->session()};
  // Without a connection the endpoint keeps its default values, and the checks for host, port and
  // session further down then end the search before the relay.
  endpoint.session = trim(endpoint.session);
  endpoint.host = trim(endpoint.host);
  // Rows that were found are cached, empty ones are not, so a catalog filled later is still picked
  // up at the next call.
  const auto from_catalog = [&] {
    Json row = _get_chart_symbol_catalog_meta(sym);
    if (!row.empty()) symbol_info_cache_[key] = row;
    return row;
  };
  // This comes before the endpoint check because a local-meta account can be answered from the
  // catalog with no host, port or session at hand.
  if (local_meta(account, endpoint.session, endpoint.host)) return from_catalog();
  if (endpoint.host.empty() || endpoint.port <= 0 || endpoint.session.empty()) return Json::object();
  if (is_gateway_session(endpoint.session)) return from_catalog();
  if (!may_ask_relay) return Json::object();
  // The relay is asked off this thread; until it answers the later rules apply.
  const auto retry = symbol_info_retry_after_ms_.find(key);
  // After a failed answer the key rests until its retry time, so frequent flushes do not turn into
  // a relay request each.
  if (retry != symbol_info_retry_after_ms_.end() && deps_.clock.wall_ms() < retry->second)
    return Json::object();
  // One lookup per account and symbol at a time; further callers get the empty object and profit
  // from the same answer, which updates every matching meta.
  if (!symbol_info_inflight_.count(key)) _start_symbol_info_lookup(account, sym, endpoint);
  return Json::object();
}

void TradeRays::_start_symbol_info_lookup(const std::string& account, const std::string& symbol,
                                          const relay::RelayEndpoint& endpoint) {
  // The mark is set before the work starts and taken away in _apply_symbol_info_answer. Without
  // it, each flush during the wait would start another lookup.
  symbol_info_inflight_.insert({account, symbol});
  relay::RelayTimeouts timeouts = deps_.symbol_info_timeouts;
  // The worker captures the shared flag and not this object, which may be destroyed while the
  // request is still running.
  const std::shared_ptr<std::atomic<bool>> stopping = stopping_;
  timeouts.cancelled = [stopping] {
    return stopping->load() ||
           (QThread::currentThread() && QThread::currentThread()->isInterruptionRequested());
  };
  // The work lambda holds copies of the endpoint, symbol and timeouts and reads no member. The
  // answer lambda does use this object and its unlocked maps, so it has to run on the GUI thread.
  run_off_thread(
      this, "TradeRays.symbol_info",
      [endpoint, symbol, timeouts] { return relay::proxy_symbol_info_blocking(endpoint, symbol, timeouts); },
      [this, account, symbol](const Result<Json>& answer) {
        _apply_symbol_info_answer(account, symbol, answer);
      },
      deps_.launcher);
}

void TradeRays::_apply_symbol_info_answer(const std::string& account, const std::string& symbol,
                                          const Result<Json>& answer) {
  const std::pair<std::string, std::string> key{account, symbol};
  // The mark goes before any of the returns below; left in place after a failure, it would keep
  // this symbol from ever being asked again.
  symbol_info_inflight_.erase(key);
  if (stopping_->load()) return;
  // An empty object is treated like a failure: caching it would help nobody, as the cache ignores
  // empty entries. Both cases wait the 60000 ms hold, so a failure at 1000000 allows the next
  // request from 1060000.
  if (!answer.ok || !answer.data.is_object() || answer.data.empty()) {
    symbol_info_retry_after_ms_[key] = deps_.clock.wall_ms() + SYMBOL_INFO_FAILURE_HOLD_MS;
    return;
  }
  symbol_info_retry_after_ms_.erase(key);
  symbol_info_cache_[key] = answer.data;
  // A set, because several positions of the symbol can name the same chart, and each chart needs
  // to be scheduled once.
  std::set<int> charts;
  for (auto& [k, meta] : meta_) {
    if (trade_rays_cpp::upper_trimmed(trade_rays_cpp::text_field(meta, "symbol")) != symbol) continue;
    const std::string own = trade_rays_cpp::text_field(meta, "account_key");
    // A meta that names no account accepts the answer; one that names another account does not,
    // since symbol terms can differ between accounts.
    if (!own.empty() && own != account) continue;
    // The meta is changed in place, so its row no longer equals the one remembered in
    // row_shapes_memo_ and the next flush builds new labels with the money in them.
    trade_rays::fill_meta_math(meta, answer.data);
    for (const int id : _position_visibility_chart_ids(k.first, symbol, account)) charts.insert(id);
  }
  for (const int id : charts) schedule_chart_flush(id, account, 0);
}

Json TradeRays::_get_pending_state_meta(const std::string& client_tag) const {
  const std::string tag = trim(client_tag);
  if (tag.empty()) return Json::object();
  const LiveTradeLists* lists = features_.live_lists;
  if (!lists) return Json::object();
  // The snapshot is held in a local for as long as the iterator into it is used.
  const JsonSnapshot states = lists->pending_order_states();
  const auto at = states->find(tag);
  return at != states->end() && at->is_object() ? *at : Json::object();
}

Json TradeRays::_pending_meta_with_catalog(const Json& record) const {
  // Works on a copy, so the shared order state stays as it is. Where the catalog has one of the
  // fields below, its value replaces the record's own.
  Json copy = record.is_object() ? record : Json::object();
  const std::string symbol = trade_rays_cpp::text_field(copy, "symbol");
  if (symbol.empty()) return copy;
  const Json catalog = _get_chart_symbol_catalog_meta(symbol);
  for (const char* field : {"point", "digits", "point_value_usd", "tick_size", "tick_value",
                            "trade_tick_size", "trade_tick_value", "trade_contract_size"}) {
    if (catalog.contains(field)) copy[field] = catalog[field];
  }
  return copy;
}

void TradeRays::_ensure_meta_math(int chart_id, const std::string& uid, const std::string& symbol,
                                  const std::string& account_key) {
  using namespace trade_rays_cpp;
  Json* meta = meta_.find({chart_id, uid});
  if (!meta) return;
  std::string sym = upper_trimmed(symbol);
  if (sym.empty()) sym = upper_trimmed(text_field(*meta, "symbol"));
  // The catalog is tried first as the cheapest source, and if it gives enough for the money math
  // the method stops there. Otherwise a local-meta account turns to money management and any other
  // to _get_symbol_info_cached. The meta may still be incomplete on return.
  trade_rays::fill_meta_math(*meta, _get_chart_symbol_catalog_meta(sym));
  if (trade_rays::meta_has_money_math(*meta)) return;
  std::string account = trim(account_key);
  if (account.empty()) account = text_field(*meta, "account_key");
  // Session and host are left empty on purpose of the test: here the account key alone decides
  // whether the account is local.
  if (local_meta(account, {}, {})) {
    if (const MoneyManagement* mm = features_.money_management)
      trade_rays::fill_meta_math(*meta, mm->_mm_symbol_metadata_trade_math(sym));
    return;
  }
  const Json info = _get_symbol_info_cached(sym, account);
  // The lookup may have answered from a cache that another step filled.
  if (Json* again = meta_.find({chart_id, uid})) trade_rays::fill_meta_math(*again, info);
}

// ---- labels and badges

std::string TradeRays::_level_label(int chart_id, const std::string& uid, const std::string& role,
                                    double price) {
  using namespace trade_rays_cpp;
  const std::string r = to_lower(trim(role));
  const Json* meta = meta_.find({chart_id, uid});
  // With no meta there is nothing to calculate from, and the label is the bare role, such as "SL".
  // _position_shapes_payload recognizes that text and does not remember the row.
  if (!meta) return to_upper(r);
  std::optional<double> amount = trade_rays::calc_amount_to_price(*meta, price);
  // The money math is looked up only when the first calculation failed, which keeps the common
  // case free of catalog and relay work. The calculation is then tried once more with whatever was
  // filled in.
  if (!amount && !text_field(*meta, "symbol").empty()) {
    _ensure_meta_math(chart_id, uid, text_field(*meta, "symbol"), text_field(*meta, "account_key"));
    meta = meta_.find({chart_id, uid});
    if (meta) amount = trade_rays::calc_amount_to_price(*meta, price);
  }
  const bool broker = meta && trade_rays::is_broker_account_key(text_field(*meta, "account_key"));
  return trade_rays::level_label_text(r, amount, broker);
}

std::optional<trade_rays::Badge> TradeRays::_pending_level_badge(int chart_id, const std::string& client_tag,
                                                                 const std::string& role,
                                                                 double price) const {
  (void)chart_id;  // an order's money does not depend on the chart
  return trade_rays::pending_level_badge(_pending_meta_with_catalog(_get_pending_state_meta(client_tag)),
                                         role, price);
}

std::string TradeRays::_pending_level_label(int chart_id, const std::string& client_tag,
                                            const std::string& role, double price) const {
  // The text is made from the same badge the badge method returns, so label and badge cannot show
  // different amounts.
  return trade_rays::pending_level_label_text(role, _pending_level_badge(chart_id, client_tag, role, price));
}

std::optional<trade_rays::Badge> TradeRays::_entry_profit_badge(int chart_id, const std::string& uid) const {
  const Json* meta = meta_.find({chart_id, uid});
  if (!meta) return std::nullopt;
  return trade_rays::entry_profit_badge(*meta, _entry_profit_badges_enabled());
}

namespace trade_rays_cpp {

Json blank_snapshot(long long ticket, const std::string& uid, const std::string& account) {
  // Member by member: an initializer list copies every value once more.
  Json out = Json::object();
  out["ticket"] = ticket;
  out["uid"] = uid;
  out["account_key"] = account.empty() ? Json() : Json(account);
  // These fields must exist as null from the start: add_to_snapshot takes a value only where it
  // finds null, and readers can rely on every key being there.
  for (const char* field : {"symbol", "side", "volume", "entry", "sl", "tp"}) out[field] = nullptr;
  out["chart_ids"] = Json::array();
  return out;
}

// One chart's entry of the position into its snapshot: the chart joins,
// fields the snapshot lacks are taken.
void add_to_snapshot(Json& out, int chart_id, const Json& meta, const trade_rays::TradeLevels* levels) {
  // The first chart to supply a value wins, and charts come in the order their metas were stored.
  // Say chart 2 has no stop loss and chart 5 has 1.095: chart_ids becomes [2, 5] and sl 1.095.
  // Levels can therefore come from different charts.
  out["chart_ids"].push_back(chart_id);
  for (const char* field : {"symbol", "side"}) {
    const std::string text = text_field(meta, field);
    if (out[field].is_null() && !text.empty()) out[field] = text;
  }
  for (const char* field : {"volume", "entry"}) {
    const Json& value = record_field(meta, field);
    if (out[field].is_null() && !value.is_null()) out[field] = value;
  }
  if (levels) {
    if (out["sl"].is_null() && levels->sl) out["sl"] = *levels->sl;
    if (out["tp"].is_null() && levels->tp) out["tp"] = *levels->tp;
  }
}

}  // namespace trade_rays_cpp

Json TradeRays::get_position_snapshot(long long ticket, const std::string& account_key) const {
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, ticket);
  // A position no chart holds still gives a full record, with its ticket and uid, null fields and
  // an empty chart_ids; an empty chart_ids is how to tell that it was not found.
  Json out = trade_rays_cpp::blank_snapshot(ticket, uid, account);
  for (const auto& [key, meta] : meta_)
    if (key.second == uid) trade_rays_cpp::add_to_snapshot(out, key.first, meta, last_prices_.find(key));
  return out;
}

std::map<long long, Json> TradeRays::position_snapshots(const std::string& account_key) const {
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  std::map<long long, Json> out;
  for (const auto& [key, meta] : meta_) {
    // The ticket after the uid's last colon, taken when it gives back the same uid.
    const std::string& uid = key.second;
    // The last colon is used because the account part of a uid may contain colons itself.
    const std::size_t colon = uid.rfind(':');
    long long ticket = 0;
    // from_chars stops at the first non-digit, so "12x" would parse as 12. Building the uid again
    // and comparing rejects such tails, and in the same step drops positions that belong to
    // another account.
    if (colon == std::string::npos ||
        std::from_chars(uid.data() + colon + 1, uid.data() + uid.size(), ticket).ec != std::errc() ||
        ticket <= 0 || trade_rays::make_uid(account, ticket) != uid)
      continue;
    auto at = out.find(ticket);
    if (at == out.end()) at = out.emplace(ticket, trade_rays_cpp::blank_snapshot(ticket, uid, account)).first;
    trade_rays_cpp::add_to_snapshot(at->second, key.first, meta, last_prices_.find(key));
  }
  return out;
}

// ---- line operations

void TradeRays::create_lines_for_position(const PositionLinesRequest& request) {
  using namespace trade_rays_cpp;
  const std::string symbol = upper_trimmed(request.symbol);
  // Written as a negated comparison so that a NaN entry is refused too; "entry <= 0" would let it
  // through.
  if (request.chart_id <= 0 || request.ticket <= 0 || !(request.entry > 0.0) || symbol.empty()) return;
  std::string account = trim(request.account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, request.ticket);
  const ChartUid key{request.chart_id, uid};
  // Creates the entry on first use; the value starts as null and is made an object below. The
  // reference stays good through the calls that follow, as InsertionMap keeps its items in a list
  // whose nodes do not move.
  Json& meta = meta_[key];
  if (!meta.is_object()) meta = Json::object();
  const std::string side = to_lower(trim(request.side));
  // Read before the field is overwritten, so a request without a side keeps the one already known.
  // A missing volume likewise leaves the old one.
  const std::string previous_side = to_lower(text_field(meta, "side"));
  meta["uid"] = uid;
  meta["ticket"] = request.ticket;
  meta["account_key"] = account.empty() ? Json() : Json(account);
  meta["symbol"] = symbol;
  meta["side"] = !side.empty() ? Json(side) : previous_side.empty() ? Json() : Json(previous_side);
  if (request.volume) meta["volume"] = *request.volume;
  meta["entry"] = request.entry;
  // A profit already followed survives a repeated request; 0.0 is put in only where no finite
  // number is present.
  if (!to_finite(record_field(meta, "profit"))) meta["profit"] = 0.0;
  _ensure_meta_math(request.chart_id, uid, symbol, account);
  // A dragged level not yet settled stays on the chart.
  last_prices_[key] = _apply_position_drag_hold(
      request.chart_id, uid,
      Levels{trade_rays::normalize_level(request.sl), trade_rays::normalize_level(request.tp)});
  // Protects the position from being pruned while the account's rows do not list it yet.
  _hold_new_position(request.chart_id, uid);
  const int delay = request.flush_delay_ms.value_or(CHART_FLUSH_DELAY_MS);
  _trace_latency("create_lines_for_position", {{"chart_id", request.chart_id},
                                               {"account_key", account},
                                               {"ticket", request.ticket},
                                               {"symbol", symbol},
                                               {"entry", request.entry},
                                               {"flush_delay_ms", delay}});
  // A negative delay leaves the caches updated and the flush to the caller. The trace above is
  // emitted in either case.
  if (delay < 0) return;
  for (const int id : _position_visibility_chart_ids(request.chart_id, symbol, account))
    schedule_chart_flush(id, account, delay);
}

void TradeRays::refresh_position_lines(long long ticket, const std::string& account_key, const Json& sl,
                                       const Json& tp, int flush_delay_ms) {
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, ticket);
  const Levels levels{trade_rays::normalize_level(sl), trade_rays::normalize_level(tp)};
  std::set<int> charts;
  std::vector<int> held_under;
  // Only charts that already have a meta of the position are updated; an unknown position changes
  // nothing and schedules nothing. Writing last_prices_ inside the loop is allowed, as the
  // iteration runs over meta_.
  for (const auto& [key, meta] : meta_) {
    if (key.second != uid) continue;
    held_under.push_back(key.first);
    // A level the drag left unset that the account now has (the default take
    // profit its modify added) shows at once instead of after the hold.
    if (DragState* held = position_drag_state_.find(key)) {
      if (!held->desired.sl && levels.sl) held->desired.sl = levels.sl;
      if (!held->desired.tp && levels.tp) held->desired.tp = levels.tp;
    }
    last_prices_[key] = _apply_position_drag_hold(key.first, uid, levels);
    for (const int id :
         _position_visibility_chart_ids(key.first, trade_rays_cpp::text_field(meta, "symbol"), account))
      charts.insert(id);
  }
  if (held_under.empty()) return;
  // Levels reported for the position end its time as a new one, so from here on pruning follows
  // the account's rows without the grace period.
  for (const int id : held_under) _clear_new_position_hold(uid, id);
  _schedule_charts(charts, account, flush_delay_ms);
}

void TradeRays::set_position_volume(long long ticket, const std::string& account_key, double volume) {
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, ticket);
  std::set<int> charts;
  for (auto& [key, meta] : meta_) {
    if (key.second != uid || !meta.is_object()) continue;
    meta["volume"] = volume;
    charts.insert(key.first);
  }
  for (const int id : charts) schedule_chart_flush(id, account, CHART_FLUSH_DELAY_MS);
}

TradeRays::RemovedKeys TradeRays::_drop_position_keys(const std::function<bool(const ChartUid&)>& picked) {
  RemovedKeys removed;
  // Serves maps of different value types. The compile-time test lets the symbol be read from the
  // Json metas alone, as the other maps hold levels, times or drag states.
  const auto drop = [&](auto& map, bool metas) {
    std::vector<ChartUid> gone;
    for (const auto& [key, value] : map) {
      if (!picked(key)) continue;
      gone.push_back(key);
      removed.charts.insert(key.first);
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Json>) {
        // The symbols are collected while the metas still exist: after the erase, callers could no
        // longer find out which further charts showed the position.
        const std::string symbol = trade_rays_cpp::upper_trimmed(trade_rays_cpp::text_field(value, "symbol"));
        if (metas && !symbol.empty()) removed.symbols.insert(symbol);
      }
    }
    for (const ChartUid& key : gone) map.erase(key);
  };
  // All five per-position maps are cleared together; an entry left behind, such as a drag hold,
  // would affect a later position with the same uid.
  drop(meta_, true);
  drop(last_prices_, false);
  drop(pending_ignore_until_ms_, false);
  drop(position_drag_state_, false);
  drop(new_position_hold_until_ms_, false);
  return removed;
}

std::set<int> TradeRays::remove_position_lines(long long ticket, const std::string& account_key,
                                               int flush_delay_ms) {
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, ticket);
  const RemovedKeys removed = _drop_position_keys([&](const ChartUid& key) { return key.second == uid; });
  std::set<int> charts = removed.charts;
  // Chart 0 adds no chart of its own, so this yields those showing the symbol. A position cached
  // under chart 2 whose symbol is also on chart 4 flushes both, while the return value names chart
  // 2 alone.
  for (const std::string& symbol : removed.symbols)
    for (const int id : _position_visibility_chart_ids(0, symbol, account)) charts.insert(id);
  _schedule_charts(charts, account, flush_delay_ms);
  return removed.charts;
}

void TradeRays::clear_all_trade_lines() {
  const RemovedKeys removed = _drop_position_keys([](const ChartUid&) { return true; });
  std::set<int> charts = removed.charts;
  for (const std::string& symbol : removed.symbols)
    for (const int id : _position_visibility_chart_ids(0, symbol, {})) charts.insert(id);
  // With nothing cached there is no entry to name a chart, so the open charts are flushed instead.
  if (charts.empty()) charts = _open_chart_ids();
  _schedule_charts(charts, {}, CHART_FLUSH_DELAY_MS);
}

std::set<int> TradeRays::restrict_position_to_chart(long long ticket, const std::string& account_key,
                                                    int chart_id, int flush_delay_ms) {
  if (chart_id <= 0 || ticket <= 0) return {};
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const std::string uid = trade_rays::make_uid(account, ticket);
  RemovedKeys removed =
      _drop_position_keys([&](const ChartUid& key) { return key.second == uid && key.first != chart_id; });
  // If no other chart held the position, nothing was dropped and removed.symbols is empty. Adding
  // the kept meta's symbol makes sure the remaining chart is still flushed.
  if (const Json* kept = meta_.find({chart_id, uid})) {
    const std::string symbol = trade_rays_cpp::upper_trimmed(trade_rays_cpp::text_field(*kept, "symbol"));
    if (!symbol.empty()) removed.symbols.insert(symbol);
  }
  std::set<int> charts = removed.charts;
  for (const std::string& symbol : removed.symbols)
    for (const int id : _position_visibility_chart_ids(chart_id, symbol, account)) charts.insert(id);
  _schedule_charts(charts, account, flush_delay_ms);
  return removed.charts;
}

std::set<int> TradeRays::_position_visibility_chart_ids(int chart_id, const std::string& symbol,
                                                        const std::string& account_key) const {
  std::set<int> ids;
  if (chart_id > 0) ids.insert(chart_id);
  const std::string sym = trade_rays_cpp::upper_trimmed(symbol);
  if (sym.empty()) return ids;
  // A bound monitor decides alone, and the panels are then not searched. Its two lists can
  // overlap, which the set evens out.
  if (TradeRaysMonitor* monitor = features_.positions_monitor) {
    for (const int id : monitor->_candidate_chart_ids_for_symbol(sym))
      if (id > 0) ids.insert(id);
    for (const int id : monitor->_candidate_chart_ids_for_local_meta_position_symbol(sym, account_key))
      if (id > 0) ids.insert(id);
    return ids;
  }
  for (const ChartPanel* panel : _iter_panels())
    if (panel && panel->chart_id() > 0 && trade_rays_cpp::upper_trimmed(panel->symbol().toStdString()) == sym)
      ids.insert(panel->chart_id());
  return ids;
}

// ---- the open-position lines payload

std::vector<TradeRays::PositionRow> TradeRays::_collect_position_rows_for_chart(
    int chart_id, const std::string& account_key) const {
  using namespace trade_rays_cpp;
  const ChartPanel* panel = _panel_for(chart_id);
  const std::string chart_symbol = panel ? upper_trimmed(panel->symbol().toStdString()) : std::string();
  const std::string account = trim(account_key);
  struct Candidate {
    PositionRow row;
    int priority = 0;
  };
  std::map<std::string, Candidate> by_uid;
  std::vector<std::string> order;
  for (const auto& [key, meta] : meta_) {
    // A chart whose symbol is unknown gets just the metas stored under its own id. With a known
    // symbol it also takes those stored under other charts, so one position appears on every chart
    // of that symbol.
    if (key.first != chart_id && chart_symbol.empty()) continue;
    const std::string symbol = upper_trimmed(text_field(meta, "symbol"));
    if (!chart_symbol.empty() && !symbol.empty() && symbol != chart_symbol) continue;
    const std::string own = text_field(meta, "account_key");
    // An account missing on either side does not exclude the row; two different ones do.
    if (!account.empty() && !own.empty() && own != account) continue;
    const long long ticket = to_int(record_field(meta, "ticket")).value_or(0);
    const double entry = to_finite(record_field(meta, "entry")).value_or(0.0);
    if (ticket <= 0 || !(entry > 0.0)) continue;
    Json row = meta;
    row["uid"] = key.second;
    row["ticket"] = ticket;
    row["entry"] = entry;
    const Levels* levels = last_prices_.find(key);
    row["sl"] = level_json(levels ? levels->sl : std::nullopt);
    row["tp"] = level_json(levels ? levels->tp : std::nullopt);
    // The chart's own entry outranks one borrowed from another chart. With a uid stored under
    // charts 1 and 3, chart 3 first takes the row of chart 1 and then replaces it with its own,
    // while chart 2 stays with that of chart 1.
    const int priority = key.first == chart_id ? 0 : 1;
    const auto at = by_uid.find(key.second);
    if (at == by_uid.end()) {
      by_uid[key.second] = Candidate{{std::move(row), key.first}, priority};
      order.push_back(key.second);
    } else if (priority < at->second.priority) {
      at->second = Candidate{{std::move(row), key.first}, priority};
    }
  }
  std::vector<PositionRow> rows;
  for (const std::string& uid : order) rows.push_back(std::move(by_uid[uid].row));
  // Sorting by symbol and then ticket keeps the drawing order steady, whichever chart or position
  // was stored first.
  std::stable_sort(rows.begin(), rows.end(), [](const PositionRow& a, const PositionRow& b) {
    const std::string sa = text_field(a.row, "symbol");
    const std::string sb = text_field(b.row, "symbol");
    if (sa != sb) return sa < sb;
    return to_int(a.row["ticket"]).value_or(0) < to_int(b.row["ticket"]).value_or(0);
  });
  return rows;
}

Json TradeRays::_build_position_shapes(int chart_id, const PositionRow& position) {
  using namespace trade_rays_cpp;
  const Json& row = position.row;
  Json shapes = Json::array();
  const long long ticket = to_int(record_field(row, "ticket")).value_or(0);
  const double entry = to_finite(record_field(row, "entry")).value_or(0.0);
  const std::string symbol = upper_trimmed(text_field(row, "symbol"));
  if (ticket <= 0 || !(entry > 0.0) || symbol.empty()) return shapes;
  const std::string account = text_field(row, "account_key");
  std::string uid = text_field(row, "uid");
  if (uid.empty()) uid = trade_rays::make_uid(account, ticket);
  const std::string slug = trade_rays::uid_slug(uid);
  // The meta may live under another chart than the one being drawn; labels and badge have to be
  // looked up where it is, or they would find nothing.
  const int meta_chart = position.meta_chart_id > 0 ? position.meta_chart_id : chart_id;
  Json style = {{"tag", "trade_sltp"},         {"uid", uid},       {"ticket", ticket},
                {"account_key", account},      {"symbol", symbol}, {"lineWidth", 1},
                {"dash", Json::array({2, 4})}, {"fontSize", 11},   {"textAlign", "right"},
                {"textVAlign", "middle"}};
  for (const char* field : {"trade_tick_size", "trade_tick_value", "trade_contract_size", "point", "digits",
                            "currency_profit", "point_value_usd"}) {
    const Json& value = record_field(row, field);
    if (!value.is_null()) style[field] = value;
  }
  const std::string side = to_lower(text_field(row, "side"));
  if (side == "buy" || side == "sell") style["side"] = side;
  if (const auto volume = to_finite(record_field(row, "volume")); volume && *volume > 0.0)
    style["volume"] = *volume;
  const std::string theme = deps_.sources->theme();
  // The id is made from uid and role, so a rebuilt line keeps its identity on the chart. The entry
  // line is locked, while stop loss and take profit stay movable. In src the chart id counts from
  // 0: chart 1 gives 0.
  const auto line = [&](const std::string& role, double price, const std::string& text) {
    Json s = style;
    s["role"] = role;
    s["strokeColor"] = role_color(role, theme);
    s["textColor"] = role_color(role, theme);
    s["text"] = text;
    return Json{{"type", "hline"},
                {"p", price},
                {"locked", role == "entry"},
                {"id", "trade-" + slug + "-" + role},
                {"src", std::max(0, chart_id - 1)},
                {"style", std::move(s)}};
  };
  const Json* meta = meta_.find({meta_chart, uid});
  Json entry_line = line("entry", entry, trade_rays::entry_label(meta ? *meta : row));
  if (const auto badge = _entry_profit_badge(meta_chart, uid)) {
    entry_line["style"]["profitBadgeText"] = badge->text;
    entry_line["style"]["profitBadgeFill"] = badge->fill;
    entry_line["style"]["profitBadgeStroke"] = badge->stroke;
    entry_line["style"]["profitBadgeTextColor"] = badge->text_color;
  }
  shapes.push_back(std::move(entry_line));
  for (const char* role : {"sl", "tp"}) {
    // A missing or non-positive level gets no line at all. Making the label may fill the meta or
    // start a relay lookup, which is why this method is not const.
    if (const auto level = to_finite(record_field(row, role)); level && *level > 0.0)
      shapes.push_back(line(role, *level, _level_label(meta_chart, uid, role, *level)));
  }
  return shapes;
}

TradeRays::PositionsPayload TradeRays::_position_shapes_payload(int chart_id, const std::string& account_key) {
  const std::string theme = deps_.sources->theme();
  std::map<std::string, RowShapesMemo>& before = row_shapes_memo_[chart_id];
  // Takes over the rows met in this pass. It replaces the old memo at the end, so closed positions
  // drop out without a separate cleanup.
  std::map<std::string, RowShapesMemo> kept;
  PositionsPayload out;
  for (PositionRow& position : _collect_position_rows_for_chart(chart_id, account_key)) {
    // Uid and ticket are read up front, because the row is moved into the memo further down.
    const std::string uid = trade_rays_cpp::text_field(position.row, "uid");
    const Json ticket = to_int(record_field(position.row, "ticket")).value_or(0);
    RowShapesMemo memo;
    const auto known = before.find(uid);
    // Everything the shapes depend on is compared: where the meta lives, the theme, the badge
    // setting and the full row, profit included. On a match the very same shape objects are handed
    // out again, not equal copies.
    if (known != before.end() && known->second.meta_chart_id == position.meta_chart_id &&
        known->second.theme == theme && known->second.badges == _entry_profit_badges_enabled() &&
        known->second.row == position.row) {
      memo = std::move(known->second);
    } else {
      Result<Json> built = capture("TradeRays._build_position_shapes",
                                   [&] { return _build_position_shapes(chart_id, position); });
      // A row that fails to build is left out of this payload and not remembered, so the other
      // positions are still drawn and this one is tried again next time.
      if (!built.ok) continue;
      memo = RowShapesMemo{std::move(position.row), position.meta_chart_id, theme, _entry_profit_badges_enabled(),
                           {}};
      bool bare_label = false;
      for (Json& shape : built.data) {
        const Json& style = shape["style"];
        const std::string role = trade_rays_cpp::text_field(style, "role");
        // Role and text must be read before the shape is moved away on the next step, since style
        // refers into it. The entry line is exempt, as its label needs no amount.
        bare_label = bare_label || (role != "entry" && trade_rays_cpp::text_field(style, "text") == to_upper(role));
        memo.shapes.push_back(std::make_shared<const Json>(trade_rays_cpp::with_sorted_keys(std::move(shape))));
      }
      // A label without its money asks for the money math again at the next flush.
      if (bare_label) memo.row = Json();
    }
    if (memo.shapes.empty()) continue;
    // Rows are distinct by uid, yet two accounts can have the same ticket number, so the ticket is
    // listed once.
    if (std::find(out.tickets.begin(), out.tickets.end(), ticket) == out.tickets.end()) out.tickets.push_back(ticket);
    out.shapes.shapes.insert(out.shapes.shapes.end(), memo.shapes.begin(), memo.shapes.end());
    out.shape_count += memo.shapes.size();
    // A null row marks a label still waiting for its amount; its shapes go out now, but the next
    // flush builds them anew.
    if (!memo.row.is_null()) kept[uid] = std::move(memo);
  }
  before = std::move(kept);
  return out;
}

}  // namespace vantrel
