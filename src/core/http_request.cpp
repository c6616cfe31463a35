#include "core/http_request.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "core/tls_pin.h"
#endif

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

namespace http_request_cpp {

QByteArray to_bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_string(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

HttpResponse failure(std::string error) {
  HttpResponse response;
  response.error = std::move(error);
  return response;
}

// The application's destructor waits for the pool, and from its first steps
// on no event reaches another thread: a wait for the reply would never end.
// A routine it runs before that marks the application as going and ends
// every waiting exchange's loop, which then gives up.
class Exchanges {
 public:
  static Exchanges& all() {
    static Exchanges exchanges;
    return exchanges;
  }
  // Whether this loop may wait for its exchange; registers it if so.
  bool enter(QEventLoop* loop) {
    const std::lock_guard lock(mutex_);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return false;
    if (hooked_ != app) {
      qAddPostRoutine(&Exchanges::application_going);
      hooked_ = app;
      going_ = false;
    }
    if (going_) return false;
    waiting_.push_back(loop);
    return true;
  }
  void leave(QEventLoop* loop) {
    const std::lock_guard lock(mutex_);
    const auto at = std::find(waiting_.begin(), waiting_.end(), loop);
    if (at != waiting_.end()) waiting_.erase(at);
  }
  bool going() {
    const std::lock_guard lock(mutex_);
    return going_;
  }
  // A new application object, which may take the address of the one gone.
  static void application_starting() {
    Exchanges& self = all();
    const std::lock_guard lock(self.mutex_);
    self.hooked_ = nullptr;
    self.going_ = false;
  }

 private:
  static void application_going() {
    Exchanges& self = all();
    std::unique_lock lock(self.mutex_);
    self.going_ = true;
    // exec() clears an exit asked just before it starts: asked again until
    // every registered loop has left.
    QElapsedTimer asking;
    asking.start();
    while (!self.waiting_.empty() && asking.elapsed() < 2000) {
      for (QEventLoop* loop : self.waiting_) loop->exit();
      lock.unlock();
      QThread::msleep(1);
      lock.lock();
    }
  }

  std::mutex mutex_;
  QCoreApplication* hooked_ = nullptr;
  bool going_ = false;
  std::vector<QEventLoop*> waiting_;
};

void exchanges_application_starting() { Exchanges::application_starting(); }
Q_COREAPP_STARTUP_FUNCTION(exchanges_application_starting)

bool application_running() {
  return QCoreApplication::instance() != nullptr && !QCoreApplication::closingDown() &&
         !Exchanges::all().going();
}

HttpResponse run(const HttpRequest& request) {
  if (QCoreApplication::closingDown()) return failure("the application is closing");
  if (!QCoreApplication::instance()) return failure("no application object");
  const QUrl url(QString::fromStdString(request.url));
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    return failure("invalid URL: " + request.url);
  }

  const double timeout_ms = request.options.timeout_s * 1000.0;
  if (!std::isfinite(timeout_ms) || timeout_ms < 1.0) return failure("invalid time-out");

  QNetworkRequest qrequest(url);
  bool credentials = false;
  for (const auto& [name, value] : request.headers) {
    const QByteArray key = to_bytes(name);
    credentials = credentials || key.compare("Authorization", Qt::CaseInsensitive) == 0 ||
                  key.compare("Cookie", Qt::CaseInsensitive) == 0;
    qrequest.setRawHeader(key, to_bytes(value));
  }
  // Redirects carry the headers along and keep the TLS options: never from
  // https to http, and with credentials or relaxed verification not off
  // the origin at all (the caller then sees the 3xx answer).
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        credentials || !request.options.verify_tls
                            ? QNetworkRequest::SameOriginRedirectPolicy
                            : QNetworkRequest::NoLessSafeRedirectPolicy);
#if QT_CONFIG(ssl)
  if (!request.pinned_ca_file.empty()) {
    const Result<QSslConfiguration> tls = pinned_tls_configuration(request.pinned_ca_file);
    if (!tls) return failure(tls.error);
    qrequest.setSslConfiguration(tls.data);
  } else if (!request.options.verify_tls) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    qrequest.setSslConfiguration(tls);
  }
#else
  if (!request.pinned_ca_file.empty()) return failure("TLS is not available");
#endif

  QNetworkAccessManager manager;
  const QByteArray verb = to_bytes(request.method).trimmed().toUpper();
  const QByteArray body = to_bytes(request.body);
  QNetworkReply* reply = nullptr;
  if (verb.isEmpty() || verb == "GET") {
    reply = body.isEmpty() ? manager.get(qrequest) : manager.sendCustomRequest(qrequest, "GET", body);
  } else if (verb == "POST") {
    reply = manager.post(qrequest, body);
  } else if (verb == "PUT") {
    reply = manager.put(qrequest, body);
  } else if (verb == "DELETE" && body.isEmpty()) {
    reply = manager.deleteResource(qrequest);
  } else {
    reply = manager.sendCustomRequest(qrequest, verb, body);
  }
  if (!reply) return failure("request could not be started");

  QEventLoop loop;
  // The application may have started to go since the first check; a loop
  // made without it has no events to wait for.
  if (!application_running()) {
    reply->abort();
    return failure("the application is closing");
  }
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timed_out = false;
  // A capped body stops the download once the cap is in hand.
  const qint64 cap = request.max_body_bytes;
  QByteArray capped;
  bool cut = false;
  if (cap > 0) {
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
      if (cut) return;
      capped += reply->read(cap - capped.size());
      if (capped.size() >= cap) {
        cut = true;
        reply->abort();
      }
    });
  }
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  deadline.start(static_cast<int>(std::min(timeout_ms, 2.0e9)));
  QTimer cancel_poll;
  bool cancelled = false;
  const char* stopped = nullptr;
  QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
    if (cancelled || !request.cancel || !request.cancel->load()) return;
    cancelled = true;
    reply->abort();
  });
  cancel_poll.start(50);
  if (request.cancel && request.cancel->load()) {
    cancelled = true;
    reply->abort();
  }
  // exec() also ends when its thread is asked to quit (QThread::quit, or
  // QCoreApplication::exit on the GUI thread): the exchange then gives up
  // rather than keep a stopping thread to its time-out. Input stays queued
  // while a caller on the GUI thread waits.
  if (!reply->isFinished()) {
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    Exchanges& exchanges = Exchanges::all();
    if (exchanges.enter(&loop)) {
      loop.exec(QEventLoop::ExcludeUserInputEvents);
      exchanges.leave(&loop);
    }
    if (!reply->isFinished()) {
      stopped = exchanges.going() || !QCoreApplication::instance() ||
                        QThread::currentThread() == QCoreApplication::instance()->thread()
                    ? "the application is closing"
                    : "the thread is stopping";
      reply->abort();
    }
  }
  deadline.stop();
  cancel_poll.stop();

  HttpResponse response;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (cancelled) {
    response.error = "cancelled";
    return response;
  }
  if (stopped) {
    response.error = stopped;
    return response;
  }
  if (timed_out) {
    response.timed_out = true;
    response.error = "timed out after " + format_g(request.options.timeout_s) + " s";
  } else if (status.isValid()) {
    response.status = status.toInt();
    response.reason_phrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed().toStdString();
  } else if (reply->error() != QNetworkReply::NoError && !cut) {
    response.error = reply->errorString().toStdString();
    if (response.error.empty()) response.error = "network error";
  }
  if (!timed_out) {
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
      response.headers.emplace_back(to_string(name), to_string(value));
    }
    if (cap > 0) {
      if (!cut) capped += reply->read(cap - capped.size());
      response.body = to_string(capped);
    } else {
      response.body = to_string(reply->readAll());
    }
  }
  return response;
}

}  // namespace http_request_cpp

std::string HttpResponse::header(std::string_view name) const {
  const QByteArray wanted = QByteArray(name.data(), static_cast<qsizetype>(name.size())).toLower();
  for (const auto& [key, value] : headers) {
    if (http_request_cpp::to_bytes(key).toLower() == wanted) return value;
  }
  return {};
}

HttpResponse http_request(const HttpRequest& request) {
  Result<HttpResponse> answered = capture("http request", [&] { return http_request_cpp::run(request); });
  return answered.ok ? std::move(answered.data)
                     : http_request_cpp::failure("request failed: " + answered.error);
}

HttpResponse http_get(std::string url, HttpHeaders headers, config::RequestOptions options) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.options = options;
  return http_request(request);
}

}  // namespace vantrel
