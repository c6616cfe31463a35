/*
 * Lays out and paints a text label around its anchor. set_state takes over a whole state and calls
 * rebuild_geometry only when the shape changes; that splits the text, fetches glyph outlines from
 * a shared cache and works out the bounds. paint and paintedLineRects both place lines through
 * line_offset, so the reported rectangles match the drawing.
 */
#include "charting/native/annotation_label_item.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vantrel::charting {
namespace annotation_label_item_cpp {

// The finite test comes first because std::clamp would hand a NaN back. Anchors fall back to their
// present value, opacity to 1.
double clamp01(double value, double fallback) {
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : fallback;
}

// One entry per line; an empty text is one empty line and a trailing line
// break adds none.
QStringList split_lines(const QString& text) {
  // The pair "\r\n" stands first so that it counts as one break. Only one trailing empty entry is
  // removed: "a\n\n" still gives "a" and an empty line.
  static const QRegularExpression breaks("\r\n|\r|\n");
  QStringList lines = text.split(breaks);
  if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Outlines of label lines by font and text: a render pass builds its
// labels again with the texts they had, and outlining glyphs is the
// costly part of a label. GUI thread only; bounded by dropping it whole.
struct OutlinedLine {
  QPainterPath path;
  QRectF rect;
};
// The reference points into the cache and may dangle after the next call, which can insert or
// clear; copy from it first. The ascent is not part of the key, so it must be the one belonging to
// `font`.
const OutlinedLine& outlined_line(const QFont& font, double ascent, const QString& line) {
  static QHash<QString, OutlinedLine> cache;
  constexpr qsizetype kMaxLines = 4096;
  QString key = font.key();
  // The separator keeps the end of the font key and the start of the text from running together.
  key += QChar(0x1f);
  key += line;
  if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  if (cache.size() >= kMaxLines) cache.clear();
  QPainterPath path;
  path.addText(QPointF(0.0, ascent), font, line);
  const QRectF rect = path.boundingRect();
  return *cache.insert(key, {std::move(path), rect});
}

}  // namespace annotation_label_item_cpp

namespace alc = annotation_label_item_cpp;

AnnotationLabelItem::AnnotationLabelItem(QGraphicsItem* parent) : QGraphicsObject(parent) {
  setFlag(ItemIgnoresTransformations, true);
  setAcceptedMouseButtons(Qt::NoButton);
  // Gives the item valid bounds before any state arrives. This build is not counted, so the first
  // set_state still counts as reshaped.
  rebuild_geometry();
}

// Glyph paths are rebuilt only when the text, font, padding or anchor
// change; a label that only moves is placed again.
void AnnotationLabelItem::set_state(const AnnotationLabelState& state) {
  const double anchor_x = alc::clamp01(state.anchor_x, anchor_x_);
  const double anchor_y = alc::clamp01(state.anchor_y, anchor_y_);
  double padding_x = padding_x_, padding_y = padding_y_;
  if (state.padding_x && std::isfinite(*state.padding_x)) padding_x = std::max(0.0, *state.padding_x);
  if (state.padding_y && std::isfinite(*state.padding_y)) padding_y = std::max(0.0, *state.padding_y);
  // Compared before the members below are overwritten, otherwise no change would be found.
  const bool reshaped = geometry_builds_ == 0 || state.text != text_ || state.font != font_ ||
                        anchor_x != anchor_x_ || anchor_y != anchor_y_ || padding_x != padding_x_ ||
                        padding_y != padding_y_;
  // Qt needs this call before boundingRect changes, or the scene's index goes stale.
  if (reshaped) prepareGeometryChange();
  text_ = state.text;
  font_ = state.font;
  text_color_ = state.text_color;
  anchor_x_ = anchor_x;
  anchor_y_ = anchor_y;
  show_fill_ = state.show_fill;
  fill_color_ = state.fill_color.value_or(QColor(0, 0, 0, 0));
  show_border_ = state.show_border;
  border_color_ = state.border_color.value_or(QColor(0, 0, 0, 0));
  padding_x_ = padding_x;
  padding_y_ = padding_y;
  if (reshaped) {
    rebuild_geometry();
    ++geometry_builds_;
  }
  // Moving, turning and restacking need no new outlines. A rotation or z value that is not finite
  // leaves the previous one in place.
  setPos(state.scene_pos);
  if (std::isfinite(state.rotation_deg)) setRotation(state.rotation_deg);
  setOpacity(alc::clamp01(state.opacity, 1.0));
  if (std::isfinite(state.z_value)) setZValue(state.z_value);
  // A change of colour, fill or border alone moves nothing, so the repaint is asked for here.
  update();
}

void AnnotationLabelItem::rebuild_geometry() {
  const QFontMetricsF metrics(font_);
  line_spacing_ = std::max(1.0, metrics.lineSpacing());
  lines_.clear();
  double text_width = 0.0;
  for (const QString& line : alc::split_lines(text_)) {
    const alc::OutlinedLine& outlined = alc::outlined_line(font_, metrics.ascent(), line);
    text_width = std::max(text_width, outlined.rect.width());
    // The outline is copied at once, before the next line's lookup can disturb the cache. An empty
    // line has an empty path but still takes up a full line spacing.
    lines_.push_back({outlined.path, outlined.rect});
  }
  const double text_height = std::max(line_spacing_, line_spacing_ * double(lines_.size()));
  const double width = std::max(1.0, text_width + 2.0 * padding_x_);
  const double height = std::max(1.0, text_height + 2.0 * padding_y_);
  // The anchor lands on the item's origin, the point that setPos places and rotation turns about.
  // Two lines with spacing 15, widest 60, padding 8 and 4 and anchors 0.5 give a 76 by 38 box from
  // (-38, -19), with the text from (-30, -15).
  bounds_ = QRectF(-width * anchor_x_, -height * anchor_y_, width, height);
  const QRectF inset = bounds_.adjusted(padding_x_, padding_y_, -padding_x_, -padding_y_);
  text_rect_ = QRectF(inset.topLeft(), QSizeF(std::max(1.0, inset.width()), std::max(1.0, inset.height())));
}

// Centres the glyphs' own bounding box in the line's slot, not their baseline. With a text top of
// -15 and spacing 15, two lines are centred at -7.5 and 7.5. The index must be below the line
// count.
QPointF AnnotationLabelItem::line_offset(std::size_t index) const {
  const double block = std::max(line_spacing_ * double(std::max<std::size_t>(1, lines_.size())), 1.0);
  const double start = text_rect_.top() + std::max(0.0, (text_rect_.height() - block) / 2.0);
  const double centre_y = start + line_spacing_ * double(index) + line_spacing_ / 2.0;
  const QRectF& rect = lines_[index].rect;
  return {text_rect_.center().x() - rect.center().x(), centre_y - rect.center().y()};
}

std::vector<QRectF> AnnotationLabelItem::paintedLineRects() const {
  std::vector<QRectF> out;
  for (std::size_t i = 0; i < lines_.size(); ++i) out.push_back(lines_[i].rect.translated(line_offset(i)));
  return out;
}

void AnnotationLabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (!painter || !painter->isActive()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  // Fill, border and text are painted in this order so that the fill covers neither of the others.
  if (show_fill_) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill_color_);
    painter->drawRoundedRect(bounds_, kCornerRadiusPx, kCornerRadiusPx);
  }
  if (show_border_) {
    painter->setPen(QPen(border_color_, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(bounds_, kCornerRadiusPx, kCornerRadiusPx);
  }
  // The glyphs are filled paths, so the text colour goes into the brush; a pen would thicken them.
  painter->setPen(Qt::NoPen);
  painter->setBrush(text_color_);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    painter->drawPath(lines_[i].path.translated(line_offset(i)));
  painter->restore();
}

}  // namespace vantrel::charting
