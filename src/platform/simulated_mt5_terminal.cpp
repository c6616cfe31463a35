/*
 * Answers the terminal's calls from a JSON scenario, with a moving market and a trade book behind
 * one mutex. Calls that imitate the terminal pass through State::enter(), which logs them, lets
 * them block or take time, brings file, market and book up to now, and then applies a scripted
 * failure or the attachment check. The book asks State for quotes and constants through
 * SimulatedPrices while the lock is already held, so those overrides must not lock. Setters for
 * tests change the same state directly under the lock and leave no entry in the log.
 */
#include "platform/simulated_mt5_terminal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "platform/simulated_mt5_book.h"
#include "platform/simulated_mt5_market.h"

namespace vantrel {

namespace simulated_mt5_terminal_cpp {

// Codes that last_error() reports with their text; 1 is the code for success.
constexpr int kErrorNotAttached = -10004;
constexpr int kErrorAuthorization = -6;
constexpr int kErrorTerminalNotFound = -10003;
constexpr int kErrorInvalidParams = -2;

// References into the scenario: the quotes poller asks for dozens of ticks
// every 30 ms, and a copy of the catalog per call would be the cost measured.
const Json& list_of(const Json& scenario, const char* key) {
  // Static, so the reference given for a missing or wrongly typed key stays valid. A reference
  // into the scenario holds only until the scenario is changed or replaced, so it is used under
  // the lock.
  static const Json empty = Json::array();
  const auto it = scenario.find(key);
  return it != scenario.end() && it->is_array() ? *it : empty;
}

const Json& object_of(const Json& scenario, const char* key) {
  static const Json empty = Json::object();
  const auto it = scenario.find(key);
  return it != scenario.end() && it->is_object() ? *it : empty;
}

// A long series described instead of listed: {"start", "step", "count",
// "price"}, times in UTC; each bar rises by a point from the one before.
Json generated_rates(const Json& series, int start, int count, qint64 offset_s) {
  const qint64 first = _safe_int(series.value("start", Json(0)));
  // A step of at least one second keeps the bar times rising.
  const qint64 step = std::max<qint64>(1, _safe_int(series.value("step", Json(60))));
  const qint64 size = std::max<qint64>(0, _safe_int(series.value("count", Json(0))));
  const double price = _safe_float(series.value("price", Json(1.1)));
  // The window counts back from the newest bar: of 5,000 bars, start 0 and count 3 give bars 4,997
  // to 4,999.
  const qint64 end = std::max<qint64>(0, size - start);
  const qint64 begin = std::max<qint64>(0, end - count);
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(end - begin));
  for (qint64 i = begin; i < end; ++i) {
    // The rise begins again every 1,000 bars, so a long series stays near its price: bar 999 opens
    // 0.00999 above it, bar 1,000 at the price itself.
    const double open = price + static_cast<double>(i % 1000) * 0.00001;
    Json row = Json::object();
    // Writes to the object's container directly, which spares a key lookup for each field of a
    // long series.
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

// All that the simulator knows, guarded by `lock`. It is its own price source for the book, so the
// book's questions see the same scenario and market as the calls do.
struct SimulatedMt5Terminal::State final : SimulatedPrices {
  // The market starts before the book gets its rows, because the book may ask for quotes through
  // *this while it takes them. By then all members exist, since this is the constructor's body.
  explicit State(Json s, Clock& c) : scenario(std::move(s)), clock(c) {
    const qint64 now = clock.wall_ms();
    market.start(scenario, now);
    book.set_positions(simulated_mt5_terminal_cpp::list_of(scenario, "positions"), *this, now);
    book.set_orders(simulated_mt5_terminal_cpp::list_of(scenario, "orders"), *this, now);
    book.set_deals(simulated_mt5_terminal_cpp::list_of(scenario, "deals"));
    for (const auto& reply : simulated_mt5_terminal_cpp::list_of(scenario, "order_send_replies"))
      replies.push_back(reply);
  }
  Json scenario;
  Clock& clock;
  // Held for the whole of a public call, except while enter() waits.
  mutable std::mutex lock;
  // Shared by all held operations, so each waiter checks its own name again after waking.
  std::condition_variable released;
  bool attached = false;
  // A copy of the kept record, so it has to be refreshed when the scenario changes.
  Json account;  // the account the terminal is on
  Mt5LastError error{1, "Success"};
  // One failure per operation, used up by the next call of that name; setting another before then
  // replaces it.
  std::map<std::string, Mt5LastError> failures;
  std::set<std::string> held;
  // Calls now blocked or taking their time in enter(), by operation.
  std::map<std::string, int> waiting;
  std::map<std::string, qint64> durations_ms;
  // Used from the front, one for each order_send that gets past enter().
  std::vector<Json> replies;
  std::vector<Mt5Call> log;
  SimulatedMarket market;
  SimulatedBook book;
  // The scenario file, when the terminal was made from one.
  QString path;
  // Kept apart from `scenario`, which symbol_select() and the setters change. The book's merge
  // compares one file reading with the next, so those changes do not look like edits of the file.
  Json file_scenario;  // as last read
  qint64 file_modified_ms = 0;
  // No file has this size, so the first comparison cannot match by chance.
  qint64 file_size = -1;
  std::optional<qint64> file_checked_ms;  // monotonic

  // The scenario's times are UTC; this is added to the tick and bar times on their way out.
  qint64 offset_s() const { return _safe_int(scenario.value("broker_utc_offset_seconds", Json(0))); }

  // ---- what the book reads
  std::optional<SimulatedQuote> quote(const std::string& symbol, qint64 utc_ms) const override {
    // A path takes precedence over the fixed tick, which is used only for symbols that do not
    // move.
    if (market.moves(symbol)) return market.quote(symbol, utc_ms);
    const Json& ticks = simulated_mt5_terminal_cpp::object_of(scenario, "ticks");
    const auto it = ticks.find(symbol);
    if (it == ticks.end() || !it->is_object()) return std::nullopt;
    const double bid = _safe_float(it->value("bid", Json(0.0)));
    const double ask = _safe_float(it->value("ask", Json(0.0)));
    if (!(bid > 0) && !(ask > 0)) return std::nullopt;
    const qint64 time_ms = it->contains("time_msc") ? _safe_int((*it)["time_msc"]) : utc_ms;
    // Without an ask the bid serves for both, which makes the spread zero.
    return SimulatedQuote{bid, ask > 0 ? ask : bid, time_ms};
  }
  bool moves(const std::string& symbol) const override { return market.moves(symbol); }
  qint64 tick_ms() const override { return market.tick_ms(); }
  SimulatedSymbolMath math(const std::string& symbol) const override {
    SimulatedSymbolMath m;
    const Json info = find_by_name("symbols", symbol);
    if (!info.is_object()) return m;
    if (info.contains("digits")) m.digits = static_cast<int>(_safe_int(info["digits"], 5));
    const double point = _safe_float(info.value("point", Json(0.0)));
    const double size = _safe_float(info.value("trade_tick_size", Json(0.0)));
    // The size falls back to the point and then to the digits: 2 digits give 0.01.
    m.tick_size = size > 0 ? size : point > 0 ? point : std::pow(10.0, -m.digits);
    // The first of the three with a positive value wins; if none has one, the default of 1.0
    // stays.
    for (const char* key : {"trade_tick_value", "trade_tick_value_profit", "trade_tick_value_loss"})
      if (const double value = _safe_float(info.value(key, Json(0.0))); value > 0) {
        m.tick_value = value;
        break;
      }
    return m;
  }
  bool listed_symbol(const std::string& symbol) const override {
    const Json& symbols = simulated_mt5_terminal_cpp::list_of(scenario, "symbols");
    return symbols.empty() || find_by_name("symbols", symbol).is_object();
  }
  qint64 broker_offset_s() const override { return offset_s(); }
  bool trade_allowed() const override {
    const Json& terminal = simulated_mt5_terminal_cpp::object_of(scenario, "terminal");
    // Only a literal false forbids trading; a missing entry or a value of another type allows it.
    return terminal.value("trade_allowed", Json(true)) != Json(false);
  }
  qint64 constant(std::string_view name) const override {
    const Json& constants = simulated_mt5_terminal_cpp::object_of(scenario, "constants");
    const auto it = constants.find(std::string(name));
    if (it != constants.end() && it->is_number_integer()) return it->get<qint64>();
    // The scenario's own integer wins. Otherwise a plain library object is asked, and -1 means
    // that it has no value either.
    static const Mt5TerminalLibrary none;
    return mt5_constant(none, name).value_or(-1);
  }

  // A timeframe constant's length, from the name the scenario gives it.
  qint64 timeframe_seconds(qint64 timeframe) const {
    for (const auto& [name, value] : simulated_mt5_terminal_cpp::object_of(scenario, "constants").items()) {
      if (!value.is_number_integer() || value.get<qint64>() != timeframe || name.rfind("TIMEFRAME_", 0) != 0)
        continue;
      // The prefix has ten characters, so "TIMEFRAME_H4" leaves "H4": n is 4 and the length 14,400
      // seconds.
      const std::string unit = name.substr(10);
      const qint64 n = unit.size() > 1 ? _safe_int(Json(unit.substr(1)), 0) : 0;
      if (n <= 0) return 0;
      // "MN1" also starts with M but must not count as a minute. It ends up as 0, because months
      // differ in length, and copy_rates_from_pos() then uses the scenario's rows.
      if (unit[0] == 'M' && unit.rfind("MN", 0) != 0) return n * 60;
      if (unit[0] == 'H') return n * 3600;
      if (unit == "D1") return 86'400;
      if (unit == "W1") return 604'800;
      return 0;
    }
    return 0;
  }

  // ---- time and the scenario file

  // Reads the file again when it changed since, at most twice a second.
  void follow_file(qint64 now_ms) {
    if (path.isEmpty()) return;
    const qint64 mono = clock.monotonic_ms();
    // Measured on the monotonic clock, so setting the wall clock neither stops nor hastens the
    // checks.
    if (file_checked_ms && mono - *file_checked_ms < 500) return;
    file_checked_ms = mono;
    const QFileInfo info(path);
    // While the file is missing the last scenario stays in force.
    if (!info.exists()) return;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    // The size is compared as well, which catches a second write within the same timestamp.
    if (modified == file_modified_ms && info.size() == file_size) return;
    file_modified_ms = modified;
    file_size = info.size();
    Json fresh = read_simulated_terminal_scenario(path);
    if (fresh.is_null()) return;  // half written: its next change is read
    // `fresh` is copied here, since it is still needed below to become the working scenario.
    const Json before = std::exchange(file_scenario, fresh);
    // The queue is refilled only when the file's list itself changed. Otherwise any other edit
    // would bring back replies already used.
    if (simulated_mt5_terminal_cpp::list_of(before, "order_send_replies") !=
        simulated_mt5_terminal_cpp::list_of(fresh, "order_send_replies")) {
      replies.clear();
      for (const auto& reply : simulated_mt5_terminal_cpp::list_of(fresh, "order_send_replies"))
        replies.push_back(reply);
    }
    // The working scenario is replaced whole, so ticks, rates, catalog or offset set by a test or
    // by symbol_select() give way to the file's.
    scenario = std::move(fresh);
    // The market goes before the book, because the merge closes positions at quotes it asks for
    // through *this.
    market.reread(scenario, now_ms);
    book.merge(before, file_scenario, *this, now_ms);
    if (attached && account.is_object()) {
      const Json kept = kept_account(_safe_int(account.value("login", Json())), text_of(account, "server"));
      // An account the file no longer lists stays as it was, and the terminal stays attached to
      // it.
      if (kept.is_object()) account = kept;
    }
  }

  // No thread drives the simulator: time passes when a call comes in, and the book then works
  // through the ticks since the last one. The file is read first, so its new rows are in the book
  // before it advances.
  void catch_up() {
    const qint64 now = clock.wall_ms();
    follow_file(now);
    book.advance(*this, now);
  }

  // Logs the call, lets it block or take its time, then answers whether it
  // may go on; a scripted failure or a detached terminal sets the error.
  bool enter(std::unique_lock<std::mutex>& guard, const std::string& operation, Json arguments,
             bool needs_attachment = true) {
    // Without an application object the call counts as made off the main thread.
    const QCoreApplication* app = QCoreApplication::instance();
    const bool main_thread = app && QThread::currentThread() == app->thread();
    // Logged before any wait or failure, so a blocked or refused call is in the log too.
    log.push_back({operation, std::move(arguments), main_thread});
    if (held.count(operation)) {
      ++waiting[operation];
      // The wait gives up the lock, so release(), the setters and other calls can run meanwhile.
      released.wait(guard, [&] { return !held.count(operation); });
      --waiting[operation];
    }
    if (const auto d = durations_ms.find(operation); d != durations_ms.end()) {
      // Worked out once: the lock is given up below, and a change by set_duration_ms() then no
      // longer affects this call or the entry it read.
      const qint64 until = clock.monotonic_ms() + d->second;
      // The loop wakes every 2 ms to look at the clock, because nothing notifies it when the clock
      // passes `until`.
      ++waiting[operation];
      while (clock.monotonic_ms() < until) released.wait_for(guard, std::chrono::milliseconds(2));
      --waiting[operation];
    }
    // Done after the waits, so the answer shows the state at the end of the call. A call that
    // fails below has still moved the book on.
    catch_up();
    // Checked before the attachment, so a detached terminal reports the scripted error first.
    if (const auto f = failures.find(operation); f != failures.end()) {
      error = f->second;
      failures.erase(f);
      return false;
    }
    if (needs_attachment && !attached) {
      error = {simulated_mt5_terminal_cpp::kErrorNotAttached, "No IPC connection"};
      return false;
    }
    // Clears the error of an earlier call; a method that fails after this point sets its own.
    error = {1, "Success"};
    return true;
  }

  // Returns a copy of the first match, or null.
  Json find_by_name(const char* list, const std::string& name) const {
    for (const auto& item : simulated_mt5_terminal_cpp::list_of(scenario, list))
      if (text_of(item, "name") == name) return item;
    return nullptr;
  }

  Json kept_account(qint64 login, const std::string& server) const {
    for (const auto& item : simulated_mt5_terminal_cpp::list_of(scenario, "accounts")) {
      if (_safe_int(item.value("login", Json())) != login) continue;
      // An empty server matches any; otherwise upper and lower case do not matter. The first
      // matching record wins.
      if (!server.empty() && case_fold(text_of(item, "server")) != case_fold(server)) continue;
      return item;
    }
    return nullptr;
  }
};

namespace simulated_mt5_terminal_cpp {

Json selection_arguments(const Mt5Selection& selection) {
  Json args = Json::object();
  // Filters that were not given are left out, so the log shows what the caller asked for.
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
    : state_(std::make_shared<State>(std::move(scenario), clock)) {}

std::shared_ptr<SimulatedMt5Terminal> SimulatedMt5Terminal::from_file(const QString& path, Clock& clock) {
  const QFileInfo info(path);
  Json scenario = read_simulated_terminal_scenario(path);
  // An unreadable scenario gives no terminal at all, where a later bad reading only keeps the old
  // scenario.
  if (scenario.is_null()) return nullptr;
  auto terminal = std::make_shared<SimulatedMt5Terminal>(scenario, clock);
  State& state = *terminal->state_;
  state.path = path;
  // The terminal was built from a copy; this one becomes the first side of the next merge.
  state.file_scenario = std::move(scenario);
  state.file_modified_ms = info.lastModified().toMSecsSinceEpoch();
  state.file_size = info.size();
  // The next look at the file comes at least 500 ms from now.
  state.file_checked_ms = clock.monotonic_ms();
  return terminal;
}

SimulatedMt5Terminal::~SimulatedMt5Terminal() = default;

bool SimulatedMt5Terminal::initialize(const Mt5InitializeRequest& request) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"path", request.path}, {"timeout_ms", request.timeout_ms}};
  if (request.login) args["login"] = *request.login;
  if (!request.server.empty()) args["server"] = request.server;
  // No attachment is needed here, since this call is the one that makes it.
  if (!state_->enter(guard, "initialize", std::move(args), false)) return false;
  const std::string terminal_path = text_of(state_->scenario, "terminal_path");
  // The path is checked only if the scenario names one; the comparison is exact.
  if (!terminal_path.empty() && request.path != terminal_path) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorTerminalNotFound, "Terminal not found"};
    return false;
  }
  Json account = nullptr;
  // A given login must be among the kept accounts. Without one the first account is used, and an
  // empty list fails.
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
  // Set only once everything has succeeded, so a failed attempt leaves an earlier attachment and
  // account as they were.
  state_->attached = true;
  state_->account = account;
  return true;
}

bool SimulatedMt5Terminal::login(qint64 login, const std::string& server, int timeout_ms) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"login", login}, {"timeout_ms", timeout_ms}};
  if (!server.empty()) args["server"] = server;
  // Needs an attached terminal, unlike initialize(). If the account is not found, the terminal
  // stays on the one it had.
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
  // A scripted failure leaves the terminal attached. The account record is kept either way, but
  // calls that need attachment fail until initialize() succeeds.
  if (state_->enter(guard, "shutdown", Json::object(), false)) state_->attached = false;
}

Mt5LastError SimulatedMt5Terminal::last_error() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Does not go through enter(), which would replace the error being asked for.
  return state_->error;
}

Json SimulatedMt5Terminal::account_info() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "account_info", Json::object())) return nullptr;
  // The password is removed before the book adds its gains and losses, so neither step touches the
  // stored account.
  return state_->book.account(simulated_mt5_terminal_cpp::account_record(state_->account));
}

Json SimulatedMt5Terminal::terminal_info() const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "terminal_info", Json::object())) return nullptr;
  // A copy, so the default added below is not written into the scenario.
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
  // Changes the working scenario only; the next changed file brings back its own flags.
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
  const qint64 offset_ms = state_->offset_s() * 1000;
  if (state_->market.moves(name)) {
    const std::optional<SimulatedQuote> quote = state_->market.quote(name, state_->clock.wall_ms());
    if (!quote) return nullptr;
    // Fields the path does not produce come from the scenario's tick, and the quote then
    // overwrites prices and times.
    Json tick = it != ticks.end() && it->is_object() ? *it : Json{{"last", 0.0}};
    tick["bid"] = quote->bid;
    tick["ask"] = quote->ask;
    // With an offset of 7,200 s, a quote at 1,000,000 ms UTC is given as 8,200,000 ms and 8,200 s.
    tick["time_msc"] = quote->time_ms + offset_ms;
    tick["time"] = (quote->time_ms + offset_ms) / 1000;
    return tick;
  }
  if (it == ticks.end() || !it->is_object()) return nullptr;
  Json tick = *it;
  // Stamped now on the injected clock unless the scenario fixes the time.
  const qint64 utc_ms = tick.contains("time_msc") ? _safe_int(tick["time_msc"]) : state_->clock.wall_ms();
  const qint64 broker_ms = utc_ms + offset_ms;
  tick["time_msc"] = broker_ms;
  tick["time"] = broker_ms / 1000;
  return tick;
}

// Bars come from one of three sources: the moving path with any listed rows before it, a series
// described by an object, or a plain list of rows. Each counts positions back from the newest bar
// and returns the oldest first.
Json SimulatedMt5Terminal::copy_rates_from_pos(const std::string& name, qint64 timeframe, int start,
                                               int count) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"name", name}, {"timeframe", timeframe}, {"start", start}, {"count", count}};
  if (!state_->enter(guard, "copy_rates_from_pos", std::move(args))) return nullptr;
  const Json& series = simulated_mt5_terminal_cpp::object_of(state_->scenario, "rates");
  const auto by_symbol = series.find(name);
  // A timeframe without a known length, such as a month, goes on to the scenario's rows below even
  // for a moving symbol.
  if (const qint64 seconds = state_->timeframe_seconds(timeframe);
      seconds > 0 && state_->market.moves(name)) {
    if (start < 0 || count <= 0) {
      state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
      return nullptr;
    }
    static const Json none;
    // A pointer, so a long list is not copied on each call; null tells rates() that there are no
    // listed rows.
    const Json* listed = &none;
    if (by_symbol != series.end() && by_symbol->is_object())
      if (const auto rows = by_symbol->find(std::to_string(timeframe)); rows != by_symbol->end())
        listed = &*rows;
    return state_->market.rates(name, seconds, *listed, start, count, state_->clock.wall_ms(),
                                state_->offset_s());
  }
  if (by_symbol == series.end() || !by_symbol->is_object()) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
    return nullptr;
  }
  const auto rows = by_symbol->find(std::to_string(timeframe));
  // An object in place of the list describes the series, and its bars are made on demand.
  if (rows != by_symbol->end() && rows->is_object() && start >= 0 && count > 0)
    return simulated_mt5_terminal_cpp::generated_rates(*rows, start, count, state_->offset_s());
  if (rows == by_symbol->end() || !rows->is_array() || start < 0 || count <= 0) {
    state_->error = {simulated_mt5_terminal_cpp::kErrorInvalidParams, "Invalid params"};
    return nullptr;
  }
  // Position 0 is the forming bar, the newest of the series.
  const qint64 size = static_cast<qint64>(rows->size());
  // Of 100 rows, start 10 and count 5 give rows 85 to 89; a start beyond the oldest row gives an
  // empty array.
  const qint64 end = std::max<qint64>(0, size - start);
  const qint64 begin = std::max<qint64>(0, end - count);
  Json out = Json::array();
  for (qint64 i = begin; i < end; ++i) {
    Json row = (*rows)[static_cast<size_t>(i)];
    // Shifted on the copy, so the scenario's rows stay in UTC and are not shifted again by the
    // next call.
    row["time"] = _safe_int(row.value("time", Json(0))) + state_->offset_s();
    out.push_back(std::move(row));
  }
  return out;
}

Json SimulatedMt5Terminal::positions_get(const Mt5Selection& selection) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "positions_get", simulated_mt5_terminal_cpp::selection_arguments(selection)))
    return nullptr;
  return state_->book.positions(selection);
}

Json SimulatedMt5Terminal::orders_get(const Mt5Selection& selection) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "orders_get", simulated_mt5_terminal_cpp::selection_arguments(selection)))
    return nullptr;
  return state_->book.orders(selection);
}

Json SimulatedMt5Terminal::history_deals_get(qint64 from_s, qint64 to_s, const std::string& group) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  Json args{{"from", from_s}, {"to", to_s}};
  if (!group.empty()) args["group"] = group;
  if (!state_->enter(guard, "history_deals_get", std::move(args))) return nullptr;
  return state_->book.deals(from_s, to_s, group);
}

Json SimulatedMt5Terminal::order_send(const Json& request) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->enter(guard, "order_send", request)) return nullptr;
  std::optional<Json> scripted;
  // Reached only after enter() agreed, so a call refused there leaves the queue as it was.
  if (!state_->replies.empty()) {
    scripted = state_->replies.front();
    state_->replies.erase(state_->replies.begin());
  }
  // enter() has just advanced the book, so stops and fills due before this request are already
  // done.
  return state_->book.send(request, *state_, state_->clock.wall_ms(), scripted);
}

std::optional<qint64> SimulatedMt5Terminal::constant(std::string_view name) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  const Json& constants = simulated_mt5_terminal_cpp::object_of(state_->scenario, "constants");
  const auto it = constants.find(std::string(name));
  // Reports a constant the scenario lacks as absent, where State::constant() goes on to its
  // fallbacks.
  if (it == constants.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

void SimulatedMt5Terminal::fail_next(const std::string& operation, int code, const std::string& description) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->failures[operation] = {code, description};
}

void SimulatedMt5Terminal::hold(const std::string& operation) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Affects calls that reach the check from now on; one already past it goes on.
  state_->held.insert(operation);
}

void SimulatedMt5Terminal::release(const std::string& operation) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->held.erase(operation);
  }
  // Notified after the lock is given up, so a woken call can take it at once. All are woken
  // because waiters for other operations share the condition.
  state_->released.notify_all();
}

int SimulatedMt5Terminal::waiting(const std::string& operation) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  const auto it = state_->waiting.find(operation);
  return it == state_->waiting.end() ? 0 : it->second;
}

void SimulatedMt5Terminal::set_duration_ms(const std::string& operation, qint64 duration_ms) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Zero or less removes the delay.
  if (duration_ms > 0) {
    state_->durations_ms[operation] = duration_ms;
  } else {
    state_->durations_ms.erase(operation);
  }
}

void SimulatedMt5Terminal::queue_order_reply(Json reply) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Goes behind the replies the scenario brought. A file whose own reply list changed clears this
  // one too.
  state_->replies.push_back(std::move(reply));
}

void SimulatedMt5Terminal::set_rates(const std::string& name, qint64 timeframe, Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Stored under the timeframe's number as text, the key copy_rates_from_pos() looks up. The rows'
  // times are UTC.
  state_->scenario["rates"][name][std::to_string(timeframe)] = std::move(rows);
}

void SimulatedMt5Terminal::set_tick(const std::string& name, Json tick) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // The path is restarted before the tick is moved into the scenario, since both need its values.
  // For a symbol without a path the stored tick is the quote.
  if (state_->market.moves(name))
    state_->market.restart_at(name, _safe_float(tick.value("bid", Json(0.0))),
                              _safe_float(tick.value("ask", Json(0.0))), state_->clock.wall_ms());
  state_->scenario["ticks"][name] = std::move(tick);
}

void SimulatedMt5Terminal::set_symbols(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Anything but an array becomes an empty catalog, with which listed_symbol() admits every
  // symbol.
  state_->scenario["symbols"] = rows.is_array() ? std::move(rows) : Json::array();
  state_->market.use_catalog(state_->scenario["symbols"]);
}

void SimulatedMt5Terminal::set_broker_utc_offset_seconds(qint64 offset_s) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->scenario["broker_utc_offset_seconds"] = offset_s;
}

void SimulatedMt5Terminal::set_positions(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // The lock is already held, so the book can ask *state_ for quotes while it takes the rows.
  state_->book.set_positions(rows, *state_, state_->clock.wall_ms());
}

void SimulatedMt5Terminal::set_orders(Json rows) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->book.set_orders(rows, *state_, state_->clock.wall_ms());
}

void SimulatedMt5Terminal::set_account_field(const std::string& key, Json value) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // There is no account before the first successful initialize(), and the call then does nothing.
  if (!state_->account.is_object()) return;
  // The kept record too, so a login after a failed call keeps the value.
  const Json login = state_->account.value("login", Json());
  for (auto& item : state_->scenario["accounts"])
    if (item.is_object() && item.value("login", Json()) == login) item[key] = value;
  // Moved last, because the loop above copies the value into each matching record.
  state_->account[key] = std::move(value);
}

std::vector<Mt5Call> SimulatedMt5Terminal::call_log() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  // A copy made under the lock, so the caller can read it while other calls go on logging.
  return state_->log;
}

Json read_simulated_terminal_scenario(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = file.readAll();
  const Json scenario =
      parse_json_object(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  // An empty object counts as unreadable too, which follow_file() and from_file() both see as
  // null.
  return scenario.empty() ? Json(nullptr) : scenario;
}

std::shared_ptr<const Mt5TerminalLibrary> simulated_terminal_from_environment() {
  const QString path = qEnvironmentVariable("VANTREL_SIMULATED_TERMINAL").trimmed();
  // An unset or blank variable gives null, and so does a file that cannot be read as a scenario.
  if (path.isEmpty()) return nullptr;
  return SimulatedMt5Terminal::from_file(path, system_clock());
}

}  // namespace vantrel
