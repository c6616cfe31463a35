#include "charting/native/level_band_overlay_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace level_band_overlay_item_cpp {

constexpr double kLineMarginPx = 4.0;
constexpr double kLabelMarginPx = 2.0;
constexpr double kLabelExtraWidthPx = 4.0;
constexpr double kMinLabelExtentPx = 8.0;

// A missing or empty value counts as 0; a value that is no finite number spoils the entry.
std::optional<double> number_field(const Json& entry, const char* key) {
  if (!entry.contains(key)) return 0.0;
  const Json& v = entry[key];
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return 0.0;
  const auto n = to_number(v);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

QColor color_field(const Json& entry) {
  const std::string name = entry.contains("color") ? to_text(entry["color"]) : std::string();
  const QColor color(QString::fromStdString(trim(name)));
  return name.empty() || !color.isValid() ? QColor(LevelBandOverlayItem::kDefaultColor) : color;
}

struct Line {
  QPointF a, b;
  QPen pen;
};

std::optional<Line> read_line(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto x1 = number_field(entry, "x1"), y1 = number_field(entry, "y1");
  const auto x2 = number_field(entry, "x2"), y2 = number_field(entry, "y2");
  const auto width = number_field(entry, "width");
  if (!x1 || !y1 || !x2 || !y2 || !width) return std::nullopt;
  QPen pen(color_field(entry), std::max(1.0, *width));
  pen.setCosmetic(true);
  QList<qreal> dash;
  bool dash_ok = entry.contains("dash") && entry["dash"].is_array() && !entry["dash"].empty();
  if (dash_ok) {
    for (const Json& v : entry["dash"]) {
      const auto d = to_finite(v);
      if (!d || *d <= 0.0) {
        dash_ok = false;
        break;
      }
      dash.append(*d);
    }
  }
  // Qt takes only pairs of positive lengths; anything else stays solid.
  if (dash_ok && dash.size() % 2 == 0) pen.setDashPattern(dash);
  return Line{{*x1, *y1}, {*x2, *y2}, pen};
}

struct Label {
  QString text;
  QPointF at;
  QColor color;
  QFont font;
};

std::optional<Label> read_label(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const QString text =
      QString::fromStdString(entry.contains("text") ? to_text(entry["text"]) : std::string());
  const auto x = number_field(entry, "x"), y = number_field(entry, "y");
  const auto size = number_field(entry, "font_size");
  if (text.isEmpty() || !x || !y || !size) return std::nullopt;
  QFont font = QApplication::font();
  const long long points = std::fabs(*size) < 1e6 ? static_cast<long long>(*size) : 1;
  font.setPointSize(points == 0 ? LevelBandOverlayItem::kDefaultFontSize : int(std::max(1LL, points)));
  return Label{text, {*x, *y}, color_field(entry), font};
}

// The label's box: left at x, centred on y.
QRectF label_box(const Label& label) {
  const QFontMetricsF metrics(label.font);
  const double height = std::max(kMinLabelExtentPx, metrics.height());
  const double width =
      std::max(kMinLabelExtentPx, metrics.horizontalAdvance(label.text)) + kLabelExtraWidthPx;
  return {label.at.x(), label.at.y() - height / 2.0, width, height};
}

QRectF label_bounds(const Label& label) {
  const QFontMetricsF metrics(label.font);
  const QRectF tight = metrics.tightBoundingRect(label.text);
  const double width =
      tight.isNull() ? std::max(kMinLabelExtentPx, metrics.horizontalAdvance(label.text)) : tight.width();
  const double height = tight.isNull() ? std::max(kMinLabelExtentPx, metrics.height()) : tight.height();
  return QRectF(label.at.x(), label.at.y() - height / 2.0, width + kLabelExtraWidthPx, height)
      .adjusted(-kLabelMarginPx, -kLabelMarginPx, kLabelMarginPx, kLabelMarginPx);
}

Json copied_entries(const Json& list) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const Json& entry : list) out.push_back(entry.is_null() ? Json::object() : entry);
  return out;
}

QRectF layout_bounds(const Json& lines, const Json& labels) {
  std::optional<QRectF> bounds;
  const auto add = [&bounds](const QRectF& r) { bounds = bounds ? bounds->united(r) : r; };
  for (const Json& entry : lines) {
    if (const auto line = read_line(entry))
      add(QRectF(line->a, line->b)
              .normalized()
              .adjusted(-kLineMarginPx, -kLineMarginPx, kLineMarginPx, kLineMarginPx));
  }
  for (const Json& entry : labels) {
    if (const auto label = read_label(entry)) add(label_bounds(*label));
  }
  return bounds.value_or(QRectF());
}

}  // namespace level_band_overlay_item_cpp

namespace lbc = level_band_overlay_item_cpp;

LevelBandOverlayItem::LevelBandOverlayItem(QGraphicsItem* parent) : QGraphicsObject(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setFlag(ItemIsSelectable, false);
  setFlag(ItemIsMovable, false);
  // The band spans the chart and a trade label's repaint exposes a sliver of it.
  setFlag(ItemUsesExtendedStyleOption, true);
}

void LevelBandOverlayItem::set_layout(const Json& lines, const Json& labels) {
  Json next_lines = lbc::copied_entries(lines);
  Json next_labels = lbc::copied_entries(labels);
  const QRectF next_bounds = lbc::layout_bounds(next_lines, next_labels);
  if (next_bounds == bounds_ && next_lines == lines_ && next_labels == labels_) return;
  prepareGeometryChange();
  lines_ = std::move(next_lines);
  labels_ = std::move(next_labels);
  bounds_ = next_bounds;
  painted_lines_.clear();
  painted_labels_.clear();
  for (const Json& entry : lines_)
    if (const auto line = lbc::read_line(entry)) painted_lines_.push_back({line->a, line->b, line->pen});
  for (const Json& entry : labels_)
    if (const auto label = lbc::read_label(entry))
      painted_labels_.push_back({label->text, lbc::label_box(*label), label->color, label->font});
  update();
}

void LevelBandOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!painter || !painter->isActive()) return;
  // What lies wholly off the exposed area is clipped away: it is not drawn.
  const QRectF exposed = option && !option->exposedRect.isEmpty() ? option->exposedRect : bounds_;
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (const PaintedLine& line : painted_lines_) {
    const double reach = line.pen.widthF() + 3.0;
    if (!QRectF(line.a, line.b).normalized().adjusted(-reach, -reach, reach, reach).intersects(exposed)) continue;
    painter->setPen(line.pen);
    painter->drawLine(line.a, line.b);
  }
  painter->setRenderHint(QPainter::Antialiasing, true);
  for (const PaintedLabel& label : painted_labels_) {
    // Glyphs may reach a little past their box.
    const double reach = label.box.height() + 3.0;
    if (!label.box.adjusted(-reach, -reach, reach, reach).intersects(exposed)) continue;
    painter->setFont(label.font);
    painter->setPen(label.color);
    painter->drawText(label.box, Qt::AlignLeft | Qt::AlignVCenter, label.text);
  }
}

}  // namespace vantrel::charting
