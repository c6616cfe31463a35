/*
 * Checks how one trade, and one partial close of it, become the cells of a table row. A trade made
 * as JSON goes through the cell builders together with a context of shown columns, theme and time
 * zone name, and the texts, colours and styles are read back by column position. No window or
 * store is involved. The list of partial closes is filtered first, and both the partial rows and
 * the count are taken from it.
 */
#include "ui/history/trade_history_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace trade_history_cells_test {

// The context keeps a pointer to the vector, so the caller must hold the result in a variable for
// as long as the context is used.
std::vector<TradeTableColumn> columns(std::initializer_list<const char*> keys) {
  std::vector<TradeTableColumn> out;
  for (const char* key : keys) out.push_back(TradeTableColumn{key, key, 80, "text", "center"});
  return out;
}

Json trade() {
  return {{"id", 7},
          {"symbol", "EURUSD"},
          {"side", ""},
          {"profit", -2.5},
          {"close_reason", 5},
          {"partial_count", 2},
          {"partials", Json::array({{{"volume", 0.1}, {"price", 1.2}, {"profit", 1.0}}, "not a partial"})}};
}

TEST(TradeHistoryCells, ATradesCellsFollowTheShownColumns) {
  const std::vector<TradeTableColumn> shown = columns({"id", "side", "profit", "status", "partial_count", "journal"});
  TradeHistoryCellContext context{&shown, false, "UTC"};
  const std::vector<TradeHistoryCell> collapsed = trade_history_trade_cells(context, trade(), false);
  ASSERT_EQ(collapsed.size(), shown.size());
  EXPECT_EQ(collapsed[0].text, "7");
  EXPECT_EQ(collapsed[1].text, "-");  // an empty text reads as a dash
  EXPECT_TRUE(collapsed[2].bold);
  EXPECT_TRUE(collapsed[2].color.has_value());
  EXPECT_EQ(collapsed[3].text, "TP");
  EXPECT_EQ(collapsed[3].tooltip, "Closed by Take Profit");
  // The arrow tells the state: it points right while the partial closes are folded and down when
  // they are listed.
  EXPECT_EQ(collapsed[4].text, QString::fromUtf8("2 ▸"));
  EXPECT_EQ(collapsed[5].text, "");  // the Journal link goes over it
  EXPECT_EQ(collapsed[5].alignment, Qt::Alignment(Qt::AlignCenter));
  EXPECT_FALSE(collapsed[0].italic);
  EXPECT_FALSE(collapsed[0].background.has_value());
  EXPECT_EQ(trade_history_trade_cells(context, trade(), true)[4].text, QString::fromUtf8("2 ▾"));
}

TEST(TradeHistoryCells, PartialRowsAreItalicOnAlternatingBackgroundsInEachTheme) {
  const std::vector<TradeTableColumn> shown = columns({"id", "symbol", "exit_price", "partial_count"});
  for (const bool light : {false, true}) {
    TradeHistoryCellContext context{&shown, light, "UTC"};
    const TradeHistoryRowColours colours = trade_history_row_colours(light);
    const Json partial = trade_history_partials_of(trade())[0];
    const std::vector<TradeHistoryCell> first = trade_history_partial_cells(context, trade(), partial, 1);
    const std::vector<TradeHistoryCell> second = trade_history_partial_cells(context, trade(), partial, 2);
    ASSERT_EQ(first.size(), shown.size());
    EXPECT_EQ(first[0].text, "deal 1");
    EXPECT_TRUE(first[0].bold);
    EXPECT_EQ(first[1].text, "EURUSD");
    EXPECT_TRUE(first[1].italic);
    EXPECT_EQ(first[1].color, colours.partial_text);
    EXPECT_EQ(first[3].text, "deal");
    // Partial rows count from 1, so the first has the odd background and the second the even one.
    EXPECT_EQ(first[0].background, colours.partial_odd);
    EXPECT_EQ(second[0].background, colours.partial_even);
  }
}

TEST(TradeHistoryCells, ThePartialCountIsTheRowsOwnWhenWholeElseTheListedOnes) {
  const Json listed = trade_history_partials_of(trade());
  EXPECT_EQ(listed.size(), 1u);  // entries that are no mapping are left out
  struct Case {
    Json count;
    long long expected;
  } cases[] = {{Json(2), 2}, {Json(-3), 0}, {Json(), 1}, {Json("x"), 1}};
  // A count of 2 beats the one listed partial, -3 is raised to 0, and a null or a text falls back
  // to the length of the filtered list, which is 1.
  for (const Case& c : cases) {
    Json row = trade();
    row["partial_count"] = c.count;
    EXPECT_EQ(trade_history_partial_count_of(row, listed), c.expected) << c.count.dump();
  }
}

}  // namespace trade_history_cells_test
}  // namespace vantrel
