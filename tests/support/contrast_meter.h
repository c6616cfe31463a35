#pragma once
// Reads a window as it is painted: one grab of the window, and for every
// visible, enabled widget in it the contrast of what a user must tell apart
// from its background: texts (labels, buttons, fields, tabs, header
// sections, table cells, menu entries), check and radio indicators, the
// edges of text fields, and icon-only buttons. Disabled controls are
// exempt, as a reader does not act on them.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <vector>

#include "support/contrast.h"

namespace vantrel::test {

// What a reader needs: 4.5:1 for text, 3:1 for large text, for an
// indicator, a field's edge and an icon.
inline constexpr double TEXT_CONTRAST = 4.5;
inline constexpr double NON_TEXT_CONTRAST = 3.0;

struct ContrastFinding {
  std::string kind;  // text, placeholder, indicator, edge, icon
  std::string what;  // the widget's class and object name, and its text
  QColor background;
  QColor ink;
  double ratio = 1.0;
  double needed = TEXT_CONTRAST;
  bool short_of_need() const { return ratio + 1e-9 < needed; }
};

class ContrastMeter {
 public:
  // Grabs `window` (a top-level widget) as it is painted now.
  explicit ContrastMeter(QWidget* window) : window_(window), shot_(window->grab().toImage()) {}

  const QImage& shot() const { return shot_; }
  const std::vector<ContrastFinding>& findings() const { return findings_; }

  // `root` and every visible descendant in the same window.
  void walk(QWidget* root) {
    if (!root || !root->isVisible() || root->visibleRegion().isEmpty()) return;
    measure(root);
    if (qobject_cast<QComboBox*>(root) || qobject_cast<QAbstractSpinBox*>(root)) return;
    for (QObject* child : root->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && !w->isWindow()) walk(w);
    }
  }

  // The worst finding of a kind (the lowest ratio against its need), or none.
  const ContrastFinding* worst(const std::string& kind = {}) const {
    const ContrastFinding* out = nullptr;
    for (const ContrastFinding& f : findings_) {
      if (!kind.empty() && f.kind != kind) continue;
      if (!out || f.ratio / f.needed < out->ratio / out->needed) out = &f;
    }
    return out;
  }

  // One check box or radio button: its indicator against the button's background.
  static ContrastFinding indicator_of(QAbstractButton* button) {
    ContrastMeter meter(button->window());
    meter.indicator(button);
    const ContrastFinding* box = meter.worst("indicator");
    return box ? *box : ContrastFinding{};
  }
  // One widget's own text against its background.
  static ContrastFinding text_of(QWidget* widget, const QString& text) {
    ContrastMeter meter(widget->window());
    meter.text(widget, widget->rect(), text, "text");
    return meter.findings_.empty() ? ContrastFinding{} : meter.findings_.back();
  }

 private:
  QRect in_shot(const QWidget* w, const QRect& r) const {
    const QRect clip = w->visibleRegion().boundingRect();
    const QRect local = r.intersected(clip);
    return QRect(w->mapTo(window_, local.topLeft()), local.size()).intersected(shot_.rect());
  }

  static std::string name_of(const QWidget* w, const QString& text) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += "#" + w->objectName().toStdString();
    QString t = text.simplified();
    if (t.size() > 32) t = t.left(31) + QChar(0x2026);
    if (!t.isEmpty()) out += " \"" + t.toStdString() + "\"";
    return out;
  }

  static bool large(const QFont& font) {
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return px >= 24.0 || (font.bold() && px >= 18.66);
  }

  void add(const std::string& kind, const QWidget* w, const QString& text, const InkContrast& c,
           double needed) {
    findings_.push_back({kind, name_of(w, text), c.background, c.ink, c.ratio, needed});
  }

  void text(const QWidget* w, const QRect& r, const QString& text, const char* kind) {
    const QRect region = in_shot(w, r);
    if (text.trimmed().isEmpty() || region.width() < 3 || region.height() < 3) return;
    add(kind, w, text, ink_contrast(shot_, region), large(w->font()) ? NON_TEXT_CONTRAST : TEXT_CONTRAST);
  }

  void non_text(const char* kind, const QWidget* w, const QString& text, const QRect& r, const QColor& bg) {
    const QRect region = in_shot(w, r);
    if (region.width() < 2 || region.height() < 2) return;
    add(kind, w, text, ink_against(shot_, region, bg), NON_TEXT_CONTRAST);
  }

  void indicator(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const QRect box = b->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
    const QRect contents = b->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
    const QRect whole = in_shot(b, b->rect());
    if (whole.isEmpty()) return;
    non_text("indicator", b, b->text(), box, dominant_color(shot_, whole));
    text(b, contents, b->text(), "text");
  }

  // A field's edge (or its fill, where that differs) against what is just outside it.
  void edge(const QWidget* w) {
    const QRect r = in_shot(w, w->rect());
    const QRect around = r.adjusted(-3, -3, 3, 3).intersected(shot_.rect());
    if (r.width() < 8 || r.height() < 8 || around == r) return;
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int best_n = -1;
    for (int y = around.top(); y <= around.bottom(); ++y) {
      for (int x = around.left(); x <= around.right(); ++x) {
        if (r.contains(x, y)) continue;
        const QRgb px = shot_.pixel(x, y) | 0xff000000u;
        const int n = ++counts[px];
        if (n > best_n) {
          best_n = n;
          best = px;
        }
      }
    }
    const QColor bg = QColor::fromRgb(best);
    InkContrast c{bg, bg, 1.0};
    // The straight runs of the outer two pixels, past the rounded corners.
    const int k = std::min(10, std::min(r.width(), r.height()) / 3);
    for (const QRect& band : {QRect(r.left() + k, r.top(), r.width() - 2 * k, 2),
                              QRect(r.left() + k, r.bottom() - 1, r.width() - 2 * k, 2),
                              QRect(r.left(), r.top() + k, 2, r.height() - 2 * k),
                              QRect(r.right() - 1, r.top() + k, 2, r.height() - 2 * k)}) {
      const InkContrast b = ink_against(shot_, band, bg);
      if (b.ratio > c.ratio) c = b;
    }
    add("edge", w, {}, c, NON_TEXT_CONTRAST);
  }

  void items(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    QWidget* port = view->viewport();
    if (!model || !port) return;
    // The first row in view, past any padding above it.
    QModelIndex index;
    for (int y = 1; y < 40 && !index.isValid(); y += 3) index = view->indexAt(QPoint(port->width() / 2, y));
    auto* tree = qobject_cast<QTreeView*>(view);
    for (int shown = 0; index.isValid() && shown < 80; ++shown) {
      const int columns = model->columnCount(index.parent());
      for (int c = 0; c < columns; ++c) {
        const QModelIndex cell = index.siblingAtColumn(c);
        const QRect r = view->visualRect(cell);
        if (!r.intersects(port->rect()) || view->indexWidget(cell)) continue;
        text(port, r, cell.data(Qt::DisplayRole).toString(), "text");
        if (cell.data(Qt::CheckStateRole).isValid()) {
          const QRect whole = in_shot(port, r);
          if (!whole.isEmpty())
            non_text("indicator", port, cell.data().toString(),
                     QRect(r.left(), r.top(), std::min(24, r.width()), r.height()),
                     dominant_color(shot_, whole));
        }
      }
      const QModelIndex next = tree ? tree->indexBelow(index) : index.sibling(index.row() + 1, 0);
      if (!next.isValid() || !view->visualRect(next).intersects(port->rect())) break;
      index = next;
    }
  }

  void measure(QWidget* w) {
    if (!w->isEnabled()) return;
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
      QAbstractItemModel* model = header->model();
      if (!model) return;
      for (int i = 0; i < header->count(); ++i) {
        const int logical = header->logicalIndex(i);
        if (header->isSectionHidden(logical)) continue;
        const int at = header->sectionViewportPosition(logical);
        const int size = header->sectionSize(logical);
        const QRect r = header->orientation() == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                                : QRect(0, at, header->width(), size);
        text(header->viewport(), r, model->headerData(logical, header->orientation()).toString(), "text");
      }
      return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return items(view);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->pixmap().isNull()) text(label, label->contentsRect(), label->text(), "text");
      return;
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) return indicator(box);
    if (auto* radio = qobject_cast<QRadioButton*>(w)) return indicator(radio);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      auto* tool = qobject_cast<QToolButton*>(w);
      const bool icon_only =
          button->text().trimmed().isEmpty() ||
          (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull());
      if (!icon_only) return text(button, button->rect().adjusted(2, 2, -2, -2), button->text(), "text");
      const QRect whole = in_shot(button, button->rect());
      if (!whole.isEmpty() && button->width() >= 8 && button->height() >= 8)
        non_text("icon", button, button->toolTip(), button->rect().adjusted(2, 2, -2, -2),
                 dominant_color(shot_, whole));
      return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      const QRect r = edit->rect().adjusted(3, 2, -3, -2);
      if (!edit->text().isEmpty()) {
        text(edit, r, edit->echoMode() == QLineEdit::Normal ? edit->text() : QStringLiteral("***"), "text");
      } else {
        text(edit, r, edit->placeholderText(), "placeholder");
      }
      if (edit->hasFrame()) edge(edit);
      return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
      text(spin, spin->rect().adjusted(3, 2, -22, -2), spin->text(), "text");
      edge(spin);
      return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      text(combo, combo->rect().adjusted(3, 2, -26, -2), combo->currentText(), "text");
      edge(combo);
      return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabEnabled(i) && tabs->isTabVisible(i))
          text(tabs, tabs->tabRect(i), tabs->tabText(i), "text");
      return;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      const QFontMetrics fm(group->font());
      text(group, QRect(0, 0, fm.horizontalAdvance(group->title()) + 24, fm.height() + 2), group->title(),
           "text");
      return;
    }
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : bar->actions())
        if (a->isVisible() && a->isEnabled())
          text(bar, bar->actionGeometry(a), a->text().remove('&'), "text");
      return;
    }
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      for (QAction* a : menu->actions())
        if (a->isVisible() && a->isEnabled() && !a->isSeparator())
          text(menu, menu->actionGeometry(a), a->text().remove('&'), "text");
      return;
    }
    if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      text(rich->viewport(), rich->viewport()->rect(), rich->toPlainText(), "text");
      return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      text(plain->viewport(), plain->viewport()->rect(), plain->toPlainText(), "text");
      return;
    }
  }

  QWidget* window_;
  QImage shot_;
  std::vector<ContrastFinding> findings_;
};

}  // namespace vantrel::test
