/*
 * Feeds lists of trade rows to a table model and checks two things: what the cells answer for each
 * Qt role, and which change signals an update emits. Rows are built with fixed default texts and
 * read back as a list of tickets, so a comparison covers order, count and duplicates at once. List
 * updates go through set_rows(), which reports what it did. Profits take two steps, a silent
 * set_profit() for each row and then one announce_profits() for the range.
 */
#include "ui/positions/live_trades_table_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {
namespace live_trades_table_model_test {

// Two rows built with the same arguments are equal, so a test changes one argument to make exactly
// one difference from the shown list.
LiveTradeRow row(long long ticket, const char* sl = "1.05", const char* pl = "+1.00") {
  LiveTradeRow r;
  r.ticket = ticket;
  r.record = true;
  r.symbol = QStringLiteral("EURUSD");
  // Fills the columns before the action column with "c0", "c1" and so on, which is why column 3
  // later answers "c3". The three specific texts below must be set after this loop, or it would
  // overwrite them.
  for (int column = 0; column < LIVE_TRADES_ACTION_COLUMN; ++column)
    r.texts[static_cast<std::size_t>(column)] = QStringLiteral("c%1").arg(column);
  r.texts[0] = QString::number(ticket);
  r.texts[5] = QString::fromLatin1(sl);
  r.texts[LIVE_TRADES_PL_COLUMN] = QString::fromLatin1(pl);
  r.pl_color = QColor("#4ade80");
  return r;
}

std::vector<LiveTradeRow> rows(const std::vector<long long>& tickets) {
  std::vector<LiveTradeRow> out;
  for (const long long t : tickets) out.push_back(row(t));
  return out;
}

std::vector<long long> shown(const LiveTradesTableModel& model) {
  std::vector<long long> out;
  for (int r = 0; r < model.rowCount(); ++r) out.push_back(model.row(r)->ticket);
  return out;
}

TEST(LiveTradesTableModel, CellsAnswerTheirTextsTheTicketAndTheProfitsColourInBold) {
  LiveTradesTableModel model;
  LiveTradeRow r = row(7);
  r.risk_tip = QStringLiteral("risk tip");
  model.set_rows({r});
  ASSERT_EQ(model.columnCount(), LIVE_TRADES_COLUMN_COUNT);
  const auto at = [&](int column, int role) { return model.index(0, column).data(role); };
  EXPECT_EQ(at(0, Qt::DisplayRole).toString(), "7");
  EXPECT_EQ(at(0, Qt::UserRole).toLongLong(), 7);
  EXPECT_EQ(at(5, Qt::DisplayRole).toString(), "1.05");
  EXPECT_EQ(at(3, Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignCenter));
  EXPECT_EQ(at(3, Qt::ToolTipRole).toString(), "c3");
  // These four columns share the row's risk tip in place of their own text, while columns 3 and
  // the profit column answer their cell text as the tip.
  for (int column = 9; column <= 12; ++column) EXPECT_EQ(at(column, Qt::ToolTipRole).toString(), "risk tip");
  EXPECT_EQ(at(LIVE_TRADES_PL_COLUMN, Qt::ToolTipRole).toString(), "+1.00");
  EXPECT_EQ(at(LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole).value<QBrush>().color(), QColor("#4ade80"));
  EXPECT_TRUE(at(LIVE_TRADES_PL_COLUMN, Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(at(3, Qt::ForegroundRole).isValid()) << "the style sheet colours the other cells";
  EXPECT_FALSE(at(LIVE_TRADES_ACTION_COLUMN, Qt::DisplayRole).isValid()) << "the close cell is a widget";
  const auto& columns = trade_monitor_table_config("live_trades").columns;
  // Headers are compared by position with the shared column configuration, so that list needs an
  // entry for every section and in the same order as the model's columns.
  for (int section = 0; section < LIVE_TRADES_COLUMN_COUNT; ++section)
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString().toStdString(),
              columns[static_cast<std::size_t>(section)].label);
}

// A new list against the shown 1..4: the rows that went are removed, new
// ones inserted and moved ones moved, so each kept ticket's index (and the
// view's widget on it) follows it; only changed rows are announced.
TEST(LiveTradesTableModel, ANewListMovesRowsByTicketAndAnnouncesOnlyTheChangedOnes) {
  // The three counts are numbers of signals, not of rows: "emptied" expects 4 because each row is
  // removed on its own. The changed list holds row positions, not tickets.
  struct Case {
    const char* name;
    std::vector<LiveTradeRow> next;
    int removed, inserted, moved;
    std::vector<int> changed;
  };
  // Here it is the stop price that moves, not the row: ticket 3 sits at position 2, so the case
  // expects changed {2} and no row moves.
  std::vector<LiveTradeRow> one_moved = rows({1, 2, 3, 4});
  one_moved[2] = row(3, "1.07");
  std::vector<LiveTradeRow> profit = rows({1, 2, 3, 4});
  profit[0] = row(1, "1.05", "-2.00");
  // Turning 1,2,3,4 round takes three moves: 4 to the top gives 4,1,2,3, then 3 gives 4,3,1,2,
  // then 2 gives 4,3,2,1 and ticket 1 is already last. In "gone, new and moved", 2 and 4 leave, 3
  // goes above 1, and 8 is inserted between them.
  const Case cases[] = {
      {"unchanged", rows({1, 2, 3, 4}), 0, 0, 0, {}},
      {"one stop moved", one_moved, 0, 0, 0, {2}},
      {"one profit", profit, 0, 0, 0, {0}},
      {"one gone", rows({1, 2, 4}), 1, 0, 0, {}},
      {"one new on top", rows({9, 1, 2, 3, 4}), 0, 1, 0, {}},
      {"newest first again", rows({4, 1, 2, 3}), 0, 0, 1, {}},
      {"turned round", rows({4, 3, 2, 1}), 0, 0, 3, {}},
      {"gone, new and moved", rows({3, 8, 1}), 2, 1, 1, {}},
      {"emptied", {}, 4, 0, 0, {}},
  };
  for (const Case& c : cases) {
    LiveTradesTableModel model;
    model.set_rows(rows({1, 2, 3, 4}));
    // Qt carries persistent indexes along with announced removals, insertions and moves, so these
    // show whether the model announced them correctly. They must be taken before the update under
    // test.
    std::vector<QPersistentModelIndex> kept;
    for (int r = 0; r < 4; ++r) kept.emplace_back(model.index(r, LIVE_TRADES_ACTION_COLUMN));
    // The spies are attached after the first fill, so they count just the second set_rows(). A
    // reset must not occur, since it would cost the view its cell widgets.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::vector<long long> want;
    for (const LiveTradeRow& r : c.next) want.push_back(r.ticket);
    const LiveTradesTableModel::Update update = model.set_rows(c.next);
    EXPECT_EQ(shown(model), want) << c.name;
    EXPECT_EQ(reset.count(), 0) << c.name;
    EXPECT_EQ(removed.count(), c.removed) << c.name;
    EXPECT_EQ(inserted.count(), c.inserted) << c.name;
    EXPECT_EQ(moved.count(), c.moved) << c.name;
    EXPECT_EQ(update.changed, c.changed) << c.name;
    // True when the list's structure changed in some way; a row whose texts alone changed leaves
    // it false, as in "one stop moved".
    EXPECT_EQ(update.rows_moved, c.removed + c.inserted + c.moved > 0) << c.name;
    // Fatal, because the loop below indexes into the recorded signals by the expected count.
    ASSERT_EQ(changed.count(), static_cast<int>(c.changed.size())) << c.name;
    for (std::size_t i = 0; i < c.changed.size(); ++i) {
      EXPECT_EQ(changed[static_cast<int>(i)][0].value<QModelIndex>().row(), c.changed[i]) << c.name;
      EXPECT_EQ(changed[static_cast<int>(i)][0].value<QModelIndex>().column(), 0) << c.name;
    }
    // The start list is 1..4 in order, so kept index r belongs to ticket r + 1. For the next list
    // 3,8,1, the index of ticket 1 ends at row 2 and that of ticket 2 becomes invalid.
    for (int r = 0; r < 4; ++r) {
      const long long ticket = r + 1;
      const bool listed = std::find(want.begin(), want.end(), ticket) != want.end();
      EXPECT_EQ(kept[static_cast<std::size_t>(r)].isValid(), listed) << c.name << " ticket " << ticket;
      if (listed) { EXPECT_EQ(model.row(kept[static_cast<std::size_t>(r)].row())->ticket, ticket) << c.name; }
    }
    // Compares whole rows, which catches a row that reached the right place with old contents.
    for (int r = 0; r < model.rowCount(); ++r)
      EXPECT_EQ(*model.row(r), c.next[static_cast<std::size_t>(r)]) << c.name << " row " << r;
  }
}

TEST(LiveTradesTableModel, RowsWithoutATicketOrTheSameTicketTwiceKeepTheirCount) {
  LiveTradesTableModel model;
  model.set_rows(rows({0, 5, 0}));
  // Tickets cannot serve as unique keys here: 0 and 5 both repeat, and the list grows from three
  // rows to four. Each occurrence must keep its own row.
  model.set_rows(rows({5, 0, 5, 0}));
  EXPECT_EQ(shown(model), (std::vector<long long>{5, 0, 5, 0}));
  model.set_rows(rows({0}));
  EXPECT_EQ(shown(model), (std::vector<long long>{0}));
}

TEST(LiveTradesTableModel, AProfitIsSetQuietlyAndAnnouncedForItsColumnOnce) {
  LiveTradesTableModel model;
  model.set_rows(rows({1, 2, 3}));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The return value tells whether the cell changed. Row 0 already holds this text and colour from
  // row(), so it answers false.
  EXPECT_FALSE(model.set_profit(0, QStringLiteral("+1.00"), QColor("#4ade80"))) << "the same text and colour";
  EXPECT_TRUE(model.set_profit(1, QStringLiteral("-3.00"), QColor("#fb7185")));
  EXPECT_TRUE(model.set_profit(2, QStringLiteral("+1.00"), std::nullopt)) << "a colour alone";
  EXPECT_FALSE(model.set_profit(3, QStringLiteral("+1.00"), std::nullopt)) << "past the end";
  EXPECT_EQ(changed.count(), 0);
  // Both ends are inclusive: rows 1 and 2 are covered by a single signal limited to the profit
  // column.
  model.announce_profits(1, 2);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(1, LIVE_TRADES_PL_COLUMN));
  EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(2, LIVE_TRADES_PL_COLUMN));
  EXPECT_EQ(model.index(1, LIVE_TRADES_PL_COLUMN).data().toString(), "-3.00");
  EXPECT_FALSE(model.index(2, LIVE_TRADES_PL_COLUMN).data(Qt::ForegroundRole).isValid());
  // A pair of -1 stands for an empty range, so a caller that changed no profit can still make this
  // call.
  model.announce_profits(-1, -1);
  EXPECT_EQ(changed.count(), 1) << "nothing set, nothing told";
}

}  // namespace live_trades_table_model_test
}  // namespace vantrel
