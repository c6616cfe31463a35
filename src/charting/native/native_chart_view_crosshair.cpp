// The local crosshair with its time and price badges, the hover values the
// drawing tools read, and the crosshair mirrored from another chart.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_themes.h"
#include "charting/native/crosshair_badge_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace native_chart_view_crosshair_cpp {

plot::InfiniteLine* guide_line(Qt::Orientation o, double z) {
  auto* line = new plot::InfiniteLine(0.0, o, QPen(QColor("#94a3b8"), 1.0));
  line->setZValue(z);
  line->setAcceptedMouseButtons(Qt::NoButton);
  line->setAcceptHoverEvents(false);
  line->hide();
  return line;
}

QLabel* badge(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  label->hide();
  return label;
}

std::optional<QRectF> viewport_rect(const plot::PlotWidget* plot, const QRectF& scene_rect) {
  if (scene_rect.isEmpty()) return std::nullopt;
  return QRectF(plot->mapFromScene(scene_rect).boundingRect());
}

}  // namespace native_chart_view_crosshair_cpp

namespace ncvx = native_chart_view_crosshair_cpp;

void NativeChartView::build_crosshair() {
  crosshair_v_ = ncvx::guide_line(Qt::Vertical, 205);
  crosshair_h_ = ncvx::guide_line(Qt::Horizontal, 205);
  external_crosshair_v_ = ncvx::guide_line(Qt::Vertical, 204);
  external_crosshair_h_ = ncvx::guide_line(Qt::Horizontal, 204);
  for (plot::InfiniteLine* line : {crosshair_v_, crosshair_h_, external_crosshair_v_, external_crosshair_h_})
    plot_->addItem(line, true);
  crosshair_time_badge_ = ncvx::badge(plot_->viewport(), "nativeCrosshairTimeBadge");
  crosshair_price_badge_ = ncvx::badge(plot_->viewport(), "nativeCrosshairPriceBadge");
  _apply_crosshair_badge_style();
}

ChartHoverPoint NativeChartView::magnet_point_at(const QPointF& plot_point) const {
  return _magnet_hover_values(plot_point.x(), plot_point.y());
}

void NativeChartView::_on_mouse_moved(const QVariantList& args) {
  if (disposed_ || args.isEmpty()) return;
  const QPointF scene_pos = args.front().toPointF();
  last_scene_mouse_pos_ = scene_pos;
  hover_scene_mouse_pos_ = scene_pos;
  if (!plot_->plotItem()->sceneBoundingRect().contains(scene_pos)) {
    hover_scene_mouse_pos_.reset();
    _hide_local_crosshair();
    return;
  }
  const auto plot_point = _scene_to_point(scene_pos);
  if (!plot_point) return;
  if (replay_.selecting) _update_replay_preview_from_plot_x(plot_point->x());
  const QString mode = tool_mode_;
  if (mode == "cursor") {
    const ChartHoverPoint p = magnet_point_at(*plot_point);
    _apply_local_hover_guides(p.plot_x, p.price, p.time, true);
    return;
  }
  if (mode == "pointer") {
    const ChartHoverPoint p = magnet_point_at(*plot_point);
    _apply_hidden_hover_state(p.plot_x, p.price, p.time, _scene_pos_for_plot_point(p.plot_x, p.price));
  }
  if (!has_drawing_draft() && !replay_.selecting) _hide_local_crosshair();
}

void NativeChartView::_record_hover_state(double plot_x, double price, qint64 time,
                                          std::optional<QPointF> scene_pos) {
  crosshair_time_value_ = time;
  crosshair_price_value_ = price;
  crosshair_plot_x_ = plot_x;
  if (!scene_pos) scene_pos = _scene_pos_for_plot_point(plot_x, price);
  if (scene_pos) hover_scene_mouse_pos_ = scene_pos;
}

void NativeChartView::_apply_hidden_hover_state(double plot_x, double price, qint64 time,
                                                std::optional<QPointF> scene_pos) {
  _record_hover_state(plot_x, price, time, scene_pos);
}

void NativeChartView::_refresh_pointer_hover_state(std::optional<QPointF> scene_pos) {
  std::optional<QPointF> point = scene_pos ? scene_pos : last_scene_mouse_pos_;
  if (!point) {
    const QPoint local = plot_->viewport()->mapFromGlobal(QCursor::pos());
    if (plot_->viewport()->rect().contains(local)) point = plot_->mapToScene(local);
  }
  if (!point || !plot_->plotItem()->sceneBoundingRect().contains(*point)) {
    hover_scene_mouse_pos_.reset();
    return;
  }
  const auto plot_point = _scene_to_point(*point);
  if (!plot_point) {
    hover_scene_mouse_pos_ = point;
    return;
  }
  const ChartHoverPoint p = magnet_point_at(*plot_point);
  const auto snapped = _scene_pos_for_plot_point(p.plot_x, p.price);
  _apply_hidden_hover_state(p.plot_x, p.price, p.time, snapped ? snapped : point);
}

void NativeChartView::_apply_local_hover_guides(double plot_x, double price, qint64 time, bool emit_bridge) {
  crosshair_visible_ = true;
  _record_hover_state(plot_x, price, time);
  crosshair_v_->setValue(plot_x);
  crosshair_h_->setValue(price);
  crosshair_v_->show();
  crosshair_h_->show();
  _update_crosshair_badges(time, price, plot_x);
  if (emit_bridge) Q_EMIT bridge_->crosshair_moved(ctx_symbol_, ctx_tf_, time, price, true);
}

void NativeChartView::_hide_local_crosshair() {
  if (!crosshair_visible_) return;
  crosshair_visible_ = false;
  crosshair_v_->hide();
  crosshair_h_->hide();
  _hide_crosshair_badges();
  Q_EMIT bridge_->crosshair_moved(ctx_symbol_, ctx_tf_, 0, 0.0, false);
}

void NativeChartView::_hide_crosshair_badges() {
  for (QLabel* label : {crosshair_time_badge_, crosshair_price_badge_})
    if (label) label->hide();
}

void NativeChartView::_update_crosshair_badges(std::optional<qint64> time, std::optional<double> price,
                                               std::optional<double> plot_x) {
  if (time) crosshair_time_value_ = *time;
  if (price) crosshair_price_value_ = *price;
  if (plot_x) crosshair_plot_x_ = *plot_x;
  if (!crosshair_visible_ || !crosshair_time_badge_) {
    _hide_crosshair_badges();
    return;
  }
  const Result<bool> shown = capture("chart view: crosshair badges", [&] {
    std::optional<QPointF> local;
    if (const auto scene = _scene_pos_for_plot_point(crosshair_plot_x_, crosshair_price_value_))
      local = QPointF(plot_->mapFromScene(*scene));
    const auto bottom = ncvx::viewport_rect(plot_, bottom_axis_scene_rect());
    const auto right = ncvx::viewport_rect(plot_, right_axis_scene_rect());
    const auto data = ncvx::viewport_rect(plot_, plot_data_scene_rect());
    const CrosshairBadgeMeasurePlan measure = crosshair_badge_measure_plan(
        true, local, bottom, right, data, format_crosshair_time_value(double(crosshair_time_value_)),
        format_price_axis_value(crosshair_price_value_));
    if (measure.action != "measure") return false;
    crosshair_time_badge_->setText(measure.time_text);
    crosshair_price_badge_->setText(measure.price_text);
    crosshair_time_badge_->adjustSize();
    crosshair_price_badge_->adjustSize();
    const CrosshairBadgeLayoutPlan layout = crosshair_badge_layout_plan(
        *local, *bottom, *right, *data, crosshair_time_badge_->size(), crosshair_price_badge_->size());
    crosshair_time_badge_->setGeometry(layout.time_geometry);
    crosshair_price_badge_->setGeometry(layout.price_geometry);
    crosshair_time_badge_->show();
    crosshair_price_badge_->show();
    crosshair_time_badge_->raise();
    crosshair_price_badge_->raise();
    return true;
  });
  if (!shown.ok || !shown.data) _hide_crosshair_badges();
}

void NativeChartView::_apply_crosshair_badge_style() {
  QColor text = chart_price_text_color();
  if (!text.isValid()) text = chart_theme(theme_.toStdString()).text;
  const bool light = theme_ == "light";
  const char* background = light ? "rgba(255,255,255,238)" : "rgba(16,19,22,232)";
  const char* border = light ? "rgba(17,24,39,32)" : "rgba(255,255,255,28)";
  int font_pt = 10, pad_y = 2, pad_x = 6, radius = 4;
  const Result<bool> scaled = capture("chart view: crosshair badge sizes", [&] {
    const double s = chart_display_scale("axisTagsScale");
    const double pt = 10.0 * s;
    if (!std::isfinite(pt)) return false;
    font_pt = std::clamp(int(std::lround(pt)), 7, 18);
    pad_y = chart_scaled_px("axisTagsScale", 2, 1, 5);
    pad_x = chart_scaled_px("axisTagsScale", 6, 4, 12);
    radius = chart_scaled_px("axisTagsScale", 4, 3, 8);
    return true;
  });
  if (!scaled.ok || !scaled.data) font_pt = 10, pad_y = 2, pad_x = 6, radius = 4;
  const QString sheet = QString(
                            "QLabel{background:%1;color:%2;border:1px solid %3;border-radius:%4px;"
                            "padding:%5px %6px;font-weight:600;}")
                            .arg(background, text.name(QColor::HexRgb), border)
                            .arg(radius)
                            .arg(pad_y)
                            .arg(pad_x);
  for (QLabel* label : {crosshair_time_badge_, crosshair_price_badge_}) {
    if (!label) continue;
    QFont font = label->font();
    font.setPointSize(font_pt);
    font.setBold(true);
    label->setFont(font);
    theming::set_style_sheet(label, sheet);
  }
}

void NativeChartView::set_external_crosshair(const QString&, const QString&, qint64 time, double price,
                                             bool visible) {
  if (!visible) {
    external_crosshair_v_->hide();
    external_crosshair_h_->hide();
    return;
  }
  external_crosshair_v_->setValue(plot_x_for_time(double(time), false));
  external_crosshair_h_->setValue(price);
  external_crosshair_v_->show();
  external_crosshair_h_->show();
}

}  // namespace vantrel::charting
