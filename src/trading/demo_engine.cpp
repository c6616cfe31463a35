#include "trading/demo_engine.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "domain/timeframes.h"
#include "trading/demo_engine_repo.h"

namespace vantrel {

// ---- demo sessions

std::string make_demo_session(const Json& account_no) {
  const std::string number = truthy(account_no) ? trim(to_text(account_no)) : std::string();
  if (number.empty()) return {};
  return std::string(DEMO_SESSION_PREFIX) + number;
}

bool is_demo_session(std::string_view session) {
  return to_qstring(session).trimmed().toLower().startsWith(QLatin1String("demo:"));
}

std::string parse_demo_account_no(std::string_view session) {
  const QString text = to_qstring(session).trimmed();
  if (!text.toLower().startsWith(QLatin1String("demo:"))) return {};
  return text.mid(static_cast<qsizetype>(DEMO_SESSION_PREFIX.size())).trimmed().toStdString();
}

// ---- specifications

double DemoSymbolSpec::trade_tick_value() const {
  const double size = pip_size();
  if (!(size > 0) || !(pip_value > 0)) return 0.0;
  return pip_value * point / size;
}

const std::vector<DemoSymbolSpec>& default_demo_specs() {
  static const std::vector<DemoSymbolSpec> specs = {
      {"XAUUSD", 2, 0.01, 1.0, 30.0, 100.0, 0.01, 100.0, 0.01},
      {"EURUSD", 5, 0.00001, 10.0, 15.0, 100000.0, 0.01, 100.0, 0.01},
      {"GBPUSD", 5, 0.00001, 10.0, 18.0, 100000.0, 0.01, 100.0, 0.01},
      {"USDJPY", 3, 0.001, 9.1, 18.0, 100000.0, 0.01, 100.0, 0.01},
      {"AUDUSD", 5, 0.00001, 10.0, 18.0, 100000.0, 0.01, 100.0, 0.01},
      {"NZDUSD", 5, 0.00001, 10.0, 22.0, 100000.0, 0.01, 100.0, 0.01},
      {"USDCAD", 5, 0.00001, 7.5, 20.0, 100000.0, 0.01, 100.0, 0.01},
      {"DJIUSD", 1, 0.1, 1.0, 20.0, 1.0, 0.1, 100.0, 0.1},
      {"BTCUSD", 2, 0.01, 0.01, 500.0, 1.0, 0.01, 100.0, 0.01},
      {"ETHUSD", 2, 0.01, 0.01, 300.0, 1.0, 0.01, 100.0, 0.01},
  };
  return specs;
}

std::optional<DemoSymbolSpec> builtin_demo_spec(std::string_view symbol) {
  const std::string canonical = _canonical_display_symbol(symbol);
  for (const auto& spec : default_demo_specs())
    if (spec.symbol == canonical) return spec;
  return std::nullopt;
}

// ---- module helpers

std::string _canonical_display_symbol(std::string_view symbol) {
  return display_symbol_from_full(symbol);
}

std::vector<std::string> _db_symbol_aliases(std::string_view symbol) {
  const std::string canonical = _canonical_display_symbol(symbol);
  if (canonical.empty()) return {};
  std::vector<std::string> out;
  for (std::string name : {to_upper(trim(symbol)), canonical, ":" + canonical}) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

long long _timeframe_seconds(std::string_view timeframe) {
  return parse_timeframe_seconds(timeframe, 1'000'000'000);
}

std::pair<qint64, qint64> _now_pair() {
  const qint64 ms = system_clock().wall_ms();
  return {ms / 1000, ms};
}

std::string _deal_reason_key(const Json& reason) {
  const long long code = _safe_int(reason, 0);
  if (code == DEAL_REASON_TP) return "tp";
  if (code == DEAL_REASON_SL) return "sl";
  return "manual";
}

std::string _deal_reason_label(const Json& reason) {
  const std::string key = _deal_reason_key(reason);
  if (key == "tp") return "TP";
  if (key == "sl") return "SL";
  return "Manual";
}

// ---- the process-wide store

namespace demo_engine_cpp {

std::mutex& repo_lock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<DemoRepo>& repo_slot() {
  static std::shared_ptr<DemoRepo> repo;
  return repo;
}

// The live bars handed over for later: one worker takes them in the order
// given; a job never throws (the push logs its own failures).
class LiveBarIntake {
 public:
  ~LiveBarIntake() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();  // what was handed over still goes in
  }
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    ++posted_;
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    wake_.notify_one();
  }
  // Waits for the bars handed over so far only, however many more come meanwhile.
  bool flush(double timeout_s) {
    std::unique_lock<std::mutex> guard(lock_);
    if (std::this_thread::get_id() == worker_.get_id()) return true;
    const unsigned long long target = posted_;
    return done_.wait_for(guard, std::chrono::duration<double>(timeout_s), [&] { return finished_ >= target; });
  }

 private:
  void run() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "vantrel-quotes");
#endif
    std::unique_lock<std::mutex> guard(lock_);
    while (true) {
      wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      job();
      job = nullptr;
      guard.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  unsigned long long posted_ = 0;
  unsigned long long finished_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

LiveBarIntake& live_bar_intake() {
  static LiveBarIntake intake;
  return intake;
}

Result<Json> not_connected(Json empty) {
  return Result<Json>::failure("not connected", std::move(empty));
}

// Runs op on the store for the session's account; the store's own failures
// come back as results, and one that cannot be opened as well.
template <class F>
Result<Json> with_account(std::string_view session, Json empty, F&& op) {
  const std::string account = parse_demo_account_no(session);
  if (account.empty()) return not_connected(std::move(empty));
  // A call sees every live bar handed over before it.
  (void)live_bar_intake().flush(2.0);
  const auto opened = _repo();
  if (!opened.ok) return Result<Json>::failure("demo store is not available: " + opened.error, std::move(empty));
  const std::shared_ptr<DemoRepo>& repo = opened.data;
  Result<Json> result = capture("demo call", [&] { return std::forward<F>(op)(*repo, account); });
  if (!result.ok && result.data == Json::object()) result.data = std::move(empty);
  return result;
}

}  // namespace demo_engine_cpp

Result<std::shared_ptr<DemoRepo>> _repo() {
  std::lock_guard<std::mutex> guard(demo_engine_cpp::repo_lock());
  auto& slot = demo_engine_cpp::repo_slot();
  if (!slot) {
    Result<std::shared_ptr<DemoRepo>> opened =
        capture("demo store open", [] { return std::make_shared<DemoRepo>(); });
    if (!opened.ok) return opened;
    slot = std::move(opened.data);
  }
  return Result<std::shared_ptr<DemoRepo>>::success(slot);
}

void _install_repo(std::shared_ptr<DemoRepo> repo) {
  // The bars handed over for the store that goes reach it first.
  (void)demo_engine_cpp::live_bar_intake().flush(5.0);
  std::lock_guard<std::mutex> guard(demo_engine_cpp::repo_lock());
  demo_engine_cpp::repo_slot() = std::move(repo);
}

std::vector<std::string> demo_symbols_list() {
  const auto repo = _repo().data;
  if (!repo) return {};
  return capture("demo catalog", [&] { return repo->catalog_symbols(); }).data;
}

std::optional<DemoSymbolSpec> _spec_for_symbol(std::string_view symbol) {
  if (const auto repo = _repo().data) {
    auto found = capture("demo specification", [&] { return repo->spec_for_symbol(symbol); });
    if (found.ok) return found.data;
  }
  return builtin_demo_spec(symbol);
}

// ---- call surface

Result<Json> demo_symbols_list_call(std::string_view session) {
  return demo_engine_cpp::with_account(session, Json::array(),
                                       [&](DemoRepo& repo, const std::string& a) { return repo.symbols(a); });
}

Result<Json> demo_order_create_call(std::string_view session, std::string_view symbol,
                                    std::string_view order_type, const Json& volume, const Json& price,
                                    const Json& sl, const Json& tp, std::string_view comment) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.order_create(a, symbol, order_type, volume, price, sl, tp, comment);
  });
}

Result<Json> demo_pending_order_modify_call(std::string_view session, long long order_ticket,
                                            std::string_view symbol, const Json& price, const Json& sl,
                                            const Json& tp) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.pending_order_modify(a, order_ticket, symbol, price, sl, tp);
  });
}

Result<Json> demo_pending_order_cancel_call(std::string_view session, long long order_ticket,
                                            std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.pending_order_cancel(a, order_ticket, symbol);
  });
}

Result<Json> demo_positions_list_call(std::string_view session, std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::array(), [&](DemoRepo& repo, const std::string& a) {
    return repo.positions(a, symbol);
  });
}

Result<Json> demo_pending_orders_list_call(std::string_view session, std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::array(), [&](DemoRepo& repo, const std::string& a) {
    return repo.pending_orders(a, symbol);
  });
}

Result<Json> demo_history_get_call(std::string_view session, std::string_view mode, const Json& from_dt,
                                   const Json& to_dt, std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::array(), [&](DemoRepo& repo, const std::string& a) {
    return repo.history(a, mode, from_dt, to_dt, symbol);
  });
}

Result<Json> demo_history_rows_call(std::string_view session, const Json& from_dt, const Json& to_dt,
                                    std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::array(), [&](DemoRepo& repo, const std::string& a) {
    return repo.history_summary(a, from_dt, to_dt, symbol);
  });
}

Result<Json> demo_symbol_tick_call(std::string_view session, std::string_view symbol) {
  return demo_engine_cpp::with_account(
      session, Json::object(), [&](DemoRepo& repo, const std::string& a) { return repo.quote(a, symbol); });
}

Result<Json> demo_symbol_info_call(std::string_view session, std::string_view symbol) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.symbol_info(a, symbol);
  });
}

Result<Json> demo_symbol_costs_call(std::string_view session, std::string_view symbol, const Json& lot) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.symbol_costs(a, symbol, lot);
  });
}

Result<Json> demo_account_info_call(std::string_view session) {
  return demo_engine_cpp::with_account(
      session, Json::object(), [&](DemoRepo& repo, const std::string& a) { return repo.account_info(a); });
}

Result<Json> demo_position_modify_call(std::string_view session, long long ticket, std::string_view symbol,
                                       const Json& sl, const Json& tp) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.position_modify(a, ticket, symbol, sl, tp);
  });
}

Result<Json> demo_position_close_call(std::string_view session, long long ticket, std::string_view symbol,
                                      const Json& volume) {
  return demo_engine_cpp::with_account(session, Json::object(), [&](DemoRepo& repo, const std::string& a) {
    return repo.position_close(a, ticket, symbol, volume);
  });
}

void demo_push_live_bar(std::string_view symbol, std::string_view timeframe, const Json& bar) {
  // After the bars handed over before it; the charts never hear of a demo failure, the log does.
  (void)demo_engine_cpp::live_bar_intake().flush(2.0);
  (void)capture("demo live bar", [&] {
    if (const auto repo = _repo().data)
      repo->push_live_bar(symbol, timeframe, bar.is_object() ? bar : Json::object());
  });
}

void demo_push_live_bar_later(std::string symbol, std::string timeframe, Json bar) {
  // The store the bar would reach now, whatever a later install puts in its place.
  const std::shared_ptr<DemoRepo> repo = _repo().data;
  if (!repo) return;
  demo_engine_cpp::live_bar_intake().post(
      [repo, symbol = std::move(symbol), timeframe = std::move(timeframe), bar = std::move(bar)] {
        (void)capture("demo live bar", [&] { repo->push_live_bar(symbol, timeframe, bar.is_object() ? bar : Json::object()); });
      });
}

bool demo_flush_live_bars(double timeout_s) { return demo_engine_cpp::live_bar_intake().flush(timeout_s); }

std::string demo_account_label(const Json& account_no) {
  const std::string number = account_no.is_null() ? std::string() : trim(to_text(account_no));
  if (number.empty()) return "Vantrel Demo";
  const auto named = capture("demo account label", [&]() -> std::string {
    const auto repo = _repo().data;
    return repo ? trim(repo->ensure_account(number).value("display_name", std::string())) : std::string();
  });
  if (named.ok && !named.data.empty()) return named.data;
  return "vTl-Demo-" + number;
}

}  // namespace vantrel
