// Box and circle zones: where a zone is displayed (a box may reach either
// edge of the visible range, and no zone is smaller than a bar by a price
// step), its label inside or outside, and the in-place update that keeps
// an extended box at the edges after every pan.
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_zones_cpp {

std::string extend_side(const Json& shape) {
  if (folded_kind(record_field(shape, "type")) != "box") return "none";
  const std::string side = style_word(record_field(shape, "style"), "extendSide");
  return side.empty() ? "none" : side;
}

}  // namespace chart_drawing_editor_zones_cpp

namespace ncvz = chart_drawing_editor_zones_cpp;

bool ChartDrawingEditor::_zone_extends(const Json& shape) {
  return ncvz::extend_side(shape) != "none";
}

// (left, bottom) and (width, height) in plot coordinates.
QRectF ChartDrawingEditor::_box_display_plot_rect(const Json& shape) const {
  const double x1 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t1"), 0.0), false);
  const double x2 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t2"), 0.0), false);
  const double p1 = to_number_or(record_field(shape, "p1"), 0.0);
  const double p2 = to_number_or(record_field(shape, "p2"), 0.0);
  double left = std::min(x1, x2), right = std::max(x1, x2);
  const std::string side = ncvz::extend_side(shape);
  if (const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
      side != "none" && std::isfinite(r[0][0]) && std::isfinite(r[0][1])) {
    if (side == "left" || side == "both") left = r[0][0];
    if (side == "right" || side == "both") right = r[0][1];
  }
  const double move = bars_.price_min_move() == 0.0 ? 0.01 : bars_.price_min_move();
  const double width = std::max(std::abs(right - left), bars_.bar_step());
  const double height = std::max({std::abs(p2 - p1), move});
  return QRectF(std::min(left, right), std::min(p1, p2), width, height);
}

QRectF ChartDrawingEditor::_circle_display_plot_rect(const Json& shape) const {
  return _box_display_plot_rect(shape);
}

// The visible range as (left, bottom, width, height); empty when unreadable.
QRectF ChartDrawingEditor::_box_view_bounds_rect() const {
  QRectF out;
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  if (std::isfinite(r[0][0]) && std::isfinite(r[0][1]) && std::isfinite(r[1][0]) && std::isfinite(r[1][1]))
    out = QRectF(QPointF(r[0][0], r[1][0]), QPointF(r[0][1], r[1][1])).normalized();
  return out;
}

// Moved and, when larger than the visible range, shrunk into it.
QRectF ChartDrawingEditor::_constrain_box_plot_rect_to_view(double left, double bottom, double right,
                                                            double top) const {
  const double move = bars_.price_min_move() == 0.0 ? 0.01 : bars_.price_min_move();
  QRectF rect = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
  const QRectF view = _box_view_bounds_rect();
  if (view.isEmpty())
    return QRectF(rect.left(), rect.top(), std::max(rect.width(), bars_.bar_step()),
                  std::max(rect.height(), move));
  const double x_step = std::max(bars_.bar_step(), 1e-6), y_step = std::max(move, 1e-12);
  const double width = std::min(std::max(rect.width(), x_step), std::max(view.width(), x_step));
  const double height = std::min(std::max(rect.height(), y_step), std::max(view.height(), y_step));
  const double x = std::min(std::max(rect.left(), view.left()), view.left() + view.width() - width);
  const double y = std::min(std::max(rect.top(), view.top()), view.top() + view.height() - height);
  return QRectF(x, y, width, height);
}

// An edited zone never leaves the visible range; an extended side keeps its time.
void ChartDrawingEditor::_constrain_box_shape_to_view(Json& shape) const {
  const std::string kind = folded_kind(record_field(shape, "type"));
  if (kind != "box" && kind != "circle") return;
  const double x1 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t1"), 0.0), false);
  const double x2 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t2"), 0.0), false);
  const QRectF rect = _constrain_box_plot_rect_to_view(x1, to_number_or(record_field(shape, "p1"), 0.0), x2,
                                                       to_number_or(record_field(shape, "p2"), 0.0));
  const std::string side = ncvz::extend_side(shape);
  if (side != "left" && side != "both") shape["t1"] = bars_.time_for_plot_x(rect.left(), false);
  if (side != "right" && side != "both")
    shape["t2"] = bars_.time_for_plot_x(rect.left() + rect.width(), false);
  shape["p1"] = rect.top();
  shape["p2"] = rect.top() + rect.height();
}

// Drags and handle moves stay inside the range visible when this ran.
void ChartDrawingEditor::_apply_box_item_bounds(QGraphicsItem* root) const {
  const QRectF view = _box_view_bounds_rect();
  auto* roi = graphics_cast<plot::ROI>(root);
  if (!roi || view.isEmpty() || !view.isValid()) return;
  roi->setMaxBounds(view);
}

// The label's plot point and anchor (fractions of its size).
std::array<double, 4> ChartDrawingEditor::_zone_label_layout(const Json& shape) const {
  const QRectF rect = _box_display_plot_rect(shape);
  const Json& style = record_field(shape, "style");
  const std::string align = style_word(style, "textAlign");
  const std::string valign = style_word(style, "textVAlign");
  const bool outside = style_word(style, "textPlacement") == "outside";
  const double move = bars_.price_min_move() == 0.0 ? 0.01 : bars_.price_min_move();
  const double left = rect.left(), right = rect.left() + rect.width();
  const double bottom = rect.top(), top = rect.top() + rect.height();
  const double x_pad = std::max(0.5 * bars_.bar_step(), 0.03 * rect.width());
  const double y_pad = std::max(2 * move, 0.06 * rect.height());
  const double cx = (left + right) / 2.0, cy = (bottom + top) / 2.0;
  if (folded_kind(record_field(shape, "type")) == "box") {
    double x = cx, ax = 0.5, y = cy, ay = 0.5;
    if (align == "left") x = left + x_pad, ax = 0.0;
    if (align == "right") x = right - x_pad, ax = 1.0;
    if (outside) {
      if (valign == "bottom") {
        y = bottom - y_pad, ay = 0.0;
      } else {
        y = top + y_pad, ay = 1.0;
      }
    } else if (valign == "top") {
      y = top - y_pad, ay = 1.0;
    } else if (valign == "bottom") {
      y = bottom + y_pad, ay = 0.0;
    }
    return {x, y, ax, ay};
  }
  const double dx = align == "left" ? -1.0 : align == "right" ? 1.0 : 0.0;
  const double dy = valign == "top" ? 1.0 : valign == "bottom" ? -1.0 : 0.0;
  const double ax = align == "left" ? 0.0 : align == "right" ? 1.0 : 0.5;
  const double ay = valign == "top" ? 1.0 : valign == "bottom" ? 0.0 : 0.5;
  if (outside) {
    const double x = align == "left" ? left - x_pad : align == "right" ? right + x_pad : cx;
    const double y = valign == "top" ? top + y_pad : valign == "bottom" ? bottom - y_pad : cy;
    return {x, y,
            align == "left"    ? 1.0
            : align == "right" ? 0.0
                               : 0.5,
            valign == "top"      ? 1.0
            : valign == "bottom" ? 0.0
                                 : 0.5};
  }
  if (dx == 0.0 && dy == 0.0) return {cx, cy, 0.5, 0.5};
  const double rx = rect.width() / 2.0, ry = rect.height() / 2.0;
  const double irx = std::max(rx - x_pad, 0.35 * rx), iry = std::max(ry - y_pad, 0.35 * ry);
  if (dx == 0.0) return {cx, cy + dy * iry, ax, ay};
  if (dy == 0.0) return {cx + dx * irx, cy, ax, ay};
  const double travel =
      1.0 / std::sqrt(dx * dx / std::max(irx * irx, 1e-9) + dy * dy / std::max(iry * iry, 1e-9));
  return {cx + dx * travel, cy + dy * travel, ax, ay};
}

// The label is drawn at full opacity whatever the zone's.
std::vector<QGraphicsItem*> ChartDrawingEditor::_build_zone_overlay_items(const Json& shape, bool selected) {
  Json style = record_field(shape, "style");
  const std::string text = trimmed_field(style, "text");
  if (text.empty()) return {};
  style["opacity"] = 1.0;
  const auto [x, y, ax, ay] = _zone_label_layout(shape);
  const QString display = _display_text_for_render(QString::fromStdString(text));
  // The font before the text: the text is laid out once.
  auto* label = new plot::TextItem(
      QString(), _style_color(style, {"textColor"}, chart_theme(look_.theme().toStdString()).text),
      QPointF(ax, ay));
  label->setFont(_annotation_font(style, display));
  label->setPlainText(display);
  label->setZValue(selected ? 124.0 : 118.0);
  label->setPos(x, y);
  scene_.plot()->addItem(label, true);
  return {label};
}

// The root item goes to the display rectangle again (an extended box
// follows the view's edges) and the label to its point.
bool ChartDrawingEditor::_sync_zone_in_place(const std::string& shape_id, DrawingItemRecord& record,
                                             const Json& shape, bool move_root) {
  auto* roi = graphics_cast<plot::ROI>(record.item);
  if (!roi) return false;
  const QRectF rect = _box_display_plot_rect(shape);
  ctrl_drag_duplicate_syncing_ = move_root;
  if (move_root)
    roi->setState(Json{{"pos", Json::array({rect.left(), rect.top()})},
                       {"size", Json::array({rect.width(), rect.height()})}},
                  false);
  ctrl_drag_duplicate_syncing_ = false;
  // The label follows its text: made when text comes, hidden when it goes.
  const std::string text = trimmed_field(record_field(shape, "style"), "text");
  plot::TextItem* label = nullptr;
  for (std::size_t i = 1; i < record.items.size() && !label; ++i)
    label = graphics_cast<plot::TextItem>(record.items[i]);
  if (!label) {
    if (!text.empty())
      for (QGraphicsItem* item : _build_zone_overlay_items(shape, shape_id == selected_drawing_id_))
        record.items.push_back(item);
    return true;
  }
  label->setVisible(!text.empty());
  if (text.empty()) return true;
  const QString display = _display_text_for_render(QString::fromStdString(text));
  Json style = record_field(shape, "style");
  style["opacity"] = 1.0;
  if (label->toPlainText() != display) {
    label->setText(display,
                   _style_color(style, {"textColor"}, chart_theme(look_.theme().toStdString()).text));
    label->setFont(_annotation_font(style, display));
  }
  const auto [x, y, ax, ay] = _zone_label_layout(shape);
  label->setAnchor(QPointF(ax, ay));
  label->setPos(x, y);
  return true;
}

}  // namespace vantrel::charting
