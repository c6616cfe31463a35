/*
 * Lays out and styles the order controls of a chart and keeps buttons, visible rows and chart
 * modes in step. The trade type, the collapse flag and the visibility map are the shared state; a
 * change to one of them leads to update_tool_visibility, which shows rows, switches off tools that
 * may not show, sets widths and emits layout_changed. Magic and Parallel exclude each other
 * through their two setters, which also emit the mode signals. Signals are blocked while code
 * checks a button, so the toggled handlers answer the user's clicks. Icons and colours come with
 * apply_theme, sizes with apply_scale.
 */
#include "ui/chart_panel/chart_panel_trade_panel.h"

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
#include <numbers>

#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel_palette.h"
#include "ui/chart_panel/chart_panel_scale.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/chart_panel/price_scale_toggle.h"

namespace vantrel {
namespace chart_panel_trade_panel_cpp {

// Maps any text to one of the three known types: " Limit " gives "limit", while an empty or
// unknown text gives "market". Code that compares trade_type_ with these lowercase words relies on
// it.
QString normalize_trade_type(const QString& value) {
  const QString t = value.trimmed().toLower();
  return t == QLatin1String("limit") || t == QLatin1String("stop") ? t : QStringLiteral("market");
}

// The role and segPos properties are what the style sheet's selectors match, and on_type_toggled
// reads tradeTypeKey back to learn the type. Without focus, a click on a segment leaves the
// keyboard focus where it was.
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

// The iconKey property is the base file name from which update_mini_icons builds the icon for each
// theme, so the button has no icon until a theme is applied.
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

// The line sits in a wrapper so that hiding the wrapper takes the gap away with the line. With
// these margins it is 7 + 1 + 7 = 15 pixels high; apply_scale later replaces the margins through
// the wrapper's layout.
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

// Gives an empty icon, not an error, when none of the names resolves to a file.
QIcon first_icon(const QStringList& names) {
  const auto path = resolve_icon_asset(names);
  return path ? QIcon(*path) : QIcon();
}

// Walks up the parent chain, starting with the object itself, so the root counts as inside. A null
// object gives false.
bool is_inside(QObject* watched, QObject* root) {
  for (QObject* o = watched; o; o = o->parent()) {
    if (o == root) return true;
  }
  return false;
}

QString q(const char* text) {
  return QString::fromLatin1(text);
}

// Builds the whole sheet for one theme. Where two rules are equally specific the later one wins,
// so the order of the blocks below matters. The colours are filled in with arg on each literal
// before it is joined to the selector.
QString trade_panel_stylesheet(bool light, const ChartPanelScale& scale) {
  const ChartPanelColors& c = chart_panel_colors(light);
  const int font = scale.px("tradePanelScale", 11, 8, 18);
  const QString type = QStringLiteral("QToolButton[role=\"tradeType\"]");
  const QString action = QStringLiteral("QPushButton[role=\"tradeAction\"]");
  QString s;
  s += QStringLiteral("QWidget#tradePanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
           .arg(q(c.trade_bg), q(c.trade_border));
  s += QStringLiteral("QWidget#tradePanel * { font-size: %1px; }").arg(font);
  s += QStringLiteral("QFrame#tradeSectionDivider { background: %1; border: none; }").arg(q(c.divider));
  s += type +
       QStringLiteral(
           " { background: %1; border: 1px solid %2; border-radius: 0px; color: %3; padding: 0px 6px; }")
           .arg(q(c.control_bg), q(c.control_border), q(c.control_text));
  s += type + QStringLiteral(":hover { background: %1; }").arg(q(c.control_hover));
  // Placed after the hover rule, which is equally specific, so a checked segment keeps its primary
  // colour under the mouse.
  s += type + QStringLiteral(":checked { background: %1; border-color: %1; color: %2; font-weight: 700; }")
                  .arg(q(c.primary), q(c.primary_text));
  s += type +
       QStringLiteral("[segPos=\"left\"] { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }");
  s += type + QStringLiteral(
                  "[segPos=\"right\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }");
  s += type + QStringLiteral("[segPos=\"single\"] { border-radius: 5px; }");
  s += type + QStringLiteral("[segPos=\"mid\"] { border-radius: 0px; }");
  // Neighbours touch, so a middle or right segment drops its left border and shares the one before
  // it; otherwise the seam would be two pixels wide.
  s += type + QStringLiteral("[segPos=\"mid\"], ") + type +
       QStringLiteral("[segPos=\"right\"] { border-left: none; }");
  s += QStringLiteral(
           "QToolButton[role=\"tradeCollapse\"] { border: none; border-radius: 8px; background: transparent; "
           "padding: 0px; }"
           "QToolButton[role=\"tradeCollapse\"]:hover { background: %1; }")
           .arg(q(c.control_hover));
  s += QStringLiteral(
           "QToolButton[role=\"tradeSettings\"] { border: none; border-radius: 7px; background: transparent; "
           "padding: 0px; }"
           "QToolButton[role=\"tradeSettings\"]:hover { background: %1; }")
           .arg(q(c.control_hover));
  s +=
      QStringLiteral(
          "QToolButton[role=\"tradeMini\"] { background: %1; border: 1px solid %2; border-radius: 4px;"
          " padding: 0px; }"
          "QToolButton[role=\"tradeMini\"]:hover, QToolButton[role=\"tradeMini\"]:pressed { background: %3; }"
          "QToolButton[role=\"tradeMini\"]:checked { background: %1; border: 2px solid %4; }")
          .arg(q(c.control_bg), q(c.control_border), q(c.control_hover), q(c.primary));
  s += QStringLiteral(
           "QDoubleSpinBox#tradeLotInput { background: %1; border: 1px solid %2; border-radius: 0px;"
           " color: %3; padding: 0px; }"
           "QDoubleSpinBox#tradeLotInput:focus { border-color: %4; }"
           "QDoubleSpinBox#tradeLotInput[segPos=\"mid\"] { border-radius: 0px; border-left: none; }"
           "QDoubleSpinBox#tradeLotInput QLineEdit { background: transparent; border: none; color: %3;"
           " padding: 0px 8px; }")
           .arg(q(c.control_bg), q(c.field_border), q(c.control_text), q(c.primary));
  s += action + QStringLiteral(
                    " { background: %1; border: 1px solid %2; border-radius: 0px; padding: 0px 6px;"
                    " font-weight: 700; color: %3; }")
                    .arg(q(c.control_bg), q(c.field_border), q(c.action_text));
  s += action +
       QStringLiteral("[segPos=\"left\"] { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }");
  s += action + QStringLiteral(
                    "[segPos=\"right\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px;"
                    " border-left: none; }");
  s += action + QStringLiteral("[segPos=\"mid\"] { border-radius: 0px; border-left: none; }");
  s += action + QStringLiteral(":hover { background: %1; }").arg(q(c.control_hover));
  // The side rules are as specific as the general hover rule above and come later, so they
  // override it. Each side therefore needs its own hover rule, which raises the alpha from 128 to
  // 160 of 255; without it the button would not react to the mouse.
  s += action + QStringLiteral("[side=\"sell\"] { background: rgba(239,83,80,128); }");
  s += action + QStringLiteral("[side=\"sell\"]:hover { background: rgba(239,83,80,160); }");
  s += action + QStringLiteral("[side=\"buy\"] { background: rgba(38,166,154,128); }");
  s += action + QStringLiteral("[side=\"buy\"]:hover { background: rgba(38,166,154,160); }");
  return s;
}

}  // namespace chart_panel_trade_panel_cpp

ChartPanelTradePanel::ChartPanelTradePanel(QWidget* parent)
    : QWidget(parent), tools_visibility_(chart_panel_settings::default_trade_panel_tools()) {
  using namespace chart_panel_trade_panel_cpp;
  setObjectName(QStringLiteral("tradePanel"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground, true);
  layout_ = new QVBoxLayout(this);
  layout_->setSpacing(0);
  // The wide right margin is the column for the corner buttons, which are not in the layout: 8 to
  // the edge, 24 for the button and 2 of gap make 34.
  layout_->setContentsMargins(8, 8, 34, 8);

  // Holds the panel open when it is collapsed and the rows are hidden: 24 pixels with a margin of
  // 6 on each side give a 36 pixel square, with the collapse button lying over it.
  handle_placeholder_ = new QWidget(this);
  handle_placeholder_->setObjectName(QStringLiteral("tradeHandlePlaceholder"));
  handle_placeholder_->setFixedSize(24, 24);
  handle_placeholder_->hide();
  layout_->addWidget(handle_placeholder_, 0, Qt::AlignLeft);

  row1_ = new QWidget(this);
  row1_->setObjectName(QStringLiteral("tradeRow1"));
  auto* row1 = new QHBoxLayout(row1_);
  row1->setContentsMargins(0, 0, 0, 0);
  row1->setSpacing(0);
  market_btn_ = segment(row1_, QStringLiteral("Market"), "market", "left");
  limit_btn_ = segment(row1_, QStringLiteral("Limit"), "limit", "mid");
  stop_btn_ = segment(row1_, QStringLiteral("Stop"), "stop", "right");
  type_group_ = new QButtonGroup(this);
  // Checking one segment unchecks the others, so each change of type toggles two buttons.
  type_group_->setExclusive(true);
  for (QToolButton* b : {market_btn_, limit_btn_, stop_btn_}) {
    row1->addWidget(b);
    type_group_->addButton(b);
  }
  // Checked before the toggled signals are connected, so building the panel does not run
  // on_type_toggled. It matches the initial value of trade_type_.
  market_btn_->setChecked(true);
  layout_->addWidget(row1_, 0, Qt::AlignLeft);

  divider_wrap_ = divider_wrap(this, "tradeDividerWrap");
  layout_->addWidget(divider_wrap_, 0, Qt::AlignLeft);

  tool_row_ = new QWidget(this);
  tool_row_->setObjectName(QStringLiteral("tradeRow3Icons"));
  auto* tools = new QHBoxLayout(tool_row_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(5);
  magic_btn_ = mini(tool_row_, "magic", QStringLiteral("Magic"));
  parallel_btn_ = mini(tool_row_, "parallel_horizen", QStringLiteral("Parallel"));
  tools->addWidget(magic_btn_);
  tools->addWidget(parallel_btn_);
  tools->addStretch(1);
  layout_->addWidget(tool_row_, 0, Qt::AlignLeft);

  section_divider_wrap_ = divider_wrap(this, "tradeSectionDividerWrap");
  layout_->addWidget(section_divider_wrap_, 0, Qt::AlignLeft);

  classic_row_ = new QWidget(this);
  classic_row_->setObjectName(QStringLiteral("tradeRow2"));
  auto* classic = new QHBoxLayout(classic_row_);
  classic->setContentsMargins(0, 0, 0, 0);
  classic->setSpacing(0);
  sell_btn_ = new QPushButton(QStringLiteral("Sell"), classic_row_);
  buy_btn_ = new QPushButton(QStringLiteral("Buy"), classic_row_);
  for (auto [button, side, pos] :
       {std::tuple{sell_btn_, "sell", "left"}, std::tuple{buy_btn_, "buy", "right"}}) {
    button->setProperty("role", "tradeAction");
    button->setProperty("side", side);
    button->setProperty("segPos", pos);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(49, 22);
  }
  lot_input_ = new WheelDoubleSpinBox(classic_row_);
  lot_input_->setObjectName(QStringLiteral("tradeLotInput"));
  lot_input_->setProperty("segPos", "mid");
  lot_input_->setAlignment(Qt::AlignCenter);
  lot_input_->setDecimals(2);
  lot_input_->setSingleStep(0.01);
  lot_input_->setRange(0.01, 100000.00);
  // Text that is no lot stays in view instead of being replaced, and volume() reads what was
  // typed, so the order agrees with what the user sees.
  lot_input_->set_keeps_refused_text(true);
  lot_input_->setValue(0.01);
  lot_input_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  lot_input_->setKeyboardTracking(false);
  // The box can take focus by click or Tab but not by the wheel, unlike the buttons around it that
  // refuse focus altogether.
  lot_input_->setFocusPolicy(Qt::StrongFocus);
  lot_input_->setFixedSize(70, 22);
  classic->addWidget(sell_btn_);
  classic->addWidget(lot_input_);
  classic->addWidget(buy_btn_);
  layout_->addWidget(classic_row_, 0, Qt::AlignLeft);

  collapse_btn_ = new QToolButton(this);
  collapse_btn_->setProperty("role", "tradeCollapse");
  settings_btn_ = new QToolButton(this);
  settings_btn_->setProperty("role", "tradeSettings");
  settings_btn_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (auto [button, tip] :
       {std::pair{collapse_btn_, "Collapse / Expand"}, std::pair{settings_btn_, "Trade panel tools"}}) {
    button->setFixedSize(24, 24);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QString::fromLatin1(tip));
  }

  connect(collapse_btn_, &QToolButton::clicked, this, [this] { set_collapsed(!collapsed_, true); });
  connect(settings_btn_, &QToolButton::clicked, this, &ChartPanelTradePanel::settings_requested);
  for (QToolButton* b : {market_btn_, limit_btn_, stop_btn_}) {
    connect(b, &QToolButton::toggled, this, [this, b](bool checked) { on_type_toggled(b, checked); });
  }
  // Runs when the user clicks: the setters block the button's signals when they check it from
  // code, so a mode set by the chart or by the other tool brings no pulse and no second call. By
  // this time the button already shows the new state.
  connect(magic_btn_, &QToolButton::toggled, this, [this](bool checked) {
    animate_mini_button(magic_btn_, checked);
    set_magic_active(checked);
  });
  connect(parallel_btn_, &QToolButton::toggled, this, [this](bool checked) {
    animate_mini_button(parallel_btn_, checked);
    set_parallel_active(checked);
  });
  for (auto [button, side] : {std::pair{sell_btn_, "sell"}, std::pair{buy_btn_, "buy"}}) {
    connect(button, &QPushButton::clicked, this,
            [this, side] { Q_EMIT action_clicked(QString::fromLatin1(side)); });
  }
  // Must stay last, because it finds the children that exist at this moment; a widget added later
  // would not be watched.
  install_drag_filters();
}

QToolButton* ChartPanelTradePanel::segment_button(const QString& trade_type) const {
  const QString type = chart_panel_trade_panel_cpp::normalize_trade_type(trade_type);
  return type == QLatin1String("limit")  ? limit_btn_
         : type == QLatin1String("stop") ? stop_btn_
                                         : market_btn_;
}

double ChartPanelTradePanel::volume() const {
  return lot_input_->typed_value().value_or(0.0);
}

// Watches the panel and its descendants at every depth, including the line edit inside the volume
// box, because the mouse event goes to the innermost widget and not to the panel.
void ChartPanelTradePanel::install_drag_filters() {
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* w : widgets) {
    w->removeEventFilter(this);  // each once
    w->installEventFilter(this);
    w->setMouseTracking(true);
  }
}

// A key that is missing from the map counts as visible, so hiding a tool takes an explicit false
// value.
bool ChartPanelTradePanel::tool_visible(const char* key) const {
  const std::string k = to_lower(trim(key));
  const auto it = tools_visibility_.find(k);
  return it == tools_visibility_.end() || truthy(*it);
}

// Replaces the whole map rather than merging into it, then applies it at once. A tool that is
// hidden this way is also switched off on the chart, but ui_changed is not emitted.
void ChartPanelTradePanel::set_tools_visibility(const Json& values) {
  tools_visibility_ = chart_panel_settings::normalize_trade_panel_tools(values);
  update_tool_visibility();
}

// The steps depend on their order: buttons and rows are shown or hidden first, then widths and
// minimum height are computed from what shows, and last the owner is told. With type "limit" and
// all tools allowed, the segments, the first divider and Magic show, while Parallel, the second
// divider and the Classic row do not.
void ChartPanelTradePanel::update_tool_visibility() {
  const bool market =
      chart_panel_trade_panel_cpp::normalize_trade_type(trade_type_) == QLatin1String("market");
  const bool magic = tool_visible("magic");
  // Parallel and the Classic row belong to market orders, so they need both the user's setting and
  // the market type.
  const bool parallel = tool_visible("parallel") && market;
  const bool classic = tool_visible("classic") && market;
  refresh_segment_positions();
  market_btn_->setVisible(tool_visible("market"));
  limit_btn_->setVisible(tool_visible("limit"));
  stop_btn_->setVisible(tool_visible("stop"));
  magic_btn_->setVisible(magic);
  magic_btn_->setEnabled(magic);
  parallel_btn_->setVisible(parallel);
  parallel_btn_->setEnabled(parallel);
  // A tool that may not show must not stay active without a button to end it. The setter emits its
  // mode signal even if the tool was already off, so the chart can be told "off" repeatedly.
  if (!magic) set_magic_active(false);
  if (!parallel) set_parallel_active(false);

  const bool open = !collapsed_;
  const bool any_segment = tool_visible("market") || tool_visible("limit") || tool_visible("stop");
  const bool row1 = open && any_segment;
  const bool tool_row = open && (magic || parallel);
  const bool classic_row = open && classic;
  row1_->setVisible(row1);
  tool_row_->setVisible(tool_row);
  classic_row_->setVisible(classic_row);
  // The first divider needs the segments above it and at least one row below; the second needs
  // both the tool row and the Classic row. So no divider is left at an edge or next to another
  // one.
  divider_wrap_->setVisible(open && row1 && (tool_row || classic_row));
  section_divider_wrap_->setVisible(open && classic && tool_row);
  update_content_widths();
  update_minimum_size();
  layout_->activate();
  Q_EMIT layout_changed();
}

// Rounds the outer corners of whichever segments remain. With Limit hidden, Market is "left" and
// Stop is "right"; with one segment left it is "single" and is rounded on both sides.
void ChartPanelTradePanel::refresh_segment_positions() {
  std::vector<QToolButton*> visible;
  for (auto [button, key] :
       {std::pair{market_btn_, "market"}, std::pair{limit_btn_, "limit"}, std::pair{stop_btn_, "stop"}}) {
    if (tool_visible(key)) visible.push_back(button);
  }
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const char* pos = visible.size() == 1       ? "single"
                      : i == 0                  ? "left"
                      : i + 1 == visible.size() ? "right"
                                                : "mid";
    if (visible[i]->property("segPos").toString() == QLatin1String(pos)) continue;
    visible[i]->setProperty("segPos", pos);
    // Changing a property does not make Qt evaluate the property selectors again; the unpolish and
    // polish pair does. The test above skips this work for a segment whose position stays the
    // same.
    visible[i]->style()->unpolish(visible[i]);
    visible[i]->style()->polish(visible[i]);
    visible[i]->update();
  }
}

// At the default sizes the segments take 3 * 56 = 168, the tools 2 * 25 + 5 = 55 and the Classic
// row 49 + 70 + 49 = 168, so both dividers become 168 wide. A row that comes to zero keeps its
// last width, as it is not showing.
void ChartPanelTradePanel::update_content_widths() {
  int segments = 0;
  for (const char* key : {"market", "limit", "stop"}) segments += tool_visible(key) ? 1 : 0;
  const int row1 = segments * segment_width_;
  if (row1 > 0) row1_->setFixedWidth(row1);
  // isVisibleTo asks whether a button would show if the panel did, so the count is right before
  // the panel is first shown. In a collapsed panel the hidden tool row makes it zero.
  const int n = (magic_btn_->isVisibleTo(this) ? 1 : 0) + (parallel_btn_->isVisibleTo(this) ? 1 : 0);
  const int tools = n * mini_button_size_ + std::max(0, n - 1) * mini_spacing_;
  if (tools > 0) tool_row_->setFixedWidth(tools);
  int classic = 0;
  if (tool_visible("classic") && trade_type_ == QLatin1String("market")) {
    classic = sell_btn_->width() + lot_input_->width() + buy_btn_->width();
    classic_row_->setFixedWidth(classic);
  }
  // The 1 keeps the dividers from getting a width of zero when no row counts.
  const int content = std::max({row1, tools, classic, 1});
  divider_wrap_->setFixedWidth(content);
  section_divider_wrap_->setFixedWidth(content);
}

// Makes sure the two corner buttons fit beside a short panel. At the default sizes they need 8 +
// 24 + 1 + 24 + 8 = 65; the segments alone give 16 + 18 = 34, so the minimum becomes 65. With all
// rows the content is 16 + 95 = 111, and 0 leaves the height to the layout.
void ChartPanelTradePanel::update_minimum_size() {
  if (collapsed_) {
    setMinimumHeight(0);
    return;
  }
  const int stack = 8 + collapse_btn_->height() + 1 + settings_btn_->height() + 8;
  layout_->activate();
  int content = 8 + 8;
  for (QWidget* w : {row1_, divider_wrap_, tool_row_, section_divider_wrap_, classic_row_}) {
    if (w->isVisibleTo(this)) content += w->sizeHint().height();
  }
  setMinimumHeight(content < stack ? stack : 0);
}

// Works from the panel's present width, so it has to run after the panel has been resized. At a
// width of 210 (168 of content, margins 8 and 34) x is 210 - 24 - 8 = 178, just right of the rows,
// which end at 176.
void ChartPanelTradePanel::place_corner_buttons() {
  const int pad = collapsed_ ? 6 : 8;
  // The lower bound keeps the button from leaving the panel on the left while the panel is still
  // narrow.
  const int x = std::max(pad, width() - collapse_btn_->width() - pad);
  collapse_btn_->move(x, pad);
  collapse_btn_->raise();
  settings_btn_->setVisible(!collapsed_);
  if (!collapsed_) {
    settings_btn_->move(x, pad + collapse_btn_->height() + 1);
    settings_btn_->raise();
  }
}

// The base figures repeat those of the constructor. The segment width, tool size and spacing are
// also stored, since update_content_widths computes the row widths from them; the final call
// recomputes those widths and the rows' visibility. The style sheet has a scaled font size too,
// but only apply_theme rebuilds it.
void ChartPanelTradePanel::apply_scale(const ChartPanelScale& scale) {
  const char* key = "tradePanelScale";
  const int m = scale.px(key, 8, 5, 14);
  layout_->setContentsMargins(m, m, scale.px(key, 34, 25, 54), m);
  const int gutter = scale.px(key, 24, 18, 40);
  collapse_btn_->setFixedSize(gutter, gutter);
  settings_btn_->setFixedSize(gutter, gutter);
  handle_placeholder_->setFixedSize(gutter, gutter);
  segment_width_ = scale.px(key, 56, 42, 92);
  const int seg_h = scale.px(key, 18, 15, 30);
  for (QToolButton* b : {market_btn_, limit_btn_, stop_btn_}) {
    b->setFixedSize(segment_width_, seg_h);
    scale.apply_font(b, key, 8.0, 6.5, 14.0);
  }
  const int action_h = scale.px(key, 22, 17, 36);
  const int action_w = scale.px(key, 49, 38, 82);
  for (QPushButton* b : {sell_btn_, buy_btn_}) {
    b->setFixedSize(action_w, action_h);
    scale.apply_font(b, key, 8.5, 7.0, 15.0);
  }
  lot_input_->setFixedSize(scale.px(key, 70, 52, 112), action_h);
  scale.apply_font(lot_input_, key, 8.5, 7.0, 15.0);
  // The number is drawn by the line edit inside the spin box, so that child gets the font as well.
  if (QLineEdit* edit = lot_input_->findChild<QLineEdit*>()) scale.apply_font(edit, key, 8.5, 7.0, 15.0);
  mini_button_size_ = scale.px(key, 25, 19, 40);
  const int icon = scale.px(key, 17, 12, 30);
  for (QToolButton* b : {magic_btn_, parallel_btn_}) {
    b->setFixedSize(mini_button_size_, mini_button_size_);
    b->setIconSize(QSize(icon, icon));
  }
  mini_spacing_ = scale.px(key, 5, 3, 10);
  tool_row_->layout()->setSpacing(mini_spacing_);
  const int wrap = scale.px(key, 7, 3, 12);
  for (QWidget* w : {divider_wrap_, section_divider_wrap_}) w->layout()->setContentsMargins(0, wrap, 0, wrap);
  update_tool_visibility();
}

void ChartPanelTradePanel::on_type_toggled(QToolButton* segment, bool checked) {
  // The segment that loses its check also arrives here; it is ignored so that a change of type is
  // handled once.
  if (!checked) return;
  trade_type_ =
      chart_panel_trade_panel_cpp::normalize_trade_type(segment->property("tradeTypeKey").toString());
  // Needs trade_type_ already set. Going from Market to Limit with Parallel on turns Parallel off
  // in this call.
  update_tool_visibility();
  // The chart's Magic mode carries the trade type, so an active Magic is sent again with the new
  // one.
  if (magic_btn_->isChecked()) set_magic_active(true, false, true);
  Q_EMIT ui_changed(ui_state());
}

// Sets the button, turns Parallel off, then tells the chart. When the call does not come from the
// chart, the signal goes out even if the button already matched, which is the normal case after a
// click; force_apply matters only together with from_bridge.
void ChartPanelTradePanel::set_magic_active(bool active, bool from_bridge, bool force_apply) {
  if (magic_btn_->isChecked() != active) {
    // Without the blocker, setChecked would run the toggled handler, which calls this method again
    // and starts the pulse.
    const QSignalBlocker blocker(magic_btn_);
    magic_btn_->setChecked(active);
  }
  // The two setters call each other, but only when activating; the inner call passes false, so it
  // ends there. The chart hears that Parallel is off before it hears that Magic is on.
  if (active && !from_bridge) set_parallel_active(false);
  if (from_bridge && !force_apply) return;
  Q_EMIT magic_mode_applied(active, trade_type_);
}

void ChartPanelTradePanel::set_parallel_active(bool active, bool from_bridge, bool force_apply) {
  // Parallel exists for the market type alone: a request to activate it under "limit" is treated
  // as a request to switch it off, and the signal, if sent, says false.
  if (trade_type_ != QLatin1String("market")) active = false;
  if (parallel_btn_->isChecked() != active) {
    const QSignalBlocker blocker(parallel_btn_);
    parallel_btn_->setChecked(active);
  }
  if (active && !from_bridge) set_magic_active(false);
  if (from_bridge && !force_apply) return;
  Q_EMIT parallel_mode_applied(active);
}

// Names other than the two tools are ignored. As from_bridge is set, the other tool's button is
// left alone and needs its own report.
void ChartPanelTradePanel::mirror_tool_mode(const QString& tool, bool active) {
  const QString t = tool.trimmed().toLower();
  if (t == QLatin1String("magic")) set_magic_active(active, true);
  if (t == QLatin1String("parallel")) set_parallel_active(active, true);
}

void ChartPanelTradePanel::clear_tools() {
  set_magic_active(false);
  set_parallel_active(false);
}

// The rows are first set by the collapse and the trade type alone; update_tool_visibility then has
// the final say, as it also knows which tools the user hid.
void ChartPanelTradePanel::set_collapsed(bool collapsed, bool emit_signal) {
  collapsed_ = collapsed;
  handle_placeholder_->setVisible(collapsed);
  const bool market = trade_type_ == QLatin1String("market");
  row1_->setVisible(!collapsed);
  divider_wrap_->setVisible(!collapsed);
  tool_row_->setVisible(!collapsed);
  section_divider_wrap_->setVisible(!collapsed && market);
  classic_row_->setVisible(!collapsed && market);
  if (collapsed) {
    // The 6 matches the padding that place_corner_buttons uses for a collapsed panel, so the
    // button lands exactly on the placeholder.
    layout_->setContentsMargins(6, 6, 6, 6);
  } else {
    layout_->setContentsMargins(8, 8, 34, 8);
  }
  layout_->setSpacing(0);
  update_collapse_icon();
  update_tool_visibility();
  Q_EMIT layout_changed();
  if (emit_signal) Q_EMIT ui_changed(ui_state());
}

Json ChartPanelTradePanel::ui_state() const {
  return Json{{"open", !collapsed_},
              {"trade_type", to_std(chart_panel_trade_panel_cpp::normalize_trade_type(trade_type_))}};
}

// Missing keys, or a state that is no object, mean open and "market". The state {"open": false,
// "trade_type": "LIMIT"} gives a collapsed panel with Limit checked. emit_signal governs
// ui_changed only: the layout and mode signals go out either way.
void ChartPanelTradePanel::set_ui_state(const Json& state, bool emit_signal) {
  const Json s = state.is_object() ? state : Json::object();
  const bool open = s.contains("open") ? truthy(s.at("open")) : true;
  const QString type = chart_panel_trade_panel_cpp::normalize_trade_type(
      s.contains("trade_type") ? to_qstring(to_text(s.at("trade_type"))) : QString());
  {
    // All three segments are blocked because checking one unchecks another, and either would run
    // on_type_toggled. That handler does not run here, so trade_type_ is set by hand.
    const QSignalBlocker a(market_btn_), b(limit_btn_), c(stop_btn_);
    QToolButton* target = type == QLatin1String("limit")  ? limit_btn_
                          : type == QLatin1String("stop") ? stop_btn_
                                                          : market_btn_;
    target->setChecked(true);
    trade_type_ = type;
  }
  set_collapsed(!open, emit_signal);
  update_tool_visibility();
  // An active Magic is sent to the chart again, since the restored type may differ from the one it
  // was started with.
  if (magic_btn_->isChecked()) set_magic_active(true, false, true);
  if (emit_signal) Q_EMIT ui_changed(ui_state());
}

// The chevron shows what a click will do: down to open, up to close. The names run from bold to
// plain and from svg to png, so the dark theme's open panel lists chevron_up_bold_gold.svg first
// and chevron_up_gold.png last.
void ChartPanelTradePanel::update_collapse_icon() {
  const bool light = light_;
  const QString base = collapsed_ ? QStringLiteral("chevron_down_bold") : QStringLiteral("chevron_up_bold");
  const QString fallback = collapsed_ ? QStringLiteral("chevron_down") : QStringLiteral("chevron_up");
  const QString gold = light ? QString() : QStringLiteral("_gold");
  collapse_btn_->setIcon(chart_panel_trade_panel_cpp::first_icon(
      {base + gold + ".svg", base + gold + ".png", fallback + gold + ".svg", fallback + gold + ".png"}));
  collapse_btn_->setIconSize(QSize(18, 18));
}

// Draws the gear in code, so it needs no image file. Sixteen points, 22.5 degrees apart and
// starting at the top, alternate between radius 8 and 6.05 and form eight teeth; around the centre
// (9, 9) the tips stay one pixel inside the 18 pixel square.
void ChartPanelTradePanel::update_settings_icon() {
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
    painter.setBrush(light_ ? QColor("#6b7280") : QColor("#FFD54A"));
    painter.drawPolygon(gear);
    // Clear mode erases pixels instead of painting them, so the hole is transparent and shows the
    // hover background. It has to follow the polygon. The painter's block then ends before the
    // pixmap is used for the icon.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(QPointF(9, 9), 3.15, 3.15);
  }
  settings_btn_->setIcon(QIcon(pixmap));
  settings_btn_->setIconSize(QSize(18, 18));
}

void ChartPanelTradePanel::update_mini_icons() {
  const bool light = light_;
  for (QToolButton* b : {magic_btn_, parallel_btn_}) {
    const QString key = b->property("iconKey").toString();
    b->setIcon(chart_panel_trade_panel_cpp::first_icon({key + (light ? ".png" : "_gold.png")}));
    b->setIconSize(QSize(18, 18));
  }
}

// Pulses the icon as feedback: 18 to 21 and back when switched on, 18 to 17 and back when switched
// off, in 95 + 135 = 230 milliseconds. A quick second click stops the running pulse first, so two
// groups never drive the same icon size.
void ChartPanelTradePanel::animate_mini_button(QToolButton* button, bool checked) {
  if (auto it = mini_anims_.find(button); it != mini_anims_.end() && it->second) it->second->stop();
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
  QPointer<QToolButton> guard(button);
  // The raw pointer serves only as the map key; the guarded one is used to touch the button, which
  // may be gone by then.
  connect(group, &QAbstractAnimation::finished, this, [this, guard, button] {
    if (guard) guard->setIconSize(QSize(18, 18));
    mini_anims_.erase(button);
  });
  // A pulse stopped early does not emit finished, so this handler restores the size in that case.
  // The old map entry is then overwritten by the new group.
  connect(group, &QAbstractAnimation::stateChanged, this,
          [guard](QAbstractAnimation::State now, QAbstractAnimation::State) {
            if (now == QAbstractAnimation::Stopped && guard) guard->setIconSize(QSize(18, 18));
          });
  mini_anims_[button] = group;
  // The group deletes itself once stopped; the map holds a QPointer, which turns null then, so the
  // check at the top of this method does not reach a deleted group.
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lets the user cancel Magic by dragging over the panel and releasing the left button there. A
// move or entry with the button held sets the flag, and the release acts on it. Other events are
// passed on by returning false.
bool ChartPanelTradePanel::eventFilter(QObject* watched, QEvent* event) {
  if (!chart_panel_trade_panel_cpp::is_inside(watched, this)) return false;
  // Asked of the application, because a Leave event carries no button state.
  const bool left_held = QApplication::mouseButtons() & Qt::LeftButton;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // A new press starts a new gesture, so nothing remains from an earlier drag.
      magic_drag_over_panel_ = false;
      break;
    case QEvent::Enter:
    case QEvent::MouseMove:
      if (magic_btn_->isChecked() && left_held) magic_drag_over_panel_ = true;
      break;
    case QEvent::MouseButtonRelease: {
      const bool cancel = magic_drag_over_panel_ && magic_btn_->isChecked() &&
                          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      // Cleared before the mode changes, whether or not the release cancels, so one drag cancels
      // at most once.
      magic_drag_over_panel_ = false;
      if (cancel) {
        set_magic_active(false);
        event->accept();
        // Returning true keeps this release from the widget under the mouse, so it does not also
        // act there.
        return true;
      }
      break;
    }
    case QEvent::Leave:
      // A drag that leaves one child for the next still has the button held, so the flag survives
      // the crossing.
      if (!left_held) magic_drag_over_panel_ = false;
      break;
    default:
      break;
  }
  return false;
}

// light_ is stored first because the three icon methods read it. The scale is needed for the font
// size in the sheet, so a change of scale calls for this method as well as apply_scale.
void ChartPanelTradePanel::apply_theme(bool light, const ChartPanelScale& scale) {
  light_ = light;
  theming::set_style_sheet(this, chart_panel_trade_panel_cpp::trade_panel_stylesheet(light, scale));
  update_collapse_icon();
  update_settings_icon();
  update_mini_icons();
}

}  // namespace vantrel
