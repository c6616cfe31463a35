/*
 * Turns the newest shown bar, the override, the ask state and the countdown into two horizontal
 * lines with their axis tags, and sizes the price axis to fit the texts. Setters normalise and
 * store their input, return early when nothing changed, and otherwise redraw. Policy functions
 * work out what to show, and the results are compared with stored signatures so that the plot
 * items are touched only on a change. build() has to run before the setters, the timer calls or
 * update(), since these use the items it creates. The one-second timer calls update() to move the
 * countdown on.
 */
#include "charting/native/chart_price_lines.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTimer>

#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_bars.h"
#include "charting/native/chart_look.h"
#include "charting/native/chart_render_gate.h"
#include "charting/native/chart_replay_controller.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_themes.h"
#include "charting/native/grid_policy.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/last_price_policy.h"
#include "charting/native/native_axes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/scene_rect_policy.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_price_lines_cpp {

QPen line_pen(const QColor& color, Qt::PenStyle style) {
  // A cosmetic pen keeps its width on screen whatever the view's zoom; otherwise the price and
  // time scales would stretch it.
  QPen pen(color, 0.8, style);
  pen.setCosmetic(true);
  return pen;
}

}  // namespace chart_price_lines_cpp

ChartPriceLines::ChartPriceLines(const ChartBars& bars, const ChartLook& look, const ChartScene& scene,
                                 const ChartReplayController& replay, ChartRenderGate& gate,
                                 const Clock& clock)
    : bars_(bars), look_(look), scene_(scene), replay_(replay), gate_(gate), clock_(clock) {}

void ChartPriceLines::build(NativeChartView* owner) {
  plot::PlotWidget* plot = scene_.plot();
  // This pen and the ask line's are placeholders. Both pen keys start empty, so the first visible
  // state sets the real pen.
  last_price_line_ = new plot::InfiniteLine(0.0, Qt::Horizontal, QPen(chart_theme("dark").accent, 1.0));
  last_price_line_->setZValue(206);
  last_price_line_->hide();
  plot->addItem(last_price_line_, true);
  last_price_overlay_ = new LastPriceOverlayItem(owner);
  plot->plotScene()->addItem(last_price_overlay_);
  ask_price_line_ = new plot::InfiniteLine(0.0, Qt::Horizontal, QPen(QColor("#ef5350"), 1.0));
  ask_price_line_->setZValue(205.8);
  ask_price_line_->hide();
  plot->addItem(ask_price_line_, true);
  ask_price_overlay_ = new LastPriceOverlayItem(owner, true);
  ask_price_overlay_->setZValue(214);
  plot->plotScene()->addItem(ask_price_overlay_);
  timer_ = new QTimer(owner);
  timer_->setInterval(1000);
  // The owner is the connection's context, so the callback is dropped once the owner is destroyed.
  QObject::connect(timer_, &QTimer::timeout, owner, [this] { update(); });
}

void ChartPriceLines::start_countdown() {
  timer_->start(1000);
}

void ChartPriceLines::stop_countdown() {
  timer_->stop();
}

std::optional<double> ChartPriceLines::override_price() const {
  // An override that is off, not finite or not positive gives no price, so callers never receive 0
  // as a market price.
  if (!override_enabled_ || !std::isfinite(override_price_) || override_price_ <= 0) return std::nullopt;
  return override_price_;
}

void ChartPriceLines::set_display_scale(double scale) {
  for (LastPriceOverlayItem* tag : {last_price_overlay_, ask_price_overlay_}) tag->set_display_scale(scale);
}

void ChartPriceLines::note_feed(const std::optional<Candle>& candle) {
  // Whole seconds, the unit of the countdown input: 12345678 ms becomes 12345.
  feed_wall_sec_ = clock_.wall_ms() / 1000;
  feed_bar_time_sec_ = candle ? candle->time : 0;
}

void ChartPriceLines::note_snapshot(const std::optional<Candle>& candle) {
  // Zero clears the arrival time left by an earlier feed bar, so a loaded bar does not inherit its
  // freshness.
  feed_wall_sec_ = 0;
  feed_bar_time_sec_ = candle ? candle->time : 0;
}

QString ChartPriceLines::countdown_text() const {
  // A replayed bar is history: it closes on no wall clock, paused or not.
  if (replay_.active()) return countdown_external_text_.trimmed();
  CountdownInput in;
  in.external_text = countdown_external_text_;
  // The newest shown bar sets the time, while the timeframe estimate below is given the times of
  // all bars. With no shown bar, newest_time keeps its default.
  if (bars_.shown().size() > 0) in.newest_time = bars_.shown().candle(bars_.shown().size() - 1).time;
  in.timeframe_seconds = last_price_timeframe_seconds(bars_.timeframe_seconds(), bars_.all().times());
  in.now_sec = clock_.wall_ms() / 1000;
  in.feed_wall_sec = feed_wall_sec_;
  in.feed_bar_time_sec = feed_bar_time_sec_;
  in.fresh_window_sec = feed_fresh_window_sec_;
  return last_price_countdown_text_plan(in);
}

void ChartPriceLines::set_countdown_text(const QString& text) {
  const QString t = text.trimmed();
  // Both sides are trimmed, so a change in outer spaces alone causes no redraw.
  if (t == countdown_external_text_) return;
  countdown_external_text_ = t;
  update();
}

void ChartPriceLines::set_override(bool enabled, std::optional<double> price, const QString& text,
                                   const QString& color) {
  // A missing, NaN or infinite price becomes 0, which also turns the override off on the next
  // line, even when enabled is true.
  const double p = price && std::isfinite(*price) ? *price : 0.0;
  const bool on = enabled && p > 0;
  const QString t = text.trimmed();
  QString c = color.trimmed();
  // An unreadable colour is stored as empty, so equal bad input compares as unchanged below.
  if (!QColor(c).isValid()) c.clear();
  // The tolerance absorbs rounding noise: 1.1 against 1.1 plus 1e-13 counts as the same price,
  // while a step of 0.00001 redraws.
  if (on == override_enabled_ && std::fabs(p - override_price_) <= 1e-12 && t == override_text_ &&
      c == override_color_)
    return;
  override_enabled_ = on;
  override_price_ = p;
  override_text_ = t;
  override_color_ = c;
  update();
  // The override text is one of the width samples, so the axis is measured after the new state is
  // stored, and the tag is placed last, once the axis may have changed width.
  update_right_axis_width();
  last_price_overlay_->sync_geometry();
}

void ChartPriceLines::clear_override() {
  set_override(false);
}

void ChartPriceLines::set_ask_line_state(bool enabled, std::optional<double> price, const QString& text,
                                         const QString& color) {
  const AskLineState previous{ask_enabled_, ask_price_, ask_text_, ask_color_};
  const auto plan = ask_price_line_state_plan(enabled, price, text, color, previous);
  // An empty plan leaves the stored state and the drawing as they are.
  if (!plan) return;
  ask_enabled_ = plan->enabled;
  ask_price_ = plan->price;
  ask_text_ = plan->text;
  ask_color_ = plan->color;
  update_ask();
  update_right_axis_width();
  ask_price_overlay_->sync_geometry();
}

void ChartPriceLines::clear_ask_line() {
  // The current colour is passed back in, so clearing the line does not ask for another one.
  set_ask_line_state(false, std::nullopt, QString(), ask_color_);
}

void ChartPriceLines::update() {
  // When the gate defers, nothing is drawn and the signatures stay untouched, so the next call
  // that gets through still sees the difference and paints it.
  if (gate_.defer()) return;
  if (bars_.shown().size() == 0) {
    // The signature keeps repeated timer ticks on an empty chart from hiding the items again. The
    // ask line does not depend on bars, so it is still updated.
    if (state_signature_ != "hidden") {
      state_signature_ = "hidden";
      last_price_line_->hide();
      last_price_overlay_->set_state({});
    }
    update_ask();
    return;
  }
  LastPriceLineInput in;
  in.newest = bars_.shown().candle(bars_.shown().size() - 1);
  in.axis_visible = scene_.plot()->plotItem()->isAxisVisible(plot::PlotItem::AxisSide::Right);
  in.up_color = look_.up_color().name(QColor::HexArgb);
  in.down_color = look_.down_color().name(QColor::HexArgb);
  in.text_color = look_.last_price_text_color();
  in.override_enabled = override_enabled_;
  in.override_price = override_price_;
  in.override_text = override_text_;
  in.override_color = override_color_;
  in.countdown_text = countdown_text();
  in.format_price = [this](double p) { return bars_.format_price(p); };
  const LastPriceLineState st = last_price_line_state_plan(in);
  if (!st.show) {
    // The reason is part of the signature, so a change of reason counts as a new state.
    const QString sig = "hidden|" + st.reason;
    if (sig != state_signature_) {
      state_signature_ = sig;
      last_price_line_->hide();
      last_price_overlay_->set_state({});
    }
    update_ask();
    return;
  }
  // Holds the values that the line and tag are drawn from; a value added to the tag has to be
  // added here too, or its change would not be painted. The 12 decimals keep small price steps
  // apart.
  const QString sig = QString("show|%1|%2|%3|%4|%5|%6")
                          .arg(st.price, 0, 'f', 12)
                          .arg(st.price_text, st.time_text)
                          .arg(st.line_color.rgba())
                          .arg(st.text_color.rgba())
                          .arg(st.axis_visible);
  if (sig != state_signature_) {
    state_signature_ = sig;
    const QString pen_key = QString("%1|0.8|dot").arg(st.line_color.rgba());
    // The pen has its own key because the countdown text can change each second while the colour
    // stays: the tag is then updated and the pen is left alone.
    if (pen_key != pen_key_) {
      last_price_line_->setPen(chart_price_lines_cpp::line_pen(st.line_color, Qt::DotLine));
      pen_key_ = pen_key;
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
  update_ask();
}

// Draws from the stored ask state alone and keeps its own signature, so a last-price change does
// not repaint an unchanged ask line.
void ChartPriceLines::update_ask() {
  const AskLineState state{ask_enabled_, ask_price_, ask_text_, ask_color_};
  const AskLineDisplay d = ask_price_line_display_plan(state, look_.last_price_text_color());
  const QString sig = QString("%1|%2|%3|%4")
                          .arg(d.show)
                          .arg(d.price.value_or(0.0), 0, 'f', 12)
                          .arg(d.line_color.rgba())
                          .arg(d.text_color.rgba());
  if (sig == ask_display_signature_) return;
  ask_display_signature_ = sig;
  if (d.show) {
    const QString pen_key = QString("%1|0.8|dash").arg(d.line_color.rgba());
    if (pen_key != ask_pen_key_) {
      ask_price_line_->setPen(chart_price_lines_cpp::line_pen(d.line_color, Qt::DashLine));
      ask_pen_key_ = pen_key;
    }
    // Dereferencing the price relies on the display plan giving one whenever show is true.
    ask_price_line_->setValue(*d.price);
    ask_price_line_->show();
  } else {
    ask_price_line_->hide();
  }
  // The ask line has no axis tag.
  ask_price_overlay_->set_state({});
}

// Measures the texts the axis may have to hold: the newest close, the override and both ends of
// the visible price range.
void ChartPriceLines::update_right_axis_width(bool force) {
  QStringList samples;
  if (bars_.shown().size() > 0)
    samples.append(bars_.format_price(bars_.shown().candle(bars_.shown().size() - 1).close));
  if (override_enabled_ && override_price_ > 0) {
    const QString t = override_text_.trimmed();
    // A custom text stands in for the price: with the text "Entry" that word is measured, and with
    // no text the formatted price is.
    samples.append(t.isEmpty() ? bars_.format_price(override_price_) : t);
  }
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  // Index 1 is the vertical range. Ends that are not finite are left out, so they cannot add a
  // meaningless text to the samples.
  if (std::isfinite(r[1][0]) && std::isfinite(r[1][1])) {
    samples.append(bars_.format_price(r[1][0]));
    samples.append(bars_.format_price(r[1][1]));
  }
  if (samples.isEmpty()) samples.append(bars_.format_price(0));
  const QFont font =
      scene_.price_axis()->hasTickFont() ? scene_.price_axis()->tickFont() : QApplication::font();
  const QFontMetricsF fm(font);
  double text_width = 0;
  for (const QString& s : samples) text_width = std::max(text_width, fm.horizontalAdvance(s));
  // The tag may need more room than the tick texts, so its minimum goes into the plan as well. It
  // counts as 0 before build() has created the tag.
  const double overlay_min = last_price_overlay_ ? last_price_overlay_->minimum_axis_width() : 0.0;
  const QString font_sig =
      QString("%1|%2|%3").arg(font.family()).arg(int(font.pointSizeF())).arg(font.weight());
  // Without the old signature the plan has nothing to match, which is how a forced call measures
  // afresh.
  if (force) right_axis_width_signature_.clear();
  const RightAxisWidthPlan plan =
      right_axis_width_plan(samples, text_width, overlay_min, font_sig, right_axis_width_signature_);
  if (!plan.update) return;
  // A width or offset that is not positive falls back to a fixed value, so the axis cannot
  // collapse.
  scene_.price_axis()->setWidth(plan.axis_width > 0 ? plan.axis_width : 52);
  scene_.price_axis()->setTickTextOffset(plan.tick_text_offset > 0 ? plan.tick_text_offset : 4);
  right_axis_width_signature_ = plan.signature;
}

void ChartPriceLines::sync_geometry() {
  for (LastPriceOverlayItem* tag : {last_price_overlay_, ask_price_overlay_})
    if (tag) tag->sync_geometry();
}

}  // namespace vantrel::charting
