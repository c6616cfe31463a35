#include "charting/native/last_price_overlay_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "charting/native/axis_tag_style.h"
#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

LastPriceOverlayItem::LastPriceOverlayItem(NativeChartView* owner, bool hide_when_outside_plot)
    : owner_(owner), hide_when_outside_plot_(hide_when_outside_plot) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setZValue(215);
  hide();
  apply_scale(owner ? owner->look().display_scale("axisTagsScale") : 1.0);
}

void LastPriceOverlayItem::apply_scale(double scale) {
  const double s = axis_tag_scale(scale);
  price_font_ = axis_tag_font(s);
  time_font_ = price_font_;
  text_inset_x_ = std::clamp(4.0 * s, 3.0, 10.0);
}

void LastPriceOverlayItem::set_display_scale(double scale) {
  apply_scale(scale);
  geometry_.reset();
  sync_geometry();
}

QString LastPriceOverlayItem::state_signature() const {
  return QString("%1|%2|%3|%4|%5|%6|%7")
      .arg(wanted_visible_)
      .arg(price_, 0, 'f', 12)
      .arg(price_text_, time_text_)
      .arg(line_color_.rgba())
      .arg(fill_color_.rgba())
      .arg(text_color_.rgba());
}

void LastPriceOverlayItem::set_state(const State& state) {
  const bool visible = state.visible && state.price.has_value();
  const double price = state.price.value_or(price_);
  const QString before = signature_;
  wanted_visible_ = visible, price_ = price, price_text_ = state.price_text, time_text_ = state.time_text;
  line_color_ = state.line_color, fill_color_ = state.fill_color, text_color_ = state.text_color;
  signature_ = state_signature();
  if (signature_ == before && !visible && bounds_.isEmpty() && !isVisible()) return;
  if (signature_ != before) geometry_.reset();
  sync_geometry();
}

void LastPriceOverlayItem::sync_geometry() {
  std::optional<double> y;
  QRectF plot, axis;
  if (owner_) {
    plot = owner_->scene().plot_data_scene_rect();
    axis = owner_->scene().right_axis_scene_rect();
    y = owner_->scene().scene_y_for_price(price_);
  }
  const TagGeometry g = last_price_overlay_geometry_plan(wanted_visible_, y, plot, axis,
                                                         hide_when_outside_plot_, !time_text_.isEmpty());
  if (!g.show) {
    if (bounds_.isEmpty() && !isVisible()) return;
    prepareGeometryChange();
    bounds_ = label_ = QRectF();
    geometry_.reset();
    hide();
    update();
    return;
  }
  if (geometry_ && geometry_->bounds == g.bounds && geometry_->label == g.label && isVisible()) return;
  if (g.bounds != bounds_) prepareGeometryChange();
  const QRectF old = bounds_;
  bounds_ = g.bounds, label_ = g.label;
  line_left_ = g.line_left, line_right_ = g.line_right, line_y_ = g.line_y;
  geometry_ = g;
  show();
  if (scene() && !old.isEmpty()) scene()->update(old.united(bounds_));
  update();
}

double LastPriceOverlayItem::minimum_axis_width() const {
  const QFontMetricsF pm(price_font_);
  double w = pm.horizontalAdvance(price_text_.isEmpty() ? QString("0") : price_text_);
  if (!time_text_.isEmpty()) w = std::max(w, QFontMetricsF(time_font_).horizontalAdvance(time_text_));
  return std::max(52.0, w + 2 * text_inset_x_ + 10);
}

void LastPriceOverlayItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty() || label_.isEmpty()) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  if (line_right_ > line_left_) {
    QPen pen(line_color_, 0.8, Qt::DotLine);
    pen.setCosmetic(true);
    p->setPen(pen);
    p->drawLine(QPointF(line_left_, line_y_), QPointF(line_right_, line_y_));
  }
  p->setPen(Qt::NoPen);
  p->setBrush(fill_color_);
  p->drawRect(label_);
  p->setPen(text_color_);
  const QRectF inset = label_.adjusted(text_inset_x_, 1, -text_inset_x_, -1);
  if (!time_text_.isEmpty()) {
    const double price_h = std::max(10.0, 0.56 * inset.height() - 1);
    const QRectF top(inset.left(), inset.top(), inset.width(), price_h);
    const QRectF bottom(inset.left(), top.bottom() - 1, inset.width(),
                        std::max(8.0, inset.bottom() - top.bottom() + 1));
    p->setFont(price_font_);
    p->drawText(top, Qt::AlignCenter, price_text_);
    p->setFont(time_font_);
    p->drawText(bottom, Qt::AlignCenter, time_text_);
  } else {
    p->setFont(price_font_);
    p->drawText(inset, Qt::AlignCenter, price_text_);
  }
  p->restore();
}

}  // namespace vantrel::charting
