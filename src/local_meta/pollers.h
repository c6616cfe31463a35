#pragma once
// The two threads that follow a connected Darid-Izor account: open positions
// with the account record, and the latest quotes of the charted symbols with
// the broker's UTC offset. Each emits only when its signature or its error
// changes, so a quiet account costs the GUI thread nothing. With them, the
// position diff the window applies and the spacing of running-value updates.
#include <QThread>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

class Clock;
class Mt5TerminalLibrary;

inline const std::vector<std::string> STRUCTURAL_POSITION_KEYS = {
    "symbol", "type", "side", "position_side", "volume", "price_open", "comment", "magic"};
inline const std::vector<std::string> VARIABLE_POSITION_KEYS = {
    "price_current", "profit", "swap", "sl", "tp", "time_update", "time_update_msc", "time_msc"};
inline constexpr qint64 VARIABLE_UI_MIN_INTERVAL_MS = 250;
// After a failed read a poller waits at least this long, doubling up to the
// maximum: a failed read detaches the terminal, and re-attaching at the poll
// cadence would hog the process-wide lock.
inline constexpr int LOCAL_META_POLLER_FAILURE_WAIT_MS = 1'000;
inline constexpr int LOCAL_META_POLLER_FAILURE_WAIT_MAX_MS = 5'000;
// The wait after a failure that followed a wait of `previous_ms` (0: none).
int next_poller_failure_wait_ms(int previous_ms);

Json local_meta_positions_signature(const Json& rows);
Json local_meta_account_signature(const Json& info);
Json quote_signature(const Json& quotes, std::optional<qint64> offset);
std::vector<std::string> normalize_quote_symbols(const std::vector<std::string>& symbols);
bool is_local_meta_account_key(const Json& value);
bool is_local_meta_context(const Json& account_key, const Json& session, const Json& host);
qint64 position_ticket(const Json& row);
// Record rows with a positive ticket (both `ticket` and `position` set), and
// the map from ticket to the row's index in that list (a later row of a
// ticket wins there).
std::pair<Json, std::map<qint64, std::size_t>> normalize_position_rows(const Json& rows);
Json row_signature(const Json& row, const std::vector<std::string>& keys);

struct LocalMetaPositionChanges {
  bool account_changed = false;
  // The key of `previous` each previous ticket's row is held under.
  std::map<qint64, std::string> prev_by_ticket;
  Json new_rows = Json::array();
  // The index into `new_rows` of each ticket's row.
  std::map<qint64, std::size_t> new_by_ticket;
  std::set<qint64> added_tickets;
  std::set<qint64> removed_tickets;
  std::set<qint64> structural_updated;
  std::set<qint64> variable_updated;

  bool changed() const;
  std::set<qint64> visual_tickets() const;
  bool structure_changed() const;
  bool variables_only_changed() const;
};

enum class PositionRowChange { none, variable, structural };
// How the diff classes a ticket both sides hold: `now` against `before`.
PositionRowChange position_row_change(const Json& before, const Json& now);
// Whether one key's values (null: absent) agree as the diff compares them.
bool same_position_value(const Json* before, const Json* now);

// `previous` maps ticket text or number to row.
LocalMetaPositionChanges diff_positions(const Json& previous, const Json& new_rows,
                                        bool account_changed = false);
// Positive chart ids of the groups, then of the fallback, first seen first.
std::vector<qint64> merge_chart_ids(const std::vector<Json>& groups, const Json& fallback = Json());
bool variable_ui_update_due(const Json& last_ms, const Json& now_ms,
                            const Json& interval_ms = VARIABLE_UI_MIN_INTERVAL_MS);

struct LocalMetaPollerOptions {
  std::shared_ptr<const Mt5TerminalLibrary> mt5_module;  // null: the installed library
  const Clock* clock = nullptr;                          // null: the system clock
};

class LocalMetaPollerThread : public QThread {
  Q_OBJECT

 public:
  void stop() { requestInterruption(); }
  int interval_ms() const { return interval_ms_; }

 signals:
  void snapshotReady(const vantrel::Json& payload);
  void failed(const vantrel::Json& payload);

 protected:
  LocalMetaPollerThread(std::string_view terminal_path, std::string_view account_number,
                        long long account_id, std::string_view server_name, int interval_ms,
                        LocalMetaPollerOptions options, QObject* parent);
  // Sleeps in steps of at most 25 ms; false when interrupted.
  bool _sleep_interruptibly(int ms);
  // The interval after a success, the growing failure wait after a failure.
  bool sleep_after(bool succeeded);
  // Emits the failure once per distinct text.
  void report_failure(const std::string& error);
  void report_success() { last_error_.reset(); }

  std::string terminal_path_;
  std::string account_number_;
  qint64 account_id_ = 0;
  std::string server_name_;
  qint64 runtime_epoch_ = 0;
  int interval_ms_ = 0;
  LocalMetaPollerOptions options_;
  std::optional<std::string> last_error_;
  int failure_wait_ms_ = 0;
};

class LocalMetaPositionsPollerThread : public LocalMetaPollerThread {
  Q_OBJECT

 public:
  LocalMetaPositionsPollerThread(std::string_view terminal_path, std::string_view account_number,
                                 long long account_id, int interval_ms = 50,
                                 std::string_view server_name = {}, QObject* parent = nullptr,
                                 LocalMetaPollerOptions options = {});

 protected:
  void run() override;
};

class LocalMetaQuotesPollerThread : public LocalMetaPollerThread {
  Q_OBJECT

 public:
  LocalMetaQuotesPollerThread(std::string_view terminal_path, std::string_view account_number,
                              long long account_id, const std::vector<std::string>& symbols,
                              int interval_ms = 30, int info_refresh_ms = 60'000,
                              std::string_view server_name = {}, QObject* parent = nullptr,
                              LocalMetaPollerOptions options = {});

  void update_symbols(const std::vector<std::string>& symbols);
  int info_refresh_ms() const { return info_refresh_ms_; }

 protected:
  void run() override;

 private:
  int info_refresh_ms_ = 0;
  std::mutex symbols_lock_;
  std::vector<std::string> symbols_;
  std::optional<qint64> last_offset_;
};

}  // namespace vantrel
