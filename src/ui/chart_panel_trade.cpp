// The chart panel's floating trade panel: order-type segments, the Magic and
// Parallel tools kept in step with the chart view, the Classic row, the
// collapse, its state and action payloads, icons and the pulse.
#include <QApplication>
#include <QButtonGroup>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "charting/native/native_chart_view.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "ui/chart_panel.h"
#include "ui/chart_panel_settings.h"
#include "ui/chart_panel_view_calls.h"
#include "ui/price_scale_toggle.h"

namespace vantrel {
namespace chart_panel_trade_cpp {

// Trims and lowercases the text, and anything that is neither limit nor stop becomes market. "
// LIMIT " gives "limit", while an empty string gives "market".
QString normalize_trade_type(const QString& value) {
  const QString t = value.trimmed().toLower();
  return t == QLatin1String("limit") || t == QLatin1String("stop") ? t : QStringLiteral("market");
}

// One button of the Market, Limit and Stop strip. tradeTypeKey is read back in
// _on_trade_type_toggled to learn the chosen type, and segPos is rewritten when neighbours are
// hidden. NoFocus keeps a click from taking keyboard focus away.
QToolButton* segment(QWidget* parent, const QString& text, const char* key, const char* pos) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setProperty("role", "tradeType");
  button->setProperty("tradeTypeKey", key);
  button->setProperty("segPos", pos);
  button->setCheckable(true);
  button->setAutoRaise(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(56, 18);
  return button;
}

// A checkable icon button for a tool. It starts without a picture; _update_trade_mini_icons builds
// the file name from iconKey and the theme.
QToolButton* mini(QWidget* parent, const char* icon_key, const QString& tooltip) {
  auto* button = new QToolButton(parent);
  button->setProperty("role", "tradeMini");
  button->setProperty("iconKey", icon_key);
  button->setToolTip(tooltip);
  button->setCheckable(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(25, 25);
  return button;
}

// Wraps a 1 px line in its own padding, so hiding the wrapper removes the line and the gap around
// it together. With 7 px above and below it takes 15 px.
QWidget* divider_wrap(QWidget* parent, const char* name) {
  auto* wrap = new QWidget(parent);
  wrap->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(wrap);
  layout->setContentsMargins(0, 7, 0, 7);
  auto* line = new QFrame(wrap);
  line->setObjectName(QStringLiteral("tradeSectionDivider"));
  line->setFixedHeight(1);
  layout->addWidget(line);
  return wrap;
}

// Gives an empty icon when none of the names resolves, so callers can set the result without
// checking it.
QIcon first_icon(const QStringList& names) {
  const auto path = resolve_icon_asset(names);
  return path ? QIcon(*path) : QIcon();
}

// Climbs the parent chain from watched. The root counts as inside itself, and a null watched gives
// false.
bool is_inside(QObject* watched, QObject* root) {
  for (QObject* o = watched; o; o = o->parent()) {
    if (o == root) return true;
  }
  return false;
}

}  // namespace chart_panel_trade_cpp

// Creates the rows from top to bottom in the order they are stacked. The other trade methods use
// these widgets without null checks, so this has to run before them. The collapse and settings
// buttons stay out of the layout and are placed by hand in the right margin.
void ChartPanel::_build_trade_panel() {
  using namespace chart_panel_trade_cpp;
  trade_panel_ = new QWidget(overlay_);
  trade_panel_->setObjectName(QStringLiteral("tradePanel"));
  trade_panel_->setAttribute(Qt::WA_StyledBackground, true);
  trade_layout_ = new QVBoxLayout(trade_panel_);
  trade_layout_->setSpacing(0);
  // The wide right margin is the gutter for the two floating buttons: a 24 px button plus 8 px of
  // padding needs 32 of the 34 px.
  trade_layout_->setContentsMargins(8, 8, 34, 8);

  // Shown only while collapsed. It holds a button-sized space in the layout, because the collapse
  // button floats and adds nothing to the panel's size.
  trade_handle_placeholder_ = new QWidget(trade_panel_);
  trade_handle_placeholder_->setObjectName(QStringLiteral("tradeHandlePlaceholder"));
  trade_handle_placeholder_->setFixedSize(24, 24);
  trade_handle_placeholder_->hide();
  trade_layout_->addWidget(trade_handle_placeholder_, 0, Qt::AlignLeft);

  trade_row1_ = new QWidget(trade_panel_);
  trade_row1_->setObjectName(QStringLiteral("tradeRow1"));
  auto* row1 = new QHBoxLayout(trade_row1_);
  row1->setContentsMargins(0, 0, 0, 0);
  row1->setSpacing(0);
  trade_market_btn_ = segment(trade_row1_, QStringLiteral("Market"), "market", "left");
  trade_limit_btn_ = segment(trade_row1_, QStringLiteral("Limit"), "limit", "mid");
  trade_stop_btn_ = segment(trade_row1_, QStringLiteral("Stop"), "stop", "right");
  trade_type_group_ = new QButtonGroup(trade_panel_);
  trade_type_group_->setExclusive(true);
  for (QToolButton* b : {trade_market_btn_, trade_limit_btn_, trade_stop_btn_}) {
    row1->addWidget(b);
    trade_type_group_->addButton(b);
  }
  // Checked before the toggled handlers are connected below, so building the panel neither runs
  // them nor emits a state change.
  trade_market_btn_->setChecked(true);
  trade_layout_->addWidget(trade_row1_, 0, Qt::AlignLeft);

  trade_divider_wrap_ = divider_wrap(trade_panel_, "tradeDividerWrap");
  trade_layout_->addWidget(trade_divider_wrap_, 0, Qt::AlignLeft);

  trade_tool_row_ = new QWidget(trade_panel_);
  trade_tool_row_->setObjectName(QStringLiteral("tradeRow3Icons"));
  auto* tools = new QHBoxLayout(trade_tool_row_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(5);
  magic_btn_ = mini(trade_tool_row_, "magic", QStringLiteral("Magic"));
  parallel_btn_ = mini(trade_tool_row_, "parallel_horizen", QStringLiteral("Parallel"));
  tools->addWidget(magic_btn_);
  tools->addWidget(parallel_btn_);
  tools->addStretch(1);
  trade_layout_->addWidget(trade_tool_row_, 0, Qt::AlignLeft);

  trade_section_divider_wrap_ = divider_wrap(trade_panel_, "tradeSectionDividerWrap");
  trade_layout_->addWidget(trade_section_divider_wrap_, 0, Qt::AlignLeft);

  trade_classic_row_ = new QWidget(trade_panel_);
  trade_classic_row_->setObjectName(QStringLiteral("tradeRow2"));
  auto* classic = new QHBoxLayout(trade_classic_row_);
  classic->setContentsMargins(0, 0, 0, 0);
  classic->setSpacing(0);
  sell_btn_ = new QPushButton(QStringLiteral("Sell"), trade_classic_row_);
  buy_btn_ = new QPushButton(QStringLiteral("Buy"), trade_classic_row_);
  for (auto [button, side, pos] :
       {std::tuple{sell_btn_, "sell", "left"}, std::tuple{buy_btn_, "buy", "right"}}) {
    button->setProperty("role", "tradeAction");
    button->setProperty("side", side);
    button->setProperty("segPos", pos);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(49, 22);
  }
  // The C locale fixes the decimal point whatever the system locale is. With keyboard tracking
  // off, valueChanged waits until typing is finished, and the range keeps the volume sent with an
  // order at 0.01 or more.
  lot_input_ = new WheelDoubleSpinBox(trade_classic_row_);
  lot_input_->setObjectName(QStringLiteral("tradeLotInput"));
  lot_input_->setProperty("segPos", "mid");
  lot_input_->setAlignment(Qt::AlignCenter);
  lot_input_->setLocale(QLocale::c());
  lot_input_->setDecimals(2);
  lot_input_->setSingleStep(0.01);
  lot_input_->setRange(0.01, 100000.00);
  lot_input_->setValue(0.01);
  lot_input_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  lot_input_->setKeyboardTracking(false);
  lot_input_->setFocusPolicy(Qt::StrongFocus);
  lot_input_->setFixedSize(70, 22);
  classic->addWidget(sell_btn_);
  classic->addWidget(lot_input_);
  classic->addWidget(buy_btn_);
  trade_layout_->addWidget(trade_classic_row_, 0, Qt::AlignLeft);

  trade_collapse_btn_ = new QToolButton(trade_panel_);
  trade_collapse_btn_->setProperty("role", "tradeCollapse");
  trade_settings_btn_ = new QToolButton(trade_panel_);
  trade_settings_btn_->setProperty("role", "tradeSettings");
  trade_settings_btn_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (auto [button, tip] : {std::pair{trade_collapse_btn_, "Collapse / Expand"},
                             std::pair{trade_settings_btn_, "Trade panel tools"}}) {
    button->setFixedSize(24, 24);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QString::fromLatin1(tip));
  }

  // A click passes true for emit_signal, so listeners hear of the new state.
  connect(trade_collapse_btn_, &QToolButton::clicked, this,
          [this] { _set_trade_collapsed(!trade_collapsed_, true); });
  connect(trade_settings_btn_, &QToolButton::clicked, this, &ChartPanel::trade_panel_settings_requested);
  for (QToolButton* b : {trade_market_btn_, trade_limit_btn_, trade_stop_btn_}) {
    connect(b, &QToolButton::toggled, this, [this, b](bool checked) { _on_trade_type_toggled(b, checked); });
  }
  connect(magic_btn_, &QToolButton::toggled, this, &ChartPanel::_on_magic_btn_toggled);
  connect(parallel_btn_, &QToolButton::toggled, this, &ChartPanel::_on_parallel_btn_toggled);
  connect(sell_btn_, &QPushButton::clicked, this,
          [this] { _on_trade_action_clicked(QStringLiteral("sell")); });
  connect(buy_btn_, &QPushButton::clicked, this, [this] { _on_trade_action_clicked(QStringLiteral("buy")); });
}

// Covers the panel and all its descendants, including the line edit inside the lot field, as they
// exist at the time of the call; widgets added later need another call. Mouse tracking makes moves
// arrive even with no button held.
void ChartPanel::_install_trade_panel_filters() {
  QList<QWidget*> widgets = trade_panel_->findChildren<QWidget*>();
  widgets.prepend(trade_panel_);
  for (QWidget* w : widgets) {
    w->removeEventFilter(this);  // each once
    w->installEventFilter(this);
    w->setMouseTracking(true);
  }
}

// A tool missing from the settings counts as visible; only an entry with a false value hides it.
// The key is matched trimmed and in lower case.
bool ChartPanel::_trade_tool_visible(const char* key) const {
  const std::string k = to_lower(trim(key));
  const auto it = trade_tools_visibility_.find(k);
  return it == trade_tools_visibility_.end() || truthy(*it);
}

void ChartPanel::set_trade_panel_tools_visibility(const Json& values) {
  trade_tools_visibility_ = chart_panel_settings::normalize_trade_panel_tools(values);
  _update_trade_tool_visibility();
}

// The single place that decides what the panel shows, from the tool settings, the trade type and
// the collapsed flag. Those must be up to date before the call. Parallel and Classic exist only
// for market orders, so choosing limit hides both whatever the settings say. Sizes and position
// are worked out last because they depend on what is visible.
void ChartPanel::_update_trade_tool_visibility() {
  const bool market = chart_panel_trade_cpp::normalize_trade_type(trade_type_) == QLatin1String("market");
  const bool magic = _trade_tool_visible("magic");
  const bool parallel = _trade_tool_visible("parallel") && market;
  const bool classic = _trade_tool_visible("classic") && market;
  _refresh_trade_type_segment_positions();
  trade_market_btn_->setVisible(_trade_tool_visible("market"));
  trade_limit_btn_->setVisible(_trade_tool_visible("limit"));
  trade_stop_btn_->setVisible(_trade_tool_visible("stop"));
  magic_btn_->setVisible(magic);
  magic_btn_->setEnabled(magic);
  parallel_btn_->setVisible(parallel);
  parallel_btn_->setEnabled(parallel);
  // Hiding a tool also switches it off; otherwise its mode could stay on in the chart view with no
  // button left to end it.
  if (!magic) set_magic_tool_active(false);
  if (!parallel) set_parallel_tool_active(false);

  const bool open = !trade_collapsed_;
  const bool any_segment =
      _trade_tool_visible("market") || _trade_tool_visible("limit") || _trade_tool_visible("stop");
  const bool row1 = open && any_segment;
  const bool tool_row = open && (magic || parallel);
  const bool classic_row = open && classic;
  trade_row1_->setVisible(row1);
  trade_tool_row_->setVisible(tool_row);
  trade_classic_row_->setVisible(classic_row);
  // A divider needs something on both sides. For a limit order with Magic enabled, this one
  // separates the segments from the tools, while the next stays hidden because there is no Classic
  // row below it.
  trade_divider_wrap_->setVisible(open && row1 && (tool_row || classic_row));
  trade_section_divider_wrap_->setVisible(open && classic && tool_row);
  _update_trade_panel_content_widths();
  _update_trade_panel_minimum_size();
  trade_layout_->activate();
  _position_trade_panel();
}

// Gives the visible segments their end shapes. With Limit hidden, Market is "left" and Stop is
// "right"; one segment alone is "single". It asks the settings and not the widgets, since it runs
// before their visibility is updated.
void ChartPanel::_refresh_trade_type_segment_positions() {
  std::vector<QToolButton*> visible;
  for (auto [button, key] : {std::pair{trade_market_btn_, "market"}, std::pair{trade_limit_btn_, "limit"},
                             std::pair{trade_stop_btn_, "stop"}}) {
    if (_trade_tool_visible(key)) visible.push_back(button);
  }
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const char* pos = visible.size() == 1       ? "single"
                      : i == 0                  ? "left"
                      : i + 1 == visible.size() ? "right"
                                                : "mid";
    if (visible[i]->property("segPos").toString() == QLatin1String(pos)) continue;
    visible[i]->setProperty("segPos", pos);
    // Style sheet rules that test a dynamic property are not applied again when the property
    // changes, so the button is unpolished and polished. Unchanged segments were skipped above to
    // spare this work.
    visible[i]->style()->unpolish(visible[i]);
    visible[i]->style()->polish(visible[i]);
    visible[i]->update();
  }
}

// Fixes each row to the width of what it shows and both dividers to the widest row. With 56 px
// segments, 25 px tools and 5 px spacing, three segments need 168 and two tools 2 * 25 + 5 = 55;
// Classic at 49 + 70 + 49 is also 168, so the dividers get 168.
void ChartPanel::_update_trade_panel_content_widths() {
  int segments = 0;
  for (const char* key : {"market", "limit", "stop"}) segments += _trade_tool_visible(key) ? 1 : 0;
  const int row1 = segments * trade_type_segment_width_;
  if (row1 > 0) trade_row1_->setFixedWidth(row1);
  // isVisibleTo ignores whether the panel itself is shown, so the count also works before the
  // panel first appears. A hidden tool row makes it zero, and the row then keeps its last width.
  const int n =
      (magic_btn_->isVisibleTo(trade_panel_) ? 1 : 0) + (parallel_btn_->isVisibleTo(trade_panel_) ? 1 : 0);
  const int tools = n * trade_mini_button_size_ + std::max(0, n - 1) * trade_mini_spacing_;
  if (tools > 0) trade_tool_row_->setFixedWidth(tools);
  int classic = 0;
  if (_trade_tool_visible("classic") && trade_type_ == QLatin1String("market")) {
    classic = sell_btn_->width() + lot_input_->width() + buy_btn_->width();
    trade_classic_row_->setFixedWidth(classic);
  }
  // The 1 keeps the dividers at a positive width when no row counts.
  const int content = std::max({row1, tools, classic, 1});
  trade_divider_wrap_->setFixedWidth(content);
  trade_section_divider_wrap_->setFixedWidth(content);
}

// Keeps the panel tall enough for the two stacked gutter buttons, which the layout does not know
// about. With 24 px buttons the stack needs 8 + 24 + 1 + 24 + 8 = 65; a lone 18 px segment row
// gives 16 + 18 = 34, so the minimum becomes 65.
void ChartPanel::_update_trade_panel_minimum_size() {
  if (trade_collapsed_) {
    // Collapsed, the settings button is hidden and the placeholder alone gives the height, so an
    // earlier minimum has to be dropped.
    trade_panel_->setMinimumHeight(0);
    return;
  }
  const int stack = 8 + trade_collapse_btn_->height() + 1 + trade_settings_btn_->height() + 8;
  trade_layout_->activate();
  int content = 8 + 8;
  for (QWidget* w :
       {trade_row1_, trade_divider_wrap_, trade_tool_row_, trade_section_divider_wrap_, trade_classic_row_}) {
    if (w->isVisibleTo(trade_panel_)) content += w->sizeHint().height();
  }
  trade_panel_->setMinimumHeight(content < stack ? stack : 0);
}

// Puts the collapse button in the top right corner and the settings button 1 px below it. A panel
// 210 px wide with a 24 px button gives x = 210 - 24 - 8 = 178. Both are raised because they
// overlap the area the layout manages.
void ChartPanel::_position_trade_toggle_btn() {
  const int pad = trade_collapsed_ ? 6 : 8;
  // Never less than pad, so a panel that is still too narrow cannot push the button past its left
  // edge.
  const int x = std::max(pad, trade_panel_->width() - trade_collapse_btn_->width() - pad);
  trade_collapse_btn_->move(x, pad);
  trade_collapse_btn_->raise();
  trade_settings_btn_->setVisible(!trade_collapsed_);
  if (!trade_collapsed_) {
    trade_settings_btn_->move(x, pad + trade_collapse_btn_->height() + 1);
    trade_settings_btn_->raise();
  }
}

// Applies the panel scale to every margin, button, font and gap. The segment width, tool size and
// tool spacing are also stored, because the width pass computes with them; the visibility pass at
// the end therefore has to come after all of these.
void ChartPanel::_apply_trade_panel_display_settings() {
  const char* key = "tradePanelScale";
  const int m = chart_scaled_px(key, 8, 5, 14);
  trade_layout_->setContentsMargins(m, m, chart_scaled_px(key, 34, 25, 54), m);
  const int gutter = chart_scaled_px(key, 24, 18, 40);
  trade_collapse_btn_->setFixedSize(gutter, gutter);
  trade_settings_btn_->setFixedSize(gutter, gutter);
  trade_handle_placeholder_->setFixedSize(gutter, gutter);
  trade_type_segment_width_ = chart_scaled_px(key, 56, 42, 92);
  const int seg_h = chart_scaled_px(key, 18, 15, 30);
  for (QToolButton* b : {trade_market_btn_, trade_limit_btn_, trade_stop_btn_}) {
    b->setFixedSize(trade_type_segment_width_, seg_h);
    scale_.apply_font(b, key, 8.0, 6.5, 14.0);
  }
  const int action_h = chart_scaled_px(key, 22, 17, 36);
  const int action_w = chart_scaled_px(key, 49, 38, 82);
  for (QPushButton* b : {sell_btn_, buy_btn_}) {
    b->setFixedSize(action_w, action_h);
    scale_.apply_font(b, key, 8.5, 7.0, 15.0);
  }
  lot_input_->setFixedSize(chart_scaled_px(key, 70, 52, 112), action_h);
  scale_.apply_font(lot_input_, key, 8.5, 7.0, 15.0);
  // The spin box draws its text through an inner line edit, which is given the same font directly.
  if (QLineEdit* edit = lot_input_->findChild<QLineEdit*>())
    scale_.apply_font(edit, key, 8.5, 7.0, 15.0);
  trade_mini_button_size_ = chart_scaled_px(key, 25, 19, 40);
  const int icon = chart_scaled_px(key, 17, 12, 30);
  for (QToolButton* b : {magic_btn_, parallel_btn_}) {
    b->setFixedSize(trade_mini_button_size_, trade_mini_button_size_);
    b->setIconSize(QSize(icon, icon));
  }
  trade_mini_spacing_ = chart_scaled_px(key, 5, 3, 10);
  trade_tool_row_->layout()->setSpacing(trade_mini_spacing_);
  const int wrap = chart_scaled_px(key, 7, 3, 12);
  for (QWidget* w : {trade_divider_wrap_, trade_section_divider_wrap_})
    w->layout()->setContentsMargins(0, wrap, 0, wrap);
  _update_trade_tool_visibility();
}

// In an exclusive group one click toggles two buttons, the old one off and the new one on; only
// the second is acted on, so the change is handled and emitted once.
void ChartPanel::_on_trade_type_toggled(QToolButton* segment, bool checked) {
  if (!checked) return;
  trade_type_ = chart_panel_trade_cpp::normalize_trade_type(segment->property("tradeTypeKey").toString());
  // Needs the new trade_type_: leaving market hides Parallel and Classic here and switches
  // Parallel off.
  _update_trade_tool_visibility();
  // Magic mode is sent to the view together with the trade type, so an active Magic tool is sent
  // again with the new one.
  if (magic_btn_->isChecked()) set_magic_tool_active(true, false, true);
  Q_EMIT trade_ui_changed(trade_ui_state());
}

// Brings the button and the view's Magic mode into line. from_bridge means the change came from
// the view: only the button follows, Parallel is left alone and nothing is sent back unless
// force_apply is set. Otherwise turning Magic on turns Parallel off.
void ChartPanel::set_magic_tool_active(bool active, bool from_bridge, bool force_apply) {
  if (magic_btn_->isChecked() != active) {
    // Without the blocker, setChecked would fire toggled, which runs the pulse and comes back into
    // this method.
    const QSignalBlocker blocker(magic_btn_);
    magic_btn_->setChecked(active);
  }
  if (active && !from_bridge) set_parallel_tool_active(false);
  if (from_bridge && !force_apply) return;
  chart_panel_view::set_magic_trade_mode(view_, active, trade_type_);
}

// The counterpart of set_magic_tool_active with the same flags. Any type but market turns a
// request to activate into a deactivation. The two methods call each other only with false, and
// false does not call on, so the exclusion cannot loop.
void ChartPanel::set_parallel_tool_active(bool active, bool from_bridge, bool force_apply) {
  if (trade_type_ != QLatin1String("market")) active = false;
  if (parallel_btn_->isChecked() != active) {
    const QSignalBlocker blocker(parallel_btn_);
    parallel_btn_->setChecked(active);
  }
  if (active && !from_bridge) set_magic_tool_active(false);
  if (from_bridge && !force_apply) return;
  chart_panel_view::set_parallel_trade_mode(view_, active);
}

void ChartPanel::_on_magic_btn_toggled(bool checked) {
  _animate_trade_mini_button(magic_btn_, checked);
  set_magic_tool_active(checked);
}

void ChartPanel::_on_parallel_btn_toggled(bool checked) {
  _animate_trade_mini_button(parallel_btn_, checked);
  set_parallel_tool_active(checked);
}

// The view reports a mode change. Passing from_bridge updates the button without echoing the mode
// back; other tool names are ignored.
void ChartPanel::_on_trade_tool_mode_changed(const QString& tool, bool active) {
  const QString t = tool.trimmed().toLower();
  if (t == QLatin1String("magic")) set_magic_tool_active(active, true);
  if (t == QLatin1String("parallel")) set_parallel_tool_active(active, true);
}

// Drops the draft in the view, then only unchecks the button: from_bridge keeps the mode call from
// being sent. clear_trade_tools below does send both modes as off.
void ChartPanel::clear_parallel_trade_draft() {
  chart_panel_view::clear_parallel_trade_draft(view_);
  set_parallel_tool_active(false, true);
}

void ChartPanel::clear_trade_tools() {
  set_magic_tool_active(false);
  set_parallel_tool_active(false);
}

// The flag is set first because the icon, the visibility pass and the emitted state all read it.
// The rows are switched roughly here, and _update_trade_tool_visibility then applies the tool
// settings on top.
void ChartPanel::_set_trade_collapsed(bool collapsed, bool emit_signal) {
  trade_collapsed_ = collapsed;
  trade_handle_placeholder_->setVisible(collapsed);
  const bool market = trade_type_ == QLatin1String("market");
  trade_row1_->setVisible(!collapsed);
  trade_divider_wrap_->setVisible(!collapsed);
  trade_tool_row_->setVisible(!collapsed);
  trade_section_divider_wrap_->setVisible(!collapsed && market);
  trade_classic_row_->setVisible(!collapsed && market);
  if (collapsed) {
    trade_layout_->setContentsMargins(6, 6, 6, 6);
  } else {
    trade_layout_->setContentsMargins(8, 8, 34, 8);
  }
  trade_layout_->setSpacing(0);
  _update_trade_toggle_icon();
  _update_trade_tool_visibility();
  _position_trade_panel();
  if (emit_signal) Q_EMIT trade_ui_changed(trade_ui_state());
}

Json ChartPanel::trade_ui_state() const {
  return Json{{"open", !trade_collapsed_},
              {"trade_type", to_std(chart_panel_trade_cpp::normalize_trade_type(trade_type_))}};
}

// Restores a saved state. Anything that is not an object, or lacks a key, falls back to open and
// market: {"open": false} gives a collapsed panel set to market.
void ChartPanel::set_trade_ui_state(const Json& state, bool emit_signal) {
  const Json s = state.is_object() ? state : Json::object();
  const bool open = s.contains("open") ? truthy(s.at("open")) : true;
  const QString type = chart_panel_trade_cpp::normalize_trade_type(
      s.contains("trade_type") ? to_qstring(to_text(s.at("trade_type"))) : QString());
  {
    // With signals blocked, _on_trade_type_toggled does not run in the middle of the restore, so
    // trade_type_ is set by hand. The exclusive group still unchecks the other segments.
    const QSignalBlocker a(trade_market_btn_), b(trade_limit_btn_), c(trade_stop_btn_);
    QToolButton* target = type == QLatin1String("limit")  ? trade_limit_btn_
                          : type == QLatin1String("stop") ? trade_stop_btn_
                                                          : trade_market_btn_;
    target->setChecked(true);
    trade_type_ = type;
  }
  _set_trade_collapsed(!open, emit_signal);
  _update_trade_tool_visibility();
  if (magic_btn_->isChecked()) set_magic_tool_active(true, false, true);
  if (emit_signal) Q_EMIT trade_ui_changed(trade_ui_state());
}

// Only emits a request; it places nothing itself. Symbol " eurusd " goes out as "EURUSD", and an
// empty symbol emits nothing.
void ChartPanel::_on_trade_action_clicked(const QString& side) {
  const QString s = symbol().trimmed().toUpper();
  if (s.isEmpty()) return;
  Json payload{{"symbol", to_std(s)},
               {"side", to_std(side)},
               {"volume", lot_input_->value()},
               {"trade_type", to_std(trade_type_)}};
  // The price is left out until a positive last price is known, so receivers must cope with its
  // absence.
  if (last_price_ > 0) payload["price"] = last_price_;
  Q_EMIT trade_action_requested(payload);
}

// The chevron points up while open and down while collapsed. The bold drawing is listed before the
// plain one, and .svg before .png; outside the light theme the names carry "_gold", as in
// chevron_up_bold_gold.svg.
void ChartPanel::_update_trade_toggle_icon() {
  const bool light = theme_mode_ == QLatin1String("light");
  const QString base =
      trade_collapsed_ ? QStringLiteral("chevron_down_bold") : QStringLiteral("chevron_up_bold");
  const QString fallback = trade_collapsed_ ? QStringLiteral("chevron_down") : QStringLiteral("chevron_up");
  const QString gold = light ? QString() : QStringLiteral("_gold");
  trade_collapse_btn_->setIcon(chart_panel_trade_cpp::first_icon(
      {base + gold + ".svg", base + gold + ".png", fallback + gold + ".svg", fallback + gold + ".png"}));
  trade_collapse_btn_->setIconSize(QSize(18, 18));
}

// Draws the gear in code, so it needs no icon file. Sixteen points, 22.5 degrees apart and
// starting at the top, alternate between radius 8 and 6.05, which makes eight teeth; the first
// point is (9, 1).
void ChartPanel::_update_trade_settings_icon() {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF gear;
    for (int i = 0; i < 16; ++i) {
      const double angle = -std::numbers::pi / 2 + std::numbers::pi * i / 8;
      const double r = i % 2 == 0 ? 8.0 : 6.05;
      gear << QPointF(9 + r * std::cos(angle), 9 + r * std::sin(angle));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_mode_ == QLatin1String("light") ? QColor("#6b7280") : QColor("#FFD54A"));
    painter.drawPolygon(gear);
    // Clear mode erases the centre to transparent, so the hole shows whatever is behind the
    // button. The enclosing block ends the painter before the pixmap is used.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(QPointF(9, 9), 3.15, 3.15);
  }
  trade_settings_btn_->setIcon(QIcon(pixmap));
  trade_settings_btn_->setIconSize(QSize(18, 18));
}

void ChartPanel::_update_trade_mini_icons() {
  const bool light = theme_mode_ == QLatin1String("light");
  for (QToolButton* b : {magic_btn_, parallel_btn_}) {
    const QString key = b->property("iconKey").toString();
    b->setIcon(chart_panel_trade_cpp::first_icon({key + (light ? ".png" : "_gold.png")}));
    b->setIconSize(QSize(18, 18));
  }
}

// Pulses the icon for 95 ms out and 135 ms back: 18 to 21 to 18 when switched on, 18 to 17 to 18
// when switched off. A pulse still running is stopped first, or two animations would write the
// same iconSize.
void ChartPanel::_animate_trade_mini_button(QToolButton* button, bool checked) {
  if (auto it = trade_mini_anims_.find(button); it != trade_mini_anims_.end() && it->second)
    it->second->stop();
  button->setIconSize(QSize(18, 18));
  auto* group = new QSequentialAnimationGroup(this);
  auto* grow = new QPropertyAnimation(button, "iconSize", group);
  grow->setDuration(95);
  grow->setStartValue(QSize(18, 18));
  const int peak = checked ? 21 : 17;
  grow->setEndValue(QSize(peak, peak));
  grow->setEasingCurve(QEasingCurve::OutCubic);
  auto* back = new QPropertyAnimation(button, "iconSize", group);
  back->setDuration(135);
  back->setStartValue(QSize(peak, peak));
  back->setEndValue(QSize(18, 18));
  back->setEasingCurve(QEasingCurve::OutCubic);
  group->addAnimation(grow);
  group->addAnimation(back);
  // The button may be destroyed during the pulse, so it is reached only through the guard; the raw
  // pointer serves merely as a map key.
  QPointer<QToolButton> guard(button);
  connect(group, &QAbstractAnimation::finished, this, [this, guard, button] {
    if (guard) guard->setIconSize(QSize(18, 18));
    trade_mini_anims_.erase(button);
  });
  // finished is emitted only when a run reaches its end. A pulse cut short by the next click has
  // its size reset here, and its map entry is replaced by the new group.
  connect(group, &QAbstractAnimation::stateChanged, this,
          [guard](QAbstractAnimation::State now, QAbstractAnimation::State) {
            if (now == QAbstractAnimation::Stopped && guard) guard->setIconSize(QSize(18, 18));
          });
  trade_mini_anims_[button] = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lets the user cancel Magic by dragging onto the panel and releasing there. Moves with the left
// button held set a flag, and a left release while Magic is on then switches it off and is
// swallowed. Everything else returns false and is handled normally.
bool ChartPanel::_trade_panel_filter(QObject* watched, QEvent* event) {
  if (!trade_panel_ || !chart_panel_trade_cpp::is_inside(watched, trade_panel_)) return false;
  // Asked of the application because a Leave event carries no button state.
  const bool left_held = QApplication::mouseButtons() & Qt::LeftButton;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      magic_drag_over_trade_panel_ = false;
      break;
    case QEvent::Enter:
    case QEvent::MouseMove:
      if (magic_btn_->isChecked() && left_held) magic_drag_over_trade_panel_ = true;
      break;
    case QEvent::MouseButtonRelease: {
      const bool cancel = magic_drag_over_trade_panel_ && magic_btn_->isChecked() &&
                          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      magic_drag_over_trade_panel_ = false;
      if (cancel) {
        set_magic_tool_active(false);
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Leave:
      // Crossing from one child to another also sends Leave, so the flag survives while the button
      // is held.
      if (!left_held) magic_drag_over_trade_panel_ = false;
      break;
    default:
      break;
  }
  return false;
}

}  // namespace vantrel
