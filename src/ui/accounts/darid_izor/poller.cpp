#include "ui/accounts/darid_izor/poller.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "application/trading_runtime/local_meta_trade_lines.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json_identical.h"
#include "core/keyed_sort.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/client.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/background_threads.h"
#include "ui/common/window_constants.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_feature.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

void connect_current_poller_reports(LocalMetaPollerThread* thread, QObject* context,
                                    std::function<bool()> is_current,
                                    std::function<void(const Json&)> on_snapshot,
                                    std::function<void(const Json&)> on_failed) {
  QObject::connect(
      thread, &LocalMetaPollerThread::snapshotReady, context,
      [is_current, on_snapshot = std::move(on_snapshot)](const Json& payload) {
        if (is_current()) on_snapshot(payload);
      },
      Qt::QueuedConnection);
  QObject::connect(
      thread, &LocalMetaPollerThread::failed, context,
      [is_current = std::move(is_current), on_failed = std::move(on_failed)](const Json& payload) {
        if (is_current()) on_failed(payload);
      },
      Qt::QueuedConnection);
}

namespace darid_izor_poller_cpp {

constexpr const char* SELECTED_KEY_PREFIX = "darid-izor:local:";
constexpr const char* MONITOR_KEY_PREFIX = "trade-account:";
const std::vector<std::string> LEVEL_KEYS{"sl", "tp"};

std::string record_text(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json value = record.value(key, Json());
    if (value.is_null()) continue;
    std::string text = trim(to_text(value));
    if (!text.empty()) return text;
  }
  return {};
}

std::vector<int> chart_ids_of(const Json& snapshot) {
  std::vector<int> ids;
  const Json listed = snapshot.is_object() ? snapshot.value("chart_ids", Json::array()) : Json::array();
  if (!listed.is_array()) return ids;
  for (const Json& id : listed)
    if (const long long value = _safe_int(id); value > 0) ids.push_back(static_cast<int>(value));
  return ids;
}

bool levels_moved(const Json& previous, const Json& row) {
  // Equal values have equal signatures, and a level seldom moves.
  const auto same = [&](const std::string& key) {
    if (!previous.is_object() || !row.is_object()) return false;
    const auto before = previous.find(key);
    const auto now = row.find(key);
    if (before == previous.end() || now == row.end()) return before == previous.end() && now == row.end();
    return *before == *now;
  };
  if (std::all_of(LEVEL_KEYS.begin(), LEVEL_KEYS.end(), same)) return false;
  return row_signature(previous, LEVEL_KEYS) != row_signature(row, LEVEL_KEYS);
}

std::string row_symbol(const Json& row) {
  return row.is_object() ? trim(to_text(row.value("symbol", Json("")))) : std::string();
}

// The fields of a terminal row that move with the market and that
// normalising keeps as they come when they are numbers.
constexpr std::string_view MOVING_FIELDS[] = {"profit", "price_current", "swap"};
constexpr int MOVING_COUNT = static_cast<int>(std::size(MOVING_FIELDS));
// Whether the row holds none of the sizing fields: attached, it keeps its own members
// where they are, the attach's coming after them.
bool sizing_free(const Json& row) {
  if (!row.is_object()) return false;
  for (const auto& [name, value] : row.get_ref<const Json::object_t&>())
    if (std::find(std::begin(LOCAL_META_SIZING_ROW_FIELDS), std::end(LOCAL_META_SIZING_ROW_FIELDS), name) !=
        std::end(LOCAL_META_SIZING_ROW_FIELDS))
      return false;
  return true;
}
// The fields a row's symbol is read from, for the normalisation basis.
constexpr std::string_view SYMBOL_FIELDS[] = {"symbol", "Symbol", "instrument", "Instrument"};

int moving_index(std::string_view name) {
  for (int i = 0; i < MOVING_COUNT; ++i)
    if (name == MOVING_FIELDS[i]) return i;
  return -1;
}

// Whether `now` is the terminal row `raw` was but for numbers in its moving
// fields: the same keys in the same order, every other value equal (a
// symbol written the same way). Its moving numbers that differ are then
// written over `raw` and over the row normalised from it (normalising keeps
// a number there as it comes and derives nothing else from it), each where
// `at` remembers it; `variable` says whether one of them moved as the diff
// sees it. A moving value that did not change is left as normalising made it.
bool take_moving(Json& raw, const Json& now, Json& normalized, std::array<std::size_t, 3>& at, bool& variable,
                 bool& added) {
  if (!raw.is_object() || !now.is_object() || raw.size() != now.size() || !normalized.is_object()) return false;
  auto& before = raw.get_ref<Json::object_t&>();
  const auto& given = now.get_ref<const Json::object_t&>();
  const Json* moving[MOVING_COUNT] = {};
  auto b = given.begin();
  for (auto a = before.begin(); a != before.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    if (json_identical(a->second, b->second)) continue;
    const int index = moving_index(a->first);
    if (index < 0) {
      if (a->second != b->second) return false;
      if (std::find(std::begin(SYMBOL_FIELDS), std::end(SYMBOL_FIELDS), a->first) != std::end(SYMBOL_FIELDS))
        return false;
      continue;
    }
    if (!b->second.is_number()) return false;
    a->second = b->second;
    moving[index] = &b->second;
  }
  variable = false;
  added = false;
  // In the order the fields are named, as a field the normalised row lacks is added.
  auto& members = static_cast<Json::object_t::Container&>(normalized.get_ref<Json::object_t&>());
  for (int i = 0; i < MOVING_COUNT; ++i) {
    if (!moving[i]) continue;
    const std::string_view name = MOVING_FIELDS[i];
    if (at[i] >= members.size() || members[at[i]].first != name) {
      const auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
      if (found == members.end()) {
        normalized[std::string(name)] = *moving[i];
        at[i] = members.size() - 1;
        variable = true;
        added = true;
        continue;
      }
      at[i] = static_cast<std::size_t>(found - members.begin());
    }
    Json& slot = members[at[i]].second;
    if (json_identical(slot, *moving[i])) continue;
    variable = variable || !same_position_value(&slot, moving[i]);
    slot = *moving[i];
  }
  return true;
}

// The symbols the rows name, as normalising reads them.
std::set<std::string> named_symbols(const Json& raw) {
  std::set<std::string> named;
  if (!raw.is_array()) return named;
  for (const Json& row : raw)
    if (const Json symbol = _proxy_row_first(row, {"symbol", "Symbol", "instrument", "Instrument"});
        !symbol.is_null())
      named.insert(trim(to_text(symbol)));
  return named;
}

}  // namespace darid_izor_poller_cpp

namespace lmp = darid_izor_poller_cpp;

std::optional<LocalMetaPollerIdentity> local_meta_poller_identity(long long account_id, const Json& record) {
  if (!record.is_object()) return std::nullopt;
  LocalMetaPollerIdentity identity;
  identity.account_id = account_id;
  identity.terminal_path = lmp::record_text(record, {"terminal_path"});
  identity.account_number = lmp::record_text(record, {"account_number", "login"});
  identity.server_name = lmp::record_text(record, {"server_name", "server"});
  if (identity.terminal_path.empty() || identity.account_number.empty()) return std::nullopt;
  return identity;
}

std::tuple<bool, Json, std::string> _local_meta_result_tuple(const Result<Json>& result, bool list_result) {
  auto [ok, data, error] = as_tuple(result);
  if (list_result) {
    if (data.is_null()) {
      data = Json::array();
    } else if (!data.is_array()) {
      data = Json::array({std::move(data)});
    }
  } else if (data.is_null()) {
    data = Json::object();
  }
  return {ok, std::move(data), std::move(error)};
}

namespace darid_izor_poller_cpp {

// The index of each ticket's row, by ticket ascending (a later row of a
// ticket wins): found by halving, built without a node per ticket.
class TicketIndex {
 public:
  TicketIndex() = default;
  explicit TicketIndex(const Json& rows) {
    entries_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (const qint64 ticket = position_ticket(rows[i]); ticket > 0) entries_.emplace_back(ticket, i);
    sort_by_key_keeping_last(entries_);
  }
  const std::size_t* find(long long ticket) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), ticket,
                                     [](const auto& entry, long long t) { return entry.first < t; });
    return it == entries_.end() || it->first != ticket ? nullptr : &it->second;
  }
  bool count(long long ticket) const { return find(ticket) != nullptr; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<long long, std::size_t>> entries_;
};

}  // namespace darid_izor_poller_cpp

// One UI pass over a snapshot's changes.
struct DaridIzorPoller::Pass {
  std::string key;
  bool account_changed = false;
  Json rows = Json::array();
  lmp::TicketIndex by_ticket;
  // The open tickets when they are kept already (those of `by_ticket`).
  const std::set<long long>* open = nullptr;
  // Where the rows can differ from the kept ones, when that is known.
  const DaridIzorTradeLines::RefreshHint* hint = nullptr;
  std::map<long long, Json> previous;  // the rows of removed and changed tickets before
  std::set<long long> added, removed, structural, variable;
  // Every open ticket is a variable one: `open` stands for `variable`, which stays empty.
  bool all_variable = false;
  const std::set<long long>& variable_tickets() const { return all_variable ? *open : variable; }
  std::set<long long> levels_moved;  // variable tickets whose stop loss or take profit moved
  // The rows once Live Trades holds them, read there rather than copied.
  std::shared_ptr<const Json> shown;
  const Json& list() const { return shown ? *shown : rows; }
  bool structure_changed() const {
    return account_changed || !added.empty() || !removed.empty() || !structural.empty();
  }
};

// The last report the general path applied, as it came and as it was
// normalised: a report that differs from it only in numbers of the moving
// fields normalises to these rows with those numbers, as long as nothing
// normalising reads besides the rows (the basis) moved and nobody else
// rewrote the kept rows since.
struct DaridIzorPoller::Twin {
  std::string key;
  Json raw = Json::array();
  Json normalized = Json::array();
  Json basis;
  std::set<std::string> named;  // the symbols the rows name
  // Where each row's moving fields are in its normalised row.
  std::vector<std::array<std::size_t, 3>> moving_at;
  // The rows' tickets (no moving field holds one), indexed, and as a set.
  std::vector<long long> tickets;
  lmp::TicketIndex by_ticket;
  std::set<long long> open;
  // Rows holding none of the sizing fields, whose attached rows the hint can speak for.
  std::vector<char> sizing_free;
  DaridIzorTradeLines::RefreshHint hint;
  unsigned long long baseline_revision = 0;
  std::weak_ptr<const Json> published;  // the Live Trades rows stored with them
  unsigned long long serial = 0;        // names these rows to the steps of a shortcut's report
};

DaridIzorPoller::DaridIzorPoller(DaridIzorPollerDependencies deps, PositionsMonitor& monitor)
    : d_(std::move(deps)), monitor_(monitor), alive_(std::make_unique<QObject>()) {}

DaridIzorPoller::~DaridIzorPoller() {
  // The window's shutdown waits for the thread; it only needs asking.
  if (LocalMetaPositionsPollerThread* thread = positions_poller()) thread->stop();
}

LocalMetaPositionsPollerThread* DaridIzorPoller::positions_poller() const {
  return static_cast<LocalMetaPositionsPollerThread*>(poller_.data());
}

bool DaridIzorPoller::step(const char* name, const std::function<void()>& body) {
  return static_cast<bool>(capture(std::string("DaridIzorPoller.") + name, body));
}

qint64 DaridIzorPoller::now_ms() const {
  return d_.clock.wall_ms();
}

// ---- start, stop, finished

Result<bool> DaridIzorPoller::_start_local_meta_positions_poller(long long account_id) {
  TradeAccounts& accounts = d_.trade_accounts;
  if (account_id <= 0) account_id = accounts._selected_trade_account_local_id();
  if (account_id <= 0) return Failure{"No Darid-Izor account is selected."};
  if (!d_.darid_izor_context._is_local_meta_trade_context())
    return Failure{"The Darid-Izor account has no open session."};
  const std::optional<Json> record = d_.store.get_local_meta_account_cache(account_id);
  if (!record) return Failure{"The Darid-Izor account record is missing."};
  // Position times convert before the first quote arrives.
  (void)step("_remember_cached_local_meta_time_context", [&] {
    (void)d_.darid_izor_context._remember_cached_local_meta_time_context(account_id, *record);
  });
  const std::optional<LocalMetaPollerIdentity> identity = local_meta_poller_identity(account_id, *record);
  if (!identity) return Failure{"The Darid-Izor account record has no terminal path or account number."};
  if (poller_ && identity_ && *identity_ == *identity && poller_->isRunning())
    return Result<bool>::success(true);

  _stop_local_meta_positions_poller();
  auto* thread =
      new LocalMetaPositionsPollerThread(identity->terminal_path, identity->account_number, account_id,
                                         d_.cadence.local_positions_ms, identity->server_name, nullptr);
  ++pollers_created_;
  poller_ = thread;
  identity_ = identity;
  const QPointer<LocalMetaPositionsPollerThread> heard(thread);
  connect_current_poller_reports(
      thread, alive_.get(), [this, heard] { return heard && heard.data() == poller_.data(); },
      [this](const Json& payload) {
        (void)step("_on_local_meta_positions_snapshot", [&] { _on_local_meta_positions_snapshot(payload); });
      },
      [this](const Json& payload) {
        (void)step("_on_local_meta_positions_poll_failed",
                   [&] { _on_local_meta_positions_poll_failed(payload); });
      });
  thread->setProperty(LOCAL_META_POLLER_KIND_PROPERTY, QStringLiteral("positions"));
  QObject::connect(
      thread, &QThread::finished, alive_.get(),
      [this, heard] {
        (void)step("_on_local_meta_poller_finished_signal",
                   [&] { _on_local_meta_poller_finished_signal(heard.data(), "positions"); });
      },
      Qt::QueuedConnection);
  // Without a parent it outlives a window that goes while it is in a terminal call.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  d_.threads.track(
      thread,
      [heard] {
        if (heard) heard->stop();
      },
      LOCAL_META_POSITIONS_POLLER_SLOT);
  thread->start();
  if (!thread->isRunning() && !thread->isFinished()) {
    poller_ = nullptr;
    identity_.reset();
    return Failure{"The Darid-Izor positions poller could not start."};
  }
  return Result<bool>::success(true);
}

void DaridIzorPoller::_stop_local_meta_positions_poller() {
  const QPointer<LocalMetaPositionsPollerThread> thread = positions_poller();
  poller_ = nullptr;
  identity_.reset();
  last_signature_ = Json();
  (void)step("_clear_local_meta_baseline",
             [&] { d_.trade_lines.set_local_meta_positions(std::string(), Json::array()); });
  variable_ui_last_ms_ = 0;
  twin_.reset();
  pending_variable_.clear();
  ++trailing_token_;
  trailing_scheduled_ = false;
  if (!thread) return;
  // Disconnected before the wait, so a thread still inside a terminal call
  // cannot refill the baseline with old rows.
  QObject::disconnect(thread.data(), &LocalMetaPollerThread::snapshotReady, alive_.get(), nullptr);
  QObject::disconnect(thread.data(), &LocalMetaPollerThread::failed, alive_.get(), nullptr);
  thread->stop();
  if (thread->isRunning()) (void)thread->wait(QDeadlineTimer(LOCAL_META_POLLER_STOP_WAIT_MS));
}

void DaridIzorPoller::_on_local_meta_poller_finished_signal(QThread* thread, const std::string& kind) {
  if (kind == "positions") {
    if (thread && poller_ == thread) {
      poller_ = nullptr;
      identity_.reset();
    }
  }
  // The quotes poller's kind is the quotes family's to forget.
  if (kind == "quotes") monitor_.forget_local_meta_quotes_poller(thread);
}

// ---- reports

void DaridIzorPoller::_on_local_meta_positions_snapshot(const Json& payload) {
  if (!d_.darid_izor_context._is_local_meta_trade_context()) return;
  // Read in place: a report's rows are copied only when they are applied.
  static const Json empty = Json::object();
  const Json& report = payload.is_object() ? payload : empty;
  long long account_id = _safe_int(json_member(report, "account_id"));
  const long long selected = d_.trade_accounts._selected_trade_account_local_id();
  if (account_id > 0 && account_id != selected) return;
  if (account_id <= 0) account_id = selected;
  const Json& info = json_member(report, "account_info");
  if (info.is_object() && !info.empty())
    (void)step("_store_local_meta_account_info",
               [&] { monitor_.store_local_meta_account_info(_normalize_proxy_account_info_fields(info)); });

  const Json& signature = json_member(report, "signature");
  if (signature.is_array() && signature == last_signature_) {
    // Lines appear as soon as their chart is ready, even when nothing
    // changed; the rows are the kept ones, so they are not set again.
    (void)step("_local_meta_trade_ray_materialize",
               [&] { d_.trade_lines.materialize_local_meta_positions(); });
    return;
  }
  last_signature_ = signature.is_array() ? signature : Json();
  const Json& raw = json_member(report, "positions");
  bool shortcut = false;
  if (shortcut_)
    (void)step("_local_meta_variable_only_report",
               [&] { shortcut = run_variable_only_report(account_id, raw); });
  if (shortcut) return;
  Json rows = Json::array();
  const bool normalized = step("_normalize_proxy_trade_rows_for_account", [&] {
    rows = _normalize_proxy_trade_rows_for_account(raw, d_.trade_accounts.trade_rows_pass_inputs(account_id),
                                                   false);
  });
  if (!normalized) {
    rows = Json::array();
    if (raw.is_array())
      for (const Json& row : raw)
        if (row.is_object()) rows.push_back(row);
  }
  apply(account_id, rows, normalized ? &raw : nullptr);
}

void DaridIzorPoller::_on_local_meta_positions_poll_failed(const Json& payload) {
  if (!d_.darid_izor_context._is_local_meta_trade_context()) return;
  const Json report = payload.is_object() ? payload : Json::object();
  const long long account_id = _safe_int(report.value("account_id", Json(0)));
  if (account_id != 0 && account_id != d_.trade_accounts._selected_trade_account_local_id()) return;
  std::string error = trim(to_text(report.value("error", Json(""))));
  if (error.empty()) error = "Darid-Izor positions poller failed.";
  // The next good read, changed or not, is applied and clears the text.
  last_signature_ = Json();
  monitor_.set_live_trades_last_error(error);
  (void)step("_refresh_live_trades_window", [&] { monitor_.refresh_position_tables(); });
}

// ---- apply

void DaridIzorPoller::_apply_local_meta_positions_snapshot(long long account_id, const Json& incoming) {
  apply(account_id, incoming, nullptr);
}

std::optional<std::string> DaridIzorPoller::applicable_key(long long account_id) {
  std::optional<std::string> monitor_key;
  (void)step("_get_trade_monitor_account_key",
             [&] { monitor_key = monitor_._get_trade_monitor_account_key(); });
  if (!monitor_key || trim(*monitor_key).empty()) return std::nullopt;
  std::string key = trim(*monitor_key);
  const std::string selected_key = lmp::SELECTED_KEY_PREFIX + std::to_string(account_id);
  // A late snapshot of an account that is no longer selected.
  if (key != selected_key && key != lmp::MONITOR_KEY_PREFIX + selected_key) return std::nullopt;
  return key;
}

void DaridIzorPoller::apply(long long account_id, const Json& incoming, const Json* raw) {
  twin_.reset();
  const std::optional<std::string> applicable = applicable_key(account_id);
  if (!applicable) return;
  const std::string& key = *applicable;

  Json rows = incoming.is_array() ? incoming : Json::array();
  (void)step("_filter_recently_closed_positions",
             [&] { rows = monitor_._filter_recently_closed_positions(rows); });

  DaridIzorTradeLines& lines = d_.trade_lines;
  const bool account_changed = lines.local_meta_pl_account_key() != key;
  // Appended, not looked up: the diff lets a later row of a ticket win.
  Json previous = Json::object();
  auto& members = previous.get_ref<Json::object_t&>();
  members.reserve(lines.local_meta_pl_list().size());
  for (const Json& row : lines.local_meta_pl_list())
    if (const qint64 ticket = position_ticket(row); ticket > 0)
      members.emplace_back(std::to_string(ticket), row);
  LocalMetaPositionChanges changes = diff_positions(previous, rows, account_changed);
  // Every row of the report is kept, once: a later report moving only
  // profits and prices can take the shortcut.
  const bool twin = raw && raw->is_array() && raw->size() == changes.new_rows.size() &&
                    changes.new_by_ticket.size() == changes.new_rows.size();
  Json normalized = twin ? changes.new_rows : Json();

  Pass pass;
  pass.key = key;
  pass.account_changed = account_changed;
  pass.rows = std::move(changes.new_rows);
  (void)step("_attach_local_meta_money_management_to_positions", [&] {
    Json attached = d_.positions._attach_local_meta_money_management_to_positions(key, pass.rows);
    if (attached.is_array()) pass.rows = std::move(attached);
  });
  pass.by_ticket = lmp::TicketIndex(pass.rows);

  const bool had_error = keep_rows(pass);
  if (twin) (void)step("_keep_local_meta_report", [&] { keep_twin(account_id, key, *raw, std::move(normalized)); });
  // A good read after a failure: the status line loses the error, changed or not.
  if (had_error) (void)step("_refresh_live_trades_window", [&] { monitor_.refresh_position_tables(); });
  if (!changes.changed()) return;
  // Each key is its row's own ticket; a map finds them without walking the object.
  std::map<long long, const Json*> previous_rows;
  for (const auto& [name, row] : members) previous_rows.insert_or_assign(position_ticket(row), &row);
  const auto previous_row = [&](long long ticket) -> const Json& {
    static const Json none;
    const auto it = previous_rows.find(ticket);
    return it == previous_rows.end() || !changes.prev_by_ticket.count(ticket) ? none : *it->second;
  };
  std::set<long long> moved;
  for (const long long ticket : changes.variable_updated)
    if (const std::size_t* at = pass.by_ticket.find(ticket);
        at && lmp::levels_moved(previous_row(ticket), pass.list()[*at]))
      moved.insert(ticket);
  if (changes.variables_only_changed() && throttled(changes.variable_updated, moved)) return;
  pass.added = std::move(changes.added_tickets);
  pass.removed = std::move(changes.removed_tickets);
  pass.structural = std::move(changes.structural_updated);
  pass.variable = std::move(changes.variable_updated);
  pass.levels_moved = std::move(moved);
  for (const long long ticket : pass.removed) pass.previous[ticket] = previous_row(ticket);
  run_pass(pass);
}

// What every applied report does with its rows: keeps them, shows them,
// hands them to the journal and the trade lines. Whether an error was shown before.
bool DaridIzorPoller::keep_rows(Pass& pass) {
  const std::string& key = pass.key;
  DaridIzorTradeLines& lines = d_.trade_lines;
  (void)step("_store_local_meta_baseline",
             [&] { lines.refresh_local_meta_positions(key, pass.rows, pass.hint); });
  TradeAccounts& accounts = d_.trade_accounts;
  if (accounts._proxy_server_status() != "connected" || accounts._mt_server_status() != "connected")
    accounts.set_connection_states(std::string("connected"), std::string("connected"));
  const bool had_error = !monitor_.live_trades_last_error().empty();
  (void)step("_store_local_meta_positions", [&] {
    monitor_.store_local_meta_positions(std::move(pass.rows), key);
    pass.shown = monitor_.live_trades_positions();
  });
  // The journal held the rows the baseline held before: it takes what the refresh wrote.
  (void)step("_sync_journal_video_recording_positions", [&] {
    using Moved = DaridIzorTradeLines::RefreshedMembers;
    const Moved* moved = lines.refreshed_in_place();
    d_.journal._sync_journal_video_recording_positions_moved(
        pass.list(), moved ? moved->before : 0, lines.positions_revision(),
        moved ? &moved->row_begin : nullptr, moved ? &moved->members : nullptr);
  });
  // The baseline kept above holds the rows already.
  (void)step("_local_meta_trade_ray_materialize", [&] { lines.materialize_local_meta_positions(); });
  return had_error;
}

// A variable-only pass within the interval after the last one: stored, not
// painted now but by one trailing pass.
bool DaridIzorPoller::throttled(const std::set<long long>& variable, const std::set<long long>& moved) {
  const qint64 now = now_ms();
  if (variable_ui_update_due(Json(variable_ui_last_ms_), Json(now))) {
    variable_ui_last_ms_ = now;
    return false;
  }
  (void)step("_drain_local_meta_trade_ray_materialize_events", [&] {
    d_.trade_lines._drain_local_meta_trade_ray_materialize_events_for_visible_charts(std::nullopt, 0);
  });
  // Painted by one trailing pass, so the last change shows even when nothing follows.
  for (const long long ticket : variable) pending_variable_[ticket] |= moved.count(ticket) > 0;
  schedule_trailing_pass(now);
  return true;
}

// ---- the shortcut of a report that moved only profits and prices

Json DaridIzorPoller::normalization_basis(long long account_id, const std::string& key,
                                          const std::set<std::string>& named) {
  TradeAccounts& accounts = d_.trade_accounts;
  Json basis = Json::array();
  // The broker clock the times convert by, and the zone of their texts.
  basis.push_back(accounts.current_broker_time_context(key));
  basis.push_back(_trade_display_time_zone_id(d_.store));
  basis.push_back(accounts._mt5_proxy_session());
  // The exact broker symbol of each symbol the rows name.
  const AccountSymbolSnapshot symbols = accounts.symbol_snapshot(account_id);
  if (symbols.family != "darid-izor") return Json();
  for (const std::string& symbol : named) basis.push_back(local_meta_exact_symbol(symbol, symbols.local_meta));
  return basis;
}

void DaridIzorPoller::keep_twin(long long account_id, const std::string& key, const Json& raw,
                                Json normalized) {
  auto twin = std::make_unique<Twin>();
  twin->key = key;
  twin->raw = raw;
  twin->normalized = std::move(normalized);
  twin->named = lmp::named_symbols(raw);
  twin->basis = normalization_basis(account_id, key, twin->named);
  if (twin->basis.is_null()) return;
  twin->moving_at.assign(twin->raw.size(), {0, 0, 0});
  twin->tickets.reserve(twin->normalized.size());
  for (const Json& row : twin->normalized) twin->tickets.push_back(position_ticket(row));
  twin->by_ticket = lmp::TicketIndex(twin->normalized);
  for (const auto& [ticket, index] : twin->by_ticket) twin->open.insert(twin->open.end(), ticket);
  twin->sizing_free.reserve(twin->normalized.size());
  twin->hint.tickets.reserve(twin->normalized.size());
  for (const Json& row : twin->normalized) {
    twin->sizing_free.push_back(lmp::sizing_free(row));
    twin->hint.tickets.push_back(local_meta_row_ticket(row));
  }
  twin->baseline_revision = d_.trade_lines.positions_revision();
  twin->published = monitor_.live_trades_positions();
  static unsigned long long twins_made = 0;
  twin->serial = ++twins_made;
  twin_ = std::move(twin);
}

bool DaridIzorPoller::run_variable_only_report(long long account_id, const Json& raw) {
  if (!twin_ || !raw.is_array()) return false;
  Twin& twin = *twin_;
  DaridIzorTradeLines& lines = d_.trade_lines;
  if (raw.size() != twin.raw.size() || lines.positions_revision() != twin.baseline_revision ||
      lines.local_meta_pl_account_key() != twin.key ||
      monitor_.live_trades_positions() != twin.published.lock())
    return false;
  const std::optional<std::string> key = applicable_key(account_id);
  if (!key || *key != twin.key) return false;
  // One walk checks each row and takes its moving numbers into the rows
  // the general path would normalise; any refusal leaves it a twin that it
  // drops, so a row taken before the refusal is no matter.
  if (twin.normalized.size() != raw.size() || twin.moving_at.size() != raw.size() ||
      twin.tickets.size() != raw.size())
    return false;
  // The kept rows are these rows before the walk with the sizing fields
  // attached, which hold none of the diff's keys: a row differs from its
  // kept one as the diff sees it only where a moving number moved, and
  // never in a level (no moving field), so the walk decides both.
  // The attached rows differ from the kept ones only at the moving fields
  // and among the attach's own members after a row's own, unless a row
  // holds sizing fields of its own or gained a member.
  std::vector<char> variable(raw.size(), 0);
  DaridIzorTradeLines::RefreshHint& hint = twin.hint;
  hint.tail_from.clear();
  hint.row_begin.clear();
  hint.at.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    bool moved = false;
    bool added = false;
    if (!lmp::take_moving(twin.raw[i], raw[i], twin.normalized[i], twin.moving_at[i], moved, added)) return false;
    variable[i] = moved;
    hint.row_begin.push_back(static_cast<std::uint32_t>(hint.at.size()));
    const bool known = twin.sizing_free[i] && !added;
    hint.tail_from.push_back(known ? static_cast<std::uint32_t>(twin.normalized[i].size()) : 0);
    if (known)
      for (const std::size_t at : twin.moving_at[i])
        if (at < twin.normalized[i].size()) hint.at.push_back(static_cast<std::uint32_t>(at));
  }
  hint.row_begin.push_back(static_cast<std::uint32_t>(hint.at.size()));
  hint.kept_revision = twin.baseline_revision;
  const qint64 now = now_ms();
  for (const long long ticket : twin.tickets)
    if (monitor_._position_close_hold_active(ticket, now)) return false;
  // The rows name the symbols they named, written the same way.
  if (normalization_basis(account_id, twin.key, twin.named) != twin.basis) return false;

  Pass pass;
  pass.key = twin.key;
  const bool every = std::all_of(variable.begin(), variable.end(), [](char moved) { return moved != 0; });
  // The money management's steps are told that only these rows' moving numbers moved.
  const DaridIzorPositions::MovingOnlyReport moving_only(d_.positions, twin.serial);
  const bool attached = step("_attach_local_meta_money_management_to_positions", [&] {
    pass.rows = d_.positions._attach_local_meta_money_management_to_positions(pass.key, twin.normalized);
  });
  if (!attached || !pass.rows.is_array()) pass.rows = twin.normalized;
  // The attach gives each row back in its place, its ticket as it was.
  if (pass.rows.size() == twin.tickets.size()) {
    pass.by_ticket = twin.by_ticket;
    pass.open = &twin.open;
    pass.hint = &hint;
    // The rows' tickets are those open: every one moved is all of them.
    pass.all_variable = every && !variable.empty();
  } else {
    pass.by_ticket = lmp::TicketIndex(pass.rows);
  }
  if (!pass.all_variable)
    for (std::size_t i = 0; i < twin.tickets.size(); ++i)
      if (variable[i]) pass.variable.insert(twin.tickets[i]);

  const bool had_error = keep_rows(pass);
  twin.baseline_revision = lines.positions_revision();
  twin.published = monitor_.live_trades_positions();
  ++shortcuts_taken_;
  if (had_error) (void)step("_refresh_live_trades_window", [&] { monitor_.refresh_position_tables(); });
  // No level moves on this path, so no ticket is owed a moved line.
  if (pass.variable_tickets().empty() || throttled(pass.variable_tickets(), {})) return true;
  run_pass(pass);
  return true;
}

void DaridIzorPoller::schedule_trailing_pass(qint64 now) {
  if (trailing_scheduled_) return;
  trailing_scheduled_ = true;
  const long long token = trailing_token_;
  const int delay = static_cast<int>(std::clamp<qint64>(
      variable_ui_last_ms_ + VARIABLE_UI_MIN_INTERVAL_MS - now, 1, VARIABLE_UI_MIN_INTERVAL_MS));
  auto run = [this, token] {
    (void)step("_local_meta_trailing_variable_pass", [&] { run_trailing_pass(token); });
  };
  if (Scheduler* scheduler = d_.scheduler) {
    (void)scheduler->single_shot(delay, alive_.get(), std::move(run));
  } else {
    QTimer::singleShot(delay, alive_.get(), std::move(run));
  }
}

void DaridIzorPoller::run_trailing_pass(long long token) {
  if (token != trailing_token_ || !trailing_scheduled_) return;
  trailing_scheduled_ = false;
  if (pending_variable_.empty()) return;
  DaridIzorTradeLines& lines = d_.trade_lines;
  Pass pass;
  pass.key = lines.local_meta_pl_account_key();
  if (pass.key.empty()) {
    pending_variable_.clear();
    return;
  }
  pass.rows = lines.local_meta_pl_list();
  pass.by_ticket = lmp::TicketIndex(pass.rows);
  variable_ui_last_ms_ = now_ms();
  run_pass(pass);
}

void DaridIzorPoller::run_pass(Pass& pass) {
  // Changes a throttled pass left join this one.
  for (const auto& [ticket, moved] : pending_variable_) {
    if (!pass.by_ticket.count(ticket) || pass.added.count(ticket) || pass.structural.count(ticket)) continue;
    // An open ticket is one of all_variable's already.
    if (!pass.all_variable) pass.variable.insert(ticket);
    if (moved) pass.levels_moved.insert(ticket);
  }
  pending_variable_.clear();
  ++trailing_token_;
  trailing_scheduled_ = false;

  const std::string& key = pass.key;
  const bool structure = pass.structure_changed();
  (void)step("_clear_matching_classic_provisional_visuals",
             [&] { monitor_._clear_matching_classic_provisional_visuals(key, pass.list()); });
  if (!pass.removed.empty()) {
    const Json removed(std::vector<long long>(pass.removed.begin(), pass.removed.end()));
    if (TradeLevelTraces* traces = monitor_.level_traces())
      (void)step("_mark_trade_level_histories_closed", [&] { (void)traces->mark_closed(key, removed); });
    Json before = Json::array();
    for (const auto& [ticket, row] : pass.previous)
      if (row.is_object()) before.push_back(row);
    (void)step("_queue_forced_journal_after_close",
               [&] { d_.journal._queue_forced_journal_after_close(removed, before, key); });
  }
  // The drawings of steps 16 to 19 render once per chart, at the end.
  std::optional<DaridIzorPositions::DrawingsBatch> drawings;
  drawings.emplace(d_.panels);
  (void)step("_local_meta_positions_trade_lines", [&] { run_trade_lines(pass); });
  if (structure) {
    if (TradeLevelTraces* traces = monitor_.level_traces())
      (void)step("_track_trade_level_histories_from_positions",
                 [&] { (void)traces->track_from_positions(key, *monitor_.live_trades_positions()); });
  }
  if (!pass.removed.empty())
    (void)step("_schedule_trade_history_auto_refresh", [&] {
      d_.trade_history.schedule_refresh("position.closed", TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS);
    });
  std::set<long long> built;
  if (!pass.open)
    for (const auto& [ticket, index] : pass.by_ticket) built.insert(built.end(), ticket);
  const std::set<long long>& open = pass.open ? *pass.open : built;
  (void)step("_mm_cleanup_closed_positions",
             [&] { d_.money_management._mm_cleanup_closed_tickets(key, open); });
  (void)step("_local_meta_prune_orphan_auto_rr_snapshots",
             [&] { d_.positions._local_meta_prune_orphan_auto_rr_snapshots(key, open); });
  drawings.reset();
  LiveTradesDock* live = monitor_.live_trades();
  if (!live) return;
  // A moved stop loss or take profit is shown in its own cells, not only on the line.
  if (structure || !pass.levels_moved.empty()) {
    (void)step("_refresh_live_trades_window", [&] { monitor_.refresh_position_tables(); });
  } else {
    (void)step("_refresh_live_trades_quote_pl_cells", [&] { live->_refresh_live_trades_quote_pl_cells(); });
  }
}

void DaridIzorPoller::run_trade_lines(Pass& pass) {
  const std::string& key = pass.key;
  TradeRays& rays = d_.trade_rays;
  DaridIzorTradeLines& lines = d_.trade_lines;
  DaridIzorPositions& positions = d_.positions;
  const auto symbol_of = [&](long long ticket) {
    const std::size_t* at = pass.by_ticket.find(ticket);
    return at ? lmp::row_symbol(pass.list()[*at]) : std::string();
  };

  // The manager's snapshots of every position, taken in one walk of its
  // caches; a position's own steps are the only ones that change its own.
  std::map<long long, Json> snapshots;
  Json asked;  // the snapshot of a position the walk did not find, read when asked
  const auto snapshot_of = [&](long long ticket) -> const Json& {
    const auto found = snapshots.find(ticket);
    if (found != snapshots.end()) return found->second;
    asked = rays.get_position_snapshot(ticket, key);
    return asked;
  };
  std::set<long long> visual = pass.added;
  visual.insert(pass.structural.begin(), pass.structural.end());
  if (pass.account_changed || !pass.added.empty() || !pass.structural.empty()) {
    (void)step("position_snapshots", [&] { snapshots = rays.position_snapshots(key); });
    // Positions not yet drawn on every chart they belong on join the pass.
    for (const auto& [ticket, index] : pass.by_ticket) {
      if (visual.count(ticket)) continue;
      const Json& row = pass.list()[index];
      const std::string symbol = lmp::row_symbol(row);
      if (symbol.empty()) continue;
      (void)step("_local_meta_visual_candidate", [&] {
        const Json& snapshot = snapshot_of(ticket);
        const std::vector<int> charts =
            positions._local_meta_chart_ids_for_position(ticket, key, symbol, row, snapshot);
        const std::vector<int> held = lmp::chart_ids_of(snapshot);
        const bool contained = std::all_of(charts.begin(), charts.end(), [&](int id) {
          return std::find(held.begin(), held.end(), id) != held.end();
        });
        if (charts.empty() || !contained) visual.insert(ticket);
      });
    }
  }

  std::set<int> closed_charts;
  for (const long long ticket : pass.removed) {
    (void)step("_local_meta_remove_closed_position", [&] {
      const Json& before = pass.previous[ticket];
      for (const int id : lmp::chart_ids_of(rays.get_position_snapshot(ticket, key)))
        closed_charts.insert(id);
      if (const std::string symbol = lmp::row_symbol(before); !symbol.empty())
        for (const int id : monitor_._candidate_chart_ids_for_symbol(to_upper(symbol)))
          closed_charts.insert(id);
      const std::set<int> held = rays.remove_position_lines(ticket, key, 0);
      closed_charts.insert(held.begin(), held.end());
      positions._local_meta_remove_auto_rr_for_ticket(ticket, key, before);
      lines._forget_local_meta_trade_ray_materialize_event(key, ticket);
    });
  }

  std::set<int> touched;
  const TradeRays::UpsertOptions cache_only{false, false};
  if (!pass.removed.empty())
    (void)step("position_snapshots", [&] { snapshots = rays.position_snapshots(key); });
  for (const long long ticket : visual) {
    const std::size_t* found = pass.by_ticket.find(ticket);
    if (!found || symbol_of(ticket).empty()) continue;
    // Each ticket on its own: one bad row leaves the later ones their lines.
    (void)step("_local_meta_position_lines", [&] {
      const std::string symbol = symbol_of(ticket);
      const Json prepared =
          lines._local_meta_prepare_default_tp_for_trade_ray_create(key, pass.list()[*found]);
      const Json& row = prepared.is_object() ? prepared : pass.list()[*found];
      lines._remember_local_meta_trade_ray_materialize_event(key, row);
      const Json& snapshot = snapshot_of(ticket);
      const std::vector<int> charts =
          positions._local_meta_chart_ids_for_position(ticket, key, symbol, row, snapshot);
      if (charts.empty()) return;
      const std::vector<int> held = lmp::chart_ids_of(snapshot);
      if (charts.size() == 1 &&
          std::any_of(held.begin(), held.end(), [&](int id) { return id != charts.front(); })) {
        const std::set<int> left = rays.restrict_position_to_chart(ticket, key, charts.front(), 0);
        touched.insert(left.begin(), left.end());
      }
      const bool added = pass.added.count(ticket) > 0;
      for (const int chart : charts) {
        const bool had = lines._local_meta_trade_ray_cache_has_chart(&rays, chart, key, ticket);
        if (had && added) {
          if (lines._local_meta_trade_ray_cache_missing_tp_for_chart(&rays, chart, key, ticket)) {
            Json retried = lines._local_meta_prepare_default_tp_for_trade_ray_create(key, row, true);
            if (!retried.is_object()) retried = row;
            (void)rays.upsert_position_cache_for_chart(chart, retried, key, cache_only);
            if (local_meta_row_tp(retried) > 0)
              lines._forget_local_meta_trade_ray_materialize_event(key, ticket);
          }
          touched.insert(chart);
          continue;
        }
        const bool changed = rays.upsert_position_cache_for_chart(chart, row, key, cache_only);
        if (!had && lines._local_meta_trade_ray_cache_has_chart(&rays, chart, key, ticket))
          ++creations_[{key, ticket, chart}];
        if (changed || added || pass.structural.count(ticket)) touched.insert(chart);
      }
    });
  }

  // A level moved in the terminal moves its line on the charts holding it
  // (the manager keeps a dragged line where the user put it).
  for (const long long ticket : pass.levels_moved) {
    if (visual.count(ticket)) continue;
    const std::size_t* found = pass.by_ticket.find(ticket);
    if (!found) continue;
    (void)step("_local_meta_position_levels", [&] {
      for (const int chart : lmp::chart_ids_of(rays.get_position_snapshot(ticket, key)))
        if (rays.upsert_position_cache_for_chart(chart, pass.list()[*found], key, cache_only))
          touched.insert(chart);
    });
  }

  for (const int chart : touched)
    (void)step("_schedule_chart_ready_flush", [&] { rays.schedule_chart_ready_flush(chart, key, 0); });
  if (!pass.removed.empty()) {
    (void)step("_prune_positions", [&] { rays.prune_positions(pass.list(), key, 0); });
    const std::vector<int> charts(closed_charts.begin(), closed_charts.end());
    if (!charts.empty() &&
        !step("_flush_position_overlays_now", [&] { rays.flush_position_overlays_now(charts, key); }))
      for (const int chart : charts)
        (void)step("_schedule_chart_flush", [&] { rays.schedule_chart_flush(chart, key, 0); });
  } else if (!pass.variable_tickets().empty() && pass.added.empty() && pass.structural.empty()) {
    (void)step("_update_existing_position_profits",
               [&] { rays.update_existing_position_profits(pass.list(), key); });
  }
  // Also after profits and prices alone: the sync retries a drawing still
  // owed and a default take profit still waiting, and picks up settings
  // changed since; a position it left settled costs it one check.
  (void)step("_local_meta_sync_auto_rr_from_positions",
             [&] { positions._local_meta_sync_auto_rr_from_positions(key, pass.list(), visual); });
}

// ---- the positions monitor's side

Result<bool> PositionsMonitor::start_local_meta_pollers(long long account_id) {
  if (!local_meta_poller_) return Failure{LOCAL_META_POLLERS_UNAVAILABLE};
  Result<bool> started = Failure{"The Darid-Izor positions poller failed to start."};
  (void)_step("_start_local_meta_positions_poller",
              [&] { started = local_meta_poller_->_start_local_meta_positions_poller(account_id); });
  start_local_meta_quotes_poller(account_id);
  return started;
}

void PositionsMonitor::stop_local_meta_pollers(bool clear_quote_panels) {
  if (local_meta_poller_)
    (void)_step("_stop_local_meta_positions_poller",
                [this] { local_meta_poller_->_stop_local_meta_positions_poller(); });
  stop_local_meta_quotes_poller(clear_quote_panels);
}

void PositionsMonitor::set_local_meta_poller(std::unique_ptr<DaridIzorPoller> poller) {
  local_meta_poller_.reset(poller.release());
}

void DaridIzorPollerDelete::operator()(DaridIzorPoller* poller) const {
  delete poller;
}

void PositionsMonitor::store_local_meta_positions(Json rows, const std::string& account_key) {
  _publish_positions(std::move(rows));
  snapshot_key_ = account_key.empty() ? std::nullopt : std::optional<std::string>(account_key);
  _set_last_error({});
  last_update_ms_ = s_.clock->wall_ms();
}

void PositionsMonitor::store_local_meta_account_info(Json info) {
  account_info_ = info.is_object() ? std::move(info) : Json::object();
  account_info_last_update_ms_ = s_.clock->wall_ms();
  account_info_last_error_.clear();
}

}  // namespace vantrel
