#include "charting/native/last_price_policy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel::charting {
namespace last_price_policy_cpp {

QString two(long long v) {
  return QString::number(v).rightJustified(2, '0');
}

bool valid_color(const QString& text) {
  return QColor(text.trimmed()).isValid();
}

}  // namespace last_price_policy_cpp

namespace lpp = last_price_policy_cpp;

long long last_price_timeframe_seconds(double configured, std::span<const qint64> times) {
  if (std::isfinite(configured)) {
    const long long t = std::llround(configured);
    if (t > 0) return t;
  }
  if (times.size() < 3) return 0;
  std::vector<qint64> steps;
  const std::size_t first = times.size() > 11 ? times.size() - 11 : 0;
  for (std::size_t i = first + 1; i < times.size(); ++i)
    if (times[i] - times[i - 1] >= 30) steps.push_back(times[i] - times[i - 1]);
  if (steps.empty()) return 0;
  std::sort(steps.begin(), steps.end());
  return steps[steps.size() / 2];
}

QString format_last_price_remaining_time(long long seconds, bool show_hours) {
  long long total = std::max(0LL, seconds);
  if (!show_hours) total %= 3600;
  const long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  if (show_hours && h > 0) return lpp::two(h) + ":" + lpp::two(m) + ":" + lpp::two(s);
  return lpp::two(m) + ":" + lpp::two(s);
}

QString last_price_countdown_text_plan(const CountdownInput& in) {
  const QString external = in.external_text.trimmed();
  if (!external.isEmpty()) return external;
  const long long tf = in.timeframe_seconds;
  if (!in.newest_time || tf <= 0) return {};
  const qint64 now = in.now_sec;
  const qint64 wall = in.feed_wall_sec ? in.feed_wall_sec : now;
  const long long fresh = std::clamp<long long>(in.fresh_window_sec ? in.fresh_window_sec : 5, 2, 6);
  const qint64 last = in.feed_bar_time_sec ? in.feed_bar_time_sec : *in.newest_time;
  if (last <= 0) return {};
  qint64 close = last + tf;
  qint64 remaining = close - now;
  const qint64 feed_age = std::max<qint64>(0, now - wall);
  if (remaining > 0) {
    if (feed_age > fresh) return {};
  } else {
    // The bar should have closed: roll over only while the feed was live at the close.
    if (std::max<qint64>(0, close - wall) > fresh + 1 || now > close + fresh) return {};
    const qint64 overdue = std::max<qint64>(0, now - close);
    close += (overdue / tf + 1) * tf;
    remaining = close - now;
  }
  if (remaining <= 0) return {};
  return format_last_price_remaining_time(remaining, tf >= 3600);
}

LastPriceLineState last_price_line_state_plan(const LastPriceLineInput& in) {
  LastPriceLineState st;
  if (!in.newest) {
    st.reason = "no_candles";
    return st;
  }
  const Candle& c = *in.newest;
  if (!std::isfinite(c.open) || !std::isfinite(c.close)) {
    st.reason = "invalid_candle";
    return st;
  }
  const QString direction = c.close >= c.open ? in.up_color : in.down_color;
  st.text_color = lpp::valid_color(in.text_color) ? QColor(in.text_color.trimmed()) : QColor("#ffffff");
  const auto fmt = [&](double p) { return in.format_price ? in.format_price(p) : QString::number(p); };
  st.price = c.close;
  st.price_text = fmt(c.close);
  QString color = direction;
  if (in.override_enabled && in.override_price > 0) {
    st.price = in.override_price;
    const QString t = in.override_text.trimmed();
    st.price_text = t.isEmpty() ? fmt(in.override_price) : t;
    if (lpp::valid_color(in.override_color)) color = in.override_color.trimmed();
  }
  st.show = true;
  st.time_text = in.countdown_text;
  st.line_color = st.fill_color =
      QColor(color.trimmed()).isValid() ? QColor(color.trimmed()) : QColor("#ffffff");
  st.axis_visible = in.axis_visible;
  return st;
}

std::optional<AskLineState> ask_price_line_state_plan(bool enabled, std::optional<double> price,
                                                      const QString& text, const QString& color,
                                                      const AskLineState& previous) {
  AskLineState st;
  st.price = price && std::isfinite(*price) ? *price : 0.0;
  st.enabled = enabled && st.price > 0;
  st.text = text.trimmed();
  QString c = color.trimmed();
  if (c.isEmpty()) c = previous.color.trimmed();
  if (c.isEmpty()) c = DEFAULT_ASK_LINE_COLOR;
  if (!lpp::valid_color(c)) c = DEFAULT_ASK_LINE_COLOR;
  st.color = c;
  if (st.enabled == previous.enabled && std::fabs(st.price - previous.price) <= 1e-12 &&
      st.text == previous.text && st.color == previous.color)
    return std::nullopt;
  return st;
}

AskLineDisplay ask_price_line_display_plan(const AskLineState& state, const QString& text_color) {
  AskLineDisplay d;
  d.text_color = lpp::valid_color(text_color) ? QColor(text_color.trimmed()) : QColor("#ffffff");
  if (!state.enabled || state.price <= 0) {
    d.line_color = QColor(DISABLED_ASK_LINE_COLOR);
    return d;
  }
  d.show = true;
  d.price = state.price;
  const QString c = state.color.trimmed();
  d.line_color = !c.isEmpty() && lpp::valid_color(c) ? QColor(c) : QColor(DEFAULT_ASK_LINE_COLOR);
  return d;
}

TagGeometry last_price_overlay_geometry_plan(bool visible, std::optional<double> scene_y, const QRectF& plot,
                                             const QRectF& axis, bool hide_when_outside_plot,
                                             bool has_time_text) {
  TagGeometry g;
  if (!visible) return g.reason = "not_visible", g;
  if (!scene_y) return g.reason = "missing_scene_y", g;
  if (plot.width() == 0 || plot.height() == 0) return g.reason = "missing_plot_rect", g;
  if (!(axis.width() > 0 && axis.height() > 0)) return g.reason = "invalid_axis_rect", g;
  const double y = *scene_y;
  if (hide_when_outside_plot && (y < plot.top() - 0.5 || y > plot.bottom() + 0.5))
    return g.reason = "outside_plot", g;
  const double height = has_time_text ? 34 : 18;
  const double top = std::max(plot.top(), std::min(y - height / 2, plot.bottom() - height));
  g.label = QRectF(axis.left(), top, axis.width(), height);
  g.line_left = plot.right();
  g.line_right = axis.left();
  g.line_y = top + height / 2;
  const double left = std::min(plot.right(), axis.left());
  g.bounds = QRectF(left, std::min(top, g.line_y - 2), std::max(1.0, g.label.right() - plot.right()),
                    std::max(height, 4.0))
                 .adjusted(-2, -2, 2, 2);
  g.show = true;
  return g;
}

}  // namespace vantrel::charting
