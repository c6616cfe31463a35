// The chart panel's side of its header and bottom bar: the header's buttons
// wired to the view and the panel's signals, the S, D and W toggles and the
// price-scale switch, the change handler and the quick timeframe switch.
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/chart_panel/price_scale_toggle.h"

namespace vantrel {

// Picks the button for the control and leaves the work to the shared helper, which ignores a null
// button. Buy and Sell live in the trade panel, so trade_panel_ must exist before either is asked
// for.
void ChartPanel::set_control_available(PanelControl which, bool available, const QString& tip) {
  QAbstractButton* button = nullptr;
  switch (which) {
    case PanelControl::Alerts:
      button = header_bar_->alerts_button();
      break;
    case PanelControl::Properties:
      button = header_bar_->properties_button();
      break;
    case PanelControl::Buy:
      button = trade_panel_->buy_button();
      break;
    case PanelControl::Sell:
      button = trade_panel_->sell_button();
      break;
  }
  set_chart_panel_control_available(button, available, tip);
}

void ChartPanel::_build_header() {
  header_bar_ = new ChartPanelHeaderBar(this);
  // The lambdas test view_ when the click arrives, not when they are connected, so the header can
  // be built before the view exists; until then the click does nothing.
  connect(header_bar_, &ChartPanelHeaderBar::tools_toggle_clicked, this, [this] {
    if (view_) view_->tools().toggle();
  });
  connect(header_bar_, &ChartPanelHeaderBar::reset_view_clicked, this, [this] { reset_view_to_default(); });
  connect(header_bar_, &ChartPanelHeaderBar::clear_all_clicked, this, [this] {
    if (view_) view_->drawing_editor().clear_all_drawings();
  });
  connect(header_bar_, &ChartPanelHeaderBar::reload_clicked, this, &ChartPanel::load_data_requested);
  connect(header_bar_, &ChartPanelHeaderBar::sync_tools_toggled, this, &ChartPanel::sync_tools_toggled);
  connect(header_bar_, &ChartPanelHeaderBar::alerts_clicked, this, &ChartPanel::alerts_requested);
  connect(header_bar_, &ChartPanelHeaderBar::properties_clicked, this, &ChartPanel::properties_requested);
  // These toggles share their slots with the bottom bar's S, D and W, so a change from either
  // place takes the same path. The month separator has its toggle in the header alone.
  connect(header_bar_->session_button(), &QToolButton::toggled, this, &ChartPanel::on_sessions_toggled);
  connect(header_bar_->day_sep_button(), &QToolButton::toggled, this, &ChartPanel::on_day_sep_toggled);
  connect(header_bar_->week_sep_button(), &QToolButton::toggled, this, &ChartPanel::on_week_sep_toggled);
  connect(header_bar_->month_sep_button(), &QToolButton::toggled, this, &ChartPanel::on_month_sep_toggled);
}

void ChartPanel::_build_bottom_bar() {
  bottom_bar_ = new QWidget(this);
  bottom_bar_->setObjectName(QStringLiteral("chartBottomBar"));
  bottom_bar_->setAttribute(Qt::WA_StyledBackground, true);
  bottom_layout_ = new QHBoxLayout(bottom_bar_);
  bottom_layout_->setContentsMargins(0, 0, 0, 0);
  bottom_layout_->setSpacing(4);
  // The leading stretch takes up spare width and keeps the toggles and the price-scale switch at
  // the right end.
  bottom_layout_->addStretch(1);
  btn_S_ = make_chart_panel_text_toggle(bottom_bar_, QStringLiteral("S"), QStringLiteral("Sessions"));
  btn_D_ = make_chart_panel_text_toggle(bottom_bar_, QStringLiteral("D"), QStringLiteral("Day"));
  btn_W_ = make_chart_panel_text_toggle(bottom_bar_, QStringLiteral("W"), QStringLiteral("Week"));
  for (QToolButton* b : {btn_S_, btn_D_, btn_W_}) bottom_layout_->addWidget(b);
  connect(btn_S_, &QToolButton::toggled, this, &ChartPanel::on_sessions_toggled);
  connect(btn_D_, &QToolButton::toggled, this, &ChartPanel::on_day_sep_toggled);
  connect(btn_W_, &QToolButton::toggled, this, &ChartPanel::on_week_sep_toggled);
  price_scale_toggle_ = new PriceScaleToggle(bottom_bar_);
  price_scale_toggle_->setToolTip(QStringLiteral("Price Scale"));
  bottom_layout_->addWidget(price_scale_toggle_);
  connect(price_scale_toggle_, &PriceScaleToggle::toggled, this, &ChartPanel::_on_price_scale_toggled);
}

void ChartPanel::set_symbols(const QStringList& symbols) {
  header_bar_->set_symbols(symbols);
}

void ChartPanel::set_selection(const QString& symbol, const QString& timeframe) {
  header_bar_->set_selection(symbol, timeframe);
}

void ChartPanel::set_symbol_tooltips(const std::map<QString, QString>& tooltips) {
  header_bar_->set_symbol_tooltips(tooltips);
}

bool ChartPanel::sync_tools_enabled() const {
  return header_bar_->sync_tools_enabled();
}

// The header sets its button with signals blocked, so listeners hear of the change here or not at
// all. With emit_signal true the signal goes out even if the flag already had that value.
void ChartPanel::set_sync_tools_enabled(bool enabled, bool emit_signal) {
  header_bar_->set_sync_tools_enabled(enabled);
  if (emit_signal) Q_EMIT sync_tools_toggled(enabled);
}

// Null and unreadable values fall back differently. Bars become 200 for null, unreadable or 0; the
// margin becomes 0 for null but 20 for a value to_int can't read.
void ChartPanel::set_reset_view_defaults(const Json& visible_bars, const Json& right_margin_bars) {
  long long bars = 200;
  if (!visible_bars.is_null()) {
    const auto n = to_int(visible_bars);
    bars = n ? (*n == 0 ? 200 : *n) : 200;
  }
  long long margin = 0;
  if (!right_margin_bars.is_null()) margin = to_int(right_margin_bars).value_or(20);
  // The floors apply after the fallbacks: 5 bars become 10, and a margin of -4 becomes 0. Both
  // results are stored even without a view, so reset_view_to_default can use them later.
  default_zoom_ = static_cast<int>(std::max<long long>(10, bars));
  right_margin_bars_ = static_cast<int>(std::max<long long>(0, margin));
  if (view_) view_->viewport().set_contract(default_zoom_, right_margin_bars_);
}

void ChartPanel::reset_view_to_default() {
  if (view_) view_->reset_view_to_chart_end(default_zoom_, right_margin_bars_);
}

// Showing the scale takes room at the right and bottom, so the controls that leave a gutter for it
// are placed again: the bottom bar shifts by 62 and 40 pixels, and the live status gutter goes
// from 18 to 80.
void ChartPanel::_on_price_scale_toggled(bool checked) {
  if (view_) view_->set_price_scale_visible(checked);
  _position_bottom_bar();
  _position_live_feed_status();
  _refresh_candle_close_status_countdown();
}

// Trade tools and the parallel draft are cleared and the feed status is reset before the callback
// runs, so on_change_ starts with the old selection's state gone. The callback is optional.
void ChartPanel::_emit_change() {
  clear_trade_tools();
  clear_parallel_trade_draft();
  reset_live_feed_status(symbol(), timeframe());
  if (on_change_) on_change_(symbol(), timeframe());
}

// Turns minutes into the code of the first table entry with that length. Zero, negative or
// unlisted minutes, and the timeframe already shown, end here without a change.
void ChartPanel::_on_timeframe_minutes_requested(int minutes) {
  if (minutes <= 0) return;
  QString code;
  for (const auto& spec : TIMEFRAME_TABLE) {
    if (spec.minutes == minutes) {
      code = to_qstring(spec.name);
      break;
    }
  }
  if (code.isEmpty() || code == timeframe()) return;
  // The combo must show the new code before _emit_change, which passes on timeframe(). The quiet
  // call keeps the combo from sending its own selection_changed as well.
  header_bar_->show_timeframe_quietly(code);
  _emit_change();
}

}  // namespace vantrel
