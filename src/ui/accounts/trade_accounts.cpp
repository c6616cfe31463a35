/*
 * Joins the parts that deal with the selected trade account and answers for them to the engines,
 * the order code and the window. Selecting an account leaves the local runtime, sets the
 * selection, resets or sets the session, and then brings the statuses, symbols, title, history and
 * menu marks in line. The effective selection and the persisted one are separate records: a
 * requested account can be stored and marked while another is still in force. Symbol names are
 * resolved from a snapshot of the account's mapping or exact names. Collaborators such as the
 * monitor, history, lifecycle and status bar may be absent, and the methods then skip them or
 * return a default.
 */
#include "ui/accounts/trade_accounts.h"

#include <QPointer>
#include <QRecursiveMutex>
#include <QStatusBar>
#include <QString>
#include <QTimer>

#include <algorithm>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_runtime.h"
#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/position_display.h"
#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "trading/backends/base.h"
#include "trading/demo_engine.h"
#include "trading/engines/base.h"
#include "trading/engines/factory.h"
#include "trading/ports/local_meta_bridge.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/live_feed_texts.h"
#include "ui/chart_panel/primary_chart_symbol.h"
#include "ui/common/account_symbol_scopes.h"
#include "ui/common/command_menus.h"
#include "ui/common/command_table.h"
#include "ui/common/connection_indicators.h"
#include "ui/history/trade_history_feature.h"
#include "ui/positions/positions_monitor.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

namespace trade_accounts_cpp {

constexpr int GATE_NOTICE_MS = 9000;
constexpr int DEMO_LOADED_MS = 3500;
// Both loading signals of the demo selection carry this owner, so the one that hides names the one
// that shows.
constexpr const char* ACCOUNT_LOADING_OWNER = "trade_account:account";
constexpr const char* LOCAL_META_CONNECTING_MESSAGE =
    "Darid-Izor is still connecting. Trading stays blocked until the connection succeeds.";
constexpr const char* LOCAL_META_NOT_CONNECTED_MESSAGE =
    "Darid-Izor is not connected. Select the Darid-Izor account in Accounts to retry; trading is blocked "
    "until "
    "it connects.";

// Each default stands in for a key the values lack. Delays, counts and pulses default to null and
// not 0, which keeps "no measurement" apart from a measured zero.
live_feed_texts::GatewayMonitorStatus monitor_status_of(const Json& v) {
  live_feed_texts::GatewayMonitorStatus s;
  s.stream_line = v.value("stream_line", Json("BK"));
  s.command_line = v.value("command_line", Json("BK"));
  s.session = v.value("session", Json("Dead"));
  s.session_note = v.value("session_note", Json(""));
  s.session_danger = v.value("session_danger", false);
  s.stream_event_delay_ms = v.value("stream_event_delay_ms", Json());
  s.stream_event_count = v.value("stream_event_count", Json());
  s.stream_event_pulse = v.value("stream_event_pulse", Json());
  s.position_event_delay_ms = v.value("position_event_delay_ms", Json());
  s.position_event_count = v.value("position_event_count", Json());
  s.position_event_pulse = v.value("position_event_pulse", Json());
  s.snap_delay_ms = v.value("snap_delay_ms", Json());
  s.snapshot_count = v.value("snapshot_count", Json());
  s.snapshot_pulse = v.value("snapshot_pulse", Json());
  s.common_delay_ms = v.value("common_delay_ms", Json());
  s.common_count = v.value("common_count", Json());
  s.common_pulse = v.value("common_pulse", Json());
  s.command_api_ack_delay_ms = v.value("command_api_ack_delay_ms", Json());
  s.command_api_ack_count = v.value("command_api_ack_count", Json());
  s.command_api_ack_pulse = v.value("command_api_ack_pulse", Json());
  s.command_first_response_delay_ms = v.value("command_first_response_delay_ms", Json());
  s.command_first_response_count = v.value("command_first_response_count", Json());
  s.command_first_response_pulse = v.value("command_first_response_pulse", Json());
  s.broker_offset_text = v.value("broker_offset_text", Json("missing"));
  s.broker_time_text = v.value("broker_time_text", Json("-"));
  s.broker_utc_text = v.value("broker_utc_text", Json("-"));
  s.broker_time_missing = v.value("broker_time_missing", false);
  s.error_message = v.value("error_message", Json(""));
  s.visible = v.value("visible", true);
  return s;
}

// The dialog marks the persisted account when it opens on that account's
// section, or on a section that names no kind.
bool section_preselects(const std::string& section, const SelectedTradeAccount& persisted) {
  if (section == "demo") return persisted.is_demo();
  if (section == "remote") return persisted.is_remote();
  if (section == "broker") return persisted.is_broker();
  if (section == "darid-izor") return persisted.is_local_meta();
  if (section == "ruvo") return persisted.is_ruvo();
  return true;
}

}  // namespace trade_accounts_cpp

using namespace trade_accounts_cpp;

// The initialisers read d_ and not deps, which has been moved from by then. In the body the order
// matters: selection_ keeps a reference to *connection_, so the connection is made first, and it
// is told of its runtime only once selection_ exists.
TradeAccounts::TradeAccounts(Dependencies deps)
    : d_(std::move(deps)),
      records_(d_.records),
      symbol_maps_(d_.store),
      reconnect_lock_(std::make_shared<QRecursiveMutex>()),
      store_(d_.store) {
  connection_ = std::make_unique<AccountConnection>();
  selection_ = std::make_unique<TradeAccountSelection>(TradeAccountSelection::Dependencies{
      store_, *connection_, *this, TradeAccountSelection::Records{records_.selected, records_.persisted}});
  connection_->set_runtime(selection_.get());
  BrokerGatewayReconnectState::Hooks hooks;
  // Trade workers report failures too: the monitor and the retry timer
  // always run on the GUI thread, and only while the window lives.
  QPointer<QWidget> guard(&d_.owner);
  // The guard is tested when the hook is called and again when the posted call runs, because the
  // window may go in between. The status is captured by value, since a call from a worker thread
  // runs after the hook has returned.
  hooks.show_monitor = [this, guard](const Json& status) {
    if (!guard) return;
    QMetaObject::invokeMethod(guard.data(), [this, guard, status] {
      if (guard) _set_broker_gateway_monitor_panels(status, true);
    });
  };
  // The window owns the family: while it lives, so does this.
  hooks.schedule_poll = [this, guard](qint64 delay_ms) {
    if (!guard) return;
    QMetaObject::invokeMethod(guard.data(), [this, guard, delay_ms] {
      if (!guard) return;
      // The delay is held between 0 and 24 hours, which is 86,400,000 ms and fits an int. A
      // negative delay, say -50, therefore polls as soon as the event loop runs, and a huge one
      // can't overflow the cast.
      QTimer::singleShot(static_cast<int>(std::clamp<qint64>(delay_ms, 0, 24LL * 3600 * 1000)), guard.data(),
                         [this, guard] {
                           // The monitor is looked up when the timer fires and not when it is set,
                           // so one attached in the meantime is used and an absent one is skipped.
                           if (guard && monitor_) monitor_->schedule_live_trades_poll(false);
                         });
    });
  };
  hooks.last_checked_at = [this](long long account_id) {
    return _broker_gateway_account_last_checked_at(account_id);
  };
  reconnect_ = std::make_unique<BrokerGatewayReconnectState>(d_.clock, std::move(hooks));
  // This object fills three roles for the runner: the gateway, the source of symbols on the GUI
  // side and the account. It must therefore outlive the runner, which it does as the owner.
  commands_ = std::make_unique<RelayCommandRunner>(RelayCommandRunner::Dependencies{.store = store_,
                                                                                   .connection = *connection_,
                                                                                   .live_lists = live_lists_,
                                                                                   .gateway = *this,
                                                                                   .symbol_maps = symbol_maps_,
                                                                                   .gui_symbols = this,
                                                                                   .account = this});
  // Needs commands_ in place, so it can't move above the line that creates the runner.
  commands_->set_broker_gateway_recovery(make_window_gateway_recovery(*this));
  CommandMenus& menus = d_.menus;
  menus.bind(CommandId::SelectDataOnly, &d_.owner, [this] { _select_trade_account_vantrel(); });
  for (const auto& [id, section] :
       {std::pair{CommandId::OpenDemoAccounts, "demo"}, std::pair{CommandId::OpenRemoteAccounts, "remote"},
        std::pair{CommandId::OpenBrokerAccounts, "broker"},
        std::pair{CommandId::OpenDaridIzorAccounts, "darid-izor"}}) {
    // The init capture copies the pointer to the section's literal, which lives as long as the
    // program. A reference to the loop's pair would dangle by the time a command is triggered.
    menus.bind(id, &d_.owner, [this, section = section] { _open_trade_accounts_manager(section); });
  }
}

// Defaulted here and not in the class, where the types behind the owning pointers are complete, as
// deleting them requires.
TradeAccounts::~TradeAccounts() = default;

const TradeConnection& TradeAccounts::connection() const {
  return *connection_;
}

// Takes the connection's copy, unlike _selected_trade_account_ref, which may replace an empty
// selection and rebuild the runtime. Asking here changes nothing.
SelectedTradeAccount TradeAccounts::selection_copy() const {
  return connection_->selection();
}

bool TradeAccounts::broker_gateway_error_needs_reconnect(const std::string& error) const {
  return _broker_gateway_error_needs_reconnect(error);
}

std::string TradeAccounts::primary_chart_symbol() const {
  // The qualified name reaches the free function; without it the call would find this member.
  return vantrel::primary_chart_symbol(d_.panels, d_.menus.single_symbol_combo());
}

// The mutex is recursive, so a thread that already holds it may lock it again in a nested call.
// Each lock still needs its own unlock.
QRecursiveMutex& TradeAccounts::_broker_gateway_reconnect_lock() const {
  return *reconnect_lock_;
}

// ---- what the engines ask

TradeConnectionContext TradeAccounts::mt5_proxy_connection() const {
  return connection_->context();
}

// Read from the connection without touching the selection record, in contrast to
// _selected_trade_account_local_id, which goes through the effective selection.
long long TradeAccounts::selected_trade_account_local_id() const {
  return connection_->selected_local_id();
}

Result<std::string> TradeAccounts::resolve_trade_symbol_for_account(const std::string& symbol,
                                                                    long long account_id) const {
  // Order workers come here: the caches answer under their own lock, and a
  // Darid-Izor account's exact spelling needs the GUI thread's sources.
  const SelectedTradeAccount selection = connection_->selection();
  // A given id above 0 wins and otherwise the selection's own id is used. With account 7 selected,
  // an argument of 0 resolves for 7 and an argument of 9 for 9.
  const long long id = account_id > 0 ? account_id : selection.local_account_id;
  AccountSymbolSnapshot account;
  account.account_id = id;
  account.family = selected_mapping_family(selection, account_id);
  // For a Darid-Izor account, or without a usable id, the mapping stays empty and the resolver
  // works from the symbol and the family alone.
  if (account.family != "darid-izor" && id > 0) account.mapping = symbol_maps_.family_map(account.family, id);
  return Result<std::string>::success(resolve_trade_symbol(symbol, account));
}

// ---- selection records and runtime

void TradeAccounts::build_initial_runtime() {
  selection_->build_initial_runtime();
}

SelectedTradeAccount TradeAccounts::_selected_trade_account_ref() {
  return selection_->effective();
}

std::shared_ptr<const TradeEngine> TradeAccounts::_selected_trade_engine() {
  return selection_->engine();
}

std::shared_ptr<const TradingBackend> TradeAccounts::trading_backend() const {
  return selection_->backend();
}

SelectedTradeAccount TradeAccounts::_set_selected_trade_account_state(std::string_view key, bool persist) {
  return selection_->set_selected(key, persist);
}

// Only the stored selection moves, yet the menu and dock mark the requested key at once. The
// effective selection stays on its account until set_selected changes it.
SelectedTradeAccount TradeAccounts::_set_requested_trade_account_state(std::string_view key) {
  const SelectedTradeAccount selection = selection_->set_requested(key);
  _sync_selection_ui(selection.key);
  return selection;
}

void TradeAccounts::_sync_selection_ui(const std::string& key) {
  // The accounts menu and dock mark the selection by key.
  _sync_trade_accounts_menu_checks(key);
  emit selection_shown(key);
}

void TradeAccounts::set_session(Json session, std::string host, int port, long long account_id) {
  connection_->set_session(std::move(session), std::move(host), port, account_id);
}

Json TradeAccounts::_mt5_proxy_session() const {
  return connection_->session_value();
}

std::string TradeAccounts::_mt5_proxy_host() const {
  return connection_->raw_host();
}

int TradeAccounts::_mt5_proxy_port() const {
  return connection_->raw_port();
}

std::shared_ptr<const TradeEngine> TradeAccounts::local_meta_trade_engine(long long account_id,
                                                                          const std::string& session) {
  // Given an account id and a session, the context's engine reads nothing of the GUI thread's.
  const DaridIzorContext* context = darid_izor_context_.load();
  if (!context) return nullptr;
  return context->_local_meta_trade_engine(
      account_id, session.empty() ? std::nullopt : std::optional<std::string>(session));
}

// The session handed in is the one judged, in place of the connection's current one, and the
// status message keeps its default duration.
bool TradeAccounts::refuse_without_session(long long account_id, const std::string& session) {
  return _reject_remote_trade_without_mt5(account_id, session);
}

// Runs the step inside capture and reduces the result to whether it succeeded. The name only
// labels the step, as in "TradeAccounts._select_trade_account_by_key".
bool TradeAccounts::guarded(const std::string& name, const std::function<void()>& step) {
  return static_cast<bool>(capture("TradeAccounts." + name, step));
}

void TradeAccounts::_show_status_message(const std::string& text, int timeout_ms) {
  emit status_message(QString::fromStdString(text), timeout_ms);
}

// Does nothing while no lifecycle is attached, so the selection paths can call it unconditionally.
void TradeAccounts::_leave_local_meta_runtime(const std::string& reason) {
  if (DaridIzorLifecycle* lifecycle = darid_izor_) lifecycle->_leave_local_meta_runtime(reason);
}

// An absent value leaves that state as it was: passing "connected" for the proxy and nothing for
// mt changes the proxy's state only. Both are then shown together.
void TradeAccounts::set_connection_states(const std::optional<std::string>& proxy,
                                          const std::optional<std::string>& mt) {
  if (proxy) proxy_status_ = *proxy;
  if (mt) mt_status_ = *mt;
  _show_trade_statuses();
}

void TradeAccounts::_show_trade_statuses() {
  // The status bar is built after the selection is restored.
  if (TradeConnectionIndicators* status = status_)
    status->show_trade_connection_states(proxy_status_, mt_status_);
}

void TradeAccounts::_reset_trade_history_runtime_state() {
  if (trade_history_) trade_history_->reset();
}

void TradeAccounts::_refresh_selected_trade_account_symbol_ui() {
  if (symbol_scopes_) symbol_scopes_->apply_active_symbols_to_ui();
}

// ---- selection operations

void TradeAccounts::_select_trade_account_vantrel() {
  // The local runtime is left before the selection changes. This method is also the common
  // fallback: a missing demo number or record, a gate plan that asks for it and a key of no known
  // kind all end here.
  _leave_local_meta_runtime("vantrel_selected");
  (void)_set_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  d_.owner.setWindowTitle(QString::fromUtf8(config::APP_NAME));
  _clear_selected_trade_backend_runtime();
  _refresh_selected_trade_account_symbol_ui();
  if (trade_history_) trade_history_->redraw();
  // Marked last, after the selection, the runtime and the symbols have been brought to data only.
  _sync_selection_ui(std::string(VANTREL_DATA_ONLY_KEY));
}

void TradeAccounts::_select_trade_account_demo(std::string_view account_no_text) {
  const std::string account_no = trim(account_no_text);
  if (account_no.empty()) return _select_trade_account_vantrel();
  // The record is looked up before anything is taken down, so a number without a cached record
  // goes straight to data only and no half-loaded demo account is left behind.
  const std::optional<Json> record = d_.store.get_demo_account_cache(account_no);
  if (!record) return _select_trade_account_vantrel();
  const Json account = *record;

  _leave_local_meta_runtime("demo_selected");
  const std::string label = format_demo_account_label(account);
  emit loading_shown(ACCOUNT_LOADING_OWNER, "Loading Demo account " + account_no + "...");
  const std::string key = make_vantrel_demo_key(Json(account_no));
  (void)_set_selected_trade_account_state(key);
  // The former account's runtime is cleared before the demo session is set. In the reverse order,
  // the clearing could take the new session with it.
  _clear_selected_trade_backend_runtime();
  // The account id is 0 because the demo session is made from the account number and not from a
  // local id.
  set_session(Json(make_demo_session(Json(account_no))), std::string(DEMO_LOCAL_HOST), DEMO_LOCAL_PORT, 0);
  // No connection attempt follows for a demo account, so both states are set to connected directly
  // and no event is awaited.
  proxy_status_ = "connected";
  mt_status_ = "connected";
  _show_trade_statuses();
  _refresh_selected_trade_account_symbol_ui();
  _set_trade_account_window_title(account, "Connected", label, "demo");
  // The monitor and the history start only now, with the selection, the session and the symbols
  // already those of the demo account.
  if (monitor_) monitor_->start_live_trades_monitor();
  if (trade_history_) trade_history_->refresh(true);
  _sync_selection_ui(key);
  emit loading_hidden(ACCOUNT_LOADING_OWNER);
  _show_status_message("Demo account loaded.", DEMO_LOADED_MS);
}

// There is no selection of its own for this kind. A pick through _select_trade_account_by_key
// passes true and opens the manager on the broker section, leaving the selection to the gate and
// the dialog; false falls back to data only.
void TradeAccounts::_select_trade_account_ruvo_placeholder(bool open_manager_if_missing) {
  if (open_manager_if_missing) return _open_trade_accounts_manager("broker");
  _select_trade_account_vantrel();
}

void TradeAccounts::_select_local_meta_account(long long local_id) {
  const long long id = std::max(0LL, local_id);
  // An id that is no whole number above 0 goes on as 0 too: the lifecycle
  // reports it as failed and falls back without forgetting the user's choice.
  hand_local_meta_selection(id);
}

// With a lifecycle attached the id goes to it unchanged, 0 included. Without one, a positive id is
// only stored as requested, since nothing here can connect it, and 0 selects data only.
void TradeAccounts::hand_local_meta_selection(long long id) {
  if (DaridIzorLifecycle* lifecycle = darid_izor_) return lifecycle->_select_local_meta_account(id);
  if (id <= 0) return _select_trade_account_vantrel();
  (void)_set_requested_trade_account_state(make_local_meta_account_key(id));
}

bool TradeAccounts::local_meta_runtime_accepting() const {
  const DaridIzorLifecycle* lifecycle = darid_izor_;
  return lifecycle && lifecycle->runtime_accepting();
}

// Without a lifecycle the answer is "idle". That is neither "connected" nor one of the failure
// states tested below, so trading is refused and the general unavailable text is used.
std::string TradeAccounts::local_meta_connection_state() const {
  const DaridIzorLifecycle* lifecycle = darid_izor_;
  return lifecycle ? lifecycle->connection_state() : std::string("idle");
}

// The parsed kind decides the path, and each path takes the number its kind carries: the account
// number for demo, the local id for the others. A key that matches none of them, data only
// included, ends in the last line.
void TradeAccounts::_select_trade_account_by_key(std::string_view key) {
  const SelectedTradeAccount parsed = parse_selected_trade_account_state(key);
  if (parsed.is_demo()) return _select_trade_account_demo(parsed.account_no);
  if (parsed.is_remote()) return _select_trade_account(parsed.local_account_id);
  if (parsed.is_broker()) return _select_broker_account(parsed.local_account_id);
  if (parsed.is_local_meta()) return _select_local_meta_account(parsed.local_account_id);
  if (parsed.is_ruvo()) return _select_trade_account_ruvo_placeholder(true);
  _select_trade_account_vantrel();
}

void TradeAccounts::_open_trade_accounts_manager(std::string_view section_text) {
  std::string section = to_lower(trim(section_text));
  // A blank section opens the remote one. The name is trimmed and lower-cased first because the
  // gate plan and section_preselects compare plain words: " Demo " becomes "demo".
  if (section.empty()) section = "remote";
  const TradeAccountGateFlags gate = _trade_account_release_gate_flags();
  // The gate is asked before a dialog is built. A refusal may already have switched to data only
  // and shown its notice, so there is nothing left to do here.
  if (!_apply_trade_account_gate_plan(trade_accounts_manager_open_plan(section, gate))) return;
  TradeAccountsDialogOptions options;
  options.initial_section = section;
  options.disable_remote_broker_accounts = gate.remote_broker_disabled;
  std::unique_ptr<TradeAccountsManagerDialog> dialog = dialog_factory_ ? dialog_factory_(options) : nullptr;
  // With no factory, or one that yields nothing, the method stops here, and
  // trade_accounts_dialog_closed isn't emitted for a dialog that never opened.
  if (!dialog) return;
  const SelectedTradeAccount persisted = _get_selected_trade_account_state();
  // The stored account is marked, not the effective one, so an account still waiting to connect
  // appears as the user's choice. Opening "demo" while a broker account is stored marks nothing.
  if (section_preselects(section, persisted)) dialog->set_current_selection_key(persisted.key);
  // The dialog runs modal inside this call, so the window outlives its callbacks.
  dialog->on_accounts_changed([this] { _refresh_trade_accounts_menu(false); });
  dialog->on_selection_requested([this](const std::string& key) {
    // Capturing key by reference holds because guarded runs the step before it returns; a step
    // kept for later would need a copy.
    guarded("_select_trade_account_by_key", [this, &key] { _select_trade_account_by_key(key); });
  });
  dialog->run_modal();
  // Refreshed once more after the dialog closes, so the menu and dock also show changes that came
  // without the callback. The signal follows, and its listeners see the rebuilt menu.
  _refresh_trade_accounts_menu(false);
  emit trade_accounts_dialog_closed();
}

SelectedTradeAccount TradeAccounts::_get_selected_trade_account_state() {
  // Not a pure read: a stored key that isn't in its normal form is written back.
  return selection_->stored();
}

// ---- release gate

TradeAccountGateFlags TradeAccounts::_trade_account_release_gate_flags() const {
  return selection_->gate_flags();
}

// An allowed plan changes nothing. A refused one falls back first and then gives its notice, each
// only if the plan asks for it, and the false result tells the caller to stop.
bool TradeAccounts::_apply_trade_account_gate_plan(const TradeAccountGatePlan& plan) {
  if (plan.allowed) return true;
  if (plan.fallback_to_vantrel) _select_trade_account_vantrel();
  if (!plan.notify.empty()) _notify_trade_account_gate(plan.notify);
  return false;
}

// Reasons are compared trimmed and in lower case. One that matches neither word shows nothing.
void TradeAccounts::_notify_trade_account_gate(std::string_view reason) {
  const std::string word = to_lower(trim(reason));
  if (word == "remote_broker_disabled")
    _show_status_message(REMOTE_BROKER_DISABLED_MESSAGE, GATE_NOTICE_MS);
  else if (word == "remote_under_development")
    _show_status_message(REMOTE_UNDER_DEVELOPMENT_MESSAGE, GATE_NOTICE_MS);
}

// ---- questions

bool TradeAccounts::_selected_trade_account_can_trade() {
  // Asked first because it may replace an empty selection and rebuild the runtime; the backend
  // read below then belongs to the selection being judged.
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  // Stays empty when there is no backend, which lets the policy tell "no answer" from a backend
  // that says no.
  std::optional<bool> backend_answer;
  if (const std::shared_ptr<const TradingBackend> backend = selection_->backend()) backend_answer = backend->can_trade();
  // A Darid-Izor selection has to pass three tests before the general policy is asked: the
  // lifecycle is connected, the session is text the bridge recognises, and the runtime accepts
  // work. Failing one of them is enough to refuse.
  if (selection.is_local_meta()) {
    if (local_meta_connection_state() != "connected") return false;
    const Json session = _mt5_proxy_session();
    if (!session.is_string() || !local_meta_bridge()->is_local_meta_session(session.get<std::string>()))
      return false;
    if (!local_meta_runtime_accepting()) return false;
  }
  return trade_account_can_trade(selection, backend_answer, _trade_account_release_gate_flags());
}

// Looks under the persisted account's id, written as text, so id 7 is found under "7". A failed
// connection can leave that account stored but not in force, which is why the effective selection
// isn't used.
std::string TradeAccounts::local_meta_last_error() const {
  const long long id = records_.persisted.local_account_id;
  const DaridIzorLifecycle* lifecycle = darid_izor_;
  if (!lifecycle) return {};
  const Json& overrides = lifecycle->status_overrides();
  const auto it = overrides.find(std::to_string(id));
  if (it == overrides.end() || !it->is_object()) return {};
  return trim(to_text(it->value("last_error", Json(""))));
}

std::string TradeAccounts::_selected_trade_account_unavailable_message() {
  // The stored account is examined before the effective one. While a Darid-Izor account is
  // connecting, data only may still be in force, and a message about that would hide what the user
  // is waiting for.
  if (records_.persisted.is_local_meta()) {
    const std::string state = local_meta_connection_state();
    if (state == "connecting") return LOCAL_META_CONNECTING_MESSAGE;
    // Only these four states count as a failed attempt. Others, such as "idle" or "connected",
    // fall through to the general text for the effective selection.
    if (state == "busy" || state == "failed" || state == "cancelled" || state == "timed_out") {
      const std::string error = local_meta_last_error();
      return error.empty() ? std::string(LOCAL_META_NOT_CONNECTED_MESSAGE)
                           : std::string(LOCAL_META_NOT_CONNECTED_MESSAGE) + " Details: " + error;
    }
  }
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  return selected_trade_account_unavailable_message(selection, _trade_account_release_gate_flags());
}

bool TradeAccounts::_selected_trade_account_can_trade_symbol(std::string_view symbol_text) {
  // Upper case puts the symbol in the form the lists are searched in. An empty symbol is refused
  // before the account is asked.
  const std::string symbol = to_upper(trim(symbol_text));
  if (symbol.empty() || !_selected_trade_account_can_trade()) return false;
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  if (selection.is_demo()) {
    const std::vector<std::string> tradable = normalized_symbol_list(demo_symbols_list());
    return std::find(tradable.begin(), tradable.end(), symbol) != tradable.end();
  }
  if (selection.is_remote() || selection.is_broker() || selection.is_local_meta()) {
    const std::vector<std::string> cached =
        normalized_symbol_list(cached_symbols(selection.local_account_id));
    // An empty list means the account's symbols aren't known yet, not that it has none, so the
    // symbol isn't refused on that ground.
    if (cached.empty()) return true;
    if (std::find(cached.begin(), cached.end(), symbol) != cached.end()) return true;
    // A second chance through the mapping: if EURUSD isn't listed but resolves to EURUSD.x, the
    // upper-cased EURUSD.X is looked for instead. An empty resolution counts as not tradable.
    const std::string broker =
        to_upper(_resolve_trade_symbol_for_account(symbol, selection.local_account_id));
    return !broker.empty() && std::find(cached.begin(), cached.end(), broker) != cached.end();
  }
  // Other kinds of selection, data only among them, have no symbol to trade here.
  return false;
}

// Chooses the wording only and doesn't test the symbol, so it is meant to follow a refusal. With
// an empty symbol the text is about the account.
std::string TradeAccounts::_selected_trade_account_symbol_unavailable_message(std::string_view symbol_text) {
  const std::string symbol = to_upper(trim(symbol_text));
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  if (!symbol.empty() && selection.is_demo()) {
    // With an empty demo list, no symbol could pass, so the text names the catalog as the cause
    // and not the symbol.
    if (demo_symbols_list().empty()) return std::string(DEMO_CATALOG_SYNC_ERROR);
    return symbol + " is not tradable on the selected Vantrel Demo account.";
  }
  if (!symbol.empty() && (selection.is_remote() || selection.is_broker() || selection.is_local_meta()))
    return symbol + " is not tradable on the selected trading account.";
  return _selected_trade_account_unavailable_message();
}

bool TradeAccounts::_selected_trade_account_requires_proxy() {
  return selection_->requires_proxy();
}

long long TradeAccounts::_selected_trade_account_local_id() {
  return selection_->local_id();
}

// The selection is asked for its effect alone: an empty one becomes data only and reaches the
// connection before the connection answers.
bool TradeAccounts::_selected_trade_account_is_proxy_connected() {
  (void)_selected_trade_account_ref();
  return connection_->connected();
}

// ---- symbol mappings

long long TradeAccounts::_selected_remote_symbol_mapping_account_id() {
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  return selected_remote_symbol_mapping_account_id(selection);
}

// A negative id is passed on as 0, so the choice of family sees either a real id or none.
std::string TradeAccounts::_selected_mapping_family(long long account_id) {
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  return selected_mapping_family(selection, std::max(0LL, account_id));
}

SymbolMap TradeAccounts::_get_remote_account_symbol_map(long long account_id) {
  return symbol_maps_.family_map("remote", account_id);
}

SymbolMap TradeAccounts::_get_broker_account_symbol_map(long long account_id) {
  return symbol_maps_.family_map("broker", account_id);
}

SymbolMap TradeAccounts::_get_local_meta_account_symbol_map(long long account_id) {
  return symbol_maps_.family_map("darid-izor", account_id);
}

// An empty family means the one that fits the selection and the id. Darid-Izor gets an empty map,
// as its symbols are matched by exact spelling through _local_meta_symbol_sources.
SymbolMap TradeAccounts::_get_account_symbol_map(long long account_id, std::string_view family) {
  const std::string name =
      family.empty() ? _selected_mapping_family(account_id) : normalized_mapping_family(family);
  if (name == "darid-izor") return {};
  return symbol_maps_.family_map(name, account_id);
}

std::string TradeAccounts::_get_account_broker_symbol_mapping(long long account_id,
                                                              std::string_view system_symbol,
                                                              std::string_view family) {
  return to_upper(mapped_broker_symbol(_get_account_symbol_map(account_id, family), system_symbol));
}

// An empty family is filled in by the same rule as in _get_account_symbol_map.
std::string TradeAccounts::_set_account_broker_symbol_mapping(long long account_id,
                                                              std::string_view system_symbol,
                                                              std::string_view broker_symbol,
                                                              std::string_view family) {
  const std::string name =
      family.empty() ? _selected_mapping_family(account_id) : normalized_mapping_family(family);
  return symbol_maps_.set_mapping(account_id, system_symbol, broker_symbol, name);
}

// Also empty while no symbol scopes are attached, which _selected_trade_account_can_trade_symbol
// reads as "not known" and lets the symbol through.
std::vector<std::string> TradeAccounts::cached_symbols(long long account_id) const {
  if (!symbol_scopes_) return {};
  return symbol_scopes_->store_scopes().cached_symbols_for_account(account_id);
}

// Collects the places an exact symbol spelling can come from: the live feed's metadata, the cached
// metadata and the cached symbol list. It reads the GUI thread's objects, so workers go through
// resolve_trade_symbol_for_account instead.
LocalMetaSymbolSources TradeAccounts::_local_meta_symbol_sources(long long account_id) {
  Json feed_metadata = Json::object();
  long long feed_account = 0;
  if (const DaridIzorContext* darid_izor = darid_izor_context_.load()) {
    const Json context = darid_izor->_local_meta_chart_feed_context();
    if (context.is_object() && context.value("active", Json(false)) == Json(true))
      feed_account = to_int_or(context.value("account_id", Json()), 0);
    // The feed's metadata is taken only when the feed runs for this very account. With the feed on
    // account 3, a question about account 5 relies on the caches, so one account's spellings don't
    // reach another.
    if (feed_account == account_id) feed_metadata = darid_izor->feed_symbol_metadata();
  }
  // Without a positive id there is no scope to name, and both caches are left unread.
  const std::string scope = account_id > 0 ? make_local_meta_account_key(account_id) : std::string();
  Json cached_metadata = Json::object();
  if (!scope.empty()) cached_metadata = d_.metadata_cache.rows_for_scope(scope);
  std::vector<std::string> cached;
  if (account_id > 0) cached = cached_symbols(account_id);
  return local_meta_symbol_sources(account_id, feed_account, feed_metadata, cached_metadata,
                                   std::move(cached));
}

std::string TradeAccounts::_local_meta_exact_symbol_for_account(std::string_view symbol,
                                                                long long account_id) {
  if (trim(symbol).empty()) return {};
  return local_meta_exact_symbol(symbol, _local_meta_symbol_sources(std::max(0LL, account_id)));
}

// Fills in either the exact names or the mapping, depending on the family. An id of 0 or less is
// replaced by the selection's mapping account; if that gives none either, the snapshot comes back
// without family or names.
AccountSymbolSnapshot TradeAccounts::symbol_snapshot(long long account_id_in) {
  AccountSymbolSnapshot account;
  long long id = std::max(0LL, account_id_in);
  if (id <= 0) id = _selected_remote_symbol_mapping_account_id();
  account.account_id = id;
  if (id <= 0) return account;
  account.family = _selected_mapping_family(id);
  if (account.family == "darid-izor") {
    account.local_meta = _local_meta_symbol_sources(id);
  } else {
    account.mapping = symbol_maps_.family_map(account.family, id);
  }
  return account;
}

// Gathers on the GUI thread what a pass over the trade rows needs, as one value, so the pass
// doesn't have to come back to the selection, the session or the symbol caches.
TradeRowsPassInputs TradeAccounts::trade_rows_pass_inputs(long long account_id) {
  TradeRowsPassInputs inputs;
  inputs.account_id = account_id;
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  const Json session = _mt5_proxy_session();
  const std::string session_text = session.is_string() ? session.get<std::string>() : std::string();
  // Either sign is enough, the selection or the session, because the two can differ while an
  // account is being changed.
  const bool local_meta_context =
      selection.is_local_meta() || local_meta_bridge()->is_local_meta_session(session_text);
  inputs.local_meta_symbols =
      _selected_mapping_family(inputs.account_id) == "darid-izor" || local_meta_context;
  inputs.local_meta_context = local_meta_context;
  inputs.broker_gateway_session = is_broker_gateway_session(session_text);
  inputs.symbols = symbol_snapshot(inputs.account_id);
  // The snapshot holds exact names only for the darid-izor family. When the session or selection
  // alone makes this a Darid-Izor pass, they are added here beside the mapping.
  if (inputs.local_meta_symbols && inputs.symbols.family != "darid-izor") {
    inputs.symbols.local_meta = _local_meta_symbol_sources(inputs.account_id);
  }
  // Dereferenced to copy the list, so a later update of the live lists doesn't alter what this
  // pass compares with.
  inputs.previous_positions = *live_lists_.positions();
  if (broker_time_) {
    // If the monitor's account key can't be had, the converter is asked for with an empty key and
    // the pass still goes on.
    const Result<std::string> monitor = positions_monitor_account_key(monitor_);
    inputs.broker_time_to_utc = broker_time_->to_utc_for_pass(monitor.ok ? monitor.data : std::string());
  }
  return inputs;
}

Json TradeAccounts::_broker_sanitize_live_positions_for_display(const Json& rows, const Json& account_key) {
  const SelectedTradeAccount selection = _selected_trade_account_ref();
  const Json session = _mt5_proxy_session();
  const std::string text = session.is_string() ? session.get<std::string>() : std::string();
  // One sign is enough for the rows to count as being in broker time: the kind of selection, the
  // kind of session or the given account key. The key matters for rows of an account that is not
  // the selected one.
  const bool broker_time =
      selection.is_broker() || selection.is_local_meta() || is_broker_gateway_session(text) ||
      local_meta_bridge()->is_local_meta_session(text) || is_local_meta_account_key(account_key);
  const std::string key = account_key.is_string() ? account_key.get<std::string>() : std::string();
  // Stays empty when the rows aren't in broker time or no time source is attached, and is passed
  // on in that state.
  BrokerTimeToUtc to_utc;
  if (broker_time_ && broker_time) to_utc = broker_time_->to_utc_for_pass(key);
  return broker_sanitize_live_positions_for_display(rows, broker_time, to_utc);
}

// The GUI thread's counterpart of resolve_trade_symbol_for_account. Its snapshot includes a
// Darid-Izor account's exact names, which the worker's version leaves out.
std::string TradeAccounts::_resolve_trade_symbol_for_account(std::string_view symbol, long long account_id) {
  return resolve_trade_symbol(symbol, symbol_snapshot(account_id));
}

// The opposite direction, from the broker's name to the system's, using the same kind of snapshot,
// so both directions rest on the same mapping.
std::string TradeAccounts::_resolve_system_symbol_for_account(std::string_view broker_symbol,
                                                              long long account_id) {
  return resolve_system_symbol(broker_symbol, symbol_snapshot(account_id));
}

// ---- broker-gateway monitor and reconnect record

void TradeAccounts::_set_broker_gateway_monitor_panels(const Json& status, bool visible) {
  Json context;
  if (broker_time_) context = broker_time_->current();
  const Json values = broker_gateway_monitor_values(status, context, visible);
  const live_feed_texts::GatewayMonitorStatus shown = monitor_status_of(values);
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    panel->set_broker_gateway_monitor_status(shown);
  }
}

// A status that isn't an object is replaced by a failure record, so callers can read fields
// without testing the type first.
Json TradeAccounts::_broker_gateway_current_status(std::string_view session_key) const {
  const Json status = broker_gateway_connection_status(session_key);
  if (status.is_object()) return status;
  return broker_gateway_status_read_failure("status read failed");
}

void TradeAccounts::_clear_broker_gateway_monitor_panels() {
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    panel->clear_broker_gateway_monitor_status();
  }
}

// This and the methods down to _broker_gateway_auth_reconnect_blocked pass straight to reconnect_,
// which holds the attempts and the blocks. It reaches back to the panels and the poll timer
// through the hooks set in the constructor.
Json TradeAccounts::_broker_gateway_recovery_monitor_status(const Json& status) const {
  return reconnect_->recovery_monitor_status(status);
}

void TradeAccounts::_reset_broker_gateway_reconnect_state() {
  reconnect_->reset();
}

void TradeAccounts::_broker_gateway_reconnect_failed(std::string_view error, int attempt, bool silent_retry,
                                                     const Json& status,
                                                     std::optional<qint64> next_delay_ms) {
  reconnect_->reconnect_failed(error, attempt, silent_retry, status, next_delay_ms);
}

void TradeAccounts::_reset_broker_gateway_auth_reject_state(long long account_id) {
  reconnect_->reset_auth_reject(account_id);
}

void TradeAccounts::_block_broker_gateway_auto_reconnect(long long account_id, std::string_view error,
                                                         const Json& status) {
  reconnect_->block_auto_reconnect(account_id, error, status);
}

bool TradeAccounts::_record_broker_gateway_auth_rejected(long long account_id, std::string_view error,
                                                         const Json& status) {
  return reconnect_->record_auth_rejected(account_id, error, status);
}

bool TradeAccounts::_broker_gateway_auth_reconnect_blocked(long long account_id) {
  return reconnect_->auth_reconnect_blocked(account_id);
}

// Reads the account's record from the store, which is separate from the running state in
// reconnect_: resetting that state through _reset_broker_gateway_reconnect_state doesn't go
// through this record.
Json TradeAccounts::_load_broker_gateway_reconnect_state(long long account_id) {
  return load_broker_gateway_reconnect_state(d_.store, account_id);
}

bool TradeAccounts::_remember_broker_gateway_reconnect_state(long long account_id,
                                                             std::string_view session_key) {
  // Any other kind of session is turned away before the store is touched, so it can't overwrite
  // what was remembered for the account.
  if (!is_broker_gateway_session(session_key)) return false;
  const Json metadata = broker_gateway_session_reconnect_metadata(session_key);
  // Stamped with wall time, which still has a meaning after a restart, when the stored record may
  // be read again.
  return remember_broker_gateway_reconnect_state(d_.store, account_id, metadata, d_.clock.wall_ms());
}

void TradeAccounts::_clear_broker_gateway_reconnect_state(long long account_id) {
  (void)clear_broker_gateway_reconnect_state(d_.store, account_id);
}

// Gives 0.0 whenever there is no usable time: an id of 0 or less, no cached row, a row that isn't
// an object, or a value that is no number. The reconnect state gets it through its last_checked_at
// hook.
double TradeAccounts::_broker_gateway_account_last_checked_at(long long account_id) {
  if (account_id <= 0) return 0.0;
  const std::optional<Json> read = d_.store.get_broker_account_cache(account_id);
  if (!read || !read->is_object()) return 0.0;
  return to_number_or(read->value("last_checked_at", Json()), 0.0);
}

}  // namespace vantrel
