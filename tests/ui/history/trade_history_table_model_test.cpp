/*
 * Drives the table model of closed trades through its public calls and reads back the cells a view
 * would show. A trade takes one line, and an expanded trade is followed at once by a line for each
 * partial it holds, so row numbers depend on the set of expanded ids. Handing over a new list
 * resets the model, while changing columns or labels does not. The tests count signals to tell the
 * two apart.
 */
#include "ui/history/trade_history_table_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include <memory>
#include <vector>

namespace vantrel {
namespace trade_history_table_model_test {

// partial_count is written to agree with the array's length; a test that needs them to disagree
// overwrites the count afterwards.
Json closed(long long id, int partials) {
  Json listed = Json::array();
  for (int p = 1; p <= partials; ++p) listed.push_back({{"volume", 0.1 * p}, {"price", 1.1}, {"profit", 1.0}});
  return {{"id", id}, {"symbol", "EURUSD"}, {"profit", 2.0}, {"partials", listed}, {"partial_count", partials}};
}

// Trades 3, 2 and 1 with 2, 0 and 5 partials. The pointers in order point into listed, so listed
// has to be declared, and thereby built, first.
struct Shown {
  std::shared_ptr<const Json> listed =
      std::make_shared<const Json>(Json::array({closed(3, 2), closed(2, 0), closed(1, 5)}));
  std::vector<const Json*> order{&(*listed)[0], &(*listed)[1], &(*listed)[2]};
  std::vector<TradeTableColumn> columns{{"id", "Ticket", 80, "int", "center"},
                                        {"partial_count", "Partials", 80, "int", "center"},
                                        {"profit", "Profit", 80, "money", "left"},
                                        {"symbol", "Symbol", 80, "text", "left"}};
};

TEST(TradeHistoryTableModel, ExpandedTradesListTheirPartialsUnderThemWithTheSameTextsAsTheCells) {
  Shown s;
  TradeHistoryTableModel model;
  model.set_rows(s.listed, s.order, {3}, s.columns, false, "UTC");
  // Lines run: 0 is trade 3, 1 and 2 its partials, 3 is trade 2, 4 is trade 1.
  ASSERT_EQ(model.rowCount(), 3 + 2);
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Ticket");
  const auto text = [&](int r, int c) { return model.index(r, c).data().toString(); };
  EXPECT_EQ(text(0, 0), "3");
  EXPECT_EQ(text(0, 1), QString::fromUtf8("2 ▾"));
  EXPECT_EQ(text(1, 0), "deal 1");
  EXPECT_EQ(text(2, 0), "deal 2");
  EXPECT_EQ(text(3, 0), "2");
  EXPECT_EQ(text(3, 1), "0");
  EXPECT_EQ(text(4, 1), QString::fromUtf8("5 ▸"));  // not expanded
  EXPECT_EQ(model.line(1)->trade_id, 3);
  EXPECT_EQ(model.line(2)->partial_index, 2);
  // The last line is 4, so 5 is the first number past the end.
  EXPECT_EQ(model.line(5), nullptr);
  EXPECT_TRUE(model.index(1, 3).data(Qt::FontRole).value<QFont>().italic());
  // closed() gives a partial no symbol of its own, so this text has to come from the trade above
  // it.
  EXPECT_EQ(text(1, 3), "EURUSD");
  EXPECT_TRUE(model.index(1, 2).data(Qt::BackgroundRole).canConvert<QBrush>());
  EXPECT_TRUE(model.index(0, 2).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
  EXPECT_FALSE(model.index(9, 0).data().isValid());
}

TEST(TradeHistoryTableModel, ANewListResetsAndMakesCellsOnlyForTheLinesAsked) {
  Shown s;
  TradeHistoryTableModel model;
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  model.set_rows(s.listed, s.order, {1}, s.columns, true, "UTC");
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(model.rowCount(), 3 + 5);
  EXPECT_EQ(model.made_lines(), 0);
  (void)model.index(7, 0).data();
  (void)model.index(7, 2).data(Qt::ForegroundRole);
  EXPECT_EQ(model.made_lines(), 1);
  // A count promising more partials than the row holds lists only those it holds.
  Json odd = closed(9, 1);
  odd["partial_count"] = 4;
  auto listed = std::make_shared<const Json>(Json::array({odd}));
  model.set_rows(listed, {&(*listed)[0]}, {9}, s.columns, true, "UTC");
  EXPECT_EQ(resets, 2);
  // One trade and the one partial it holds; trusting the count would give 1 + 4 = 5.
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.made_lines(), 0);
}

// The header's sort marks change labels only; other columns come out and in
// without a reset, so a view keeps its lines' row heights.
TEST(TradeHistoryTableModel, LabelsAndColumnsChangeWithoutAResetAndTheRowsKeepTheirHeights) {
  Shown s;
  TradeHistoryTableModel model;
  model.set_rows(s.listed, s.order, {3}, s.columns, false, "UTC");
  QTableView view;
  view.setModel(&model);
  // The odd height is a probe: a model reset makes the view's header set up its sections again,
  // which would lose it.
  view.setRowHeight(1, 41);
  int resets = 0;
  int header_changes = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::headerDataChanged, [&] { ++header_changes; });

  const QString marked = QString::fromUtf8("Ticket ▼1");
  model.set_columns(s.columns, {marked, "Partials", "Profit", "Symbol"});
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), marked);
  EXPECT_EQ(header_changes, 1);
  model.set_columns(s.columns, {marked, "Partials", "Profit", "Symbol"});
  EXPECT_EQ(header_changes, 1) << "the same labels change nothing";

  // Ticket moves from column 0 to column 1, so the reads below show that cells follow the new
  // order.
  std::vector<TradeTableColumn> fewer{s.columns[3], s.columns[0]};
  model.set_columns(fewer, {});
  EXPECT_EQ(resets, 0);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Symbol") << "no labels: the titles";
  EXPECT_EQ(model.index(0, 1).data().toString(), "3");
  EXPECT_EQ(model.index(1, 1).data().toString(), "deal 1");
  EXPECT_EQ(view.rowHeight(1), 41);
  EXPECT_EQ(view.horizontalHeader()->count(), 2);
}

}  // namespace trade_history_table_model_test
}  // namespace vantrel
