/*
 * Turns the selected account and the installed session into one context record for a local
 * MetaTrader terminal, and guards and follows the orders sent through it. The GUI thread builds
 * the record in publish() and stores it under a lock, and other threads read copies of it.
 * Remembered broker times have their own lock and flow into the record when it is next published.
 * Before an order, the consent check either lets it pass or stops it. After an order, a timer
 * chain polls its state, then the listed positions, then the deal history, and warns only when
 * none of them shows the position.
 */
#include "ui/accounts/darid_izor_context.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/async_orders.h"
#include "local_meta/chart_feed.h"
#include "local_meta/consent.h"
#include "local_meta/pollers.h"
#include "local_meta/session.h"
#include "local_meta/symbol_catalog.h"
#include "local_meta/trace.h"
#include "storage/sqlite_store.h"
#include "trading/engines/factory.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

namespace darid_izor_context_cpp {

// One text for each way the consent check can stop an order. The three that tell of an answered
// statement that did not count are shown in a message box; the others go to the status bar.
constexpr const char* CONSENT_NO_ACCOUNT = "حساب متاتریدر محلی معتبر در دسترس نیست.";
constexpr const char* CONSENT_NO_RECORD = "اطلاعات حساب متاتریدر محلی یافت نشد.";
constexpr const char* CONSENT_DIALOG_OPEN = "فرم تأیید ریسک در حال نمایش است؛ درخواست دیگری ارسال نشد.";
constexpr const char* CONSENT_DECLINED = "معامله ارسال نشد؛ پذیرش بیانیه ریسک برای Darid-Izor الزامی است.";
constexpr const char* CONSENT_ACCOUNT_GONE =
    "حساب در زمان نمایش تأییدیه تغییر کرده یا حذف شده است؛ پذیرش ثبت نشد و معامله نیز ارسال نشد.";
constexpr const char* CONSENT_IDENTITY_CHANGED =
    "مشخصات حساب در زمان نمایش تأییدیه تغییر کرده است؛ لطفاً دوباره تلاش کنید.";
constexpr const char* CONSENT_NOT_STORED =
    "ثبت تأییدیه روی سیستم انجام نشد. برای ایمنی، معامله ارسال نمیشود.";
constexpr const char* CONSENT_STORED_RESEND =
    "تأییدیه ثبت شد. برای ایمنی، این درخواست ارسال نشد؛ لطفاً معامله را دوباره ثبت کنید.";
constexpr const char* TRADE_MONITOR_PREFIX = "trade-account:";

// False as well when no application object exists, so callers then take the path meant for worker
// threads.
bool context_on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Only an absent session falls back to the installed one. A session given as blank text stays
// blank, so the caller sees an empty string.
std::string session_or_installed(const std::optional<std::string>& given, const std::string& installed) {
  return trim(given ? *given : installed);
}

// "trade-account:darid-izor:..." and "darid-izor:..." name the same account.
std::string canonical_local_meta_key(const std::string& key) {
  // The prefix is matched in any letter case and only "trade-account:" is cut:
  // "Trade-Account:darid-izor:7" gives "darid-izor:7". A key of another kind, such as
  // "trade-account:other:7", comes back whole, so it cannot be taken for an account of this kind.
  std::string text = trim(key);
  const std::string prefix = std::string(TRADE_MONITOR_PREFIX) + "darid-izor:";
  if (starts_with_ci(text, prefix)) text = text.substr(std::string(TRADE_MONITOR_PREFIX).size());
  return text;
}

std::string record_terminal_path(const Json& record) {
  return first_text(record, {"terminal_path", "metatrader_path"});
}
std::string record_account_number(const Json& record) {
  return first_text(record, {"account_number", "account_no", "login"});
}
std::string record_server_name(const Json& record) {
  return first_text(record, {"server_name", "server"});
}

// The stored list trimmed, without blanks or repeats in any letter case, cut
// to the account limit; an unreadable entry gives none.
std::vector<std::string> stored_account_symbols(CandleStore& store, const std::string& key) {
  const std::optional<std::string> text = store.read_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, "{}");
  if (!text) return {};
  const Json map = parse_json_object(*text);
  return normalize_symbol_list(map.value(key, Json()), LOCAL_META_SYMBOL_LIMIT);
}

// "active" is written as a constant because the caller handles the missing context itself. The
// symbol resolver is a function and has no JSON form, so it is left out here.
Json published_context_json(const LocalMetaChartContext& context) {
  return Json{{"active", true},
              {"account_id", context.account_id},
              {"account_key", context.account_key},
              {"terminal_path", context.terminal_path},
              {"account_number", context.account_number},
              {"login", context.login},
              {"server_name", context.server_name},
              {"selected_symbols", context.selected_symbols},
              {"time_context", context.time_context}};
}

// The record's member, null when the record is none or lacks it.
const Json& member_of(const Json& record, const char* key) {
  // Static because the function returns a reference: a local null would be gone by the time the
  // caller reads it. A found member lives only as long as the record passed in, so do not pass a
  // temporary and keep the result.
  static const Json none;
  if (!record.is_object()) return none;
  const auto it = record.find(key);
  return it == record.end() ? none : *it;
}

// How far either side of now the deals of an order's position are looked for.
constexpr long long kOrderDealsSpanS = 2 * 86'400;

// A deal's `entry` as MetaTrader numbers it.
enum DealEntry { kDealIn = 0, kDealOut = 1, kDealInOut = 2, kDealOutBy = 3 };

// An exit deal of the position or of the order itself.
bool closed_by_a_deal(const Json& deals, long long ticket) {
  if (!deals.is_array()) return false;
  for (const Json& deal : deals) {
    if (!deal.is_object()) continue;
    // Missing numbers read as 0. Tickets that reach this point are above 0, so a deal with neither
    // field never matches.
    const long long position = to_int(member_of(deal, "position_id")).value_or(0);
    const long long order = to_int(member_of(deal, "order")).value_or(0);
    if (position != ticket && order != ticket) continue;
    // A deal without "entry" counts as an entry deal, not an exit. For ticket 500, {"position_id":
    // 500, "entry": 0} is passed over and {"position_id": 500, "entry": 1} returns true.
    const long long entry = to_int(member_of(deal, "entry")).value_or(0);
    if (entry == kDealOut || entry == kDealInOut || entry == kDealOutBy) return true;
  }
  return false;
}

}  // namespace darid_izor_context_cpp

using namespace darid_izor_context_cpp;

DaridIzorContext::DaridIzorContext(Dependencies dependencies) : deps_(std::move(dependencies)) {
  // Gives worker threads a well-formed selection to read before the first publish().
  published_.selection = parse_selected_trade_account_state("");
}

// install() handed out a callback that captures this object and a plain pointer to it. Both are
// withdrawn here, before the members they lead to are destroyed.
DaridIzorContext::~DaridIzorContext() {
  // The feed and the accounts family outlive this one by a moment at shutdown.
  if (deps_.feed) deps_.feed->set_local_meta_context_provider(nullptr);
  deps_.accounts.set_darid_izor_context(nullptr);
}

void DaridIzorContext::install() {
  if (deps_.feed) deps_.feed->set_local_meta_context_provider([this] { return chart_feed_context_record(); });
  TradeAccounts& accounts = deps_.accounts;
  accounts.set_darid_izor_context(this);
  // Direct: a change made on a worker is published from there (publish queues itself).
  QObject::connect(
      &accounts.account_connection(), &AccountConnection::changed, &context_, [this] { publish(); },
      Qt::DirectConnection);
  // The signal tells only of later changes, so the account already in force has to be published
  // once by hand.
  publish();
}

Json DaridIzorContext::feed_symbol_metadata() const {
  return deps_.feed ? deps_.feed->local_meta_cached_symbol_metadata() : Json::object();
}

const Clock& DaridIzorContext::clock() const {
  return deps_.clock ? *deps_.clock : system_clock();
}

// Returned untrimmed, as the connection holds it.
std::string DaridIzorContext::installed_session() const {
  return deps_.accounts.mt5_proxy_connection().session;
}

// Gives null, which readers see as inactive, unless an account id, a non-empty cached record, a
// terminal path and an account number are all found. The server name may be empty.
std::shared_ptr<const LocalMetaChartContext> DaridIzorContext::build_context(
    const SelectedTradeAccount& selection, const std::string& session) const {
  if (!selection.is_local_meta() && !is_local_meta_session(session)) return nullptr;
  // The id is taken from the selection first, then from the accounts' own selected id, and last
  // from the session text. A selection of another kind starts at 0 and so goes straight to the
  // fallbacks.
  long long id = selection.is_local_meta() ? selection.local_account_id : 0;
  if (id <= 0) id = deps_.accounts._selected_trade_account_local_id();
  if (id <= 0) id = parse_local_meta_session_account_id(session);
  if (id <= 0) return nullptr;
  const std::optional<Json> record = account_record(id);
  if (!record || !record->is_object() || record->empty()) return nullptr;
  auto context = std::make_shared<LocalMetaChartContext>();
  context->active = true;
  context->account_id = id;
  context->account_key = make_local_meta_account_key(id);
  context->terminal_path = record_terminal_path(*record);
  context->account_number = record_account_number(*record);
  context->login = context->account_number;
  context->server_name = record_server_name(*record);
  if (context->terminal_path.empty() || context->account_number.empty()) return nullptr;
  context->selected_symbols = stored_account_symbols(deps_.store, context->account_key);
  // The context remembered for this account wins; the accounts' general one is used only when
  // nothing is remembered under the key.
  context->time_context = broker_time_context_for(context->account_key);
  if (context->time_context.empty()) {
    const Json known = deps_.accounts.broker_time_context();
    if (known.is_object()) context->time_context = known;
  }
  return context;
}

// Publishes in two steps, first the plain record and then a copy with the symbol resolver. It must
// run on the GUI thread, because it reads the live selection.
void DaridIzorContext::publish() {
  if (!context_on_gui_thread()) {
    // A recovery worker installs its session from its own thread.
    QMetaObject::invokeMethod(
        &context_, [this] { publish(); }, Qt::QueuedConnection);
    // The queued call has context_ as its receiver, so Qt drops it if this object is destroyed
    // first. By the time it runs it reads the state then in force, not the state at the time of
    // the request.
    return;
  }
  const SelectedTradeAccount selection = deps_.accounts._selected_trade_account_ref();
  std::shared_ptr<const LocalMetaChartContext> context = build_context(selection, installed_session());
  {
    // The resolver's inputs are read through the hooks above, which read
    // this copy: the record goes first, the resolver follows.
    std::lock_guard hold(published_mu_);
    // Selection and context are replaced together under one lock, so a reader never pairs a new
    // selection with an old context. A null context is stored too; that is how leaving the account
    // turns the feed inactive.
    published_ = Published{selection, context};
  }
  if (!context) return;
  const long long id = to_int_or(context->account_id, 0);
  // The resolver owns this snapshot and looks nowhere else, so it can run on the feed's threads
  // without reaching into the accounts. Symbol changes reach it only through the next publish().
  auto symbols = std::make_shared<const AccountSymbolSnapshot>(deps_.accounts.symbol_snapshot(id));
  // Readers may still hold the context stored above, and it is const, so the resolver goes into a
  // fresh copy that then takes its place.
  auto resolved = std::make_shared<LocalMetaChartContext>(*context);
  resolved->resolve_symbol = [symbols](std::string_view symbol) {
    const std::string text = trim(symbol);
    // Text up to the first colon is dropped: "FX:eurusd" looks up "EURUSD". For "FX:" nothing is
    // left, so the whole text is used. When the lookup finds no broker symbol, the display name
    // itself is returned, so a non-blank input never resolves to an empty name.
    const std::size_t colon = text.find(':');
    std::string display = to_upper(trim(colon == std::string::npos ? text : text.substr(colon + 1)));
    if (display.empty()) display = text;
    const std::string broker = resolve_trade_symbol(display, *symbols);
    return broker.empty() ? display : broker;
  };
  std::lock_guard hold(published_mu_);
  published_.context = std::move(resolved);
}

Json DaridIzorContext::_local_meta_chart_feed_context() const {
  std::lock_guard hold(published_mu_);
  if (!published_.context) return Json{{"active", false}};
  return published_context_json(*published_.context);
}

std::optional<LocalMetaChartContext> DaridIzorContext::chart_feed_context_record() const {
  std::lock_guard hold(published_mu_);
  if (!published_.context) return std::nullopt;
  // A copy, so the caller can use it after the lock is released while a new context is being
  // published.
  return *published_.context;
}

SelectedTradeAccount DaridIzorContext::selection() const {
  if (context_on_gui_thread()) return deps_.accounts._selected_trade_account_ref();
  std::lock_guard hold(published_mu_);
  return published_.selection;
}

std::string DaridIzorContext::trade_session() const {
  const Json session = deps_.accounts._mt5_proxy_session();
  // Anything but a string, null included, counts as no session.
  return session.is_string() ? session.get<std::string>() : std::string();
}

bool DaridIzorContext::local_meta_chart_feed_active() const {
  const std::optional<LocalMetaChartContext> context = chart_feed_context_record();
  return context && context->active;
}

// ---- session, context and engine

bool DaridIzorContext::_is_local_meta_trade_context(const std::optional<std::string>& session) const {
  return is_local_meta_session(session_or_installed(session, installed_session()));
}

TradeConnectionContext DaridIzorContext::_local_meta_trade_context(
    const std::optional<std::string>& session_in, long long account_id) const {
  const std::string session = session_or_installed(session_in, installed_session());
  // The caller's id comes first, then the one in the session, then the selected account. If none
  // is positive the context carries account id 0.
  long long id = account_id > 0 ? account_id : parse_local_meta_session_account_id(session);
  if (id <= 0) id = deps_.accounts._selected_trade_account_local_id();
  TradeConnectionContext context;
  context.host = std::string(LOCAL_META_HOST);
  context.port = LOCAL_META_PORT;
  // A session that is present is kept as it stands; only an empty one is built from the id.
  context.session = session.empty() ? make_local_meta_session(id) : session;
  context.account_id = id > 0 ? id : 0;
  return context;
}

std::shared_ptr<const TradeEngine> DaridIzorContext::_local_meta_trade_engine(
    long long account_id, const std::optional<std::string>& session) const {
  // The engine is chosen from the key of the resolved account id, not from the selection in force,
  // so an order's account can be asked about by id.
  const TradeConnectionContext context = _local_meta_trade_context(session, account_id);
  const SelectedTradeAccount selection =
      parse_selected_trade_account_state(make_local_meta_account_key(context.account_id));
  return std::shared_ptr<const TradeEngine>(build_trade_engine(selection, &deps_.accounts));
}

// ---- first-trade consent

long long DaridIzorContext::consent_account_id(long long account_id) const {
  return deps_.accounts.commands()._resolve_proxy_mapping_account_id(account_id);
}

std::optional<Json> DaridIzorContext::account_record(long long account_id) const {
  std::optional<Json> record = deps_.store.get_local_meta_account_cache(account_id);
  // A cached entry that is not a JSON object is treated as no record. An empty object still
  // passes, so callers that need content test for it themselves.
  if (record && !record->is_object()) return std::nullopt;
  return record;
}

void DaridIzorContext::trace(const char* event, Json fields) const {
  local_meta_trace(event, fields);
}

void DaridIzorContext::status(const std::string& text, int timeout_ms) {
  emit status_message(QString::fromStdString(text), timeout_ms);
}

void DaridIzorContext::warn(const std::string& text) const {
  QMessageBox::warning(deps_.parent, QStringLiteral("Darid-Izor"), QString::fromStdString(text));
}

bool DaridIzorContext::_ensure_local_meta_trade_consent(long long account_id_in,
                                                        const std::optional<std::string>& session) {
  // Returns true in two cases only: the session is of another kind, or the stored record already
  // carries a current consent. Every other path returns false, even the one that has just stored a
  // consent.
  if (!_is_local_meta_trade_context(session)) return true;
  const long long account_id = consent_account_id(account_id_in);
  if (account_id <= 0) {
    status(CONSENT_NO_ACCOUNT, 10000);
    return false;
  }
  const std::optional<Json> account = account_record(account_id);
  if (!account) {
    status(CONSENT_NO_RECORD, 10000);
    return false;
  }
  if (has_current_local_meta_consent(*account, clock())) return true;
  if (consent_dialog_active_) {
    status(CONSENT_DIALOG_OPEN, 9000);
    return false;
  }

  // The dialog runs a nested event loop, so another order can arrive while it is open. The flag
  // makes that second call stop above instead of opening a second dialog.
  consent_dialog_active_ = true;
  // The dialog runs the user's event loop: a failure in it is told here.
  auto answered = capture("request_local_meta_consent", [&] {
    return request_local_meta_consent(
        deps_.parent, *account, "first_trade", config::app_version().toStdString(),
        general_settings::get_broker_gateway_client_instance_id(deps_.store), &deps_.store);
  });
  // Reset on success and failure alike, since a failure comes back in `answered`. Left set, it
  // would block every later order that still needs a consent.
  consent_dialog_active_ = false;
  std::optional<Json> receipt;
  if (answered.ok) {
    receipt = std::move(answered.data);
  } else {
    trace("risk_consent_dialog_failed", Json{{"account_id", account_id}, {"error", answered.error}});
  }
  // A failed dialog leaves no receipt either, so it is handled as a refusal and adds this trace to
  // the one above.
  if (!receipt) {
    trace("risk_consent_declined_on_first_trade", Json{{"account_id", account_id}});
    status(CONSENT_DECLINED, 12000);
    return false;
  }

  // The account may have changed while the dialog was open.
  const std::optional<Json> fresh = account_record(account_id);
  if (!fresh) {
    warn(CONSENT_ACCOUNT_GONE);
    return false;
  }
  // The receipt is applied to the record just read, not to the one the dialog was opened with. If
  // the account's details no longer fit the receipt, the consent does not count as current and
  // nothing is stored.
  const Json consented = apply_local_meta_consent_record(*fresh, *receipt);
  if (!has_current_local_meta_consent(consented, clock())) {
    warn(CONSENT_IDENTITY_CHANGED);
    return false;
  }
  const std::optional<qint64> stored_id = deps_.store.upsert_local_meta_account_cache(consented);
  // A returned id alone is not taken as proof. The record is read back, and the consent counts
  // only if it was stored under the same account id and is still current there.
  const std::optional<Json> stored = account_record(account_id);
  if (!stored_id || *stored_id != account_id || !stored ||
      !has_current_local_meta_consent(*stored, clock())) {
    warn(CONSENT_NOT_STORED);
    return false;
  }
  publish();
  trace("risk_consent_accepted_on_first_trade",
        Json{{"account_id", account_id},
             {"receipt_id", receipt->value("receipt_id", Json())},
             {"document_version", receipt->value("document_version", Json())}});
  status(CONSENT_STORED_RESEND, 15000);
  return false;
}

// ---- broker time

BrokerTimeAccount DaridIzorContext::_local_meta_account_time_cache_fields(long long account_id,
                                                                          const Json& record_in) const {
  // Without a positive id the selected account is used.
  const long long id = account_id > 0 ? account_id : deps_.accounts._selected_trade_account_local_id();
  Json record = record_in;
  // A record given by the caller wins over the cache. If neither has content, the text fields have
  // nothing to be read from.
  if (!record.is_object() || record.empty()) {
    const std::optional<Json> cached = id > 0 ? account_record(id) : std::nullopt;
    record = cached ? *cached : Json::object();
  }
  BrokerTimeAccount fields;
  fields.account_id = id;
  fields.account_number = first_text(record, {"account_number", "login"});
  fields.terminal_path = text_of(record, "terminal_path");
  fields.server = first_text(record, {"server_name", "server", "broker_server"});
  return fields;
}

Json DaridIzorContext::_remember_cached_local_meta_time_context(long long account_id, const Json& record) {
  const BrokerTimeAccount fields = _local_meta_account_time_cache_fields(account_id, record);
  const Json cached = load_cached_time_context(fields, &clock());
  // Nothing cached, or nothing left after normalizing, leaves the remembered context and the last
  // offset untouched and publishes nothing.
  if (!cached.is_object() || cached.empty()) return Json::object();
  const Json context = normalize_time_context(cached, &clock());
  if (context.empty()) return Json::object();
  const long long id = to_int_or(fields.account_id, 0);
  {
    // The lock must end before publish() below: building the context reads this map through
    // broker_time_context_for(), which takes the same non-recursive mutex, and holding it here
    // would deadlock.
    std::lock_guard hold(time_mu_);
    time_contexts_[make_local_meta_account_key(id)] = context;
  }
  // A context without a readable offset keeps the last known one instead of clearing it.
  if (const std::optional<long long> offset = to_int(context.value("broker_utc_offset_sec", Json())))
    last_broker_offset_sec_ = *offset;
  publish();
  return context;
}

void DaridIzorContext::_save_local_meta_time_context(long long account_id, const Json& context,
                                                     const Json& record) {
  // Writes the cache only. The map in memory and the published context stay as they are until the
  // context is remembered.
  if (!context.is_object() || context.empty()) return;
  const BrokerTimeAccount fields = _local_meta_account_time_cache_fields(account_id, record);
  if (!save_cached_time_context(context, fields, &clock()))
    trace("broker_time_cache_save_failed", Json{{"account_id", fields.account_id}});
}

// Returns a copy made under the lock, so any thread may call it, the publishing one included.
Json DaridIzorContext::broker_time_context_for(const std::string& account_key) const {
  const std::string key = canonical_local_meta_key(account_key);
  std::lock_guard hold(time_mu_);
  const auto it = time_contexts_.find(key);
  return it == time_contexts_.end() ? Json::object() : *it;
}

// ---- orders and positions

std::string DaridIzorContext::_local_meta_order_user_error_message(const Json& error, const Json& data) {
  const long long retcode = data.is_object() ? to_int_or(data.value("retcode", Json()), 0) : 0;
  const std::string text =
      trim(error.is_string() ? error.get<std::string>() : (error.is_null() ? "" : to_text(error)));
  const std::string lower = to_lower(text);
  // Tested before the error text is used, so the advice to turn on Algo Trading replaces whatever
  // wording came with the refusal.
  if (retcode == 10027 || lower.find("autotrading disabled") != std::string::npos ||
      lower.find("algo trading") != std::string::npos)
    return LOCAL_META_ALGO_TRADING_ORDER_MESSAGE;
  // The error's own text is preferred to the number. With an empty error, retcode 10019 becomes
  // "MetaTrader retcode 10019"; with neither, a general rejection text is used.
  if (!text.empty()) return _trade_user_error_message(error);
  return _trade_user_error_message(Json(retcode != 0 ? "MetaTrader retcode " + std::to_string(retcode)
                                                     : "Darid-Izor order was rejected."));
}

void DaridIzorContext::_watch_local_meta_async_order_result(const std::string& request_id_in,
                                                            LocalMetaOrderWatch watch) {
  const std::string request_id = trim(request_id_in);
  if (request_id.empty()) return;
  // Any state other than "done" or "failed", a missing status included, counts as still pending
  // and leads to another look.
  const Json order = get_local_meta_async_order_status(request_id);
  const std::string state = order.is_object() ? text_of(order, "state") : std::string();
  if (state == "done" || state == "failed") {
    // The insert both tests and marks the id, so when two watches follow the same request only the
    // first to see its end goes on.
    if (!async_order_notified_.insert(request_id).second) return;
    // "done" means finished, not accepted: a finished order whose "ok" is not true falls through
    // to the failure report.
    if (order.value("ok", false) == true) return await_order_position(order, watch);
    const std::string message =
        _local_meta_order_user_error_message(order.value("error", Json()), order.value("data", Json()));
    trace("async_order_user_notification", Json{{"request_id", request_id},
                                                {"symbol", to_upper(watch.symbol)},
                                                {"side", to_lower(watch.side)},
                                                {"volume", watch.volume},
                                                {"source", watch.source},
                                                {"state", state},
                                                {"error", order.value("error", Json())},
                                                {"message", message}});
    emit toast_wanted(QString::fromStdString(message), 10000);
    status(message, 15000);
    return;
  }
  // The first look happens at once with attempt 0, so 80 re-checks make 81 looks over about 20
  // seconds.
  if (watch.attempt >= LOCAL_META_ASYNC_ORDER_MAX_RECHECKS) return;
  // The count travels in the watch captured by the timer's callback, so each chain counts for
  // itself.
  ++watch.attempt;
  Scheduler& scheduler = deps_.scheduler ? *deps_.scheduler : qt_scheduler();
  (void)scheduler.single_shot(LOCAL_META_ASYNC_ORDER_CHECK_MS, &context_, [this, request_id, watch] {
    _watch_local_meta_async_order_result(request_id, watch);
  });
}

void DaridIzorContext::await_order_position(const Json& order, const LocalMetaOrderWatch& watch) {
  const Json& data = member_of(order, "data");
  // The position's ticket is preferred and the order's is the stand-by: {"position": 0, "order":
  // 812} looks for 812. With neither there is nothing to search for, and the watch ends without a
  // message.
  long long ticket = to_int(member_of(data, "position")).value_or(0);
  if (ticket <= 0) ticket = to_int(member_of(data, "order")).value_or(0);
  if (ticket <= 0) return;
  // An order without an account id gives 0, which order_account_selected() accepts for whichever
  // Darid-Izor account is selected.
  const long long account_id = to_int(member_of(order, "account_id")).value_or(0);
  look_for_order_position(account_id, ticket, watch, LOCAL_META_ORDER_POSITION_GRACE_MS);
}

// Looked for all through the grace, not only at its end: a position listed
// and then closed in it (by the user, its stop or target, at the terminal)
// was opened, and is no reason to warn.
void DaridIzorContext::look_for_order_position(long long account_id, long long ticket,
                                               const LocalMetaOrderWatch& watch, int left_ms) {
  // Leaving the account and finding the position both end the search silently.
  if (!order_account_selected(account_id) || order_position_listed(ticket, watch)) return;
  if (left_ms <= 0) return look_for_order_position_deals(account_id, ticket, watch);
  // The last wait is shortened to what is left, so the time lands on exactly 0: 20,000 ms in steps
  // of 250 gives 80 waits, and then the deals are read.
  const int step = std::min(left_ms, LOCAL_META_ORDER_POSITION_LOOK_MS);
  Scheduler& scheduler = deps_.scheduler ? *deps_.scheduler : qt_scheduler();
  (void)scheduler.single_shot(step, &context_, [this, account_id, ticket, watch, left = left_ms - step] {
    look_for_order_position(account_id, ticket, watch, left);
  });
}

// Once the account is left its positions are no longer listed at all.
bool DaridIzorContext::order_account_selected(long long account_id) const {
  const SelectedTradeAccount selected = selection();
  // Both the selection and the installed session must be of this kind, since the two can disagree.
  if (!selected.is_local_meta() || !_is_local_meta_trade_context()) return false;
  return account_id <= 0 || selected.local_account_id == account_id;
}

bool DaridIzorContext::order_position_listed(long long ticket, const LocalMetaOrderWatch& watch) const {
  const std::string symbol = to_upper(trim(watch.symbol));
  // Holding the snapshot in a local keeps the rows in place for the whole loop.
  const JsonSnapshot rows = deps_.accounts.live_trade_lists().positions();
  for (const Json& row : *rows) {
    if (!row.is_object()) continue;
    if (position_ticket(row) == ticket || to_int(member_of(row, "identifier")).value_or(0) == ticket)
      return true;
    // On a netting account the deal joins the symbol's position, which keeps its own ticket.
    const std::string listed = to_upper(trim(text_of(row, "symbol")));
    // A prefix match, because brokers add suffixes: an order for "EURUSD" is met by a listed
    // "EURUSD.m", whatever ticket that row carries. A blank symbol would match every row, so it is
    // ruled out first.
    if (!symbol.empty() && listed.rfind(symbol, 0) == 0) return true;
  }
  return false;
}

// A position opened and closed between two polls of the positions is never
// listed; its exit deal tells that it was opened. Deals are read off the GUI
// thread; when they cannot be read the warning stands.
void DaridIzorContext::look_for_order_position_deals(long long account_id, long long ticket,
                                                     const LocalMetaOrderWatch& watch) {
  std::shared_ptr<const TradeEngine> engine = _local_meta_trade_engine(account_id);
  if (!engine) return warn_order_position_missing(account_id, ticket, watch);
  // Worked out here because it reads the accounts, which belong to the GUI thread; the worker gets
  // only finished values and its own share of the engine.
  const TradeConnectionContext connection = _local_meta_trade_context(std::nullopt, account_id);
  // Deal times are the broker's; two days either side covers any offset and the grace.
  const long long now_s = clock().wall_ms() / 1000;
  // The span is 172,800 seconds each way: at 1,700,000,000 it runs from 1,699,827,200 to
  // 1,700,172,800.
  const long long from_s = now_s - kOrderDealsSpanS, to_s = now_s + kOrderDealsSpanS;
  const std::string symbol = to_upper(trim(watch.symbol));
  run_off_thread(
      &context_, "DaridIzorContext.look_for_order_position_deals",
      [engine, connection, from_s, to_s, symbol] {
        return engine->get_history(from_s, to_s, symbol, connection);
      },
      [this, account_id, ticket, watch](const TradeEngineResult& deals) {
        // The account may have been changed while the deals were being read; the answer then no
        // longer concerns the user and is dropped.
        if (!order_account_selected(account_id)) return;
        if (deals.ok && closed_by_a_deal(deals.data, ticket)) {
          trace("async_order_position_closed_unlisted", Json{{"ticket", ticket}, {"account_id", account_id}});
          return;
        }
        warn_order_position_missing(account_id, ticket, watch);
      });
}

void DaridIzorContext::warn_order_position_missing(long long account_id, long long ticket,
                                                   const LocalMetaOrderWatch& watch) {
  const std::string symbol = to_upper(trim(watch.symbol));
  // Blank parts and a zero volume are left out. Side "buy", volume 0.1 and symbol "eurusd" give
  // "BUY 0.1 EURUSD was accepted by MetaTrader, ...". A blank side leaves a leading space, which
  // the trim below removes.
  std::string what = to_upper(trim(watch.side));
  if (watch.volume > 0) what += " " + format_g(watch.volume);
  if (!symbol.empty()) what += " " + symbol;
  const std::string message =
      trim(what) +
      " was accepted by MetaTrader, but it lists no position for it (ticket=" + std::to_string(ticket) + ").";
  trace("async_order_position_missing",
        Json{{"ticket", ticket}, {"account_id", account_id}, {"symbol", symbol}, {"message", message}});
  status(message, 15000);
}

Json DaridIzorContext::_local_meta_position_time_for_chart(const Json& time_value,
                                                           const std::string& account_key) const {
  const long long seconds = _coerce_trade_timestamp_seconds(time_value);
  // A time that cannot be read, or is not above zero, gives a fixed record with basis "unknown",
  // so it is never shifted by a broker offset into a date that looks real.
  if (seconds <= 0) {
    return Json{
        {"chart_time", 0}, {"raw_time", 0}, {"offset_sec", 0}, {"basis", "unknown"}, {"converted", false}};
  }
  // An account with no remembered time context passes an empty object here.
  return position_time_for_chart(Json(seconds), broker_time_context_for(account_key));
}

}  // namespace vantrel
