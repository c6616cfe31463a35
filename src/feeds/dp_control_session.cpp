#include "feeds/dp_control_session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <optional>

#include "core/config.h"
#include "core/http_request.h"
#include "core/result.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "feeds/dp_endpoints.h"

namespace vantrel {

namespace dp_control_session_cpp {

constexpr std::size_t kMaxErrorChars = 2000;

// A frame's integer field: absent or null is 0; nothing when unreadable.
std::optional<qint64> frame_int(const Json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return 0;
  const auto v = to_whole_int(*it);
  if (!v) return std::nullopt;
  return static_cast<qint64>(*v);
}

std::string frame_text(const Json& payload, const char* key) {
  auto it = payload.find(key);
  return it == payload.end() || it->is_null() ? std::string() : to_text(*it);
}

}  // namespace dp_control_session_cpp

Result<Json> dp_control_frame_patch(std::string_view data, bool binary) {
  using namespace dp_control_session_cpp;
  const auto parsed = binary ? parse_json(utf8_drop_invalid(data)) : parse_json(data);
  if (!parsed || !parsed->is_object()) return Result<Json>::success(Json::object());
  if (to_lower(trim(frame_text(*parsed, "type"))) != "control_state")
    return Result<Json>::success(Json::object());
  Json payload = parsed->value("payload", Json::object());
  if (!payload.is_object()) payload = Json::object();
  const std::string inner = to_lower(trim(frame_text(payload, "type")));
  if (inner == "storage_time") {
    const auto broker_time_msc = frame_int(payload, "broker_time_msc");
    const auto offset = frame_int(payload, "broker_offset_minutes");
    if (!broker_time_msc) return Failure{"control frame broker_time_msc is not an integer"};
    if (!offset) return Failure{"control frame broker_offset_minutes is not an integer"};
    return Result<Json>::success({{"storage_time",
                                   {{"broker_time_msc", *broker_time_msc},
                                    {"broker_time_text", frame_text(payload, "broker_time_text")},
                                    {"utc_time", frame_text(payload, "utc_time")},
                                    {"broker_offset_minutes", *offset},
                                    {"symbol", frame_text(payload, "symbol")},
                                    {"updated_at", frame_text(payload, "updated_at")}}}});
  }
  if (inner == "catalog_refresh") return Result<Json>::success({{"catalog", payload}});
  return Result<Json>::success({{"storage_state", payload}});
}

std::optional<Json> dp_control_report_patch(const std::string& body) {
  const auto parsed = parse_json(utf8_drop_invalid(body));
  if (!parsed) return std::nullopt;
  Json storage = Json::object();
  if (parsed->is_object()) {
    auto it = parsed->find("storage");
    if (it == parsed->end() || !it->is_object()) return std::nullopt;
    storage = *it;
  }
  const auto text_or = [&](const char* key, const char* fallback) -> std::optional<std::string> {
    auto it = storage.find(key);
    if (it == storage.end() || it->is_null()) return std::string(fallback);
    if (!it->is_string()) return std::nullopt;
    const std::string& s = it->get_ref<const std::string&>();
    return s.empty() ? std::string(fallback) : s;
  };
  const auto phase = text_or("phase", "unknown");
  const auto mode = text_or("control_mode", "unknown");
  const auto status = text_or("snapshot_status", "");
  const auto run = text_or("active_run_id", "");
  const auto broker_text = text_or("reference_tick_time_broker_text", "");
  const auto utc_text = text_or("reference_tick_time_utc_iso", "");
  if (!phase || !mode || !status || !run || !broker_text || !utc_text) return std::nullopt;
  qint64 symbols = 0;
  if (auto it = storage.find("runtime_symbol_count"); it != storage.end() && !it->is_null()) {
    const auto v = to_whole_int(*it);
    if (!v) return std::nullopt;
    symbols = *v;
  }
  return Json{{"storage_state",
               {{"phase", *phase},
                {"control_mode", *mode},
                {"snapshot_status", *status},
                {"active_run_id", *run},
                {"runtime_symbol_count", symbols}}},
              {"storage_time",
               {{"broker_time_text", *broker_text}, {"utc_time", *utc_text}, {"broker_time_msc", 0}}}};
}

// Lives on the control thread and owns its socket there.
class DpControlSession::Worker : public QObject {
 public:
  Worker(DpControlSession* session, qint64 generation, std::shared_ptr<std::atomic<bool>> stop)
      : session_(session), generation_(generation), stop_(std::move(stop)) {}
  ~Worker() override {
    std::lock_guard lock(session_->mu_);
    if (session_->worker_ == this) session_->worker_ = nullptr;
  }

  void run() {
    seed_from_report();
    attempt();
  }

  void shutdown() {
    ++attempt_id_;
    drop_socket();
    QThread::currentThread()->quit();
  }

 private:
  void seed_from_report() {
    const std::string url = session_->report_url();
    if (url.empty() || stop_->load()) return;
    const HttpResponse response =
        http_get(url, dp_request_headers(session_->store_),
                 config::urlopen_kwargs_for(url, session_->timings_.report_timeout_s));
    if (!response.ok() || stop_->load()) return;
    if (const auto patch = dp_control_report_patch(response.body))
      session_->update_snapshot(generation_, *patch);
  }

  void attempt() {
    if (stop_->load()) {
      shutdown();
      return;
    }
    const std::string url = session_->control_ws_url();
    if (url.empty()) {
      QTimer::singleShot(session_->timings_.no_url_retry_ms, this, [this] { attempt(); });
      return;
    }
    const int id = ++attempt_id_;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    for (const auto& [name, value] : dp_socket_headers(dp_request_headers(session_->store_), url)) {
      if (!value.empty())
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QObject::connect(socket_, &QWebSocket::connected, this, [this, id] { on_connected(id); });
    QObject::connect(socket_, &QWebSocket::disconnected, this,
                     [this, id] { fail(id, "control websocket closed"); });
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, id](QAbstractSocket::SocketError) {
                       fail(id, socket_ ? socket_->errorString().toStdString() : "control websocket error");
                     });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
      const QByteArray bytes = text.toUtf8();
      on_frame(id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray& bytes) {
      on_frame(id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), true);
    });
    QTimer::singleShot(session_->timings_.connect_timeout_ms, this, [this, id] {
      if (id == attempt_id_ && !connected_) fail(id, "control websocket connect timed out");
    });
    connected_ = false;
    socket_->open(request);
  }

  void on_connected(int id) {
    if (id != attempt_id_) return;
    connected_ = true;
    last_message_.start();
    auto* idle = new QTimer(socket_);
    idle->setInterval(std::clamp(session_->timings_.idle_reconnect_ms / 4, 10, 500));
    QObject::connect(idle, &QTimer::timeout, this, [this, id] {
      if (id != attempt_id_) return;
      const qint64 ms = last_message_.elapsed();
      if (ms >= session_->timings_.idle_reconnect_ms)
        fail(id, "control websocket idle for " + format_fixed(ms / 1000.0, 1) + "s");
    });
    idle->start();
  }

  void on_frame(int id, std::string_view data, bool binary) {
    if (id != attempt_id_ || stop_->load()) return;
    last_message_.start();
    const auto patch = dp_control_frame_patch(data, binary);
    if (!patch.ok) {
      fail(id, patch.error);
      return;
    }
    if (!patch.data.empty()) session_->update_snapshot(generation_, patch.data);
  }

  void drop_socket() {
    if (!socket_) return;
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }

  void fail(int id, const std::string& error) {
    if (id != attempt_id_) return;
    ++attempt_id_;
    connected_ = false;
    drop_socket();
    if (stop_->load()) {
      shutdown();
      return;
    }
    session_->set_last_error(generation_, left_chars(error, dp_control_session_cpp::kMaxErrorChars));
    QTimer::singleShot(session_->timings_.reconnect_pause_ms, this, [this] { attempt(); });
  }

  DpControlSession* const session_;
  const qint64 generation_;
  const std::shared_ptr<std::atomic<bool>> stop_;
  QWebSocket* socket_ = nullptr;
  QElapsedTimer last_message_;
  bool connected_ = false;
  int attempt_id_ = 0;
};

DpControlSession::DpControlSession(CandleStore* store, ApiBaseProvider api_base_provider,
                                   DpControlTimings timings, QObject* parent)
    : QObject(parent), store_(store), api_base_provider_(std::move(api_base_provider)), timings_(timings) {
  qRegisterMetaType<vantrel::Json>();
}

DpControlSession::~DpControlSession() {
  stop();
  // Every control thread calls back into this object: they end first.
  std::vector<QPointer<QThread>> threads;
  {
    std::lock_guard lock(mu_);
    threads = started_threads_;
  }
  const QDeadlineTimer deadline(static_cast<qint64>(timings_.report_timeout_s * 1000) + 3000);
  for (auto& thread : threads) {
    if (thread && thread != QThread::currentThread() && !thread->wait(deadline))
      qWarning("dp control session: control thread still running at teardown");
  }
}

std::string DpControlSession::api_base() const {
  {
    std::lock_guard lock(mu_);
    if (!api_base_override_.empty()) return api_base_override_;
  }
  if (!api_base_provider_) return {};
  auto base = capture("dp control session API base", [&] { return api_base_provider_(); });
  return base.ok ? strip_api_base(base.data) : std::string();
}

std::string DpControlSession::control_ws_url() const {
  return dp_ws_url(api_base(), "/ws/proxy/control/");
}

std::string DpControlSession::report_url() const {
  const std::string base = api_base();
  return base.empty() ? std::string() : base + "/report/";
}

void DpControlSession::set_api_base_url(std::string_view base) {
  const std::string cleaned = strip_api_base(base);
  {
    std::lock_guard lock(mu_);
    if (cleaned == api_base_override_) return;
    api_base_override_ = cleaned;
  }
  stop();
  start();
}

void DpControlSession::start() {
  std::lock_guard lock(mu_);
  if (thread_ && !thread_->isFinished()) return;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  ++generation_;
  auto* thread = new QThread;
  thread->setObjectName("vantrel-dp-control");
  auto* worker = new Worker(this, generation_, stop_);
  worker->moveToThread(thread);
  QObject::connect(thread, &QThread::started, worker, [worker] { worker->run(); });
  QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  worker_ = worker;
  thread_ = thread;
  std::erase_if(started_threads_, [](const QPointer<QThread>& t) { return t.isNull(); });
  started_threads_.emplace_back(thread);
  thread->start();
}

void DpControlSession::stop() {
  QPointer<QThread> thread;
  {
    std::lock_guard lock(mu_);
    if (stop_) stop_->store(true);
    // A thread that outlives the wait below must no longer touch the snapshot.
    ++generation_;
    if (worker_) {
      Worker* worker = worker_;
      QMetaObject::invokeMethod(
          worker, [worker] { worker->shutdown(); }, Qt::QueuedConnection);
    }
    thread = thread_;
    thread_ = nullptr;
  }
  if (thread && thread != QThread::currentThread()) thread->wait(QDeadlineTimer(timings_.stop_wait_ms));
}

qint64 DpControlSession::latest_broker_time_msc() const {
  std::lock_guard lock(mu_);
  return to_whole_int(storage_time_.value("broker_time_msc", Json())).value_or(0);
}

Json DpControlSession::latest_storage_state() const {
  std::lock_guard lock(mu_);
  return storage_state_;
}

Json DpControlSession::snapshot() const {
  std::lock_guard lock(mu_);
  return {{"storage_state", storage_state_}, {"storage_time", storage_time_}, {"catalog", catalog_}};
}

void DpControlSession::update_snapshot(qint64 generation, const Json& patch) {
  Json payload;
  {
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
    for (auto [key, section] : {std::pair{"storage_state", &storage_state_},
                                std::pair{"storage_time", &storage_time_}, std::pair{"catalog", &catalog_}}) {
      auto it = patch.find(key);
      if (it != patch.end() && it->is_object()) *section = *it;
    }
    payload = {{"storage_state", storage_state_},
               {"storage_time", storage_time_},
               {"catalog", catalog_},
               {"last_error", last_error_}};
  }
  emit snapshot_changed(payload);
}

void DpControlSession::set_last_error(qint64 generation, std::string text) {
  std::lock_guard lock(mu_);
  if (generation == generation_) last_error_ = std::move(text);
}

}  // namespace vantrel
