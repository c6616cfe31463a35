// Where the chart panel's floating controls go over the chart, their
// stacking, the drawing tools panel's anchor, and the broker-gateway monitor.
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "charting/native/native_chart_view.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_live_status.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/chart_panel/price_scale_toggle.h"

namespace vantrel {

// The header goes first, since it sets the overlay's content margin. The monitor is placed again
// at the end because _position_trade_panel returns early when it has no room and then skips it.
void ChartPanel::_on_overlay_resized() {
  _position_header();
  _position_bottom_bar();
  _position_trade_panel();
  _position_loading_label();
  _position_full_loading();
  _position_status_toast();
  _position_broker_gateway_monitor();
}

void ChartPanel::_position_loading_label() {
  if (!loading_label_) return;
  loading_label_->adjustSize();
  // Sits 8 pixels from the panel's bottom right corner: a label 120 wide in a panel of 800 goes to
  // x = 672. In a panel too small for it, it is pinned 8 pixels from the top left.
  const int x = std::max(8, width() - loading_label_->width() - 8);
  const int y = std::max(8, height() - loading_label_->height() - 8);
  loading_label_->move(x, y);
}

void ChartPanel::_position_trade_panel() {
  if (!trade_panel_ || !overlay_) return;
  const int x = 51;
  const int y = header_bar_->height() + 6;
  trade_panel_->adjustSize();
  QSize hint = trade_panel_->sizeHint();
  if (!hint.isValid()) hint = QSize(240, 72);
  // Shrinks to the overlay with 3 pixels to spare: in an overlay 200 wide, a hint of 240 becomes
  // 200 - 51 - 3 = 146.
  const int w = std::min(hint.width(), std::max(0, overlay_->width() - x - 3));
  const int h = std::min(std::max(hint.height(), trade_panel_->minimumHeight()),
                         std::max(0, overlay_->height() - y - 3));
  // Without room the panel keeps its old geometry, and the anchor, corner buttons and badges that
  // follow from it are not moved either.
  if (w <= 0 || h <= 0) return;
  trade_panel_->setGeometry(x, y, w, h);
  trade_panel_->raise();
  _sync_native_tools_panel_anchor();
  trade_panel_->place_corner_buttons();
  _position_live_feed_status();
  _position_broker_gateway_monitor();
  // Raised after the trade panel, so they lie above it. The order matters: the last one raised
  // ends on top, which puts the loading overlay over the header, bottom bar and monitor.
  for (QWidget* w2 : {static_cast<QWidget*>(header_bar_), bottom_bar_,
                      static_cast<QWidget*>(gateway_monitor_label_), full_loading_overlay_}) {
    if (w2) w2->raise();
  }
}

void ChartPanel::_position_live_feed_status() {
  if (!live_status_ || !trade_panel_ || !overlay_) return;
  const int gutter = price_scale_toggle_ && price_scale_toggle_->isChecked() ? 80 : 18;
  live_status_->place(trade_panel_->geometry(), overlay_->width(), gutter);
  // The candle-close badge hangs below the live status, so it must be placed after it.
  _position_candle_close_status();
}

void ChartPanel::_position_candle_close_status() {
  QLabel* label = candle_close_label_;
  if (!label || !overlay_ || !trade_panel_) return;
  if (_candle_close_hidden()) {
    label->hide();
    return;
  }
  const QRect tp = trade_panel_->geometry();
  // Starts to the right of the trade panel; a visible live status moves it below that badge,
  // aligned with its left edge.
  int x = tp.right() + 10, y = tp.top();
  const bool status_visible = live_status_ && live_status_->isVisible();
  if (status_visible) {
    x = live_status_->geometry().left();
    y = live_status_->geometry().bottom() + 4;
  }
  const int gutter = price_scale_toggle_ && price_scale_toggle_->isChecked() ? 80 : 18;
  const int available = overlay_->width() - x - gutter;
  // With the price scale on, an overlay 600 wide and x = 500 leave 600 - 500 - 80 = 20 pixels, too
  // few, so the badge is hidden and the flag records why.
  candle_close_no_room_ = available <= 40;
  if (candle_close_no_room_) {
    label->hide();
    return;
  }
  QStringList lines;
  for (const QString& line : candle_close_status_full_text_.split(QLatin1Char('\n'))) {
    if (!line.isEmpty()) lines << line;
  }
  // Keeps at least one line in the list, so the height is worked out for one line even when the
  // text is empty.
  if (lines.isEmpty()) lines << candle_close_status_full_text_;
  label->ensurePolished();
  const QFontMetrics metrics(label->font());
  const int h = std::max(24, metrics.lineSpacing() * static_cast<int>(lines.size()) + 10);
  const int text_w = std::max(110, chart_panel_widest_line(metrics, lines) + 24);
  // At least as wide as a visible live status, so the two badges line up, but not past the
  // available room.
  const int w = std::min(available, std::max(text_w, status_visible ? live_status_->width() : 0));
  const QRect geometry(x, y, w, h);
  // An unmoved, visible badge is left alone, which saves showing, raising and redrawing it. A
  // hidden one goes on even if its geometry is the same.
  if (geometry == candle_close_geometry_signature_ && label->isVisible()) return;
  candle_close_geometry_signature_ = geometry;
  label->show();
  place_floating_badge(label, geometry);
  label->raise();
  candle_close_text_signature_.clear();
  _refresh_candle_close_status_text();
}

// Keeps two versions of the text: the plain one is measured, the render one is drawn. Visibility
// is stored apart from the text, and both are needed for the label to show.
void ChartPanel::set_broker_gateway_monitor_status(const live_feed_texts::GatewayMonitorStatus& status) {
  const live_feed_texts::GatewayMonitorTexts texts = live_feed_texts::gateway_monitor_texts(status);
  broker_gateway_monitor_text_ = texts.plain;
  broker_gateway_monitor_render_text_ = texts.render;
  broker_gateway_monitor_visible_ = status.visible;
  _position_broker_gateway_monitor();
}

void ChartPanel::clear_broker_gateway_monitor_status() {
  broker_gateway_monitor_text_.clear();
  broker_gateway_monitor_render_text_.clear();
  broker_gateway_monitor_visible_ = false;
  gateway_monitor_label_->hide();
}

void ChartPanel::_position_broker_gateway_monitor() {
  QLabel* label = gateway_monitor_label_;
  if (!label || !overlay_) return;
  if (!broker_gateway_monitor_visible_ || broker_gateway_monitor_text_.isEmpty()) {
    label->hide();
    return;
  }
  // A render text that differs from the plain one is taken as rich text. Widths are measured on
  // the plain lines, so markup doesn't count towards them.
  const bool rich = broker_gateway_monitor_render_text_ != broker_gateway_monitor_text_;
  label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
  label->setText(broker_gateway_monitor_render_text_);
  const QStringList lines = broker_gateway_monitor_text_.split(QLatin1Char('\n'));
  // The label draws with its stylesheet's pixel size.
  QFont font = label->font();
  font.setPixelSize(chart_scaled_px("ohlcvPanelScale", 14, 10, 24));
  const QFontMetrics metrics(font);
  int w = chart_panel_widest_line(metrics, lines) + 6;
  // Line spacing, not the bare font height: a label lays its lines out with
  // the leading, and the last line would be cut off otherwise.
  int h = std::max(12, metrics.lineSpacing() * static_cast<int>(lines.size()) + 2);
  label->ensurePolished();
  // The cap wins over the 120 minimum: an overlay 400 wide allows 332 pixels, while one of 100
  // allows 80, and the label then gets 80.
  w = std::min(std::max(80, overlay_->width() - 68), std::max({120, w, label->sizeHint().width()}));
  h = std::max({34, h, label->sizeHint().height()});
  const int gutter = price_scale_toggle_ && price_scale_toggle_->isChecked() ? 60 : 20;
  const int y = std::max(4, overlay_->height() - h - gutter);
  label->setGeometry(56, y, w, h);
  label->show();
  label->raise();
}

// Covers the overlay below the header, so the header stays visible during loading. Without the
// covering widget, the message label takes the same rectangle itself.
void ChartPanel::_position_full_loading() {
  if (!overlay_) return;
  const int top = header_bar_->height();
  const QRect geometry(0, top, overlay_->width(), std::max(0, overlay_->height() - top));
  if (full_loading_overlay_) {
    full_loading_overlay_->setGeometry(geometry);
    _sync_full_loading_message_width();
    full_loading_overlay_->raise();
  } else if (full_loading_) {
    full_loading_->setGeometry(geometry);
  }
}

void ChartPanel::_sync_full_loading_message_width() {
  if (!full_loading_) return;
  int width = full_loading_overlay_ ? full_loading_overlay_->width() : 0;
  if (width == 0) width = this->width();
  if (width == 0) return;
  // About half the width within limits: 1000 gives 500. A width of 400 is first lifted to 420,
  // then cut to 400 - 48 = 352 so that the message stays inside.
  const int maximum = std::min(std::clamp(width / 2, 420, 860), std::max(160, width - 48));
  const QString text = full_loading_->text();
  // A message of one line and at most 72 characters isn't wrapped; a longer one or one with a line
  // break is.
  const bool single = !text.contains(QLatin1Char('\n')) && text.trimmed().size() <= 72;
  full_loading_->setWordWrap(!single);
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) lines << line;
  }
  const int text_w = chart_panel_widest_line(QFontMetrics(full_loading_->font()), lines);
  const int minimum = std::min(420, maximum);
  // With a width of 1000, a text of 300 pixels wants 372 and gets the minimum of 420; one of 600
  // is held to 500 and wraps if wrapping is on.
  const int desired = std::clamp(text_w > 0 ? text_w + 72 : minimum, minimum, std::max(minimum, maximum));
  // The width is fixed before adjustSize, so that call settles the height for it.
  full_loading_->setMinimumWidth(desired);
  full_loading_->setMaximumWidth(desired);
  full_loading_->adjustSize();
}

void ChartPanel::_position_header() {
  if (!overlay_) return;
  header_bar_->setGeometry(0, 0, overlay_->width(), header_bar_->height());
  _update_overlay_content_margins();
  _sync_native_tools_panel_anchor();
}

void ChartPanel::_update_overlay_content_margins() {
  // Keeps the overlay's laid-out content below the header, which floats at the top without being
  // counted by this layout.
  if (overlay_layout_) overlay_layout_->setContentsMargins(0, header_bar_->height(), 0, 0);
}

void ChartPanel::_position_bottom_bar() {
  if (!bottom_bar_ || !overlay_) return;
  bottom_bar_->adjustSize();
  const QSize hint = bottom_bar_->sizeHint();
  const bool scale = price_scale_toggle_ && price_scale_toggle_->isChecked();
  const int right = scale ? 62 : 0, bottom = scale ? 40 : 0;
  // For a bar of 120 by 28 in an overlay of 1000 by 600, x is 827 and y is 569; with the price
  // scale shown they become 765 and 529. Both stay at 3 or more.
  const int x = std::max(3, overlay_->width() - hint.width() - 3 - right - 50);
  const int y = std::max(3, overlay_->height() - hint.height() - 3 - bottom);
  bottom_bar_->setGeometry(x, y, hint.width(), hint.height());
}

// Derives the tools panel's place from the trade panel and the header's toggle, so it has to run
// again after either moves.
void ChartPanel::_sync_native_tools_panel_anchor() {
  if (!view_ || !overlay_ || !trade_panel_) return;
  const QPoint tp = trade_panel_->mapTo(overlay_, QPoint(0, 0));
  const QPoint button = header_bar_->tools_toggle_position(overlay_);
  const int left = button.x();
  const int top = tp.y() - 27;
  const int right = std::max(left + 42, tp.x() - 5);
  // With the toggle at x = 0 and the trade panel at x = 51, right is 46; nine tenths of that is
  // 41, so the minimum of 42 applies.
  const int w = std::max(42, static_cast<int>((right - left) * 0.9));
  const int h = std::max(48, overlay_->height() - top - 6);
  view_->tools().set_anchor(left, top, w, h);
}

}  // namespace vantrel
