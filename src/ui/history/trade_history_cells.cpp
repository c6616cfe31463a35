/*
 * Turns a trade's JSON into the display cells of its table row, and one of its partial closes into
 * the cells of a row of its own. Both builders walk the shown columns in order and pick each cell
 * by the column's key, so the result lines up with the columns one to one. They share the helpers
 * for money, risk and dash texts and keep no state between calls. A partial row mixes two sources:
 * what the close changed comes from the partial, the rest from its trade.
 */
#include "ui/history/trade_history_cells.h"

#include <algorithm>
#include <utility>

#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/value_rules.h"
#include "ui/common/dock_pieces.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/trade_tables/trade_history_rows.h"
#include "ui/trade_tables/trade_history_summary.h"

namespace vantrel {

namespace trade_history_cells_cpp {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

QString mode_of(const TradeHistoryCellContext& context) {
  return context.light ? QStringLiteral("light") : QStringLiteral("dark");
}

// Without a colour the cell's colour stays unset, which the partial rows later take as leave to
// put in their own.
TradeHistoryCell text_cell(QString text, std::optional<QColor> color = std::nullopt, bool bold = false) {
  TradeHistoryCell cell;
  cell.text = std::move(text);
  cell.color = std::move(color);
  cell.bold = bold;
  return cell;
}

// Trimming comes before the empty test, so a text of blanks also reads as "-".
std::string text_or_dash(const Json& value) {
  const std::string text = trim(to_text(value));
  return text.empty() ? std::string("-") : text;
}

// An invalid QColor becomes no colour at all. Passed on as it is, it would count as set and keep a
// partial row from using its default text colour.
std::optional<QColor> qcolor(const std::optional<QColor>& color) {
  return color && color->isValid() ? color : std::nullopt;
}

// A money text; the profit is bold in the colour of its sign.
TradeHistoryCell money_cell(const Json& value, bool profit, const QString& mode) {
  TradeHistoryCell cell = text_cell(qs(live_trades_money_text(value)));
  if (profit) {
    // Bold also keeps the profit upright on partial rows, where cells that are not bold turn
    // italic.
    cell.bold = true;
    cell.color = qcolor(trade_pl_cell_colors(live_trades_profit_sign(value), mode).text);
  }
  return cell;
}

// The money-management cells, the same on a trade's partial rows; none for other keys.
std::optional<TradeHistoryCell> risk_cell(const std::string& key, const Json& trade, const QString& tooltip) {
  TradeHistoryCell cell;
  if (key == "mm_price_risk" || key == "mm_spread_risk" || key == "mm_risk") {
    // Only three keys get here, so the last choice, "total", stands for "mm_risk".
    const char* part = key == "mm_price_risk" ? "price" : key == "mm_spread_risk" ? "spread" : "total";
    cell.text = qs(_format_trade_mm_risk_component_text(trade, part));
  } else if (key == "mm_calc_ms") {
    cell.text = qs(_format_trade_mm_calc_time_text(trade));
  } else {
    // No value lets the callers' else-if chain go on to its later keys.
    return std::nullopt;
  }
  cell.tooltip = tooltip;
  return cell;
}

// The decimals of a price text ("1.10047" has 5).
int decimals_of(const std::string& text) {
  // Counts the characters after the first dot, so the text has to be a plain decimal: for
  // "1.10047" that is 7 - 1 - 1 = 5. Without a dot it is 0.
  const std::size_t dot = text.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

// A trade closed in parts exits at the volume-weighted mean of its closes,
// whose plain text runs to ten decimals and no longer fits its column. It
// reads with the decimals its own closes were quoted in (the partials are
// every close but the last); the exact mean stays in the tooltip.
TradeHistoryCell exit_cell(const Json& trade) {
  const Json& exit = json_member(trade, "exit_price");
  TradeHistoryCell cell = text_cell(qs(_format_trade_price_text(exit)));
  // -1 means that no partial gave a price; 0 is a real answer, for closes quoted in whole numbers.
  int quoted = -1;
  for (const Json& partial : trade_history_partials_of(trade)) {
    const std::string text = _format_trade_price_text(json_member(partial, "price"));
    // A dash holds no price, and counting it would pass for a quote with 0 decimals.
    if (text != "-") quoted = std::max(quoted, decimals_of(text));
  }
  // With partials at "1.1005" and "1.10047", `quoted` is 5: an exit of "1.1004833333" has 10
  // decimals and goes on to be shortened, while "1.1" has one and stays as it is.
  if (quoted < 0 || decimals_of(cell.text.toStdString()) <= quoted) return cell;
  const std::string shown = _format_live_trade_price_text_with_digits(exit, quoted);
  if (shown == "-") return cell;
  // The full text has to move to the tooltip before the short one replaces it.
  cell.tooltip = cell.text;
  cell.text = qs(shown);
  return cell;
}

// Any align value other than "center" gives left alignment.
Qt::Alignment alignment_of(const TradeTableColumn& column) {
  return (column.align == "center" ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace trade_history_cells_cpp

using namespace trade_history_cells_cpp;

// The values are given by position, so both lists must keep the same order.
TradeHistoryRowColours trade_history_row_colours(bool light) {
  if (light) return {QColor("#7B4F00"), QColor("#5B6B81"), QColor("#E7F0FB"), QColor("#DDEAF8"), "#555555"};
  return {QColor("#FFD54A"), QColor("#AFC0D6"), QColor("#1C2A3D"), QColor("#22324A"), "#cfcfcf"};
}

// Gives a new array holding just the object entries, so callers can read members without checking
// each one. A missing or non-array "partials" gives an empty array.
Json trade_history_partials_of(const Json& row) {
  Json out = Json::array();
  const Json& partials = json_member(row, "partials");
  if (!partials.is_array()) return out;
  for (const Json& partial : partials)
    if (partial.is_object()) out.push_back(partial);
  return out;
}

// The row's own count wins over the length of the list: a "partial_count" of 3 beside two partials
// gives 3, and -1 is raised to 0. When it is null or not a whole number, the list's size is used.
long long trade_history_partial_count_of(const Json& row, const Json& partials) {
  const Json& count = json_member(row, "partial_count");
  if (!count.is_null()) {
    if (const std::optional<long long> n = to_whole_int(count)) return std::max(0LL, *n);
  }
  return static_cast<long long>(partials.size());
}

// `expanded` changes only the arrow beside the partial count; the partial rows themselves come
// from trade_history_partial_cells.
std::vector<TradeHistoryCell> trade_history_trade_cells(const TradeHistoryCellContext& c, const Json& trade,
                                                        bool expanded) {
  const long long partial_count = trade_history_partial_count_of(trade, trade_history_partials_of(trade));
  const TradeHistoryStatus status = trade_history_status_info(trade);
  const QString risk_tip = qs(_trade_mm_risk_tooltip(trade));
  const QString mode = mode_of(c);
  const TradeHistoryRowColours colours = trade_history_row_colours(c.light);
  const auto histogram = [&](const std::string& kind) {
    const Json& value = json_member(trade, (kind + "_histogram").c_str());
    std::string text = trim(to_text(value));
    // An empty histogram gets the same text as a stored "(0)", so both stay uncoloured below.
    if (text.empty()) text = "(0)";
    TradeHistoryCell cell = text_cell(qs(text));
    cell.tooltip = qs(to_text(json_member(trade, (kind + "_histogram_tooltip").c_str())));
    if (text != "(0)") cell.color = colours.partial_label;
    return cell;
  };

  std::vector<TradeHistoryCell> cells;
  // Without a column list the row has no cells, rather than blank ones.
  if (!c.shown) return cells;
  cells.reserve(c.shown->size());
  for (const TradeTableColumn& column : *c.shown) {
    const std::string& key = column.key;
    TradeHistoryCell cell;
    if (key == "id") {
      // A missing or unreadable id falls to 0, and 0 is shown as a dash.
      const long long own = to_whole_int(json_member(trade, "id")).value_or(0);
      cell.text = own != 0 ? QString::number(own) : QStringLiteral("-");
    } else if (key == "symbol" || key == "side" || key == "comment") {
      cell.text = qs(text_or_dash(json_member(trade, key.c_str())));
    } else if (key == "volume" || key == "entry_price") {
      cell.text = qs(_format_trade_price_text(json_member(trade, key.c_str())));
    } else if (key == "exit_price") {
      cell = exit_cell(trade);
    } else if (key == "swap" || key == "commission" || key == "profit") {
      cell = money_cell(json_member(trade, key.c_str()), key == "profit", mode);
    } else if (std::optional<TradeHistoryCell> risk = risk_cell(key, trade, risk_tip)) {
      cell = *risk;
    } else if (key == "status") {
      cell.text = qs(status.label);
      // The status's row background colour is used here as the colour of the cell.
      cell.color = qcolor(trade_hit_row_background(qs(status.key), mode));
      if (status.key == "tp") cell.tooltip = QStringLiteral("Closed by Take Profit");
      if (status.key == "sl") cell.tooltip = QStringLiteral("Closed by Stop Loss");
    } else if (key == "partial_count") {
      if (partial_count > 0) {
        cell.text = QString::number(partial_count) + QStringLiteral(" ") +
                    (expanded ? QString::fromUtf8("▾") : QString::fromUtf8("▸"));
        cell.color = colours.partial_label;
        cell.bold = true;
        cell.tooltip = QStringLiteral("Click to expand partial-close details");
      } else {
        cell.text = QStringLiteral("0");
      }
    } else if (key == "sl_histogram" || key == "tp_histogram") {
      // The first two letters, "sl" or "tp", are the kind from which the lambda builds both member
      // names, such as "sl_histogram" and "sl_histogram_tooltip".
      cell = histogram(key.substr(0, 2));
    } else if (key == "open_time" || key == "close_time") {
      // These times are formatted for the context's zone, while the broker times below are shown
      // as the stored text.
      cell.text = qs(_format_trade_time_text(json_member(trade, key.c_str()), c.zone));
    } else if (key == "open_time_broker_text" || key == "close_time_broker_text") {
      cell.text = qs(text_or_dash(json_member(trade, key.c_str())));
    } else if (key == "journal" || key == "video") {
      // The link buttons go over these empty cells.
    } else {
      // A column without a branch of its own shows the trade's member of the same name, so a new
      // plain-text column needs no change here.
      cell.text = qs(text_or_dash(json_member(trade, key.c_str())));
    }
    // Set after the branches because several of them replace the whole cell, which would discard
    // an earlier alignment.
    cell.alignment = key == "journal" || key == "video" ? Qt::Alignment(Qt::AlignCenter) : alignment_of(column);
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Keys without a branch here, such as the histograms and the links, leave a blank cell, so the row
// still has one cell per column.
std::vector<TradeHistoryCell> trade_history_partial_cells(const TradeHistoryCellContext& c, const Json& trade,
                                                          const Json& partial, long long index) {
  const QString risk_tip = qs(_trade_mm_risk_tooltip(trade));
  const QString mode = mode_of(c);
  const TradeHistoryRowColours colours = trade_history_row_colours(c.light);
  // The shade alternates with `index`: 1 takes the odd colour, 2 the even one.
  const QColor background = index % 2 ? colours.partial_odd : colours.partial_even;
  std::vector<TradeHistoryCell> cells;
  if (!c.shown) return cells;
  cells.reserve(c.shown->size());
  for (const TradeTableColumn& column : *c.shown) {
    const std::string& key = column.key;
    TradeHistoryCell cell;
    if (key == "id") {
      cell = text_cell(QStringLiteral("deal %1").arg(index), colours.partial_label, true);
    } else if (key == "symbol" || key == "side") {
      cell.text = qs(text_or_dash(json_member(trade, key.c_str())));
    } else if (key == "volume") {
      cell.text = qs(_format_trade_price_text(json_member(partial, "volume")));
    } else if (key == "entry_price") {
      cell.text = qs(_format_trade_price_text(json_member(trade, "entry_price")));
    } else if (key == "exit_price") {
      cell.text = qs(_format_trade_price_text(json_member(partial, "price")));
    } else if (key == "swap" || key == "commission" || key == "profit") {
      // Money comes from the partial, so the row shows this close's share and not the trade's
      // total.
      cell = money_cell(json_member(partial, key.c_str()), key == "profit", mode);
    } else if (std::optional<TradeHistoryCell> risk = risk_cell(key, trade, risk_tip)) {
      // The risk texts are read from the trade, so its partial rows repeat them.
      cell = *risk;
    } else if (key == "status") {
      // The status is worked out from this partial alone and can differ from the trade's.
      const TradeHistoryStatus status = trade_history_partial_status(partial);
      cell.text = qs(status.label);
      cell.color = qcolor(trade_hit_row_background(qs(status.key), mode));
    } else if (key == "partial_count") {
      cell = text_cell(QStringLiteral("deal"), colours.partial_label, true);
    } else if (key == "open_time") {
      cell.text = qs(_format_trade_time_text(json_member(trade, "open_time"), c.zone));
    } else if (key == "close_time") {
      cell.text = qs(_format_trade_time_text(json_member(partial, "time"), c.zone));
    } else if (key == "comment") {
      cell.text = qs(trade_history_partial_comment(index, partial));
    }
    // Only cells still without a colour get the default, so labels and coloured profits or
    // statuses keep theirs.
    if (!cell.color) cell.color = colours.partial_text;
    cell.italic = !cell.bold;
    // Blank cells get the background too, which keeps the band unbroken across the row.
    cell.background = background;
    cell.alignment = alignment_of(column);
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace vantrel
