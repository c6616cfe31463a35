/*
 * Answers as the product's site and its market data server on loopback, with prices that come from
 * a generated market instead of stored files. The constructor registers HTTP routes and two socket
 * handlers; each looks up the fault set for its surface and then sends a normal, damaged, late or
 * missing answer. Setters change the shared `State` under its mutex while the peer runs, and
 * handlers copy what they need from it, so a change takes effect from the next reply or frame. A
 * history client starts with the bootstrap route and pages back through the day route by cursor,
 * while the live socket stays quiet after its greeting until a subscription arrives.
 */
#include "support/local_peer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "core/clock.h"

namespace vantrel::test {

// What the setters and the handlers share, guarded by `mu`. The socket senders keep a plain
// reference to it, so it has to outlive every open socket.
struct LocalPeer::State {
  mutable std::mutex mu;
  PeerFault fault = PeerFault::None;
  unsigned fault_surfaces = 0;
  LiveForm live_form = LiveForm::AsAsked;
  HistoryRowForm row_form = HistoryRowForm::Array;
  Json public_messages = Json::array();
  Json remote_accounts = Json::array();
  int remote_accounts_status = 200;
  Json demo_accounts = Json::array(
      {Json{{"account_no", "1001"}, {"name", "vTl-Demo-1001"}, {"initial_margin", 10000.0}, {"leverage", 100}}});
  std::vector<Json> consent_reports;
  // Unset means the default reply with an id; a set value replaces only the reply to a report that
  // was accepted.
  std::optional<Json> bug_report_reply;
  std::vector<LoopbackRequest> bug_report_requests;
  // Shared by HTTP replies and socket frames, so each garbage answer is made from a different
  // number and a rerun with the same order of requests gives the same bytes.
  std::uint64_t garbage_counter = 0;

  // Takes `mu` itself, and the mutex is not recursive, so a caller that already holds it would
  // deadlock. A surface outside the mask sees no fault even while another one is failing.
  PeerFault fault_for(unsigned surface) const {
    std::lock_guard lock(mu);
    return (fault_surfaces & surface) ? fault : PeerFault::None;
  }
};

namespace local_peer_cpp {

const LoopbackHeaders JSON_HEADERS = {{"Content-Type", "application/json"}};

// Gives text such as 1970-01-01T00:00:00.000Z for 0.
std::string iso_utc_ms(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The broker's offset is already added to `broker_s`, so formatting it as UTC prints the broker's
// wall clock; a local time zone here would shift it a second time.
std::string broker_text(qint64 broker_s) {
  return QDateTime::fromSecsSinceEpoch(broker_s, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

LoopbackReply json_reply(const Json& body, int status = 200) {
  return LoopbackReply(status, body.dump(), JSON_HEADERS);
}

// Takes the first header that is not empty: the desktop token, then the user token, then a bearer
// authorization. The scheme is matched exactly, including its capital and the space, and the 7
// characters of "Bearer " are cut off. An empty result means that no token came.
std::string request_token(const LoopbackRequest& request) {
  std::string token = request.header("X-Desktop-Token");
  if (token.empty()) token = request.header("X-User-Token");
  if (token.empty()) {
    const std::string auth = request.header("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
  }
  return token;
}

// The token a socket's handshake carried, by the same headers as a request.
std::string socket_token(QWebSocket* socket) {
  LoopbackRequest handshake;
  const QNetworkRequest request = socket->request();
  for (const QByteArray& name : request.rawHeaderList())
    handshake.headers.emplace_back(name.toStdString(), request.rawHeader(name).toStdString());
  return request_token(handshake);
}

// Bytes that look random but depend only on `counter` and `size`, so a failure can be repeated.
std::string garbage_bytes(std::uint64_t counter, std::size_t size) {
  std::string out(size, '\0');
  // The added 1 matters for a counter of 0: the shifts and xors below would turn a zero state into
  // zeros forever.
  std::uint64_t x = counter * 0x9E3779B97F4A7C15ULL + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// Damages a finished reply, and keeps its status and headers for the slow, truncating and garbage
// faults. `slow_ms` is used only for a slow answer and `counter` only for garbage.
LoopbackReply apply_fault(PeerFault fault, LoopbackReply reply, int slow_ms, std::uint64_t counter) {
  switch (fault) {
    case PeerFault::None:
      return reply;
    case PeerFault::Slow:
      reply.delay_ms = slow_ms;
      return reply;
    case PeerFault::Silent:
      return LoopbackReply::never();
    case PeerFault::Truncating:
      // Half the length rounded down: a body of 101 bytes keeps its first 50, and an empty one
      // stays empty.
      reply.body.resize(reply.body.size() / 2);
      return reply;
    case PeerFault::Garbage:
      // At least 64 bytes, so that even an empty or tiny reply turns into something a parser has
      // to reject.
      reply.body = garbage_bytes(counter, std::max<std::size_t>(64, reply.body.size()));
      return reply;
    case PeerFault::BadGateway:
      return LoopbackReply(502, "Bad Gateway");
    case PeerFault::ServerError:
      return LoopbackReply(500, "Internal Server Error");
  }
  return reply;
}

// Accepts the whole text or nothing: "12" gives 12, while "", "12x" and a number too large for
// `long long` give the fallback. The clamp keeps the cast to `int` from overflowing.
int to_int(const std::string& text, int fallback) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size()) return fallback;
    return static_cast<int>(std::clamp<long long>(v, -2'000'000'000LL, 2'000'000'000LL));
  } catch (...) {
    return fallback;
  }
}

// As strict as `to_int`, but a bad or missing value gives 0, which the history routes treat the
// same as a parameter that was not sent.
qint64 to_int64(const std::string& text) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    return used == text.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

// The display, provider and canonical names all equal the symbol itself, so a client that maps
// between them gets the same name back.
Json catalog_rows() {
  Json rows = Json::array();
  for (const auto& s : peer_symbols()) {
    rows.push_back(Json{{"symbol", s.symbol},
                        {"display_name", s.symbol},
                        {"provider_symbol", s.symbol},
                        {"canonical_symbol", s.symbol},
                        {"provider_code", s.provider_code},
                        {"broker_name", "Vantrel Local"},
                        {"broker_server_name", "VantrelLocal-Demo"},
                        {"account_type", "demo"},
                        {"digits", s.digits},
                        {"point", s.point},
                        {"point_value_usd", s.point_value_usd},
                        {"spread_points", s.spread_points}});
  }
  return rows;
}

}  // namespace local_peer_cpp

// Names are matched exactly, and the two HTTP failures go by their status: "502" is `BadGateway`.
// An unknown name returns false and leaves `*fault` as it was.
bool parse_peer_fault(std::string_view text, PeerFault* fault) {
  static const std::pair<std::string_view, PeerFault> names[] = {
      {"none", PeerFault::None},       {"slow", PeerFault::Slow},
      {"silent", PeerFault::Silent},   {"truncating", PeerFault::Truncating},
      {"garbage", PeerFault::Garbage}, {"502", PeerFault::BadGateway},
      {"500", PeerFault::ServerError},
  };
  for (const auto& [name, value] : names) {
    if (name == text) {
      *fault = value;
      return true;
    }
  }
  return false;
}

LocalPeer::LocalPeer() : LocalPeer(Options{}) {}

// The base class reads the port and TLS choice before `options` is moved from. The market is built
// from `options_`, so that member has to be initialised first. Routes and sockets are installed at
// the end because their handlers read the state, the token and the market.
LocalPeer::LocalPeer(Options options)
    : LoopbackSitePeer(LoopbackHttpServer::Options{options.tls, options.port}),
      options_(std::move(options)),
      market_(LocalMarket::Options{options_.seed, options_.broker_offset_minutes, options_.history_days},
              options_.clock ? *options_.clock : system_clock()),
      state_(std::make_shared<State>()) {
  state_->live_form = options_.live_form;
  state_->row_form = options_.row_form;
  set_valid_token(options_.token);
  install_site_routes();
  install_data_routes();
  install_sockets();
}

LocalPeer::~LocalPeer() {
  // Handlers and socket timers use this peer's members.
  server().stop();
}

std::string LocalPeer::api_base() const {
  return base_url() + "/backend/api";
}

// Replaces the earlier fault and its surfaces together; faults do not add up. `None` clears the
// mask as well.
void LocalPeer::set_fault(PeerFault fault, unsigned surfaces) {
  std::lock_guard lock(state_->mu);
  state_->fault = fault;
  state_->fault_surfaces = fault == PeerFault::None ? 0 : surfaces;
}

void LocalPeer::set_live_form(LiveForm form) {
  std::lock_guard lock(state_->mu);
  state_->live_form = form;
}

void LocalPeer::set_row_form(HistoryRowForm form) {
  std::lock_guard lock(state_->mu);
  state_->row_form = form;
}

void LocalPeer::set_public_messages(Json messages) {
  std::lock_guard lock(state_->mu);
  state_->public_messages = std::move(messages);
}

// Anything that is not an array is stored as an empty list, so the route can always send it as
// `results`.
void LocalPeer::set_demo_accounts(Json accounts) {
  std::lock_guard lock(state_->mu);
  state_->demo_accounts = accounts.is_array() ? std::move(accounts) : Json::array();
}

// A status other than 200 makes the route answer with an error and that status, whatever rows were
// given.
void LocalPeer::set_remote_accounts(Json accounts, int status) {
  std::lock_guard lock(state_->mu);
  state_->remote_accounts = accounts.is_array() ? std::move(accounts) : Json::array();
  state_->remote_accounts_status = status;
}

std::vector<Json> LocalPeer::consent_reports() const {
  std::lock_guard lock(state_->mu);
  return state_->consent_reports;
}

void LocalPeer::set_bug_report_reply(Json reply) {
  std::lock_guard lock(state_->mu);
  state_->bug_report_reply = std::move(reply);
}

std::vector<LoopbackRequest> LocalPeer::bug_report_requests() const {
  std::lock_guard lock(state_->mu);
  return state_->bug_report_requests;
}

// ---- site

void LocalPeer::install_site_routes() {
  namespace h = local_peer_cpp;
  auto& http = server();
  // One surface's answer with its fault applied, the token checked when asked.
  const auto route = [this, &http](const std::string& path, unsigned surface, bool needs_token,
                                   std::function<LoopbackReply(const LoopbackRequest&)> answer) {
    // `answer` is copied into the handler, since the handler runs long after this call has
    // returned.
    http.set_handler(path, [this, surface, needs_token, answer](const LoopbackRequest& request) {
      std::uint64_t counter = 0;
      {
        // Held only for the count: `fault_for` and most answers lock the same mutex again further
        // down.
        std::lock_guard lock(state_->mu);
        counter = ++state_->garbage_counter;
      }
      // Checked before the fault, so a wrong token gets a clear 401 even while the surface is set
      // to fail.
      if (needs_token && h::request_token(request) != options_.token) {
        return h::json_reply(Json{{"ok", false}, {"reason_code", "INVALID"}, {"reason", "Token is invalid."}},
                             401);
      }
      // The answer is built whatever the fault is, so its side effects happen even if the client
      // hears nothing: a consent event is recorded although the reply is silent or a 502.
      return h::apply_fault(state_->fault_for(surface), answer(request), options_.slow_ms, counter);
    });
  };

  // No update is published; a site made to look down answers its probe status.
  http.set_handler("/updates/latest.json", [this](const LoopbackRequest&) {
    // Only 500 and above counts as down; any lower probe status leads to the normal "no release"
    // reply with 404.
    const int status = probe_status();
    return status >= 500 ? LoopbackReply(status, "unavailable")
                         : h::json_reply(Json{{"error", "no release"}}, 404);
  });
  http.set_handler("/backend/api", [this](const LoopbackRequest&) {
    const int status = probe_status();
    return status >= 500 ? LoopbackReply(status, "unavailable") : h::json_reply(Json{{"ok", true}});
  });

  // The list names one server, this peer itself, so a client that follows it arrives at the data
  // routes of the same port.
  route("/api/public/data-servers/", PeerSurface::Site, true, [this](const LoopbackRequest&) {
    const std::string base = base_url();
    return h::json_reply(Json{{"servers", Json::array({Json{{"name", "Local peer"},
                                                            {"base_url", base},
                                                            {"host", "127.0.0.1"},
                                                            {"port", server().port()},
                                                            {"scheme", "http"},
                                                            {"is_active", true}}})}});
  });
  route("/api/desktop/auth/me", PeerSurface::Site, true, [](const LoopbackRequest&) {
    return h::json_reply(Json{{"ok", true}, {"user", Json{{"email", "local-dev@127.0.0.1"}}}});
  });
  route("/api/desktop/demo-accounts/", PeerSurface::Site, true, [this](const LoopbackRequest&) {
    std::lock_guard lock(state_->mu);
    return h::json_reply(Json{{"results", state_->demo_accounts}});
  });
  route("/api/desktop/remote-accounts/", PeerSurface::Site, true, [this](const LoopbackRequest&) {
    std::lock_guard lock(state_->mu);
    if (state_->remote_accounts_status != 200)
      return h::json_reply(Json{{"ok", false}, {"error", "remote accounts are unavailable"}},
                           state_->remote_accounts_status);
    return h::json_reply(Json{{"results", state_->remote_accounts}});
  });
  route("/api/desktop/darid-izor-consent/", PeerSurface::Site, true, [this](const LoopbackRequest& request) {
    // The body has to be a POSTed object with an `event_id`, which is echoed so that the sender
    // can match the reply. An event sent twice is recorded twice.
    const Json event = parse_json_object(request.body);
    if (request.method != "POST" || event.empty() || !event.contains("event_id"))
      return h::json_reply(Json{{"ok", false}, {"error", "expected a consent event"}}, 400);
    {
      std::lock_guard lock(state_->mu);
      state_->consent_reports.push_back(event);
    }
    return h::json_reply(Json{{"ok", true}, {"event_id", event["event_id"]}});
  });
  // The token is checked here, after the request is recorded, so a test
  // sees what a refused report carried.
  route("/api/public/bug-report/", PeerSurface::BugReport, false, [this](const LoopbackRequest& request) {
    std::lock_guard lock(state_->mu);
    state_->bug_report_requests.push_back(request);
    if (h::request_token(request) != options_.token)
      return h::json_reply(Json{{"ok", false}, {"reason_code", "INVALID"}, {"reason", "Token is invalid."}},
                           401);
    const Json report = parse_json_object(request.body);
    if (request.method != "POST" || !report.contains("title") || !report.contains("text"))
      return h::json_reply(Json{{"ok", false}, {"error", "expected a title and a text"}}, 400);
    if (state_->bug_report_reply) return h::json_reply(*state_->bug_report_reply);
    // The id is the number of requests so far, refused ones included: after one report with a bad
    // token, the first accepted one gets id 2.
    return h::json_reply(Json{{"ok", true}, {"id", state_->bug_report_requests.size()}});
  });
  // No token is asked for, so a client that has not signed in gets the messages too.
  route("/api/desktop/public-messages/", PeerSurface::Site, false, [this](const LoopbackRequest&) {
    std::lock_guard lock(state_->mu);
    return h::json_reply(Json{{"results", state_->public_messages}});
  });
}

// ---- data server over HTTP

void LocalPeer::install_data_routes() {
  namespace h = local_peer_cpp;
  auto& http = server();
  // Like the site's helper but without a token check, and it can skip building the answer.
  const auto route = [this, &http](const std::string& path, unsigned surface,
                                   std::function<LoopbackReply(const LoopbackRequest&)> answer) {
    http.set_handler(path, [this, surface, answer](const LoopbackRequest& request) {
      std::uint64_t counter = 0;
      {
        std::lock_guard lock(state_->mu);
        counter = ++state_->garbage_counter;
      }
      // Read once, so that the choice to skip the answer and the fault then applied agree even if
      // a setter runs in between. The three faults tested next never look at the reply, which is
      // why an empty one will do.
      const PeerFault fault = state_->fault_for(surface);
      // A silent or failing server does not build what it will not send.
      if (fault == PeerFault::Silent || fault == PeerFault::BadGateway || fault == PeerFault::ServerError)
        return h::apply_fault(fault, LoopbackReply{}, options_.slow_ms, counter);
      return h::apply_fault(fault, answer(request), options_.slow_ms, counter);
    });
  };

  const auto catalog = [](const LoopbackRequest&) {
    return h::json_reply(Json{{"ok", true}, {"rows", h::catalog_rows()}});
  };
  // Four paths serve the same rows, so it makes no difference which of them a client asks.
  for (const char* path : {"/api/proxy/catalog/", "/backend/api/catalog/symbols",
                           "/backend/api/chart/symbol-metadata", "/backend/api/catalog/"})
    route(path, PeerSurface::Catalog, catalog);

  route("/backend/api/session-settings", PeerSurface::Sessions, [](const LoopbackRequest&) {
    return h::json_reply(Json{{"session_setting", Json{{"asia_start_time", "03:30"},
                                                       {"asia_end_time", "09:30"},
                                                       {"london_start_time", "11:30"},
                                                       {"london_end_time", "18:00"},
                                                       {"ny_start_time", "18:00"},
                                                       {"ny_end_time", "23:00"}}}});
  });

  route("/backend/api/report/", PeerSurface::Report, [this](const LoopbackRequest&) {
    const qint64 now = market_.now_ms();
    return h::json_reply(Json{
        {"ok", true},
        {"storage", Json{{"phase", "running"},
                         {"control_mode", "live"},
                         {"snapshot_status", "ready"},
                         {"active_run_id", "local-peer-" + std::to_string(options_.seed)},
                         {"runtime_symbol_count", peer_symbols().size()},
                         {"reference_tick_time_broker_text", h::broker_text(market_.to_broker_s(now / 1000))},
                         {"reference_tick_time_utc_iso", h::iso_utc_ms(now)}}}});
  });

  // The newest bars of a symbol, with the details a client needs to go on with the day route:
  // `next_cursor` is the open time of the oldest bar sent, and it fits there as
  // `before_broker_open_ts`.
  route("/api/proxy/history/v1/bootstrap/", PeerSurface::History, [this](const LoopbackRequest& request) {
    const PeerSymbol* symbol = find_peer_symbol(request.query_value("symbol"));
    const std::string timeframe = request.query_value("timeframe");
    if (!symbol) return h::json_reply(Json{{"ok", false}, {"error", "unknown symbol"}}, 404);
    if (peer_timeframe_seconds(timeframe) <= 0)
      return h::json_reply(Json{{"ok", false}, {"error", "unsupported timeframe"}}, 400);
    const qint64 from = h::to_int64(request.query_value("from_broker_open_ts"));
    int limit = h::to_int(request.query_value("limit"), 0);
    // Without a usable limit, a request that names a start gets up to 5000 bars and one that does
    // not gets 300. A limit of 9000 is cut to 5000 by the next line.
    if (limit <= 0) limit = from > 0 ? 5000 : 300;
    limit = std::min(limit, 5000);
    // Copied once, so all closed rows of one reply share a form even if a setter changes it
    // meanwhile.
    HistoryRowForm form;
    {
      std::lock_guard lock(state_->mu);
      form = state_->row_form;
    }
    const std::vector<PeerBar> bars =
        market_.latest_bars(*symbol, timeframe, limit, std::max<qint64>(from, 0));
    Json rows = Json::array();
    // A bar that is still forming is always sent in the full form; the chosen form applies to
    // closed bars only.
    for (const auto& bar : bars)
      rows.push_back(history_row(bar, bar.closed ? form : HistoryRowForm::Full, symbol->symbol, timeframe));
    const qint64 now_day = LocalMarket::bucket_start(market_.to_broker_s(market_.now_ms() / 1000), "D1");
    // Days the reply holds whole: every day after the first bar's, before today.
    Json days = Json::array();
    if (!bars.empty()) {
      // Starting from the first bar's day keeps that day off the list, since the limit may have
      // cut it. With bars from Monday to Wednesday and Wednesday as today, only Tuesday is added:
      // Monday equals `last_day` and Wednesday is not before `now_day`.
      qint64 last_day = LocalMarket::bucket_start(bars.front().broker_open_ts, "D1");
      for (const auto& bar : bars) {
        const qint64 day = LocalMarket::bucket_start(bar.broker_open_ts, "D1");
        // A day is added once, at its first bar, as the bars run in time order. Daily and longer
        // bars give no days.
        if (day != last_day && day < now_day && peer_timeframe_seconds(timeframe) < 86400)
          days.push_back(Json{{"start", day}, {"end", day + 86400}});
        last_day = day;
      }
    }
    // With no bars this is 0, and the cursor and the bridge day follow it to 0.
    const qint64 oldest = bars.empty() ? 0 : bars.front().broker_open_ts;
    const Json payload{{"symbol", symbol->symbol},
                       {"timeframe", timeframe},
                       {"source", "storage_v3_bootstrap_local"},
                       {"has_more", oldest > market_.history_start_broker_s()},
                       {"next_cursor", oldest},
                       {"bridge_day_start", oldest > 0 ? LocalMarket::bucket_start(oldest, "D1") : 0},
                       {"current_day_start", now_day},
                       {"server_days", days},
                       {"a", rows}};
    return LoopbackReply(200, make_history_container(BOOTSTRAP_MAGIC, payload.dump()),
                         {{"Content-Type", std::string(BOOTSTRAP_MEDIA_TYPE)},
                          {"X-VTL-Source", "storage_v3_bootstrap_local"}});
  });

  // One page of history older than the cursor. Within a day's timeframe that page is what a single
  // day holds before the cursor; for daily and longer bars it is a number of bars.
  route("/api/proxy/history/v1/day/", PeerSurface::History, [this](const LoopbackRequest& request) {
    const PeerSymbol* symbol = find_peer_symbol(request.query_value("symbol"));
    const std::string timeframe = request.query_value("timeframe");
    const qint64 before = h::to_int64(request.query_value("before_broker_open_ts"));
    if (!symbol) return h::json_reply(Json{{"ok", false}, {"error", "unknown symbol"}}, 404);
    if (peer_timeframe_seconds(timeframe) <= 0)
      return h::json_reply(Json{{"ok", false}, {"error", "unsupported timeframe"}}, 400);
    if (before <= 0)
      return h::json_reply(Json{{"ok", false}, {"error", "before_broker_open_ts required"}}, 400);
    HistoryRowForm form;
    {
      std::lock_guard lock(state_->mu);
      form = state_->row_form;
    }
    const qint64 start = market_.history_start_broker_s();
    std::vector<PeerBar> bars;
    // The cursor is exclusive. One that stands exactly at midnight belongs to the new day, and
    // subtracting a second picks the day that has just ended.
    qint64 day = LocalMarket::bucket_start(before - 1, "D1");
    if (peer_timeframe_seconds(timeframe) >= 86400) {
      // A day of daily or weekly bars is a page of them.
      const int count = std::clamp(h::to_int(request.query_value("count"), 2000), 1, 5000);
      bars = market_.latest_bars(*symbol, timeframe, count, 0, before);
      if (!bars.empty()) day = LocalMarket::bucket_start(bars.front().broker_open_ts, "D1");
    } else {
      // The newest trading day before the cursor; closed days are skipped.
      for (; day >= start; day -= 86400) {
        // A cursor in the middle of a day returns the part of that day before it, which is how a
        // day that the bootstrap cut gets completed.
        for (const auto& bar : market_.day_bars(*symbol, timeframe, day))
          if (bar.broker_open_ts < before) bars.push_back(bar);
        // Leaves `day` at the day the bars came from, which the fields below report. If the loop
        // runs out, `day` lies before the start of history, so the empty reply sends zeros
        // instead.
        if (!bars.empty()) break;
      }
    }
    Json rows = Json::array();
    for (const auto& bar : bars)
      rows.push_back(history_row(bar, bar.closed ? form : HistoryRowForm::Full, symbol->symbol, timeframe));
    const qint64 day_end = day + 86400;
    // An empty page always ends the paging, as does one whose day is the first of the history.
    const bool has_older = !bars.empty() && day > start;
    const Json payload{
        {"symbol", symbol->symbol},
        {"timeframe", timeframe},
        {"source", "storage_v3_day_local"},
        {"server_day_start", bars.empty() ? 0 : day},
        {"server_day_end", bars.empty() ? 0 : day_end},
        {"server_days", bars.empty() ? Json::array() : Json::array({Json{{"start", day}, {"end", day_end}}})},
        {"a", rows}};
    // The paging details travel in headers. `X-VTL-Next-Cursor` is the oldest bar of this page,
    // ready to be sent back as the next exclusive cursor.
    return LoopbackReply(
        200, make_history_container(DAY_MAGIC, payload.dump()),
        {{"Content-Type", std::string(DAY_MEDIA_TYPE)},
         {"X-VTL-Source", "storage_v3_day_local"},
         {"X-VTL-Has-Older", has_older ? "true" : "false"},
         {"X-VTL-Day-Start", std::to_string(bars.empty() ? 0 : day)},
         {"X-VTL-Day-End", std::to_string(bars.empty() ? 0 : day_end)},
         {"X-VTL-Next-Cursor", std::to_string(bars.empty() ? 0 : bars.front().broker_open_ts)}});
  });
}

// ---- sockets

namespace local_peer_cpp {

// Sends frames on one socket with the peer's faults applied.
class FrameSender {
 public:
  // Keeps the raw socket and a reference to the state and owns neither; the handlers that hold the
  // sender are connected with the socket as their context.
  FrameSender(QWebSocket* socket, LocalPeer::State& state, unsigned surface)
      : socket_(socket), state_(state), surface_(surface) {}

  // False when nothing was sent (silent).
  bool send(const Json& frame, bool compact, bool deflate) {
    // Read for each frame, so a fault set later also reaches sockets that are already open. A
    // slow, 502 or 500 fault sends the frame unchanged here: the live handler stretches its own
    // interval, and failing surfaces are turned away when they connect.
    const PeerFault fault = state_.fault_for(surface_);
    if (fault == PeerFault::Silent) return false;
    std::uint64_t counter = 0;
    {
      std::lock_guard lock(state_.mu);
      counter = ++state_.garbage_counter;
    }
    if (fault == PeerFault::Garbage) {
      send_garbage(counter);
      return true;
    }
    if (deflate) {
      std::string bytes = deflated_frame(frame);
      // The prefix stays whole and only the data after it is halved, so the client still takes the
      // frame for a compressed one and fails while unpacking it: 100 bytes behind the prefix
      // become 50.
      if (fault == PeerFault::Truncating)
        bytes.resize(DEFLATE_PREFIX.size() + (bytes.size() - DEFLATE_PREFIX.size()) / 2);
      socket_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
      return true;
    }
    std::string text = (compact ? compact_frame(frame) : frame).dump();
    if (fault == PeerFault::Truncating) text.resize(text.size() / 2);
    socket_->sendTextMessage(QString::fromStdString(text));
    return true;
  }

 private:
  void send_garbage(std::uint64_t counter) {
    // Each remainder hits a different stage of a reader: raw binary, a valid compression prefix
    // with junk behind it, JSON cut off in the middle, valid JSON that is an array, and a bare
    // null. HTTP requests advance the same counter, so one socket need not see them in turn.
    switch (counter % 5) {
      case 0: {
        const std::string junk = garbage_bytes(counter, 48);
        socket_->sendBinaryMessage(QByteArray(junk.data(), static_cast<qsizetype>(junk.size())));
        break;
      }
      case 1: {
        const std::string junk = std::string(DEFLATE_PREFIX) + garbage_bytes(counter, 40);
        socket_->sendBinaryMessage(QByteArray(junk.data(), static_cast<qsizetype>(junk.size())));
        break;
      }
      case 2:
        socket_->sendTextMessage(QStringLiteral("{\"type\": \"live_tick\", \"payload\": {"));
        break;
      case 3:
        socket_->sendTextMessage(QStringLiteral("[1, 2, 3]"));
        break;
      default:
        socket_->sendTextMessage(QStringLiteral("null"));
        break;
    }
  }

  QWebSocket* socket_;
  LocalPeer::State& state_;
  unsigned surface_;
};

// One M1 bar as the live feed sends it. `broker_open_ts` is on the broker's clock and `time` on
// UTC, and the close is always 60 seconds after the open. With an offset of 180 minutes the broker
// time in milliseconds is 10,800,000 ahead of `now_ms`.
Json live_row(const PeerBar& bar, const std::string& symbol, qint64 now_ms, int offset_minutes) {
  return Json{{"symbol", symbol},
              {"timeframe", "M1"},
              {"broker_open_ts", bar.broker_open_ts},
              {"broker_open_time", broker_text(bar.broker_open_ts)},
              {"time", bar.time},
              {"open_time_utc", bar.time},
              {"close_time_utc", bar.time + 60},
              {"open", bar.open},
              {"high", bar.high},
              {"low", bar.low},
              {"close", bar.close},
              {"volume", bar.volume},
              {"confirmed", bar.closed},
              {"status", bar.closed ? "closed" : "current"},
              {"utc_time_msc", now_ms},
              {"broker_time_msc", now_ms + offset_minutes * 60'000LL}};
}

}  // namespace local_peer_cpp

void LocalPeer::install_sockets() {
  namespace h = local_peer_cpp;
  auto& http = server();

  // A peer that wants the token on its sockets turns a handshake without it away.
  const auto refused = [this](QWebSocket* socket) {
    // Returns true when the socket has been closed, and the handlers must then leave at once.
    if (!options_.sockets_need_token || h::socket_token(socket) == options_.token) return false;
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Token is invalid."));
    return true;
  };

  http.set_socket_handler("/ws/proxy/live/", [this, refused](QWebSocket* socket) {
    if (refused(socket)) return;
    struct Live {
      const PeerSymbol* symbol = nullptr;
      bool compact = false;
      bool deflate = false;
      qint64 last_minute = 0;
      // Packs keep their cadence however long a send takes: each is due an
      // interval after the last one was due, on the monotonic clock.
      QElapsedTimer since;
      qint64 due_ms = 0;
    };
    // Shared by the lambdas below, so each connection has its own subscription and its own
    // cadence.
    auto live = std::make_shared<Live>();
    auto sender = std::make_shared<h::FrameSender>(socket, *state_, PeerSurface::Live);
    if (const PeerFault fault = state_->fault_for(PeerSurface::Live);
        fault == PeerFault::BadGateway || fault == PeerFault::ServerError) {
      socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("bad gateway"));
      return;
    }
    // Counted only after both refusals above, so a socket that was turned away never enters the
    // count that its disconnect would lower.
    ++open_live_;
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { --open_live_; });
    // A child of the socket, so it ends with it. It is single-shot because every tick works out
    // its own next wait.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    live->since.start();

    // A form set on the peer overrides the client's wish, and it is read for each frame. With
    // `AsAsked`, compression needs both flags: a client that accepts compression but did not ask
    // for compact frames gets plain text.
    const auto form = [this, live](bool* compact, bool* deflate) {
      LiveForm chosen;
      {
        std::lock_guard lock(state_->mu);
        chosen = state_->live_form;
      }
      *compact = chosen == LiveForm::Compact || chosen == LiveForm::Deflated ||
                 (chosen == LiveForm::AsAsked && live->compact);
      *deflate =
          chosen == LiveForm::Deflated || (chosen == LiveForm::AsAsked && live->compact && live->deflate);
    };
    const auto send = [this, sender, form](const Json& frame) {
      bool compact = false;
      bool deflate = false;
      form(&compact, &deflate);
      // Replies and heartbeats count as well as packs, and so do garbage frames; only silence does
      // not.
      if (sender->send(frame, compact, deflate)) ++live_frames_;
    };

    // Sends one pack and arms the timer for the next, so the feed keeps itself going once it has
    // been started.
    const auto tick = [this, live, send, timer] {
      const qint64 now = market_.now_ms();
      const qint64 minute = now >= 0 ? now / 60'000 : 0;
      const int offset = market_.broker_offset_minutes();
      const auto current = market_.m1_partial(*live->symbol, now);
      if (current) {
        // The minute before goes along with the current one, older first, so a client sees a bar's
        // final values after it has closed. At 125,000 ms the minute is 2 and the earlier bar is
        // the one that opens at second 60.
        Json bars = Json::array();
        if (auto previous = market_.m1_bar(*live->symbol, (minute - 1) * 60))
          bars.push_back(h::live_row(*previous, live->symbol->symbol, now, offset));
        bars.push_back(h::live_row(*current, live->symbol->symbol, now, offset));
        const double bid = current->close;
        const double ask = market_.ask(*live->symbol, now);
        // The three receive times are seconds with a fraction, unlike the `_msc` fields, which are
        // milliseconds.
        const double received = static_cast<double>(now) / 1000.0;
        send(Json{{"type", "live_tick"},
                  {"symbol", live->symbol->symbol},
                  {"timeframe", "M1"},
                  {"payload", Json{{"current_pack", true},
                                   {"bars", bars},
                                   {"tick", Json{{"utc_time", h::iso_utc_ms(now)},
                                                 {"utc_time_msc", now},
                                                 {"broker_time_msc", now + offset * 60'000LL},
                                                 {"broker_offset_minutes", offset},
                                                 {"utc_offset", offset},
                                                 {"utc_offset_sec", offset * 60},
                                                 {"bid", bid},
                                                 {"ask", ask},
                                                 {"last", bid}}},
                                   {"received_at", received},
                                   {"dp_received_at", received},
                                   {"storage_sent_at", received},
                                   {"producer_id", "vantrel-local-peer"}}}});
      } else {
        // A closed market still shows the socket is alive.
        send(Json{{"type", "heartbeat"}, {"symbol", live->symbol->symbol}, {"server_time_msc", now}});
      }
      live->last_minute = minute;
      // Next pack after the interval, or right at the minute so the bar closes on time.
      int interval = state_->fault_for(PeerSurface::Live) == PeerFault::Slow ? options_.slow_ms
                                                                             : options_.live_interval_ms;
      // With the market closed, heartbeats come about every 5 seconds however short the live
      // interval is.
      if (!current) interval = std::max(interval, 5000);
      // With an interval of 250, a first tick at 3 ms moves the due time from 0 to 250 and waits
      // 247; the next, at 251 ms, makes it 500 and waits 249, so lateness does not add up.
      const qint64 elapsed = live->since.elapsed();
      // A millisecond early still counts as due: the timer rounds its wait to whole milliseconds.
      if (elapsed + 1 >= live->due_ms) {
        // A pack more than an interval late starts the cadence afresh instead of bursting.
        live->due_ms += interval;
        // A tick at 900 ms that was due at 500 would give 750, which has already passed, so the
        // next one is due at 1150.
        if (live->due_ms <= elapsed) live->due_ms = elapsed + interval;
      }
      // At 59,900 ms this is 105: the 100 ms left of the minute and 5 more, so the tick lands just
      // after the change and not just before it. Such an extra tick comes before the due time and
      // leaves the cadence as it was.
      const qint64 to_minute = (minute + 1) * 60'000 - now + 5;
      // The lower bound keeps the wait positive. The interval has to be at least 1, because
      // `std::clamp` requires bounds in order.
      timer->start(static_cast<int>(std::clamp<qint64>(std::min(to_minute, live->due_ms - elapsed), 1, interval)));
    };
    QObject::connect(timer, &QTimer::timeout, socket, tick);

    const auto on_message = [live, send, timer](const QByteArray& data) {
      const Json message =
          parse_json_object(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
      // Other actions are ignored without a reply.
      if (message.value("action", std::string()) != "subscribe") return;
      const std::string symbol = message.value("symbol", std::string());
      live->symbol = find_peer_symbol(symbol);
      // Stored before the reply is sent, so "subscribed" already goes out in the form the client
      // asked for.
      live->compact = message.value("compact", false) == true;
      live->deflate = message.value("accept_compression", false) == true;
      if (!live->symbol) {
        send(Json{{"type", "error"}, {"message", "unknown symbol " + symbol}});
        return;
      }
      send(Json{{"type", "subscribed"}, {"symbol", live->symbol->symbol}, {"timeframe", "M1"}});
      // The first pack follows the reply as soon as the event loop runs. A second subscription
      // restarts the same timer, so a socket never has two feeds.
      timer->start(0);
    };
    // Text is turned into UTF-8 bytes so that both kinds of message take the same path.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [on_message](const QString& text) { on_message(text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, on_message);
    // Sent before any subscription, so with `AsAsked` the greeting is always plain text.
    send(Json{{"type", "connected"}});
  });

  // Sends the server's state and the symbol list once, then the clock at a fixed interval. It
  // connects no message signals, so whatever the client writes has no effect.
  http.set_socket_handler("/ws/proxy/control/", [this, refused](QWebSocket* socket) {
    if (refused(socket)) return;
    auto sender = std::make_shared<h::FrameSender>(socket, *state_, PeerSurface::Control);
    if (const PeerFault fault = state_->fault_for(PeerSurface::Control);
        fault == PeerFault::BadGateway || fault == PeerFault::ServerError) {
      socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("bad gateway"));
      return;
    }
    // Control frames are always plain text, whatever live form is set.
    const auto send = [this, sender](const Json& frame) {
      if (sender->send(frame, false, false)) ++control_frames_;
    };
    const qint64 now = market_.now_ms();
    send(Json{{"type", "control_state"},
              {"payload", Json{{"phase", "running"},
                               {"control_mode", "live"},
                               {"snapshot_status", "ready"},
                               {"active_run_id", "local-peer-" + std::to_string(options_.seed)},
                               {"runtime_symbol_count", peer_symbols().size()}}}});
    Json names = Json::array();
    for (const auto& s : peer_symbols()) names.push_back(s.symbol);
    // The outer type stays `control_state` for all frames here; the type inside the payload tells
    // a catalog refresh from a clock frame.
    send(Json{{"type", "control_state"},
              {"payload", Json{{"type", "catalog_refresh"},
                               {"symbols", names},
                               {"count", names.size()},
                               {"refreshed_at", h::iso_utc_ms(now)}}}});
    auto* timer = new QTimer(socket);
    const auto clock_frame = [this, send] {
      const qint64 at = market_.now_ms();
      const int offset = market_.broker_offset_minutes();
      // At 12:00 UTC and an offset of 180 minutes this prints as 15:00:00, because `broker_text`
      // adds no zone of its own.
      const qint64 broker_ms = at + offset * 60'000LL;
      send(Json{{"type", "control_state"},
                {"payload", Json{{"type", "storage_time"},
                                 {"broker_time_msc", broker_ms},
                                 {"broker_time_text", h::broker_text(broker_ms / 1000)},
                                 {"utc_time", h::iso_utc_ms(at)},
                                 {"broker_offset_minutes", offset},
                                 {"symbol", "EURUSD"},
                                 {"updated_at", h::iso_utc_ms(at)}}}});
    };
    QObject::connect(timer, &QTimer::timeout, socket, clock_frame);
    // Sent once by hand, since the timer fires for the first time only after a full interval.
    clock_frame();
    timer->start(options_.control_interval_ms);
  });
}

}  // namespace vantrel::test
