/*
 * Opens the two report dialogs, builds the JSON snapshot that goes with the trade-tools report,
 * and holds back trade-history refreshes while a fetch runs. The snapshot is gathered afresh on
 * each opening from the store, the panels and whichever sources have been handed in; a source not
 * yet set leaves its fields null, zero or empty. The refresh queue is two flags, so however many
 * requests arrive during a fetch, one drain yields at most one signal.
 */
#include "ui/settings/reports.h"

#include <QTimer>

#include <string>

#include "application/trading_runtime/live_trade_lists.h"
#include "core/config.h"
#include "core/result.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_connection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/trade_history_state.h"
#include "ui/positions/positions_monitor.h"
#include "ui/servers/data_servers.h"

namespace vantrel {

namespace reports_cpp {

Json account_record(const SelectedTradeAccount& account) {
  return Json{{"key", account.key},
              {"family", account.family},
              {"kind", account.kind},
              {"local_account_id", account.local_account_id},
              {"account_no", account.account_no},
              {"raw", account.raw},
              {"legacy", account.legacy}};
}

// Of the last `count` entries, those that are mappings, in list order.
Json last_mappings(const Json& rows, std::size_t count) {
  // The window is cut before filtering. With 40 rows and a count of 30 it starts at index 10, and
  // if two of those 30 are not objects, 28 come back and no earlier rows fill the gap. The size
  // check also keeps the unsigned subtraction from wrapping on short lists.
  Json sample = Json::array();
  if (!rows.is_array()) return sample;
  const std::size_t start = rows.size() > count ? rows.size() - count : 0;
  for (std::size_t i = start; i < rows.size(); ++i) {
    if (rows.at(i).is_object()) sample.push_back(rows.at(i));
  }
  return sample;
}

// Only these fields of a position reach the report.
constexpr const char* POSITION_SAMPLE_KEYS[] = {
    "ticket", "position", "symbol", "type", "volume", "price_open", "sl", "tp", "profit", "time", "time_msc"};

}  // namespace reports_cpp

Reports::Reports(Dependencies dependencies, QObject* parent) : QObject(parent), d_(std::move(dependencies)) {}

// Keeps addresses, not copies, so both objects must stay alive for as long as reports can be
// opened.
void Reports::set_trade_account(const TradeConnection& connection, const LiveTradeLists& lists) {
  connection_ = &connection;
  lists_ = &lists;
}

// The reports write archives and files: the disk may throw as well as answer a failure.
void Reports::_on_bug_report() {
  // capture turns a throw into a failed result. Only that failure raises the warning; the bool the
  // dialog returns is not looked at.
  const Result<bool> shown =
      capture("Reports._on_bug_report", [this] { return d_.dialogs.settings_dialogs().bug_report(d_.parent, d_.store); });
  if (!shown.ok) d_.dialogs.prompts().warning(d_.parent, QStringLiteral("Bug Report"), QString::fromStdString(shown.error));
}

void Reports::_on_trade_tools_report() {
  const Result<bool> shown = capture("Reports._on_trade_tools_report", [this] {
    // The configured path is the fallback; the path of the store actually open wins when it has
    // one.
    QString db_path = config::db_file();
    if (!d_.store.db_path().isEmpty()) db_path = d_.store.db_path();
    return d_.dialogs.settings_dialogs().trade_tools_report(d_.parent, db_path, _trade_tools_report_context());
  });
  if (!shown.ok)
    d_.dialogs.prompts().warning(d_.parent, QStringLiteral("trade-tools-report"), QString::fromStdString(shown.error));
}

Json Reports::_trade_tools_report_context() const {
  using namespace reports_cpp;
  Json context = Json::object();
  context["selected_trade_account"] = Json::object();
  const std::string state = d_.store.get_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, "");
  context["selected_trade_account"] = account_record(parse_selected_trade_account_state(state));
  context["mt5_proxy_host"] = nullptr;
  context["mt5_proxy_port"] = nullptr;
  context["mt5_proxy_session"] = nullptr;
  // An empty host or session, or a port of zero or below, leaves the null set above. A session
  // "abc::xyz" is recorded as "abc"; without "::" the search returns npos and substr keeps the
  // whole text.
  if (connection_) {
    const TradeConnection& connection = *connection_;
    if (const std::string host = connection.host(); !host.empty()) context["mt5_proxy_host"] = host;
    if (const int port = connection.port(); port > 0) context["mt5_proxy_port"] = port;
    // A relay session may carry its access token after "::".
    if (const std::string session = connection.session(); !session.empty())
      context["mt5_proxy_session"] = session.substr(0, session.find("::"));
  }
  // Read from attributes no family sets yet; kept so the file's shape is settled.
  context["trade_monitor_connected"] = nullptr;
  context["trade_monitor_last_error"] = nullptr;
  context["data_server_status"] = nullptr;
  const std::string status = indicator_ ? indicator_->data_server_status() : std::string();
  if (!status.empty()) context["data_server_status"] = status;
  // A failed lookup becomes null in the report and does not stop the rest from being collected.
  const Result<std::string> monitor_key = positions_monitor_account_key(monitor_);
  context["trade_monitor_account_key"] = monitor_key.ok ? Json(monitor_key.data) : Json();
  const Json none = Json::array();
  // rows refers either into this snapshot or to the local empty array, so both must stay in scope
  // while rows is read.
  const JsonSnapshot positions = lists_ ? lists_->positions() : nullptr;
  const Json& rows = positions ? *positions : none;
  // Counts every entry, including those the sample leaves out, so the count may exceed the sample
  // even for short lists.
  context["live_positions_count"] = rows.is_array() ? rows.size() : 0;
  Json sample = Json::array();
  for (const Json& row : last_mappings(rows, REPORT_SAMPLE_ROWS)) {
    Json reduced = Json::object();
    // Missing fields are written as null, which gives each sampled position the same set of keys.
    for (const char* key : POSITION_SAMPLE_KEYS) reduced[key] = row.contains(key) ? row.at(key) : Json();
    sample.push_back(std::move(reduced));
  }
  context["live_positions_sample"] = std::move(sample);
  const JsonSnapshot orders = lists_ ? lists_->pending_orders() : nullptr;
  const Json& pending = orders ? *orders : none;
  context["live_pending_orders_count"] = pending.is_array() ? pending.size() : 0;
  // Pending orders go in with all their fields, unlike the reduced positions.
  context["live_pending_orders_sample"] = last_mappings(pending, REPORT_SAMPLE_ROWS);
  Json panels = Json::array();
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    panels.push_back(Json{{"chart_id", panel->chart_id()},
                          {"symbol", panel->symbol().toStdString()},
                          {"timeframe", panel->timeframe().toStdString()}});
  }
  context["panels"] = std::move(panels);
  return context;
}

// Force is sticky: requests with false, true and false again collapse into one refresh with force
// true.
void Reports::_queue_trade_history_refresh(bool force) {
  pending_ = true;
  pending_force_ = pending_force_ || force;
}

void Reports::_drain_trade_history_refresh_queue() {
  // While a fetch runs the flags stay as they are, so this has to be called again once it ends.
  // With no history handed in, nothing is waited for.
  if (history_ && history_->inflight()) return;
  const bool pending = pending_;
  const bool force = pending_force_;
  // The flags are cleared before the signal is scheduled, so a request arriving in between is kept
  // for the next drain; the timer carries its own copy of force.
  pending_ = false;
  pending_force_ = false;
  if (!pending) return;
  // Never inside the result handler of the fetch that just ended.
  QTimer::singleShot(0, this, [this, force] { emit trade_history_refresh_due(force); });
}

}  // namespace vantrel
