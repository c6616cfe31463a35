#pragma once
// The Darid-Izor positions poller of the main window: started for the
// selected Darid-Izor account from its saved record, replaced when that
// record names another terminal or login, stopped with the account; and its
// reports taken on the GUI thread, each positions snapshot applied to the
// Live Trades rows, the trade lines, money management, the automatic
// risk-reward drawings, the level traces, the journal and the history.
// GUI thread; the positions monitor owns it.
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ui/accounts/darid_izor/dependencies.h"

namespace vantrel {

class LocalMetaPollerThread;
class LocalMetaPositionsPollerThread;
class PositionsMonitor;

// The property a Darid-Izor poller thread carries its kind under ("positions" or "quotes").
inline constexpr const char* LOCAL_META_POLLER_KIND_PROPERTY = "vantrel_local_meta_poller_kind";
inline constexpr const char* LOCAL_META_POSITIONS_POLLER_SLOT = "_local_meta_positions_poller";
// How long a stop waits for a poller on the GUI thread; one still inside a
// terminal call is left to end on its own, never terminated.
inline constexpr int LOCAL_META_POLLER_STOP_WAIT_MS = 2200;

// The fields the money-management attach writes into a position row; it
// leaves every other member as it came, in its place.
inline constexpr std::string_view LOCAL_META_SIZING_ROW_FIELDS[] = {
    "money_management", "moneyManagement", "risk_sizing",         "risk_actual",      "riskActual",
    "risk_target",      "riskTarget",      "risk_calculation_ms", "riskCalculationMs"};

// Connects a poller's two reports, each heard only while `is_current` still
// says so: a report that a retired poller had already queued is dropped.
void connect_current_poller_reports(LocalMetaPollerThread* thread, QObject* context,
                                    std::function<bool()> is_current,
                                    std::function<void(const Json&)> on_snapshot,
                                    std::function<void(const Json&)> on_failed);

// What a positions poller follows: (local account id, terminal path, account number, server).
struct LocalMetaPollerIdentity {
  long long account_id = 0;
  std::string terminal_path;
  std::string account_number;
  std::string server_name;
  bool operator==(const LocalMetaPollerIdentity&) const = default;
};

// From the saved account record (`account_number` else `login`, `server_name`
// else `server`, trimmed); nothing without a terminal path or account number.
std::optional<LocalMetaPollerIdentity> local_meta_poller_identity(long long account_id, const Json& record);

// A bridge or trade-engine result as (ok, data, error): with `list_result`
// the data as a list (empty for null), else a mapping (empty for null).
std::tuple<bool, Json, std::string> _local_meta_result_tuple(const Result<Json>& result,
                                                             bool list_result = false);

class DaridIzorPoller {
 public:
  DaridIzorPoller(DaridIzorPollerDependencies deps, PositionsMonitor& monitor);
  ~DaridIzorPoller();
  DaridIzorPoller(const DaridIzorPoller&) = delete;
  DaridIzorPoller& operator=(const DaridIzorPoller&) = delete;

  // Ensures a poller runs for the account (0: the selected one); a failure
  // says why none runs.
  Result<bool> _start_local_meta_positions_poller(long long account_id = 0);
  // Stops the poller and empties the baseline.
  void _stop_local_meta_positions_poller();
  void _on_local_meta_positions_snapshot(const Json& payload);
  void _on_local_meta_positions_poll_failed(const Json& payload);
  // The end of either Darid-Izor poller, told apart by its kind.
  void _on_local_meta_poller_finished_signal(QThread* thread, const std::string& kind);
  void _apply_local_meta_positions_snapshot(long long account_id, const Json& rows);

  // ---- what tests and the bench read
  LocalMetaPositionsPollerThread* positions_poller() const;
  const std::optional<LocalMetaPollerIdentity>& positions_poller_signature() const { return identity_; }
  const Json& last_signature() const { return last_signature_; }
  qint64 variable_ui_last_ms() const { return variable_ui_last_ms_; }
  int pollers_created() const { return pollers_created_; }
  bool trailing_pass_pending() const { return !pending_variable_.empty(); }
  // Trade lines created per (account key, ticket, chart id).
  const std::map<std::tuple<std::string, long long, int>, int>& trade_line_creations() const {
    return creations_;
  }
  // Whether a report that moved only profits and prices skips normalising
  // and diffing (on unless a test compares it with the general path).
  void set_variable_only_shortcut(bool on) { shortcut_ = on; }
  int variable_only_shortcuts() const { return shortcuts_taken_; }

 private:
  struct Pass;
  struct Twin;
  bool step(const char* name, const std::function<void()>& body);
  qint64 now_ms() const;
  std::optional<std::string> applicable_key(long long account_id);
  void apply(long long account_id, const Json& rows, const Json* raw);
  bool keep_rows(Pass& pass);
  bool throttled(const std::set<long long>& variable, const std::set<long long>& moved);
  bool run_variable_only_report(long long account_id, const Json& raw);
  // What normalising the rows naming these symbols reads besides them; null when it cannot be kept.
  Json normalization_basis(long long account_id, const std::string& key, const std::set<std::string>& named);
  void keep_twin(long long account_id, const std::string& key, const Json& raw, Json normalized);
  void run_pass(Pass& pass);
  void run_trade_lines(Pass& pass);
  void schedule_trailing_pass(qint64 now);
  void run_trailing_pass(long long token);

  DaridIzorPollerDependencies d_;
  PositionsMonitor& monitor_;
  std::unique_ptr<QObject> alive_;  // connections and single shots die with it

  QPointer<QThread> poller_;  // a LocalMetaPositionsPollerThread
  std::optional<LocalMetaPollerIdentity> identity_;
  Json last_signature_;
  qint64 variable_ui_last_ms_ = 0;
  int pollers_created_ = 0;
  // Variable changes a throttled pass left unpainted: ticket -> its stop
  // loss or take profit moved.
  std::map<long long, bool> pending_variable_;
  long long trailing_token_ = 0;
  bool trailing_scheduled_ = false;
  std::map<std::tuple<std::string, long long, int>, int> creations_;
  std::unique_ptr<Twin> twin_;
  bool shortcut_ = true;
  int shortcuts_taken_ = 0;
};

}  // namespace vantrel
