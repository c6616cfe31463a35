#pragma once
// The general settings group: application-wide preferences kept as text in
// the store's app_state table (chart loading and navigation, performance
// tuning, display time zone, alert sound, magnet snapping, the desktop
// token, the broker-gateway client instance id, the last public message
// seen). Getters answer normalised values with defaults; setters normalise,
// store and answer what they kept, also when the store failed. Nothing here
// throws. Setters take loosely typed values (numbers or text), as the
// dialogs hand them over.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {
class CandleStore;
}

namespace vantrel::general_settings {

inline constexpr int DEFAULT_CHART_LOAD_CANDLES = 1000;
inline constexpr int MAX_CHART_LOAD_CANDLES = 2000;
inline constexpr int INITIAL_CHART_LOAD_CANDLES = 300;
inline constexpr int DEFAULT_CHART_DEFAULT_ZOOM = 200;
inline constexpr int MIN_CHART_DEFAULT_ZOOM = 10;
inline constexpr int MAX_CHART_DEFAULT_ZOOM = 5000;
inline constexpr int DEFAULT_CHART_RIGHT_MARGIN_BARS = 20;
inline constexpr int MIN_CHART_RIGHT_MARGIN_BARS = 0;
inline constexpr int MAX_CHART_RIGHT_MARGIN_BARS = 500;
inline constexpr double DEFAULT_PAN_SPEED_X = 1.9;
inline constexpr double DEFAULT_PAN_SPEED_Y = 1.35;
inline constexpr double MIN_PAN_SPEED = 0.2;
inline constexpr double MAX_PAN_SPEED = 5.0;
inline constexpr double DEFAULT_WHEEL_ZOOM_SPEED = 1.0;
inline constexpr double MIN_WHEEL_ZOOM_SPEED = 0.2;
inline constexpr double MAX_WHEEL_ZOOM_SPEED = 5.0;
inline constexpr int DEFAULT_UPDATE_FLUSH_MS = 500;
inline constexpr int MIN_UPDATE_FLUSH_MS = 20;
inline constexpr int MAX_UPDATE_FLUSH_MS = 1000;
inline constexpr int DEFAULT_CROSSHAIR_SYNC_FPS = 20;
inline constexpr int MIN_CROSSHAIR_SYNC_FPS = 10;
inline constexpr int MAX_CROSSHAIR_SYNC_FPS = 120;
inline constexpr double DEFAULT_VIEWSTATE_SAVE_INTERVAL_S = 10.0;
inline constexpr double MIN_VIEWSTATE_SAVE_INTERVAL_S = 0.2;
inline constexpr double MAX_VIEWSTATE_SAVE_INTERVAL_S = 120.0;
inline constexpr const char* DEFAULT_TIME_ZONE = "system";
inline constexpr int DEFAULT_ALERT_SOUND_ID = 1;
inline constexpr int MIN_ALERT_SOUND_ID = 1;
inline constexpr int MAX_ALERT_SOUND_ID = 5;
inline constexpr int DEFAULT_MAGNET_SOFT_PX = 14;
inline constexpr int DEFAULT_MAGNET_HARD_PX = 30;
inline constexpr const char* DEFAULT_MAGNET_MODE = "soft";
inline constexpr int MIN_MAGNET_PX = 2;
inline constexpr int MAX_MAGNET_PX = 80;
inline constexpr int MAX_TIME_ZONE_CHARS = 64;
inline constexpr int MAX_CLIENT_INSTANCE_ID_CHARS = 120;

inline constexpr const char* KEY_CHART_LOAD_CANDLES = "general.chart_load_candles";
inline constexpr const char* KEY_CHART_DEFAULT_ZOOM = "general.chart_default_zoom";
inline constexpr const char* KEY_CHART_RIGHT_MARGIN_BARS = "general.chart_right_margin_bars";
inline constexpr const char* KEY_PAN_SPEED_X = "general.pan_speed_x";
inline constexpr const char* KEY_PAN_SPEED_Y = "general.pan_speed_y";
inline constexpr const char* KEY_WHEEL_ZOOM_SPEED = "general.wheel_zoom_speed";
inline constexpr const char* KEY_UPDATE_FLUSH_MS = "general.update_flush_ms";
inline constexpr const char* KEY_CROSSHAIR_SYNC_FPS = "general.crosshair_sync_fps";
inline constexpr const char* KEY_VIEWSTATE_SAVE_INTERVAL_S = "general.viewstate_save_interval_s";
inline constexpr const char* KEY_TIME_ZONE = "general.time_zone";
inline constexpr const char* KEY_ALERT_SOUND_ID = "general.alert_sound_id";
inline constexpr const char* KEY_MAGNET_SOFT_PX = "general.magnet_soft_px";
inline constexpr const char* KEY_MAGNET_HARD_PX = "general.magnet_hard_px";
inline constexpr const char* KEY_MAGNET_MODE = "general.magnet_mode";
inline constexpr const char* KEY_DESKTOP_TOKEN = "general.desktop_token";
inline constexpr const char* KEY_CLIENT_INSTANCE_ID = "broker_gateway.client_instance_id";
inline constexpr const char* KEY_PUBLIC_MSG_LAST_SEEN_ID = "general.public_msg_last_seen_id";

// Capped by the runtime profile's `chart_load_candles` when reading; the
// setter clamps into 1..2000 only.
int get_chart_load_candles(CandleStore& store);
int set_chart_load_candles(CandleStore& store, const Json& value);
// The cap of a chart's first snapshot: 300 under the same profile cap.
int get_initial_chart_load_candles();

int get_chart_default_zoom(CandleStore& store);
int set_chart_default_zoom(CandleStore& store, const Json& value);
int get_chart_right_margin_bars(CandleStore& store);
int set_chart_right_margin_bars(CandleStore& store, const Json& value);
double get_pan_speed_x(CandleStore& store);
double set_pan_speed_x(CandleStore& store, const Json& value);
double get_pan_speed_y(CandleStore& store);
double set_pan_speed_y(CandleStore& store, const Json& value);
double get_wheel_zoom_speed(CandleStore& store);
double set_wheel_zoom_speed(CandleStore& store, const Json& value);
int get_update_flush_ms(CandleStore& store);
int set_update_flush_ms(CandleStore& store, const Json& value);
int get_crosshair_sync_fps(CandleStore& store);
int set_crosshair_sync_fps(CandleStore& store, const Json& value);
double get_viewstate_save_interval_s(CandleStore& store);
double set_viewstate_save_interval_s(CandleStore& store, const Json& value);

// "system", "utc" or a zone id in its own letter case; the setter keeps at
// most 64 characters.
std::string normalize_time_zone(std::string_view zone);
std::string get_time_zone(CandleStore& store);
std::string set_time_zone(CandleStore& store, std::string_view zone);
// The time zone as get_time_zone reads it, kept in memory for the texts
// built per row (one copy for the store's database file, any thread);
// set_time_zone renews it, and the general-settings apply refreshes it
// after its writes. The refresh answers what it read.
std::string cached_time_zone(CandleStore& store);
std::string refresh_cached_time_zone(CandleStore& store);

int get_alert_sound_id(CandleStore& store);
int set_alert_sound_id(CandleStore& store, const Json& value);
int get_magnet_soft_px(CandleStore& store);
int set_magnet_soft_px(CandleStore& store, const Json& value);
int get_magnet_hard_px(CandleStore& store);
int set_magnet_hard_px(CandleStore& store, const Json& value);

// "hard" only for exactly "hard" (trimmed, any case); anything else "soft".
std::string normalize_magnet_mode(const Json& value);
std::string get_magnet_mode(CandleStore& store);
std::string set_magnet_mode(CandleStore& store, const Json& value);

// The token is kept only in protected form ("<tag>:<blob>"); a bare token
// found in the store is returned and replaced by its protected form. A
// token that cannot be protected is not kept at all. Both answer the token
// trimmed; empty when there is none or it cannot be read back. Setting fails,
// and keeps the stored token as it was, when the token cannot be protected.
std::string get_desktop_token(CandleStore& store);
Result<std::string> set_desktop_token(CandleStore& store, std::string_view token);

// "win-" and 32 lower-case hexadecimal digits, made and stored on first use.
std::string get_broker_gateway_client_instance_id(CandleStore& store);

// 0 for a negative or unreadable value.
long long get_public_msg_last_seen_id(CandleStore& store);
long long set_public_msg_last_seen_id(CandleStore& store, const Json& value);

}  // namespace vantrel::general_settings
