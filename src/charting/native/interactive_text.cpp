/*
 * Shows styled text as a scene item and turns mouse gestures on it into signals carrying the shape
 * id. applyTextStyle stores the given fields, then rebuild_rich_text writes the HTML and matching
 * document settings. The constructor only stores the text, so richText() stays empty until the
 * first applyTextStyle. A press records the position that later move and release events are
 * compared with.
 */
#include "charting/native/interactive_text.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>

namespace vantrel::charting {
namespace interactive_text_cpp {

// Pairs the CSS word with its Qt value, so the HTML and the document settings follow from one
// choice.
struct Alignment {
  const char* css;
  Qt::Alignment qt;
};

// Matches exact lower-case words; anything else means left. Input from applyTextStyle has been
// through normalized_choice, but direct callers of interactive_text_html must pass normalized
// words.
Alignment alignment_for(const QString& align) {
  if (align == "right") return {"right", Qt::AlignRight};
  if (align == "center") return {"center", Qt::AlignHCenter};
  return {"left", Qt::AlignLeft};
}

struct Direction {
  const char* css;
  Qt::LayoutDirection qt;
};

Direction direction_for(const QString& direction) {
  if (direction == "rtl") return {"rtl", Qt::RightToLeft};
  if (direction == "ltr") return {"ltr", Qt::LeftToRight};
  return {"auto", Qt::LayoutDirectionAuto};
}

// The family sits in a quoted value inside the style attribute: the HTML
// parser turns escaped quotes back into quotes, which would end the value
// and lose the rest of the style, so quotes and backslashes are dropped.
QString family_css(const QString& family) {
  QString name = family;
  name.remove('\'').remove('"').remove('\\');
  return name.isEmpty() ? QString() : QString("font-family:'%1';").arg(name.toHtmlEscaped());
}

// The pair goes first: replacing lone carriage returns before it would turn one Windows line
// ending into two breaks.
QString with_line_breaks(QString html) {
  html.replace("\r\n", "\n").replace('\r', '\n');
  return html.replace('\n', "<br>");
}

// Does not check for known words: "Justify" is stored as "justify" and then laid out as left.
QString normalized_choice(const QString& value, const char* empty) {
  const QString v = value.trimmed().toLower();
  return v.isEmpty() ? QString(empty) : v;
}

}  // namespace interactive_text_cpp

namespace itc = interactive_text_cpp;

QString interactive_text_html(const QString& text, const QColor& color, int font_size, const QString& family,
                              const QString& align, const QString& direction) {
  const QString colour = color.isValid() ? color.name(QColor::HexRgb) : QString("#ffffff");
  const QString family_css = itc::family_css(family);
  // The family goes in with the last, multi-argument call, which substitutes in one pass, so a
  // "%4" inside a family name stays as it is.
  const QString style = QString("color:%1;font-size:%2pt;%3text-align:%4;direction:%5;white-space:pre-wrap;")
                            .arg(colour)
                            .arg(font_size)
                            .arg(family_css, QLatin1String(itc::alignment_for(align).css),
                                 QLatin1String(itc::direction_for(direction).css));
  // Escaping comes first, or the inserted break elements would be escaped too. The two-argument
  // call leaves a "%1" in the user's text alone.
  return QString("<div style=\"%1\">%2</div>").arg(style, itc::with_line_breaks(text.toHtmlEscaped()));
}

InteractiveTextItem::InteractiveTextItem(const QString& shape_id, const QString& text, const Options& options)
    : plot::TextItem(text, options.color, options.anchor),
      shape_id_(shape_id.trimmed()),
      raw_text_(text),
      text_color_(options.color) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemIsSelectable, true);
  setFlag(ItemIsMovable, options.movable);
  setFlag(ItemSendsGeometryChanges, true);
}

InteractiveTextItem::InteractiveTextItem(const QString& shape_id, const QString& text)
    : InteractiveTextItem(shape_id, text, Options{}) {}

void InteractiveTextItem::setMovableEnabled(bool movable) {
  setFlag(ItemIsMovable, movable);
}

void InteractiveTextItem::applyTextStyle(const TextStyleUpdate& style) {
  if (style.text) raw_text_ = *style.text;
  // Fractions are cut off, so 12.9 gives 12, and 3.5 gives 3, raised to 6. The magnitude limit
  // keeps the cast to int in range; larger values are ignored.
  if (style.color && style.color->isValid()) text_color_ = *style.color;
  if (style.font_size && std::isfinite(*style.font_size) && std::fabs(*style.font_size) < 1e6)
    font_size_ = std::max(kMinFontSize, int(*style.font_size));
  if (style.font_family && !style.font_family->isEmpty()) font_family_ = *style.font_family;
  if (style.anchor) setAnchor(*style.anchor);
  if (style.direction) text_direction_ = itc::normalized_choice(*style.direction, "auto");
  if (style.text_align) text_align_ = itc::normalized_choice(*style.text_align, "left");
  rebuild_rich_text();
}

void InteractiveTextItem::rebuild_rich_text() {
  rich_text_ =
      interactive_text_html(raw_text_, text_color_, font_size_, font_family_, text_align_, text_direction_);
  setColor(text_color_);
  setHtml(rich_text_);
  // The steps below must follow setHtml, which replaces the document's content and with it any
  // block formats. The option is read, changed and written back to keep its other settings.
  QTextDocument* doc = textItem()->document();
  const Qt::Alignment align = itc::alignment_for(text_align_).qt;
  QTextOption option = doc->defaultTextOption();
  option.setAlignment(align);
  option.setTextDirection(itc::direction_for(text_direction_).qt);
  doc->setDefaultTextOption(option);
  QTextCursor cursor(doc);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setAlignment(align);
  // Merging sets only the alignment and keeps the other block properties that came from the HTML.
  cursor.mergeBlockFormat(block);
  updateTextPos();
}

// Compares each axis separately, in the parent's coordinates rather than in pixels.
bool InteractiveTextItem::moved_since_press() const {
  const QPointF d = pos() - press_pos_;
  return std::fabs(d.x()) > kMovedTolerance || std::fabs(d.y()) > kMovedTolerance;
}

void InteractiveTextItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  press_pos_ = pos();
  move_started_ = false;
  setSelected(true);
  plot::TextItem::mousePressEvent(event);
  // Accepting last overrides the base handler's choice; after an ignored press Qt would send this
  // item no move or release.
  event->accept();
}

void InteractiveTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  // The base handler moves the item, so it must run before the check. If the item is not movable,
  // its position stays put and no move is reported. The flag limits move_started to one per press.
  plot::TextItem::mouseMoveEvent(event);
  if (!move_started_ && moved_since_press()) {
    move_started_ = true;
    if (!shape_id_.isEmpty()) Q_EMIT move_started(shape_id_);
  }
  event->accept();
}

void InteractiveTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  const bool moved = moved_since_press();
  plot::TextItem::mouseReleaseEvent(event);
  event->accept();
  // Signals go out last, after the base handler has finished with the release.
  if (shape_id_.isEmpty()) return;
  if (moved) {
    Q_EMIT move_finished(shape_id_);
  } else {
    Q_EMIT clicked(shape_id_);
  }
}

void InteractiveTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  setSelected(true);
  // Slots run before the base handler, so they must leave the item alive. Qt delivers a press and
  // release before a double click and another release after it, so an unmoved item also emits
  // clicked on both sides.
  if (!shape_id_.isEmpty()) Q_EMIT double_clicked(shape_id_);
  plot::TextItem::mouseDoubleClickEvent(event);
  event->accept();
}

}  // namespace vantrel::charting
