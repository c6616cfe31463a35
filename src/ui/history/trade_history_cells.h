#pragma once
// What each cell of the Trade History table shows, from the typed rows
// alone: a closed trade's cells and those of its partial closes, in the
// order of the shown columns. Any view of the rows draws from these; the
// Journal and Video cells stay empty for their link buttons.
#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

struct TradeHistoryCell {
  QString text;
  std::optional<QColor> color;
  bool bold = false;
  bool italic = false;
  QString tooltip;
  std::optional<QColor> background;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The colours of the table's own rows in one theme.
struct TradeHistoryRowColours {
  QColor partial_label, partial_text, partial_odd, partial_even;
  QString hint;
};
TradeHistoryRowColours trade_history_row_colours(bool light);

// What every row of one table shares.
struct TradeHistoryCellContext {
  const std::vector<TradeTableColumn>* shown = nullptr;
  bool light = false;
  std::string zone;
};

// The mapping entries of a row's `partials`.
Json trade_history_partials_of(const Json& row);
// The row's `partial_count` when whole, else how many partials it lists.
long long trade_history_partial_count_of(const Json& row, const Json& partials);

// A closed trade's cells; `expanded` turns its partial-count arrow.
std::vector<TradeHistoryCell> trade_history_trade_cells(const TradeHistoryCellContext& context,
                                                        const Json& trade, bool expanded);
// The cells of the `index`th (from 1) partial close of `trade`.
std::vector<TradeHistoryCell> trade_history_partial_cells(const TradeHistoryCellContext& context,
                                                          const Json& trade, const Json& partial,
                                                          long long index);

}  // namespace vantrel
