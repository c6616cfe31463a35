/*
 * Reads and writes the application's settings as text in the store's key-value state. Most numeric
 * settings pair a constant, holding key, fallback and limits, with the shared read and write
 * helpers, so a value is held to its limits in both directions. Setters return the normalized
 * value rather than the one passed in. The display time zone also has a process-wide cache for one
 * database, guarded by a mutex and a generation counter. The desktop token is written only in
 * protected form.
 */
#include "core/general_settings.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "core/runtime_profile.h"
#include "core/value_rules.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"

namespace vantrel::general_settings {

namespace general_settings_cpp {

// `lo` must not exceed `hi`, or std::clamp is undefined, and both must fit an int, because
// read_int and write_int narrow the result to one.
struct IntKey {
  const char* key;
  long long fallback;
  long long lo;
  long long hi;
};

struct DecimalKey {
  const char* key;
  double fallback;
  double lo;
  double hi;
};

// Used for writing only; get_chart_load_candles does its own read so that it can apply the
// profile's cap.
constexpr IntKey kChartLoadCandles{KEY_CHART_LOAD_CANDLES, DEFAULT_CHART_LOAD_CANDLES, 1,
                                   MAX_CHART_LOAD_CANDLES};
constexpr IntKey kChartDefaultZoom{KEY_CHART_DEFAULT_ZOOM, DEFAULT_CHART_DEFAULT_ZOOM, MIN_CHART_DEFAULT_ZOOM,
                                   MAX_CHART_DEFAULT_ZOOM};
constexpr IntKey kChartRightMargin{KEY_CHART_RIGHT_MARGIN_BARS, DEFAULT_CHART_RIGHT_MARGIN_BARS,
                                   MIN_CHART_RIGHT_MARGIN_BARS, MAX_CHART_RIGHT_MARGIN_BARS};
constexpr DecimalKey kPanSpeedX{KEY_PAN_SPEED_X, DEFAULT_PAN_SPEED_X, MIN_PAN_SPEED, MAX_PAN_SPEED};
constexpr DecimalKey kPanSpeedY{KEY_PAN_SPEED_Y, DEFAULT_PAN_SPEED_Y, MIN_PAN_SPEED, MAX_PAN_SPEED};
constexpr DecimalKey kWheelZoomSpeed{KEY_WHEEL_ZOOM_SPEED, DEFAULT_WHEEL_ZOOM_SPEED, MIN_WHEEL_ZOOM_SPEED,
                                     MAX_WHEEL_ZOOM_SPEED};
constexpr IntKey kUpdateFlushMs{KEY_UPDATE_FLUSH_MS, DEFAULT_UPDATE_FLUSH_MS, MIN_UPDATE_FLUSH_MS,
                                MAX_UPDATE_FLUSH_MS};
constexpr IntKey kCrosshairSyncFps{KEY_CROSSHAIR_SYNC_FPS, DEFAULT_CROSSHAIR_SYNC_FPS, MIN_CROSSHAIR_SYNC_FPS,
                                   MAX_CROSSHAIR_SYNC_FPS};
constexpr DecimalKey kViewstateSaveInterval{KEY_VIEWSTATE_SAVE_INTERVAL_S, DEFAULT_VIEWSTATE_SAVE_INTERVAL_S,
                                            MIN_VIEWSTATE_SAVE_INTERVAL_S, MAX_VIEWSTATE_SAVE_INTERVAL_S};
constexpr IntKey kAlertSoundId{KEY_ALERT_SOUND_ID, DEFAULT_ALERT_SOUND_ID, MIN_ALERT_SOUND_ID,
                               MAX_ALERT_SOUND_ID};
constexpr IntKey kMagnetSoftPx{KEY_MAGNET_SOFT_PX, DEFAULT_MAGNET_SOFT_PX, MIN_MAGNET_PX, MAX_MAGNET_PX};
constexpr IntKey kMagnetHardPx{KEY_MAGNET_HARD_PX, DEFAULT_MAGNET_HARD_PX, MIN_MAGNET_PX, MAX_MAGNET_PX};

int read_int(CandleStore& store, const IntKey& k) {
  return static_cast<int>(int_in_range(store.get_state(k.key), k.fallback, k.lo, k.hi));
}

int write_int(CandleStore& store, const IntKey& k, const Json& value) {
  // A value that is no whole number takes the fallback, and the clamp moves the rest to the
  // nearest limit: for kChartLoadCandles, 0 is stored and returned as 1.
  const long long v = std::clamp(to_whole_int(value).value_or(k.fallback), k.lo, k.hi);
  store.set_state(k.key, std::to_string(v));
  return static_cast<int>(v);
}

double read_decimal(CandleStore& store, const DecimalKey& k) {
  return number_in_range(store.get_state(k.key), k.fallback, k.lo, k.hi);
}

double write_decimal(CandleStore& store, const DecimalKey& k, const Json& value) {
  double v = to_number(value).value_or(k.fallback);
  // Comparisons with NaN are false, so std::clamp would let it through; it has to be replaced
  // first. Infinity needs no such step, as the clamp turns it into `hi`.
  if (std::isnan(v)) v = k.fallback;
  v = std::clamp(v, k.lo, k.hi);
  store.set_state(k.key, format_double(v));
  return v;
}

// The published profile's cap, when it gives a positive one.
long long profile_capped(long long candles) {
  // The default of 0 means no cap. With a cap of 2000, a request for 5000 candles becomes 2000 and
  // one for 500 stays 500, before the fixed limits apply.
  const long long cap = runtime_profile::runtime_profile_int("chart_load_candles", 0);
  if (cap > 0) candles = std::min(candles, cap);
  return std::clamp<long long>(candles, 1, MAX_CHART_LOAD_CANDLES);
}

// The protected form "<tag>:<blob>", or "" when the token cannot be protected.
std::string protected_form(const std::string& token) {
  if (token.empty()) return {};
  const ProtectedSecret secret = _protect_broker_secret(token);
  // An empty blob means that protection failed. A bare "<tag>:" would look like a protected token
  // to get_desktop_token, so "" is returned for callers to test.
  if (secret.blob.empty()) return {};
  return secret.tag + ":" + secret.blob;
}

// The display time zone of one database file. The generation keeps a read
// that a write overtook from putting the older value back.
struct ZoneCache {
  // Guards all the fields below. There is a single entry, so a store with another db_path misses
  // it and its refresh replaces it.
  std::mutex lock;
  QString db_path;
  std::string zone;
  bool filled = false;
  unsigned long long generation = 0;
};

ZoneCache& zone_cache() {
  static ZoneCache cache;
  return cache;
}

// A read keeps its value only when nothing was kept since it began; a write always does.
void keep_zone(CandleStore& store, const std::string& zone,
               std::optional<unsigned long long> read_generation) {
  ZoneCache& cache = zone_cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  // For example, a read begins at generation 4, set_time_zone keeps a new zone and moves the
  // counter to 5, and the read then arrives with 4 and is dropped.
  if (read_generation && cache.generation != *read_generation) return;
  cache.db_path = store.db_path();
  cache.zone = zone;
  cache.filled = true;
  ++cache.generation;
}

unsigned long long zone_generation() {
  ZoneCache& cache = zone_cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  return cache.generation;
}

}  // namespace general_settings_cpp

namespace gs = general_settings_cpp;

int get_chart_load_candles(CandleStore& store) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  // Read with the widest range, so that a stored number meets the chart limits only in
  // profile_capped, after the cap: a stored -5 ends up as 1.
  const long long stored =
      int_in_range(store.get_state(KEY_CHART_LOAD_CANDLES), DEFAULT_CHART_LOAD_CANDLES, -kMax, kMax);
  return static_cast<int>(gs::profile_capped(stored));
}
// The profile's cap is not applied to what is stored, so the chosen number counts again once the
// cap is lifted. Until then the result here can be higher than what get_chart_load_candles
// returns.
int set_chart_load_candles(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kChartLoadCandles, value);
}
// Starts from a constant instead of the stored setting, so it needs no store, yet it obeys the
// same cap and limits.
int get_initial_chart_load_candles() {
  return static_cast<int>(gs::profile_capped(INITIAL_CHART_LOAD_CANDLES));
}

int get_chart_default_zoom(CandleStore& store) {
  return gs::read_int(store, gs::kChartDefaultZoom);
}
int set_chart_default_zoom(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kChartDefaultZoom, value);
}
int get_chart_right_margin_bars(CandleStore& store) {
  return gs::read_int(store, gs::kChartRightMargin);
}
int set_chart_right_margin_bars(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kChartRightMargin, value);
}
double get_pan_speed_x(CandleStore& store) {
  return gs::read_decimal(store, gs::kPanSpeedX);
}
double set_pan_speed_x(CandleStore& store, const Json& value) {
  return gs::write_decimal(store, gs::kPanSpeedX, value);
}
double get_pan_speed_y(CandleStore& store) {
  return gs::read_decimal(store, gs::kPanSpeedY);
}
double set_pan_speed_y(CandleStore& store, const Json& value) {
  return gs::write_decimal(store, gs::kPanSpeedY, value);
}
double get_wheel_zoom_speed(CandleStore& store) {
  return gs::read_decimal(store, gs::kWheelZoomSpeed);
}
double set_wheel_zoom_speed(CandleStore& store, const Json& value) {
  return gs::write_decimal(store, gs::kWheelZoomSpeed, value);
}
int get_update_flush_ms(CandleStore& store) {
  return gs::read_int(store, gs::kUpdateFlushMs);
}
int set_update_flush_ms(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kUpdateFlushMs, value);
}
int get_crosshair_sync_fps(CandleStore& store) {
  return gs::read_int(store, gs::kCrosshairSyncFps);
}
int set_crosshair_sync_fps(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kCrosshairSyncFps, value);
}
double get_viewstate_save_interval_s(CandleStore& store) {
  return gs::read_decimal(store, gs::kViewstateSaveInterval);
}
double set_viewstate_save_interval_s(CandleStore& store, const Json& value) {
  return gs::write_decimal(store, gs::kViewstateSaveInterval, value);
}

std::string normalize_time_zone(std::string_view zone) {
  const std::string z = trim(zone);
  if (z.empty()) return DEFAULT_TIME_ZONE;
  const std::string lower = to_lower(z);
  if (lower == "system" || lower == "local" || lower == "default") return DEFAULT_TIME_ZONE;
  if (lower == "utc" || lower == "gmt") return "utc";
  // Other names keep their case and are not checked against a list of zones: " Europe/Berlin "
  // gives "Europe/Berlin", while "GMT" has already left as "utc".
  return z;
}

std::string get_time_zone(CandleStore& store) {
  // Normalizing on the way out as well means that a stored "GMT" or an empty text still yields the
  // form callers compare with.
  return normalize_time_zone(store.get_state(KEY_TIME_ZONE));
}

std::string set_time_zone(CandleStore& store, std::string_view zone) {
  // The cut can leave a blank at the end, which get_time_zone would trim. The cached copy is
  // therefore normalized once more, so that it equals what a read of the store returns.
  const std::string z = left_chars(normalize_time_zone(zone), MAX_TIME_ZONE_CHARS);
  // After a failed write the cache holds what the store still has.
  if (store.set_state(KEY_TIME_ZONE, z))
    gs::keep_zone(store, normalize_time_zone(z), std::nullopt);
  else
    (void)refresh_cached_time_zone(store);
  return z;
}

std::string cached_time_zone(CandleStore& store) {
  {
    // The inner block releases the mutex before refresh_cached_time_zone, which locks it again;
    // std::mutex is not recursive, so holding it across that call would deadlock.
    gs::ZoneCache& cache = gs::zone_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.filled && cache.db_path == store.db_path()) return cache.zone;
  }
  return refresh_cached_time_zone(store);
}

std::string refresh_cached_time_zone(CandleStore& store) {
  // Must be taken before the store is read. Taken afterwards, a write between the two steps would
  // go unnoticed and the older zone would be cached over the new one.
  const unsigned long long generation = gs::zone_generation();
  const std::string zone = get_time_zone(store);
  gs::keep_zone(store, zone, generation);
  // Returned even when keep_zone dropped it, so a caller overtaken by a write gets the zone its
  // own read found.
  return zone;
}

int get_alert_sound_id(CandleStore& store) {
  return gs::read_int(store, gs::kAlertSoundId);
}
int set_alert_sound_id(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kAlertSoundId, value);
}
int get_magnet_soft_px(CandleStore& store) {
  return gs::read_int(store, gs::kMagnetSoftPx);
}
int set_magnet_soft_px(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kMagnetSoftPx, value);
}
int get_magnet_hard_px(CandleStore& store) {
  return gs::read_int(store, gs::kMagnetHardPx);
}
int set_magnet_hard_px(CandleStore& store, const Json& value) {
  return gs::write_int(store, gs::kMagnetHardPx, value);
}

std::string normalize_magnet_mode(const Json& value) {
  // "hard" is matched in any case and with blanks around it; any other text becomes the default,
  // so a stored mode that is not known still reads as a valid one.
  return to_lower(trim(to_text(value))) == "hard" ? "hard" : DEFAULT_MAGNET_MODE;
}
std::string get_magnet_mode(CandleStore& store) {
  return normalize_magnet_mode(store.get_state(KEY_MAGNET_MODE));
}
std::string set_magnet_mode(CandleStore& store, const Json& value) {
  const std::string mode = normalize_magnet_mode(value);
  store.set_state(KEY_MAGNET_MODE, mode);
  return mode;
}

std::string get_desktop_token(CandleStore& store) {
  const std::string stored = store.get_state(KEY_DESKTOP_TOKEN);
  if (trim(stored).empty()) return {};
  for (const std::string_view tag :
       {std::string_view(SECRET_TAG_WIN32_DPAPI), std::string_view(platform::PROTECTED_SECRET_TAG)}) {
    // The size test comes first so that the index of the colon exists. With a tag of 5 characters
    // the colon must be at index 5 and the blob starts at 6. Requiring the colon keeps a tag from
    // matching a longer one that merely begins with it.
    if (stored.size() > tag.size() && stored.compare(0, tag.size(), tag) == 0 && stored[tag.size()] == ':') {
      return trim(_unprotect_broker_secret(std::string_view(stored).substr(tag.size() + 1), tag));
    }
  }
  // A token from before protection: hand it out once more and never keep it in the clear again.
  const std::string token = trim(stored);
  // When the token cannot be protected this writes "", so the stored copy is gone and later calls
  // return no token.
  store.set_state(KEY_DESKTOP_TOKEN, gs::protected_form(token));
  return token;
}

// An empty token is a valid request: it stores "", which get_desktop_token reads as no token, and
// reports success. On success the result holds the trimmed token in the clear, not the protected
// form.
Result<std::string> set_desktop_token(CandleStore& store, std::string_view token) {
  const std::string t = trim(token);
  const std::string stored = gs::protected_form(t);
  // Writing "" would lose the token kept so far while reporting success.
  if (!t.empty() && stored.empty()) {
    // Asked here for its error text, to explain the failure. Nothing has been written yet, so the
    // earlier token stays in place.
    const auto key = platform::ensure_protection_key();
    return Failure{"The token could not be stored protected" +
                   (key.error.empty() ? std::string(".") : ": " + key.error + ".")};
  }
  if (!store.set_state(KEY_DESKTOP_TOKEN, stored))
    return Failure{"The token could not be saved in the local database."};
  return Result<std::string>::success(t);
}

std::string get_broker_gateway_client_instance_id(CandleStore& store) {
  const std::string stored = trim(store.get_state(KEY_CLIENT_INSTANCE_ID));
  if (!stored.empty()) return left_chars(stored, MAX_CLIENT_INSTANCE_ID_CHARS);
  // Id128 gives 32 hex digits without braces or hyphens, so the id has 36 characters with its
  // prefix. Storing it lets later calls return the same id.
  const std::string id = "win-" + QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
  store.set_state(KEY_CLIENT_INSTANCE_ID, id);
  return id;
}

long long get_public_msg_last_seen_id(CandleStore& store) {
  return int_in_range(store.get_state(KEY_PUBLIC_MSG_LAST_SEEN_ID), 0, 0,
                      std::numeric_limits<long long>::max());
}

long long set_public_msg_last_seen_id(CandleStore& store, const Json& value) {
  // Unreadable and negative input both become 0. The id kept so far is not consulted, so a smaller
  // value moves the mark back.
  const long long id = std::max<long long>(0, to_whole_int(value).value_or(0));
  store.set_state(KEY_PUBLIC_MSG_LAST_SEEN_ID, std::to_string(id));
  return id;
}

}  // namespace vantrel::general_settings
