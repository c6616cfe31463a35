#pragma once
// Trading-session times for the chart's session bands: the built-in times,
// the data server's session-settings reply, the cache file shared by all
// panels (valid until 01:00 local time of the next day), the update of the
// sessions settings file, and the one shared asynchronous request.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

#include <QNetworkReply>

class QNetworkAccessManager;

namespace vantrel {

class Clock;

namespace session_times {

inline constexpr const char* CACHE_FILE_NAME = "session_times_cache.json";
inline constexpr const char* SETTINGS_FILE_NAME = "sessions_settings.json";
inline constexpr const char* SESSION_SETTINGS_PATH = "/session-settings";
inline constexpr int FETCH_TIMEOUT_MS = 6000;

// The six session keys, Asia to New York, start before end.
inline constexpr std::array<const char*, 6> SESSION_KEYS = {"AsiaStart", "AsiaEnd", "LondonStart",
                                                            "LondonEnd", "NyStart", "NyEnd"};
// The session key a key names: itself when it is one, else the server's
// name for it (asia_start_time, newyork_end_time, ...) trimmed in any case;
// empty when it names none.
std::string session_key_for(const std::string& key);

// AsiaStart 03:30 .. NyEnd 23:00.
Json builtin_session_times();

// The session times of a reply body: the first object of `session_setting`,
// `times` or `data`, else the reply itself, with server keys mapped to the
// six session keys. Only those keys with clock texts ("HH:MM") are kept, so
// a reply of anything else gives an empty object.
Json parse_session_times_reply(std::string_view body);
// Keeps only the six keys with clock texts.
Json clean_session_times(const Json& times);

QString cache_file();     // data_dir()/session_times_cache.json
QString settings_file();  // data_dir()/sessions_settings.json

struct CachedSessionTimes {
  Json times = Json::object();
  std::optional<QDateTime> expires_at;  // only with a UTC offset
  // Whether the times are there and the expiry lies after `now`.
  bool valid_at(const QDateTime& now) const;
};
CachedSessionTimes load_cache(const QString& path);
// The expiry written for a fetch at `now` (local time): 01:00 of the next day.
QDateTime cache_expiry_for(const QDateTime& now);
// Written through a temporary file and a rename; false when not written.
bool save_cache(const QString& path, const Json& times, const QDateTime& now);
// Replaces `times` in the settings file and keeps every other key. Nothing
// is written when the file says `auto` false, or when it exists but does
// not hold a JSON object (it is the user's, and must not be lost).
bool update_settings_file(const QString& path, const Json& times);

// One request at a time for all panels: callers that ask while a request
// runs share its answer. A success is written to the cache file and the
// sessions settings file before `finished` is emitted; a failure (no base,
// network error, time-out, error status, no usable times) emits empty times.
class SessionTimesFetcher : public QObject {
  Q_OBJECT
 public:
  explicit SessionTimesFetcher(QObject* parent = nullptr, const Clock* clock = nullptr);
  ~SessionTimesFetcher() override;

  // The process's fetcher, owned by the application.
  static SessionTimesFetcher* shared();

  // Starts a request to `api_base` + "/session-settings" unless one runs.
  void fetch(const QString& api_base);
  bool in_flight() const { return reply_ != nullptr; }
  void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }

 Q_SIGNALS:
  void finished(const vantrel::Json& times);

 private:
  void on_reply_finished();
  void finish(const Json& times);

  const Clock* clock_;
  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
  int timeout_ms_ = FETCH_TIMEOUT_MS;
};

}  // namespace session_times
}  // namespace vantrel
