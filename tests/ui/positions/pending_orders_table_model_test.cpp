/*
 * Checks how the pending orders model turns book orders into cell texts, and how it tells a view
 * about a new list. `order` and `rows_of` build the input; each test fills a fresh model through
 * `set_rows` and reads it back by index or by row. The update tests load one list, hand in a
 * second and compare the returned `Update` with the expected one. Where the signals matter too,
 * `Spies` is attached between the two calls, so both reports are held against the same
 * expectation.
 */
#include "ui/positions/pending_orders_table_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/trade_tables/trade_table_columns.h"

#include <vector>

namespace vantrel {
namespace pending_orders_table_model_test {

// Only the ticket and the stop vary, so equal arguments give equal orders, and a case changes one
// row by passing another `sl`, such as 0.9 in place of 1.0.
Json order(long long ticket, double sl) {
  return {{"ticket", ticket},      {"symbol", "eurusd"}, {"type", 4},       {"price_open", 1.102},
          {"volume_current", 0.1}, {"sl", sl},           {"tp", 1.108},     {"time_setup", 1'700'000'000}};
}

std::vector<PendingOrderRow> rows_of(const std::vector<Json>& orders) {
  std::vector<PendingOrderRow> out;
  // Each row is built with the same zone name, so two lists differ only where their orders do.
  for (const Json& each : orders) out.push_back(pending_order_row(each, "UTC"));
  return out;
}

// A spy counts from its construction on, so this is built after the first `set_rows`; the reset of
// that first fill would otherwise be counted.
struct Spies {
  explicit Spies(PendingOrdersTableModel& model)
      : resets(&model, &QAbstractItemModel::modelReset), changes(&model, &QAbstractItemModel::dataChanged) {}
  QSignalSpy resets, changes;
};

TEST(PendingOrdersTableModel, ARowShowsTheBooksTextsWithTheTicketCentredAndUnderItsRole) {
  PendingOrdersTableModel model;
  // With no ticket, the row is keyed by its client tag, and the missing ticket and stop read as a
  // dash.
  Json placing{{"client_tag", "placing-1"}, {"symbol", "EURUSD"}, {"type", 3}, {"price", 1.2}};
  (void)model.set_rows(rows_of({order(71, 1.099), placing}));
  // Fatal, because `row(1)` is dereferenced below and `row` gives null past the end, as `row(2)`
  // shows.
  ASSERT_EQ(model.rowCount(), 2);
  ASSERT_EQ(model.columnCount(), PENDING_ORDERS_COLUMN_COUNT);
  const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(text(0, 0), "71");
  EXPECT_EQ(text(0, 1), "eurusd") << "as the book names it";
  EXPECT_EQ(text(0, 3), "0.1");
  EXPECT_EQ(text(0, 4), "1.102");
  EXPECT_EQ(text(0, 5), "1.099");
  EXPECT_EQ(text(0, 6), "1.108");
  EXPECT_NE(text(0, 7), "-");
  EXPECT_EQ(model.index(0, 0).data(Qt::UserRole).toLongLong(), 71);
  EXPECT_EQ(text(1, 0), "-") << "not placed yet";
  EXPECT_EQ(text(1, 2), "SELL LIMIT");
  EXPECT_EQ(text(1, 5), "-");
  EXPECT_EQ(model.row(1)->key, "tag:placing-1");
  for (int column = 0; column < PENDING_ORDERS_ACTION_COLUMN; ++column) {
    // A column that is not centred gives no alignment at all, so an invalid value is expected
    // there.
    const bool centred = column == 0 || (column >= 3 && column <= 6);
    EXPECT_EQ(model.index(0, column).data(Qt::TextAlignmentRole).isValid(), centred) << column;
  }
  EXPECT_FALSE(model.index(0, PENDING_ORDERS_ACTION_COLUMN).data().isValid()) << "the buttons are the view's";
  const std::vector<TradeTableColumn>& columns = trade_monitor_table_config("pending_orders").columns;
  // Fatal, because the loop below indexes `columns` by the model's column numbers.
  ASSERT_EQ(columns.size(), static_cast<std::size_t>(PENDING_ORDERS_COLUMN_COUNT));
  for (int column = 0; column < PENDING_ORDERS_COLUMN_COUNT; ++column)
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString().toStdString(),
              columns[static_cast<std::size_t>(column)].label);
  EXPECT_EQ(model.row(2), nullptr);
  EXPECT_EQ(model.row(0)->order, order(71, 1.099)) << "the book's row for Edit and Delete";
}

// The same orders in the same order announce only the rows that changed;
// anything else is one reset.
TEST(PendingOrdersTableModel, OnlyChangedRowsAreAnnouncedWhileTheOrdersStayTheSame) {
  struct Case {
    const char* name;
    std::vector<Json> next;
    bool reset;
    // Row positions from 0, in the order their signals must come; empty where a reset is expected.
    std::vector<int> changed;
  };
  const std::vector<Json> first{order(1, 1.0), order(2, 1.0), order(3, 1.0)};
  const std::vector<Case> cases{
      {"unchanged", first, false, {}},
      {"one stop moved", {order(1, 1.0), order(2, 0.9), order(3, 1.0)}, false, {1}},
      {"two moved", {order(1, 0.9), order(2, 1.0), order(3, 0.9)}, false, {0, 2}},
      {"one gone", {order(1, 1.0), order(3, 1.0)}, true, {}},
      {"one new", {order(1, 1.0), order(2, 1.0), order(3, 1.0), order(4, 1.0)}, true, {}},
      {"reordered", {order(2, 1.0), order(1, 1.0), order(3, 1.0)}, true, {}},
      {"emptied", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingOrdersTableModel model;
    (void)model.set_rows(rows_of(first));
    Spies spies(model);
    const PendingOrdersTableModel::Update update = model.set_rows(rows_of(c.next));
    EXPECT_EQ(update.reset, c.reset);
    EXPECT_EQ(update.changed, c.changed);
    EXPECT_EQ(update.any(), c.reset || !c.changed.empty());
    EXPECT_EQ(spies.resets.count(), c.reset ? 1 : 0);
    // One signal for each changed row, not one range: rows 0 and 2 give two signals, and the
    // unchanged row 1 is in neither. Fatal, since the loop reads the signals by position.
    ASSERT_EQ(spies.changes.count(), static_cast<int>(c.changed.size()));
    for (std::size_t i = 0; i < c.changed.size(); ++i) {
      const QModelIndex from = spies.changes.at(static_cast<int>(i)).at(0).value<QModelIndex>();
      const QModelIndex to = spies.changes.at(static_cast<int>(i)).at(1).value<QModelIndex>();
      EXPECT_EQ(from.row(), c.changed[i]);
      EXPECT_EQ(to.row(), c.changed[i]);
      EXPECT_EQ(from.column(), 0);
      EXPECT_EQ(to.column(), PENDING_ORDERS_COLUMN_COUNT - 1);
    }
    ASSERT_EQ(model.rowCount(), static_cast<int>(c.next.size()));
    for (int row = 0; row < model.rowCount(); ++row)
      EXPECT_EQ(model.row(row)->order, c.next[static_cast<std::size_t>(row)]) << row;
  }
}

// A field the table does not show still counts: the row's buttons are asked with it.
TEST(PendingOrdersTableModel, AChangeOutsideTheShownTextsStillChangesTheRow) {
  PendingOrdersTableModel model;
  (void)model.set_rows(rows_of({order(1, 1.0)}));
  // The ticket, prices and volume stay as they were; the added key alone has to put row 0 in
  // `changed`.
  Json commented = order(1, 1.0);
  commented["comment"] = "moved elsewhere";
  const PendingOrdersTableModel::Update update = model.set_rows(rows_of({commented}));
  EXPECT_EQ(update.changed, std::vector<int>{0});
  EXPECT_EQ(model.row(0)->order["comment"], "moved elsewhere");
}

}  // namespace pending_orders_table_model_test
}  // namespace vantrel
