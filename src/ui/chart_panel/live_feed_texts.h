#pragma once
// Texts and colours of the chart panel's live feed status line and its
// broker-gateway monitor: plain and rich texts, OHLC spans, state dots,
// compact forms, the badge colours per kind and theme.
#include <QString>
#include <QStringList>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel::live_feed_texts {

// "--" for a missing or empty value; its own text for a non-number; fixed
// notation with 8 decimals and the trailing zeros removed otherwise.
QString format_number(const Json& value);
QString format_number(double value);
// Trimmed, upper case, the part after the last colon.
QString normalize_symbol(const QString& value);
// "<symbol> <timeframe>", trimmed.
QString prefix(const QString& symbol, const QString& timeframe);
// "<prefix> | <message>", or the message alone without a prefix.
QString join_prefix(const QString& prefix, const QString& message);
// The filled circle in the state's colour ("green", "yellow", else red).
QString state_dot_html(const QString& state);

struct LiveBarTexts {
  QString plain;  // "EURUSD M1 | O 1.1 | H ... | C ... | Live"
  QString rich;   // without "Live"; the caller adds the state dot
};
LiveBarTexts live_bar_texts(const QString& symbol, const QString& timeframe, const Bar& bar);
// A replayed bar: "... | C ... | Replay" in both texts, no state dot.
LiveBarTexts replay_bar_texts(const QString& symbol, const QString& timeframe, const Bar& bar);

// Parts two by two, joined by " | ".
QStringList compact_lines(const QString& plain);
// The same pairs joined by "<br/>".
QString compact_rich(const QString& rich);

struct BadgeColors {
  QString text, background, border;
};
// Kind "error", "warning", "live", else idle.
BadgeColors badge_colors(const QString& kind, bool light);

// The broker-gateway monitor's input; unset values count as missing.
struct GatewayMonitorStatus {
  Json stream_line = "BK", command_line = "BK";
  Json session = "Dead", session_note = "";
  bool session_danger = false;
  Json stream_event_delay_ms, stream_event_count, stream_event_pulse;
  Json position_event_delay_ms, position_event_count, position_event_pulse;
  Json snap_delay_ms, snapshot_count, snapshot_pulse;
  Json common_delay_ms, common_count, common_pulse;
  Json command_api_ack_delay_ms, command_api_ack_count, command_api_ack_pulse;
  Json command_first_response_delay_ms, command_first_response_count, command_first_response_pulse;
  Json broker_offset_text = "missing", broker_time_text = "-", broker_utc_text = "-";
  bool broker_time_missing = false;
  Json error_message = "";
  bool visible = true;
};
struct GatewayMonitorTexts {
  QStringList lines;  // the eleven lines
  QString plain;
  QString render;  // rich text in the danger state, else the plain text
};
GatewayMonitorTexts gateway_monitor_texts(const GatewayMonitorStatus& status);
QString format_gateway_delay(const Json& delay_ms, const Json& count);

}  // namespace vantrel::live_feed_texts
