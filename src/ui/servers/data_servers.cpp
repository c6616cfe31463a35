/*
 * Takes the news of the server manager and the control session and passes it on to the indicator,
 * the server panel, the chart panels and the feeds. A row picked in the server panel goes round in
 * a loop: it is handed to the manager as a manual choice, and the switch is done in the handler of
 * the manager's server_selected signal. Two remembered base addresses, one synced and one already
 * asked for, keep repeated connects from requesting the catalog again, and a switch resets both.
 */
#include "ui/servers/data_servers.h"

#include <QJsonDocument>
#include <QTimer>
#include <QVariantList>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "feeds/ws_feed.h"
#include "servers/manager.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/api_base_source.h"
#include "ui/common/connection_indicators.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_widgets.h"

namespace vantrel {

namespace data_servers_cpp {

// These must match the keys of empty_snapshot(). Other keys of a payload are dropped in the merge.
constexpr const char* kSnapshotSections[] = {"storage_state", "storage_time", "catalog"};

// Converts Qt variants by way of compact JSON text. Text that does not parse, or is not an array,
// becomes an empty array, so the handler behind it gets a list in either case.
Json rows_of(const QVariantList& rows) {
  const QByteArray text = QJsonDocument::fromVariant(rows).toJson(QJsonDocument::Compact);
  std::optional<Json> parsed = parse_json(text.toStdString());
  return parsed && parsed->is_array() ? *parsed : Json::array();
}

Json empty_snapshot() {
  return Json{
      {"storage_state", Json::object()}, {"storage_time", Json::object()}, {"catalog", Json::object()}};
}

}  // namespace data_servers_cpp

// Starting with the do-nothing panel keeps server_panel_ non-null from the first call on, so the
// handlers use it without a test.
DataServers::DataServers(Dependencies deps)
    : deps_(std::move(deps)),
      server_panel_(std::make_unique<ServerPanelPort>()),
      dp_control_snapshot_(data_servers_cpp::empty_snapshot()) {}

DataServers::~DataServers() = default;

// Meant to run once: Qt does not recognise repeated lambda connections, so a second call would
// deliver each list of rows twice.
void DataServers::connect_sources() {
  QObject* w = deps_.context;
  {
    ServerManager* mgr = &deps_.servers;
    guarded_connect(mgr, &ServerManager::status_changed, w, "DataServers._on_server_status",
                    [this](const QString& state) { _on_server_status(state.toStdString()); });
    connect(mgr, &ServerManager::servers_updated, w,
            [this](const QVariantList& rows) { _on_servers_updated(data_servers_cpp::rows_of(rows)); });
    guarded_connect(mgr, &ServerManager::server_selected, w, "DataServers._on_server_selected",
                    [this](const QString& base, const QString& why) {
                      _on_server_selected(base.toStdString(), why.toStdString());
                    });
  }
  {
    DpControlSession* control = &deps_.control;
    guarded_connect(control, &DpControlSession::snapshot_changed, w, "DataServers._on_dp_control_snapshot",
                    [this](const Json& payload) { _on_dp_control_snapshot(payload); });
  }
}

// A null panel is refused to keep server_panel_ non-null. The widget is registered before the
// signal goes out, so its receivers already find it among the shell widgets.
void DataServers::set_server_panel(std::unique_ptr<ServerPanelPort> panel) {
  if (!panel) return;
  server_panel_ = std::move(panel);
  deps_.widgets.server_panel = server_panel_->widget();
  emit server_panel_installed(server_panel_->available());
  ServerPanelPort::Actions actions;
  actions.row_selected = [this] {
    (void)capture("DataServers._on_server_row_selected", [this] { _on_server_row_selected(); });
  };
  actions.refresh = [this] { deps_.servers.refresh_from_server(); };
  actions.add = [this](const Json& server) { deps_.servers.add_local_server(server); };
  server_panel_->connect_actions(std::move(actions));
}

// ---- status

void DataServers::_on_server_status(const std::string& state) {
  const std::string word = status_bar::normalize_connection_state(state);
  if (!indicator_) return;
  indicator_->report_data_server_status(word);
  if (word == "connected") maybe_request_catalog_refresh();
}

// The metadata base is read from the store while the catalog base lives in memory only. A new
// object can therefore ask for a sync even when the stored base already matches.
void DataServers::maybe_request_catalog_refresh() {
  const std::string api = site_http::strip_base(deps_.api_base.api_base_url());
  if (api.empty() || api == catalog_auto_requested_) return;
  const std::string metadata_base =
      site_http::strip_base(deps_.store.get_state(STATE_KEY_CHART_METADATA_SYNC_BASE, ""));
  // Both the catalog and the metadata synced from this base: nothing to refresh.
  if (api == site_http::strip_base(last_catalog_sync_base_) && api == metadata_base) return;
  // Noted before the signal, so another "connected" for the same base, even one that arrives while
  // the slots run, stops at the check above.
  catalog_auto_requested_ = api;
  emit catalog_sync_requested();
}

void DataServers::_on_servers_updated(const Json& rows) {
  server_panel_->update_servers(rows.is_array() ? rows : Json::array());
}

// ---- server switch

void DataServers::_on_server_selected(const std::string& base_url, const std::string& reason) {
  (void)reason;
  const std::string base = site_http::strip_base(base_url);
  // A blank address leaves the current server in force.
  if (base.empty()) return;
  server_panel_->set_active_base_url(base);
  const std::string api = site_http::strip_base(ServerManager::api_base_for(base));
  emit api_base_changed(api);
  // The old server's sync no longer counts. The new base is marked as asked for because this
  // switch requests the sync itself; without the mark, the "connected" that follows could request
  // it a second time.
  last_catalog_sync_base_.clear();
  catalog_auto_requested_ = api;
  for (ChartPanel* panel : deps_.panels) {
    if (panel) panel->set_api_base_url(QString::fromStdString(api));
  }
  emit catalog_sync_requested();
  const std::string ws_url = ServerManager::ws_url_for(base);
  if (deps_.market_feed) deps_.market_feed->set_ws_url(QString::fromStdString(ws_url));
  // Without started collaborators (tests) the feed and the session stay idle.
  if (deps_.start_collaborators) {
    deps_.feed.set_api_base_url(api);
    deps_.control.set_api_base_url(api);
  }
  emit switching();
  // Last, once the panels and any started feeds have the new address; an earlier reload could
  // still read from the old server.
  reload_panels_for_source_change();
}

void DataServers::reload_panels_for_source_change() {
  // Without panels the flag turns false, even if it was true before.
  deps_.panels_loaded = !deps_.panels.empty();
  emit charts_reload_requested();
}

// ---- control snapshot

void DataServers::_on_dp_control_snapshot(const Json& payload) {
  // Each section is merged by itself: a payload with only "catalog" replaces that one and keeps
  // the stored storage_state and storage_time. A section that is not an object counts as absent,
  // but an empty object does replace the stored one.
  Json merged = data_servers_cpp::empty_snapshot();
  for (const char* section : data_servers_cpp::kSnapshotSections) {
    if (payload.is_object() && payload.contains(section) && payload.at(section).is_object()) {
      merged[section] = payload.at(section);
    } else if (dp_control_snapshot_.contains(section) && dp_control_snapshot_.at(section).is_object()) {
      merged[section] = dp_control_snapshot_.at(section);
    }
  }
  dp_control_snapshot_ = std::move(merged);
  // at() finds the key even before any clock has come in, because the merge starts from all three
  // sections. An empty clock is not passed on, so the panels keep what they have.
  const Json& clock = dp_control_snapshot_.at("storage_time");
  if (clock.empty()) return;
  for (ChartPanel* panel : deps_.panels) {
    if (panel) panel->update_candle_countdown_clock(clock);
  }
}

// ---- server panel

void DataServers::_toggle_server_panel() {
  ServerPanelPort& panel = *server_panel_;
  if (panel.is_visible()) {
    panel.hide();
    return;
  }
  const Json rows = deps_.servers.get_servers_snapshot();
  panel.set_active_base_url(deps_.servers.get_current_base_url());
  panel.update_servers(rows.is_array() ? rows : Json::array());
  // An empty list does not hold up the opening: the panel shows without rows, and they follow
  // through servers_updated.
  if (!rows.is_array() || rows.empty()) {
    deps_.servers.refresh_from_server();
  }
  // The order matters: the general dock scaling comes after the panel's own settings and overrides
  // some sizes, which show_over_window then puts back.
  panel.apply_display_settings(deps_.scaling.display_settings());
  if (QWidget* widget = panel.widget()) deps_.scaling._apply_display_settings_to_dock_content(widget);
  panel.show_over_window(deps_.window);
}

void DataServers::_on_server_row_selected() {
  const std::string base = trim(server_panel_->selected_base_url());
  // No selected row, or a row without an address, selects nothing.
  if (base.empty()) return;
  deps_.servers.select_manual(base);
}

}  // namespace vantrel
