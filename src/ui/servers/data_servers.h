#pragma once
// The data servers as the window meets them: the manager's news for the
// data-server indicator, the switch of every consumer of the data server's
// address (panels, chart feed, control session, market feed) with the
// charts reloaded, one automatic catalog refresh per API base, the server
// panel from the status bar, and the last control snapshot of the data
// proxy with its broker clock for the candle countdowns.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QWidget;

namespace vantrel {

class ApiBaseSource;
class CandleStore;
class ChartPanel;
class DisplayScaling;
class DpChartFeed;
class DpControlSession;
class LiveFeed;
class ServerManager;
struct ShellWidgets;

// The data-server indicator of the status bar: what becomes of the
// manager's news (bad news held off), and the word it shows now.
class DataServerIndicator {
 public:
  virtual ~DataServerIndicator() = default;
  virtual void report_data_server_status(std::string_view state) = 0;
  virtual const std::string& data_server_status() const = 0;
};

// What the data servers need of the server list panel; each default does
// nothing, so the status bar works before the panel exists.
class ServerPanelPort {
 public:
  struct Actions {
    std::function<void()> row_selected;
    std::function<void()> refresh;
    std::function<void(const Json& server)> add;
  };
  virtual ~ServerPanelPort() = default;
  // False for this default: the speed label then says the panel is not available yet.
  virtual bool available() const { return false; }
  virtual void connect_actions(Actions actions) { (void)actions; }
  virtual bool is_visible() const { return false; }
  virtual void hide() {}
  virtual void update_servers(const Json& rows) { (void)rows; }
  virtual void set_active_base_url(const std::string& base_url) { (void)base_url; }
  virtual std::string selected_base_url() const { return {}; }
  virtual void apply_display_settings(const Json& settings) { (void)settings; }
  // The panel's widget for the dock-content scaling; none: skipped.
  virtual QWidget* widget() { return nullptr; }
  // Centred over the window, opened window-modal, raised and activated.
  virtual void show_over_window(QWidget* window) { (void)window; }
};

class DataServers : public QObject {
  Q_OBJECT

 public:
  // What a server switch reaches, made before the data servers and
  // outliving them, and what the window adds.
  struct Dependencies {
    ServerManager& servers;
    DpChartFeed& feed;
    LiveFeed* market_feed;  // null: none was built
    DpControlSession& control;
    const std::vector<ChartPanel*>& panels;
    bool& panels_loaded;       // the workspace loads new panels once this is set
    bool start_collaborators;  // false (tests): the feed and the session stay idle
    CandleStore& store;
    QObject* context = nullptr;  // the receiver of the sources' signals
    QWidget* window = nullptr;   // the server panel opens over it
    const ApiBaseSource& api_base;
    // The panel's display settings and its dock-content scale.
    DisplayScaling& scaling;
    // The panel is registered there, for the look to restyle it.
    ShellWidgets& widgets;
  };
  explicit DataServers(Dependencies deps);
  ~DataServers() override;

  // Connects the manager's and the control session's signals.
  void connect_sources();
  // The manager's news goes to the indicator; none until it is handed in,
  // and until then a connect asks no catalog refresh either.
  void set_indicator(DataServerIndicator* indicator) { indicator_ = indicator; }
  void set_server_panel(std::unique_ptr<ServerPanelPort> panel);
  ServerPanelPort& server_panel() { return *server_panel_; }

  void _on_server_status(const std::string& state);
  void _on_servers_updated(const Json& rows);
  void _on_server_selected(const std::string& base_url, const std::string& reason);
  void _on_dp_control_snapshot(const Json& payload);
  void _toggle_server_panel();
  void _on_server_row_selected();

  const Json& dp_control_snapshot() const { return dp_control_snapshot_; }
  // Written by the symbol catalog sync once it has synced from a base.
  void set_last_symbol_catalog_sync_base(const std::string& api_base) { last_catalog_sync_base_ = api_base; }
  const std::string& last_symbol_catalog_sync_base() const { return last_catalog_sync_base_; }
  const std::string& symbol_catalog_auto_requested_api_base() const { return catalog_auto_requested_; }

 signals:
  // A panel was installed (and registered with the window's widgets):
  // whether it opens.
  void server_panel_installed(bool available);
  // A switch to another data server began: its API base, before any
  // consumer follows; then the indicator shows "connecting".
  void api_base_changed(const std::string& api_base);
  void switching();
  // The symbol catalog should sync from the API base in force.
  void catalog_sync_requested();
  // Every chart reloads from the new source.
  void charts_reload_requested();

 private:
  void maybe_request_catalog_refresh();
  void reload_panels_for_source_change();

  Dependencies deps_;
  DataServerIndicator* indicator_ = nullptr;
  std::unique_ptr<ServerPanelPort> server_panel_;
  Json dp_control_snapshot_;
  std::string last_catalog_sync_base_;
  std::string catalog_auto_requested_;
};

}  // namespace vantrel
