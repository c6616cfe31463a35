#pragma once
// The selected trade account of the main window: selecting an account of
// each kind behind the release gate, the questions the trading code asks
// before every order, the per-account symbol mappings, and the
// broker-gateway monitor, connect and reconnect state. It owns the account
// connection, the selection with its runtime and the relay command runner
// (each in its own header here). Everything runs on the GUI thread except
// what the connection, the runner, the reconnect state and the symbol
// snapshot say.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/json.h"
#include "trading/account_selection.h"
#include "trading/ports/trade_gateway.h"
#include "trading/relay/relay_transport.h"
#include "ui/accounts/account_broker_symbols.h"
#include "ui/accounts/broker_symbol_mappings.h"
#include "ui/accounts/trade_account_checks.h"
#include "ui/accounts/trade_account_operations.h"
#include "ui/common/account_symbol_names.h"
#include "ui/common/darid_izor_lifecycle_parts.h"
#include "ui/common/relay_command_runner.h"
#include "ui/positions/positions_account.h"

class QRecursiveMutex;
class QWidget;

namespace vantrel {

struct BrokerGatewaySessionPlan;
struct BrokerGatewaySessionOutcome;

class AccountSymbolScopes;
class BrokerGatewayReconnectState;
class BackgroundThreads;
class CandleStore;
class LocalMetaTradeEngine;
class ChartPanel;
class Clock;
class BrokerTime;
class DaridIzorLifecycle;
class DaridIzorContext;
class CommandMenus;
class TradeConnectionIndicators;
class PositionsMonitor;
class RiskReview;
class SymbolMetadataCache;
class TradeAccountsManagerDialog;
class TradeHistoryFeature;
struct TradeAccountsDialogOptions;
class TradeEngine;
class TradingBackend;
struct TradeHistoryRowTimes;
class TradeConnection;
class AccountConnection;
class TradeAccountSelection;

// Where a remote account's relay is reached, as its cached record gives it.
inline constexpr int RELAY_DEFAULT_PORT = 8900;
// Sent as the password of mt5.connect: the relay uses its terminal's saved login.
inline constexpr const char* RELAY_SAVED_LOGIN_MARKER = "__pqsaved_mtlogins__";
struct TradeRelayEndpoint {
  std::string host;  // relay host or relay URL
  int port = RELAY_DEFAULT_PORT;
  std::string token;
  std::string login;
  std::string server;
};
// "host:port" in the host field splits off a port from 1 to 65535; a
// relay URL wins over the host and carries the desktop token.
TradeRelayEndpoint resolve_trade_relay_endpoint(const Json& acc, const std::string& desktop_token);
class TradeAccounts;
// The family's own blocking recovery in that seat.
std::shared_ptr<BrokerGatewayRecovery> make_window_gateway_recovery(TradeAccounts& accounts);

// The engines' gateway is this family: it owns the session they ask for.
// The positions monitor reads and sets the selected account through it, and
// the orders ask it their checks.
class TradeAccounts : public QObject,
                      public TradeGateway,
                      public PositionsAccount,
                      public TradeAccountChecks,
                      public AccountBrokerSymbols,
                      public RelayCommandSymbols,
                      public RelayCommandAccount,
                      public TradeAccountOperations,
                      public BrokerSymbolMappings,
                      public DaridIzorAccountSteps,
                      public AccountSymbolNames {
  Q_OBJECT

 public:
  // The window's two selection records: the effective one the engines act
  // for, and the one stored (a saved Darid-Izor account waits there until
  // start-up connects it). The window resolves both before the family is made.
  struct SelectionRecords {
    SelectedTradeAccount& selected;
    SelectedTradeAccount& persisted;
  };
  // What the family reads of the window; the window builds it
  // (main_window_accounts.cpp). What it asks of the features built after it
  // is handed over below, and what it tells the screen goes out as signals.
  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    CommandMenus& menus;
    // The window: the parent of the family's workers and the context of its
    // timers and queued steps, whose title names the account.
    QWidget& owner;
    SelectionRecords records;
    const std::vector<ChartPanel*>& panels;
    // The persisted metadata of the symbol scopes.
    SymbolMetadataCache& metadata_cache;
    // The window's workers, each on a named thread its shutdown waits for.
    BackgroundThreads& threads;
    // Review-only mode of a risk-locked Darid-Izor account.
    const RiskReview& risk_lock;
  };
  explicit TradeAccounts(Dependencies deps);
  ~TradeAccounts() override;

  // ---- the features built after the family, handed over by the window
  // once built (null: not yet, or gone): the Darid-Izor lifecycle takes a
  // Darid-Izor selection, the status bar shows the connection states, the
  // positions monitor polls the account's live trades, the Trade History
  // follows the selection and the symbol scopes refill the symbols on screen.
  void set_darid_izor(DaridIzorLifecycle* lifecycle) { darid_izor_ = lifecycle; }
  void set_status(TradeConnectionIndicators* status) { status_ = status; }
  void set_positions_monitor(PositionsMonitor* monitor) { monitor_ = monitor; }
  void set_trade_history(TradeHistoryFeature* history) { trade_history_ = history; }

  // ---- what the engines ask, from any thread
  TradeConnectionContext mt5_proxy_connection() const override;
  long long selected_trade_account_local_id() const override;
  Result<std::string> resolve_trade_symbol_for_account(const std::string& symbol,
                                                       long long account_id) const override;
  // Whether the error calls for a new broker-gateway session; pure.
  bool broker_gateway_error_needs_reconnect(const std::string& error) const override;

  // One open position as the positions monitor last listed it, else as a
  // fresh positions list gives it when refresh_proxy; any thread.
  Result<Json> find_open_position_snapshot(long long ticket, const std::optional<std::string>& symbol,
                                           bool refresh_proxy) override;
  // The relay commands the engines send through.
  Result<Json> proxy_order_create_blocking(const ProxyOrderCreateCall& call) override;
  Result<Json> proxy_position_modify_blocking(const ProxyPositionModifyCall& call) override;
  Result<Json> proxy_position_close_blocking(const ProxyPositionCloseCall& call) override;

  // ---- the relay command runner: the one door of every trade, quote and
  // account command to the selected account; any thread.
  RelayCommandRunner& commands() const { return *commands_; }
  // The runner's engines and refusals: the Darid-Izor context's engine
  // (none before it is installed), and the refusal of a command without a
  // live session as the checks give it.
  std::shared_ptr<const TradeEngine> local_meta_trade_engine(long long account_id,
                                                             const std::string& session) override;
  bool refuse_without_session(long long account_id, const std::string& session) override;
  // Whether a remote or broker selection that needs a relay has only an
  // empty or demo session; a refusal drops the stale session at once, and
  // its store writes, indicators and status-bar text (status_ms, 12,000
  // when 0) go to the GUI thread. Any thread.
  bool _reject_remote_trade_without_mt5(long long account_id = 0,
                                        const std::optional<std::string>& session_override = std::nullopt,
                                        int status_ms = REMOTE_TRADE_REFUSAL_MS) override;

  // ---- selection records and runtime
  // The selection records, their runtime and the release gate.
  TradeAccountSelection& selection() const { return *selection_; }
  SelectedTradeAccount _selected_trade_account_ref() override;
  std::shared_ptr<const TradeEngine> _selected_trade_engine() override;
  std::shared_ptr<const TradingBackend> trading_backend() const override;
  SelectedTradeAccount _set_selected_trade_account_state(std::string_view key, bool persist = true);
  SelectedTradeAccount _set_requested_trade_account_state(std::string_view key);
  // The runtime of the effective selection as built at start-up.
  void build_initial_runtime();

  // ---- selection operations
  void _select_trade_account_vantrel() override;
  void _select_trade_account_demo(std::string_view account_no) override;
  void _select_trade_account(long long local_id) override;
  void _select_broker_account(long long local_id) override;
  void _select_trade_account_ruvo_placeholder(bool open_manager_if_missing = false);
  void _select_local_meta_account(long long local_id) override;
  void _select_trade_account_by_key(std::string_view key);
  void _open_trade_accounts_manager(std::string_view section = "remote") override;
  // The manager dialog for a section; none: it opens nothing. The default
  // builds the trade-accounts dialog over the store.
  using DialogFactory =
      std::function<std::unique_ptr<TradeAccountsManagerDialog>(const TradeAccountsDialogOptions& options)>;
  void set_dialog_factory(DialogFactory factory) { dialog_factory_ = std::move(factory); }
  // Whether a dialog is built; its commands and the dock's manage entries
  // are disabled with the not-available tip when not.
  bool offers_trade_accounts_dialog() const override { return static_cast<bool>(dialog_factory_); }
  // The stored selection, its key written back normalised.
  SelectedTradeAccount _get_selected_trade_account_state();
  void _reset_trade_history_runtime_state() override;
  void _refresh_selected_trade_account_symbol_ui() override;

  // ---- release gate
  TradeAccountGateFlags _trade_account_release_gate_flags() const;
  bool _apply_trade_account_gate_plan(const TradeAccountGatePlan& plan) override;
  void _notify_trade_account_gate(std::string_view reason) override;

  // ---- questions of the trading code
  bool _selected_trade_account_can_trade() override;
  std::string _selected_trade_account_unavailable_message() override;
  bool _selected_trade_account_can_trade_symbol(std::string_view symbol) override;
  std::string _selected_trade_account_symbol_unavailable_message(std::string_view symbol) override;
  // The broker time context fetched (not anew); none: known, or no
  // contexts installed to ask (trade_accounts_orders.cpp).
  std::optional<std::string> broker_time_missing(long long account_id) override;
  bool _selected_trade_account_requires_proxy() override;
  long long _selected_trade_account_local_id() override;
  bool _selected_trade_account_is_proxy_connected() override;

  // ---- session fields
  Json _mt5_proxy_session() const;
  // The account session the engines and the status indicators read; null:
  // none. The owning account's local id travels with it (0: none, as for
  // demo sessions), so one locked read gives a flow all four.
  void set_session(Json session, std::string host, int port, long long account_id);
  // The session id goes; host, port and account id stay for the reconnect.
  void drop_session() override;
  std::string _mt5_proxy_host() const;
  int _mt5_proxy_port() const;
  // The selection's connection as the trade features read it; any thread.
  const TradeConnection& connection() const;
  // The same, whose `changed` announces a new selection or session.
  AccountConnection& account_connection() const { return *connection_; }
  // What a Darid-Izor connection recorded as its last error (empty: none).
  std::string local_meta_last_error() const;

  const std::string& _proxy_server_status() const { return proxy_status_; }
  const std::string& _mt_server_status() const { return mt_status_; }
  // The proxy and MetaTrader states shown in the status bar (none: unchanged),
  // then the indicators refreshed.
  void set_connection_states(const std::optional<std::string>& proxy,
                             const std::optional<std::string>& mt) override;

  // What the accounts read of the symbol scopes (the account's own symbol
  // list) and of the Darid-Izor context (the chart feed's context and
  // metadata, a fresh engine per call), handed over once those are built;
  // none: nothing known, and a Darid-Izor engine comes from the bridge.
  void set_symbol_scopes(AccountSymbolScopes* scopes) { symbol_scopes_ = scopes; }
  // Any thread reads it; the context installs and removes itself.
  void set_darid_izor_context(const DaridIzorContext* context) { darid_izor_context_ = context; }
  const DaridIzorContext* darid_izor_context() const { return darid_izor_context_.load(); }

  // The broker time contexts the broker-time answers below come from; none
  // installed: none known, and no gate to pass (broker_time.h).
  void set_broker_time(std::shared_ptr<BrokerTime> broker_time) { broker_time_ = std::move(broker_time); }
  BrokerTime* broker_time() const { return broker_time_.get(); }
  // The primary chart's symbol as the first panel or the single-chart selector shows it.
  std::string primary_chart_symbol() const;

  // The positions monitor publishes its live positions and pending orders
  // here, the chart's pending orders their states; the trade command
  // wrappers read snapshots of them from any thread.
  LiveTradeLists& live_trade_lists() override { return live_lists_; }
  const LiveTradeLists& live_trade_lists() const { return live_lists_; }

  // ---- symbol mappings and resolution
  long long _selected_remote_symbol_mapping_account_id() override;
  std::string _selected_mapping_family(long long account_id = 0) override;
  SymbolMap _get_remote_account_symbol_map(long long account_id);
  SymbolMap _get_broker_account_symbol_map(long long account_id);
  SymbolMap _get_local_meta_account_symbol_map(long long account_id) override;
  SymbolMap _get_account_symbol_map(long long account_id, std::string_view family = {});
  std::string _get_account_broker_symbol_mapping(long long account_id, std::string_view system_symbol,
                                                 std::string_view family = {}) override;
  std::string _set_account_broker_symbol_mapping(long long account_id, std::string_view system_symbol,
                                                 std::string_view broker_symbol,
                                                 std::string_view family = {}) override;
  std::string _resolve_trade_symbol_for_account(std::string_view symbol, long long account_id = 0) override;
  std::string _local_meta_exact_symbol_for_account(std::string_view symbol, long long account_id) override;
  std::string _resolve_system_symbol_for_account(std::string_view broker_symbol,
                                                 long long account_id = 0) override;
  // A copy of everything resolving needs for one account, for a worker.
  AccountSymbolSnapshot symbol_snapshot(long long account_id = 0) override;
  // The live positions as the live-trades table shows them: with broker time
  // in force (a broker or Darid-Izor selection or session, or a Darid-Izor
  // account key) levels made sane and times turned to UTC. The key may be null.
  Json _broker_sanitize_live_positions_for_display(const Json& rows,
                                                   const Json& account_key = Json()) override;
  // What the per-account pass of a positions poll needs, copied here on the
  // GUI thread before the poll's worker runs it.
  TradeRowsPassInputs trade_rows_pass_inputs(long long account_id = 0) override;

  // ---- what the positions monitor asks with a local account id, and the
  // broker time it reads of the installed contexts (trade_accounts_positions.cpp)
  // Any thread.
  Result<Json> list_pending_orders(const relay::RelayEndpoint& endpoint, const std::string& symbol,
                                   long long account_id) override;
  std::string pending_order_symbol_hint(long long ticket, long long account_id) override;
  // Any thread.
  Result<Json> modify_pending_order(const relay::RelayEndpoint& endpoint, long long ticket,
                                    const std::string& symbol, double price, double sl, double tp,
                                    long long account_id) override;
  Json broker_time_context() override;
  Json broker_time_context_for(const std::string& account_key) override;
  void remember_broker_time_context(const Json& context, const std::string& account_key) override;
  Json current_broker_time_context(const std::string& account_key) override;
  std::function<void(Json& row, const std::string& prefix)> broker_time_to_utc_for_pass(
      const std::string& account_key) override;
  // The same answers read by the Darid-Izor family and the window: a row's
  // fields with a prefix on UTC (none known: the row unchanged), a
  // position's open time on the chart's axis (0: unknown) and that for one
  // pass (null: none known), and how an account's closed-trade rows get
  // their times (none: no contexts installed).
  Json broker_time_to_utc(const Json& row, const std::string& account_key, const std::string& prefix);
  long long position_time_for_chart(const Json& time, const std::string& account_key);
  std::function<long long(long long seconds)> position_time_for_chart_pass(const std::string& account_key);
  std::optional<TradeHistoryRowTimes> trade_history_row_times(const std::string& account_key);

  // ---- broker-gateway monitor and reconnect state
  void _set_broker_gateway_monitor_panels(const Json& status, bool visible = true) override;
  void _clear_broker_gateway_monitor_panels() override;
  Json _broker_gateway_current_status(std::string_view session_key) const override;
  BrokerGatewayReconnectState& reconnect_state() { return *reconnect_; }
  // The reconnect and authentication-reject state under its own lock: trade
  // workers call these too; monitor updates and timers go to the GUI thread.
  Json _broker_gateway_recovery_monitor_status(const Json& status) const override;
  void _reset_broker_gateway_reconnect_state() override;
  void _broker_gateway_reconnect_failed(std::string_view error, int attempt = 0, bool silent_retry = false,
                                        const Json& status = Json(),
                                        std::optional<qint64> next_delay_ms = std::nullopt);
  void _reset_broker_gateway_auth_reject_state(long long account_id = 0);
  void _block_broker_gateway_auto_reconnect(long long account_id, std::string_view error,
                                            const Json& status = Json());
  bool _record_broker_gateway_auth_rejected(long long account_id, std::string_view error,
                                            const Json& status = Json());
  bool _broker_gateway_auth_reconnect_blocked(long long account_id) override;
  Json _load_broker_gateway_reconnect_state(long long account_id);
  bool _remember_broker_gateway_reconnect_state(long long account_id, std::string_view session_key);
  void _clear_broker_gateway_reconnect_state(long long account_id);
  double _broker_gateway_account_last_checked_at(long long account_id);
  // Held by every broker-gateway session open of the window (the user's
  // connect and both recoveries); re-entrant, so a recovery started inside
  // a held section does not block its own thread. Any thread.
  QRecursiveMutex& _broker_gateway_reconnect_lock() const;

  // ---- trade-account connection: a remote account through its relay, a
  // broker account (or any record with a session-open URL) through the
  // broker gateway, each on a tracked worker whose result carries its
  // attempt token and account id; GUI thread.
  void _connect_selected_trade_account_via_proxy(const Json& acc, const std::string& label) override;
  void _on_proxy_connect_finished(bool ok, const Json& session_id, const std::string& err,
                                  const std::string& label, const std::string& host, int port,
                                  long long account_id = 0);
  void _finish_broker_gateway_ready_after_connect(const std::string& label, long long account_id = 0,
                                                  qint64 deadline_ms = 0);
  // The runtime status of a remote or broker account written into its
  // cached record, then the menu rebuilt when a record changed. The family
  // ("remote" or "broker") names the cache; empty: the selected account's
  // when it has this id, else the remote cache.
  void _update_remote_account_runtime_status(long long account_id, const std::string& container,
                                             const std::string& mt5, const std::string& message = {},
                                             std::string_view family = {}) override;
  bool relay_connect_running() const override;
  bool broker_gateway_connect_inflight() const override { return gateway_connect_inflight_.load(); }
  long long broker_gateway_connect_account_id() const { return gateway_connect_account_id_.load(); }
  qint64 broker_gateway_connect_token() const { return gateway_connect_token_; }

  // ---- broker-gateway session recovery: in the background (one attempt at
  // a time, five fast then silent ones, each under a watchdog) and blocking
  // before a command; both open through the one routine the connect uses.
  void _maybe_start_broker_gateway_reconnect(long long account_id = 0,
                                             const std::string& symbol = {}) override;
  // Any thread; the window updates go to the GUI thread.
  Result<TradeConnectionContext> _reconnect_broker_gateway_blocking(long long account_id = 0,
                                                                    const std::string& symbol = {},
                                                                    bool update_ui = false);
  bool _broker_gateway_session_matches_account(const std::string& session, long long account_id = 0);
  void _discard_broker_gateway_session_if_current(const std::string& session);
  Result<TradeConnectionContext> ensure_broker_gateway_socket_connected(
      const std::string& host, long long port, const std::string& session, long long account_id,
      const std::string& symbol, bool update_ui) override;
  bool broker_gateway_reconnect_inflight() const override { return reconnect_inflight_.load(); }

  // ---- what the Darid-Izor lifecycle drives on a connect or a failure
  void _clear_selected_trade_backend_runtime() override;
  void _show_trade_statuses() override;
  // The title label of the record (the fallback for a missing number)
  // with " -> <status>"; answers the label.
  std::string _set_trade_account_window_title(const Json& record, std::string_view status = {},
                                              std::string_view fallback_label = {},
                                              std::string_view family = {}) override;
  // A title label already built, with " -> <state>".
  void show_window_title(const std::string& title_label, std::string_view state);

  // ---- the trade-accounts menu (trade_accounts_menu.cpp):
  // the account entries rebuilt from the caches, the dock refreshed, then
  // the stored selection selected again or only marked.
  void _refresh_trade_accounts_menu(bool reapply_selection = true) override;
  // With signals blocked: the entries carrying the key checked, the others not.
  void _sync_trade_accounts_menu_checks(std::string_view key) override;
  // The proxy and terminal indicators' states, shown by _show_trade_statuses.
  void set_server_statuses(const std::string& proxy, const std::string& mt) override {
    proxy_status_ = proxy;
    mt_status_ = mt;
  }

 signals:
  // The entries were rebuilt from the account caches (the Accounts dock
  // follows them); the stored selection is selected again or marked next.
  void trade_accounts_menu_refreshed(bool reapply_selection);
  // The selection of the key is marked on the menu (the Accounts dock marks it too).
  void selection_shown(const std::string& key);
  // The trade-accounts dialog closed: the accounts and their mappings may have changed.
  void trade_accounts_dialog_closed();
  // A connect ended (connected, or a relay failure).
  void connect_finished(bool ok);
  // For the status bar and the loading overlay of the workspace.
  void status_message(const QString& text, int timeout_ms);
  void loading_shown(const std::string& owner, const std::string& text);
  void loading_hidden(const std::string& owner);

 private:
  friend class MainWindowTestAccess;  // opens the release gate in tests
  void _show_status_message(const std::string& text, int timeout_ms);
  // Runs a step under the window's name for it, logging and swallowing a failure.
  static bool guarded(const std::string& name, const std::function<void()>& step);
  // ---- connection and recovery internals
  // What opening a broker account's gateway session needs, read on the GUI
  // thread or under the store's own lock.
  struct GatewayAccountData {
    long long account_id = 0;
    Json record;
    std::string session_open_url;
    std::string broker_slug;
    std::string login;
    std::string broker_email;
    std::string broker_password;  // a credential: never traced
    bool has_credentials() const {
      return !broker_slug.empty() && !login.empty() && !broker_email.empty() && !broker_password.empty();
    }
  };
  static GatewayAccountData gateway_account_fields(const Json& record, long long account_id);
  std::optional<GatewayAccountData> gateway_account_data(long long account_id, std::string& error);
  // The plan every open of the account's session starts from (its stored
  // reconnect record included); callers set only their time-outs. An empty
  // symbol streams the default one.
  BrokerGatewaySessionPlan gateway_session_plan(const GatewayAccountData& data, const std::string& symbol);
  // Starts a job on a named worker the window tracks (and waits for when it
  // closes) and records the worker in `started`.
  std::function<void(std::function<void()>)> tracked_worker(const char* name, const char* slot,
                                                            std::shared_ptr<QThread*> started);
  // Opens or resumes the plan's session on a tracked worker under the
  // gateway lock, then hands the outcome to `deliver` on the GUI thread
  // while the window lives; a session opened for a window already gone is
  // closed unless it is `keep`. Answers the worker.
  using GatewayOutcomeDelivery = std::function<void(QThread* worker, const BrokerGatewaySessionOutcome& out)>;
  QThread* start_gateway_session_worker(BrokerGatewaySessionPlan plan, const char* name, const char* slot,
                                        const std::string& keep, GatewayOutcomeDelivery deliver);
  void start_gateway_connect(const Json& acc, const std::string& label, long long account_id);
  void start_relay_connect(const Json& acc, const std::string& label, long long account_id);
  void _finish_broker_gateway_connect(qint64 token, long long account_id, const Json& acc, bool ok,
                                      const std::string& session, const std::string& err,
                                      const std::string& manager_server, const std::string& account_group);
  void finish_relay_connect(qint64 token, long long account_id, bool ok, const Json& session,
                            const std::string& err, const std::string& label, const std::string& host,
                            int port);
  void finish_gateway_recovery(qint64 generation, long long account_id, int attempt, bool silent,
                               const std::string& previous, const Json& previous_status, bool ok,
                               const std::string& session, const std::string& err);
  void gateway_recovery_timed_out(qint64 generation, QThread* worker, int attempt, bool silent,
                                  const Json& previous_status);
  // Installs a recovered session and stores what a recovery stores; any thread.
  void adopt_recovered_session(const std::string& previous, const std::string& session, long long account_id);
  // Runs on the GUI thread: now when on it, else queued under one guard
  // named `where`.
  void on_gui(const char* where, std::function<void()> step);
  // The next look at a warming session, until it is ready or the deadline passes.
  void schedule_warmup_check(const std::string& label, long long account_id, qint64 deadline_ms);
  // A live-trades poll right after this event, forced.
  void schedule_live_trades_poll_soon();
  Result<bool> require_broker_time(long long account_id);
  std::string last_title_label_;
  QPointer<QThread> connect_worker_;  // _mt5_connect_worker
  bool connect_worker_gateway_ = false;
  long long connect_worker_account_id_ = 0;
  qint64 gateway_connect_token_ = 0;
  qint64 relay_connect_token_ = 0;
  std::atomic<bool> gateway_connect_inflight_{false};
  std::atomic<long long> gateway_connect_account_id_{0};
  std::atomic<bool> reconnect_inflight_{false};
  QPointer<QThread> reconnect_worker_;
  using CachedAccountRead = std::optional<Json> (CandleStore::*)(long long account_id);
  using SelectionKeyMaker = std::string (*)(long long local_account_id);
  // A remote or broker selection past the gate; kind is "remote" or "broker".
  void select_cached_trade_account(const TradeAccountGatePlan& plan, long long local_id,
                                   CachedAccountRead read, SelectionKeyMaker key_of, const std::string& kind);
  void _leave_local_meta_runtime(const std::string& reason);
  void _sync_selection_ui(const std::string& key);
  LocalMetaSymbolSources _local_meta_symbol_sources(long long account_id);
  // The Darid-Izor connection lifecycle (darid_izor.h) takes a Darid-Izor
  // selection; without one (not yet built, or gone) the account is only
  // recorded as the one asked for.
  void hand_local_meta_selection(long long local_id);
  // Whether the lifecycle holds the runtime lock with its activity gate open.
  bool local_meta_runtime_accepting() const;
  // The lifecycle's connection state; "idle" without one.
  std::string local_meta_connection_state() const;

  Dependencies d_;
  SelectionRecords records_;
  std::string proxy_status_ = "disconnected";
  // The selection copy and the session the workers read.
  std::unique_ptr<AccountConnection> connection_;
  std::string mt_status_ = "disconnected";
  mutable AccountSymbolMaps symbol_maps_;  // its own lock; filled on first read
  std::unique_ptr<BrokerGatewayReconnectState> reconnect_;
  // Shared with the workers, which may outlive a closing window.
  std::shared_ptr<QRecursiveMutex> reconnect_lock_;
  LiveTradeLists live_lists_;

  // The selection as the connection holds it, safe on any thread.
  SelectedTradeAccount selection_copy() const;
  CandleStore& store_;
  std::unique_ptr<RelayCommandRunner> commands_;
  // The selection records, their runtime and the release gate.
  std::unique_ptr<TradeAccountSelection> selection_;
  DialogFactory dialog_factory_;
  std::shared_ptr<BrokerTime> broker_time_;
  AccountSymbolScopes* symbol_scopes_ = nullptr;
  DaridIzorLifecycle* darid_izor_ = nullptr;
  TradeConnectionIndicators* status_ = nullptr;
  PositionsMonitor* monitor_ = nullptr;
  TradeHistoryFeature* trade_history_ = nullptr;
  std::atomic<const DaridIzorContext*> darid_izor_context_{nullptr};
  // The account's own symbol list as the symbol scopes keep it; empty without them.
  std::vector<std::string> cached_symbols(long long account_id) const;
};

}  // namespace vantrel
