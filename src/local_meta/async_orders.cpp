#include "local_meta/async_orders.h"

#include <QThread>
#include <QUuid>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "core/diagnostic_traces.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/trace.h"

namespace vantrel {

namespace async_orders_cpp {

struct StatusTable {
  std::recursive_mutex lock;
  std::map<std::string, Json> records;
  std::map<std::string, qint64> created;  // request id to creation order
  qint64 next = 0;
};

StatusTable& table() {
  static StatusTable statuses;
  return statuses;
}

bool finished(const Json& record) {
  const std::string state = case_fold(text_of(record, "state"));
  return state == "done" || state == "failed";
}

// Finished records go first, oldest write first; unfinished ones stay.
void prune(StatusTable& t) {
  if (t.records.size() <= _MAX_STATUSES) return;
  std::vector<std::tuple<qint64, qint64, std::string>> done;
  for (const auto& [id, record] : t.records)
    if (finished(record))
      done.emplace_back(_safe_int(record.value("updated_ms", Json(0))), t.created[id], id);
  std::sort(done.begin(), done.end());
  std::size_t excess = t.records.size() - _MAX_STATUSES;
  for (const auto& entry : done) {
    if (excess == 0) break;
    t.records.erase(std::get<2>(entry));
    t.created.erase(std::get<2>(entry));
    --excess;
  }
}

void set_status(const std::string& request_id, const Json& fields) {
  if (request_id.empty()) return;
  StatusTable& t = table();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  Json record = t.records.count(request_id) ? t.records[request_id] : Json::object();
  record.update(fields);
  record["updated_ms"] = now_ms();
  if (!t.created.count(request_id)) t.created[request_id] = ++t.next;
  t.records[request_id] = std::move(record);
  prune(t);
}

void trace(const char* event, const std::string& request_id, const Json& base,
           const Json& extra = Json::object()) {
  Json fields = {{"request_id", request_id}};
  fields.update(base);
  fields.update(extra);
  local_meta_trace(event, fields);
}

void run_order(const std::string& request_id, const Json& base, qint64 submitted_ms,
               const LocalMetaOrderCall& call) {
  const qint64 started = now_ms();
  trace("async_thread_call_enter", request_id, base,
        Json{{"submitted_to_thread_ms", started - submitted_ms}});
  set_status(request_id, Json{{"state", "running"}, {"started_ms", started}});
  bool raised = true;
  const LocalMetaResult outcome = capture("local meta order", [&] {
    LocalMetaResult result = call();
    raised = false;
    return result;
  });
  if (raised) {
    trace("async_thread_call_exception", request_id, base, Json{{"error", outcome.error}});
  } else {
    trace("async_thread_call_done", request_id, base, Json{{"elapsed_ms", now_ms() - started}});
  }
  const Json data = outcome.data.is_null() ? Json::object() : outcome.data;
  Json keys = Json::array();
  if (data.is_object()) {
    std::vector<std::string> names;
    for (auto it = data.begin(); it != data.end(); ++it) names.push_back(it.key());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) keys.push_back(name);
  }
  trace("async_order_result", request_id, base,
        Json{{"ok", outcome.ok},
             {"error", outcome.error},
             {"retcode", data.is_object() ? data.value("retcode", Json()) : Json()},
             {"comment", data.is_object() ? data.value("comment", Json()) : Json()},
             {"result_keys", keys}});
  set_status(request_id, Json{{"state", outcome.ok ? "done" : "failed"},
                              {"ok", outcome.ok},
                              {"data", data},
                              {"error", outcome.error},
                              {"finished_ms", now_ms()}});
}

struct Starter {
  std::mutex lock;
  LocalMetaOrderThreadStarter current;
};

Starter& starter() {
  static Starter installed;
  return installed;
}

void start_order_thread(const std::string& name, std::function<void()> body) {
  LocalMetaOrderThreadStarter current;
  {
    std::lock_guard<std::mutex> hold(starter().lock);
    current = starter().current;
  }
  if (current) {
    current(name, std::move(body));
    return;
  }
  start_detached_local_meta_order_thread(name, std::move(body));
}

}  // namespace async_orders_cpp

void start_detached_local_meta_order_thread(const std::string& name, std::function<void()> body) {
  std::thread([name, body = std::move(body)] {
    QThread::currentThread()->setObjectName(QString::fromStdString(name));
    body();
  }).detach();
}

LocalMetaOrderThreadStarter install_local_meta_order_thread_starter(LocalMetaOrderThreadStarter starter) {
  auto& installed = async_orders_cpp::starter();
  std::lock_guard<std::mutex> hold(installed.lock);
  std::swap(installed.current, starter);
  return starter;
}

Json submit_local_meta_async_order(LocalMetaOrderCall call, const LocalMetaAsyncOrder& order) {
  namespace a = async_orders_cpp;
  const std::string request_id = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  const qint64 submitted_ms = now_ms();
  const std::string symbol = trimmed(order.symbol);
  const std::string side = case_fold(trimmed(order.side));
  const qint64 account_id = order.account_id.is_boolean() ? 0 : to_int(order.account_id).value_or(0);
  const double volume = order.volume.is_boolean() ? 0.0 : to_finite(order.volume).value_or(0.0);
  const std::string comment =
      left_chars(order.comment && !trimmed(*order.comment).empty() ? *order.comment
                                                                   : std::string(LOCAL_META_ORDER_COMMENT),
                 31);
  const Json base = {{"account_id", account_id}, {"symbol", symbol}, {"side", side}};
  const auto optional_number = [](const std::optional<double>& v) { return v ? Json(*v) : Json(); };
  a::trace("async_submit_enter", request_id, base,
           Json{{"volume", volume},
                {"price", optional_number(order.price)},
                {"sl", optional_number(order.sl)},
                {"tp", optional_number(order.tp)},
                {"comment", comment}});
  a::set_status(request_id, Json{{"request_id", request_id},
                                 {"state", "queued"},
                                 {"account_id", account_id},
                                 {"symbol", symbol},
                                 {"order_type", side},
                                 {"volume", volume},
                                 {"submitted_ms", submitted_ms}});
  if (env_flag_enabled(LOCAL_META_ORDER_PROCESS_ENV))
    a::trace("async_process_mode_disabled_for_runtime_safety", request_id, base);
  a::set_status(request_id, Json{{"worker_mode", "thread"}});
  a::trace("async_worker_mode", request_id, base, Json{{"worker_mode", "thread"}});

  a::start_order_thread("Vantrel-LocalMetaOrder-" + request_id.substr(0, 8),
                        [request_id, base, submitted_ms, call = std::move(call)] {
                          async_orders_cpp::run_order(request_id, base, submitted_ms, call);
                        });

  // Pending, without a return code: no terminal has seen the order yet; its
  // code arrives with the outcome in the status record.
  Json ack = {{"local_meta_async_ack", true},
              {"accepted", true},
              {"queued", true},
              {"pending", true},
              {"post_trade_lookup_skipped", true},
              {"confirmation_source", "local_meta_async_ack"},
              {"clientRequestId", request_id},
              {"commandRequestId", request_id},
              {"comment", comment},
              {"account_id", account_id},
              {"symbol", symbol},
              {"side", side},
              {"type", side == "sell" ? 1 : 0},
              {"volume", volume},
              {"submitted_ms", submitted_ms}};
  if (order.price) ack["price"] = ack["price_open"] = ack["price_current"] = *order.price;
  if (order.sl) ack["sl"] = *order.sl;
  if (order.tp) ack["tp"] = *order.tp;
  a::trace("async_ack_return", request_id, base, Json{{"elapsed_ms", now_ms() - submitted_ms}});
  return ack;
}

Json get_local_meta_async_order_status(std::string_view request_id) {
  const std::string id = trimmed(request_id);
  if (id.empty()) return Json::object();
  auto& t = async_orders_cpp::table();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  const auto it = t.records.find(id);
  return it == t.records.end() ? Json::object() : it->second;
}

std::size_t local_meta_async_order_status_count() {
  auto& t = async_orders_cpp::table();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return t.records.size();
}

}  // namespace vantrel
