/*
 * Replaces Qt's own selection painting in tables and trees, and supplies two small mouse-driven
 * dock widgets. The table lets the base class paint its cells and then draws a box around the
 * selected rows, or around the remembered row if no full row is selected. The delegates strip the
 * selected and focus flags from a copy of the style option before the style sees it, so any
 * highlight is what they paint themselves. The dock title bar changes only its cursor and passes
 * mouse events on to its parent.
 */
#include "ui/widgets/dock_widgets.h"

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "core/result.h"

namespace vantrel {
namespace dock_widgets_cpp {

QStyleOptionViewItem without_native_selection(const QStyleOptionViewItem& option) {
  QStyleOptionViewItem copy(option);
  copy.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  copy.showDecorationSelected = false;
  return copy;
}

}  // namespace dock_widgets_cpp

QFont painter_font(const QFont& row_font) {
  // The view's scaled font is resolved into the row's font already.
  QFont font = row_font;
  font.setResolveMask(QFont::AllPropertiesResolved);
  return font;
}

// ---- RowOutlineTableView

RowOutlineTableView::RowOutlineTableView(QWidget* parent) : QTableView(parent) {}

void RowOutlineTableView::set_selection_outline_color(const QColor& color) {
  if (!color.isValid()) return;
  selection_outline_color_ = color;
  viewport()->update();
}

void RowOutlineTableView::set_selection_outline_color(const QString& color) {
  // A text that is no colour ends up invalid, and the other overload then ignores it.
  set_selection_outline_color(QColor::fromString(color.trimmed()));
}

void RowOutlineTableView::set_outline_row(const QVariant& row) {
  int value = -1;
  // The type is checked instead of just calling toInt, which would also turn the string "3" or a
  // double into a row. An empty variant clears the outline too.
  switch (row.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
      value = row.toInt();
      break;
    default:
      break;
  }
  outlined_rows_.clear();
  if (value >= 0) outlined_rows_.insert(value);
  viewport()->update();
}

void RowOutlineTableView::selectionChanged(const QItemSelection& selected,
                                             const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  // The outline spans the full row, so the whole viewport is repainted and no part of an old box
  // stays behind.
  viewport()->update();
}

void RowOutlineTableView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Set before the base handler, so code that the press triggers there already sees the new row. A
  // press on empty space gives -1 and clears the outline.
  set_outline_row(index.isValid() ? index.row() : -1);
  QTableView::mousePressEvent(event);
}

void RowOutlineTableView::paintEvent(QPaintEvent* event) {
  // The cells come first; painted afterwards, they would cover the outline.
  QTableView::paintEvent(event);
  paint_outline();
}

void RowOutlineTableView::paint_outline() {
  std::vector<int> rows;
  if (QItemSelectionModel* model = selectionModel()) {
    // selectedRows lists only rows selected in all their columns, so a partly selected row does
    // not displace the remembered one.
    for (const QModelIndex& index : model->selectedRows()) rows.push_back(index.row());
  }
  if (rows.empty()) rows.assign(outlined_rows_.begin(), outlined_rows_.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty() || !selection_outline_color_.isValid()) return;

  QWidget* port = viewport();
  const QRect area = port->rect();
  // Edges as pixel positions: the last pixel column is width - 1.
  const int area_right = area.x() + area.width();
  const int area_bottom = area.y() + area.height();
  QPainter painter(port);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(selection_outline_color_, std::max(1, selection_outline_width_)));
  painter.setBrush(Qt::NoBrush);

  int first = -1;
  int last = -1;
  const int columns = model() ? model()->columnCount() : 0;
  for (int c = 0; c < columns; ++c) {
    // Hidden columns are left out when the box's ends are chosen. With no visible column, the box
    // spans the viewport.
    if (isColumnHidden(c)) continue;
    if (first < 0) first = c;
    last = c;
  }
  int left = area.x();
  int right = area_right - 1;
  if (first >= 0) {
    left = columnViewportPosition(first);
    right = columnViewportPosition(last) + columnWidth(last) - 1;
  }
  // Columns reaching from -50 to 749 in a viewport 600 wide give a box from 0 to 599, so its side
  // lines stay visible while the table is scrolled sideways.
  left = std::max(left, area.x());
  right = std::min(right, area_right - 1);
  right = std::max(right, left);

  for (const int row : rows) {
    const int top = rowViewportPosition(row);
    const int height = rowHeight(row);
    // A hidden row has height 0 and gets no box.
    if (height <= 0) continue;
    // The box stops one pixel short of the row's end. A row at 48 with height 24 covers 48 to 71,
    // and its box runs from 48 to 70.
    const int bottom = top + std::max(1, height - 1) - 1;
    const QRect rect(left, top, std::max(1, right - left + 1), std::max(1, bottom - top + 1));
    if (!rect.intersects(area)) continue;
    // A row cut by the viewport's edge still gets a closed box: with top -10 and height 24 the
    // bottom is 12, and the lines are drawn at 0 and 12.
    const int y1 = std::max(area.y(), top);
    const int y2 = std::max(y1, std::min(area_bottom - 1, bottom));
    painter.drawLine(left, y1, right, y1);
    painter.drawLine(left, y2, right, y2);
    painter.drawLine(left, y1, left, y2);
    painter.drawLine(right, y1, right, y2);
  }
}

// ---- delegates

void NoNativeSelectionItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, dock_widgets_cpp::without_native_selection(option), index);
}

QColor parse_rgba_or_hex_color(const QString& text) {
  static const QRegularExpression rgba(
      QStringLiteral("^rgba\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)$"),
      QRegularExpression::CaseInsensitiveOption);
  const QString t = text.trimmed();
  const QRegularExpressionMatch m = rgba.match(t);
  if (m.hasMatch()) {
    int parts[4];
    for (int i = 0; i < 4; ++i) {
      parts[i] = m.captured(i + 1).toInt();
      // Unlike parse_swatch_color, a part above 255 makes the whole colour invalid instead of
      // being clamped, which lets the caller use its default. The alpha must be a whole number, so
      // "rgba(37,99,235,0.1)" is invalid as well.
      if (parts[i] > 255) return {};
    }
    return QColor(parts[0], parts[1], parts[2], parts[3]);
  }
  return QColor::fromString(t);
}

void TradeAccountsTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  // Read from the original option, because the copy made below no longer carries the flag.
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QWidget* view = option.widget;
  QColor text;
  if (selected && view) {
    QColor fill = parse_rgba_or_hex_color(view->property("tradeAccountsSelectedBg").toString());
    if (!fill.isValid()) fill = QColor(37, 99, 235, 28);
    QColor border = QColor::fromString(view->property("tradeAccountsSelectedBorder").toString().trimmed());
    if (!border.isValid()) border = QColor(QStringLiteral("#2563EB"));
    // Fill and border have defaults, but the text has none: without a valid property the row keeps
    // its usual text colours.
    text = QColor::fromString(view->property("tradeAccountsSelectedText").toString().trimmed());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option.rect.adjusted(1, 1, -2, -1)), 6, 6);
    painter->restore();
  }
  QStyleOptionViewItem copy = dock_widgets_cpp::without_native_selection(option);
  if (selected && text.isValid()) {
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::HighlightedText})
      copy.palette.setColor(role, text);
  }
  // The tree's style sheet colours every item alike; a row with colours of
  // its own (a group, a connection status) is painted in them here.
  const QVariant own_text = index.data(Qt::ForegroundRole);
  const QVariant own_fill = index.data(Qt::BackgroundRole);
  if (!own_text.isValid() && !own_fill.isValid()) {
    QStyledItemDelegate::paint(painter, copy, index);
    return;
  }
  initStyleOption(&copy, index);
  // The flags are cleared again after initStyleOption has refilled the copy, so the style cannot
  // add its own highlight over the box.
  copy.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  const QBrush fill = own_fill.value<QBrush>();
  // A selected row skips its own fill, which would otherwise cover the selection box painted
  // above.
  if (fill.style() != Qt::NoBrush && !selected) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option.rect.adjusted(1, 1, -2, -1)), 6, 6);
    painter->restore();
  }
  QStyle* style = copy.widget ? copy.widget->style() : QApplication::style();
  // Measured while the copy still holds its text, since the item's layout depends on it.
  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &copy, copy.widget);
  const QString label = copy.text;
  // With the text emptied, the style draws the rest of the item, such as its icon, and the label
  // is drawn below in the chosen colour.
  copy.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, copy.widget);
  QColor pen = own_text.value<QBrush>().color();
  // The row's own text colour wins even when it is selected; the selection's colour steps in only
  // for a row that has just a fill.
  if (selected && text.isValid() && !own_text.isValid()) pen = text;
  if (!pen.isValid()) pen = copy.palette.color(QPalette::Text);
  painter->save();
  painter->setFont(painter_font(copy.font));
  painter->setPen(pen);
  painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    copy.fontMetrics.elidedText(label, Qt::ElideRight, area.width()));
  painter->restore();
}

// ---- SymbolDockRowWidget

SymbolDockRowWidget::SymbolDockRowWidget(std::function<void()> activate, QWidget* parent)
    : QWidget(parent), activate_(std::move(activate)) {
  setObjectName(QStringLiteral("symbolDockRowWidget"));
  setFocusPolicy(Qt::NoFocus);
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
}

void SymbolDockRowWidget::mousePressEvent(QMouseEvent* event) {
  // Any mouse button activates the row. The empty check matters because calling an empty
  // std::function throws. The base handler runs on this widget afterwards, so activate_ must not
  // delete it directly.
  if (activate_) (void)capture("SymbolDockRowWidget.activate", activate_);
  QWidget::mousePressEvent(event);
}

// ---- DockGripTitleBar

DockGripTitleBar::DockGripTitleBar(QDockWidget* dock, QWidget* parent)
    : QWidget(parent ? parent : static_cast<QWidget*>(dock)) {
  setObjectName(QStringLiteral("vantrelDockGripTitleBar"));
  setCursor(Qt::OpenHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  const auto grip = [this](const char* name) {
    auto* label = new QLabel(QStringLiteral("::"), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignVCenter);
    // Presses on a grip label fall through to the title bar, so the grips can be dragged too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
  };
  layout->addWidget(grip("vantrelDockGripLeft"), 0, Qt::AlignVCenter);
  layout->addStretch(1);
  layout->addWidget(grip("vantrelDockGripRight"), 0, Qt::AlignVCenter);
  // The sheet selects by object name, so its names must match those set on the bar and passed to
  // grip.
  setStyleSheet(
      QStringLiteral("QWidget#vantrelDockGripTitleBar{background:transparent;} "
                     "QLabel#vantrelDockGripLeft,QLabel#vantrelDockGripRight{font-weight:800;"
                     "font-size:13px;padding:0 2px;}"));
}

void DockGripTitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setCursor(Qt::ClosedHandCursor);
  QWidget::mousePressEvent(event);
  // An ignored mouse event goes on to the parent widget, the dock by default, and that is what
  // starts the drag. The move and release handlers ignore theirs for the same reason.
  event->ignore();
}

void DockGripTitleBar::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  event->ignore();
}

void DockGripTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  setCursor(Qt::OpenHandCursor);
  QWidget::mouseReleaseEvent(event);
  event->ignore();
}

}  // namespace vantrel
