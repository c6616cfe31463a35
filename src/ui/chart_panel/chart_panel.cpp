/*
 * Builds the panel's widget stack and holds back the chart view until ensure_chart_body() makes
 * one. Until then the setters keep ids, precision, session settings and the last price in members,
 * and ensure_chart_body() replays that state into the new view; bars are not kept and must be sent
 * again. The loading overlay can be held until a render: while loading_until_render_ is set,
 * set_loading(false) does nothing, and a render signal or release_loading_until_render() lifts the
 * hold. Show and hide events drive one suspend switch that pauses the timers and the view.
 */
#include "ui/chart_panel/chart_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "charting/factory.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/display_settings.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel_live_status.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/chart_panel/price_scale_toggle.h"
#include "ui/chart_panel/session_times.h"
#include "ui/chart_panel/tool_theme_templates.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

// No chart view is created here, so view() stays null until ensure_chart_body() succeeds. Blank
// services fall back to the system clock, the stored theme mode and the chart factory. The clock
// and fetcher are kept as plain pointers and must outlive the panel. countdown_ is built from
// *clock_, which works because clock_ is declared before it in the class.
ChartPanel::ChartPanel(const QStringList& symbols, ChangeCallback on_change, QWidget* parent, bool defer_view,
                       Services services)
    : QWidget(parent),
      clock_(services.clock ? services.clock : &system_clock()),
      fetcher_(services.fetcher),
      settings_theme_mode_(services.theme_mode ? std::move(services.theme_mode)
                                               : [] { return settings::get_theme_mode(); }),
      create_view_(services.create_view ? std::move(services.create_view) : [] {
        // Each view keeps its drawing-tool templates on a connection of its own.
        charting::NativeChartView* view = charting::create_chart_view();
        view->drawing_editor().set_drawing_tool_templates(
            std::make_unique<ToolThemeTemplates>(config::db_file()));
        return view;
      }),
      on_change_(std::move(on_change)),
      defer_view_(defer_view),
      sessions_cfg_(Json{{"enabled", false},
                         {"separators", {{"day", false}, {"week", false}, {"month", false}}},
                         {"times", Json::object()},
                         {"colors", Json::object()},
                         {"show_times", true},
                         {"show_midline", true},
                         {"base_tz", "fixed:+03:30"}}),
      countdown_(std::make_unique<CandleCloseCountdown>(*clock_)) {
  setObjectName(QStringLiteral("chartPanelRoot"));
  root_layout_ = new QVBoxLayout(this);
  root_layout_->setContentsMargins(0, 0, 0, 0);
  root_layout_->setSpacing(0);

  _build_header();
  _build_bottom_bar();

  loading_label_ = new QLabel(QStringLiteral("⏳ Loading..."), this);
  loading_label_->setObjectName(QStringLiteral("loadingLabel"));
  loading_label_->setTextFormat(Qt::PlainText);
  // Mouse events pass through the badge, so it doesn't block what lies beneath it.
  loading_label_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  theming::set_style_sheet(
      loading_label_,
      QStringLiteral("QLabel#loadingLabel { background: rgba(0,0,0,140); color: white; padding: 4px 8px;"
                     " border-radius: 10px; font-size: 12px; }"));
  loading_label_->hide();

  overlay_ = new QWidget(this);
  overlay_->setObjectName(QStringLiteral("chartOverlay"));
  overlay_->setAttribute(Qt::WA_StyledBackground, true);
  overlay_layout_ = new QVBoxLayout(overlay_);
  overlay_layout_->setContentsMargins(0, 0, 0, 0);
  overlay_layout_->setSpacing(0);
  // Holds the stretching slot of the overlay's layout until the chart view takes it in
  // ensure_chart_body().
  placeholder_ = new QWidget(overlay_);
  placeholder_->setObjectName(QStringLiteral("chartBodyPlaceholder"));
  theming::set_style_sheet(placeholder_, QStringLiteral("background: transparent; border: none;"));
  overlay_layout_->addWidget(placeholder_, 1);
  // Both bars were built before the overlay existed, so they move into it now. Siblings raised
  // later end up above them, so the order of the raise() calls from here on is the stacking order.
  header_bar_->setParent(overlay_);
  bottom_bar_->setParent(overlay_);
  header_bar_->raise();
  bottom_bar_->raise();

  // Trimmed and lowercased before use: " Light " gives "light", and a blank setting gives "dark".
  const QString mode = to_qstring(trim(settings_theme_mode_())).toLower();
  theme_mode_ = mode.isEmpty() ? QStringLiteral("dark") : mode;

  _build_trade_panel();
  trade_panel_->raise();

  _build_live_status_widgets();
  reset_live_feed_status();
  _position_live_feed_status();
  live_status_->raise();
  candle_close_label_->raise();
  gateway_monitor_label_->raise();

  trade_panel_->update_tool_visibility();
  _build_loading_widgets();
  full_loading_overlay_->raise();
  status_toast_->raise();

  // The filter goes on after the child widgets are built, so _on_overlay_resized() isn't reached
  // through it while their pointers are still null.
  overlay_->installEventFilter(this);
  root_layout_->addWidget(overlay_, 1);

  // The symbols are filled in before selection_changed is connected, so a signal raised by the
  // filling doesn't reach _emit_change() through this connection.
  set_symbols(symbols);
  connect(header_bar_, &ChartPanelHeaderBar::selection_changed, this, &ChartPanel::_emit_change);

  _apply_styles();
  _apply_toolbar_theme();
}

ChartPanel::~ChartPanel() = default;

void ChartPanel::_build_loading_widgets() {
  full_loading_overlay_ = new QWidget(overlay_);
  full_loading_overlay_->setObjectName(QStringLiteral("fullLoadingOverlay"));
  full_loading_overlay_->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(full_loading_overlay_);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(0);
  // Together with the stretch at the end, this keeps the message and the button vertically
  // centred.
  layout->addStretch(1);
  full_loading_ = new QLabel(QStringLiteral("Loading …"), full_loading_overlay_);
  full_loading_->setObjectName(QStringLiteral("fullLoadingMessage"));
  full_loading_->setWordWrap(true);
  full_loading_->setAlignment(Qt::AlignCenter);
  full_loading_->setTextFormat(Qt::PlainText);
  full_loading_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  layout->addWidget(full_loading_, 0, Qt::AlignHCenter);
  layout->addSpacing(18);
  full_reload_btn_ = new QPushButton(QStringLiteral("Reload Data"), full_loading_overlay_);
  full_reload_btn_->setCursor(Qt::PointingHandCursor);
  connect(full_reload_btn_, &QPushButton::clicked, this, &ChartPanel::load_data_requested);
  layout->addWidget(full_reload_btn_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  // Both style sheets are prepared once and kept, so _show_full_overlay() only has to pick one.
  overlay_style_loading_ = full_loading_overlay_stylesheet(QStringLiteral("loading"));
  overlay_style_error_ = full_loading_overlay_stylesheet(QStringLiteral("error"));
  theming::set_style_sheet(full_loading_overlay_, overlay_style_loading_);
  full_loading_overlay_->hide();
}

// Safe to repeat: with a view in place it returns true at once. When the factory gives null it
// returns false with nothing changed, so a later call can try again.
bool ChartPanel::ensure_chart_body() {
  if (view_) return true;
  charting::NativeChartView* created = create_view_ ? create_view_() : nullptr;
  if (!created) return false;
  view_ = created;
  // Set before the view enters the layout, so a view made for a hidden panel starts out suspended.
  view_->set_ui_rendering_suspended(ui_rendering_suspended_);
  overlay_layout_->insertWidget(0, view_, 1);
  if (placeholder_) {
    // deleteLater() frees the placeholder only once control is back in the event loop, so it
    // leaves the layout and is hidden now. The QPointer then turns null by itself.
    overlay_layout_->removeWidget(placeholder_);
    placeholder_->hide();
    placeholder_->deleteLater();
  }
  _wire_internal_view_signals();
  if (view_) view_->set_price_scale_visible(price_scale_toggle_->isChecked());
  view_->set_chart_id(chart_id_);
  view_->set_panel_id(panel_id_);
  view_->set_context(symbol(), timeframe());
  if (view_) view_->apply_display_settings(scale_.settings());
  // Without an earlier set_precision() call the view keeps its own precision.
  if (pending_precision_) view_->set_price_precision(pending_precision_->first, pending_precision_->second);
  if (view_) view_->sessions().set_config(sessions_cfg_);
  _position_bottom_bar();
  _position_trade_panel();
  _position_live_feed_status();
  _position_full_loading();
  return true;
}

void ChartPanel::_wire_internal_view_signals() {
  // Wired once per panel; a second connect would run each slot twice for one signal.
  if (internal_view_signals_wired_ || !view_) return;
  internal_view_signals_wired_ = true;
  if (auto* bridge = view_->chart_bridge()) {
    connect(bridge, &charting::NativeChartBridge::timeframe_minutes_requested, this,
            &ChartPanel::_on_timeframe_minutes_requested);
    connect(bridge, &charting::NativeChartBridge::trade_tool_mode_changed, this,
            &ChartPanel::_on_trade_tool_mode_changed);
  }
  connect(view_, &charting::NativeChartView::render_complete, this, &ChartPanel::_on_chart_render_complete);
  connect(view_, &charting::NativeChartView::lazy_render_complete, this,
          &ChartPanel::_on_chart_lazy_render_complete);
}

QString ChartPanel::symbol() const {
  return header_bar_->symbol();
}

QString ChartPanel::timeframe() const {
  return header_bar_->timeframe();
}

int ChartPanel::timeframe_minutes() const {
  const TimeframeSpec* spec = find_timeframe(to_std(timeframe()));
  // An unknown timeframe code counts as one minute.
  return spec ? static_cast<int>(spec->minutes) : 1;
}

void ChartPanel::_remember_last_price(std::span<const Bar> bars) {
  if (bars.empty()) return;
  const Bar& last = bars.back();
  // Written as a negation so that NaN is turned away along with zero and negative prices.
  if (!(last.close > 0)) return;
  last_price_ = last.close;
  // The first positive time wins: with time 0 and broker_open_ts 1700000000, the latter is stored.
  // When none is positive, the earlier time stays.
  for (const qint64 time : {last.time, last.broker_open_ts, last.open_time_utc}) {
    if (time > 0) {
      last_price_time_ = time;
      return;
    }
  }
}

// The last price is remembered even without a view, but the bars themselves are not; false tells
// the caller to send them again.
bool ChartPanel::set_bars(std::span<const Bar> bars) {
  _remember_last_price(bars);
  if (loading_active_ && !bars.empty()) {
    // Armed before the view gets the bars, so a render that completes during set_bars() is
    // noticed. The cleared id lets whichever render finishes first end the loading state.
    loading_until_render_ = true;
    loading_render_req_id_.clear();
  }
  if (!view_) return false;
  view_->set_context(symbol(), timeframe());
  view_->set_bars(bars);
  return true;
}

// Unlike set_bars(), this leaves the loading state alone, and without a view it only updates the
// last price.
void ChartPanel::apply_live_tail_updates(std::span<const Bar> bars) {
  _remember_last_price(bars);
  if (view_) view_->update_candles_live_tail(charting::candles_from_bars(bars), QStringLiteral("live_tail"));
}

void ChartPanel::set_precision(int precision, double min_move) {
  pending_precision_ = std::make_pair(precision, min_move);
  if (view_) view_->set_price_precision(precision, min_move);
}

void ChartPanel::set_chart_id(int chart_id) {
  // Zero and negative ids become 1; the panel id below is taken as given.
  chart_id_ = std::max(1, chart_id);
  if (view_) view_->set_chart_id(chart_id_);
}

void ChartPanel::set_panel_id(int panel_id) {
  panel_id_ = panel_id;
  if (view_) view_->set_panel_id(panel_id_);
}

void ChartPanel::_show_full_overlay(const QString& mode) {
  full_loading_overlay_mode_ = mode;
  _apply_full_loading_display_settings();
  theming::set_style_sheet(full_loading_overlay_,
                           mode == QLatin1String("error") ? overlay_style_error_ : overlay_style_loading_);
  full_loading_overlay_->show();
  _position_full_loading();
}

void ChartPanel::set_loading(bool loading) {
  // A hide request is dropped while a render is awaited. After arm_loading_until_render("", "r1"),
  // set_loading(false) returns here, a lazy render "r2" is ignored, and "r1" clears the hold first
  // and then gets through.
  if (!loading && loading_until_render_) return;
  loading_active_ = loading;
  if (!loading) {
    loading_until_render_ = false;
    loading_render_req_id_.clear();
  }
  loading_label_->setVisible(loading);
  if (loading) {
    _show_full_overlay(QStringLiteral("loading"));
  } else {
    // Loading and error modes share this widget, so this takes down an error message as well.
    full_loading_overlay_->hide();
  }
  _position_loading_label();
}

void ChartPanel::set_loading_message(const QString& message) {
  QString text = message.trimmed();
  if (text.isEmpty()) text = QStringLiteral("Loading ...");
  full_loading_->setText(text);
  // The small badge shows just the first line: "Loading\nM5" reads "Loading" there and in full on
  // the overlay.
  loading_label_->setText(text.section(QLatin1Char('\n'), 0, 0));
  _sync_full_loading_message_width();
  _position_loading_label();
}

void ChartPanel::arm_loading_until_render(const QString& message, const QString& req_id) {
  // A blank message keeps the text already shown.
  if (!message.trimmed().isEmpty()) set_loading_message(message);
  loading_until_render_ = true;
  loading_render_req_id_ = req_id.trimmed();
  set_loading(true);
}

// The id must equal the armed one, blank matching blank, unless forced; a mismatch returns false
// and changes nothing. With hide false only the hold is lifted, and the overlay stays until the
// next set_loading(false).
bool ChartPanel::release_loading_until_render(const QString& req_id, bool hide, bool force) {
  const QString given = req_id.trimmed();
  if (!force && given != loading_render_req_id_) return false;
  loading_until_render_ = false;
  loading_render_req_id_.clear();
  if (hide) set_loading(false);
  return true;
}

// A full render ends the wait whatever id was armed.
void ChartPanel::_on_chart_render_complete() {
  if (!loading_until_render_) return;
  loading_until_render_ = false;
  loading_render_req_id_.clear();
  set_loading(false);
}

void ChartPanel::_on_chart_lazy_render_complete(const QString& req_id) {
  if (!loading_until_render_) return;
  // With an armed id only that request's render counts; with none, any lazy render does.
  if (!loading_render_req_id_.isEmpty() && req_id.trimmed() != loading_render_req_id_) return;
  loading_until_render_ = false;
  loading_render_req_id_.clear();
  set_loading(false);
}

// Leaves the loading flags as they are, so a later set_loading(false) that isn't held back hides
// the error too.
void ChartPanel::set_error_overlay(const QString& message) {
  QString text = message.trimmed();
  if (text.isEmpty()) text = QStringLiteral("Error");
  _show_full_overlay(QStringLiteral("error"));
  full_loading_->setText(text);
  _sync_full_loading_message_width();
  loading_label_->hide();
}

void ChartPanel::refresh_interactive_overlay_stack() {
  for (QWidget* w : {static_cast<QWidget*>(trade_panel_), static_cast<QWidget*>(header_bar_), bottom_bar_,
                     static_cast<QWidget*>(gateway_monitor_label_)}) {
    if (w && w->isVisible()) w->raise();
  }
  // Raised last so that it covers the controls raised above.
  if (full_loading_overlay_ && full_loading_overlay_->isVisible()) full_loading_overlay_->raise();
}

void ChartPanel::apply_replay_default_position() {
  if (!trade_panel_ || !overlay_ || !view_) return;
  // A null rectangle means the trade panel has no size yet, so it is placed first.
  QRect geometry = trade_panel_->geometry();
  if (geometry.isNull()) {
    _position_trade_panel();
    geometry = trade_panel_->geometry();
  }
  // Starts at the trade panel's right edge, keeping 40 px inside the overlay: x 10 and width 200
  // give 210 in an 800 px overlay, but 110 in a 150 px one. The inner max keeps the upper bound
  // from falling below 0, which std::clamp doesn't allow.
  const int left = std::clamp(geometry.x() + geometry.width(), 0, std::max(0, overlay_->width() - 40));
  const int top = std::clamp(geometry.y() + geometry.height() + 9, 0, std::max(0, overlay_->height() - 30));
  view_->replay().set_controls_default_position(left, top);
}

void ChartPanel::set_ui_rendering_suspended(bool suspended) {
  if (suspended == ui_rendering_suspended_) return;
  ui_rendering_suspended_ = suspended;
  if (suspended) {
    candle_close_timer_->stop();
    // A toast on a hidden panel keeps what it had left for when it shows again.
    status_toast_remaining_ms_ = status_toast_timer_->isActive() ? status_toast_timer_->remainingTime() : 0;
    // Stopped only after the reading above, since a stopped timer has no remaining time to give.
    status_toast_timer_->stop();
  }
  if (view_) view_->set_ui_rendering_suspended(suspended);
  if (!suspended && status_toast_remaining_ms_ > 0 && !disposed_) {
    status_toast_timer_->start(status_toast_remaining_ms_);
    status_toast_remaining_ms_ = 0;
  }
  // The countdown timer was stopped on suspend, so the text is brought up to date at once when a
  // bar is anchored.
  if (!suspended && countdown_->has_anchor()) _refresh_candle_close_status_countdown();
}

void ChartPanel::dispose() {
  if (disposed_) return;
  set_ui_rendering_suspended(true);
  disposed_ = true;
  // Stopped here as well, because the suspend call does nothing on a panel that was already
  // hidden.
  candle_close_timer_->stop();
  status_toast_timer_->stop();
  if (view_) view_->dispose();
}

void ChartPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ui_rendering_suspended_) return;
  _position_status_toast();
  _position_trade_panel();
  _position_live_feed_status();
  _position_loading_label();
}

void ChartPanel::hideEvent(QHideEvent* event) {
  // Suspends before the base class handles the hide; showEvent() mirrors this and resumes after
  // the base call.
  set_ui_rendering_suspended(true);
  QWidget::hideEvent(event);
}

void ChartPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  set_ui_rendering_suspended(false);
}

// Watches without consuming: the base call returns false, so the overlay still handles its own
// resize.
bool ChartPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_ && event->type() == QEvent::Resize) {
    if (!ui_rendering_suspended_) _on_overlay_resized();
    return QWidget::eventFilter(watched, event);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vantrel
