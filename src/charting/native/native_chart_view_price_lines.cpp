// The chart view's last-price and ask-price lines and its price texts.
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/last_price_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace native_chart_view_price_lines_cpp {

// Draws the last price with its axis tag, and separately an ask line, from the newest shown bar,
// the overrides and the feed state. The setters clean and store their input, then call an update
// method, which asks a plan function what to show and touches the plot items just when a signature
// string has changed. Refreshing the last price also refreshes the ask line, unless rendering is
// suspended. The countdown reads the feed times noted as bars arrive. Pens are cosmetic, so their
// width doesn't scale with the zoom.
QPen line_pen(const QColor& color, Qt::PenStyle style) {
  QPen pen(color, 0.8, style);
  pen.setCosmetic(true);
  return pen;
}

}  // namespace native_chart_view_price_lines_cpp

namespace ncvpl = native_chart_view_price_lines_cpp;

// Stamps the feed with the wall clock in whole seconds; a bar time of 0 stands for no candle.
void NativeChartView::_note_last_price_feed_state(const std::optional<Candle>& candle) {
  last_price_feed_wall_sec_ = clock_.wall_ms() / 1000;
  last_price_feed_bar_time_sec_ = candle ? candle->time : 0;
}

// A snapshot is not a live tick, so the wall time goes back to 0 and the countdown gets no arrival
// time from it.
void NativeChartView::_note_last_price_snapshot_state(const std::optional<Candle>& candle) {
  last_price_feed_wall_sec_ = 0;
  last_price_feed_bar_time_sec_ = candle ? candle->time : 0;
}

QString NativeChartView::_last_price_countdown_text() const {
  // A replayed bar is history: it closes on no wall clock, paused or not.
  if (replay_.active()) return last_price_countdown_external_text_.trimmed();
  CountdownInput in;
  in.external_text = last_price_countdown_external_text_;
  // With no shown bars, newest_time keeps its default.
  if (bars_.shown().size() > 0) in.newest_time = bars_.shown().candle(bars_.shown().size() - 1).time;
  // The timeframe is worked out with the times of all loaded bars, while the newest time comes
  // from the shown ones.
  in.timeframe_seconds = last_price_timeframe_seconds(bars_.timeframe_seconds(), bars_.all().times());
  in.now_sec = clock_.wall_ms() / 1000;
  in.feed_wall_sec = last_price_feed_wall_sec_;
  in.feed_bar_time_sec = last_price_feed_bar_time_sec_;
  in.fresh_window_sec = last_price_feed_fresh_window_sec_;
  return last_price_countdown_text_plan(in);
}

void NativeChartView::set_last_price_countdown_text(const QString& text) {
  const QString t = text.trimmed();
  // The comparison is on trimmed text, so a change in outer spaces causes no redraw.
  if (t == last_price_countdown_external_text_) return;
  last_price_countdown_external_text_ = t;
  _update_last_price_line();
}

void NativeChartView::set_last_price_line_override(bool enabled, std::optional<double> price,
                                                   const QString& text, const QString& color) {
  // A missing, NaN or infinite price becomes 0, and the override needs a price above 0: enabled
  // with NaN is stored as off.
  const double p = price && std::isfinite(*price) ? *price : 0.0;
  const bool on = enabled && p > 0;
  const QString t = text.trimmed();
  QString c = color.trimmed();
  // A colour that Qt can't parse is stored as empty. Cleaning comes before the comparison below,
  // so repeated bad input counts as unchanged.
  if (!QColor(c).isValid()) c.clear();
  if (on == last_price_line_override_enabled_ && std::fabs(p - last_price_line_override_price_) <= 1e-12 &&
      t == last_price_line_override_text_ && c == last_price_line_override_color_)
    return;
  last_price_line_override_enabled_ = on;
  last_price_line_override_price_ = p;
  last_price_line_override_text_ = t;
  last_price_line_override_color_ = c;
  _update_last_price_line();
  _update_right_axis_width();
  last_price_overlay_->sync_geometry();
}

void NativeChartView::clear_last_price_line_override() {
  set_last_price_line_override(false);
}

void NativeChartView::set_ask_price_line_state(bool enabled, std::optional<double> price, const QString& text,
                                               const QString& color) {
  const AskLineState previous{ask_price_line_enabled_, ask_price_line_price_, ask_price_line_text_,
                              ask_price_line_color_};
  const auto plan = ask_price_line_state_plan(enabled, price, text, color, previous);
  // No plan means nothing to change, so the stored state stays and nothing is redrawn.
  if (!plan) return;
  ask_price_line_enabled_ = plan->enabled;
  ask_price_line_price_ = plan->price;
  ask_price_line_text_ = plan->text;
  ask_price_line_color_ = plan->color;
  _update_ask_price_line();
  _update_right_axis_width();
  ask_price_overlay_->sync_geometry();
}

void NativeChartView::clear_ask_price_line() {
  // Hands back the stored colour, so that clearing doesn't ask for a different one.
  set_ask_price_line_state(false, std::nullopt, QString(), ask_price_line_color_);
}

void NativeChartView::_update_last_price_line() {
  // Leaves before any signature is touched, so the first call after the suspension still sees the
  // difference and draws it.
  if (_defer_render_while_suspended()) return;
  if (bars_.shown().size() == 0) {
    if (last_price_state_signature_ != "hidden") {
      last_price_state_signature_ = "hidden";
      last_price_line_->hide();
      last_price_overlay_->set_state({});
    }
    // The ask line has its own signature and must be refreshed even when the last-price line is
    // hidden or unchanged.
    _update_ask_price_line();
    return;
  }
  LastPriceLineInput in;
  in.newest = bars_.shown().candle(bars_.shown().size() - 1);
  in.axis_visible = price_scale_visible();
  in.up_color = look_.up_color().name(QColor::HexArgb);
  in.down_color = look_.down_color().name(QColor::HexArgb);
  in.text_color = look_.last_price_text_color();
  in.override_enabled = last_price_line_override_enabled_;
  in.override_price = last_price_line_override_price_;
  in.override_text = last_price_line_override_text_;
  in.override_color = last_price_line_override_color_;
  in.countdown_text = _last_price_countdown_text();
  in.format_price = [this](double p) { return bars_.format_price(p); };
  const LastPriceLineState st = last_price_line_state_plan(in);
  if (!st.show) {
    const QString sig = "hidden|" + st.reason;
    if (sig != last_price_state_signature_) {
      last_price_state_signature_ = sig;
      last_price_line_->hide();
      last_price_overlay_->set_state({});
    }
    _update_ask_price_line();
    return;
  }
  // Holds every value passed to the line and its tag below. A new displayed value must be added
  // here too, or a change in it alone would not be drawn.
  const QString sig = QString("show|%1|%2|%3|%4|%5|%6")
                          .arg(st.price, 0, 'f', 12)
                          .arg(st.price_text, st.time_text)
                          .arg(st.line_color.rgba())
                          .arg(st.text_color.rgba())
                          .arg(st.axis_visible);
  if (sig != last_price_state_signature_) {
    last_price_state_signature_ = sig;
    // The pen has its own key because the price moves far more often than the colour. Its width
    // and style repeat those used for the pen and have to change with them.
    const QString pen_key = QString("%1|0.8|dot").arg(st.line_color.rgba());
    if (pen_key != last_price_pen_key_) {
      last_price_line_->setPen(ncvpl::line_pen(st.line_color, Qt::DotLine));
      last_price_pen_key_ = pen_key;
    }
    last_price_line_->setValue(st.price);
    last_price_line_->show();
    LastPriceOverlayItem::State tag;
    tag.price = st.price;
    tag.price_text = st.price_text;
    tag.time_text = st.time_text;
    tag.line_color = tag.fill_color = st.line_color;
    tag.text_color = st.text_color;
    tag.visible = st.axis_visible;
    last_price_overlay_->set_state(tag);
  }
  _update_ask_price_line();
}

void NativeChartView::_update_ask_price_line() {
  const AskLineState state{ask_price_line_enabled_, ask_price_line_price_, ask_price_line_text_,
                           ask_price_line_color_};
  const AskLineDisplay d = ask_price_line_display_plan(state, look_.last_price_text_color());
  // The ask text is left out, since nothing drawn here uses it; a missing price counts as 0.
  const QString sig = QString("%1|%2|%3|%4")
                          .arg(d.show)
                          .arg(d.price.value_or(0.0), 0, 'f', 12)
                          .arg(d.line_color.rgba())
                          .arg(d.text_color.rgba());
  if (sig == ask_price_display_signature_) return;
  ask_price_display_signature_ = sig;
  if (d.show) {
    const QString pen_key = QString("%1|0.8|dash").arg(d.line_color.rgba());
    if (pen_key != ask_price_pen_key_) {
      ask_price_line_->setPen(ncvpl::line_pen(d.line_color, Qt::DashLine));
      ask_price_pen_key_ = pen_key;
    }
    // Relies on the plan giving a price whenever it sets show.
    ask_price_line_->setValue(*d.price);
    ask_price_line_->show();
  } else {
    ask_price_line_->hide();
  }
  // The ask line has no axis tag.
  ask_price_overlay_->set_state({});
}

}  // namespace vantrel::charting
