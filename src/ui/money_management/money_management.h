#pragma once
// Money management: the settings payload read from the money-management
// dialog's record, the managed positions' state records in memory and in
// their persisted store, each symbol's trade math from the charts'
// metadata, the demo contracts and the selected account, and the levels
// it lays out for a managed position (its risk-reward snapshot, default
// take profit and trailing stop). GUI thread, except the full trade math,
// which a worker may ask.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/drawings/persistence.h"
#include "application/trading_runtime/auto_rr_snapshots.h"
#include "core/async.h"
#include "core/json.h"
#include "core/result.h"
#include "ui/money_management/money_management_reads.h"
#include "ui/money_management/symbol_trade_math.h"

namespace vantrel {

class BackgroundThreads;
class CandleStore;
class ChartPanel;
class Clock;
class RelayCommandRunner;
class Scheduler;
class TradeConnection;
class TradeRaysManager;
struct TradeConnectionContext;
struct PositionRegistration;

// The money-management dialog's record in the store, and the managed positions' states.
inline constexpr const char* MONEY_MANAGEMENT_STATE_KEY = "money_management.settings.v1";
inline constexpr const char* STATE_KEY_MM_POSITION_MANAGEMENT = "trade_positions.mm_state.v1";

// The drawings the charts hold in memory (each slot's owned and local
// lists, the synced lists by symbol), which the snapshots are searched in
// and deleted from. GUI thread.
class MoneyManagementDrawings {
 public:
  virtual ~MoneyManagementDrawings() = default;
  virtual const DrawingsCache& owned_by_panel_symbol() const = 0;
  virtual const DrawingsCache& local_by_panel_symbol() const = 0;
  virtual const SymbolDrawingsCache& synced_by_symbol() const = 0;
  virtual std::string load_owned(long long slot, const std::string& symbol) = 0;
  virtual std::string load_local(long long slot, const std::string& symbol) = 0;
  virtual void persist_owned(long long slot, const std::string& symbol, const Json& shapes, qint64 ts) = 0;
  virtual void persist_local(long long slot, const std::string& symbol, const std::string& payload) = 0;
  virtual void keep_synced(const std::string& symbol, const std::string& payload, qint64 ts) = 0;
  // After a removal: the pending drawings written, the symbol's panels given the synced lists.
  virtual void flush_pending() = 0;
  virtual void broadcast_synced(const std::string& symbol) = 0;
};

class MoneyManagement : public QObject, public SymbolTradeMathSource {
  Q_OBJECT

 public:
  struct Dependencies {
    // The settings, the persisted states, the symbols' metadata and the drawings entries.
    CandleStore* store = nullptr;
    const Clock* clock = nullptr;
    // Arms the delayed passes after an open; null: Qt's timers.
    Scheduler* scheduler = nullptr;
    // The selected account's connection, and the commands that ask it (any thread).
    const TradeConnection* connection = nullptr;
    RelayCommandRunner* commands = nullptr;
    // Named workers the window waits for at close (null: the global pool).
    BackgroundThreads* threads = nullptr;
    // The chart panels in slot order; their holder outlives the feature.
    const std::vector<ChartPanel*>* chart_panels = nullptr;
    // The drawings held in memory; null: none.
    std::shared_ptr<MoneyManagementDrawings> drawings;
    // The position lines; null: none is drawn.
    const TradeRaysManager* trade_rays = nullptr;
    // What it reads of the selected account and the charts; null: none.
    std::shared_ptr<MoneyManagementAccount> account;
    // The Darid-Izor terminal's rows; null: none.
    std::shared_ptr<const DaridIzorTradeRows> local_meta_rows;
  };

  explicit MoneyManagement(Dependencies dependencies, QObject* parent = nullptr);
  ~MoneyManagement() override;
  MoneyManagement(const MoneyManagement&) = delete;
  MoneyManagement& operator=(const MoneyManagement&) = delete;
  // What is built after it, handed over once (null: none; each outlives it):
  // the positions monitor, and the position modify, without which no level
  // automation sends anything.
  void set_positions(MoneyManagementPositions* positions) { monitor_ = positions; }
  void set_level_modify(PositionLevelModify* modify) { level_modify_ = modify; }

  // ---- settings: recomputed from the store on every call
  Json _money_management_state_payload() const;

  // ---- persisted position states (`trade_positions.mm_state.v1`)
  // The live cache, read from the store on first use only.
  Json& _mm_load_position_management_store_cache();
  // Writes the whole cache; a failed write leaves the cache authoritative.
  void _mm_store_position_management_cache();
  // A copy of the uid's persisted state; empty when none.
  Json _mm_get_persisted_position_state(const std::string& uid);
  // The same read in place, null when none; valid until the next write.
  const Json* peek_persisted_position_state(const std::string& uid);
  void _mm_save_persisted_position_state(const std::string& uid, const Json& state);
  void _mm_remove_persisted_position_state(const std::string& uid);
  // While one is open, saves and removals change the cache only; the store
  // is written once when the outermost closes, if anything changed.
  class PersistBatch {
   public:
    explicit PersistBatch(MoneyManagement& family);
    ~PersistBatch();
    PersistBatch(const PersistBatch&) = delete;
    PersistBatch& operator=(const PersistBatch&) = delete;

   private:
    MoneyManagement& family_;
  };

  // ---- the managed positions of this process, by uid (`_mm_position_management`)
  // Copies in and out, so no writer shares its working state.
  Json position_state(const std::string& uid) const;
  // The state read in place, null when there is none; valid until the next write.
  const Json* peek_position_state(const std::string& uid) const;
  void set_position_state(const std::string& uid, const Json& state);
  void set_position_state(const std::string& uid, Json&& state);
  // `to = from`, writing only the members that differ where both objects
  // list the same keys in the same order; a scalar is kept only with its
  // type, so what a copy would store is stored.
  static void assign_in_place(Json& to, const Json& from);
  bool has_position_state(const std::string& uid) const;
  // The last write of the states failed, so the next save writes again.
  bool persist_unsaved() const { return store_unsaved_; }
  // The persisted store is kept.
  void clear_position_management();
  void erase_position_state(const std::string& uid);
  std::vector<std::string> position_state_uids() const;
  // Moves whenever a state comes, goes or changes its `chart_id`: the chart
  // a position is drawn on reads it.
  unsigned long long chart_assignment_revision() const { return chart_assignment_revision_; }
  // Moves with every write of a state, changed or not, and every change of
  // the persisted cache: a reader that saw the same two read the same states.
  unsigned long long states_revision() const { return states_revision_; }
  unsigned long long persisted_revision() const { return persisted_revision_; }

  // ---- symbol trade math
  // The metadata form; empty when no source knows the symbol's digits and point.
  Json _mm_symbol_metadata_trade_math(const std::string& symbol) const override;
  // The full form, always with all its keys. On the GUI thread the account's
  // answers come from what this session already told; a miss answers from
  // the metadata at once and asks the account on a worker, whose answer
  // fills the managed states of the symbol that still lack math or risk
  // money. Off the GUI thread the account is asked there and then.
  Json _mm_symbol_trade_math(const std::string& symbol);

  // ---- the level automations of a managed position (the per-poll pass)
  // A Darid-Izor position's take profit, as the terminal reports it, adopted
  // as its confirmed default one. Whether the state changed.
  static bool _mm_adopt_local_meta_confirmed_default_tp(Json& state, const Json& row);
  // Each updates the given state and the managed record of its uid; a
  // modify's answer updates the record of the uid when it comes.
  void _mm_apply_default_tp_for_state(Json& state, const Json& row);
  void _mm_apply_trail_for_state(Json& state, const Json& row);
  // The system makes no automatic partial exits, whatever a stored record says.
  void _mm_apply_auto_exit_for_state(const Json& state, const Json& row) const { (void)state, (void)row; }

  // ---- automatic risk-reward snapshots (auto_rr.cpp)
  static bool _is_auto_rr_shape(const Json& shape);
  // The payloads held for the symbol in search order, each text once; the
  // preferred chart's first. Each text is parsed once while it stays the same.
  std::vector<HeldDrawingsPayload> _mm_iter_cached_drawings_payloads(const std::string& symbol,
                                                                     std::optional<int> preferred_chart_id);
  Json _mm_find_cached_auto_rr_snapshot(const AutoRrIdentity& who, std::optional<int> chart_id);
  // `settings` null: the current settings payload.
  Json _mm_refresh_auto_rr_config_for_state(Json& state, const Json* settings = nullptr);
  void _mm_remove_auto_rr_from_cached_drawings(const Json& state);
  void _mm_remove_auto_rr_for_state(const Json& state);
  bool _mm_apply_auto_rr_snapshot_to_state(Json& state, const Json& found,
                                           std::optional<double> fallback_volume, bool preserve_price_anchor);
  std::optional<int> _mm_guess_chart_id_for_symbol(const std::string& symbol) const;
  bool _mm_trade_tool_exists_for_state(const Json& state) const;
  // `repeatable` (when given) tells whether the answer, given back as the
  // state, would come back unchanged with no other effect while the same
  // settings, drawings and account kind hold.
  Json _mm_reconcile_auto_rr_shape_presence(Json state, const Json* settings = nullptr,
                                            bool* repeatable = nullptr);
  void _mm_apply_auto_rr_for_state(const Json& state);
  Json _mm_reset_auto_rr_if_open_time_mismatch(Json state);

  // ---- registration and the per-poll pass (pass.cpp)
  void _mm_register_position(const PositionRegistration& position);
  // The risk a position's volume was sized for: its managed state's, else
  // the one an opened position brought while its settings manage nothing
  // (kept while the position stays listed); empty when neither.
  Json position_risk_snapshot(const std::string& uid) const;
  // A just-opened position: registered, given the order's risk snapshot
  // (empty: none) when its state has none, its snapshot drawn when due, and
  // its passes after the open armed (empty delays: 350, 1,200 and 2,600 ms).
  void register_opened_position(const PositionRegistration& position, const Json& risk_snapshot,
                                const std::vector<int>& post_open_delays_ms);
  // The step the positions monitor's poll runs with every live position.
  void _process_money_management_positions(const Json& rows);
  // Without an account key nothing is forgotten.
  void _mm_cleanup_closed_positions(const std::set<std::string>& active_uids,
                                    const std::optional<std::string>& account_key);
  // The same of the account's open tickets, each named by its uid only when
  // the last cleanup of the same tickets found something or a state came or went since.
  void _mm_cleanup_closed_tickets(const std::string& account_key, const std::set<long long>& open_tickets);
  // The positions monitor's latest row of the state's position (a copy); null when none.
  Json _mm_position_snapshot_for_state(const Json& state) const;
  // Empty delays: 350, 1,200 and 2,600 ms.
  void _mm_schedule_post_open_actions(const std::string& uid,
                                      const std::vector<int>& delays_ms = {650, 1800, 3400});
  void _mm_maybe_register_after_position_level_modify(long long ticket,
                                                      const std::optional<std::string>& symbol,
                                                      std::optional<double> sl, std::optional<double> tp);
  void _apply_auto_rr_from_broker_event_positions(const Json& rows, const std::string& account_key = {});
  // Darid-Izor positions' risk-sizing snapshots by uid, which the positions monitor reads.
  const std::map<std::string, Json>& local_meta_position_mm_snapshots() const {
    return local_meta_mm_snapshots_;
  }
  // Every hand that may write moves the revision.
  std::map<std::string, Json>& local_meta_position_mm_snapshots() {
    ++mm_snapshots_revision_;
    return local_meta_mm_snapshots_;
  }
  unsigned long long mm_snapshots_revision() const { return mm_snapshots_revision_; }

 signals:
  // A text for the status bar.
  void status_message(const QString& text, int timeout_ms);
  // A level modify went through: the positions' next polls come sooner.
  void trade_sync_burst_requested();

 private:
  struct AccountAnswers {
    Json info = Json::object();
    Json costs = Json::object();
  };
  using AnswerKey = std::pair<std::string, std::string>;  // (session, symbol)

  void start_account_fetch(const AnswerKey& key, const std::string& account_key);
  // Starts a job on a named thread the window waits for at close.
  Launcher tracked_launcher(const char* thread_name) const;
  TradeConnectionContext connection_context() const;
  void apply_account_answers(const AnswerKey& key, const std::string& account_key,
                             const AccountAnswers& answers);
  void fill_states_with_math(const std::string& symbol, const std::string& account_key, const Json& math);
  void keep_pass_state(const Json& state);
  // The pass's presence step: skipped while its last answer still holds.
  void reconcile_presence_in_pass(const std::string& uid, Json& state, const Json& settings);
  void forget_settled_presence(const std::set<std::string>& active_uids);
  // The kept state's place for a uid, made when new; null for no uid or no object.
  Json* position_state_slot(const std::string& uid, const Json& state);
  void send_level_modify(const Json& state, std::optional<double> sl, std::optional<double> tp,
                         std::function<void(Json& record)> on_success);

  // ---- snapshot helpers
  // The state's `uid`, else the uid of its account key and ticket.
  static std::string state_uid(const Json& state);
  // The chart views' own calls (views.cpp);
  // false when the call could not be made.
  bool view_create_auto_rr(ChartPanel& panel, double entry, double stop, int candles, const Json& meta,
                           std::function<void(bool ok)> done);
  void view_remove_auto_rr(ChartPanel& panel, const Json& meta);
  ChartPanel* panel_by_chart_id(int chart_id) const;
  std::optional<std::string> monitor_account_key() const;
  bool broker_account(const std::string& account_key) const;
  // The open time on the chart's axis; 0: unknown.
  long long chart_open_time(const Json& open_time, const std::string& account_key) const;
  int preferred_chart_id(long long ticket, const std::string& account_key, const std::string& symbol) const;
  std::shared_ptr<const ParsedDrawingsPayload> parsed_payload(const std::string& source,
                                                              const std::string& text);
  void drawings_changed();
  Json settings_payload() const;
  // The delayed pass of one uid once its live row is known.
  void post_open_pass(const std::string& uid);
  void post_open_pass_with_row(const std::string& uid, const Json& row);
  // A modify's registration once the position's row is known (empty: none).
  void register_after_level_modify(long long ticket, const std::optional<std::string>& given_symbol,
                                   double stop_loss, std::optional<double> tp, const Json& row);

  struct ParsedSource {
    std::string text;
    std::shared_ptr<const ParsedDrawingsPayload> parsed;
  };
  std::map<std::string, ParsedSource> parsed_sources_;
  // The held payloads of a pass by (symbol, preferred chart), until a drawing changes.
  std::map<std::pair<std::string, int>, std::vector<HeldDrawingsPayload>> pass_held_;
  int pass_depth_ = 0;
  AutoRrSnapshotMemo snapshot_memo_;
  // A position's last repeatable presence answer and what it was read from.
  struct SettledPresence {
    Json state;  // the answer; `last_seen_ms` is not read
    std::string symbol;
    std::optional<int> chart_id;
    std::vector<HeldDrawingsPayload> held;
    Json auto_rr_enabled;  // the settings read
    Json auto_rr_candles;
    bool broker = false;
  };
  std::map<std::string, SettledPresence> settled_presence_;
  std::optional<Json> pass_settings_;
  std::map<std::string, Json> local_meta_mm_snapshots_;
  struct UnmanagedRisk {
    std::string account_key;
    Json snapshot;
  };
  std::map<std::string, UnmanagedRisk> unmanaged_risk_;  // by uid
  unsigned long long mm_snapshots_revision_ = 0;
  // What a cleanup that found nothing closed was given, and the revisions it
  // read: the same again finds nothing again.
  struct SettledCleanup {
    std::string account_key;
    std::set<std::string> active;
    unsigned long long states = 0;
    unsigned long long persisted = 0;
  };
  std::optional<SettledCleanup> settled_cleanup_;
  std::optional<std::pair<std::string, std::set<long long>>> settled_tickets_;  // of settled_cleanup_

  const Dependencies d_;
  MoneyManagementPositions* monitor_ = nullptr;
  PositionLevelModify* level_modify_ = nullptr;
  mutable MoneyManagementAccount no_account_;
  MoneyManagementAccount& account() const { return d_.account ? *d_.account : no_account_; }
  std::optional<Json> store_cache_;
  int persist_batch_depth_ = 0;
  bool persist_pending_ = false;
  bool store_unsaved_ = false;  // the last write failed: the next save writes whatever it holds
  std::map<std::string, Json, std::less<>> positions_;
  unsigned long long chart_assignment_revision_ = 0;
  unsigned long long states_revision_ = 0;
  unsigned long long persisted_revision_ = 0;
  std::map<AnswerKey, AccountAnswers> answers_;
  std::set<AnswerKey> inflight_;
  std::map<AnswerKey, qint64> retry_after_ms_;
  std::unique_ptr<QObject> alive_;  // deliveries die with the family
};

}  // namespace vantrel
