#include "platform/simulated_mt5_terminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace simulated_mt5_terminal_cpp {

constexpr int kErrorNotAttached = -10004;
constexpr int kErrorAuthorization = -6;
constexpr int kErrorTerminalNotFound = -10003;
constexpr int kErrorInvalidParams = -2;

// References into the scenario: the quotes poller asks for dozens of ticks
// every 30 ms, and a copy of the catalog per call would be the cost measured.
const Json& list_of(const Json& scenario, const char* key) {
  static const Json empty = Json::array();
  const auto it = scenario.find(key);
  return it != scenario.end() && it->is_array() ? *it : empty;
}

const Json& object_of(const Json& scenario, const char* key) {
  static const Json empty = Json::object();
  const auto it = scenario.find(key);
  return it != scenario.end() && it->is_object() ? *it : empty;
}

bool selected(const Json& record, const Mt5Selection& selection) {
  if (selection.ticket) return _safe_int(record.value("ticket", Json())) == *selection.ticket;
  return selection.symbol.empty() || text_of(record, "symbol") == selection.symbol;
}

// The terminal's group filter: comma-separated masks with '*', a leading '!' excludes.
bool in_group(const std::string& symbol, const std::string& group) {
  if (trimmed(group).empty()) return true;
  bool included = false;
  for (const QString& part : QString::fromStdString(group).split(',', Qt::SkipEmptyParts)) {
    QString mask = part.trimmed();
    const bool exclude = mask.startsWith('!');
    if (exclude) mask.remove(0, 1);
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask));
    if (pattern.match(QString::fromStdString(symbol)).hasMatch()) {
      if (exclude) return false;
      included = true;
    }
  }
  return included;
}

// A long series described instead of listed: {"start", "step", "count",
// "price"}, times in UTC; each bar rises by a point from the one before.
Json generated_rates(const Json& series, int start, int count, qint64 offset_s) {
  const qint64 first = _safe_int(series.value("start", Json(0)));
  const qint64 step = std::max<qint64>(1, _safe_int(series.value("step", Json(60))));
  const qint64 size = std::max<qint64>(0, _safe_int(series.value("count", Json(0))));
  const double price = _safe_float(series.value("price", Json(1.1)));
  const qint64 end = std::max<qint64>(0, size - start);
  const qint64 begin = std::max<qint64>(0, end - count);
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(end - begin));
  for (qint64 i = begin; i < end; ++i) {
    const double open = price + static_cast<double>(i % 1000) * 0.00001;
    Json row = Json::object();
    auto& fields = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
    fields.reserve(8);
    fields.emplace_back("time", first + i * step + offset_s);
    fields.emplace_back("open", open);
    fields.emplace_back("high", open + 0.0002);
    fields.emplace_back("low", open - 0.0002);
    fields.emplace_back("close", open + 0.00005);
    fields.emplace_back("tick_volume", 10 + i % 7);
    fields.emplace_back("spread", 2);
    fields.emplace_back("real_volume", 0);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace simulated_mt5_terminal_cpp

struct SimulatedMt5Terminal::State {
  explicit State(Json s, Clock& c) : scenario(std::move(s)), clock(c) {}
  Json scenario;
  Clock& clock;
  mutable std::mutex lock;
  std::condition_variable released;
  bool attached = false;
  Json account;  // the account the terminal is on
  Mt5LastError error{1, "Success"};
  std::map<std::string, Mt5LastError> failures;
  std::set<std::string> held;
  std::map<std::string, int> waiting;
  std::map<std::string, qint64> durations_ms;
  std::vector<Json> replies;
  std::vector<Mt5Call> log;
  qint64 next_ticket = 500'000;

  qint64 offset_s() const { return _safe_int(scenario.value("broker_utc_offset_seconds", Json(0))); }

  // Logs the call, lets it block or take its time, then answers whether it
  // may go on; a scripted failure or a detached terminal sets the error.
  bool enter(std::unique_lock<std::mutex>& guard, const std::string& operation, Json arguments,
             bool needs_attachment = true) {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool main_thread = app && QThread::currentThread() == app->thread();
    log.push_back({operation, std::move(arguments), main_thread});
    if (held.count(operation)) {
      ++waiting[operation];
      released.wait(guard, [&] { return !held.count(operation); });
      --waiting[operation];
    }
    if (const auto d = durations_ms.find(operation); d != durations_ms.end()) {
      const qint64 until = clock.monotonic_ms() + d->second;
      ++waiting[operation];
      while (clock.monotonic_ms() < until) released.wait_for(guard, std::chrono::milliseconds(2));
      --waiting[operation];
    }
    if (const auto f = failures.find(operation); f != failures.end()) {
      error = f->second;
      failures.erase(f);
      return false;
    }
    if (needs_attachment && !attached) {
      error = {simulated_mt5_terminal_cpp::kErrorNotAttached, "No IPC connection"};
      return false;
    }
    error = {1, "Success"};
    return true;
  }

  Json find_by_name(const char* list, const std::string& name) const {
    for (const auto& item : simulated_mt5_terminal_cpp::list_of(scenario, list))
      if (text_of(item, "name") == name) return item;
    return nullptr;
  }

  Json kept_account(qint64 login, const std::string& server) const {
    for (const auto& item : simulated_mt5_terminal_cpp::list_of(scenario, "accounts")) {
      if (_safe_int(item.value("login", Json())) != login) continue;
      if (!server.empty() && case_fold(text_of(item, "server")) != case_fold(server)) continue;
      return item;
    }
    return nullptr;
  }

  Json selected_records(const char* list, const Mt5Selection& selection) const {
    Json out = Json::array();
    for (const auto& item : simulated_mt5_terminal_cpp::list_of(scenario, list))
      if (simulated_mt5_terminal_cpp::selected(item, selection)) out.push_back(item);
    return out;
  }
};

namespace simulated_mt5_terminal_cpp {

Json selection_arguments(const Mt5Selection& selection) {
  Json args = Json::object();
  if (!selection.symbol.empty()) args["symbol"] = selection.symbol;
  if (selection.ticket) args["ticket"] = *selection.ticket;
  return args;
}

// Only the fields the account record carries; a scenario may note the
// password the terminal keeps, and it never leaves the simulator.
Json account_record(const Json& account) {
  Json out = account;
  out.erase("password");
  return out;
}

}  // namespace simulated_mt5_terminal_cpp

SimulatedMt5Terminal::SimulatedMt5Terminal(Json scenario, Clock& clock)
    : state_(std::make_shared<State>(std::move(scenario), clock)) {
  for (const auto& reply : simulated_mt5_terminal_cpp::list_of(state_->scenario, "order_send_replies"))
    state_->replies.push_back(reply);
}

SimulatedMt5Terminal::~SimulatedMt5Terminal() = default;

bool SimulatedMt5Terminal::initialize(const Mt5InitializeRequest& request) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"path", request.path}, {"timeout_ms", request.timeout_ms}};
  if (request.login) args["login"] = *request.login;
  if (!request.server.empty()) args["server"] = request.server;
  if (!state_->enter(guard, "initialize", std::move(args), false)) return false;
  const std::string terminal_path = text_of(state_->scenario, "terminal_path");
  if (!terminal_path.empty() && request.path != terminal_path) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorTerminalNotFound, "Terminal not found"};
    return false;
  }
  Json account = nullptr;
  if (request.login) {
    account = state_->kept_account(*request.login, request.server);
  } else {
    const Json& accounts = simulated_mt5_terminal_cpp::list_of(state_->scenario, "accounts");
    if (!accounts.empty()) account = accounts.front();
  }
  if (account.is_null()) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorAuthorization, "Terminal: Authorization failed"};
    return false;
  }
  state_->attached = true;
  state_->account = account;
  return true;
}

bool SimulatedMt5Terminal::login(qint64 login, const std::string& server, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"login", login}, {"timeout_ms", timeout_ms}};
  if (!server.empty()) args["server"] = server;
  if (!state_->enter(guard, "login", std::move(args))) return false;
  Json account = state_->kept_account(login, server);
  if (account.is_null()) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorAuthorization, "Terminal: Authorization failed"};
    return false;
  }
  state_->account = std::move(account);
  return true;
}

void SimulatedMt5Terminal::shutdown() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (state_->enter(guard, "shutdown", Json::object(), false)) state_->attached = false;
}

Mt5LastError SimulatedMt5Terminal::last_error() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->error;
}

Json SimulatedMt5Terminal::account_info() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "account_info", Json::object())) return nullptr;
  return simulated_mt5_terminal_cpp::account_record(state_->account);
}

Json SimulatedMt5Terminal::terminal_info() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "terminal_info", Json::object())) return nullptr;
  Json info = simulated_mt5_terminal_cpp::object_of(state_->scenario, "terminal");
  if (!info.contains("trade_allowed")) info["trade_allowed"] = true;
  return info;
}

Json SimulatedMt5Terminal::symbols_get() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "symbols_get", Json::object())) return nullptr;
  return simulated_mt5_terminal_cpp::list_of(state_->scenario, "symbols");
}

bool SimulatedMt5Terminal::symbol_select(const std::string& name, bool enable) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "symbol_select", Json{{"name", name}, {"enable", enable}})) return false;
  auto& symbols = state_->scenario["symbols"];
  if (!symbols.is_array()) symbols = Json::array();
  for (auto& symbol : symbols) {
    if (text_of(symbol, "name") != name) continue;
    symbol["select"] = enable;
    symbol["visible"] = enable;
    return true;
  }
  state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
  return false;
}

Json SimulatedMt5Terminal::symbol_info(const std::string& name) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "symbol_info", Json{{"name", name}})) return nullptr;
  return state_->find_by_name("symbols", name);
}

Json SimulatedMt5Terminal::symbol_info_tick(const std::string& name) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "symbol_info_tick", Json{{"name", name}})) return nullptr;
  const Json& ticks = simulated_mt5_terminal_cpp::object_of(state_->scenario, "ticks");
  const auto it = ticks.find(name);
  if (it == ticks.end() || !it->is_object()) return nullptr;
  Json tick = *it;
  // Stamped now on the injected clock unless the scenario fixes the time.
  const qint64 utc_ms = tick.contains("time_msc") ? _safe_int(tick["time_msc"]) : state_->clock.wall_ms();
  const qint64 broker_ms = utc_ms + state_->offset_s() * 1000;
  tick["time_msc"] = broker_ms;
  tick["time"] = broker_ms / 1000;
  return tick;
}

Json SimulatedMt5Terminal::copy_rates_from_pos(const std::string& name, qint64 timeframe, int start,
                                               int count) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"name", name}, {"timeframe", timeframe}, {"start", start}, {"count", count}};
  if (!state_->enter(guard, "copy_rates_from_pos", std::move(args))) return nullptr;
  const Json& series = simulated_mt5_terminal_cpp::object_of(state_->scenario, "rates");
  const auto by_symbol = series.find(name);
  if (by_symbol == series.end() || !by_symbol->is_object()) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
    return nullptr;
  }
  const auto rows = by_symbol->find(std::to_string(timeframe));
  if (rows != by_symbol->end() && rows->is_object() && start >= 0 && count > 0)
    return simulated_mt5_terminal_cpp::generated_rates(*rows, start, count, state_->offset_s());
  if (rows == by_symbol->end() || !rows->is_array() || start < 0 || count <= 0) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
    return nullptr;
  }
  // Position 0 is the forming bar, the newest of the series.
  const qint64 size = static_cast<qint64>(rows->size());
  const qint64 end = std::max<qint64>(0, size - start);
  const qint64 begin = std::max<qint64>(0, end - count);
  Json out = Json::array();
  for (qint64 i = begin; i < end; ++i) {
    Json row = (*rows)[static_cast<size_t>(i)];
    row["time"] = _safe_int(row.value("time", Json(0))) + state_->offset_s();
    out.push_back(std::move(row));
  }
  return out;
}

Json SimulatedMt5Terminal::positions_get(const Mt5Selection& selection) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "positions_get", simulated_mt5_terminal_cpp::selection_arguments(selection)))
    return nullptr;
  return state_->selected_records("positions", selection);
}

Json SimulatedMt5Terminal::orders_get(const Mt5Selection& selection) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "orders_get", simulated_mt5_terminal_cpp::selection_arguments(selection)))
    return nullptr;
  return state_->selected_records("orders", selection);
}

Json SimulatedMt5Terminal::history_deals_get(qint64 from_s, qint64 to_s, const std::string& group) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"from", from_s}, {"to", to_s}};
  if (!group.empty()) args["group"] = group;
  if (!state_->enter(guard, "history_deals_get", std::move(args))) return nullptr;
  Json out = Json::array();
  for (const auto& deal : simulated_mt5_terminal_cpp::list_of(state_->scenario, "deals")) {
    const qint64 time = _safe_int(deal.value("time", Json(0)));
    if (time < from_s || time > to_s) continue;
    if (!simulated_mt5_terminal_cpp::in_group(text_of(deal, "symbol"), group)) continue;
    out.push_back(deal);
  }
  return out;
}

Json SimulatedMt5Terminal::order_send(const Json& request) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "order_send", request)) return nullptr;
  if (!state_->replies.empty()) {
    Json reply = state_->replies.front();
    state_->replies.erase(state_->replies.begin());
    return reply;
  }
  const qint64 ticket = ++state_->next_ticket;
  return Json{{"retcode", 10009}, {"comment", "Request executed"}, {"order", ticket}, {"deal", ticket}};
}

std::optional<qint64> SimulatedMt5Terminal::constant(std::string_view name) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  const Json& constants = simulated_mt5_terminal_cpp::object_of(state_->scenario, "constants");
  const auto it = constants.find(std::string(name));
  if (it == constants.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

void SimulatedMt5Terminal::fail_next(const std::string& operation, int code, const std::string& description) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->failures[operation] = {code, description};
}

void SimulatedMt5Terminal::hold(const std::string& operation) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->held.insert(operation);
}

void SimulatedMt5Terminal::release(const std::string& operation) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->held.erase(operation);
  }
  state_->released.notify_all();
}

int SimulatedMt5Terminal::waiting(const std::string& operation) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  const auto it = state_->waiting.find(operation);
  return it == state_->waiting.end() ? 0 : it->second;
}

void SimulatedMt5Terminal::set_duration_ms(const std::string& operation, qint64 duration_ms) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (duration_ms > 0) {
    state_->durations_ms[operation] = duration_ms;
  } else {
    state_->durations_ms.erase(operation);
  }
}

void SimulatedMt5Terminal::queue_order_reply(Json reply) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->replies.push_back(std::move(reply));
}

void SimulatedMt5Terminal::set_rates(const std::string& name, qint64 timeframe, Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["rates"][name][std::to_string(timeframe)] = std::move(rows);
}

void SimulatedMt5Terminal::set_tick(const std::string& name, Json tick) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["ticks"][name] = std::move(tick);
}

void SimulatedMt5Terminal::set_symbols(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["symbols"] = rows.is_array() ? std::move(rows) : Json::array();
}

void SimulatedMt5Terminal::set_broker_utc_offset_seconds(qint64 offset_s) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["broker_utc_offset_seconds"] = offset_s;
}

void SimulatedMt5Terminal::set_positions(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["positions"] = rows.is_array() ? std::move(rows) : Json::array();
}

void SimulatedMt5Terminal::set_orders(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["orders"] = rows.is_array() ? std::move(rows) : Json::array();
}

void SimulatedMt5Terminal::set_account_field(const std::string& key, Json value) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->account.is_object()) return;
  // The kept record too, so a login after a failed call keeps the value.
  const Json login = state_->account.value("login", Json());
  for (auto& item : state_->scenario["accounts"])
    if (item.is_object() && item.value("login", Json()) == login) item[key] = value;
  state_->account[key] = std::move(value);
}

std::vector<Mt5Call> SimulatedMt5Terminal::call_log() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->log;
}

Json read_simulated_terminal_scenario(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = file.readAll();
  const Json scenario =
      parse_json_object(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  return scenario.empty() ? Json(nullptr) : scenario;
}

std::shared_ptr<const Mt5TerminalLibrary> simulated_terminal_from_environment() {
  const QString path = qEnvironmentVariable("VANTREL_SIMULATED_TERMINAL").trimmed();
  if (path.isEmpty()) return nullptr;
  Json scenario = read_simulated_terminal_scenario(path);
  if (scenario.is_null()) return nullptr;
  return std::make_shared<SimulatedMt5Terminal>(std::move(scenario), system_clock());
}

}  // namespace vantrel
