#pragma once
// Small widgets that give the window's docks their look: a table that marks
// its chosen row with a thin outline, delegates that replace Qt's selection
// painting, the symbols dock's clickable row and a grip-style dock title bar.
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <set>

class QDockWidget;

namespace vantrel {

// The trade history runs it with NoSelection, so its outline comes from the
// clicked row; a row the selection model holds wins.
class RowOutlineTableView : public QTableView {
  Q_OBJECT
 public:
  explicit RowOutlineTableView(QWidget* parent = nullptr);

  // An invalid colour keeps the previous one.
  void set_selection_outline_color(const QColor& color);
  void set_selection_outline_color(const QString& color);
  // Not an integer counts as -1; a negative row clears the outline.
  void set_outline_row(const QVariant& row);

  QColor selection_outline_color() const { return selection_outline_color_; }
  int selection_outline_width() const { return selection_outline_width_; }
  const std::set<int>& outlined_rows() const { return outlined_rows_; }

 protected:
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void paint_outline();

  QColor selection_outline_color_{QStringLiteral("#FFD54A")};
  int selection_outline_width_ = 1;
  std::set<int> outlined_rows_;
};

class NoNativeSelectionItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Paints the selected account as a rounded, tinted box in the colours the
// dock theme leaves on the view's properties.
class TradeAccountsTreeItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A delegate's row font made complete for its painter, which would take every
// property the font leaves open from the viewport, whose font a style sheet
// keeps at the application's size.
QFont painter_font(const QFont& row_font);

// "rgba(r,g,b,a)" with parts 0..255, or any colour name Qt reads; invalid
// otherwise.
QColor parse_rgba_or_hex_color(const QString& text);

class SymbolDockRowWidget : public QWidget {
  Q_OBJECT
 public:
  explicit SymbolDockRowWidget(std::function<void()> activate, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> activate_;
};

// Lets every press through to the dock underneath, so the dock drags as it
// would by its own title bar.
class DockGripTitleBar : public QWidget {
  Q_OBJECT
 public:
  explicit DockGripTitleBar(QDockWidget* dock, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace vantrel
