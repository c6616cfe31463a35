// The chart panel's header and bottom bar: symbol and timeframe combos,
// header buttons, the hidden session toggles, the S, D and W toggles and
// the price-scale switch, the change handler and the quick timeframe switch.
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "ui/better_combo_box.h"
#include "ui/chart_panel.h"
#include "ui/chart_panel_view_calls.h"
#include "ui/price_scale_toggle.h"

namespace vantrel {
namespace chart_panel_header_cpp {

// The combo must be made editable before lineEdit() is asked for, since a non-editable combo has
// none. NoInsert keeps typed text from being added to the list when Enter is pressed.
BetterComboBox* make_combo(QWidget* parent) {
  auto* combo = new BetterComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  if (QLineEdit* edit = combo->lineEdit()) edit->setAlignment(Qt::AlignCenter);
  return combo;
}

// Returns the first row equal to the text apart from letter case, or -1. No trimming is done here,
// so callers pass trimmed text.
int find_ci(const QComboBox* combo, const QString& text) {
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// Text that is not in the list is shown in the edit field without adding a row, so an unlisted
// symbol can still be displayed. A match selects the row and takes the list's spelling: "eurusd"
// shows as "EURUSD".
void select_or_show(QComboBox* combo, const QString& text) {
  const int index = find_ci(combo, text);
  if (index >= 0) {
    combo->setCurrentIndex(index);
  } else {
    combo->setEditText(text);
  }
}

}  // namespace chart_panel_header_cpp

QToolButton* ChartPanel::_mk_top_btn(const QString& icon_name, const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(28, 28);
  button->setIconSize(QSize(16, 16));
  button->setToolTip(tooltip);
  // Only the icon's name is stored, as a dynamic property; no icon is set on the button here.
  button->setProperty("iconName", icon_name);
  return button;
}

QToolButton* ChartPanel::_mk_text_toggle_btn(const QString& text, const QString& tooltip) {
  auto* button = new QToolButton(this);
  const QString t = text.trimmed();
  // Keeps at most two characters so the label fits the 28-pixel square: "Week" would become "We",
  // and blank text becomes "?".
  button->setText(t.isEmpty() ? QStringLiteral("?") : t.left(2));
  button->setToolTip(tooltip);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(28, 28);
  button->setIconSize(QSize(16, 16));
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// A control whose button does not exist yet is skipped. Disabling shows the given tip and enabling
// brings back the saved one, so two disabling calls in a row still restore the original text.
void ChartPanel::set_control_available(PanelControl which, bool available, const QString& tip) {
  QAbstractButton* button = nullptr;
  switch (which) {
    case PanelControl::Alerts: button = alerts_btn_; break;
    case PanelControl::Properties: button = props_btn_; break;
    case PanelControl::Buy: button = buy_btn_; break;
    case PanelControl::Sell: button = sell_btn_; break;
  }
  if (!button) return;
  // The control's own tip, kept the first time it is replaced.
  if (!button->property("ownToolTip").isValid()) button->setProperty("ownToolTip", button->toolTip());
  button->setEnabled(available);
  button->setToolTip(available ? button->property("ownToolTip").toString() : tip);
}

// Creates the controls first and lays them out at the end, since the layout needs them all to
// exist. The panel is the initial parent; adding a control to the header's layout moves it under
// header_.
void ChartPanel::_build_header() {
  tools_toggle_ = _mk_top_btn(QStringLiteral("toggle"), QStringLiteral("Toggle Tools"));
  // The lambda reads view_ at the click, not now, so it uses whichever view the panel holds at
  // that moment.
  connect(tools_toggle_, &QToolButton::clicked, this, [this] { chart_panel_view::toggle_tools(view_); });
  symbol_combo_ = chart_panel_header_cpp::make_combo(this);
  symbol_combo_->setMinimumWidth(78);
  symbol_combo_->setMaximumWidth(160);
  tf_combo_ = chart_panel_header_cpp::make_combo(this);
  for (const char* tf : TF_OPTIONS) tf_combo_->addItem(QString::fromLatin1(tf));
  tf_combo_->setMinimumWidth(108);
  tf_combo_->setMaximumWidth(134);
  reset_view_btn_ = _mk_top_btn(QStringLiteral("view"), QStringLiteral("Reset View"));
  connect(reset_view_btn_, &QToolButton::clicked, this, [this] { reset_view_to_default(); });
  clear_all_btn_ = _mk_top_btn(QStringLiteral("clear"), QStringLiteral("Clear All"));
  connect(clear_all_btn_, &QToolButton::clicked, this,
          [this] { chart_panel_view::clear_all_drawings(view_); });
  load_data_btn_ = _mk_top_btn(QStringLiteral("reload"), QStringLiteral("Reload Data"));
  connect(load_data_btn_, &QToolButton::clicked, this, &ChartPanel::load_data_requested);
  sync_btn_ = _mk_top_btn(QStringLiteral("sync"), QStringLiteral("Sync Tools"));
  sync_btn_->setCheckable(true);
  // Checked before the connect below, so the initial state does not run _on_sync_tools_toggled or
  // emit a signal while the panel is being built.
  sync_btn_->setChecked(true);
  connect(sync_btn_, &QToolButton::toggled, this, &ChartPanel::_on_sync_tools_toggled);
  alerts_btn_ = _mk_top_btn(QStringLiteral("alert"), QStringLiteral("Alerts"));
  connect(alerts_btn_, &QToolButton::clicked, this, &ChartPanel::alerts_requested);
  props_btn_ = _mk_top_btn(QStringLiteral("properties"), QStringLiteral("Properties"));
  connect(props_btn_, &QToolButton::clicked, this, &ChartPanel::properties_requested);

  // Held for the main window's toggle restore; never shown.
  session_btn_ = _mk_text_toggle_btn(QStringLiteral("S"), QStringLiteral("Sessions"));
  day_sep_btn_ = _mk_text_toggle_btn(QStringLiteral("D"), QStringLiteral("Day Separators"));
  week_sep_btn_ = _mk_text_toggle_btn(QStringLiteral("W"), QStringLiteral("Week Separators"));
  month_sep_btn_ = _mk_text_toggle_btn(QStringLiteral("M"), QStringLiteral("Month Separators"));
  // Hidden buttons still emit toggled when their state is set in code, so the connections below
  // let a restore reach the same handlers as the visible bottom-bar buttons.
  for (QToolButton* hidden : {session_btn_, day_sep_btn_, week_sep_btn_, month_sep_btn_}) hidden->hide();
  connect(session_btn_, &QToolButton::toggled, this, &ChartPanel::on_sessions_toggled);
  connect(day_sep_btn_, &QToolButton::toggled, this, &ChartPanel::on_day_sep_toggled);
  connect(week_sep_btn_, &QToolButton::toggled, this, &ChartPanel::on_week_sep_toggled);
  connect(month_sep_btn_, &QToolButton::toggled, this, &ChartPanel::on_month_sep_toggled);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("chartHeader"));
  header_->setAttribute(Qt::WA_StyledBackground, true);
  header_layout_ = new QHBoxLayout(header_);
  header_layout_->setContentsMargins(0, 0, 0, 0);
  header_layout_->setSpacing(2);
  header_layout_->addWidget(tools_toggle_);
  header_layout_->addWidget(symbol_combo_);
  header_layout_->addWidget(tf_combo_);
  for (QToolButton* b :
       {reset_view_btn_, clear_all_btn_, load_data_btn_, sync_btn_, alerts_btn_, props_btn_}) {
    header_layout_->addWidget(b);
  }
  // The trailing stretch takes the spare width and keeps the controls packed to the left.
  header_layout_->addStretch(1);
}

// The leading stretch pushes the toggles and the price-scale switch to the right edge. S, D and W
// share their slots with the hidden header buttons, so either set drives the same handlers.
void ChartPanel::_build_bottom_bar() {
  bottom_bar_ = new QWidget(this);
  bottom_bar_->setObjectName(QStringLiteral("chartBottomBar"));
  bottom_bar_->setAttribute(Qt::WA_StyledBackground, true);
  bottom_layout_ = new QHBoxLayout(bottom_bar_);
  bottom_layout_->setContentsMargins(0, 0, 0, 0);
  bottom_layout_->setSpacing(4);
  bottom_layout_->addStretch(1);
  btn_S_ = _mk_text_toggle_btn(QStringLiteral("S"), QStringLiteral("Sessions"));
  btn_D_ = _mk_text_toggle_btn(QStringLiteral("D"), QStringLiteral("Day"));
  btn_W_ = _mk_text_toggle_btn(QStringLiteral("W"), QStringLiteral("Week"));
  for (QToolButton* b : {btn_S_, btn_D_, btn_W_}) {
    b->setParent(bottom_bar_);
    bottom_layout_->addWidget(b);
  }
  connect(btn_S_, &QToolButton::toggled, this, &ChartPanel::on_sessions_toggled);
  connect(btn_D_, &QToolButton::toggled, this, &ChartPanel::on_day_sep_toggled);
  connect(btn_W_, &QToolButton::toggled, this, &ChartPanel::on_week_sep_toggled);
  price_scale_toggle_ = new PriceScaleToggle(bottom_bar_);
  price_scale_toggle_->setToolTip(QStringLiteral("Price Scale"));
  bottom_layout_->addWidget(price_scale_toggle_);
  connect(price_scale_toggle_, &PriceScaleToggle::toggled, this, &ChartPanel::_on_price_scale_toggled);
}

// Rebuilds the list without changing what the user has selected. Blank entries are dropped and
// duplicates are judged by folded case, with the first spelling kept: " btc ", "BTC", "ETH" gives
// "btc", "ETH".
void ChartPanel::set_symbols(const QStringList& symbols) {
  const QString current = symbol_combo_->currentText().trimmed();
  QStringList entries;
  QStringList folded;
  for (const QString& raw : symbols) {
    const QString s = raw.trimmed();
    if (s.isEmpty() || folded.contains(s.toCaseFolded())) continue;
    entries << s;
    folded << s.toCaseFolded();
  }
  // A current symbol missing from the new list is appended, so a refresh does not switch the chart
  // to another symbol.
  if (!current.isEmpty() && !folded.contains(current.toCaseFolded())) entries << current;
  {
    // Clearing and refilling moves the current index several times. With signals blocked, slots on
    // the combo do not see these passing states as user changes.
    const QSignalBlocker blocker(symbol_combo_);
    symbol_combo_->clear();
    symbol_combo_->addItems(entries);
    if (!current.isEmpty())
      symbol_combo_->setCurrentIndex(chart_panel_header_cpp::find_ci(symbol_combo_, current));
  }
  // Per-item tips went with the cleared rows, and the longest entry may have changed, so both are
  // worked out again.
  _apply_symbol_tooltips();
  _apply_symbol_best_width();
}

// Shows a selection without announcing it: both combos are silenced and _emit_change is not
// called. A blank argument leaves its combo as it was, and the timeframe is upper-cased before the
// lookup, so "h1" is sought as "H1".
void ChartPanel::set_selection(const QString& symbol, const QString& timeframe) {
  {
    const QSignalBlocker symbols(symbol_combo_);
    const QSignalBlocker timeframes(tf_combo_);
    if (!symbol.trimmed().isEmpty()) chart_panel_header_cpp::select_or_show(symbol_combo_, symbol.trimmed());
    if (!timeframe.trimmed().isEmpty()) {
      chart_panel_header_cpp::select_or_show(tf_combo_, timeframe.trimmed().toUpper());
    }
  }
  _apply_symbol_best_width();
}

// Replaces the whole map. Keys are trimmed and case-folded to match the lookup in
// _apply_symbol_tooltips; keys differing only in case share one entry, and the last in map order
// wins.
void ChartPanel::set_symbol_tooltips(const std::map<QString, QString>& tooltips) {
  symbol_tooltips_.clear();
  for (const auto& [key, text] : tooltips) {
    if (!key.trimmed().isEmpty()) symbol_tooltips_[key.trimmed().toCaseFolded()] = text.trimmed();
  }
  _apply_symbol_tooltips();
}

void ChartPanel::_apply_symbol_tooltips() {
  // A symbol with no tip, or an empty one, falls back to its own text, which also helps when the
  // field cuts it short.
  const auto tip_for = [this](const QString& s) {
    const auto it = symbol_tooltips_.find(s.trimmed().toCaseFolded());
    return it != symbol_tooltips_.end() && !it->second.isEmpty() ? it->second : s;
  };
  for (int i = 0; i < symbol_combo_->count(); ++i) {
    symbol_combo_->setItemData(i, tip_for(symbol_combo_->itemText(i)), Qt::ToolTipRole);
  }
  const QString tip = tip_for(symbol_combo_->currentText());
  symbol_combo_->setToolTip(tip);
  // The line edit covers most of an editable combo and receives the hover itself, so it needs the
  // tip as well.
  if (QLineEdit* edit = symbol_combo_->lineEdit()) edit->setToolTip(tip);
}

// Fixes the combo's width to its longest text, replacing the limits set in _build_header. Length
// is compared in characters and only the winner is measured in pixels; with no text at all a
// six-letter sample stands in.
void ChartPanel::_apply_symbol_best_width() {
  QString sample;
  const auto consider = [&sample](const QString& text) {
    if (!text.trimmed().isEmpty() && text.size() > sample.size()) sample = text;
  };
  for (int i = 0; i < symbol_combo_->count(); ++i) consider(symbol_combo_->itemText(i));
  consider(symbol_combo_->currentText());
  if (sample.isEmpty()) sample = QStringLiteral("BTCUSD");
  const int measured = QFontMetrics(symbol_combo_->font()).horizontalAdvance(sample);
  // The slack grows with the scaled side padding, or a scaled header cuts
  // the symbol short.
  const int padding = std::max(0, chart_scaled_px("chartHeaderScale", 6, 4, 12) - 6);
  // With a scaled padding of 9 the extra is 3, so a 60-pixel text gives 60 + 44 + 6 = 110. A
  // 20-pixel text with no extra gives 64 and is raised to 78; very long ones stop at 260.
  const int width = std::clamp(measured + 44 + 2 * padding, 78, 260);
  symbol_combo_->setMinimumWidth(width);
  symbol_combo_->setMaximumWidth(width);
}

void ChartPanel::set_sync_tools_enabled(bool enabled, bool emit_signal) {
  sync_tools_enabled_ = enabled;
  {
    // Without the blocker, setChecked would run _on_sync_tools_toggled, which emits the signal
    // even when emit_signal is false, and a second time when it is true.
    const QSignalBlocker blocker(sync_btn_);
    sync_btn_->setChecked(enabled);
  }
  if (emit_signal) Q_EMIT sync_tools_toggled(enabled);
}

void ChartPanel::_on_sync_tools_toggled(bool checked) {
  sync_tools_enabled_ = checked;
  Q_EMIT sync_tools_toggled(checked);
}

// Unusable values are replaced rather than refused. Bars that are null, zero or unreadable become
// 200, and other values below 10 become 10. A null margin becomes 0, an unreadable one 20, a
// negative one 0. The results are kept for reset_view_to_default even when there is no view yet.
void ChartPanel::set_reset_view_defaults(const Json& visible_bars, const Json& right_margin_bars) {
  long long bars = 200;
  if (!visible_bars.is_null()) {
    const auto n = to_int(visible_bars);
    bars = n ? (*n == 0 ? 200 : *n) : 200;
  }
  long long margin = 0;
  if (!right_margin_bars.is_null()) margin = to_int(right_margin_bars).value_or(20);
  default_zoom_ = static_cast<int>(std::max<long long>(10, bars));
  right_margin_bars_ = static_cast<int>(std::max<long long>(0, margin));
  if (view_) view_->set_viewport_contract(default_zoom_, right_margin_bars_);
}

void ChartPanel::reset_view_to_default() {
  if (view_) view_->reset_view_to_chart_end(default_zoom_, right_margin_bars_);
}

// The view gets its new scale state first, and the overlays are placed afterwards. The placement
// also runs without a view.
void ChartPanel::_on_price_scale_toggled(bool checked) {
  if (view_) view_->set_price_scale_visible(checked);
  _position_bottom_bar();
  _position_live_feed_status();
  _refresh_candle_close_status_countdown();
}

// Trade tools, the parallel draft and the feed status belong to the previous chart, so they are
// reset before the handler learns of the new symbol and timeframe. symbol() and timeframe() must
// already return the new selection when this is called.
void ChartPanel::_emit_change() {
  clear_trade_tools();
  clear_parallel_trade_draft();
  reset_live_feed_status(symbol(), timeframe());
  if (on_change_) on_change_(symbol(), timeframe());
}

// Turns a minute count into a timeframe name through the first matching table row. Non-positive
// counts, counts not in the table and the timeframe already shown do nothing, so repeating a
// request does not reset the trade tools.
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
  {
    // The combo changes silently because _emit_change is called directly below; otherwise a slot
    // on the combo could handle the same switch as well.
    const QSignalBlocker blocker(tf_combo_);
    chart_panel_header_cpp::select_or_show(tf_combo_, code);
  }
  _emit_change();
}

}  // namespace vantrel
