/*
 * Draws a time tag on the bottom axis by turning a stored state into scene rectangles that paint()
 * later reads. set_state() and set_display_scale() both end in sync_geometry(), which maps the
 * time to x through the owner's bars and view box, then either stores new rectangles or hides the
 * tag. Two text signatures, one of the state and one of the geometry, let repeated calls return
 * early. The rectangles depend on the view's current range and layout, so sync_geometry() has to
 * run again after either changes.
 */
#include "charting/native/time_axis_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "charting/native/axis_tag_style.h"
#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

TimeAxisOverlayItem::TimeAxisOverlayItem(NativeChartView* owner, bool hide_when_outside_plot)
    : owner_(owner), hide_when_outside_plot_(hide_when_outside_plot) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setZValue(215);
  hide();
  apply_scale(owner ? owner->look().display_scale("axisTagsScale") : 1.0);
}

void TimeAxisOverlayItem::apply_scale(double scale) {
  const double s = axis_tag_scale(scale);
  font_ = axis_tag_font(s);
  // An s of 1 gives 6, while 0.5 would give 3 and is raised to 4.
  padding_x_ = std::clamp(6.0 * s, 4.0, 13.0);
}

void TimeAxisOverlayItem::set_display_scale(double scale) {
  apply_scale(scale);
  sync_geometry();
}

void TimeAxisOverlayItem::set_state(const State& state) {
  const bool visible = state.visible && state.time_value.has_value();
  // Without a time the previous time_ stays, which does no harm because visible is then false. A
  // non-finite time becomes 0, since casting it to an integer is undefined.
  if (state.time_value)
    time_ = std::isfinite(*state.time_value) ? qint64(round_half_even(*state.time_value)) : 0;
  const QString sig = QString("%1|%2|%3|%4|%5|%6")
                          .arg(visible)
                          .arg(time_)
                          .arg(state.time_text)
                          .arg(state.line_color.rgba())
                          .arg(state.fill_color.rgba())
                          .arg(state.text_color.rgba());
  // Only a tag that is already hidden can stop here. A visible one goes on to sync_geometry() even
  // with an equal state, because the view may have moved.
  if (sig == state_signature_ && !visible && bounds_.isEmpty() && !isVisible()) return;
  state_signature_ = sig;
  wanted_visible_ = visible;
  text_ = state.time_text;
  line_color_ = state.line_color, fill_color_ = state.fill_color, text_color_ = state.text_color;
  sync_geometry();
}

void TimeAxisOverlayItem::hide_tag() {
  if (bounds_.isEmpty() && !isVisible()) return;
  // boundingRect() returns bounds_, so the scene must be told before the value changes or its item
  // index goes stale.
  if (!bounds_.isEmpty()) prepareGeometryChange();
  bounds_ = label_ = QRectF();
  geometry_signature_ = "hidden";
  hide();
  update();
}

void TimeAxisOverlayItem::sync_geometry() {
  // owner_ is a QPointer and turns null once the view is destroyed.
  if (!owner_ || !wanted_visible_ || text_.isEmpty()) return hide_tag();
  const QRectF data = owner_->scene().plot_data_scene_rect();
  const QRectF axis = owner_->scene().bottom_axis_scene_rect();
  if (data.isEmpty() || axis.isEmpty()) return hide_tag();
  const plot::ViewRange r = owner_->scene().plot()->viewBox()->viewRange();
  // Only the x of the result is used; the middle of the y range just completes the point.
  const QPointF p = owner_->scene().plot()->viewBox()->mapViewToScene(
      QPointF(owner_->bars().plot_x_for_time(double(time_), false), (r[1][0] + r[1][1]) / 2));
  if (!std::isfinite(p.x())) return hide_tag();
  if (hide_when_outside_plot_ && (p.x() < data.left() - 0.5 || p.x() > data.right() + 0.5)) return hide_tag();
  const QFontMetricsF fm(font_);
  const double w = std::max(54.0, fm.horizontalAdvance(text_) + 2 * padding_x_);
  const double h = std::max(20.0, fm.height() + 6);
  // The right limit is applied first and the left one last, so a label wider than the axis starts
  // at its left edge. With an axis from 0 to 800, a width of 54 and p.x() at 790, left goes from
  // 763 to 746.
  double left = std::min(p.x() - w / 2, axis.right() - w);
  left = std::max(left, axis.left());
  const QRectF label(left, axis.top(), w, h);
  const double stub_x = label.center().x();
  const QRectF bounds = QRectF(std::min(stub_x - 2, label.left()), std::min(data.bottom(), label.top()),
                               std::max(label.width(), 4.0), std::max(label.bottom() - data.bottom(), 4.0))
                            .adjusted(-2, -2, 2, 2);
  // Including the state signature lets a change of colour alone get past the check below.
  const QString sig = QString("%1,%2,%3,%4|%5|%6|%7|%8")
                          .arg(label.left())
                          .arg(label.top())
                          .arg(label.width())
                          .arg(label.height())
                          .arg(stub_x)
                          .arg(font_.pointSizeF())
                          .arg(padding_x_)
                          .arg(state_signature_);
  if (sig == geometry_signature_ && isVisible()) return;
  const QRectF old = bounds_;
  if (bounds != old) prepareGeometryChange();
  bounds_ = bounds, label_ = label;
  line_x_ = stub_x, line_top_ = data.bottom(), line_bottom_ = label.top();
  geometry_signature_ = sig;
  show();
  if (scene() && bounds != old && !old.isEmpty()) scene()->update(old.united(bounds));
  update();
}

void TimeAxisOverlayItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty() || label_.isEmpty()) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  // Scene y grows downwards, so the stub is drawn only when the label starts below the data area.
  if (line_bottom_ > line_top_) {
    QPen pen(line_color_, 0.8, Qt::DotLine);
    // A cosmetic pen keeps its width whatever the view's scaling.
    pen.setCosmetic(true);
    p->setPen(pen);
    p->drawLine(QPointF(line_x_, line_top_), QPointF(line_x_, line_bottom_));
  }
  p->setPen(Qt::NoPen);
  p->setBrush(fill_color_);
  p->drawRect(label_);
  p->setPen(text_color_);
  p->setFont(font_);
  p->drawText(label_, Qt::AlignCenter, text_);
  p->restore();
}

}  // namespace vantrel::charting
