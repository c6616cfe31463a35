// The chart panel's side of the live feed: which packets are its own, what
// the status line shows for them, the status toast, the reload guard and the
// candle-close countdown label.
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_live_status.h"
#include "ui/chart_panel/price_scale_toggle.h"

namespace vantrel {
namespace chart_panel_live_feed_cpp {

// The label ignores mouse events, so clicks and drags over the badge reach the chart below. Plain
// text format shows markup in a text literally instead of rendering it. The name has to match the
// one passed to apply_chart_status_badge_theme, whose style sheet selects the label by it.
QLabel* make_badge(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  label->setAttribute(Qt::WA_StyledBackground, true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace chart_panel_live_feed_cpp

// Has to run before the status, toast and countdown methods, many of which use these widgets and
// timers without a null check. Each object gets overlay_, this panel or one of the new widgets as
// parent, so Qt deletes them with their parent.
void ChartPanel::_build_live_status_widgets() {
  live_status_ = new ChartPanelLiveStatus(overlay_);
  candle_close_label_ = chart_panel_live_feed_cpp::make_badge(overlay_, "candleCloseStatus");
  candle_close_timer_ = new QTimer(this);
  // Single shot: a refresh that shows a reading arms the next one, so the countdown stops ticking
  // by itself once a refresh takes another path.
  candle_close_timer_->setSingleShot(true);
  connect(candle_close_timer_, &QTimer::timeout, this, &ChartPanel::_refresh_candle_close_status_countdown);

  gateway_monitor_label_ = new QLabel(overlay_);
  gateway_monitor_label_->setObjectName(QStringLiteral("brokerGatewayMonitor"));
  gateway_monitor_label_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  gateway_monitor_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  gateway_monitor_label_->setWordWrap(false);
  gateway_monitor_label_->setTextInteractionFlags(Qt::NoTextInteraction);
  auto* monitor_opacity = new QGraphicsOpacityEffect(gateway_monitor_label_);
  monitor_opacity->setOpacity(0.66);
  gateway_monitor_label_->setGraphicsEffect(monitor_opacity);
  gateway_monitor_label_->hide();

  status_toast_ = new QWidget(overlay_);
  status_toast_->setObjectName(QStringLiteral("chartStatusToast"));
  status_toast_->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QHBoxLayout(status_toast_);
  layout->setContentsMargins(10, 7, 10, 7);
  layout->setSpacing(8);
  status_toast_close_ = new QToolButton(status_toast_);
  status_toast_close_->setObjectName(QStringLiteral("chartStatusToastClose"));
  status_toast_close_->setText(QStringLiteral("×"));
  status_toast_close_->setCursor(Qt::PointingHandCursor);
  status_toast_close_->setAutoRaise(true);
  status_toast_close_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(status_toast_close_, 0, Qt::AlignVCenter);
  status_toast_label_ = new QLabel(status_toast_);
  status_toast_label_->setObjectName(QStringLiteral("chartStatusToastLabel"));
  status_toast_label_->setWordWrap(true);
  status_toast_label_->setTextFormat(Qt::PlainText);  // messages may quote peers
  status_toast_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(status_toast_label_, 1);
  // The fades animate the opacity property of this effect. It starts at 0 with the toast hidden,
  // which is the same state hide_status_toast leaves behind.
  status_toast_opacity_ = new QGraphicsOpacityEffect(status_toast_);
  status_toast_opacity_->setOpacity(0.0);
  status_toast_->setGraphicsEffect(status_toast_opacity_);
  status_toast_->hide();
  status_toast_timer_ = new QTimer(this);
  status_toast_timer_->setSingleShot(true);
  // Timeout and close button share one path, so a click during the wait also stops the timer and
  // the toast fades out just once.
  connect(status_toast_timer_, &QTimer::timeout, this, [this] { hide_status_toast(true); });
  connect(status_toast_close_, &QToolButton::clicked, this, [this] { hide_status_toast(true); });
}

// A blank argument falls back to the panel's own value, and a timeframe that is blank in both
// places becomes M1, so the prefix always gets a timeframe.
QString ChartPanel::_live_prefix(const QString& symbol, const QString& timeframe) const {
  const QString s = symbol.trimmed().isEmpty() ? this->symbol() : symbol;
  QString tf = timeframe.trimmed().isEmpty() ? this->timeframe() : timeframe;
  if (tf.trimmed().isEmpty()) tf = QStringLiteral("M1");
  return live_feed_texts::prefix(s, tf);
}

// A blank value on either side counts as a match, so a packet that names no symbol or timeframe is
// taken as the panel's own. With the panel on M5, " m5 " and "" pass while "M1" is refused.
bool ChartPanel::_live_feed_packet_matches_panel(const QString& symbol, const QString& timeframe) const {
  const QString packet = live_feed_texts::normalize_symbol(symbol);
  const QString own = live_feed_texts::normalize_symbol(this->symbol());
  if (!packet.isEmpty() && !own.isEmpty() && packet != own) return false;
  const QString ptf = timeframe.trimmed().toUpper();
  const QString otf = this->timeframe().trimmed().toUpper();
  return ptf.isEmpty() || otf.isEmpty() || ptf == otf;
}

// The new state goes in first, because the styling, text and placement after it read from
// live_status_. The running countdown is dropped as well, since it belonged to the feed before the
// reset.
void ChartPanel::reset_live_feed_status(const QString& symbol, const QString& timeframe, bool accept_live,
                                        const QString& message) {
  live_status_->reset(_live_prefix(symbol, timeframe), accept_live, message);
  _clear_candle_close_status();
  _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _refresh_candle_close_status_text();
  _position_live_feed_status();
  if (!defer_view_) ensure_chart_body();
}

// Passes accept_live as true, which also keeps the message from counting as a load text; a chart
// still without bars can therefore show the line's state over it.
void ChartPanel::arm_live_feed(const QString& symbol, const QString& timeframe) {
  reset_live_feed_status(symbol, timeframe, true, QStringLiteral("waiting for first live pack..."));
}

// Stores the texts of the bar and then reports a green line. That second call adds the state dot,
// restyles if the kind changed, places the badge and refreshes the countdown, so none of it is
// repeated here. After an error or a reset with accept_live false, bars are dropped until the feed
// is armed again.
void ChartPanel::set_live_feed_status(const QString& symbol, const QString& timeframe, const Bar& bar) {
  if (!_live_feed_packet_matches_panel(symbol, timeframe) || !live_status_->accepts_packets()) return;
  const QString s = (symbol.trimmed().isEmpty() ? this->symbol() : symbol).trimmed().toUpper();
  QString tf = (timeframe.trimmed().isEmpty() ? this->timeframe() : timeframe).trimmed().toUpper();
  if (tf.isEmpty()) tf = QStringLiteral("M1");
  live_status_->show_bar(live_feed_texts::live_bar_texts(s, tf, bar));
  candle_close_force_hidden_ = false;
  set_global_live_line_state(QStringLiteral("green"), s, tf);
}

void ChartPanel::set_global_live_line_state(const QString& state, const QString& symbol,
                                            const QString& timeframe) {
  if (!_live_feed_packet_matches_panel(symbol, timeframe)) return;
  // A chart without bars whose load said why (in progress, failed, given up):
  // the line's state says nothing about that load, and the text stays until
  // bars or the next status of the load replace it. A chart that only waits
  // for live data still shows the line's state.
  if (live_status_->shows_load_text() && (!view_ || view_->bars().shown_count() == 0)) return;
  // The returned state is normalized: whatever is not green or yellow comes back as red, so an
  // unknown state also hides the countdown.
  const QString s = live_status_->show_line_state(state, _live_prefix(symbol, timeframe));
  candle_close_force_hidden_ = s == QLatin1String("red");
  // Every pack reports the line's state: the badges are styled again only
  // when it changes their kind (a theme or scale change styles them itself).
  if (live_status_->kind() != styled_live_status_kind_) _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _position_live_feed_status();
  // A red line cannot vouch for the bar's close, so the countdown is cleared rather than just
  // hidden. Green and yellow keep it running.
  if (s == QLatin1String("red")) {
    _clear_candle_close_status();
  } else {
    _refresh_candle_close_status_countdown();
  }
}

// Unlike the line state, an error is not matched against the panel's symbol and timeframe; they
// only go into the prefix. show_error also stops the acceptance of packets, so bars arriving later
// do not overwrite the message until the next reset that accepts live data.
void ChartPanel::set_live_feed_error(const QString& message, const QString& symbol,
                                     const QString& timeframe) {
  live_status_->show_error(_live_prefix(symbol, timeframe), message);
  _clear_candle_close_status();
  _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _refresh_candle_close_status_text();
  _position_live_feed_status();
}

// Only the first replay bar restyles the badge and refreshes the countdown, which blanks the
// countdown and stops its timer. Later bars change just the text and the placement, which keeps
// stepping through a replay cheap.
void ChartPanel::show_replay_bar_status(const Bar& bar) {
  const bool entering = !live_status_->shows_replay();
  QString tf = timeframe().trimmed().toUpper();
  if (tf.isEmpty()) tf = QStringLiteral("M1");
  live_status_->show_replay_bar(live_feed_texts::replay_bar_texts(symbol().trimmed().toUpper(), tf, bar));
  if (entering) {
    _apply_live_feed_status_theme();
    _refresh_candle_close_status_countdown();
  }
  _position_live_feed_status();
}

// Does nothing outside a replay, so it may be called at any time after the widgets exist. The
// countdown refresh comes last: it has to see shows_replay() as false to resume from the anchor
// kept during the replay.
void ChartPanel::end_replay_bar_status() {
  if (!live_status_->shows_replay()) return;
  live_status_->end_replay();
  _apply_live_feed_status_theme();
  _position_live_feed_status();
  _refresh_candle_close_status_countdown();
}

bool ChartPanel::shows_replay_bar_status() const {
  return live_status_->shows_replay();
}

bool ChartPanel::accepts_live_feed_packets() const {
  return live_status_->accepts_packets();
}

QString ChartPanel::live_feed_status_text() const {
  return live_status_->full_text();
}

QString ChartPanel::live_feed_status_rich_text() const {
  return live_status_->rich_text();
}

QString ChartPanel::live_feed_status_kind() const {
  return live_status_->kind();
}

void ChartPanel::_refresh_live_feed_status_text() {
  if (live_status_) live_status_->refresh_text();
}

// Any mode other than "light", in whatever case, is styled as dark. The kind just styled is
// remembered so that set_global_live_line_state can skip the restyling while packets keep
// reporting the same kind.
void ChartPanel::_apply_live_feed_status_theme() {
  const bool light = to_qstring(trim(settings_theme_mode_())).toLower() == QLatin1String("light");
  if (live_status_) {
    live_status_->apply_theme(light, scale_);
    styled_live_status_kind_ = live_status_->kind();
  }
  // The countdown badge takes the spread's scale only while a spread is part of its text; the same
  // condition decides in the countdown refresh whether the spread is appended.
  const bool spread = real_server_spread_visible_ && !real_server_spread_text_.isEmpty();
  apply_chart_status_badge_theme(candle_close_label_, candle_close_status_kind_, "candleCloseStatus", light,
                                 spread ? "spreadPanelScale" : "ohlcvPanelScale", scale_);
}

// The target is stored trimmed and in upper case, with blanks filled from the panel and then M1.
// It is also overwritten when in_progress is false, so the target describes the last call, not
// just a running reload.
void ChartPanel::set_reload_in_progress(bool in_progress, const QString& symbol, const QString& timeframe) {
  reload_in_progress_ = in_progress;
  reload_target_symbol_ = (symbol.trimmed().isEmpty() ? this->symbol() : symbol).trimmed().toUpper();
  QString tf = (timeframe.trimmed().isEmpty() ? this->timeframe() : timeframe).trimmed().toUpper();
  reload_target_timeframe_ = tf.isEmpty() ? QStringLiteral("M1") : tf;
  header_bar_->set_reload_in_progress(in_progress);
}

// Before the first set_reload_in_progress the stored timeframe may still be empty; M1 stands in
// for it, while an empty symbol is returned as it is.
std::pair<QString, QString> ChartPanel::reload_target() const {
  return {reload_target_symbol_.toUpper(),
          reload_target_timeframe_.isEmpty() ? QStringLiteral("M1") : reload_target_timeframe_.toUpper()};
}

// A blank message is ignored and leaves a toast already on screen alone. A blank kind reuses the
// previous one; "success", "ok" and "info" become success and everything else, such as "warning",
// becomes error.
void ChartPanel::show_status_toast(const QString& message, int duration_ms, const QString& kind) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return;
  QString k = (kind.trimmed().isEmpty() ? status_toast_kind_ : kind).trimmed().toLower();
  k = k == QLatin1String("success") || k == QLatin1String("ok") || k == QLatin1String("info")
          ? QStringLiteral("success")
          : QStringLiteral("error");
  status_toast_kind_ = k;
  // The old timer and fade must stop before the new text appears. A fade-out left running would
  // end by hiding the new toast, and an old timer would cut its time short.
  status_toast_timer_->stop();
  status_toast_remaining_ms_ = 0;
  if (status_toast_anim_) status_toast_anim_->stop();
  status_toast_label_->setText(text);
  // Theme before position: font size and margins from the style change the size hint from which
  // the toast's geometry is computed.
  _apply_status_toast_theme();
  _position_status_toast();
  status_toast_->show();
  status_toast_->raise();
  auto* fade = new QPropertyAnimation(status_toast_opacity_, "opacity", this);
  fade->setDuration(140);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  status_toast_anim_ = fade;
  // DeleteWhenStopped frees the animation as soon as it ends or is stopped, so a plain pointer to
  // it must not be used after that.
  fade->start(QAbstractAnimation::DeleteWhenStopped);
  // Zero or a negative duration means 10 seconds, and anything shorter than a second is raised to
  // one: 0 gives 10000, 200 gives 1000, 2500 stays 2500. The time includes the 140 ms fade-in.
  status_toast_timer_->start(std::max(1000, duration_ms <= 0 ? 10000 : duration_ms));
}

// Also stops a running fade-in, so the two animations never drive the same opacity at once.
// Without animation the toast is gone on return; with it, the widget stays visible until the fade
// has finished.
void ChartPanel::hide_status_toast(bool animated) {
  status_toast_timer_->stop();
  status_toast_remaining_ms_ = 0;
  if (status_toast_anim_) status_toast_anim_->stop();
  if (!animated) {
    status_toast_opacity_->setOpacity(0.0);
    status_toast_->hide();
    return;
  }
  auto* fade = new QPropertyAnimation(status_toast_opacity_, "opacity", this);
  fade->setDuration(130);
  // Starts from the current opacity, so a toast closed halfway through its fade-in does not flash
  // to full strength first.
  fade->setStartValue(status_toast_opacity_->opacity());
  fade->setEndValue(0.0);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  // Stopping the fade early does not emit finished, which is why show_status_toast can interrupt a
  // fade-out without the toast being hidden afterwards.
  connect(fade, &QPropertyAnimation::finished, status_toast_, [this] {
    status_toast_->hide();
    status_toast_opacity_->setOpacity(0.0);
  });
  status_toast_anim_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Picks one of four color sets by kind and theme. Called for each toast shown, since both the kind
// and the scale may differ from the last one.
void ChartPanel::_apply_status_toast_theme() {
  const bool light = theme_mode_ == QLatin1String("light");
  const bool success = status_toast_kind_ == QLatin1String("success");
  struct Colors {
    const char *bg, *border, *text, *close, *hover, *pressed;
  };
  const Colors c =
      success
          ? (light ? Colors{"rgba(240,253,250,248)", "rgba(13,148,136,0.34)", "#0F766E",
                            "rgba(13,148,136,0.10)", "rgba(13,148,136,0.17)", "rgba(13,148,136,0.24)"}
                   : Colors{"rgba(6,12,18,238)", "rgba(125,211,252,0.48)", "#7DD3FC",
                            "rgba(125,211,252,0.14)", "rgba(125,211,252,0.22)", "rgba(125,211,252,0.30)"})
          : (light ? Colors{"rgba(254,242,242,248)", "rgba(220,38,38,0.32)", "#B91C1C",
                            "rgba(220,38,38,0.10)", "rgba(220,38,38,0.17)", "rgba(220,38,38,0.24)"}
                   : Colors{"rgba(7,10,14,238)", "rgba(248,113,113,0.45)", "#FF6B6B",
                            "rgba(248,113,113,0.14)", "rgba(248,113,113,0.22)", "rgba(248,113,113,0.30)"});
  const char* key = "chartNotificationScale";
  // The arg calls fill the lowest remaining placeholder, so their order has to follow %1 to %9. %4
  // appears twice and gives the label and the close button the same color. The hover and pressed
  // rules are a string of their own and count from %1 again.
  theming::set_style_sheet(
      status_toast_,
      QStringLiteral(
          "QWidget#chartStatusToast { background: %1; border: 1px solid %2; border-radius: %3px; }"
          "QLabel#chartStatusToastLabel { color: %4; font-weight: 800; font-size: %5px; line-height: 1.2; }"
          "QToolButton#chartStatusToastClose { color: %4; font-weight: 900; font-size: %6px; border: none;"
          " border-radius: %7px; background: %8; padding: 0px %9px; }")
              .arg(QString::fromLatin1(c.bg), QString::fromLatin1(c.border))
              .arg(chart_scaled_px(key, 12, 8, 20))
              .arg(QString::fromLatin1(c.text))
              .arg(chart_scaled_px(key, 12, 9, 20))
              .arg(chart_scaled_px(key, 14, 10, 22))
              .arg(chart_scaled_px(key, 8, 5, 14))
              .arg(QString::fromLatin1(c.close))
              .arg(chart_scaled_px(key, 4, 2, 9)) +
          QStringLiteral("QToolButton#chartStatusToastClose:hover { background: %1; }"
                         "QToolButton#chartStatusToastClose:pressed { background: %2; }")
              .arg(QString::fromLatin1(c.hover), QString::fromLatin1(c.pressed)));
  // Replaces the fixed margins and spacing set when the toast was built with scaled ones.
  if (QLayout* layout = status_toast_->layout()) {
    const int lr = chart_scaled_px(key, 10, 6, 18), tb = chart_scaled_px(key, 7, 4, 14);
    layout->setContentsMargins(lr, tb, lr, tb);
    layout->setSpacing(chart_scaled_px(key, 8, 4, 14));
  }
}

// Centers the toast near the bottom of the overlay. An overlay 1000 wide and 600 high with a toast
// of 300 by 34 gives x = 350 and, with the 26 px pad, y = 540.
void ChartPanel::_position_status_toast() {
  if (!status_toast_ || !overlay_) return;
  const double scale = chart_display_scale("chartNotificationScale");
  // At most 72 percent of the overlay's width but no less than 260: 1000 gives 720, while 300
  // would give 216 and is raised to 260.
  const int max_width = std::max(260, static_cast<int>(overlay_->width() * 0.72));
  // Leaves room beside the text for the close button, margins and spacing. At scale 1 and a
  // maximum of 720 the label may take 656 px before it wraps. This has to be set before
  // adjustSize, which computes the wrapped height.
  status_toast_label_->setMaximumWidth(max_width -
                                       std::max(48, static_cast<int>(round_half_even(64 * scale))));
  status_toast_->adjustSize();
  const int min_w = chart_scaled_px("chartNotificationScale", 240, 190, 420);
  const int min_h = chart_scaled_px("chartNotificationScale", 34, 28, 64);
  const QSize hint = status_toast_->sizeHint();
  // max_width is applied last and so wins over the scaled minimum width.
  const int w = std::min(max_width, std::max(min_w, hint.width()));
  const int h = std::max(min_h, hint.height());
  const int x = std::max(8, (overlay_->width() - w) / 2);
  const int bottom_pad = price_scale_toggle_ && price_scale_toggle_->isChecked() ? 34 : 26;
  const int y = std::max(8, overlay_->height() - h - bottom_pad);
  status_toast_->setGeometry(x, y, w, h);
  // The order matters: each raise puts its widget on top, so the toast ends up above the bottom
  // bar.
  bottom_bar_->raise();
  status_toast_->raise();
}

// --- Candle-close countdown

void ChartPanel::seed_live_countdown(const QString& symbol, const QString& timeframe, const Bar& bar) {
  // Seeds the countdown from a bar under the same conditions as set_live_feed_status, so a bar of
  // another chart cannot move this panel's close time.
  if (!_live_feed_packet_matches_panel(symbol, timeframe) || !live_status_->accepts_packets()) return;
  QString tf = (timeframe.trimmed().isEmpty() ? this->timeframe() : timeframe).trimmed().toUpper();
  if (tf.isEmpty()) tf = QStringLiteral("M1");
  // A bar whose open time is missing or below one second is ignored and leaves the present
  // countdown running, whereas an unusable period or a closed bar clears it below.
  if (candle_countdown::bar_open_ms(bar) / 1000 <= 0) return;
  candle_close_force_hidden_ = false;
  const qint64 period_s = candle_countdown::timeframe_seconds(to_std(tf));
  if (period_s <= 0 || candle_countdown::bar_is_closed(bar) || !countdown_->anchor_from_bar(bar, period_s)) {
    _clear_candle_close_status();
    return;
  }
  // Deferred to the next turn of the event loop, so the caller finishes its own update first. With
  // this as context the call is dropped if the panel is destroyed before then.
  QTimer::singleShot(0, this, [this] { _refresh_candle_close_status_countdown(); });
}

void ChartPanel::update_candle_countdown_clock(const Json& payload) {
  if (countdown_->update_clock(payload)) {
    QTimer::singleShot(0, this, [this] { _refresh_candle_close_status_countdown(); });
  }
}

// Blank text counts as hidden even when visible is true. An identical call returns early, so
// frequent quotes with an unchanged spread cause no restyling or layout.
void ChartPanel::set_real_server_spread_text(const QString& text, const QString& symbol, bool visible) {
  const QString t = text.trimmed();
  const QString s = (symbol.trimmed().isEmpty() ? this->symbol() : symbol).trimmed().toUpper();
  const bool shown = visible && !t.isEmpty();
  if (t == real_server_spread_text_ && s == real_server_spread_symbol_ &&
      shown == real_server_spread_visible_)
    return;
  const bool restyle = shown != real_server_spread_visible_;  // the countdown badge takes the spread's scale
  real_server_spread_text_ = t;
  real_server_spread_symbol_ = s;
  real_server_spread_visible_ = shown;
  // Forces the badge to be placed again at the next change of its text, even if the text has the
  // same shape as before.
  candle_close_layout_signature_.clear();
  if (restyle) _apply_live_feed_status_theme();
  _refresh_candle_close_status_countdown();
}

void ChartPanel::clear_real_server_spread_text() {
  set_real_server_spread_text(QString(), QString(), false);
}

// Remembers the last text so that a refresh with nothing new does not touch the view's price
// lines.
void ChartPanel::_push_last_price_countdown_text(const QString& text) {
  if (text == last_view_countdown_text_) return;
  last_view_countdown_text_ = text;
  if (view_) view_->price_lines().set_countdown_text(text);
}

// The checks run from the strongest reason to stop to the normal case. Suspended rendering only
// stops the timer and keeps all state; a forced hide or a missing reading clears everything; a
// replay blanks the display but keeps the anchor. Only the path that reaches the end arms the
// timer again.
void ChartPanel::_refresh_candle_close_status_countdown() {
  if (ui_rendering_suspended_) {
    candle_close_timer_->stop();
    return;
  }
  if (candle_close_force_hidden_) {
    _clear_candle_close_status();
    return;
  }
  // The live bar's close means nothing on a replayed chart; its anchor
  // stays for the replay's end.
  if (live_status_->shows_replay()) {
    candle_close_timer_->stop();
    _push_last_price_countdown_text(QString());
    _refresh_candle_close_status_text();
    return;
  }
  const auto reading = countdown_->read();
  if (!reading) {
    _clear_candle_close_status();
    return;
  }
  QString text = to_qstring(reading->label);
  if (real_server_spread_visible_ && !real_server_spread_text_.isEmpty()) {
    text += QStringLiteral(" | Spread: ") + real_server_spread_text_;
  }
  _push_last_price_countdown_text(to_qstring(reading->view));
  // After a clear the kind is idle, so the first reading restyles and places the badge even if
  // nothing else differs.
  const bool kind_changed = candle_close_status_kind_ != QLatin1String("live");
  if (kind_changed || text != candle_close_status_full_text_) {
    candle_close_status_kind_ = QStringLiteral("live");
    candle_close_status_full_text_ = text;
    if (kind_changed) _apply_live_feed_status_theme();
    _refresh_candle_close_status_text();
    // Digits are masked to 0 so that ticking alone does not move the badge: "04:59" and "04:58"
    // both become "00:00". A text that gains or loses a character has a new shape and is placed
    // again.
    QString shape = text;
    for (QChar& c : shape) {
      if (c.isDigit()) c = QLatin1Char('0');
    }
    if (kind_changed || shape != candle_close_layout_signature_) {
      candle_close_layout_signature_ = shape;
      _position_candle_close_status();
    }
  }
  _schedule_candle_close_status_refresh();
}

void ChartPanel::_schedule_candle_close_status_refresh() {
  if (ui_rendering_suspended_ || !candle_close_timer_) return;
  candle_close_timer_->stop();
  candle_close_timer_->start(candle_countdown::refresh_delay_ms(clock_->monotonic_ms()));
}

// Drops the anchor in countdown_ along with the texts, unlike the replay branch. The kind is set
// to idle before the styling and the text emptied before the refresh, since those calls read both.
void ChartPanel::_clear_candle_close_status() {
  if (candle_close_timer_) candle_close_timer_->stop();
  candle_close_status_kind_ = QStringLiteral("idle");
  candle_close_status_full_text_.clear();
  countdown_->clear();
  _push_last_price_countdown_text(QString());
  _apply_live_feed_status_theme();
  _refresh_candle_close_status_text();
  _position_candle_close_status();
}

void ChartPanel::_refresh_candle_close_status_text() {
  QLabel* label = candle_close_label_;
  if (!label) return;
  if (_candle_close_hidden()) {
    // The "<hidden>" marker keeps repeated calls from clearing and hiding the label again, and
    // makes the next real text differ from the stored signature.
    if (candle_close_text_signature_ != QLatin1String("<hidden>")) {
      candle_close_text_signature_ = QStringLiteral("<hidden>");
      label->setText(QString());
      label->setToolTip(QString());
      label->hide();
    }
    return;
  }
  if (candle_close_no_room_) {
    label->hide();
    return;
  }
  const QString& full = candle_close_status_full_text_;
  // Text with a line break is shown whole because eliding works on a single line. Otherwise it is
  // cut to the label's width less 14 px, with 40 px as the least: a label 120 wide leaves 106.
  const QString shown =
      full.contains(QLatin1Char('\n'))
          ? full
          : label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(40, label->width() - 14));
  // For a cut text the signature holds both forms, so a change in the part that was cut off still
  // updates the tooltip.
  const QString signature = shown == full ? shown : shown + QLatin1Char('\x1f') + full;
  if (signature == candle_close_text_signature_) return;
  candle_close_text_signature_ = signature;
  label->setText(shown);
  label->setToolTip(shown != full ? full : QString());
  label->show();
}

// The countdown text may outlive the start of a replay, so the replay is checked here as well as
// the empty text.
bool ChartPanel::_candle_close_hidden() const {
  return candle_close_force_hidden_ || candle_close_status_full_text_.isEmpty() ||
         (live_status_ && live_status_->shows_replay());
}

}  // namespace vantrel
