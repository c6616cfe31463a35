#pragma once
// The last-price line: the bar length the countdown counts in, the
// countdown text and the line's state; the ask line's state; and where the
// price tag goes on the price axis.
#include <QColor>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <span>

#include "charting/native/models.h"

namespace vantrel::charting {

inline constexpr const char* DEFAULT_ASK_LINE_COLOR = "#a855f7";
inline constexpr const char* DISABLED_ASK_LINE_COLOR = "#ef5350";

// The configured seconds when above 0, else the upper median of the last
// steps (>= 30 s) between up to ten pairs of the newest candles; 0 when
// there is none.
long long last_price_timeframe_seconds(double configured_timeframe_seconds, std::span<const qint64> times);

// "MM:SS", or "HH:MM:SS" when hours are shown and above 0.
QString format_last_price_remaining_time(long long seconds, bool show_hours = false);

struct CountdownInput {
  QString external_text;
  std::optional<qint64> newest_time;  // none without candles
  long long timeframe_seconds = 0;
  qint64 now_sec = 0;
  qint64 feed_wall_sec = 0;
  qint64 feed_bar_time_sec = 0;
  long long fresh_window_sec = 5;
};
QString last_price_countdown_text_plan(const CountdownInput& in);

struct LastPriceLineState {
  bool show = false;
  QString reason;  // why it is hidden
  double price = 0.0;
  QString price_text;
  QString time_text;
  QColor line_color;
  QColor fill_color;
  QColor text_color;
  bool axis_visible = true;
};
struct LastPriceLineInput {
  std::optional<Candle> newest;
  bool axis_visible = true;
  QString up_color, down_color, text_color;
  bool override_enabled = false;
  double override_price = 0.0;
  QString override_text, override_color;
  QString countdown_text;
  std::function<QString(double)> format_price;
};
LastPriceLineState last_price_line_state_plan(const LastPriceLineInput& in);

struct AskLineState {
  bool enabled = false;
  double price = 0.0;
  QString text;
  QString color = DEFAULT_ASK_LINE_COLOR;
};
// Nothing when the state equals the previous one.
std::optional<AskLineState> ask_price_line_state_plan(bool enabled, std::optional<double> price,
                                                      const QString& text, const QString& color,
                                                      const AskLineState& previous);
struct AskLineDisplay {
  bool show = false;
  std::optional<double> price;
  QColor line_color;
  QColor text_color;
};
AskLineDisplay ask_price_line_display_plan(const AskLineState& state, const QString& text_color);

struct TagGeometry {
  bool show = false;
  QString reason;
  QRectF label;
  double line_left = 0, line_right = 0, line_y = 0;
  QRectF bounds;
};
TagGeometry last_price_overlay_geometry_plan(bool visible, std::optional<double> scene_y,
                                             const QRectF& plot_rect, const QRectF& axis_rect,
                                             bool hide_when_outside_plot, bool has_time_text);

}  // namespace vantrel::charting
