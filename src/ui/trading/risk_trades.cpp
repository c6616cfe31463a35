/*
 * Turns a stop price picked on a chart, with an entry for the magic source, into a sized trade,
 * sends it and reports the outcome as status text. The slots clean their arguments and defer to
 * one entry step, which fills a Request through the account checks and goes on either from cached
 * figures or after a worker has fetched them. continue_with then builds a Prepared value holding
 * prices, risk target, levels and sizing, and one of three routes sends it: server-sized market,
 * locally sized market or pending order. Blocking sends run in workers that read what Request and
 * Prepared carry, while their answers come back to this object, which emits the signals and keeps
 * the demo in-flight map. A successful market order is followed by a deferred step that draws its
 * lines and asks for a sync.
 */
#include "ui/trading/monitor_reads.h"
#include "ui/trading/risk_trades.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/risk_trade.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/trace.h"
#include "trading/account_selection.h"
#include "trading/money/dynamic_risk_plan.h"
#include "trading/order_comments.h"
#include "trading/ports/trade_gateway.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_account_checks.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/relay_command_runner.h"
#include "ui/common/traces.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/symbols/symbol_metadata.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/pending_orders.h"

namespace vantrel {

namespace risk_trades_cpp {

// A worker name ends up in the "RiskTrades.<name>.run" label and is the first argument of an
// injected launcher, so a launcher can tell the jobs apart. The fetch name serves two jobs, the
// market data read and the commission history read.
constexpr const char* MAGIC_WORKER_NAME = "_MagicPositionCreateWorker";
constexpr const char* ORDER_WORKER_NAME = "_RiskOrderWorker";
constexpr const char* FETCH_WORKER_NAME = "_RiskTradeFetchWorker";

// Reads without inserting a key or throwing. A missing key, a stored null and a value that is no
// object all come back as null, so callers cannot tell these apart.
Json field(const Json& object, const char* key) {
  if (!object.is_object()) return Json();
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// Used for trace rows, which name the keys of an answer without writing its values. A value that
// is no object gives an empty list.
Json sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return Json(keys);
}

// The result's `position`, else `order`, else `deal`.
Json result_ticket(const Json& result) {
  // The order of the names is the preference. {"position": null, "order": 51, "deal": 9} gives 51,
  // because a null or untruthy value is passed over rather than returned.
  for (const char* key : {"position", "order", "deal"}) {
    const Json value = field(result, key);
    if (!value.is_null() && truthy(value)) return value;
  }
  return Json();
}

// The last 16 characters of the session without its token.
std::string session_tail(const std::string& session) {
  // The token is split off before the cut. Cutting the raw text first could leave token characters
  // among the last 16 and write them to the trace. A bare session of 20 characters loses its first
  // 4, and one of 16 or fewer comes back whole.
  const std::string bare = relay::split_proxy_session_auth(session).session;
  return bare.size() > 16 ? bare.substr(bare.size() - 16) : bare;
}

// A blank error would leave a message ending in a bare colon, so it becomes the word "error".
// Other texts are returned untrimmed.
std::string error_or(const std::string& error) { return trim(error).empty() ? std::string("error") : error; }

// An empty optional becomes JSON null, so the key stays in the row and "no price" remains distinct
// from a price of 0.
Json opt(std::optional<double> value) { return value ? Json(*value) : Json(); }

Json opt_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace risk_trades_cpp

namespace mwrt = risk_trades_cpp;

// What the request read on the GUI thread, carried unchanged to its workers.
struct RiskTrades::Request {
  // Lower-cased, with blank replaced by "magic". The code below compares it with "magic" and
  // "parallel" to choose the order type, the follow-up delay and whether a chart draft is cleared.
  std::string source;
  std::string flow_id;
  std::string trade_type;
  std::string symbol;
  int panel_index = 0;
  // The panel is found again through this id after a fetch. The request keeps no ChartPanel
  // pointer, since the chart may close while a worker runs.
  int chart_id = 0;
  // Above zero once the request is past the first test in _execute_risk_trade_from_chart, which
  // drops the request otherwise.
  double stop = 0.0;
  // Empty for a parallel trade, which passes null. A magic trade with a non-finite entry holds 0.0
  // here rather than nothing, so having a value does not prove a usable price.
  std::optional<double> entry;
  RelayCommandRunner::Endpoint endpoint;
  long long account_id = 0;
  bool local_meta = false;         // a Darid-Izor trade context
  bool local_meta_market = false;  // sized here from cached state
  bool server_sized = false;       // remote and broker market orders
  bool demo = false;
  RiskTradeSettings settings;
  Json math = Json::object();
  Json fast_account = Json::object();  // the monitor's account figures, fast paths
  Json local_meta_quote = Json::object();
  // Monotonic seconds, taken after the account checks. Time spent on the consent question is
  // therefore not counted in the calculation time, but a market data fetch or a commission lookup
  // is.
  double calc_started_s = 0.0;
  OrderBackend backend = OrderBackend::Relay;
  // Borrowed, not owned. Workers call through these three pointers after the GUI step has
  // returned, so the objects behind them must outlive the running jobs.
  RelayCommandRunner* commands = nullptr;
  TradeGateway* gateway = nullptr;
  const Clock* clock = nullptr;

  // True when the trade goes on without a market data fetch. It also decides where the account
  // figures come from and whether the entry may stand in for a missing chart price.
  bool fast_path() const { return local_meta_market || server_sized; }
};

// What the fetch worker brought back.
struct RiskTrades::Fetched {
  std::string error;  // stops the request
  Json quote = Json::object();
  Json info = Json::object();
  Json costs = Json::object();
  Json account = Json::object();
  std::string account_error;  // percent mode only
};

// The trade as it leaves for one of the three paths.
struct RiskTrades::Prepared {
  // A copy of the request, not a link to it. The commission written into its math later changes
  // this trade's copy and leaves the shared Request as it was.
  Request r;
  RiskSymbolParams params;
  RiskPrices prices;
  RiskTarget target;
  RiskLevels levels;
  // Stays at its default on the server-sized route, as does the record below. Code shared by both
  // market routes must test server_sized before it reads the volume.
  RiskSizing sizing;
  Json record = Json::object();
  // Ties one trade together: it is handed to the order comment, serves as the trace id and the
  // latency id, and is the key under which a pending order's state is stored.
  std::string client_tag;
  std::string comment;
  // Empty when the monitor gives no key or a blank one. It is then written as null in the JSON
  // rows and as an empty string in the guard key and the line request.
  std::optional<std::string> account_key;
  // Taken with the wall time below, once the levels are planned and before the routes part. The
  // latency measured from it includes a commission lookup as well as the send.
  double started_perf = 0.0;
  qint64 started_wall_ms = 0;
  // Darid-Izor market orders
  std::shared_ptr<LocalMetaCommissionLookup> commission;
  // Filled on the Darid-Izor market route alone, where it falls back to the chart's symbol and so
  // is not left empty.
  std::string broker_symbol;
};

RiskTrades::RiskTrades(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

RiskTrades::~RiskTrades() = default;

// ---- small steps

void RiskTrades::show(const std::string& text, int timeout_ms) {
  Q_EMIT status_message(QString::fromStdString(text), timeout_ms);
}

// Also called from the order worker, whose lambda does not capture this object, so it may use its
// arguments but no member state. Outside a Darid-Izor context it writes nothing.
void RiskTrades::timeline(const Request& r, const std::string& event, Json fields) {
  if (!r.local_meta) return;
  Json row{{"flow_id", r.flow_id}};
  // The caller's fields are laid over the row, so a "flow_id" among them would replace the
  // request's own.
  for (auto it = fields.begin(); it != fields.end(); ++it) row[it.key()] = it.value();
  local_meta_trace(event, row);
}

// Ids of zero or below are refused first, since 0 is the unset value in a Request and could
// otherwise match a panel that has no id yet. Empty slots in the panel list are skipped.
ChartPanel* RiskTrades::panel_by_chart_id(int chart_id) const {
  if (chart_id <= 0) return nullptr;
  for (ChartPanel* panel : d_.panels)
    if (panel && panel->chart_id() == chart_id) return panel;
  return nullptr;
}

// The monitor and its quotes may not exist yet. An empty object then stands for "no quote", the
// same form the callers test for.
Json RiskTrades::darid_izor_quote(const std::string& symbol) const {
  const DaridIzorQuotes* quotes = d_.monitor ? d_.monitor->local_meta_quotes() : nullptr;
  return quotes ? quotes->kept_quote(symbol) : Json::object();
}

template <class Work, class Deliver>
void RiskTrades::on_worker(const char* thread_name, Work work, Deliver deliver) {
  // The work runs away from the GUI thread and should use only what it captured, while the
  // delivery gets a Result even when the work failed. The name is copied into a string because the
  // launcher lambda keeps it beyond this call.
  const std::string name = thread_name;
  Launcher launch;
  // The injected launcher takes the worker's name as well as the job, so it is wrapped to fit the
  // plain Launcher form. Without one, an empty Launcher is passed on.
  if (d_.launch) launch = [named = d_.launch, name](std::function<void()> job) { named(name, std::move(job)); };
  run_off_thread(this, "RiskTrades." + name + ".run", std::move(work), std::move(deliver), launch);
}

void RiskTrades::defer(const std::string& source, std::function<void()> step) {
  // The step runs on a later turn of the event loop, outside the slot that asked for it, so the
  // guard has to travel with it. Whatever the step throws becomes a failed Result and a status
  // text instead of leaving the event loop.
  auto guarded = [this, source, step = std::move(step)] {
    const Result<bool> ran = capture("RiskTrades._execute_risk_trade_from_chart", [&] {
      step();
      return true;
    });
    if (!ran.ok)
      show(risk_source_title(source) + " trade could not be completed: " + _trade_user_error_message(Json(ran.error)),
           RISK_REFUSED_MS);
  };
  // When the scheduler does not take the step it runs at once, so the trade request is not lost.
  if (!qt_scheduler().single_shot(0, this, guarded)) guarded();
}

// ---- the slots

void RiskTrades::on_magic_trade_requested(int panel_index, double entry, double stop,
                                          const std::string& order_type) {
  // The limits matter for the chart id fallback, which adds 1 to the index. -1 becomes id 0, which
  // finds no panel, and the upper limit of 1048576 keeps the addition far from integer overflow.
  const int index = std::clamp(panel_index, -1, 1 << 20);
  // NaN and infinity become 0.0 before they are put into JSON. For the stop this ends the request,
  // as the execute step drops a stop that is not above zero.
  const Json entry_value(std::isfinite(entry) ? entry : 0.0);
  const Json stop_value(std::isfinite(stop) ? stop : 0.0);
  std::string type = to_lower(trim(order_type));
  if (type.empty()) type = "market";
  defer("magic", [this, index, entry_value, stop_value, type] {
    _execute_risk_trade_from_chart(index, "magic", stop_value, entry_value, type);
  });
}

void RiskTrades::on_parallel_trade_requested(int panel_index, double stop) {
  const int index = std::clamp(panel_index, -1, 1 << 20);
  const Json stop_value(std::isfinite(stop) ? stop : 0.0);
  // The null entry leaves the request without an entry price, so the trade can take its price from
  // the quote or the chart. The execute step forces "market" for this source in any case.
  defer("parallel", [this, index, stop_value] {
    _execute_risk_trade_from_chart(index, "parallel", stop_value, Json(), "market");
  });
}

// ---- the request and its checks

bool RiskTrades::passes_checks(Request& r, int panel_index) {
  // Fills the request while it checks, and the order counts: the panel gives the symbol, the
  // symbol is needed for the symbol check, the session text decides the backend, and the backend
  // decides whether consent is asked. False ends the request. A missing panel ends it without a
  // text from here.
  TradeAccountChecks& accounts = d_.account;
  // An unanswered check refuses with the account's text rather than sending blind.
  const auto refuse = [&](const std::function<std::string()>& text, int ms) {
    // The text is read under capture too, so a throw or a blank answer falls back to the
    // not-connected message. Answering false lets a check return this call directly.
    const Result<std::string> read = capture("RiskTrades._selected_trade_account_unavailable_message", text);
    show(read.ok && !trim(read.data).empty() ? read.data : std::string(CLASSIC_NOT_CONNECTED_MESSAGE), ms);
    return false;
  };
  const Result<bool> can_trade = capture("RiskTrades._selected_trade_account_can_trade",
                                         [&] { return accounts._selected_trade_account_can_trade(); });
  if (!can_trade.ok || !can_trade.data)
    return refuse([&] { return accounts._selected_trade_account_unavailable_message(); }, RISK_ACCOUNT_REFUSED_MS);

  const std::vector<ChartPanel*> panels = d_.panels;
  // An index inside the list picks that slot, even an empty one, which then ends the request. Only
  // an index outside the list is tried as a chart id: with 3 panels, index 5 looks for chart id 6.
  ChartPanel* panel = panel_index >= 0 && panel_index < static_cast<int>(panels.size())
                          ? panels[static_cast<std::size_t>(panel_index)]
                          : panel_by_chart_id(panel_index + 1);
  if (!panel) return false;
  r.chart_id = panel->chart_id() > 0 ? panel->chart_id() : panel_index + 1;
  r.symbol = to_upper(trim(panel->symbol().toStdString()));
  if (r.symbol.empty()) {
    show(RISK_SELECT_SYMBOL_MESSAGE, RISK_SELECT_SYMBOL_MS);
    return false;
  }
  const Result<bool> symbol_ok = capture("RiskTrades._selected_trade_account_can_trade_symbol", [&] {
    return accounts._selected_trade_account_can_trade_symbol(r.symbol);
  });
  if (!symbol_ok.ok || !symbol_ok.data)
    return refuse([&] { return accounts._selected_trade_account_symbol_unavailable_message(r.symbol); },
                  RISK_ACCOUNT_REFUSED_MS);

  const TradeConnection& connection = d_.connection;
  // The connection is read once here and the copy goes with the request. Switching accounts while
  // a worker runs does not redirect a trade that has already started.
  r.endpoint = {trim(connection.host()), relay::relay_port(connection.port()), trim(connection.session())};
  r.account_id = d_.commands._resolve_proxy_mapping_account_id(connection.account_id());
  if (r.endpoint.session.empty() || r.endpoint.host.empty() || r.endpoint.port <= 0) {
    show(CLASSIC_NOT_CONNECTED_MESSAGE, RISK_NOT_CONNECTED_MS);
    return false;
  }
  // The one backend rule decides the path; a risk trade never takes the broker-account engine.
  r.backend = order_backend_for(r.endpoint.session, false);
  r.local_meta = r.backend == OrderBackend::DaridIzor;
  timeline(r, "risk_trade_context_ready", Json{{"source", r.source},
                                               {"account_id", r.account_id},
                                               {"symbol", r.symbol},
                                               {"trade_type", r.trade_type},
                                               {"host", r.endpoint.host},
                                               {"port", r.endpoint.port},
                                               {"session", mwrt::session_tail(r.endpoint.session)}});
  if (r.local_meta) {
    const Result<bool> consent = capture("RiskTrades._ensure_local_meta_trade_consent", [&] {
      // Thrown inside the capture on purpose of control flow: a missing context then takes the
      // same path as a consent check that failed, with its text shown after the prefix. A plain
      // false is a different case and returns without a text from here.
      if (!d_.darid_izor) throw std::runtime_error(DARID_IZOR_CONTEXT_MISSING);
      return d_.darid_izor->_ensure_local_meta_trade_consent(r.account_id, r.endpoint.session);
    });
    if (!consent.ok) {
      show(CLASSIC_CONSENT_CHECK_FAILED_PREFIX +
               (trim(consent.error).empty() ? std::string(CLASSIC_CONSENT_UNKNOWN_ERROR) : consent.error),
           CLASSIC_CONSENT_FAILED_MS);
      return false;
    }
    if (!consent.data) return false;  // a refusal or a consent given now shows its own texts
  }
  // The sense is the reverse of the checks above, as true means refused. A check that fails to
  // answer also stops the trade.
  const Result<bool> refused = capture("RiskTrades._reject_remote_trade_without_mt5", [&] {
    return accounts._reject_remote_trade_without_mt5(r.account_id);
  });
  if (!refused.ok)
    return refuse([&] { return accounts._selected_trade_account_unavailable_message(); }, RISK_ACCOUNT_REFUSED_MS);
  if (refused.data) return false;

  // Read last and kept by value, so changing the money management settings during a fetch does not
  // alter this trade.
  r.settings = read_risk_trade_settings(d_.money_management._money_management_state_payload());
  // Written as "not above zero" so that NaN is refused along with zero and negative values.
  if (!(r.settings.risk_value > 0)) {
    show(RISK_ZERO_MESSAGE, RISK_REFUSED_MS);
    return false;
  }
  return true;
}

void RiskTrades::_execute_risk_trade_from_chart(int panel_index, const std::string& source_in,
                                                          const Json& stop, const Json& entry,
                                                          const std::string& trade_type) {
  // Shared, because the fetch route returns from here before its answer arrives and the callback
  // still needs the request.
  auto request = std::make_shared<Request>();
  Request& r = *request;
  r.source = to_lower(trim(source_in));
  if (r.source.empty()) r.source = "magic";
  r.stop = to_finite(stop).value_or(0.0);
  if (const std::optional<double> e = to_finite(entry)) r.entry = *e;
  r.trade_type = to_lower(trim(trade_type));
  // An unknown type becomes "market" rather than an error. A parallel trade is a market order
  // whatever type was passed.
  if ((r.trade_type != "market" && r.trade_type != "limit" && r.trade_type != "stop") || r.source == "parallel")
    r.trade_type = "market";
  r.flow_id = make_risk_flow_id();
  r.panel_index = panel_index;
  r.commands = &d_.commands;
  r.gateway = &d_.gateway;
  r.clock = &d_.clock;
  // Dropped without a status text, and before the first trace row is written.
  if (!(r.stop > 0)) return;
  // The request has no endpoint yet, so the backend is worked out from the live session just for
  // this trace row. passes_checks decides it again from the trimmed session and stores the result.
  if (order_backend_for(d_.connection.session(), false) == OrderBackend::DaridIzor)
    local_meta_trace("risk_trade_request_enter", Json{{"flow_id", r.flow_id},
                                                      {"source", r.source},
                                                      {"panel_index", panel_index},
                                                      {"requested_trade_type", r.trade_type},
                                                      {"stop_price", r.stop},
                                                      {"entry_price", mwrt::opt(r.entry)}});
  if (!passes_checks(r, panel_index)) return;

  const bool market = r.trade_type == "market";
  // Sorts the trade onto its route. A market order on Darid-Izor sets local_meta_market, one on
  // the broker gateway or the relay sets server_sized, and one on the demo broker sets neither.
  // Limit and stop orders set neither flag on any backend, so they and demo market orders fetch
  // fresh data and are sized per lot here.
  r.demo = r.backend == OrderBackend::DemoBroker;
  r.local_meta_market = market && r.local_meta;
  r.server_sized = market && (r.backend == OrderBackend::BrokerGateway || r.backend == OrderBackend::Relay);
  r.calc_started_s = r.clock->monotonic_s();
  timeline(r, "risk_calc_enter", Json{{"source", r.source},
                                      {"account_id", r.account_id},
                                      {"symbol", r.symbol},
                                      {"trade_type", r.trade_type},
                                      {"risk_mode", r.settings.risk_mode},
                                      {"risk_value", r.settings.risk_value}});
  // Read here on the GUI thread for both routes. On the fetch route it also decides later whether
  // a failed cost request may be tolerated.
  r.math = d_.money_management._mm_symbol_metadata_trade_math(r.symbol);
  if (r.fast_path()) {
    // Without a monitor the account stays empty. That stops the trade in percent mode and has no
    // effect in the others, which do not read it.
    r.fast_account = d_.monitor ? d_.monitor->live_trades_account_info() : Json::object();
    if (r.local_meta_market) {
      Json quote = darid_izor_quote(r.symbol);
      // The quote may be kept under the broker's name instead of the chart's. With "EURUSD" on the
      // chart and "EURUSD.x" at the broker, the second try looks up "EURUSD.X". If both miss, the
      // empty quote goes on and the price step judges it.
      if (!quote.is_object() || quote.empty()) {
        const Result<std::string> broker = r.gateway->resolve_trade_symbol_for_account(r.symbol, r.account_id);
        if (broker.ok && !trim(broker.data).empty())
          quote = darid_izor_quote(to_upper(trim(broker.data)));
      }
      if (quote.is_object()) r.local_meta_quote = quote;
    }
    // The cached figures are dressed as a fetch answer so that both routes share continue_with.
    // Its error stays empty, which lets the trade proceed.
    Fetched none;
    none.quote = r.local_meta_quote;
    none.info = r.math;  // the fast paths read the metadata as the symbol information
    return continue_with(request, none);
  }
  fetch_then_continue(request);
}

// ---- market data

RiskTrades::Fetched RiskTrades::fetch_blocking(const Request& r) {
  Fetched f;
  // Runs on the worker with its own copy of the request. The calls go one after another, and a
  // failed tick or symbol information ends the fetch at once, so the later calls are not made.
  RelayCommandRunner& commands = *r.commands;
  const Json id(r.account_id);
  const Result<Json> tick = commands._proxy_symbol_tick_blocking(r.endpoint, r.symbol, id);
  if (!tick.ok) {
    f.error = "Cannot fetch live price for " + r.symbol + ": " + mwrt::error_or(tick.error);
    return f;
  }
  f.quote = tick.data.is_object() ? tick.data : Json::object();
  const Result<Json> info = commands._proxy_symbol_info_blocking(r.endpoint, r.symbol, id);
  if (!info.ok) {
    f.error = "Cannot fetch symbol info for " + r.symbol + ": " + mwrt::error_or(info.error);
    return f;
  }
  f.info = info.data.is_object() ? info.data : Json::object();
  // Costs are asked for a volume of 1.0 lot. They are optional when the symbol metadata already
  // holds trade math: a failed request then leaves the costs empty and the fetch goes on. With
  // neither source the pip value is unknown and the trade stops.
  const Result<Json> costs = commands._proxy_symbol_costs_blocking(r.endpoint, r.symbol, 1.0, id);
  if (costs.ok && costs.data.is_object()) {
    f.costs = costs.data;
  } else if (!costs.ok && r.math.empty()) {
    f.error = "Cannot fetch pip value for " + r.symbol + ": " + mwrt::error_or(costs.error);
    return f;
  }
  // Asked in percent mode only. A failure goes to account_error instead of error, and
  // continue_with reports it where the balance is needed. An empty object counts as a failure,
  // even when the call itself succeeded.
  if (r.settings.risk_mode == "percent") {
    const Result<Json> account = commands._proxy_account_info_blocking(r.endpoint, id);
    if (account.ok && account.data.is_object() && !account.data.empty())
      f.account = account.data;
    else
      f.account_error = mwrt::error_or(account.error);
  }
  return f;
}

void RiskTrades::fetch_then_continue(const RequestPtr& r) {
  show("Calculating " + r->source + " trade size for " + r->symbol + " ...", RISK_CALCULATING_MS);
  // The worker gets a copy of the request while the callback holds the shared one, so the two
  // threads do not use the same object.
  on_worker(
      mwrt::FETCH_WORKER_NAME, [snapshot = *r] { return fetch_blocking(snapshot); },
      [this, r](const Result<Fetched>& answer) {
        // A worker that failed as a whole has no Fetched to give. An empty one carrying the error
        // takes its place, and continue_with shows it like an ordinary fetch failure.
        Fetched fetched = answer.ok ? answer.data : Fetched{};
        if (!answer.ok) fetched.error = "Cannot fetch live price for " + r->symbol + ": " + mwrt::error_or(answer.error);
        // This callback runs after defer's guard has ended, so it needs a guard of its own for
        // what the calculation may throw.
        const Result<bool> ran = capture("RiskTrades._execute_risk_trade_from_chart.continue", [&] {
          continue_with(r, fetched);
          return true;
        });
        if (!ran.ok)
          show(risk_source_title(r->source) + " trade could not be completed: " +
                   _trade_user_error_message(Json(ran.error)),
               RISK_REFUSED_MS);
      });
}

// ---- prices, target, levels and sizing

void RiskTrades::continue_with(const RequestPtr& request, const Fetched& fetched) {
  Request& r = *request;
  if (!fetched.error.empty()) return show(fetched.error, RISK_REFUSED_MS);
  // Looked up afresh by id, because the panel found during the checks may have been destroyed
  // while the worker was fetching.
  ChartPanel* panel = panel_by_chart_id(r.chart_id);
  if (!panel) return;  // the chart closed meanwhile
  auto prepared = std::make_shared<Prepared>();
  Prepared& p = *prepared;
  p.r = r;
  const int fast_digits = r.fast_path() ? _live_trade_price_digits(Json(), r.symbol) : 0;
  p.params = resolve_risk_symbol_params(r.math, fetched.info, fetched.costs, fast_digits);

  // The sign is dropped and a non-finite price becomes 0.0, the value that means "no chart price"
  // in the next step.
  double chart_price = std::fabs(panel->last_price());
  if (!std::isfinite(chart_price)) chart_price = 0.0;
  // Only the cached routes may use the entry as the chart price, and not for a parallel trade.
  // With no last price and a magic entry of 1.0850, the chart price becomes 1.0850; without an
  // entry it stays 0.
  if (r.fast_path() && chart_price <= 0) chart_price = r.entry && r.source != "parallel" ? *r.entry : 0.0;
  p.prices = reconcile_risk_trade_prices(fetched.quote, chart_price, r.trade_type == "market", r.local_meta_market,
                                         r.symbol);
  // The beginning of the text picks how long it is shown. The words "No valid" are thus shared
  // with reconcile_risk_trade_prices, and rewording them there changes the time here.
  if (!p.prices.error.empty())
    return show(p.prices.error, p.prices.error.rfind("No valid", 0) == 0 ? RISK_NO_PRICE_MS : RISK_REFUSED_MS);

  Json account = Json::object();
  if (r.settings.risk_mode == "percent") {
    // The cached routes take the monitor's figures, the others the fetched ones. In modes other
    // than percent the account stays empty and the target is worked out from the settings alone.
    account = r.fast_path() ? r.fast_account : fetched.account;
    if (!account.is_object() || account.empty()) {
      return show(r.local_meta_market
                      ? std::string("Darid-Izor account info is still syncing for percent risk mode. Try again in a "
                                    "moment.")
                      : "Cannot fetch account info for percent risk mode: " + mwrt::error_or(fetched.account_error),
                  RISK_REFUSED_MS);
    }
  }
  p.target = risk_trade_target(r.settings, account);
  if (!p.target.error.empty()) return show(p.target.error, RISK_REFUSED_MS);

  RiskLevelsInput in;
  in.source = r.source;
  in.trade_type = r.trade_type;
  in.entry = r.entry;
  in.stop = r.stop;
  in.prices = p.prices;
  in.params = p.params;
  in.local_meta_market = r.local_meta_market;
  in.settings_payload = r.settings.payload;
  p.levels = plan_risk_trade_levels(in);
  if (!p.levels.error.empty()) return show(p.levels.error, RISK_REFUSED_MS);

  // A blank key is turned into "no key" here, so later code tests one form of absence instead of
  // two.
  const std::string key =
      trim(trade_monitor_key(d_.monitor, BlankMonitorKey::kept).value_or(std::string()));
  if (!key.empty()) p.account_key = key;
  // The tag must exist before the comment, which is built from it.
  p.client_tag = make_risk_client_tag(r.source);
  p.comment = _trade_open_comment(r.source, p.client_tag);
  p.started_perf = r.clock->monotonic_s();
  p.started_wall_ms = r.clock->wall_ms();
  // The routes part here. Server-sized orders leave before a volume is worked out, and Darid-Izor
  // market orders need their commission first. What remains, demo market orders and limit and stop
  // orders, is sized per lot just below.
  if (r.server_sized) return send_server_sized(prepared);
  if (r.local_meta_market) return size_local_meta_then_send(request, prepared);

  p.sizing = size_risk_trade_per_lot(p.levels.distance, p.target.target, r.settings.boost_pct, p.params, r.symbol);
  if (!p.sizing.error.empty()) return show(p.sizing.error, RISK_REFUSED_MS);
  finish_local_sizing(prepared);
}

void RiskTrades::size_local_meta_then_send(const RequestPtr& r, const std::shared_ptr<Prepared>& prepared) {
  Prepared& p = *prepared;
  std::string scope;
  (void)capture("RiskTrades._active_symbol_scope_key",
                [&] { scope = trim(selected_symbol_scope_key(d_.account._selected_trade_account_ref())); });
  // The selected account's scope is used only when it is a local one. A scope of another kind, or
  // one that could not be read, is replaced by a key made from the trade's own account id, so the
  // commission is not looked up under a different account.
  if (!parse_selected_trade_account_state(scope).is_local_meta()) scope.clear();
  if (scope.empty()) scope = make_local_meta_account_key(r->account_id);
  const LocalMetaCommissionSources* commission = d_.commission.get();
  if (commission) p.broker_symbol = trim(local_meta_broker_symbol_for_commission(*commission, r->symbol, r->account_id));
  if (p.broker_symbol.empty()) p.broker_symbol = r->symbol;
  LocalMetaCommissionQuery query{p.broker_symbol, r->account_id, scope, r->endpoint.session};
  // Shared because the worker queries through it and the step afterwards finishes the same lookup.
  // Without commission sources it is an empty lookup.
  p.commission = std::make_shared<LocalMetaCommissionLookup>(
      commission ? begin_local_meta_commission_lookup(*commission, r->symbol, query) : LocalMetaCommissionLookup{});
  // The second half of the route, called either directly or when the worker answers. It settles
  // the commission, sizes the trade, builds the record and sends, in that order, since each step
  // reads the result of the one before.
  const auto take = [this, prepared](const Result<double>& learned) {
    Prepared& p = *prepared;
    CommissionPerLot found;
    // A finished lookup wins. If the query failed or there are no sources, a positive commission
    // from the metadata is kept, and only then does the default per-lot figure apply.
    if (learned.ok && d_.commission) {
      found = finish_local_meta_commission_lookup(*d_.commission, *p.commission, learned.data);
    } else if (p.params.commission_per_lot > 0) {
      found = {p.params.commission_per_lot, p.params.commission_source};  // the metadata's stays
    } else {
      found = {LOCAL_META_DEFAULT_COMMISSION_PER_LOT, LOCAL_META_COMMISSION_SOURCE_FALLBACK};
    }
    // A commission given as a negative charge counts as a cost: -7 becomes 7. With a sign left in,
    // it could work against the risk in the sizing.
    p.params.commission_per_lot = std::fabs(found.per_lot);
    p.params.commission_source = !trim(found.source).empty() ? found.source
                                 : p.params.commission_per_lot > 0 ? std::string("symbol_metadata")
                                                                   : std::string("local_meta_zero_default");
    p.r.math["commission_per_lot"] = p.params.commission_per_lot;
    DynamicRiskPlan plan;
    LocalMetaSizingInput in{&p.levels, &p.prices, &p.params, &p.r.settings, p.target.target, p.r.symbol};
    p.sizing = size_local_meta_risk_trade(in, plan);
    if (!p.sizing.error.empty()) return show(p.sizing.error, RISK_REFUSED_MS);
    // On this route the call only builds the record and comes back. The extra keys must be added
    // after it, as it replaces the record, and before the send, which passes the record on.
    finish_local_sizing(prepared);
    add_local_meta_sizing_keys(p.record, plan, p.r.settings, p.params.commission_source,
                               p.levels.default_tp.has_value());
    timeline(p.r, "risk_calc_done", Json{{"source", p.r.source},
                                         {"account_id", p.r.account_id},
                                         {"symbol", p.r.symbol},
                                         {"side", p.levels.side},
                                         {"elapsed_ms", std::llround((p.r.clock->monotonic_s() - p.r.calc_started_s) * 1000.0)},
                                         {"entry", p.levels.entry},
                                         {"sl", p.levels.stop},
                                         {"target_risk", p.target.target},
                                         {"actual_risk", p.sizing.actual_risk},
                                         {"volume", p.sizing.volume},
                                         {"risk_mode", p.r.settings.risk_mode}});
    send_locally_sized(prepared);
  };
  // Two cases need no worker and go on at once: a commission already cached from history, and a
  // lookup with no engine to ask. The 0.0 of the second case is ignored when there are no
  // commission sources, and the metadata or default figure is used.
  if (p.commission->cached_from_history()) return take(Result<double>::success(p.commission->cached.per_lot));
  if (!p.commission->engine) return take(Result<double>::success(0.0));
  // The terminal's deal history is asked off the GUI thread.
  on_worker(
      mwrt::FETCH_WORKER_NAME,
      [lookup = p.commission] { return query_local_meta_commission_history(*lookup); },
      [this, take, prepared](const Result<double>& learned) {
        // The sizing and sending inside take run from this callback, outside the earlier guards,
        // so a throw is caught here and shown.
        const Result<bool> ran = capture("RiskTrades._execute_risk_trade_from_chart.commission", [&] {
          take(learned);
          return true;
        });
        if (!ran.ok)
          show(risk_source_title(prepared->r.source) + " trade could not be completed: " +
                   _trade_user_error_message(Json(ran.error)),
               RISK_REFUSED_MS);
      });
}

void RiskTrades::finish_local_sizing(const std::shared_ptr<Prepared>& prepared) {
  Prepared& p = *prepared;
  RiskRecordInput in;
  in.settings = &p.r.settings;
  in.params = &p.params;
  in.levels = &p.levels;
  in.sizing = &p.sizing;
  in.prices = &p.prices;
  in.target_risk = p.target.target;
  in.account_value = p.target.account_value;
  // Measured from the end of the account checks, so it includes the wait for fetched data or
  // commission history, not just the arithmetic.
  in.calculation_ms = (p.r.clock->monotonic_s() - p.r.calc_started_s) * 1000.0;
  p.record = risk_trade_sizing_record(in);
  // A Darid-Izor market order returns to take, which still has keys to add and does its own
  // sending. The other trades go straight on from here.
  if (!p.r.local_meta_market) {
    if (p.r.trade_type == "market") return send_locally_sized(prepared);
    return place_pending(prepared);
  }
}

// ---- the server-sized market path

void RiskTrades::send_server_sized(const PreparedPtr& p) {
  // No volume is worked out or sent on this route. The request carries the money at risk and the
  // stop, and the lot size comes back in the answer.
  const Request& r = p->r;
  _magic_trace_log("magic_market_preflight", Json{{"trace_id", p->client_tag},
                                                  {"source", r.source},
                                                  {"symbol", r.symbol},
                                                  {"side", p->levels.side},
                                                  {"trade_type", r.trade_type},
                                                  {"account_key", mwrt::opt_text(p->account_key)},
                                                  {"proxy_account_id", r.account_id},
                                                  {"host", r.endpoint.host},
                                                  {"port", r.endpoint.port},
                                                  {"session_tail", mwrt::session_tail(r.endpoint.session)},
                                                  {"target_risk", p->target.target},
                                                  {"stop", p->levels.stop}});
  show(risk_server_sending_text(p->levels.side, r.symbol, p->levels.stop, p->levels.default_tp, p->target.target),
       RISK_SENDING_MS);
  // Captures the prepared trade and not this object, because it runs on the worker.
  const auto job = [p]() -> Result<Json> {
    const Request& r = p->r;
    const Clock& clock = *r.clock;
    const qint64 began = clock.monotonic_ms();
    // The broker's name is used when it can be resolved. A failed or blank answer keeps the
    // chart's symbol and does not stop the order.
    std::string send_symbol = r.symbol;
    const Result<std::string> mapped = r.gateway->resolve_trade_symbol_for_account(r.symbol, r.account_id);
    if (mapped.ok && !trim(mapped.data).empty()) send_symbol = trim(mapped.data);
    _magic_trace_log("magic_worker_enter", Json{{"trace_id", p->client_tag},
                                                {"source", r.source},
                                                {"symbol", r.symbol},
                                                {"send_symbol", send_symbol},
                                                {"account_id", r.account_id},
                                                {"host", r.endpoint.host},
                                                {"port", r.endpoint.port},
                                                {"session_tail", mwrt::session_tail(r.endpoint.session)}});
    const Result<TradeConnectionContext> ready = r.gateway->ensure_broker_gateway_socket_connected(
        r.endpoint.host, r.endpoint.port, r.endpoint.session, r.account_id, send_symbol, false);
    _magic_trace_log("magic_ensure_result",
                     Json{{"trace_id", p->client_tag},
                          {"ok", ready.ok},
                          {"elapsed_ms", clock.monotonic_ms() - began},
                          {"host", ready.ok ? ready.data.host : r.endpoint.host},
                          {"port", ready.ok ? ready.data.port : r.endpoint.port},
                          {"session_tail", mwrt::session_tail(ready.ok ? ready.data.session : r.endpoint.session)},
                          {"err", ready.error}});
    // Returning here means no order request was sent, since the request is built and sent below
    // this point.
    if (!ready.ok)
      return Failure{"Runtime readiness failed: " +
                     (trim(ready.error).empty() ? std::string("broker gateway is connecting") : ready.error)};
    // Host, port and session for the send come from the readiness answer and not from the request,
    // as the connection made ready may be a different one from the one asked for.
    relay::MagicPositionRequest magic;
    magic.symbol = send_symbol;
    magic.side = p->levels.side;
    magic.risk_amount = p->target.target;
    magic.stop_loss = p->levels.stop;
    magic.default_tp_enabled = r.settings.default_tp_enabled;
    magic.default_tp_r = r.settings.default_tp_value;
    magic.min_lot_loss_cap_pct = r.settings.min_lot_loss_cap_pct;
    magic.lot_002_upgrade_cap_pct = r.settings.lot_002_upgrade_cap_pct;
    magic.boost_pct = r.settings.boost_pct;
    magic.source = r.source;
    magic.comment = p->comment;
    magic.client_tag = p->client_tag;
    // A second start time, so the trace can separate the create call (elapsed_ms) from the whole
    // job with symbol lookup and readiness (total_elapsed_ms).
    const qint64 sent = clock.monotonic_ms();
    const Result<Json> answer = relay::position_create_magic(
        {ready.data.host, relay::relay_port(ready.data.port), ready.data.session}, magic);
    const Json data = answer.data.is_object() ? answer.data : Json::object();
    _magic_trace_log("magic_proxy_result", Json{{"trace_id", p->client_tag},
                                                {"ok", answer.ok},
                                                {"elapsed_ms", clock.monotonic_ms() - sent},
                                                {"total_elapsed_ms", clock.monotonic_ms() - began},
                                                {"err", answer.error},
                                                {"result_keys", mwrt::sorted_keys(data)},
                                                {"retcode", mwrt::field(data, "retcode")},
                                                {"ticket", mwrt::result_ticket(data)}});
    // The data goes along with the failure, so the trace on the GUI side can still show the return
    // code and a ticket.
    if (!answer.ok) return Result<Json>::failure(answer.error, data);
    return Result<Json>::success(data);
  };
  _magic_trace_log("magic_worker_started", Json{{"trace_id", p->client_tag}});
  on_worker(
      mwrt::MAGIC_WORKER_NAME,
      [job, p] {
        // A throw and an ordinary refusal both end as a failed Result. The flag is set only after
        // the job has returned, so a false value here means it threw, and the exception row is
        // written for that case alone.
        bool returned = false;
        Result<Json> answer = capture("RiskTrades._MagicPositionCreateWorker.run", [&] {
          Result<Json> sent = job();
          returned = true;
          return sent;
        });
        if (!returned)
          _magic_trace_log("magic_worker_exception", Json{{"trace_id", p->client_tag}, {"err", answer.error}});
        return answer;
      },
      [this, p](const Result<Json>& sent) {
        apply_market_result(p, sent.ok, sent.data.is_object() ? sent.data : Json::object(), sent.error);
      });
}

// ---- the locally sized market path

void RiskTrades::send_locally_sized(const PreparedPtr& p) {
  const Request& r = p->r;
  if (r.local_meta_market) {
    (void)capture("RiskTrades._remember_local_meta_pending_mm_plan", [&] {
      // Sent out before the worker starts, so a directly connected listener already has the plan
      // under the client tag when the order goes out. The capture keeps a failing listener from
      // stopping the trade.
      emit darid_izor_order_planned(Json{{"client_tag", p->client_tag},
                                         {"account_key", mwrt::opt_text(p->account_key)},
                                         {"chart_id", r.chart_id},
                                         {"symbol", r.symbol},
                                         {"broker_symbol", p->broker_symbol},
                                         {"side", p->levels.side},
                                         {"volume", p->sizing.volume},
                                         {"sl", p->levels.stop},
                                         {"tp", Json()},
                                         {"comment", p->comment},
                                         {"open_trade_kind", r.source},
                                         {"money_management", p->record}});
    });
    timeline(r, "market_send_prepare", Json{{"client_tag", p->client_tag},
                                            {"source", r.source},
                                            {"account_id", r.account_id},
                                            {"symbol", r.symbol},
                                            {"side", p->levels.side},
                                            {"volume", p->sizing.volume},
                                            {"entry", p->levels.entry},
                                            {"sl", p->levels.stop},
                                            {"tp", mwrt::opt(p->levels.send_tp)}});
  }
  show(risk_local_sending_text(p->levels.side, p->sizing.volume, r.symbol, p->levels.stop, p->levels.send_tp,
                               p->target.target, p->sizing.actual_risk),
       RISK_SENDING_MS);
  on_worker(
      mwrt::ORDER_WORKER_NAME,
      [p] {
        const Request& r = p->r;
        // The ids shared by both worker trace rows. The helper below copies them for each row, so
        // fields of the first row do not appear in the second.
        const Json ids{{"client_tag", p->client_tag},
                       {"source", r.source},
                       {"account_id", r.account_id},
                       {"symbol", r.symbol}};
        const auto with = [&](Json more) {
          Json row = ids;
          for (auto it = more.begin(); it != more.end(); ++it) row[it.key()] = it.value();
          return row;
        };
        timeline(r, "market_worker_send_enter", with({{"mode", "qthread"}}));
        const qint64 began = r.clock->monotonic_ms();
        std::string send_symbol = r.symbol;
        const Result<std::string> mapped = r.gateway->resolve_trade_symbol_for_account(r.symbol, r.account_id);
        if (mapped.ok && !trim(mapped.data).empty()) send_symbol = trim(mapped.data);
        // Captured here as well, so that a throw becomes a failed answer and the closing trace row
        // with its elapsed time is still written.
        const Result<Json> answer = capture("RiskTrades._RiskOrderWorker.run", [&] {
          return r.commands->_open_market_position_and_apply_sl(r.endpoint, send_symbol, p->levels.side,
                                                                p->sizing.volume, p->comment, r.account_id,
                                                                p->levels.entry, p->levels.stop, p->levels.send_tp);
        });
        timeline(r, "market_worker_send_done", with({{"mode", "qthread"},
                                                          {"ok", answer.ok},
                                                          {"err", answer.error},
                                                          {"elapsed_ms", r.clock->monotonic_ms() - began}}));
        return answer;
      },
      [this, p](const Result<Json>& sent) {
        apply_market_result(p, sent.ok, sent.data.is_object() ? sent.data : Json::object(), sent.error);
      });
}

void RiskTrades::apply_market_result(const PreparedPtr& p, bool ok, Json result, const std::string& error) {
  // Shared by both market routes. Their callbacks replace an answer that is no object with an
  // empty one, which the keyed writes below depend on. Keys already in the answer are kept and not
  // overwritten.
  const Request& r = p->r;
  const std::string title = risk_source_title(r.source);
  // The sizing goes with the position, whose rows show it as its risk.
  if (r.local_meta_market || r.demo)
    for (const char* key : {"money_management", "moneyManagement", "risk_sizing"})
      if (!result.contains(key)) result[key] = p->record;
  if (ok) {
    // The start marks travel inside the result, which the follow-up passes to whoever draws the
    // position. They are added for successful trades only.
    if (!result.contains("_classic_latency_trace_id")) result["_classic_latency_trace_id"] = p->client_tag;
    if (!result.contains("_classic_latency_started_perf")) result["_classic_latency_started_perf"] = p->started_perf;
    if (!result.contains("_classic_latency_started_wall_ms"))
      result["_classic_latency_started_wall_ms"] = p->started_wall_ms;
  }
  if (r.server_sized)
    _magic_trace_log("magic_ui_result", Json{{"trace_id", p->client_tag},
                                             {"ok", ok},
                                             {"err", error},
                                             {"result_keys", mwrt::sorted_keys(result)},
                                             {"retcode", mwrt::field(result, "retcode")},
                                             {"ticket", mwrt::result_ticket(result)}});
  if (r.local_meta_market) {
    // The answer may name its request in one of two ways, and the first that is not blank is
    // traced.
    std::string request_id = trim(to_text(mwrt::field(result, "clientRequestId")));
    if (request_id.empty()) request_id = trim(to_text(mwrt::field(result, "commandRequestId")));
    timeline(r, "market_result_ui", Json{{"client_tag", p->client_tag},
                                         {"source", r.source},
                                         {"account_id", r.account_id},
                                         {"symbol", r.symbol},
                                         {"ok", ok},
                                         {"err", error},
                                         {"result_keys", mwrt::sorted_keys(result)},
                                         {"local_meta_async_ack", truthy(mwrt::field(result, "local_meta_async_ack"))},
                                         {"request_id", request_id}});
  }
  // A failed trade ends here. No lines are drawn, no sync is requested, and a parallel draft stays
  // on its chart.
  if (!ok) {
    show(title + " trade could not be completed: " + _trade_user_error_message(Json(error)), RISK_OUTCOME_MS);
    return;
  }
  const std::string side = to_upper(p->levels.side);
  const std::string ticket = _trade_result_ticket_text(result);
  std::string text;
  // The volume in the text comes from the answer on this route, because the local sizing was not
  // filled.
  if (r.server_sized) {
    text = title + " " + side + " opened: " + risk_result_volume_text(result) + " " + r.symbol;
    if (!ticket.empty()) text += " #" + ticket;
  } else {
    // With this mark the answer did not simply open the sized position, so the text says "sent"
    // and shows the answer's volume. Otherwise it says "opened" and shows the volume sized here.
    const bool reduced = truthy(mwrt::field(result, "_netting_position_direction_mismatch"));
    text = reduced ? title + " " + side + " sent: " + risk_result_volume_text(result) + " " + r.symbol
                   : title + " " + side + " opened: " + format_g(p->sizing.volume) + " " + r.symbol;
    if (!ticket.empty()) text += " #" + ticket;
    // The order went through but its stop loss was not applied, so the reason is added to the
    // success text instead of being reported as a failed trade.
    if (truthy(mwrt::field(result, "_sl_apply_skipped"))) {
      std::string why = trim(to_text(mwrt::field(result, "_sl_apply_error")));
      text += " | SL skipped: " + (why.empty() ? std::string("netting position updated") : why);
    }
  }
  show(text, RISK_OUTCOME_MS);
  // A magic trade waits 120 ms before its follow-up, other sources only for the next turn of the
  // event loop. The result is copied into the step, as this call will have returned by then.
  const int delay = r.source == "magic" ? 120 : 0;
  auto step = [this, p, result] {
    (void)capture("RiskTrades._risk_trade_follow_up", [&] { follow_up(p, result); });
  };
  if (!qt_scheduler().single_shot(delay, this, step)) step();
}

void RiskTrades::follow_up(const PreparedPtr& p, const Json& result) {
  // The steps are captured separately, so a failure while drawing the lines does not prevent the
  // sync request or the clearing of the draft.
  const Request& r = p->r;
  const bool magic = r.source == "magic";
  (void)capture("RiskTrades._setup_trade_rays_after_open", [&] {
    // This mark says the answer is an acknowledgement, so pollers are requested to bring in the
    // position itself. The inner capture lets the line request go on if that fails.
    if (truthy(mwrt::field(result, "local_meta_async_ack")))
      (void)capture("RiskTrades._start_local_meta_positions_poller",
                    [&] { emit darid_izor_pollers_wanted(r.account_id); });
    const std::optional<long long> type = to_int(mwrt::field(result, "type"));
    TradeLinesAfterOpen open;
    open.chart_id = r.chart_id;
    open.symbol = r.symbol;
    // MetaTrader numbers a buy position 0 and a sell position 1. Without either value the planned
    // side is used.
    open.side = type == 0 ? "buy" : type == 1 ? "sell" : p->levels.side;
    // The answer's volume wins when it is above zero: -0.02 counts as 0.02. Otherwise the sized
    // volume is used, or 0.0 on the server-sized route, which has no volume of its own to offer.
    const double filled = std::fabs(to_finite(mwrt::field(result, "volume")).value_or(0.0));
    open.volume = filled > 0 ? filled : (r.server_sized ? 0.0 : p->sizing.volume);
    open.result = result;
    open.account_key = p->account_key;
    open.open_trade_kind = r.source;
    open.flush_delay_ms = magic ? 120 : 0;
    Q_EMIT position_opened(open);
  });
  (void)capture("RiskTrades._kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(magic); });
  if (magic) return;
  const int chart_id = r.chart_id;
  // Keeps the chart id and not the panel, which may be closed before the step runs. Only sources
  // other than magic get this far.
  auto clear = [this, chart_id] {
    if (ChartPanel* panel = panel_by_chart_id(chart_id)) panel->clear_parallel_trade_draft();
  };
  if (!qt_scheduler().single_shot(0, this, clear)) clear();
}

// ---- the pending path

void RiskTrades::place_pending(const PreparedPtr& p) {
  const Request& r = p->r;
  const RiskLevels& l = p->levels;
  // Stays empty for accounts other than demo. An empty key tells apply_pending_result that there
  // is no entry to remove.
  std::string guard_key;
  if (r.demo) {
    const qint64 now = d_.clock.wall_ms();
    // Old entries are dropped on each demo placement, so the map does not grow with every order
    // ever placed.
    std::erase_if(demo_pending_inflight_,
                  [&](const auto& entry) { return now - entry.second > RISK_PENDING_GUARD_KEEP_MS; });
    // Prices are compared as text at the symbol's digits, so differences below a point do not make
    // a new order. At 5 digits, 1.085001 and 1.085004 both become 1.08500. Negative digits count
    // as 0.
    const auto at = [&](double v) { return format_fixed(v, std::max(0, p->params.digits)); };
    const std::string key = p->account_key.value_or("") + "|" + r.endpoint.session + "|" + r.symbol + "|" +
                            to_lower(l.order_kind) + "|" + at(l.order_price) + "|" +
                            format_fixed(p->sizing.volume, 8) + "|" + at(l.stop) + "|" +
                            (l.send_tp ? at(*l.send_tp) : std::string("0.0"));
    // The same account, session, symbol, kind, prices and volume within RISK_PENDING_GUARD_MS is
    // taken for a repeat, and nothing is sent. Changing one of them gives another key and passes.
    if (const auto it = demo_pending_inflight_.find(key);
        it != demo_pending_inflight_.end() && now - it->second < RISK_PENDING_GUARD_MS)
      return show(RISK_PENDING_IN_FLIGHT_MESSAGE, RISK_PENDING_IN_FLIGHT_MS);
    // Stamped before the worker starts, so a second click during the send already finds it.
    // Success leaves the entry in place until its time runs out.
    demo_pending_inflight_[key] = now;
    guard_key = key;
  }
  show(risk_pending_placing_text(l.order_kind, p->sizing.volume, r.symbol, l.order_price, l.stop, l.send_tp),
       RISK_SENDING_MS);
  on_worker(
      mwrt::ORDER_WORKER_NAME,
      [p] {
        const Request& r = p->r;
        return r.commands->_proxy_order_create_blocking(r.endpoint, r.symbol, p->levels.order_kind, p->sizing.volume,
                                                        p->levels.order_price, p->levels.stop, p->levels.send_tp,
                                                        p->comment, r.account_id);
      },
      [this, p, guard_key](const Result<Json>& placed) {
        (void)capture("RiskTrades._place_risk_pending_order.apply", [&] {
          apply_pending_result(p, guard_key, placed.ok, placed.data.is_object() ? placed.data : Json::object(),
                               placed.error);
        });
      });
}

void RiskTrades::apply_pending_result(const PreparedPtr& p, const std::string& guard_key, bool ok,
                                                const Json& result, const std::string& error) {
  const Request& r = p->r;
  const RiskLevels& l = p->levels;
  if (!ok) {
    // Removing the entry lets the user place the same order again at once instead of waiting for
    // the guard time to pass.
    if (!guard_key.empty()) demo_pending_inflight_.erase(guard_key);
    return show(risk_source_title(r.source) + " pending order could not be placed: " +
                    _trade_user_error_message(Json(error)),
                RISK_OUTCOME_MS);
  }
  // "order" is preferred to "ticket", and a value that is not a positive whole number is passed
  // over: {"order": 0, "ticket": 77} gives 77. If neither fits, the ticket stays 0, meaning the
  // number is not known.
  long long ticket = 0;
  for (const char* key : {"order", "ticket"})
    if (const std::optional<long long> t = to_whole_int(mwrt::field(result, key)); t && *t > 0) {
      ticket = *t;
      break;
    }
  // One reading serves all times in the state. Both created_ms and placed_ms are the moment the
  // answer was handled, not the click, and ignore_until_ms lies 1200 ms later: 50000 gives 51200.
  const qint64 now = d_.clock.wall_ms();
  Json meta{{"client_tag", p->client_tag},
            {"chart_id", r.chart_id},
            {"symbol", r.symbol},
            {"side", l.side},
            {"volume", p->sizing.volume},
            {"trade_type", r.trade_type},
            {"order_kind", l.order_kind},
            {"price", l.order_price},
            {"sl", l.stop},
            {"tp", mwrt::opt(l.send_tp)},
            {"account_key", mwrt::opt_text(p->account_key)},
            {"comment", p->comment},
            {"state", "placed"},
            {"order_ticket", ticket},
            {"broker_volume", p->sizing.volume},
            {"created_ms", now},
            {"placed_ms", now},
            {"ignore_until_ms", now + 1200}};
  // The sizing record is laid on top, so where both have a key the record's value replaces the one
  // set above.
  for (auto it = p->record.begin(); it != p->record.end(); ++it) meta[it.key()] = it.value();
  // Stored before the refresh signals go out, so that a slot that runs at once finds the order
  // already in the store.
  if (d_.pending_orders) d_.pending_orders->store_pending_order_state(p->client_tag, meta);
  // The Pendings dock lists the placed order now: a Darid-Izor account has no poll that would.
  emit pending_orders_window_refresh_wanted();
  // A demo order gets no line request. It is shown through the projection snapshot further down.
  if (!r.demo) {
    PendingOrderLineRequest line;
    line.chart_id = r.chart_id;
    line.symbol = r.symbol;
    line.client_tag = p->client_tag;
    line.order_kind = l.order_kind;
    line.price = l.order_price;
    line.volume = p->sizing.volume;
    line.side = l.side;
    line.account_key = p->account_key.value_or("");
    line.order_ticket = ticket;
    line.locked = false;
    line.state = "placed";
    line.sl = l.stop;
    line.tp = mwrt::opt(l.send_tp);
    emit pending_order_line_wanted(line);
  }
  (void)capture("RiskTrades._kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(false); });
  if (r.demo) {
    // Stays false when there is no pending-orders owner, when the refresh throws or when it
    // answers false. In those cases a positions poll is requested instead, so the demo order still
    // has a way to appear.
    bool projected = false;
    (void)capture("RiskTrades._refresh_demo_pending_projection_snapshot_now", [&] {
      projected = d_.pending_orders && d_.pending_orders->_refresh_demo_pending_projection_snapshot_now(r.symbol);
    });
    if (!projected) {
      auto poll = [this] {
        (void)capture("RiskTrades._schedule_live_trades_poll", [&] { emit positions_poll_wanted(); });
      };
      if (!qt_scheduler().single_shot(0, this, poll)) poll();
    }
  }
  show(risk_pending_placed_text(r.source, l.order_kind, p->sizing.volume, r.symbol, l.order_price,
                                p->sizing.actual_risk, p->target.target, ticket),
       RISK_OUTCOME_MS);
}

}  // namespace vantrel
