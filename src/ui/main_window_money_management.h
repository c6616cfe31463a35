#pragma once
// Money management's share of the main window: the settings payload read
// from the money-management dialog's record, the managed positions' state
// records in memory and in their persisted store, and each symbol's trade
// math from the window's metadata, the demo contracts and the selected
// account. GUI thread, except the full trade math, which a worker may ask.
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/json.h"

class QObject;

namespace vantrel {

class MainWindow;

// What the level automations use of other families; an empty hook is
// skipped (no modify is then sent).
struct MoneyManagementLevelHooks {
  // The position modify, which also moves the position's lines; an empty
  // level is left as it is; `done(ok)` on the GUI thread.
  std::function<void(long long ticket, const std::string& symbol, std::optional<double> sl,
                     std::optional<double> tp, std::function<void(bool ok)> done)>
      modify;
  std::function<void()> kick_trade_sync_burst;
  // The terminal's latest Darid-Izor row of the ticket (null: none) and the account of those rows.
  std::function<Json(long long ticket)> local_meta_terminal_row;
  std::function<std::string()> local_meta_terminal_account_key;
  // The take profit the trade-line materialisation set; 0: none.
  std::function<double(const std::string& account_key, long long ticket)> materialized_default_tp;
};

class MainWindowMoneyManagement {
 public:
  explicit MainWindowMoneyManagement(MainWindow& window);
  ~MainWindowMoneyManagement();
  MainWindowMoneyManagement(const MainWindowMoneyManagement&) = delete;
  MainWindowMoneyManagement& operator=(const MainWindowMoneyManagement&) = delete;

  // ---- settings: recomputed from the store on every call
  Json _money_management_state_payload() const;

  // ---- persisted position states (`trade_positions.mm_state.v1`)
  // The live cache, read from the store on first use only.
  Json& _mm_load_position_management_store_cache();
  // Writes the whole cache; a failed write leaves the cache authoritative.
  void _mm_store_position_management_cache();
  // A copy of the uid's persisted state; empty when none.
  Json _mm_get_persisted_position_state(const std::string& uid);
  void _mm_save_persisted_position_state(const std::string& uid, const Json& state);
  void _mm_remove_persisted_position_state(const std::string& uid);

  // ---- the managed positions of this process, by uid (`_mm_position_management`)
  // Copies in and out, so no writer shares its working state.
  Json position_state(const std::string& uid) const;
  void set_position_state(const std::string& uid, const Json& state);
  bool has_position_state(const std::string& uid) const;
  // The persisted store is kept.
  void clear_position_management();

  // ---- symbol trade math
  // The metadata form; empty when no source knows the symbol's digits and point.
  Json _mm_symbol_metadata_trade_math(const std::string& symbol) const;
  // The full form, always with all its keys. On the GUI thread the account's
  // answers come from what this session already told; a miss answers from
  // the metadata at once and asks the account on a worker, whose answer
  // fills the managed states of the symbol that still lack math or risk
  // money. Off the GUI thread the account is asked there and then.
  Json _mm_symbol_trade_math(const std::string& symbol);

  // ---- the level automations of a managed position (the per-poll pass)
  MoneyManagementLevelHooks level_hooks;
  // A Darid-Izor position's take profit, as the terminal reports it, adopted
  // as its confirmed default one. Whether the state changed.
  static bool _mm_adopt_local_meta_confirmed_default_tp(Json& state, const Json& row);
  // Each updates the given state and the managed record of its uid; a
  // modify's answer updates the record of the uid when it comes.
  void _mm_apply_default_tp_for_state(Json& state, const Json& row);
  void _mm_apply_trail_for_state(Json& state, const Json& row);
  // The system makes no automatic partial exits, whatever a stored record says.
  void _mm_apply_auto_exit_for_state(const Json& state, const Json& row) const { (void)state, (void)row; }

 private:
  struct AccountAnswers {
    Json info = Json::object();
    Json costs = Json::object();
  };
  using AnswerKey = std::pair<std::string, std::string>;  // (session, symbol)

  void start_account_fetch(const AnswerKey& key, const std::string& account_key);
  void apply_account_answers(const AnswerKey& key, const std::string& account_key, const AccountAnswers& answers);
  void fill_states_with_math(const std::string& symbol, const std::string& account_key, const Json& math);
  void keep_pass_state(const Json& state);
  void send_level_modify(const Json& state, std::optional<double> sl, std::optional<double> tp,
                         std::function<void(Json& record)> on_success);

  MainWindow& w_;
  std::optional<Json> store_cache_;
  std::map<std::string, Json> positions_;
  std::map<AnswerKey, AccountAnswers> answers_;
  std::set<AnswerKey> inflight_;
  std::map<AnswerKey, qint64> retry_after_ms_;
  std::unique_ptr<QObject> alive_;  // deliveries die with the family
};

// Gives the window's money management its level hooks: the trade family's
// modify, the positions monitor's burst and the Darid-Izor trade lines.
void install_money_management_levels(MainWindow& window);

}  // namespace vantrel
