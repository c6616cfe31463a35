/*
 * Implements a template picker: a frame showing the chosen template's name, and a popup list to
 * choose, save, reset or delete from. Clicks and keys on the list are caught by the popup's event
 * filter and become its activated or delete_requested signal. The picker handles those, updates
 * its own selection, and then emits its own signals. Signals leave through zero timers, so that
 * the popup has closed and the input event has finished before a receiver runs. The rows live
 * twice, as rows_ in the picker and as model items in the popup, and populate keeps the two in
 * step.
 */
#include "charting/native/template_combo_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace template_combo_box_cpp {

constexpr const char* kDefaultLabel = "Default Template";
constexpr int kTextInsetLeftPx = 9;
constexpr int kTextInsetRightPx = 6;
constexpr int kIconTextGapPx = 6;
constexpr int kMinRowWidthPx = 132;

// Anything but "light" becomes "dark", so later code can compare with "light" directly.
QString resolved_theme(const QString& theme) {
  return theme.trimmed().toLower() == "light" ? "light" : "dark";
}

// A whole number the way the rows read ids: integers, decimals truncated,
// whole-number text; nothing for anything else.
std::optional<qint64> whole(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Converting a double beyond the range of qint64 is undefined behaviour, so values past 9e18
      // are refused. Within it 7.9 gives 7.
      if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
      return qint64(d);
    }
    case QMetaType::QString:
      // Text goes through the same rule that reads the ids of the template list.
      return to_whole_int(Json(value.toString().toStdString()));
    case QMetaType::Bool:
      return value.toBool() ? 1 : 0;
    default: {
      bool ok = false;
      const qint64 v = value.toLongLong(&ok);
      return ok ? std::optional<qint64>(v) : std::nullopt;
    }
  }
}

// Action rows are commands in the list, not templates: they are painted differently and cannot
// become the current selection through setCurrentIndex.
bool is_action(const QString& kind) {
  return kind == TEMPLATE_ROW_KIND_ACTION_SAVE || kind == TEMPLATE_ROW_KIND_ACTION_RESET;
}

// Qt reads a text that looks like markup as rich text in a tooltip: the
// escaped name inside a paragraph shows exactly what was typed.
QString plain_tooltip(const QString& text) {
  return QString("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

// Colours are kept as text because they are pasted into style sheets, which take the rgba() form.
struct Palette {
  const char* picker_bg;
  const char* border;
  const char* text;
  const char* picker_hover;
  const char* popup_bg;
  const char* row_hover;
  const char* row_selected;
};

// Expects a name that resolved_theme has already reduced.
Palette palette_for(const QString& theme) {
  if (theme == "light")
    return {"#ffffff", "rgba(0,0,0,0.16)", "#0f172a",         "rgba(0,0,0,0.05)",
            "#ffffff", "rgba(0,0,0,0.05)", "rgba(0,0,0,0.08)"};
  return {"rgba(255,255,255,0.05)", "rgba(255,255,255,0.15)", "#f8fafc", "rgba(255,255,255,0.08)", "#0f141b",
          "rgba(255,255,255,0.06)", "rgba(255,255,255,0.10)"};
}

}  // namespace template_combo_box_cpp

namespace tcb = template_combo_box_cpp;

// ---------------------------------------------------------------- delegate

TemplateComboDelegate::TemplateComboDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Painting and mouse handling both take the icon's place from here, so the spot that is drawn is
// the spot that reacts. The empty rectangle for other rows contains no point, so a click there
// cannot hit an icon.
QRect TemplateComboDelegate::delete_icon_rect_for_index(const QRect& row_rect, const QString& kind) const {
  if (kind != TEMPLATE_ROW_KIND_CUSTOM || delete_icon_.isNull()) return {};
  const int left = row_rect.right() - kIconSizePx - kRightPaddingPx;
  const int top = row_rect.center().y() - kIconSizePx / 2;
  return {left, top, kIconSizePx, kIconSizePx};
}

void TemplateComboDelegate::set_theme(const QString& theme) {
  theme_ = tcb::resolved_theme(theme);
}

void TemplateComboDelegate::set_delete_icon(const QIcon& icon) {
  delete_icon_ = icon;
}

void TemplateComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // The style paints just the row's panel. The text is drawn by hand further down, so that it can
  // be shortened before the icon and recoloured.
  opt.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  const QString kind = index.data(TEMPLATE_ROW_KIND_ROLE).toString();
  const bool with_icon = kind == TEMPLATE_ROW_KIND_CUSTOM && !delete_icon_.isNull();
  // Rows with an icon give up its width, its right padding and a gap, so a long name does not run
  // under it.
  QRect text_rect = option.rect;
  if (with_icon)
    text_rect.setRight(text_rect.right() - (kIconSizePx + kRightPaddingPx + tcb::kIconTextGapPx));
  text_rect.adjust(tcb::kTextInsetLeftPx, 0, -tcb::kTextInsetRightPx, 0);

  painter->save();
  QFont font = opt.font;
  QColor colour = opt.palette.color(QPalette::Text);
  if (tcb::is_action(kind)) {
    font.setBold(true);
    colour = QColor(theme_ == "light" ? "#7c6f00" : "#d4af37");
  }
  painter->setFont(font);
  painter->setPen(colour);
  // The width is held at 0 or more for a row narrower than the insets.
  painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, text_rect.width())));
  if (with_icon) delete_icon_.paint(painter, delete_icon_rect_for_index(option.rect, kind));
  painter->restore();
}

QSize TemplateComboDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize base = QStyledItemDelegate::sizeHint(option, index);
  // The popup works out its height from the same row height, so taller rows would make the list
  // scroll earlier.
  return {std::max(base.width(), tcb::kMinRowWidthPx), std::max(base.height(), TemplatePopup::kRowHeightPx)};
}

// ---------------------------------------------------------------- list and popup

TemplateListView::TemplateListView(QWidget* parent) : QListView(parent) {
  // Hover is reported without a pressed button, which the row highlight needs.
  setMouseTracking(true);
  // Lets the view measure one row and use that size for the rest.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setAutoScroll(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TemplatePopup::TemplatePopup(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint),
      model_(new QStandardItemModel(this)),
      list_(new TemplateListView(this)),
      delegate_(new TemplateComboDelegate(this)) {
  setObjectName("templatePickerPopup");
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  layout->addWidget(list_);
  // An item view gets its mouse events on the viewport and its key events on itself, so both are
  // watched.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  apply_style();
}

void TemplatePopup::populate(const QList<TemplateRow>& rows) {
  // Clearing also loses the current row; the caller has to set it again afterwards.
  model_->clear();
  for (const TemplateRow& row : rows) {
    auto* item = new QStandardItem(row.label);
    item->setEditable(false);
    item->setSelectable(true);
    // The id and kind travel with the row, so a click can be resolved from the model index alone.
    item->setData(row.id, Qt::UserRole);
    item->setData(row.kind, TEMPLATE_ROW_KIND_ROLE);
    model_->appendRow(item);
  }
}

// A row whose id cannot be read counts as id 0.
int TemplatePopup::row_of_id(qint64 id) const {
  for (int r = 0; r < model_->rowCount(); ++r)
    if (tcb::whole(model_->item(r)->data(Qt::UserRole)).value_or(0) == id) return r;
  return -1;
}

// An unknown id falls back to the default row and then to the first row. On an empty list nothing
// changes.
void TemplatePopup::set_current_template_id(qint64 id) {
  int row = row_of_id(id);
  if (row < 0) row = row_of_id(TEMPLATE_DEFAULT_ID);
  if (row < 0 && model_->rowCount() > 0) row = 0;
  if (row >= 0) list_->setCurrentIndex(model_->index(row, 0));
}

// Follows the same fallback to the default row but stops there; an empty result means that neither
// row exists.
QString TemplatePopup::row_label_for_template_id(qint64 id) const {
  int row = row_of_id(id);
  if (row < 0) row = row_of_id(TEMPLATE_DEFAULT_ID);
  return row < 0 ? QString() : model_->item(row)->text();
}

qint64 TemplatePopup::current_row_id() const {
  const QModelIndex index = list_->currentIndex();
  // 0 is also the answer when no row is current.
  return index.isValid() ? tcb::whole(index.data(Qt::UserRole)).value_or(0) : 0;
}

void TemplatePopup::popup_for(QWidget* anchor) {
  if (!anchor) return;
  // A press from an earlier opening may never have seen its release.
  clear_press_state();
  const int rows = std::max(1, model_->rowCount());
  // At least as wide as the anchor. The 8 added to the rows' height is the layout's margin of 4
  // above and below; past the maximum height the list scrolls.
  const QSize size(std::max(anchor->width(), kMinWidthPx),
                   std::min(std::max(kMinHeightPx, rows * kRowHeightPx + 8), kMaxHeightPx));
  resize(size);
  const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height())) + QPoint(0, kGapPx);
  QPoint at = below;
  const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::screenAt(below);
  if (screen) {
    const QRect area = screen->availableGeometry();
    // The left bound is applied last, so a popup wider than the screen still shows its left side.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - size.width())));
    // Without room below, the popup goes above the anchor, but not past the top of the screen.
    if (at.y() + size.height() > area.bottom()) {
      const int top = anchor->mapToGlobal(QPoint(0, 0)).y() - size.height() - kGapPx;
      at.setY(std::max(area.top(), top));
    }
  }
  move(at);
  show();
  raise();
  activateWindow();
}

void TemplatePopup::set_theme(const QString& theme) {
  theme_ = tcb::resolved_theme(theme);
  // The delegate paints the action rows in a theme colour of its own, which the style sheet does
  // not reach.
  delegate_->set_theme(theme_);
  apply_style();
  list_->viewport()->update();
}

void TemplatePopup::set_delete_icon(const QIcon& icon) {
  delegate_->set_delete_icon(icon);
  // The delegate cannot repaint the view itself.
  list_->viewport()->update();
}

void TemplatePopup::apply_style() {
  const tcb::Palette p = tcb::palette_for(theme_);
  setStyleSheet(
      QString("QFrame#templatePickerPopup { background: %1; border: 1px solid %2; border-radius: 10px; }"
              "QListView { background: transparent; color: %3; border: none; outline: none; }"
              "QListView::item:hover { background: %4; }"
              "QListView::item:selected { background: %5; color: %3; }")
          .arg(p.popup_bg, p.border, p.text, p.row_hover, p.row_selected));
}

void TemplatePopup::clear_press_state() {
  pressed_index_ = QPersistentModelIndex();
  pressed_delete_icon_ = false;
}

void TemplatePopup::choose(const QModelIndex& index) {
  // The id and kind are copied before the popup hides, because a receiver may refill the model and
  // the index would then no longer be good.
  const qint64 id = tcb::whole(index.data(Qt::UserRole)).value_or(0);
  const QString kind = index.data(TEMPLATE_ROW_KIND_ROLE).toString();
  hide();
  // With this as the context, the pending call is dropped if the popup is destroyed first.
  QTimer::singleShot(0, this, [this, id, kind] { Q_EMIT activated(id, kind); });
}

bool TemplatePopup::handle_list_mouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  // A move event has no button of its own, so a drag is recognised by the buttons held down. Plain
  // hovering returns false and reaches the list as usual.
  if (mouse->button() != Qt::LeftButton &&
      !(event->type() == QEvent::MouseMove && mouse->buttons() & Qt::LeftButton))
    return false;
  const QPoint at = mouse->position().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const QModelIndex index = list_->indexAt(at);
      // The stored index is persistent: it follows its row when the model changes and turns
      // invalid if the row is removed.
      pressed_index_ = index;
      pressed_delete_icon_ = false;
      if (index.isValid()) {
        list_->setCurrentIndex(index);
        // Remembers whether the press began on the delete icon; the release has to land there too
        // before a deletion is requested.
        pressed_delete_icon_ = delegate_
                                   ->delete_icon_rect_for_index(list_->visualRect(index),
                                                                index.data(TEMPLATE_ROW_KIND_ROLE).toString())
                                   .contains(at);
      }
      return true;
    }
    case QEvent::MouseMove:
      if (!pressed_index_.isValid()) return false;
      // Dragging keeps the pressed row current instead of selecting the rows the pointer passes
      // over.
      list_->setCurrentIndex(pressed_index_);
      return true;
    case QEvent::MouseButtonRelease: {
      // The pressed row decides, not the row under the pointer: pressing row 3 and letting go over
      // row 5 chooses row 3. If no pressed row is left, the row under the pointer counts.
      const QModelIndex index = pressed_index_.isValid() ? QModelIndex(pressed_index_) : list_->indexAt(at);
      const bool on_icon = pressed_delete_icon_;
      clear_press_state();
      if (!index.isValid()) return false;
      const QString kind = index.data(TEMPLATE_ROW_KIND_ROLE).toString();
      // A press on the icon that is let go elsewhere chooses the row instead of deleting it.
      if (on_icon && delegate_->delete_icon_rect_for_index(list_->visualRect(index), kind).contains(at)) {
        const qint64 id = tcb::whole(index.data(Qt::UserRole)).value_or(0);
        hide();
        if (id > 0) QTimer::singleShot(0, this, [this, id] { Q_EMIT delete_requested(id); });
      } else {
        choose(index);
      }
      return true;
    }
    default:
      return false;
  }
}

bool TemplatePopup::handle_list_key(QEvent* event) {
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    // The key is consumed even when no row is current, so the list does not act on it either.
    const QModelIndex index = list_->currentIndex();
    if (index.isValid()) choose(index);
    return true;
  }
  if (key == Qt::Key_Escape) {
    hide();
    return true;
  }
  return false;
}

bool TemplatePopup::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps an event from the list, so the handlers claim just what they have dealt
  // with. Other events take the normal path.
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        return handle_list_mouse(event);
      default:
        break;
    }
  } else if (watched == list_ && event->type() == QEvent::KeyPress) {
    return handle_list_key(event);
  }
  return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the picker

TemplateComboBox::TemplateComboBox(QWidget* parent)
    : QFrame(parent),
      label_(new QLabel(tcb::kDefaultLabel, this)),
      arrow_(new QLabel("▾", this)),
      popup_(new TemplatePopup(this)) {
  setObjectName("templateComboButton");
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->setSpacing(4);
  label_->setObjectName("templateComboLabel");
  // A template name that contains markup is shown as it was typed.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  arrow_->setObjectName("templateComboArrow");
  arrow_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(label_, 1);
  layout->addWidget(arrow_);
  connect(popup_, &TemplatePopup::activated, this, &TemplateComboBox::on_popup_activated);
  connect(popup_, &TemplatePopup::delete_requested, this, &TemplateComboBox::on_popup_delete_requested);
  // This also styles the popup, which the initialiser list has already created.
  set_theme("dark");
}

void TemplateComboBox::populate(const Json& templates, const QVariant& selected_template_id) {
  // The two actions and the default row stand first whatever the template list holds.
  QList<TemplateRow> rows = {
      {"Save as New Template", TEMPLATE_ACTION_SAVE_ID, TEMPLATE_ROW_KIND_ACTION_SAVE},
      {"Reset Default Template", TEMPLATE_ACTION_RESET_ID, TEMPLATE_ROW_KIND_ACTION_RESET},
      {tcb::kDefaultLabel, TEMPLATE_DEFAULT_ID, TEMPLATE_ROW_KIND_DEFAULT}};
  if (templates.is_array()) {
    for (const Json& t : templates) {
      if (!t.is_object()) continue;
      // Entries without a positive whole id are left out.
      const qint64 id = t.contains("id") ? to_whole_int(t["id"]).value_or(0) : 0;
      if (id <= 0) continue;
      const QString name = QString::fromStdString(t.contains("name") ? to_text(t["name"]) : "").trimmed();
      // A template with id 12 and a blank name is listed as "Template 12".
      rows.append({name.isEmpty() ? QString("Template %1").arg(id) : name, id, TEMPLATE_ROW_KIND_CUSTOM});
    }
  }
  const bool open = popup_->isVisible();
  const qint64 open_id = open ? popup_->current_row_id() : 0;
  // Equal rows leave the model alone, so a repeated refresh does not disturb an open list.
  if (rows != rows_) {
    rows_ = rows;
    popup_->populate(rows_);
  }
  if (open) {
    // While the popup is open the highlighted row is kept and the passed id is not applied; the
    // label and the stored selection stay as they are. Without a highlighted id the stored
    // selection is highlighted.
    popup_->set_current_template_id(open_id != 0 ? open_id : selected_template_id_);
  } else {
    set_current_template_id(selected_template_id);
  }
}

void TemplateComboBox::set_current_template_id(const QVariant& id) {
  // An unreadable or negative id becomes 0.
  select(std::max<qint64>(0, tcb::whole(id).value_or(0)));
}

// The one place where the selection changes. It updates the stored id, the label, the tooltips and
// the popup's highlight together and emits nothing. An id without a row is still stored, while the
// label shows the default's name.
void TemplateComboBox::select(qint64 id) {
  selected_template_id_ = std::max<qint64>(0, id);
  QString label = popup_->row_label_for_template_id(selected_template_id_).trimmed();
  if (label.isEmpty()) label = tcb::kDefaultLabel;
  label_->setText(label);
  setToolTip(tcb::plain_tooltip(label));
  label_->setToolTip(tcb::plain_tooltip(label));
  popup_->set_current_template_id(selected_template_id_);
}

QString TemplateComboBox::text() const {
  return label_->text();
}

void TemplateComboBox::set_theme(const QString& theme) {
  theme_ = tcb::resolved_theme(theme);
  // The popup has its own style sheet and delegate and must be told separately.
  popup_->set_theme(theme_);
  apply_style();
}

void TemplateComboBox::set_delete_icon(const QIcon& icon) {
  popup_->set_delete_icon(icon);
}

void TemplateComboBox::apply_style() {
  const tcb::Palette p = tcb::palette_for(theme_);
  setStyleSheet(
      QString("QFrame#templateComboButton { background: %1; border: 1px solid %2; border-radius: 8px; }"
              "QFrame#templateComboButton:hover { background: %3; }"
              "QLabel#templateComboLabel, QLabel#templateComboArrow { color: %4; background: transparent;"
              " font-size: 9px; }"
              "QLabel#templateComboArrow { font-weight: 700; }")
          .arg(p.picker_bg, p.border, p.picker_hover, p.text));
}

int TemplateComboBox::currentIndex() const {
  // An id that was stored without a matching row gives -1 here, although the label shows the
  // default.
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == selected_template_id_) return i;
  return -1;
}

QVariant TemplateComboBox::itemData(int row) const {
  if (row < 0 || row >= rows_.size()) return {};
  return QVariant::fromValue(rows_[row].id);
}

int TemplateComboBox::findData(const QVariant& value) const {
  // A null value looks for id 0, whereas a value that cannot be read finds nothing.
  const std::optional<qint64> id = value.isNull() ? std::optional<qint64>(0) : tcb::whole(value);
  if (!id) return -1;
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == *id) return i;
  return -1;
}

void TemplateComboBox::setCurrentIndex(int row) {
  // Action rows are refused, since selecting one would show a command as the current template.
  if (row < 0 || row >= rows_.size() || tcb::is_action(rows_[row].kind)) return;
  select(rows_[row].id);
}

void TemplateComboBox::on_activated(int row) {
  if (row < 0 || row >= rows_.size()) return;
  // Takes the same path as a choice in the popup, with the same signals; setCurrentIndex, by
  // contrast, is silent.
  on_popup_activated(rows_[row].id, rows_[row].kind);
}

void TemplateComboBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  if (popup_->isVisible()) {
    popup_->hide();
  } else {
    // An earlier opening may have moved the highlight and been closed without a choice, so it is
    // put back on the selected template first.
    popup_->set_current_template_id(selected_template_id_);
    popup_->popup_for(this);
  }
  event->accept();
}

void TemplateComboBox::on_popup_activated(qint64 row_id, const QString& kind) {
  if (kind == TEMPLATE_ROW_KIND_ACTION_SAVE) {
    // Saving leaves the current selection as it is.
    QTimer::singleShot(0, this, [this] { Q_EMIT save_requested(); });
  } else if (kind == TEMPLATE_ROW_KIND_ACTION_RESET) {
    // The selection is already back on the default when the receiver hears of the reset.
    select(TEMPLATE_DEFAULT_ID);
    QTimer::singleShot(0, this, [this] { Q_EMIT reset_requested(); });
  } else {
    const qint64 id = std::max<qint64>(0, row_id);
    select(id);
    // The id is captured by value, so a later selection does not alter the one reported.
    QTimer::singleShot(0, this, [this, id] { Q_EMIT template_selected(id); });
  }
}

void TemplateComboBox::on_popup_delete_requested(qint64 template_id) {
  QString label;
  for (const TemplateRow& row : std::as_const(rows_))
    if (row.id == template_id) label = row.label.trimmed();
  // The row may have gone from rows_ by now, and the question still needs something to name.
  if (label.isEmpty()) label = "this template";
  QMessageBox box(QMessageBox::Question, "Delete Template", QString("Delete '%1'?").arg(label),
                  QMessageBox::Yes | QMessageBox::No, this);
  // The label is text the user typed, so it must not be read as markup.
  box.setTextFormat(Qt::PlainText);
  // Pressing Enter at once answers No.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  // Deleting the selected template moves the picker to the default first, without a
  // template_selected signal. The deleted row itself stays in the list until populate is called
  // with new templates.
  if (template_id == selected_template_id_) select(TEMPLATE_DEFAULT_ID);
  QTimer::singleShot(0, this, [this, template_id] { Q_EMIT delete_requested(template_id); });
}

}  // namespace vantrel::charting
