#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

#include <stdexcept>

#include "core/async.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace widgets_test {

const QColor OUTLINE(255, 0, 255);

bool is_outline(const QImage& image, int x, int y) {
  return image.rect().contains(x, y) && QColor(image.pixel(x, y)) == OUTLINE;
}

// A plain table with no grid or headers, so every outline pixel is ours.
struct OutlineTable {
  QStandardItemModel model{5, 4};
  RowOutlineTableView table;
  OutlineTable() {
    table.setModel(&model);
    table.setShowGrid(false);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.setFrameShape(QFrame::NoFrame);
    table.setSelectionMode(QAbstractItemView::NoSelection);
    table.setStyleSheet(QStringLiteral("QTableView{background:#ffffff;}"));
    for (int c = 0; c < 4; ++c) table.setColumnWidth(c, 60);
    for (int r = 0; r < 5; ++r) table.setRowHeight(r, 20);
    table.set_selection_outline_color(OUTLINE);
    table.resize(320, 140);
    table.show();
  }
  QImage grab() { return table.viewport()->grab().toImage(); }
  int row_top(int row) const { return table.rowViewportPosition(row); }
  int col_left(int col) const { return table.columnViewportPosition(col); }
};

TEST(RowOutlineTable, OutlineSpansTheVisibleColumnsOnly) {
  OutlineTable t;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.table));
  t.table.setColumnHidden(0, true);
  t.table.setColumnHidden(3, true);
  t.table.set_outline_row(1);
  const QImage image = t.grab();
  const int top = t.row_top(1);
  const int left = t.col_left(1);
  const int right = t.col_left(2) + t.table.columnWidth(2) - 1;
  const int bottom = top + 20 - 2;  // the row's last pixel line is left out
  EXPECT_TRUE(is_outline(image, left, top));
  EXPECT_TRUE(is_outline(image, right, top));
  EXPECT_TRUE(is_outline(image, (left + right) / 2, bottom));
  EXPECT_TRUE(is_outline(image, left, top + 10));
  EXPECT_TRUE(is_outline(image, right, top + 10));
  EXPECT_FALSE(is_outline(image, right + 1, top));
  EXPECT_FALSE(is_outline(image, right + 20, top));
  EXPECT_FALSE(is_outline(image, left + 5, top + 10));  // no fill
  EXPECT_FALSE(is_outline(image, left + 5, bottom + 1));
  EXPECT_FALSE(is_outline(image, left + 5, t.row_top(0)));
}

TEST(RowOutlineTable, ClicksPickTheRowAndBelowTheLastRowClear) {
  OutlineTable t;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.table));
  t.model.setRowCount(3);
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, QPoint(70, t.row_top(2) + 5));
  EXPECT_EQ(t.table.outlined_rows(), std::set<int>{2});
  EXPECT_TRUE(is_outline(t.grab(), 70, t.row_top(2)));
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, QPoint(70, t.row_top(2) + 40));
  EXPECT_TRUE(t.table.outlined_rows().empty());
  const QImage image = t.grab();
  for (int y = 0; y < image.height(); ++y) ASSERT_FALSE(is_outline(image, 70, y)) << y;
}

TEST(RowOutlineTable, ASelectedRowWinsOverTheClickedOne) {
  OutlineTable t;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.table));
  t.table.setSelectionMode(QAbstractItemView::SingleSelection);
  t.table.setSelectionBehavior(QAbstractItemView::SelectRows);
  t.table.set_outline_row(0);
  t.table.selectRow(3);
  const QImage image = t.grab();
  EXPECT_TRUE(is_outline(image, 100, t.row_top(3)));
  EXPECT_FALSE(is_outline(image, 100, t.row_top(0)));
}

TEST(RowOutlineTable, ARowHalfOutOfViewIsClipped) {
  OutlineTable t;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.table));
  t.model.setRowCount(20);
  for (int r = 0; r < 20; ++r) t.table.setRowHeight(r, 20);
  t.table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  t.table.verticalScrollBar()->setValue(30);  // row 1 starts 10 px above the view
  t.table.set_outline_row(1);
  const QImage image = t.grab();
  ASSERT_LT(t.row_top(1), 0);
  EXPECT_TRUE(is_outline(image, 100, 0));  // the top line moves to the view's edge
  EXPECT_TRUE(is_outline(image, 0, 5));
  EXPECT_TRUE(is_outline(image, 100, t.row_top(1) + 18));
}

TEST(RowOutlineTable, ColoursAndRowValues) {
  QStandardItemModel model(3, 2);
  RowOutlineTableView table;
  table.setModel(&model);
  EXPECT_EQ(table.selection_outline_color(), QColor("#FFD54A"));
  EXPECT_EQ(table.selection_outline_width(), 1);
  table.set_selection_outline_color(QStringLiteral("#9CA3AF"));
  EXPECT_EQ(table.selection_outline_color(), QColor("#9CA3AF"));
  table.set_selection_outline_color(QStringLiteral("not a colour"));
  EXPECT_EQ(table.selection_outline_color(), QColor("#9CA3AF"));
  const std::pair<QVariant, std::set<int>> rows[] = {{QVariant(2), {2}},  {QVariant(0), {0}},
                                                     {QVariant(-1), {}},  {QVariant(QStringLiteral("1")), {}},
                                                     {QVariant(1.5), {}}, {QVariant(), {}}};
  for (const auto& [value, expected] : rows) {
    table.set_outline_row(QVariant(1));
    table.set_outline_row(value);
    EXPECT_EQ(table.outlined_rows(), expected) << value.toString().toStdString();
  }
}

TEST(TradeAccountsDelegate, ColourTexts) {
  EXPECT_EQ(parse_rgba_or_hex_color("rgba(37,99,235,28)"), QColor(37, 99, 235, 28));
  EXPECT_EQ(parse_rgba_or_hex_color(" rgba( 255, 213, 74, 40 ) "), QColor(255, 213, 74, 40));
  EXPECT_EQ(parse_rgba_or_hex_color("#2563EB"), QColor(0x25, 0x63, 0xEB));
  EXPECT_FALSE(parse_rgba_or_hex_color("rgba(300,0,0,1)").isValid());
  EXPECT_FALSE(parse_rgba_or_hex_color("rgba(1,2,3)").isValid());
  EXPECT_FALSE(parse_rgba_or_hex_color("").isValid());
}

TEST(TradeAccountsDelegate, TheSelectedAccountIsATranslucentBox) {
  struct Case {
    QString fill, border;
    QColor fill_colour, border_colour;
  };
  const Case cases[] = {
      {"rgba(255,213,74,40)", "#FFD54A", QColor(255, 213, 74, 40), QColor("#FFD54A")},  // dark
      {"", "", QColor(37, 99, 235, 28), QColor("#2563EB")},                             // defaults
  };
  for (const Case& c : cases) {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setStyleSheet(QStringLiteral("QTreeWidget{background:#000000;}"));
    tree.setItemDelegate(new TradeAccountsTreeItemDelegate(&tree));
    if (!c.fill.isEmpty()) tree.setProperty("tradeAccountsSelectedBg", c.fill);
    if (!c.border.isEmpty()) tree.setProperty("tradeAccountsSelectedBorder", c.border);
    tree.setProperty("tradeAccountsSelectedText", "#ffffff");
    auto* a = new QTreeWidgetItem(&tree, QStringList{"A"});
    new QTreeWidgetItem(&tree, QStringList{"B"});
    tree.resize(300, 120);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.setCurrentItem(a);
    a->setSelected(true);
    const QRect rect = tree.visualItemRect(a);
    const QImage image = tree.viewport()->grab().toImage();
    // Inside the box, away from the text: the fill laid over the black base.
    const QColor inside(image.pixel(rect.right() - 12, rect.center().y()));
    const QColor expect(c.fill_colour.red() * c.fill_colour.alpha() / 255,
                        c.fill_colour.green() * c.fill_colour.alpha() / 255,
                        c.fill_colour.blue() * c.fill_colour.alpha() / 255);
    EXPECT_NEAR(inside.red(), expect.red(), 3) << c.fill.toStdString();
    EXPECT_NEAR(inside.green(), expect.green(), 3);
    EXPECT_NEAR(inside.blue(), expect.blue(), 3);
    EXPECT_NE(inside.rgb(), c.fill_colour.rgb());  // never opaque
    // The outline runs along the box's left edge.
    bool border_seen = false;
    for (int x = rect.left(); x < rect.left() + 4; ++x) {
      const QColor px(image.pixel(x, rect.center().y()));
      const QColor target = c.border_colour;
      if (std::abs(px.red() - target.red() / 2) < 80 && px.blue() + px.green() + px.red() > 120)
        border_seen = true;
    }
    EXPECT_TRUE(border_seen);
    // The other row keeps the base.
    const QRect other = tree.visualItemRect(tree.topLevelItem(1));
    EXPECT_EQ(QColor(image.pixel(other.right() - 12, other.center().y())), QColor(0, 0, 0));
  }
}

TEST(NoNativeSelectionDelegate, SelectedRowsPaintLikeOthers) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.setItemDelegate(new NoNativeSelectionItemDelegate(&tree));
  tree.setStyleSheet(QStringLiteral("QTreeWidget{background:#ffffff;}"));
  auto* a = new QTreeWidgetItem(&tree, QStringList{"A"});
  new QTreeWidgetItem(&tree, QStringList{"B"});
  tree.resize(200, 100);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  a->setSelected(true);
  const QImage image = tree.viewport()->grab().toImage();
  const QRect rect = tree.visualItemRect(a);
  EXPECT_EQ(QColor(image.pixel(rect.right() - 10, rect.center().y())), QColor(255, 255, 255));
}

TEST(SymbolDockRow, APressActivatesTheRowAndSurvivesFailures) {
  int activations = 0;
  SymbolDockRowWidget row([&] { ++activations; });
  EXPECT_EQ(row.objectName(), "symbolDockRowWidget");
  EXPECT_EQ(row.focusPolicy(), Qt::NoFocus);
  QTest::mousePress(&row, Qt::LeftButton);
  EXPECT_EQ(activations, 1);
  SymbolDockRowWidget failing([] { throw std::runtime_error("item gone"); });
  QTest::mousePress(&failing, Qt::LeftButton);
  SymbolDockRowWidget empty({});
  QTest::mousePress(&empty, Qt::LeftButton);
}

TEST(DockGripTitleBar, ADragOnTheGripMovesTheDock) {
  QMainWindow window;
  window.resize(600, 400);
  auto* dock = new QDockWidget(QStringLiteral("Symbols"), &window);
  dock->setWidget(new QLabel(QStringLiteral("list")));
  auto* grip = new DockGripTitleBar(dock);
  dock->setTitleBarWidget(grip);
  window.addDockWidget(Qt::LeftDockWidgetArea, dock);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  dock->setFloating(true);
  dock->move(100, 100);
  ASSERT_TRUE(wait_until([&] { return dock->isFloating() && dock->isVisible(); }, 2000));

  EXPECT_EQ(grip->objectName(), "vantrelDockGripTitleBar");
  EXPECT_EQ(grip->cursor().shape(), Qt::OpenHandCursor);
  ASSERT_EQ(grip->findChildren<QLabel*>().size(), 2);
  for (QLabel* label : grip->findChildren<QLabel*>()) {
    EXPECT_EQ(label->text(), "::");
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  const QPoint start_pos = dock->pos();
  const QPoint local(20, grip->height() / 2);
  const QPoint global = grip->mapToGlobal(local);
  const auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local + offset), QPointF(global + offset),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(grip, &event);
  };
  send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
  EXPECT_EQ(grip->cursor().shape(), Qt::ClosedHandCursor);
  for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, QPoint(10 * step, 8 * step), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(40, 32), Qt::NoButton);
  EXPECT_EQ(grip->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(dock->pos() - start_pos, QPoint(40, 32));
}

}  // namespace widgets_test
}  // namespace vantrel
