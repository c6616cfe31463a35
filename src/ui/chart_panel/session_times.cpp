/*
 * Fetches session times over HTTP, reduces them to known keys with valid clock texts, and keeps
 * them in two JSON files. A reply passes through key mapping and cleaning, then goes to the cache
 * file and the settings file, and is emitted last. Cached times are cleaned again when loaded,
 * because the file may have changed on disk. The fetcher's reply pointer doubles as its busy flag:
 * it is set when a request starts and cleared before the answer is handled.
 */
#include "ui/chart_panel/session_times.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <array>
#include <utility>

#include "core/clock.h"
#include "core/config.h"
#include "core/sessions_settings.h"
#include "core/value_rules.h"

namespace vantrel::session_times {
namespace session_times_cpp {

// Both server spellings for New York lead to the same key. If a reply holds both, the one iterated
// later overwrites the other.
constexpr std::pair<const char*, const char*> SERVER_KEYS[] = {
    {"asia_start_time", "AsiaStart"}, {"asia_end_time", "AsiaEnd"},  {"london_start_time", "LondonStart"},
    {"london_end_time", "LondonEnd"}, {"ny_start_time", "NyStart"},  {"newyork_start_time", "NyStart"},
    {"ny_end_time", "NyEnd"},         {"newyork_end_time", "NyEnd"},
};

bool is_session_key(std::string_view key) {
  for (const char* k : SESSION_KEYS) {
    if (key == k) return true;
  }
  return false;
}

bool is_clock_text(const Json& value) {
  if (!value.is_string()) return false;
  // Hours need two digits, so "9:30" fails. "24:00" is allowed as an end of day, but "24:01" is
  // not.
  static const QRegularExpression clock(QStringLiteral(R"(^(?:[01]\d|2[0-3]):[0-5]\d$|^24:00$)"));
  return clock.match(to_qstring(value.get<std::string>())).hasMatch();
}

// Returns a reference into the reply, which must therefore outlive the result. An empty object
// under an earlier key still wins over a filled one under a later key.
const Json& chosen_object(const Json& reply) {
  for (const char* key : {"session_setting", "times", "data"}) {
    const auto it = reply.find(key);
    if (it != reply.end() && it->is_object()) return *it;
  }
  return reply;
}

bool write_json(const QString& path, const Json& value) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = dump_pretty(value, 2);
  // The result of the write needs no check here: QSaveFile remembers a write error and makes
  // commit() fail, which leaves the old file in place.
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

}  // namespace session_times_cpp

std::string session_key_for(const std::string& key) {
  if (session_times_cpp::is_session_key(key)) return key;
  // Only server names are matched after trimming and folding: " NY_Start_Time " gives NyStart,
  // while "asiastart" gives nothing.
  const std::string folded = to_lower(trim(key));
  for (const auto& [from, to] : session_times_cpp::SERVER_KEYS) {
    if (folded == from) return to;
  }
  return {};
}

Json builtin_session_times() {
  return Json{{"AsiaStart", "03:30"}, {"AsiaEnd", "09:30"}, {"LondonStart", "11:30"},
              {"LondonEnd", "18:00"}, {"NyStart", "18:00"}, {"NyEnd", "23:00"}};
}

Json clean_session_times(const Json& times) {
  Json out = Json::object();
  if (!times.is_object()) return out;
  for (const char* key : SESSION_KEYS) {
    const auto it = times.find(key);
    // The pattern's "$" also matches before a final newline, so the trim is what removes one. Keys
    // that fail are left out and not filled from the built-in times, so the result can hold fewer
    // than six.
    if (it != times.end() && session_times_cpp::is_clock_text(*it)) out[key] = trim(it->get<std::string>());
  }
  return out;
}

Json parse_session_times_reply(std::string_view body) {
  const auto reply = parse_json(body);
  if (!reply || !reply->is_object()) return Json::object();
  Json mapped = Json::object();
  for (const auto& [key, value] : session_times_cpp::chosen_object(*reply).items()) {
    const std::string target = session_key_for(key);
    if (!target.empty()) mapped[target] = value;
  }
  return clean_session_times(mapped);
}

QString cache_file() {
  return config::data_dir() + QLatin1Char('/') + QLatin1String(CACHE_FILE_NAME);
}
QString settings_file() {
  return config::data_dir() + QLatin1Char('/') + QLatin1String(SETTINGS_FILE_NAME);
}

bool CachedSessionTimes::valid_at(const QDateTime& now) const {
  // The expiry instant itself already counts as expired. Comparing epoch milliseconds makes the
  // time zones of the two values irrelevant.
  return !times.empty() && expires_at && now.toMSecsSinceEpoch() < expires_at->toMSecsSinceEpoch();
}

// Does not report errors. An unreadable file, bad JSON or a missing field leaves its part of the
// result unset, and valid_at() then answers false.
CachedSessionTimes load_cache(const QString& path) {
  CachedSessionTimes cached;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return cached;
  const auto parsed = parse_json(file.readAll().toStdString());
  if (!parsed || !parsed->is_object()) return cached;
  if (const auto it = parsed->find("times"); it != parsed->end() && it->is_object()) {
    cached.times = clean_session_times(*it);
  }
  if (const auto it = parsed->find("expires_at"); it != parsed->end() && it->is_string()) {
    const QString text = to_qstring(it->get<std::string>()).trimmed();
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Without an offset the instant is unknown, so the cache is not trusted.
    static const QRegularExpression zoned(QStringLiteral(R"((Z|[+-]\d{2}:?\d{2})$)"));
    if (when.isValid() && zoned.match(text).hasMatch()) cached.expires_at = when;
  }
  return cached;
}

QDateTime cache_expiry_for(const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QDateTime expiry = QDateTime::fromSecsSinceEpoch(sessions_settings::next_expiry_epoch(local));
  // A local QDateTime is written without an offset, and load_cache() would refuse that text. The
  // offset is taken at the expiry, not at `now`, which matters when the clocks change overnight.
  return expiry.toOffsetFromUtc(expiry.offsetFromUtc());
}

bool save_cache(const QString& path, const Json& times, const QDateTime& now) {
  const QString expires = cache_expiry_for(now).toString(Qt::ISODate);
  return session_times_cpp::write_json(path, Json{{"times", times}, {"expires_at", to_std(expires)}});
}

bool update_settings_file(const QString& path, const Json& times) {
  if (!times.is_object() || times.empty()) return false;
  Json settings = Json::object();
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    file.close();
    // A blank file is treated like a missing one and starts from an empty object.
    if (!bytes.trimmed().isEmpty()) {
      const auto parsed = parse_json(bytes.toStdString());
      if (!parsed || !parsed->is_object()) return false;
      settings = *parsed;
    }
  }
  // Only a boolean false blocks the update. A missing `auto`, or one of another type, lets it
  // through.
  if (const auto it = settings.find("auto"); it != settings.end() && it->is_boolean() && !it->get<bool>()) {
    return false;
  }
  settings["times"] = times;
  return session_times_cpp::write_json(path, settings);
}

// A given clock is not owned and must outlive the fetcher.
SessionTimesFetcher::SessionTimesFetcher(QObject* parent, const Clock* clock)
    : QObject(parent), clock_(clock ? clock : &system_clock()), network_(new QNetworkAccessManager(this)) {}

SessionTimesFetcher::~SessionTimesFetcher() {
  if (reply_) reply_->abort();
}

SessionTimesFetcher* SessionTimesFetcher::shared() {
  // The QPointer turns null when the application deletes the fetcher, so a later call makes a new
  // one instead of returning a dangling pointer.
  static QPointer<SessionTimesFetcher> instance;
  if (!instance) instance = new SessionTimesFetcher(QCoreApplication::instance());
  return instance;
}

void SessionTimesFetcher::fetch(const QString& api_base) {
  // The base is not compared, so a call with another base during a request gets the answer of the
  // running one.
  if (reply_) return;
  QString base = api_base.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl url(base + QLatin1String(SESSION_SETTINGS_PATH));
  // A base without a scheme is refused here, before any request is made.
  if (base.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
    // Queued, so every caller sees the answer the same way.
    QMetaObject::invokeMethod(
        this, [this] { finish(Json::object()); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(timeout_ms_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  reply_ = network_->get(request);
  connect(reply_, &QNetworkReply::finished, this, &SessionTimesFetcher::on_reply_finished);
}

void SessionTimesFetcher::on_reply_finished() {
  QNetworkReply* reply = reply_;
  // Cleared before finish(), so a listener may call fetch() again from within the signal. The
  // reply is deleted later because its own signal is still running.
  reply_ = nullptr;
  if (!reply) return;
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A reply without an HTTP status reads as 0 and counts as a failure.
  if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
    finish(Json::object());
    return;
  }
  QString text = QString::fromUtf8(reply->readAll());
  text.remove(QChar::ReplacementCharacter);  // invalid bytes are dropped
  Json times = parse_session_times_reply(to_std(text));
  if (!times.empty()) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_->wall_ms());
    // The results of both writes are ignored: the fetched times are emitted even when a file
    // cannot be written or the settings refuse the update.
    save_cache(cache_file(), times, now);
    update_settings_file(settings_file(), times);
  }
  finish(times);
}

void SessionTimesFetcher::finish(const Json& times) {
  Q_EMIT finished(times);
}

}  // namespace vantrel::session_times
