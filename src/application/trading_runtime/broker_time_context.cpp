/*
 * Works out how far a broker's clock is from UTC and turns broker trade times into chart times. A
 * raw context passes through coerce_broker_time_context, is stored under an account key in a
 * mutex-guarded map, and is read back by current(), which the position and history conversions
 * rely on. ensure_required is the gate to use before work that needs the offset: off the GUI
 * thread it waits for the request, on it the request goes to the launcher and the caller has to
 * ask again. An empty object stands for no context, and a time of 0 for no time.
 */
#include "application/trading_runtime/broker_time_context.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "application/trading_runtime/trade_texts.h"
#include "core/attempt.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "local_meta/time_sync.h"

namespace vantrel {

namespace broker_time_context_cpp {

// A null field counts as missing, so an explicit null in a reply is filled in or replaced just
// like a field left out.
bool absent(const Json& object, const char* key) {
  return !object.contains(key) || object.at(key).is_null();
}

// Minutes from seconds, the half minute to the even one.
long long offset_minutes_half_even(long long seconds) {
  // nearbyint follows the current rounding mode, by default nearest with ties to even: 90 s is 1.5
  // and gives 2, 150 s is 2.5 and also gives 2.
  return static_cast<long long>(std::nearbyint(static_cast<double>(seconds) / 60.0));
}

// An empty optional means the offset is unknown, which callers must keep apart from 0, a broker
// clock that runs on UTC.
std::optional<long long> offset_of(const Json& context) {
  if (!context.is_object() || absent(context, "broker_utc_offset_sec")) return std::nullopt;
  return to_whole_int(context.at("broker_utc_offset_sec"));
}

bool gateway_session(const std::string& session) {
  return trim(session).rfind("broker-gateway:", 0) == 0;
}

// Without a QCoreApplication the answer is false, so ensure_required then takes its waiting path.
bool on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// The context a reply or a stream state carries: its `broker_time_context`
// mapping, else its `broker_time` one.
Json nested_context(const Json& value) {
  // The first of the two keys that holds a mapping wins; a key with any other type is passed over.
  // With neither, the value itself is taken as the context, so a flat reply works as well.
  if (!value.is_object()) return Json::object();
  for (const char* key : {"broker_time_context", "broker_time"}) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_object()) return *it;
  }
  return value;
}

relay::RelayEndpoint endpoint_of(const BrokerTimeScope& scope) {
  return relay::RelayEndpoint{trim(scope.host), scope.port, trim(scope.session)};
}

}  // namespace broker_time_context_cpp

// Normalizes a context so that later readers find both offset units, a positive generation time, a
// ttl no lower than the minimum and valid set to true. An empty object comes back for input that
// is not a mapping, has no offset or is marked invalid.
Json coerce_broker_time_context(const Json& value, qint64 now_ms) {
  namespace b = broker_time_context_cpp;
  if (!value.is_object()) return Json::object();
  Json context = b::nested_context(value);
  // Either unit fills in the other: 330 minutes alone gives 19800 seconds, 7200 seconds alone
  // gives 120 minutes. When both are present neither is changed, even if they disagree.
  if (b::absent(context, "broker_utc_offset_sec") && !b::absent(context, "broker_offset_minutes")) {
    if (const auto minutes = to_whole_int(context.at("broker_offset_minutes")))
      context["broker_utc_offset_sec"] = *minutes * 60;
  }
  if (b::absent(context, "broker_offset_minutes") && !b::absent(context, "broker_utc_offset_sec")) {
    if (const auto seconds = to_whole_int(context.at("broker_utc_offset_sec")))
      context["broker_offset_minutes"] = b::offset_minutes_half_even(*seconds);
  }
  // Just one key is chosen, by presence. If generated_at_utc_msc is there but does not convert or
  // is not above 0, the time becomes now_ms and utc_time_msc is not tried.
  const char* generated_key = !b::absent(context, "generated_at_utc_msc") ? "generated_at_utc_msc"
                              : !b::absent(context, "utc_time_msc")       ? "utc_time_msc"
                                                                          : nullptr;
  const std::optional<long long> generated =
      generated_key ? to_whole_int(context.at(generated_key)) : std::nullopt;
  context["generated_at_utc_msc"] = generated && *generated > 0 ? *generated : static_cast<long long>(now_ms);
  // A missing, unconvertible or zero ttl takes the default; a negative or small one is raised to
  // the minimum two lines below.
  long long ttl = b::absent(context, "ttl_sec") ? 0 : to_whole_int(context.at("ttl_sec")).value_or(0);
  if (ttl == 0) ttl = BROKER_TIME_DEFAULT_TTL_SEC;
  context["ttl_sec"] = std::max<long long>(ttl, BROKER_TIME_MIN_TTL_SEC);
  // Tested only after the derivation above, so a context that came with minutes alone is still
  // accepted.
  if (b::absent(context, "broker_utc_offset_sec")) return Json::object();
  const bool valid = !context.contains("valid") || truthy(context.at("valid"));
  if (!valid) return Json::object();
  context["valid"] = true;
  return context;
}

// False for the empty object, which is why callers can pass the result of current() or remember()
// straight in. A context without a valid field counts as valid.
bool broker_time_context_has_offset(const Json& value) {
  if (!value.is_object() || !value.contains("broker_utc_offset_sec")) return false;
  return !value.contains("valid") || truthy(value.at("valid"));
}

bool broker_time_context_is_fresh(const Json& context, qint64 now_ms) {
  if (!context.is_object() || (context.contains("valid") && !truthy(context.at("valid")))) return false;
  // A context without a positive generation time has no age to measure and is reported as not
  // fresh.
  const long long generated = to_whole_int(context.value("generated_at_utc_msc", Json())).value_or(0);
  if (generated <= 0) return false;
  long long ttl = to_whole_int(context.value("ttl_sec", Json())).value_or(0);
  if (ttl == 0) ttl = BROKER_TIME_DEFAULT_TTL_SEC;
  // The ttl is in seconds and the times are in milliseconds, hence the factor 1000. The bound is
  // inclusive: an age of exactly the ttl is still fresh.
  return now_ms - generated <= std::max<long long>(BROKER_TIME_MIN_TTL_SEC, ttl) * 1000;
}

// The key under which a context is stored and looked up, so remember_in and current must get the
// same scope and account key to meet. The given key wins, then the monitor key; the selected key
// counts only for a broker or local meta account. Empty means no account could be named.
std::string broker_time_context_key(const BrokerTimeScope& scope, const std::string& account_key) {
  const std::string given = trim(account_key);
  if (!given.empty()) return given;
  if (!trim(scope.monitor_key).empty()) return trim(scope.monitor_key);
  if (scope.broker_account || scope.local_meta_account) return trim(scope.selected_key);
  return {};
}

bool broker_time_context_is_broker(const BrokerTimeScope& scope, const std::string& account_key) {
  if (scope.broker_account) return true;
  if (scope.session.rfind("broker-gateway:", 0) == 0) return true;
  // The lower-cased key matches with ":broker:" anywhere, or with one of the two prefixes at its
  // start; rfind with position 0 is a prefix test.
  const std::string key = to_lower(trim(account_key));
  return key.find(":broker:") != std::string::npos || key.rfind("broker:", 0) == 0 ||
         key.rfind("trade-account:broker", 0) == 0;
}

// position_time_for_chart, history_shift and position_time_converter test this before the broker
// case, so a scope that fits both is handled as local meta.
bool broker_time_context_is_local_meta(const BrokerTimeScope& scope, const std::string& account_key) {
  if (scope.local_meta_account) return true;
  if (starts_with_ci(scope.session, "darid-izor:")) return true;
  const std::string key = to_lower(trim(account_key));
  return key.rfind("darid-izor:", 0) == 0 || key.rfind("trade-account:darid-izor:", 0) == 0;
}

bool broker_time_context_uses_broker_time(const BrokerTimeScope& scope, const std::string& account_key) {
  return broker_time_context_is_broker(scope, account_key) ||
         broker_time_context_is_local_meta(scope, account_key);
}

// ---- the memory

struct BrokerTimeContexts::Shared {
  // Only the address is kept, and a launched job reads the time through it, so the clock has to
  // outlive every job still holding this struct.
  const Clock* clock = nullptr;
  // Guards entries and requests_out, which are reached from the callers' threads and from launched
  // jobs.
  mutable std::mutex mutex;
  std::map<std::string, Json> entries;
  // Keys whose launched request has not finished; ensure_required inserts them and the job erases
  // them.
  std::set<std::string> requests_out;
};

BrokerTimeContexts::BrokerTimeContexts(const Clock& clock, GatewaySnapshot snapshot,
                                       BrokerTimeRequest request, Launcher launch)
    : clock_(clock),
      snapshot_(std::move(snapshot)),
      request_(std::move(request)),
      launch_(std::move(launch)),
      shared_(std::make_shared<Shared>()) {
  shared_->clock = &clock_;
  if (!launch_) launch_ = [](std::function<void()> job) { async_detail::start_on_pool(std::move(job)); };
}

// Works on the shared memory alone and needs no BrokerTimeContexts object, so a launched job can
// call it after that object is gone.
Json BrokerTimeContexts::remember_in(Shared& shared, const Json& context, const BrokerTimeScope& scope,
                                     const std::string& account_key) {
  Json normalized = coerce_broker_time_context(context, shared.clock->wall_ms());
  if (normalized.empty()) return normalized;
  std::string key = broker_time_context_key(scope, account_key);
  // When the scope names no account, the context's own trading_account and then its account serve
  // as the key. With none of them the normalized context is returned but not stored.
  if (key.empty()) key = trim(to_text(normalized.value("trading_account", Json(""))));
  if (key.empty()) key = trim(to_text(normalized.value("account", Json(""))));
  if (key.empty()) return normalized;
  Json stored = normalized;
  // Taken only for the map write; normalizing and copying are done before it, so other threads
  // wait briefly.
  std::lock_guard lock(shared.mutex);
  shared.entries[key] = std::move(stored);
  return normalized;
}

Json BrokerTimeContexts::remember(const Json& context, const BrokerTimeScope& scope,
                                  const std::string& account_key) {
  // Stays an empty object when storing fails inside the capture, which callers read as no offset.
  Json out = Json::object();
  (void)capture("MainWindow._remember_broker_time_context",
                [&] { out = remember_in(*shared_, context, scope, account_key); });
  return out;
}

// Returns a copy made under the lock, so the caller can read it while another thread replaces the
// entry.
Json BrokerTimeContexts::entry(const std::string& key) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->entries.find(key);
  return it == shared_->entries.end() ? Json::object() : it->second;
}

bool BrokerTimeContexts::request_running(const std::string& key) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests_out.count(key) > 0;
}

// Reads the context out of the gateway's stream state and remembers it, so that the next current()
// for the same key is answered from memory without another snapshot.
Json BrokerTimeContexts::from_gateway_snapshot(const BrokerTimeScope& scope, const std::string& account_key) {
  namespace b = broker_time_context_cpp;
  Json out = Json::object();
  if (!snapshot_ || !b::gateway_session(scope.session)) return out;
  (void)capture("MainWindow._broker_time_context_from_gateway_snapshot", [&] {
    std::string symbol = to_upper(trim(scope.primary_symbol));
    // The snapshot is asked for by symbol, so a scope without a primary symbol still needs one to
    // ask with.
    if (symbol.empty()) symbol = "EURUSD";
    const Json state = snapshot_(trim(scope.session), symbol);
    if (!state.is_object()) return;
    const auto it = state.find("broker_time_context");
    if (it == state.end() || !it->is_object()) return;
    out = remember_in(*shared_, *it, scope, account_key);
  });
  return out;
}

// Memory comes first, the gateway snapshot second, and no request is sent. The age of an entry
// plays no part here; broker_time_context_is_fresh is a separate question.
Json BrokerTimeContexts::current(const BrokerTimeScope& scope, const std::string& account_key) {
  const std::string key = broker_time_context_key(scope, account_key);
  if (!key.empty()) {
    Json remembered = entry(key);
    if (broker_time_context_has_offset(remembered)) return remembered;
  }
  Json streamed = from_gateway_snapshot(scope, account_key);
  return broker_time_context_has_offset(streamed) ? streamed : Json::object();
}

// Runs the request on the calling thread and waits for it. A missing session, host or request
// function, or a failed reply, gives an empty object without an error text.
Json BrokerTimeContexts::fetch(const BrokerTimeScope& scope, const std::string& account_key, bool force) {
  namespace b = broker_time_context_cpp;
  if (!scope.broker_account || trim(scope.session).empty() || trim(scope.host).empty() || !request_)
    return Json::object();
  Json out = Json::object();
  (void)capture("MainWindow._fetch_broker_time_context", [&] {
    const Result<Json> reply = request_(b::endpoint_of(scope), force);
    if (reply.ok) out = remember_in(*shared_, reply.data, scope, account_key);
  });
  return out;
}

BrokerTimeGate BrokerTimeContexts::ensure_required(const BrokerTimeScope& scope,
                                                   const std::string& account_key, bool force) {
  namespace b = broker_time_context_cpp;
  BrokerTimeGate gate;
  // Other accounts need no broker offset, so the gate opens with an empty context.
  if (!scope.broker_account && !b::gateway_session(scope.session)) {
    gate.ok = true;
    return gate;
  }
  const Json known = current(scope, account_key);
  if (broker_time_context_has_offset(known)) return BrokerTimeGate{true, known, {}};
  // The error for the two returns that sent nothing or only started a request: without force, and
  // on the GUI thread. Later branches replace it with a more exact one.
  gate.error = BROKER_TIME_REQUIRED_ERROR;
  if (!force) return gate;
  if (trim(scope.session).empty() || trim(scope.host).empty() || scope.port <= 0 || !request_) {
    gate.error = BROKER_TIME_NOT_READY_ERROR;
    return gate;
  }
  if (b::on_gui_thread()) {
    // The request may take 20 s; the GUI thread only starts it.
    const std::string key = broker_time_context_key(scope, account_key);
    {
      // The lock ends with this block, before launch_ is called. A launcher that ran the job at
      // once would otherwise lock the same non-recursive mutex a second time.
      std::lock_guard lock(shared_->mutex);
      // A failed insert means a request for this key is already out, so repeated calls from the
      // GUI start no second one.
      if (!shared_->requests_out.insert(key).second) return gate;
    }
    // The job holds the memory, not this object: a reply after the window
    // is gone is stored and dropped with it.
    launch_([this_shared = shared_, request = request_, scope, account_key, key] {
      // attempt here and capture below keep a failure from skipping the erase at the end; a key
      // left behind would block later GUI requests for it.
      const Result<Json> reply = attempt([&] { return request(b::endpoint_of(scope), true); });
      if (reply.ok)
        (void)capture("MainWindow.broker_time_reply",
                      [&] { (void)remember_in(*this_shared, reply.data, scope, account_key); });
      // The key goes only after the reply is stored, so whoever sees request_running turn false
      // already finds a usable reply in memory. remember_in locks the same mutex itself, so this
      // lock must not be taken before it.
      std::lock_guard lock(this_shared->mutex);
      this_shared->requests_out.erase(key);
    });
    return gate;
  }
  // Off the GUI thread the caller waits for the reply and gets the final answer from this same
  // call.
  const Result<Json> reply = attempt([&] { return request_(b::endpoint_of(scope), true); });
  if (!reply.ok) {
    gate.error = trim(reply.error).empty() ? std::string(BROKER_TIME_REQUEST_FAILED_ERROR) : reply.error;
    return gate;
  }
  const Json remembered = remember(reply.data, scope, account_key);
  // A successful reply can still lack an offset or be marked invalid; coercion then gives an empty
  // object.
  if (!broker_time_context_has_offset(remembered)) {
    gate.error = BROKER_TIME_INVALID_ERROR;
    return gate;
  }
  return BrokerTimeGate{true, remembered, {}};
}

// ---- broker clock to chart time

long long BrokerTimeContexts::position_time_for_chart(const Json& value, const BrokerTimeScope& scope,
                                                      const std::string& account_key) {
  namespace b = broker_time_context_cpp;
  // 0 is the answer for a value that holds no positive time, and callers treat it as no time.
  const long long seconds = _coerce_trade_timestamp_seconds(value);
  if (seconds <= 0) return 0;
  // Local meta times fall back to the unshifted seconds when no conversion is possible, while a
  // broker time with an unknown offset becomes 0 below. The namespace qualifier is needed because
  // this member hides the free function of the same name.
  if (broker_time_context_is_local_meta(scope, account_key)) {
    long long chart = seconds;
    (void)capture("MainWindow._local_meta_position_time_for_chart", [&] {
      const Json placed = vantrel::position_time_for_chart(Json(seconds), current(scope, account_key));
      const long long converted = to_whole_int(placed.value("chart_time", Json(0))).value_or(0);
      if (converted > 0) chart = converted;
    });
    return chart;
  }
  if (!broker_time_context_is_broker(scope, account_key)) return seconds;
  const std::optional<long long> offset = b::offset_of(current(scope, account_key));
  if (!offset) return 0;
  // Broker clocks run ahead of UTC by the offset: 1700007200 with an offset of 7200 gives
  // 1700000000.
  const long long utc = seconds - *offset;
  return utc > 0 ? utc : 0;
}

long long BrokerTimeContexts::position_time_msc_for_chart(const Json& value, const BrokerTimeScope& scope,
                                                          const std::string& account_key) {
  const long long raw = to_int(value).value_or(0);
  if (raw <= 0) return 0;
  const long long utc = position_time_for_chart(Json(raw), scope, account_key);
  if (utc <= 0) return 0;
  // A raw value above 9999999999 is taken as milliseconds and keeps its remainder: 1700007200123
  // with an offset of 7200 gives 1700000000123. A value in seconds has no such part and ends in
  // 000.
  return utc * 1000 + (raw > 9'999'999'999LL ? raw % 1000 : 0);
}

// Decides whether history times are shifted at all, and by how much. For local meta accounts the
// context may say its deals are already in UTC, and then the offset must not be taken off again.
BrokerTimeContexts::HistoryShift BrokerTimeContexts::history_shift(const BrokerTimeScope& scope,
                                                                   const std::string& account_key) {
  namespace b = broker_time_context_cpp;
  if (!broker_time_context_uses_broker_time(scope, account_key)) return {};
  if (broker_time_context_is_local_meta(scope, account_key)) {
    const Json context = current(scope, account_key);
    const std::optional<long long> offset = b::offset_of(context);
    if (!offset) return {};
    std::string basis;
    // Ordered from the basis of history deals to that of ticks; the first one that says utc or
    // broker wins, and other texts are passed over.
    for (const char* key : {"history_deals_time_basis", "deals_time_basis", "rates_time_basis",
                            "mt5_time_basis", "tick_time_basis"}) {
      const std::string text = to_lower(trim(to_text(context.value(key, Json("")))));
      if (text == "utc" || text == "broker") {
        basis = text;
        break;
      }
    }
    // Reached with no recognized basis. Another text left in tick_time_basis makes the basis
    // non-empty and so turns the shift off; an empty one leaves the decision to the offset.
    if (basis.empty()) basis = to_lower(trim(to_text(context.value("tick_time_basis", Json("")))));
    // With no basis given, an offset under a minute either way, such as 30 s, is not applied; an
    // explicit broker basis applies it whatever its size.
    const bool shift = basis == "broker" || (basis.empty() && std::llabs(*offset) >= 60);
    return shift ? HistoryShift{*offset, true} : HistoryShift{};
  }
  if (!broker_time_context_is_broker(scope, account_key)) return {};
  // An unknown offset gives the default shift here, where position_time_for_chart would answer 0.
  const std::optional<long long> offset = b::offset_of(current(scope, account_key));
  return offset ? HistoryShift{*offset, true} : HistoryShift{};
}

long long BrokerTimeContexts::history_time_for_chart(const Json& value, const BrokerTimeScope& scope,
                                                     const std::string& account_key) {
  const long long seconds = _coerce_trade_timestamp_seconds(value);
  if (seconds <= 0) return 0;
  return history_shift(scope, account_key).to_chart(seconds);
}

namespace broker_time_context_cpp {

// The field names of one time prefix, made once rather than per row.
struct TimeKeys {
  // For the prefix "open_time" this gives open_time_msc, open_time_broker_raw, open_time_utc and
  // so on.
  explicit TimeKeys(const std::string& prefix)
      : base(prefix),
        msc(prefix + "_msc"),
        raw(prefix + "_broker_raw"),
        raw_msc(prefix + "_msc_broker_raw"),
        utc(prefix + "_utc"),
        msc_utc(prefix + "_msc_utc"),
        user(prefix + "_user"),
        user_text(prefix + "_user_text"),
        broker_text(prefix + "_broker_text") {}
  std::string base, msc, raw, raw_msc, utc, msc_utc, user, user_text, broker_text;
};

// `row[key] = value` with one copy of the key, not two: tables set
// eighteen fields a row.
void set_member(Json& row, const std::string& key, Json value) {
  // The row must be an object, since get_ref throws for another type; the callers check that
  // first.
  auto& members = row.get_ref<Json::object_t&>();
  for (auto& member : members)
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  // Appending can move the members to new storage, so iterators and references taken from the row
  // earlier must not be used afterwards.
  members.emplace_back(key, std::move(value));
}

// The raw, UTC and user fields of one prefix, written into the row; whether
// it was converted. `to_chart` gives a raw second's chart time (0: none).
template <class ToChart>
bool enrich_prefix_in_place(Json& row, const TimeKeys& keys, std::string_view zone_id,
                            const ToChart& to_chart) {
  // Both raw values are read into locals before anything is written, because the writes replace
  // the fields they came from and may move the row's members.
  long long raw_seconds = 0;
  long long raw_msc = 0;
  // An enriched row keeps its broker times under the raw keys; reading
  // them again keeps a second pass from shifting the row twice.
  const auto raw = row.find(keys.raw);
  if (raw != row.end() && _coerce_trade_timestamp_seconds(*raw) > 0) {
    raw_seconds = _coerce_trade_timestamp_seconds(*raw);
    const auto raw_msc_value = row.find(keys.raw_msc);
    raw_msc = raw_msc_value != row.end() ? to_int(*raw_msc_value).value_or(0) : 0;
  } else {
    const auto msc = row.find(keys.msc);
    const bool has_msc = msc != row.end() && !msc->is_null();
    // A milliseconds field that is not null is used in place of the base field, even if it yields
    // no time; the base is not tried then.
    if (has_msc) {
      raw_seconds = _coerce_trade_timestamp_seconds(*msc);
      raw_msc = to_int(*msc).value_or(0);
    } else {
      const auto base = row.find(keys.base);
      raw_seconds = base != row.end() ? _coerce_trade_timestamp_seconds(*base) : 0;
    }
  }
  if (raw_seconds <= 0) return false;
  if (raw_msc <= 0) raw_msc = raw_seconds * 1000;
  const long long utc = to_chart(raw_seconds);
  // Nothing has been written up to here, so a row whose time cannot be converted stays as it was.
  if (utc <= 0) return false;
  const long long utc_msc = utc * 1000 + raw_msc % 1000;
  // With an offset of 7200, open_time 1700007200 is kept as the raw value and open_time becomes
  // 1700000000. A second pass starts from the raw key and arrives at the same numbers.
  set_member(row, keys.raw, raw_seconds);
  set_member(row, keys.raw_msc, raw_msc);
  set_member(row, keys.utc, utc);
  set_member(row, keys.msc_utc, utc_msc);
  set_member(row, keys.user, utc);
  set_member(row, keys.user_text, _format_trade_time_text(Json(utc), zone_id));
  set_member(row, keys.base, utc);
  set_member(row, keys.msc, utc_msc);
  return true;
}

}  // namespace broker_time_context_cpp

Json BrokerTimeContexts::enrich_time_fields_for_row(const Json& row, const BrokerTimeScope& scope,
                                                    const std::string& account_key, const std::string& prefix,
                                                    bool history) {
  if (!row.is_object()) return row;
  Json out = row;
  (void)capture("MainWindow._broker_enrich_time_fields_for_row", [&] {
    const broker_time_context_cpp::TimeKeys keys(prefix);
    (void)broker_time_context_cpp::enrich_prefix_in_place(out, keys, scope.zone_id, [&](long long seconds) {
      // The two conversions differ when a broker offset is unknown: the position one gives 0, so
      // the row stays unconverted.
      return history ? history_time_for_chart(Json(seconds), scope, account_key)
                     : position_time_for_chart(Json(seconds), scope, account_key);
    });
  });
  return out;
}

// The context is read once, at this call, so an offset learned later is not seen; get a new
// converter for each table. If building it fails, positive seconds pass through unchanged.
std::function<long long(long long)> BrokerTimeContexts::position_time_converter(
    const BrokerTimeScope& scope, const std::string& account_key) {
  namespace b = broker_time_context_cpp;
  // What `position_time_for_chart` answers for a raw second, decided once.
  std::function<long long(long long)> to_chart = [](long long seconds) { return seconds > 0 ? seconds : 0; };
  (void)capture("MainWindow._local_meta_position_time_for_chart", [&] {
    if (broker_time_context_is_local_meta(scope, account_key)) {
      to_chart = [converter =
                      PositionTimeConverter(current(scope, account_key))](long long seconds) -> long long {
        if (seconds <= 0) return 0;
        const long long converted = converter.chart_time(seconds);
        // A result that is not positive falls back to the raw seconds, as in
        // position_time_for_chart.
        return converted > 0 ? converted : seconds;
      };
    } else if (broker_time_context_is_broker(scope, account_key)) {
      const std::optional<long long> offset = b::offset_of(current(scope, account_key));
      // The optional itself is captured, so an unknown offset makes this converter answer 0 for
      // every time.
      to_chart = [offset](long long seconds) -> long long {
        if (seconds <= 0 || !offset) return 0;
        return seconds - *offset > 0 ? seconds - *offset : 0;
      };
    }
  });
  return to_chart;
}

std::function<void(Json& row, const std::string& prefix)> BrokerTimeContexts::position_row_enricher(
    const BrokerTimeScope& scope, const std::string& account_key) {
  std::function<long long(long long)> to_chart = position_time_converter(scope, account_key);
  // Captures the converter and the zone by value and nothing of this object, and writes into the
  // caller's row instead of a copy.
  return [to_chart = std::move(to_chart), zone_id = scope.zone_id](Json& row, const std::string& prefix) {
    if (!row.is_object()) return;
    (void)capture("MainWindow._broker_enrich_time_fields_for_row", [&] {
      const broker_time_context_cpp::TimeKeys keys(prefix);
      (void)broker_time_context_cpp::enrich_prefix_in_place(row, keys, zone_id, to_chart);
    });
  };
}

Json BrokerTimeContexts::enrich_trade_history_rows(const Json& rows, const BrokerTimeScope& scope,
                                                   const std::string& account_key) {
  return trade_history_row_times(scope, account_key).enrich(rows);
}

TradeHistoryRowTimes BrokerTimeContexts::trade_history_row_times(const BrokerTimeScope& scope,
                                                                 const std::string& account_key) {
  // Carries plain values only, so enrich can run later without going back to the context memory.
  TradeHistoryRowTimes times;
  times.convert = broker_time_context_uses_broker_time(scope, account_key);
  times.zone_id = scope.zone_id;
  if (!times.convert) return times;
  // One context read for the whole table, not one per time.
  const HistoryShift shift = history_shift(scope, account_key);
  times.shift = shift.apply;
  times.offset = shift.offset;
  return times;
}

Json TradeHistoryRowTimes::enrich(const Json& rows) const {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  out.get_ref<Json::array_t&>().reserve(rows.size());
  for (const Json& row : rows) {
    // Entries that are not objects are dropped, so the result can be shorter than the input and
    // indexes need not match.
    if (!row.is_object()) continue;
    if (!convert) {
      out.push_back(row);
      continue;
    }
    // Room for the fields added below: an object's members sit in a vector
    // whose growth copies every member (the keys are const).
    Json copy = Json::object();
    auto& members = copy.get_ref<Json::object_t&>();
    // Two prefixes with nine fields each add at most 18 members, so 20 leaves a little spare.
    members.reserve(row.size() + 20);
    for (const auto& member : row.get_ref<const Json::object_t&>()) members.push_back(member);
    out.push_back(std::move(copy));
  }
  if (!convert) return out;
  const auto to_chart = [this](long long seconds) {
    // Unlike the position conversion this does not answer 0 for a positive time: with an offset of
    // 7200, a time of 3600 would fall below zero and is kept as it is.
    return shift && seconds - offset > 0 ? seconds - offset : seconds;
  };
  // Built on the first call and only read after that, so concurrent calls can share them.
  static const broker_time_context_cpp::TimeKeys prefixes[] = {
      broker_time_context_cpp::TimeKeys("open_time"), broker_time_context_cpp::TimeKeys("close_time")};
  static const broker_time_context_cpp::TimeKeys partial_time("time");
  for (Json& row : out) {
    // A partial close's deal time is on the same clock as the trade's close.
    if (const auto partials = row.find("partials"); partials != row.end() && partials->is_array())
      for (Json& partial : *partials)
        if (partial.is_object())
          (void)capture("MainWindow._broker_enrich_time_fields_for_row", [&] {
            (void)broker_time_context_cpp::enrich_prefix_in_place(partial, partial_time, zone_id, to_chart);
          });
    // Each prefix is converted and captured by itself, so a trade without a close time still gets
    // its open time fields.
    bool converted[2] = {false, false};
    for (int i = 0; i < 2; ++i)
      (void)capture("MainWindow._broker_enrich_time_fields_for_row", [&] {
        converted[i] =
            broker_time_context_cpp::enrich_prefix_in_place(row, prefixes[i], zone_id, to_chart);
      });
    for (int i = 0; i < 2; ++i) {
      const broker_time_context_cpp::TimeKeys& keys = prefixes[i];
      const auto raw = row.find(keys.raw);
      // Depends on the raw field and not on the conversion, so a row that arrived with a raw time
      // gets its broker text even if converting failed.
      if (raw != row.end() && !raw->is_null())
        broker_time_context_cpp::set_member(row, keys.broker_text, _format_broker_raw_time_text(*raw));
      // A converted prefix already wrote the text of its UTC time.
      if (converted[i]) continue;
      // The UTC field is preferred to the base field, and a value of 0 gets no text at all, as for
      // a trade whose close time is 0.
      Json shown = row.value(keys.utc, Json());
      if (shown.is_null()) shown = row.value(keys.base, Json());
      if (!shown.is_null() && to_number_or(shown, 0) != 0)
        broker_time_context_cpp::set_member(row, keys.user_text,
                                            _format_trade_time_text(shown, zone_id));
    }
  }
  return out;
}

}  // namespace vantrel
