/*
 * Decides which site the program talks to, derives the endpoint URLs from it, and builds request
 * options, reachability probes and the installed-version marker on top. One mutex-guarded state
 * holds the site lists and the server default, both filled on first use; helpers ending in _locked
 * expect the caller to hold that mutex. The environment override is read anew at each lookup and
 * outranks the lists when candidates or a default are chosen. Bases are normalised before they
 * become the default, so the URLs stored beside it start from one form.
 */
#include "core/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "core/build_info.h"
#include "core/http_request.h"
#include "core/json.h"
#include "core/value_rules.h"

namespace vantrel::config {

namespace config_cpp {

const std::vector<std::string>& built_in_server_list() {
  static const std::vector<std::string> list = {"https://vantrel.ir", "https://vantrel.app"};
  return list;
}

const std::vector<std::string>& built_in_emergency_list() {
  static const std::vector<std::string> list = {"185.0.0.10"};
  return list;
}

// mu guards every other field. Once sites_loaded is set, servers holds at least two entries, which
// front() and at(1) elsewhere rely on. The four URL strings mean something only after
// server_ready.
struct ModuleState {
  std::mutex mu;
  QString sites_file;  // "" for the installed one
  bool sites_loaded = false;
  std::vector<std::string> servers;
  std::vector<std::string> emergency;
  bool server_ready = false;
  std::string server_default;
  std::string ws_url;
  std::string api_base_url;
  std::string update_manifest_url;
};

// Built on the first call, so code running during static initialisation cannot meet it
// unconstructed.
ModuleState& module_state() {
  static ModuleState state;
  return state;
}

// All or nothing: one item that is not text, or is blank where blanks are refused, rejects the
// whole list, so no caller gets a partial one. nullopt means "keep what you have", while an empty
// vector is a real answer: [] with min_size 0 gives an empty list, but ["a"] with min_size 2 gives
// nullopt.
std::optional<std::vector<std::string>> text_list(const Json& value, std::size_t min_size, bool allow_empty) {
  if (!value.is_array() || value.size() < min_size) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    std::string text = trim(item.get_ref<const std::string&>());
    if (text.empty() && !allow_empty) return std::nullopt;
    out.push_back(std::move(text));
  }
  return out;
}

void load_sites_locked(ModuleState& s) {
  if (s.sites_loaded) return;
  // Set before any reading, so a missing or broken file is not tried again at each call;
  // set_sites_file clears it.
  s.sites_loaded = true;
  // Starting from the built-in lists keeps entries of a previously read file from surviving a
  // reload that fails.
  s.servers = built_in_server_list();
  s.emergency = built_in_emergency_list();
  QString path = s.sites_file;
  if (path.isEmpty()) {
    const QString core = installed_core_dir();
    if (core.isEmpty()) return;
    path = core + QStringLiteral("/sites.json");
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray raw = file.readAll();
  const Json doc = parse_json_object(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
  // The two members are judged separately, so a bad server_list does not cost a good emergency
  // list. An empty emergency array is accepted and leaves no emergency servers at all.
  if (auto servers = text_list(doc.value("server_list", Json()), 2, false)) s.servers = std::move(*servers);
  if (auto emergency = text_list(doc.value("emergency_server_list", Json()), 0, true)) {
    s.emergency = std::move(*emergency);
  }
}

bool has_http_scheme(const QString& text) {
  return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Blanks go too: "a/ /" must not keep one, or normalising again would differ.
QString strip_trailing_slashes(QString text) {
  while (!text.isEmpty() && (text.endsWith(QLatin1Char('/')) || text.back().isSpace())) text.chop(1);
  return text;
}

// Dotted-quad IPv4 only: shortened, octal-looking or numeric forms are host
// names here, as they are to a strict parser.
std::optional<quint32> strict_ipv4(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  quint32 value = 0;
  for (const QString& part : parts) {
    // The length limit keeps toUInt() below from overflowing. The empty test catches "10..0.1",
    // which also splits into four parts.
    if (part.isEmpty() || part.size() > 3) return std::nullopt;
    if (part.size() > 1 && part.startsWith(QLatin1Char('0'))) return std::nullopt;
    for (QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const uint octet = part.toUInt();
    if (octet > 255) return std::nullopt;
    value = (value << 8) | octet;
  }
  return value;
}

std::optional<QHostAddress> ip_literal(const QString& host) {
  if (host.contains(QLatin1Char(':'))) {
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol) return address;
    return std::nullopt;
  }
  if (auto v4 = strict_ipv4(host)) return QHostAddress(*v4);
  return std::nullopt;
}

bool private_ipv4(quint32 a) {
  const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x0A000000u, 8)       // 10.0.0.0/8
         || in(0xAC100000u, 12)   // 172.16.0.0/12
         || in(0xC0A80000u, 16)   // 192.168.0.0/16
         || in(0x7F000000u, 8)    // loopback
         || in(0xA9FE0000u, 16);  // link-local
}

bool private_ip(const QHostAddress& address) {
  bool is_v4 = false;  // also true for an IPv4-mapped IPv6 address
  const quint32 v4 = address.toIPv4Address(&is_v4);
  if (is_v4) return private_ipv4(v4);
  if (address.isLoopback()) return true;
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
  if ((v6[0] & 0xFE) == 0xFC) return true;                   // unique local fc00::/7
  if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;  // link-local fe80::/10
  return false;
}

// What follows the scheme up to the first "/".
QString authority_of(const QString& trimmed) {
  QString rest = trimmed;
  const int scheme = rest.indexOf(QLatin1String("://"));
  if (has_http_scheme(rest) && scheme >= 0) rest = rest.mid(scheme + 3);
  return rest.section(QLatin1Char('/'), 0, 0);
}

// An unbracketed IPv6 literal, which a URL needs in brackets.
bool is_bare_ipv6(const QString& authority) {
  // A single colon separates host and port, so only two or more can mean an IPv6 literal.
  if (authority.startsWith(QLatin1Char('[')) || authority.count(QLatin1Char(':')) < 2) return false;
  return ip_literal(authority).has_value();
}

// Gives the host without scheme, port, path or brackets: "[::1]:8443" gives "::1" and
// "localhost:8000/x" gives "localhost". A missing closing bracket takes the rest of the authority.
QString host_of(const QString& trimmed) {
  const QString authority = authority_of(trimmed);
  if (authority.startsWith(QLatin1Char('['))) {
    const int end = authority.indexOf(QLatin1Char(']'));
    return (end < 0 ? authority.mid(1) : authority.mid(1, end - 1)).trimmed();
  }
  // Must come before the split at the first colon, which would cut "fe80::1" down to "fe80".
  if (is_bare_ipv6(authority)) return authority.trimmed();
  return authority.section(QLatin1Char(':'), 0, 0).trimmed();
}

// The base and its three URLs change together under the lock, so a single read never meets a
// half-updated set.
void apply_server_default_locked(ModuleState& s, const std::string& base) {
  s.server_default = base;
  s.ws_url = ws_url_for(base);
  s.api_base_url = api_base_for(base);
  s.update_manifest_url = update_manifest_url_for(base);
}

// Picks the first default once, on demand: the override if set, otherwise the home-region site.
// Later calls leave the stored default alone.
void ensure_server_locked(ModuleState& s) {
  if (s.server_ready) return;
  s.server_ready = true;
  load_sites_locked(s);
  const std::string override_base = get_site_base_override();
  apply_server_default_locked(s,
                              override_base.empty() ? normalize_site_base(s.servers.front()) : override_base);
}

// Takes a pointer to the wanted member so the getters share one lock-and-fill path. The copy is
// made under the lock; a reference would outlive it.
std::string server_value(std::string ModuleState::*field) {
  auto& s = module_state();
  std::lock_guard lock(s.mu);
  ensure_server_locked(s);
  return s.*field;
}

// Endpoint builders share the base clean-up: trimmed, one trailing slash off.
QString endpoint_base(std::string_view base) {
  QString b = to_qstring(base).trimmed();
  if (b.endsWith(QLatin1Char('/'))) b.chop(1);
  return b;
}

}  // namespace config_cpp

QString app_version() {
  const QString v = QString::fromUtf8(VANTREL_EMBEDDED_VERSION).trimmed();
  return v.isEmpty() ? QStringLiteral("0.1.0") : v;
}

QString data_dir() {
  return QDir::homePath() + QStringLiteral("/.vantrel");
}
QString diag_dir() {
  return data_dir() + QStringLiteral("/diagnosis");
}
QString db_file() {
  return data_dir() + QStringLiteral("/vantrel_cache.sqlite");
}
QString installed_version_file() {
  return data_dir() + QStringLiteral("/installed_version.txt");
}

QString installed_core_dir() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath() + QStringLiteral("/core");
  // Before the application object exists (the start-up reads its store
  // first), the executable's own link tells where it lives.
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  // The path is a link, so canonicalPath() yields the folder of the real executable. Where the
  // link does not exist, the answer is empty and only built-in site lists are used.
  if (self.exists()) return self.canonicalPath() + QStringLiteral("/core");
  return {};
}

bool read_remote_progressive_bootstrap_enabled() {
  return env_flag("VANTREL_REMOTE_PROGRESSIVE_BOOTSTRAP_ENABLED", true);
}

int read_remote_progressive_bootstrap_bars() {
  return static_cast<int>(env_int("VANTREL_REMOTE_PROGRESSIVE_BOOTSTRAP_BARS", 600, 300, 5000));
}

bool remote_progressive_bootstrap_enabled() {
  // Fixed at the first call; later changes to the environment are not seen here.
  static const bool value = read_remote_progressive_bootstrap_enabled();
  return value;
}

int remote_progressive_bootstrap_bars() {
  static const int value = read_remote_progressive_bootstrap_bars();
  return value;
}

// Returns a copy, usable after the lock is gone. The mutex is not recursive, so code already
// holding it must call load_sites_locked instead.
std::vector<std::string> server_list() {
  auto& s = config_cpp::module_state();
  std::lock_guard lock(s.mu);
  config_cpp::load_sites_locked(s);
  return s.servers;
}

std::vector<std::string> emergency_server_list() {
  auto& s = config_cpp::module_state();
  std::lock_guard lock(s.mu);
  config_cpp::load_sites_locked(s);
  return s.emergency;
}

void set_sites_file(const QString& path) {
  auto& s = config_cpp::module_state();
  std::lock_guard lock(s.mu);
  s.sites_file = path;
  // The next list read loads the new file. A server default already worked out stays as it is.
  s.sites_loaded = false;
}

// Anything not in the list below, empty text included, counts as the home region.
std::string normalize_auth_region(std::string_view region) {
  const std::string r = to_lower(trim(region));
  for (const char* out : {"o", "co", "int", "out", "intl", "global", "outside"}) {
    if (r == out) return std::string(REGION_OUTSIDE);
  }
  return std::string(REGION_IRAN);
}

std::string preferred_site_host_for_region(std::string_view region) {
  const std::vector<std::string> servers = server_list();
  const bool outside = normalize_auth_region(region) == REGION_OUTSIDE;
  // Index 0 is the home region and 1 the international site; both exist because shorter lists are
  // refused on loading.
  return site_host_of(servers.at(outside ? 1 : 0));
}

std::string normalize_site_base(std::string_view base) {
  namespace c = config_cpp;
  const QString text = to_qstring(base).trimmed();
  // A base without a host is no base: "https://" names nothing.
  if (text.isEmpty() || c::host_of(text).isEmpty()) return {};
  if (c::has_http_scheme(text)) return c::strip_trailing_slashes(text).toStdString();
  const QString host = c::host_of(text);
  QString scheme = QStringLiteral("https://");
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    scheme = QStringLiteral("http://");
  } else if (auto ip = c::ip_literal(host)) {
    // Plain http only where the desktop token cannot leave the local network.
    if (c::private_ip(*ip)) scheme = QStringLiteral("http://");
  }
  QString rest = text;
  const QString authority = c::authority_of(text);
  if (c::is_bare_ipv6(authority)) {
    rest = QLatin1Char('[') + authority + QLatin1Char(']') + text.mid(authority.size());
  }
  return c::strip_trailing_slashes(scheme + rest).toStdString();
}

std::string site_host_of(std::string_view base) {
  return config_cpp::host_of(to_qstring(base).trimmed()).toStdString();
}

// Expects a bare host, as site_host_of gives it; with a port or brackets an address is not
// recognised. Names are not resolved, so apart from "localhost" a name is never private here.
bool is_private_or_local_host(std::string_view host) {
  const QString h = to_qstring(host).trimmed().toLower();
  if (h.isEmpty()) return false;
  if (h == QLatin1String("::1") || h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost")) {
    return true;
  }
  const auto ip = config_cpp::ip_literal(h);
  return ip && config_cpp::private_ip(*ip);
}

// An empty answer means no override, whether the variable is unset, blank or names no host.
// Callers test for that.
std::string get_site_base_override() {
  return normalize_site_base(trim(qgetenv(SITE_BASE_OVERRIDE_ENV).toStdString()));
}

bool should_skip_startup_probe() {
  const std::string override_base = get_site_base_override();
  return !override_base.empty() && is_private_or_local_host(site_host_of(override_base));
}

bool site_tls_unverified() {
  // Only "1" counts, with surrounding blanks ignored; "true" or "yes" leave checking on.
  if (trim(qgetenv(SITE_TLS_UNVERIFIED_ENV).toStdString()) != "1") return false;
  const std::string override_base = get_site_base_override();
  return !override_base.empty() && is_private_or_local_host(site_host_of(override_base));
}

// verify_tls starts true, and each early return leaves it so. It is cleared only when the
// developer setting is on and the URL lies under the override.
RequestOptions urlopen_kwargs_for(std::string_view url, double timeout_s) {
  RequestOptions options;
  options.timeout_s = timeout_s;
  // A private address alone proves nothing about who answers there.
  if (!site_tls_unverified()) return options;
  const std::string override_base = to_lower(get_site_base_override());
  const std::string target = to_lower(trim(url));
  // Both sides are lower-cased, so differences of case do not defeat the prefix test.
  if (target.rfind(override_base, 0) != 0) return options;
  // The override must end where a host or path ends, or "https://10.0.0.1"
  // would also relax "https://10.0.0.1.example.com".
  if (target.size() == override_base.size() ||
      std::string_view("/?#").find(target[override_base.size()]) != std::string_view::npos) {
    options.verify_tls = false;
    static std::atomic_bool warned{false};
    // exchange() lets exactly one caller see false, so the warning appears once per process even
    // when requests start on several threads.
    if (!warned.exchange(true)) qWarning("%s: %s", SITE_TLS_UNVERIFIED_WARNING, override_base.c_str());
  }
  return options;
}

// The order is the order of preference: the region's own sites first, then the emergency servers.
// An override replaces them all and is returned alone.
std::vector<std::string> get_auth_server_candidates(std::string_view region) {
  const std::string override_base = get_site_base_override();
  if (!override_base.empty()) return {override_base};
  const std::string preferred = to_lower(preferred_site_host_for_region(region));
  std::vector<std::string> raw;
  for (const std::string& base : server_list()) {
    const std::string normalized = normalize_site_base(base);
    const std::string host = to_lower(site_host_of(normalized));
    // The leading dot makes the suffix match stop at a label: with "a.com" preferred, "eu.a.com"
    // matches and "ba.com" does not.
    const std::string dotted = "." + preferred;
    const bool sub =
        host.size() > dotted.size() && host.compare(host.size() - dotted.size(), dotted.size(), dotted) == 0;
    if (host == preferred || sub) raw.push_back(normalized);
  }
  // Keeps a regional candidate in the list even if no entry matched, for example because the site
  // file changed between the two separately locked reads.
  if (raw.empty()) raw.push_back("https://" + preferred);
  for (const std::string& base : emergency_server_list()) raw.push_back(normalize_site_base(base));
  std::vector<std::string> out;
  for (std::string& base : raw) {
    // Blanks can come from the emergency list, which accepts them. For duplicates the first place
    // wins, so the order of preference holds.
    if (base.empty() || std::find(out.begin(), out.end(), base) != out.end()) continue;
    out.push_back(std::move(base));
  }
  return out;
}

std::vector<std::string> get_bootstrap_server_candidates(std::string_view region) {
  return get_auth_server_candidates(region);
}

// The socket scheme follows the base: https gives wss and http gives ws, with 8 or 7 characters
// cut off. A base without a scheme gets ws, and an empty base gives "".
std::string ws_url_for(std::string_view base) {
  const QString b = config_cpp::endpoint_base(base);
  if (b.isEmpty()) return {};
  const QString path = to_qstring(WS_MARKET_PATH);
  if (b.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    return QString(QStringLiteral("wss://") + b.mid(8) + path).toStdString();
  }
  if (b.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
    return QString(QStringLiteral("ws://") + b.mid(7) + path).toStdString();
  }
  return QString(QStringLiteral("ws://") + b + path).toStdString();
}

std::string api_base_for(std::string_view base) {
  const QString b = config_cpp::endpoint_base(base);
  return b.isEmpty() ? std::string() : QString(b + to_qstring(API_BASE_PATH)).toStdString();
}

std::string update_manifest_url_for(std::string_view base) {
  const QString b = config_cpp::endpoint_base(base);
  return b.isEmpty() ? std::string() : QString(b + to_qstring(UPDATE_MANIFEST_PATH)).toStdString();
}

std::string set_server_default(std::string_view base) {
  auto& s = config_cpp::module_state();
  std::lock_guard lock(s.mu);
  // Runs first so the one-time default is already settled; otherwise a later getter would
  // overwrite the base set here. It also gives the next early return a value.
  config_cpp::ensure_server_locked(s);
  const std::string override_base = get_site_base_override();
  const std::string in_force = override_base.empty() ? normalize_site_base(base) : override_base;
  // A base that names no host changes nothing, and the caller gets the default still in force.
  if (in_force.empty()) return s.server_default;
  config_cpp::apply_server_default_locked(s, in_force);
  return in_force;
}

std::string get_server_default() {
  return config_cpp::server_value(&config_cpp::ModuleState::server_default);
}
std::string get_ws_url() {
  return config_cpp::server_value(&config_cpp::ModuleState::ws_url);
}

// Looks at the environment at each call, whereas get_server_default() returns the stored base.
std::string get_site_base_url() {
  const std::string override_base = get_site_base_override();
  return override_base.empty() ? get_server_default() : override_base;
}

std::string get_api_base_url() {
  return config_cpp::server_value(&config_cpp::ModuleState::api_base_url);
}
std::string get_update_manifest_url() {
  return config_cpp::server_value(&config_cpp::ModuleState::update_manifest_url);
}

// Tries the manifest, the root and the API base in turn and stops at the first good answer. Each
// request gets the full timeout_s, so a dead site can cost about three times that.
bool is_server_reachable(std::string_view base, double timeout_s) {
  const std::string site = normalize_site_base(base);
  if (site.empty()) return false;
  for (const std::string& url : {update_manifest_url_for(site), site + "/", api_base_for(site)}) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Vantrel-KELM"}, {"Accept", "*/*"}, {"Cache-Control", "no-cache"}};
    request.options = urlopen_kwargs_for(url, timeout_s);
    const HttpResponse response = http_request(request);
    if (!response.error.empty()) continue;
    const int status = response.status == 0 ? 200 : response.status;
    // Any answer below 500 shows that a server is there, so 404 counts as reachable while 503
    // moves on to the next URL.
    if (status < 500) return true;
  }
  return false;
}

std::string get_current_version() {
  const std::string current = app_version().toStdString();
  QFile marker(installed_version_file());
  QString stored;
  if (marker.open(QIODevice::ReadOnly)) {
    stored = QString::fromUtf8(marker.readAll());
    // fromUtf8() puts this character in place of invalid bytes; dropping it lets a marker with
    // stray bytes still match.
    stored.remove(QChar::ReplacementCharacter);
    stored = stored.trimmed();
    marker.close();
  }
  // A missing or unreadable marker leaves stored empty, which differs from the never-empty current
  // version, so it is written. A failed write is ignored: the answer does not depend on the
  // marker.
  if (stored.toStdString() != current) (void)set_installed_version(current);
  return current;
}

Result<std::string> set_installed_version(std::string_view version) {
  const QString text = to_qstring(version).trimmed();
  // Blank text succeeds without touching the marker.
  if (text.isEmpty()) return Result<std::string>::success({});
  const QString path = installed_version_file();
  if (!QDir().mkpath(data_dir())) {
    return Result<std::string>::failure("Could not create the data folder " + data_dir().toStdString());
  }
  // QSaveFile writes to a temporary file and replaces the marker only in commit(), so a failed or
  // interrupted write leaves the old marker whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    return Result<std::string>::failure("Could not write " + path.toStdString() + ": " +
                                        file.errorString().toStdString());
  }
  return Result<std::string>::success(text.toStdString());
}

}  // namespace vantrel::config
