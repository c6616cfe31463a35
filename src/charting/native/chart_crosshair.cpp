#include "charting/native/chart_crosshair.h"

#include <QLabel>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_themes.h"
#include "charting/native/crosshair_badge_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace chart_crosshair_cpp {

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

}  // namespace chart_crosshair_cpp

namespace ccx = chart_crosshair_cpp;

ChartCrosshair::ChartCrosshair(const NativeChartView& view)
    : view_(view), bars_(view.bars()), look_(view.look()), scene_(view.scene()) {}

void ChartCrosshair::build(plot::PlotWidget* plot) {
  plot_ = plot;
  v_ = ccx::guide_line(Qt::Vertical, 205);
  h_ = ccx::guide_line(Qt::Horizontal, 205);
  external_v_ = ccx::guide_line(Qt::Vertical, 204);
  external_h_ = ccx::guide_line(Qt::Horizontal, 204);
  for (plot::InfiniteLine* line : {v_, h_, external_v_, external_h_}) plot_->addItem(line, true);
  time_badge_ = ccx::badge(plot_->viewport(), "nativeCrosshairTimeBadge");
  price_badge_ = ccx::badge(plot_->viewport(), "nativeCrosshairPriceBadge");
  apply_badge_style();
}

void ChartCrosshair::record(double plot_x, double price, qint64 time) {
  time_value_ = time;
  price_value_ = price;
  plot_x_ = plot_x;
}

void ChartCrosshair::show_at(double plot_x, double price, qint64 time) {
  visible_ = true;
  record(plot_x, price, time);
  v_->setValue(plot_x);
  h_->setValue(price);
  v_->show();
  h_->show();
  update_badges(time, price, plot_x);
}

bool ChartCrosshair::hide() {
  if (!visible_) return false;
  visible_ = false;
  v_->hide();
  h_->hide();
  hide_badges();
  return true;
}

void ChartCrosshair::hide_badges() {
  for (QLabel* label : {time_badge_, price_badge_})
    if (label) label->hide();
}

void ChartCrosshair::update_badges(std::optional<qint64> time, std::optional<double> price,
                                   std::optional<double> plot_x) {
  if (time) time_value_ = *time;
  if (price) price_value_ = *price;
  if (plot_x) plot_x_ = *plot_x;
  if (!visible_ || !time_badge_) {
    hide_badges();
    return;
  }
  std::optional<QPointF> local;
  if (const auto scene = scene_.scene_pos_for_plot_point(plot_x_, price_value_))
    local = QPointF(plot_->mapFromScene(*scene));
  const auto bottom = ccx::viewport_rect(plot_, scene_.bottom_axis_scene_rect());
  const auto right = ccx::viewport_rect(plot_, scene_.right_axis_scene_rect());
  const auto data = ccx::viewport_rect(plot_, scene_.plot_data_scene_rect());
  const CrosshairBadgeMeasurePlan measure = crosshair_badge_measure_plan(
      true, local, bottom, right, data, look_.format_crosshair_time_value(double(time_value_)),
      bars_.format_price(price_value_));
  if (measure.action != "measure") return hide_badges();
  time_badge_->setText(measure.time_text);
  price_badge_->setText(measure.price_text);
  time_badge_->adjustSize();
  price_badge_->adjustSize();
  const CrosshairBadgeLayoutPlan layout =
      crosshair_badge_layout_plan(*local, *bottom, *right, *data, time_badge_->size(), price_badge_->size());
  time_badge_->setGeometry(layout.time_geometry);
  price_badge_->setGeometry(layout.price_geometry);
  time_badge_->show();
  price_badge_->show();
  time_badge_->raise();
  price_badge_->raise();
}

void ChartCrosshair::apply_badge_style() {
  const QString theme = look_.theme();
  QColor text = look_.price_text_color();
  if (!text.isValid()) text = chart_theme(theme.toStdString()).text;
  const bool light = theme == "light";
  const char* background = light ? "rgba(255,255,255,238)" : "rgba(16,19,22,232)";
  const char* border = light ? "rgba(17,24,39,32)" : "rgba(255,255,255,28)";
  int font_pt = 10, pad_y = 2, pad_x = 6, radius = 4;
  const double pt = 10.0 * look_.display_scale("axisTagsScale");
  if (std::isfinite(pt)) {
    font_pt = std::clamp(int(std::lround(pt)), 7, 18);
    pad_y = look_.scaled_px("axisTagsScale", 2, 1, 5);
    pad_x = look_.scaled_px("axisTagsScale", 6, 4, 12);
    radius = look_.scaled_px("axisTagsScale", 4, 3, 8);
  }
  const QString sheet = QString(
                            "QLabel{background:%1;color:%2;border:1px solid %3;border-radius:%4px;"
                            "padding:%5px %6px;font-weight:600;}")
                            .arg(background, text.name(QColor::HexRgb), border)
                            .arg(radius)
                            .arg(pad_y)
                            .arg(pad_x);
  for (QLabel* label : {time_badge_, price_badge_}) {
    if (!label) continue;
    QFont font = label->font();
    font.setPointSize(font_pt);
    font.setBold(true);
    label->setFont(font);
    theming::set_style_sheet(label, sheet);
  }
}

void ChartCrosshair::set_external(qint64 time, double price, bool visible) {
  if (!visible) {
    external_v_->hide();
    external_h_->hide();
    return;
  }
  external_v_->setValue(bars_.plot_x_for_time(double(time), false));
  external_h_->setValue(price);
  external_v_->show();
  external_h_->show();
}

void ChartCrosshair::set_line_pen(const QPen& pen) {
  for (plot::InfiniteLine* line : lines())
    if (line) line->setPen(pen);
}

}  // namespace vantrel::charting
