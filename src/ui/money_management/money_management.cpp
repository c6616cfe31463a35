/*
 * Holds the states of managed positions in memory, keeps their lasting fields in the store as one
 * text, and works out trade math per symbol. Stored entries go through a cache loaded on first
 * use; a save that changes something writes the whole text, or waits while a PersistBatch is
 * alive. Revision counters rise with changes to states, chart assignments and stored entries.
 * Trade math starts from symbol metadata and is completed by account queries: the GUI thread hands
 * them to a worker, whose reply is remembered per session and symbol and filled into matching
 * positions, while other threads ask and wait.
 */
#include "ui/money_management/money_management.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>

#include "application/trading_runtime/trade_connection.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "trading/money/mm_position_state.h"
#include "trading/money/mm_settings.h"
#include "trading/money/mm_trade_math.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "ui/common/background_threads.h"
#include "ui/common/relay_command_runner.h"

namespace vantrel {

namespace money_management_cpp {

constexpr const char* MM_ACCOUNT_FETCH_WORKER = "_mm_symbol_trade_math_worker";
// A failed account query is asked again no sooner than this.
constexpr qint64 MM_ACCOUNT_FETCH_RETRY_MS = 15000;

// Without an application object this is false, so _mm_symbol_trade_math then takes the blocking
// path.
bool mm_on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

Json mm_object_or_empty(const Result<Json>& answer) {
  return answer.ok && answer.data.is_object() ? answer.data : Json::object();
}

// The account's info and costs of one lot; a failed query gives no answer.
struct MmAccountReplies {
  Json info = Json::object();
  Json costs = Json::object();
  // Set when either query failed. The other one's object can still hold data, so a failed reply
  // may be partly usable.
  bool failed = false;
};

// Blocks through two queries in a row, so it belongs on a worker or another thread that may wait.
// The second is asked even if the first failed, which is what makes partial replies possible.
MmAccountReplies mm_ask_account(RelayCommandRunner& commands, const TradeConnectionContext& context,
                                const std::string& symbol) {
  const relay::RelayEndpoint endpoint{context.host, relay::relay_port(context.port), context.session};
  MmAccountReplies replies;
  const Result<Json> info = commands._proxy_symbol_info_blocking(endpoint, symbol, context.account_id);
  const Result<Json> costs =
      commands._proxy_symbol_costs_blocking(endpoint, symbol, 1.0, context.account_id);
  replies.info = mm_object_or_empty(info);
  replies.costs = mm_object_or_empty(costs);
  replies.failed = !info.ok || !costs.ok;
  return replies;
}

bool mm_connection_set(const TradeConnectionContext& context) {
  return !trim(context.host).empty() && context.port > 0 && !trim(context.session).empty();
}

// Whether `held`, a stored state, is what the state would store, its
// volatile keys aside; read in place, as a poll asks this of every position.
bool mm_stores_as(const Json& state, const Json& held) {
  // Every non-volatile member of the state must be in held with an equal value, and the final
  // count catches members that only held has: a state keeping a and b against a held a, b and c
  // matches twice, but 2 is not 3, so they differ.
  if (!held.is_object() || !state.is_object()) return false;
  const auto& members = held.get_ref<const Json::object_t&>();
  std::size_t kept = 0;
  // The stored state mostly lists its keys in the state's order: the next
  // member is tried before a search.
  auto next = members.begin();
  for (const auto& [key, value] : state.get_ref<const Json::object_t&>()) {
    if (std::any_of(MM_VOLATILE_POSITION_KEYS.begin(), MM_VOLATILE_POSITION_KEYS.end(),
                    [&](const char* name) { return key == name; }))
      continue;
    ++kept;
    auto it = next != members.end() && next->first == key
                  ? next
                  : std::find_if(members.begin(), members.end(),
                                 [&](const auto& member) { return member.first == key; });
    if (it == members.end() || it->second != value) return false;
    // Continues after the match, so two lists in the same order are compared in one walk, and a
    // single displaced key costs one search.
    next = std::next(it);
  }
  return kept == held.size();
}

}  // namespace money_management_cpp

MoneyManagement::MoneyManagement(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)), alive_(std::make_unique<QObject>()) {}

TradeConnectionContext MoneyManagement::connection_context() const {
  TradeConnectionContext context;
  context.host = d_.connection->host();
  context.port = d_.connection->port();
  context.session = d_.connection->session();
  context.account_id = d_.connection->account_id();
  return context;
}

MoneyManagement::~MoneyManagement() = default;

// ---- settings

Json MoneyManagement::_money_management_state_payload() const {
  return money_management_payload_from_text(d_.store->get_state(MONEY_MANAGEMENT_STATE_KEY, ""));
}

// ---- persisted position states

Json& MoneyManagement::_mm_load_position_management_store_cache() {
  // The store is read once; later calls return the same cached object, which callers edit in
  // place. Loading counts as a change of the persisted revision.
  if (store_cache_) return *store_cache_;
  store_cache_ = mm_position_store_entries_from_text(d_.store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{}"));
  ++persisted_revision_;
  return *store_cache_;
}

void MoneyManagement::_mm_store_position_management_cache() {
  // Inside a batch only the wish to write is noted. The cache is already up to date, so the one
  // write at the end covers every change made meanwhile.
  if (persist_batch_depth_ > 0) {
    persist_pending_ = true;
    return;
  }
  const std::string text = mm_position_store_text(_mm_load_position_management_store_cache());
  // A failed write is remembered because the cache then runs ahead of the store. Until a write
  // succeeds, _mm_save_persisted_position_state does not skip a state that equals its cached
  // entry.
  store_unsaved_ = !d_.store->set_state(STATE_KEY_MM_POSITION_MANAGEMENT, text);
}

MoneyManagement::PersistBatch::PersistBatch(MoneyManagement& family) : family_(family) {
  ++family_.persist_batch_depth_;
}

MoneyManagement::PersistBatch::~PersistBatch() {
  // Batches nest: only the outermost one, bringing the depth to 0, writes, and only if something
  // asked for it. The depth must drop first, or the store call below would defer itself again.
  if (--family_.persist_batch_depth_ > 0 || !family_.persist_pending_) return;
  family_.persist_pending_ = false;
  family_._mm_store_position_management_cache();
}

Json MoneyManagement::_mm_get_persisted_position_state(const std::string& uid_in) {
  const std::string uid = trim(uid_in);
  if (uid.empty()) return Json::object();
  const Json& cache = _mm_load_position_management_store_cache();
  const auto it = cache.find(uid);
  return it != cache.end() && it->is_object() ? *it : Json::object();
}

// Gives a pointer into the cache instead of a copy, null for a blank uid or an entry that is no
// object. Don't hold it across a save or removal, which can replace or erase the entry.
const Json* MoneyManagement::peek_persisted_position_state(const std::string& uid_in) {
  const std::string uid = trim(uid_in);
  if (uid.empty()) return nullptr;
  const Json& cache = _mm_load_position_management_store_cache();
  const auto it = cache.find(uid);
  return it != cache.end() && it->is_object() ? &*it : nullptr;
}

void MoneyManagement::_mm_save_persisted_position_state(const std::string& uid_in,
                                                                  const Json& state) {
  const std::string uid = trim(uid_in);
  if (uid.empty() || !state.is_object()) return;
  Json& cache = _mm_load_position_management_store_cache();
  // A save that changes nothing stored writes nothing: a poll saves every
  // open position, and mostly only volatile fields moved.
  if (const auto held = cache.find(uid);
      held != cache.end() && !store_unsaved_ && money_management_cpp::mm_stores_as(state, *held))
    return;
  // Nothing persistable leaves any earlier entry as it was; removal goes through
  // _mm_remove_persisted_position_state.
  Json persistable = _mm_persistable_position_state(state);
  if (persistable.empty()) return;
  cache[uid] = std::move(persistable);
  ++persisted_revision_;
  _mm_store_position_management_cache();
}

void MoneyManagement::_mm_remove_persisted_position_state(const std::string& uid_in) {
  const std::string uid = trim(uid_in);
  Json& cache = _mm_load_position_management_store_cache();
  if (uid.empty() || !cache.contains(uid)) return;
  cache.erase(uid);
  ++persisted_revision_;
  _mm_store_position_management_cache();
}

// ---- managed positions

Json MoneyManagement::position_state(const std::string& uid) const {
  const Json* state = peek_position_state(uid);
  return state ? *state : Json::object();
}

// A pass keeps every position's state, and mostly a few of its fields moved.
void MoneyManagement::assign_in_place(Json& to, const Json& from) {
  // When both objects have the same keys in the same order, only the values are visited,
  // recursively, so unchanged strings and nested objects keep their storage. With a key added,
  // dropped or moved, the whole value is assigned instead.
  if (to.is_object() && from.is_object() && to.size() == from.size()) {
    auto& target = to.get_ref<Json::object_t&>();
    const auto& source = from.get_ref<const Json::object_t&>();
    if (std::equal(target.begin(), target.end(), source.begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; })) {
      auto value = target.begin();
      for (const auto& member : source) assign_in_place((value++)->second, member.second);
      return;
    }
  }
  // The type is compared as well because JSON numbers compare equal across kinds: an integer 1
  // equals 1.0, and skipping on that alone would keep the old kind. Arrays are not compared here
  // and are assigned whole.
  if (!from.is_structured() && to.type() == from.type() && to == from) return;
  to = from;
}

// Finds or creates the entry and raises the revisions, but does not write the state. The caller
// must assign to the returned slot at once, since a new entry starts as null. A blank uid or a
// non-object state changes nothing and returns null.
Json* MoneyManagement::position_state_slot(const std::string& uid_in, const Json& state) {
  const std::string uid = trim(uid_in);
  if (uid.empty() || !state.is_object()) return nullptr;
  const auto [at, added] = positions_.try_emplace(uid);
  ++states_revision_;
  // Stands in for a missing chart_id, so an absent one and a null one count as the same assignment
  // and do not raise the chart revision.
  static const Json none;
  const auto chart_of = [](const Json& record) -> const Json& {
    const auto it = record.find("chart_id");
    return it == record.end() ? none : *it;
  };
  // Must run while the slot still holds the old record; after the assignment there would be no
  // difference left to see.
  if (added || chart_of(at->second) != chart_of(state)) ++chart_assignment_revision_;
  return &at->second;
}

void MoneyManagement::set_position_state(const std::string& uid, const Json& state) {
  if (Json* slot = position_state_slot(uid, state)) assign_in_place(*slot, state);
}

void MoneyManagement::set_position_state(const std::string& uid, Json&& state) {
  // Although state is an rvalue here, position_state_slot only reads it, so it is still whole when
  // moved into the slot.
  if (Json* slot = position_state_slot(uid, state)) *slot = std::move(state);
}

// Returns null for an unknown uid. The pointer refers to the held record itself, so it is for
// reading before the position is next changed or erased.
const Json* MoneyManagement::peek_position_state(const std::string& uid) const {
  // Looked up without a trimmed copy when there is nothing to trim it of.
  const auto it = ascii_only(uid) ? positions_.find(ascii_trimmed(uid)) : positions_.find(trim(uid));
  return it == positions_.end() ? nullptr : &it->second;
}

bool MoneyManagement::has_position_state(const std::string& uid) const {
  return peek_position_state(uid) != nullptr;
}

void MoneyManagement::clear_position_management() {
  if (!positions_.empty()) ++chart_assignment_revision_;
  ++states_revision_;
  positions_.clear();
}

void MoneyManagement::erase_position_state(const std::string& uid) {
  if (positions_.erase(trim(uid)) > 0) {
    ++chart_assignment_revision_;
    ++states_revision_;
  }
}

// A copy of the keys, which lets a caller erase or add positions while walking the list.
std::vector<std::string> MoneyManagement::position_state_uids() const {
  std::vector<std::string> uids;
  uids.reserve(positions_.size());
  for (const auto& entry : positions_) uids.push_back(entry.first);
  return uids;
}

// ---- symbol trade math

Json MoneyManagement::_mm_symbol_metadata_trade_math(const std::string& symbol_in) const {
  const std::string symbol = to_upper(trim(symbol_in));
  if (symbol.empty()) return Json::object();
  const std::string base = to_upper(display_symbol_from_full(symbol));
  CandleStore& store = *d_.store;
  const auto stored_row = [&store](const std::string& name) {
    Json row = Json::object();
    const Result<std::optional<Json>> found = store.get_chart_symbol_metadata(name);
    if (found.ok && found.data && found.data->is_object()) row = *found.data;
    return row;
  };
  Json row = Json::object();
  (void)capture("MoneyManagement._mm_symbol_metadata_trade_math.row", [&] {
    // The first non-empty row wins. A selected local meta account is asked first; then come the
    // stored row of the full symbol, the stored row of its base name when that differs, and
    // finally the selected account again.
    MoneyManagementAccount& selected = account();
    if (selected.local_meta_selected()) row = selected.chart_symbol_metadata(base);
    if (row.empty()) row = stored_row(symbol);
    if (row.empty() && base != symbol) row = stored_row(base);
    if (row.empty()) row = selected.chart_symbol_metadata(base);
  });
  std::optional<MmDefaultSymbolSpec> spec;
  if (const std::optional<DemoSymbolSpec> demo = _spec_for_symbol(base))
    spec = MmDefaultSymbolSpec{demo->digits, demo->point, demo->pip_value, demo->trade_tick_value()};
  return mm_metadata_trade_math(row.is_object() ? row : Json::object(), spec);
}

// Returns the best math available now. On the GUI thread it never waits for the account: without a
// remembered answer it starts a fetch and returns what metadata gives, and the reply later updates
// the positions itself.
Json MoneyManagement::_mm_symbol_trade_math(const std::string& symbol_in) {
  using namespace money_management_cpp;
  const std::string symbol = to_upper(trim(symbol_in));
  Json math = mm_trade_math_from_metadata(Json::object());
  if (symbol.empty()) return math;
  const Json metadata = _mm_symbol_metadata_trade_math(symbol);
  if (!metadata.empty()) math = mm_trade_math_from_metadata(metadata);

  const TradeConnectionContext context = connection_context();
  const bool gateway = broker_gateway_sessions()->is_broker_gateway_session(context.session);
  const bool has_precision = _mm_positive_int(math.value("digits", Json())) > 0 &&
                             _mm_positive_float(math.value("point", Json())) > 0.0;
  // Metadata alone is enough when no connection is set, or when a gateway session already has
  // digits and point. Digits 5 with point 0.00001 passes; digits 0 does not count as precision, so
  // the account is asked.
  if (!mm_connection_set(context) || (gateway && has_precision)) return math;
  // Other threads can wait, so they query directly and leave answers_, inflight_ and the retry
  // times untouched.
  if (!mm_on_gui_thread()) {
    const MmAccountReplies replies = mm_ask_account(*d_.commands, context, symbol);
    mm_take_account_symbol_info(math, replies.info);
    mm_take_account_symbol_costs(math, replies.costs);
    mm_derive_missing_trade_math(math);
    return math;
  }
  // The session is part of the key, so a new session does not reuse the answers of the previous
  // one.
  const AnswerKey key{trim(context.session), symbol};
  if (const auto it = answers_.find(key); it != answers_.end()) {
    mm_take_account_symbol_info(math, it->second.info);
    mm_take_account_symbol_costs(math, it->second.costs);
  } else {
    start_account_fetch(key, monitor_account_key().value_or(std::string()));
  }
  mm_derive_missing_trade_math(math);
  return math;
}

Launcher MoneyManagement::tracked_launcher(const char* thread_name) const {
  return d_.threads ? d_.threads->launcher(thread_name) : Launcher();
}

void MoneyManagement::start_account_fetch(const AnswerKey& key, const std::string& account_key) {
  using namespace money_management_cpp;
  if (inflight_.count(key)) return;
  const qint64 now_ms = d_.clock->monotonic_ms();
  // With a failure recorded at 40000 ms the hold lasts until 55000: a call at 54999 returns, one
  // at 55000 asks again.
  if (const auto hold = retry_after_ms_.find(key); hold != retry_after_ms_.end() && now_ms < hold->second)
    return;
  // Marked before launching, so repeated polls for the same session and symbol do not start a
  // second query while this one runs.
  inflight_.insert(key);
  RelayCommandRunner* commands = d_.commands;
  const TradeConnectionContext context = connection_context();
  const std::string symbol = key.second;
  // The window waits for the worker when it closes, so the commands it asks
  // through outlive it.
  const Launcher launch = tracked_launcher(MM_ACCOUNT_FETCH_WORKER);
  run_off_thread(
      alive_.get(), "MoneyManagement._mm_symbol_trade_math",
      [commands, context, symbol] { return mm_ask_account(*commands, context, symbol); },
      [this, key, account_key](const Result<MmAccountReplies>& answer) {
        // Cleared on success and failure alike; otherwise the key would stay blocked by the check
        // at the top.
        inflight_.erase(key);
        const bool failed = !answer.ok || answer.data.failed;
        if (failed) {
          // The clock is read again here, so the pause counts from the reply rather than from the
          // start of a possibly slow query.
          retry_after_ms_[key] = d_.clock->monotonic_ms() + MM_ACCOUNT_FETCH_RETRY_MS;
        } else {
          retry_after_ms_.erase(key);
        }
        // Without a result there is nothing to fill in. A result with only one failed query passes
        // on, since its other half is still useful.
        if (!answer.ok) return;
        AccountAnswers answers;
        answers.info = answer.data.info;
        answers.costs = answer.data.costs;
        // Only a full answer is kept; a partial one still fills what it can.
        if (!failed) answers_[key] = answers;
        apply_account_answers(key, account_key, answers);
      },
      launch);
}

void MoneyManagement::apply_account_answers(const AnswerKey& key, const std::string& account_key,
                                                      const AccountAnswers& answers) {
  // Metadata is the base, the account's replies go over it, and deriving comes last because it
  // works from what both have supplied.
  Json math = mm_trade_math_from_metadata(_mm_symbol_metadata_trade_math(key.second));
  mm_take_account_symbol_info(math, answers.info);
  mm_take_account_symbol_costs(math, answers.costs);
  mm_derive_missing_trade_math(math);
  fill_states_with_math(key.second, account_key, math);
}

// Only positions of this symbol are touched. The account filter applies when both keys are known:
// an empty key on either side lets the position through, while two different ones skip it.
void MoneyManagement::fill_states_with_math(const std::string& symbol,
                                                      const std::string& account_key, const Json& math) {
  for (auto& [uid, state] : positions_) {
    if (to_upper(trim(to_text(state.value("symbol", Json())))) != symbol) continue;
    const Json state_account = state.value("account_key", Json());
    const std::string state_key = state_account.is_null() ? std::string() : trim(to_text(state_account));
    if (!account_key.empty() && !state_key.empty() && state_key != account_key) continue;
    Json updated = state;
    _mm_fill_positive_fields(updated, math,
                             {"digits", "point", "tick_size", "tick_value", "trade_contract_size",
                              "commission_per_lot", "volume_step", "volume_min", "volume_max"});
    // Risk is computed only while risk_money is not yet positive, so a figure already set is kept.
    // Money and distance are written together, and only when the money comes out positive.
    if (_mm_positive_float(updated.value("risk_money", Json())) <= 0.0) {
      const auto [money, distance] =
          _mm_compute_risk_money(updated.value("entry", Json()), updated.value("initial_sl", Json()),
                                 updated.value("initial_volume", Json()), math);
      if (money > 0.0) {
        updated["risk_money"] = money;
        updated["risk_distance"] = distance;
      }
    }
    // Comparing the edited copy with the held state spares positions that gained nothing both a
    // revision and a save.
    if (updated == state) continue;
    // Assigned directly rather than through set_position_state, hence the revision raised by hand.
    // The chart revision stays as it is because chart_id is not among the filled fields.
    state = updated;
    ++states_revision_;
    _mm_save_persisted_position_state(uid, updated);
  }
}

}  // namespace vantrel
