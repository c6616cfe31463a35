#pragma once
// The data-server manager: the site's published list of data servers, kept
// per site in app state; a loop that pings every listed host (a pause, then
// one host after another), keeps the current server while it answers and
// fails over to the one with the most recent successes when it does not;
// and the user's pin and servers added by hand. Lives on the GUI thread;
// the loop and refresh threads emit its signals, so receivers get queued
// calls. Nothing here throws; network and store failures keep what was.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_request.h"
#include "core/json.h"
#include "servers/ping.h"

class QThread;

namespace vantrel {

class CandleStore;

struct DataServer {
  std::string name;
  std::string base_url;  // scheme, host, optional port and path; no trailing slash
  std::string host;      // what is pinged
};

inline constexpr const char* SERVER_BASE_URL_KEY = "server_base_url";
inline constexpr const char* SERVER_MANUAL_BASE_URL_KEY = "server_manual_base_url";
inline constexpr const char* DATA_SERVERS_CACHE_KEY = "data_servers_cache";
inline constexpr const char* DATA_SERVERS_PATH = "/api/public/data-servers/";

struct ServerManagerOptions {
  Pinger pinger{};  // ping_host when empty
  int cycle_pause_ms = 2000;
  int ping_timeout_ms = 700;
  int list_timeout_ms = 5000;
};

class ServerManager : public QObject {
  Q_OBJECT

 public:
  explicit ServerManager(CandleStore& store, ServerManagerOptions options = {}, QObject* parent = nullptr);
  // Stops the loop and waits for its thread, bounded by one ping or one
  // list request; a refresh still running is dropped.
  ~ServerManager() override;

  void start();
  void stop();
  void refresh_from_server(bool checked = false);
  void add_local_server(const Json& server);
  void select_manual(std::string_view base_url);
  std::string get_current_base_url() const;
  // [{"name", "base_url", "host", "hist", "rtt_ms"}] in list order.
  Json get_servers_snapshot() const;

  static std::string ws_url_for(std::string_view base_url);
  static std::string api_base_for(std::string_view base_url);

  // ---- the steps, for tests
  // A published object as a server; nothing for inactive or hostless ones.
  // An entry without a scheme gets https.
  static std::optional<DataServer> _normalize_server(const Json& item);
  // Successes among the host's last five pings; the lock held.
  int _score(const DataServer& server) const;

 signals:
  void status_changed(const QString& status);
  void servers_updated(const QVariantList& snapshot);
  void server_selected(const QString& base_url, const QString& reason);

 private:
  struct HostState {
    std::vector<bool> hist;
    std::optional<qint64> rtt_ms;
  };

  void loop();
  bool load_servers(bool force);
  // The list request as the saved token allows; no URL when there is none.
  HttpRequest list_request();
  // A fetched non-empty list: cached for the site and made the server list.
  void adopt_list(const Json& items);
  void rebuild(const Json& items);
  void select_base(std::string_view base_url, const std::string& reason);
  void pick_best(const std::string& reason);
  std::vector<DataServer> ranked_locked() const;
  // The site's stored value when its companion names the current site.
  std::optional<std::string> site_value(const char* key);
  void store_site_value(const char* key, const std::string& value);
  Json snapshot_locked() const;
  void emit_snapshot();
  bool wait_pause();

  CandleStore& store_;
  ServerManagerOptions options_;
  std::string site_base_;
  std::string list_url_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::vector<DataServer> servers_;
  std::map<std::string, HostState> hosts_;
  std::string current_;
  std::string manual_;
  bool restored_ = false;

  std::atomic<bool> stop_{false};
  std::unique_ptr<QThread> loop_thread_;
};

// The published list of one request: the array of the reply, of its
// "servers" or of its "data"; nothing for any other reply or a failure.
std::optional<Json> fetch_server_list(const HttpRequest& request);

}  // namespace vantrel
