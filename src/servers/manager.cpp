/*
 * Builds the server list from a cached or fetched JSON array, scores hosts by their recent pings
 * and decides which base URL is current. Both sources end in rebuild, which replaces servers_ but
 * keeps the ping history in hosts_. pick_best and the loop's failover end in select_base, the one
 * place where current_ changes after construction. mu_ guards servers_, hosts_, current_ and
 * manual_; signals are emitted after it is released, since a directly connected receiver may call
 * a getter that locks it again. Methods ending in _locked expect the caller to hold it.
 */
#include "servers/manager.h"

#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <set>

#include "auth/token_auth.h"
#include "core/async.h"
#include "core/config.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace manager_cpp {

constexpr std::size_t kHistory = 5;

// Cuts the path before the port, so a colon inside the path cannot end up in the host: after the
// scheme, "h1:8443/x" gives "h1". Text without "://" gives an empty host.
std::string host_of_base(std::string_view base) {
  const auto scheme = base.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = base.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  return std::string(rest.substr(0, rest.find(':')));
}

// Nothing for a missing port or one that is not a whole number; the callers turn that into 0,
// which means "write no port".
std::optional<int> port_of(const Json& item) {
  auto it = item.find("port");
  if (it == item.end()) return std::nullopt;
  const auto port = to_whole_int(*it);
  if (!port) return std::nullopt;
  return static_cast<int>(*port);
}

QVariantList to_variant_list(const Json& snapshot) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(dump_compact(snapshot))).toVariant().toList();
}

// A server added by hand as the published list would carry it.
std::optional<Json> with_base(Json item) {
  if (!item.is_object()) return std::nullopt;
  std::string base = site_http::first_truthy_text(item, {"base_url", "url"});
  if (base.empty()) {
    const std::string host = site_http::first_truthy_text(item, {"host", "ip"});
    if (host.empty()) return std::nullopt;
    const std::string scheme =
        to_lower(trim(to_text(item.value("scheme", Json())))) == "http" ? "http" : "https";
    const int port = port_of(item).value_or(0);
    base = scheme + "://" + host + (port != 0 ? ":" + std::to_string(port) : std::string());
    item["base_url"] = base;
  }
  return item;
}

}  // namespace manager_cpp

ServerManager::ServerManager(CandleStore& store, ServerManagerOptions options, QObject* parent)
    : QObject(parent), store_(store), options_(std::move(options)) {
  if (!options_.pinger) options_.pinger = [](const std::string& host, int ms) { return ping_host(host, ms); };
  // site_base_ must be set before the site_value calls below, which compare each stored companion
  // with it.
  site_base_ = site_http::strip_base(auth::get_auth_base_url());
  if (site_base_.empty()) site_base_ = site_http::strip_base(config::get_site_base_url());
  list_url_ = trim(settings::get_server_list_url());
  if (auto base = site_value(SERVER_BASE_URL_KEY)) {
    current_ = site_http::strip_base(*base);
    // A restored choice makes the loop skip its first pick, so the server of the last run stays
    // current until a ping round finds it not answering.
    restored_ = !current_.empty();
  }
  if (auto manual = site_value(SERVER_MANUAL_BASE_URL_KEY)) manual_ = site_http::strip_base(*manual);
}

ServerManager::~ServerManager() {
  // The loop's lambda works on this object, so the thread has to end before the members are
  // destroyed.
  stop();
  if (loop_thread_) loop_thread_->wait();
}

// ---- stored values

std::optional<std::string> ServerManager::site_value(const char* key) {
  const std::string companion = store_.get_state(std::string(key) + "_site_base", "");
  // A value saved under another site is treated as absent, so changing the site does not bring
  // along the old site's servers or pin.
  if (trim(companion).empty() || site_http::strip_base(companion) != site_base_) return std::nullopt;
  return store_.get_state(key, "");
}

void ServerManager::store_site_value(const char* key, const std::string& value) {
  // A failed write keeps the choice for this run only.
  store_.set_state(key, value);
  // Written after the value: if a site change gets no further than the first write, the new value
  // sits under the old companion and site_value ignores it.
  store_.set_state(std::string(key) + "_site_base", site_base_);
}

// ---- the list

std::optional<DataServer> ServerManager::_normalize_server(const Json& item) {
  using site_http::first_truthy_text;
  if (!item.is_object()) return std::nullopt;
  auto is_false = [&](const char* key) {
    auto it = item.find(key);
    return it != item.end() && !it->is_null() && !truthy(*it);
  };
  // "active" is consulted only when "is_active" is absent. A null flag does not count as false, so
  // {"is_active": null, "active": false} is kept.
  if (item.contains("is_active") ? is_false("is_active") : is_false("active")) return std::nullopt;
  DataServer server;
  server.name = first_truthy_text(item, {"name", "title", "server_name"});
  if (server.name.empty()) server.name = "Server";
  // No scheme, or one we do not speak, means https: the published list must
  // not send the desktop token in the clear by leaving it out.
  std::string scheme = to_lower(first_truthy_text(item, {"scheme", "proto", "protocol"}));
  if (scheme != "http" && scheme != "https") scheme = "https";
  std::string base = first_truthy_text(item, {"base_url", "url"});
  std::string host = first_truthy_text(item, {"host", "hostname", "ip", "ip_address", "address", "domain"});
  const int port = manager_cpp::port_of(item).value_or(0);
  // With no base URL, one is put together from the parts: host "h1" and port 8443 become "h1:8443"
  // behind the scheme, while a port of 0 adds nothing.
  if (base.empty() && !host.empty()) {
    base = scheme + "://" + host + (port != 0 ? ":" + std::to_string(port) : std::string());
  } else if (!base.empty() && base.find("://") == std::string::npos) {
    base = scheme + "://" + base;
  }
  // A host field given by the entry wins over the one in its base URL; the URL is searched only
  // when there is none, and an entry left without a host is dropped because there would be nothing
  // to ping.
  if (host.empty() && starts_with_ci(base, "http")) host = manager_cpp::host_of_base(base);
  if (host.empty()) return std::nullopt;
  server.base_url = site_http::strip_base(base);
  server.host = host;
  return server;
}

void ServerManager::rebuild(const Json& items) {
  {
    std::lock_guard<std::mutex> guard(mu_);
    servers_.clear();
    std::set<std::string> seen;
    if (items.is_array()) {
      for (const Json& item : items) {
        auto server = _normalize_server(item);
        // Of entries with the same normalized base URL the first stays. List order is kept, and it
        // later decides between equal scores.
        if (!server || !seen.insert(server->base_url).second) continue;
        // try_emplace leaves a known host's history untouched, so reloading the list does not
        // reset its score.
        hosts_.try_emplace(server->host);
        servers_.push_back(std::move(*server));
      }
    }
  }
  // Outside the block above on purpose: emit_snapshot locks mu_ again, and a std::mutex locked
  // twice by one thread deadlocks.
  emit_snapshot();
}

// The site's own endpoint is used only with a saved token that may travel to that URL; otherwise
// the configured list URL is asked, and the token's headers are added only if that URL passes the
// same check.
HttpRequest ServerManager::list_request() {
  const std::string token = auth::get_saved_token(store_);
  HttpRequest request;
  const std::string site_url = site_base_.empty() ? std::string() : site_base_ + DATA_SERVERS_PATH;
  if (!token.empty() && !site_url.empty() && site_http::token_transport_allowed(site_url)) {
    request.url = site_url;
    request.headers = site_http::make_desktop_headers(token);
  } else {
    // The older list URL, asked again when there was none at construction.
    const std::string list_url = list_url_.empty() ? trim(settings::get_server_list_url()) : list_url_;
    if (list_url.empty()) return request;  // the server list URL is not configured
    request.url = list_url;
    request.headers = {{"User-Agent", "Mozilla/5.0"}, {"Accept", "application/json"}};
    if (!token.empty() && site_http::token_transport_allowed(list_url)) {
      for (auto& header : site_http::make_desktop_headers(token))
        if (header.first != "User-Agent" && header.first != "Accept") request.headers.push_back(header);
    }
  }
  request.options = config::urlopen_kwargs_for(request.url, options_.list_timeout_ms / 1000.0);
  return request;
}

std::optional<Json> fetch_server_list(const HttpRequest& request) {
  if (request.url.empty()) return std::nullopt;
  const HttpResponse response = http_request(request);
  if (!response.ok()) return std::nullopt;
  const std::optional<Json> payload = parse_json(site_http::utf8_lenient(response.body));
  if (!payload) return std::nullopt;
  if (payload->is_array()) return payload;
  if (payload->is_object()) {
    // "servers" is tried before "data", and a key whose value is not an array is passed over
    // rather than ending the search.
    for (const char* key : {"servers", "data"}) {
      auto it = payload->find(key);
      if (it != payload->end() && it->is_array()) return *it;
    }
  }
  return std::nullopt;
}

void ServerManager::adopt_list(const Json& items) {
  store_site_value(DATA_SERVERS_CACHE_KEY, dump_compact(items));
  rebuild(items);
}

// Unless forced, a non-empty cached list is enough and no request is made. An empty or unreadable
// cache falls through to the network, and a failed or empty reply returns false with servers_
// unchanged.
bool ServerManager::load_servers(bool force) {
  if (!force) {
    if (auto cached = site_value(DATA_SERVERS_CACHE_KEY)) {
      const std::optional<Json> items = parse_json(*cached);
      if (items && items->is_array() && !items->empty()) {
        rebuild(*items);
        return true;
      }
    }
  }
  const std::optional<Json> fetched = fetch_server_list(list_request());
  if (!fetched || fetched->empty()) return false;
  adopt_list(*fetched);
  return true;
}

// ---- choosing

int ServerManager::_score(const DataServer& server) const {
  auto it = hosts_.find(server.host);
  if (it == hosts_.end()) return 0;
  // Only the number of successes counts, not their order: true, false, true, true, false scores 3.
  // A host without an entry scores 0.
  return static_cast<int>(std::count(it->second.hist.begin(), it->second.hist.end(), true));
}

std::vector<DataServer> ServerManager::ranked_locked() const {
  std::vector<DataServer> ranked = servers_;
  // The sort must be stable: hosts with equal scores keep their list order, so before any ping the
  // first listed server is the best one.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const DataServer& a, const DataServer& b) { return _score(a) > _score(b); });
  return ranked;
}

void ServerManager::select_base(std::string_view base_url, const std::string& reason) {
  const std::string base = site_http::strip_base(base_url);
  if (base.empty()) return;
  {
    std::lock_guard<std::mutex> guard(mu_);
    // Choosing the current server again writes nothing and emits nothing, so receivers see
    // server_selected only on a real change.
    if (base == current_) return;
    current_ = base;
    store_site_value(SERVER_BASE_URL_KEY, base);
  }
  emit status_changed("connecting");
  emit server_selected(QString::fromStdString(base), QString::fromStdString(reason));
}

// A pin beats every score and is selected even if it is not in the list. Without one the
// top-ranked server is taken, which can replace a current server that still answers; the loop, by
// contrast, switches only after a failed ping.
void ServerManager::pick_best(const std::string& reason) {
  std::string manual;
  std::string best;
  {
    std::lock_guard<std::mutex> guard(mu_);
    manual = manual_;
    if (manual.empty() && !servers_.empty()) best = ranked_locked().front().base_url;
  }
  if (!manual.empty()) {
    select_base(manual, "manual");
  } else if (best.empty()) {
    emit status_changed("disconnected");
  } else {
    select_base(best, reason);
  }
}

// The pin is stored even when the server is already current; select_base then does nothing more,
// but from now on the loop does not fail over.
void ServerManager::select_manual(std::string_view base_url) {
  const std::string base = site_http::strip_base(base_url);
  if (base.empty()) return;
  {
    std::lock_guard<std::mutex> guard(mu_);
    manual_ = base;
    store_site_value(SERVER_MANUAL_BASE_URL_KEY, base);
  }
  select_base(base, "manual");
}

// Works on the cached JSON instead of servers_, so fields that DataServer does not carry survive.
// The new entry goes last and the first of equal base URLs wins, so adding a server already in the
// cache leaves the earlier entry in place.
void ServerManager::add_local_server(const Json& server) {
  Json cached = Json::array();
  if (auto text = site_value(DATA_SERVERS_CACHE_KEY); text && !trim(*text).empty()) {
    const std::optional<Json> parsed = parse_json(*text);
    if (!parsed) return;  // a broken cache is left for a refresh to replace
    if (parsed->is_array()) cached = *parsed;
  }
  cached.push_back(server);
  Json items = Json::array();
  std::set<std::string> seen;
  for (const Json& entry : cached) {
    auto item = manager_cpp::with_base(entry);
    if (!item) continue;
    const std::string base = site_http::first_truthy_text(*item, {"base_url", "url"});
    if (base.empty() || !seen.insert(site_http::strip_base(base)).second) continue;
    items.push_back(std::move(*item));
  }
  store_site_value(DATA_SERVERS_CACHE_KEY, dump_compact(items));
  rebuild(items);
  pick_best("refresh");
}

std::string ServerManager::get_current_base_url() const {
  std::lock_guard<std::mutex> guard(mu_);
  return current_;
}

// "hist" runs from the oldest result to the newest; "rtt_ms" is null before the first ping and
// after a failed one.
Json ServerManager::snapshot_locked() const {
  Json out = Json::array();
  for (const DataServer& s : servers_) {
    Json hist = Json::array();
    Json rtt = nullptr;
    if (auto it = hosts_.find(s.host); it != hosts_.end()) {
      for (bool ok : it->second.hist) hist.push_back(ok);
      if (it->second.rtt_ms) rtt = *it->second.rtt_ms;
    }
    out.push_back(
        {{"name", s.name}, {"base_url", s.base_url}, {"host", s.host}, {"hist", hist}, {"rtt_ms", rtt}});
  }
  return out;
}

Json ServerManager::get_servers_snapshot() const {
  std::lock_guard<std::mutex> guard(mu_);
  return snapshot_locked();
}

void ServerManager::emit_snapshot() {
  emit servers_updated(manager_cpp::to_variant_list(get_servers_snapshot()));
}

std::string ServerManager::ws_url_for(std::string_view base_url) {
  return config::ws_url_for(site_http::strip_base(base_url));
}

std::string ServerManager::api_base_for(std::string_view base_url) {
  return config::api_base_for(site_http::strip_base(base_url));
}

// ---- threads

void ServerManager::start() {
  if (loop_thread_ && loop_thread_->isRunning()) return;
  // The old thread must have ended fully before reset() below deletes its QThread; deleting one
  // that still runs aborts the program.
  if (loop_thread_) loop_thread_->wait();
  stop_ = false;
  loop_thread_.reset(QThread::create([this] { (void)capture("data-server loop", [this] { loop(); }); }));
  loop_thread_->setObjectName("vantrel-server-manager");
  loop_thread_->start();
}

void ServerManager::stop() {
  {
    // The flag is set under the lock so that it cannot change between wait_pause testing it and
    // going to sleep; otherwise the notification could be missed and the full pause would pass.
    std::lock_guard<std::mutex> guard(mu_);
    stop_ = true;
  }
  wake_.notify_all();
}

void ServerManager::refresh_from_server(bool /*checked*/) {
  emit status_changed("connecting");
  // The request is built here, where the store is read; the fetch holds
  // nothing of the manager, and its answer is dropped once the manager is gone.
  run_off_thread(
      this, "data-server list", [request = list_request()] { return fetch_server_list(request); },
      [this](const Result<std::optional<Json>>& fetched) {
        // A failed or empty reply keeps the present list, and the pick below still runs on it.
        if (fetched.ok && fetched.data && !fetched.data->empty()) adopt_list(*fetched.data);
        pick_best("refresh");
      });
}

// Sleeps for one cycle pause or until stop() wakes it; false tells the loop to end.
bool ServerManager::wait_pause() {
  std::unique_lock<std::mutex> guard(mu_);
  wake_.wait_for(guard, std::chrono::milliseconds(options_.cycle_pause_ms), [this] { return stop_.load(); });
  return !stop_;
}

// Loads a list, picks a server unless one was restored, then repeats: pause, ping every server,
// publish the snapshot, judge the current server. While the list is empty each cycle only tries to
// load it again.
void ServerManager::loop() {
  emit status_changed("connecting");
  load_servers(false);
  if (!restored_) pick_best("auto");
  while (wait_pause()) {
    std::vector<DataServer> servers;
    std::string current;
    std::string manual;
    {
      std::lock_guard<std::mutex> guard(mu_);
      servers = servers_;
      current = current_;
      manual = manual_;
    }
    if (servers.empty()) {
      load_servers(false);
      continue;
    }
    for (const DataServer& server : servers) {
      // Checked before every ping, so a stop waits for at most the one in progress rather than the
      // rest of the list.
      if (stop_) return;
      const PingResult ping = options_.pinger(server.host, options_.ping_timeout_ms);
      std::lock_guard<std::mutex> guard(mu_);
      HostState& state = hosts_[server.host];
      state.hist.push_back(ping.ok);
      // Keeps the newest five: a sixth result pushes out the oldest.
      if (state.hist.size() > manager_cpp::kHistory)
        state.hist.erase(state.hist.begin(), state.hist.end() - manager_cpp::kHistory);
      state.rtt_ms = ping.ok ? ping.rtt_ms : std::nullopt;
    }
    emit_snapshot();

    const std::string current_host = manager_cpp::host_of_base(current);
    bool answering = false;
    if (!current_host.empty()) {
      std::lock_guard<std::mutex> guard(mu_);
      // Only listed hosts are pinged, while hosts_ also keeps those that have left the list;
      // without this test an old success could make such a server look alive.
      const bool listed = std::any_of(servers.begin(), servers.end(),
                                      [&](const DataServer& s) { return s.host == current_host; });
      auto it = hosts_.find(current_host);
      // The newest ping alone decides whether the server answers; the score serves only to choose
      // a replacement.
      answering = listed && it != hosts_.end() && !it->second.hist.empty() && it->second.hist.back();
    }
    if (answering) {
      emit status_changed("connected");
      continue;
    }
    // A pinned server is never replaced here, only reported as disconnected until it answers.
    if (!manual.empty()) {
      emit status_changed("disconnected");
      continue;
    }
    std::string best;
    {
      std::lock_guard<std::mutex> guard(mu_);
      // Ranks servers_ afresh instead of the copy, since a refresh may have replaced the list
      // during the pings.
      if (!servers_.empty()) best = ranked_locked().front().base_url;
    }
    // A current server that just failed can still rank first: with four successes and one failure
    // it scores 4 and stays if the others score 3, but loses to one with 5.
    if (!best.empty() && best != current) {
      select_base(best, "failover");
    } else {
      emit status_changed("disconnected");
    }
  }
}

}  // namespace vantrel
