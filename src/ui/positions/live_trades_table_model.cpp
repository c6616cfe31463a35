/*
 * Turns a new list of typed rows into the smallest set of Qt model signals, so that attached views
 * keep their selection and cell widgets. Control enters at set_rows, which lets place_rows line
 * the stored rows up with the new ones ticket by ticket and then overwrites the rows whose
 * contents differ. Profits take a shorter path: set_profit writes into a stored row silently and
 * announce_profits sends one signal for a range. The reading side answers views from the same
 * stored rows, so a write and its signal belong in the same turn.
 */
#include "ui/positions/live_trades_table_model.h"

#include <QBrush>
#include <QFont>

#include <algorithm>
#include <utility>

#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

namespace live_trades_table_model_cpp {

// Counts the differences between two versions of a row. The tooltip counts as one, the P/L colour
// as one, and the four fields behind the close cell together as one. A row whose P/L text and
// colour both changed therefore counts 2, although one cell shows them.
int cells_differing(const LiveTradeRow& a, const LiveTradeRow& b) {
  int cells = 0;
  for (std::size_t column = 0; column < a.texts.size(); ++column) cells += a.texts[column] != b.texts[column];
  cells += a.risk_tip != b.risk_tip;
  cells += a.pl_color != b.pl_color;
  cells += a.symbol != b.symbol || a.closing != b.closing || a.ticket != b.ticket || a.record != b.record;
  return cells;
}

}  // namespace live_trades_table_model_cpp

using live_trades_table_model_cpp::cells_differing;

// The headings are read once, here; headerData answers from this copy and leaves a section without
// a label empty.
LiveTradesTableModel::LiveTradesTableModel(QObject* parent) : QAbstractTableModel(parent) {
  for (const TradeTableColumn& column : trade_monitor_table_config("live_trades").columns)
    labels_.push_back(QString::fromStdString(column.label));
}

LiveTradesTableModel::Update LiveTradesTableModel::set_rows(std::vector<LiveTradeRow> rows) {
  Update update;
  bool same_tickets = rows.size() == rows_.size();
  for (std::size_t i = 0; same_tickets && i < rows.size(); ++i) same_tickets = rows[i].ticket == rows_[i].ticket;
  // Only a list with other tickets, or the same ones in another order, needs the structural pass.
  // Afterwards both lists have the same length and tickets, which the loop below relies on when it
  // indexes rows_ with i.
  if (!same_tickets) place_rows(rows, update);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int at = static_cast<int>(i);
    if (rows_[i] == rows[i]) continue;
    if (std::find(update.inserted.begin(), update.inserted.end(), at) == update.inserted.end()) {
      update.cells += cells_differing(rows_[i], rows[i]);
      update.texts_changed = update.texts_changed || rows_[i].texts != rows[i].texts;
      update.changed.push_back(at);
    }
    rows_[i] = std::move(rows[i]);
    emit dataChanged(index(at, 0), index(at, LIVE_TRADES_COLUMN_COUNT - 1));
  }
  return update;
}

// Works in two passes. With 11, 12, 13 shown and 13, 11, 14 wanted, 12 is removed first, then 13
// moves from place 1 to 0, 11 already stands at 1, and 14 is inserted at 2.
void LiveTradesTableModel::place_rows(const std::vector<LiveTradeRow>& rows, Update& update) {
  // Rows whose ticket is not listed any more go first, from the bottom up.
  std::vector<long long> wanted;
  wanted.reserve(rows.size());
  for (const LiveTradeRow& r : rows) wanted.push_back(r.ticket);
  // Tells whether the shown row stays, given the rows of the same ticket above it. With ticket 7
  // shown twice and wanted once, the lower row finds one above it and goes; the upper one finds
  // none and stays.
  const auto listed = [&](long long ticket, std::size_t shown_before) {
    // As many rows of a ticket stay as the new list has.
    std::size_t want = 0, have = 0;
    for (const long long t : wanted) want += t == ticket;
    for (std::size_t i = 0; i < shown_before; ++i) have += rows_[i].ticket == ticket;
    return have < want;
  };
  // Going from the bottom up keeps the indexes still to be visited valid after an erase. The test
  // decrements after comparing, so the unsigned counter ends cleanly at 0.
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (listed(rows_[i].ticket, i)) continue;
    const int at = static_cast<int>(i);
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
    update.rows_moved = true;
    update.cells += LIVE_TRADES_COLUMN_COUNT;
  }
  // Then each place takes its row: kept, moved up from below, or new.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int at = static_cast<int>(i);
    // Places before i are settled already, so the search starts at i; this also lets duplicate
    // tickets each take a row of their own.
    std::size_t found = i;
    while (found < rows_.size() && rows_[found].ticket != rows[i].ticket) ++found;
    if (found == rows_.size()) {
      beginInsertRows({}, at, at);
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows[i]);
      endInsertRows();
      update.rows_moved = true;
      update.inserted.push_back(at);
      update.cells += LIVE_TRADES_COLUMN_COUNT;
      continue;
    }
    if (found != i) {
      beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, at);
      // Brings the found row to place i and shifts those between down by one: with i at 0 and
      // found at 2, a b c becomes c a b. This must match the move announced just before, or the
      // views' persistent indexes would point at the wrong rows.
      std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.begin() + static_cast<std::ptrdiff_t>(found),
                  rows_.begin() + static_cast<std::ptrdiff_t>(found) + 1);
      endMoveRows();
      update.rows_moved = true;
    }
  }
}

// An index outside the rows gives false, the same answer as a profit that did not change.
bool LiveTradesTableModel::set_profit(int at, const QString& text, const std::optional<QColor>& color) {
  if (at < 0 || at >= static_cast<int>(rows_.size())) return false;
  LiveTradeRow& r = rows_[static_cast<std::size_t>(at)];
  QString& shown = r.texts[LIVE_TRADES_PL_COLUMN];
  if (shown == text && r.pl_color == color) return false;
  shown = text;
  r.pl_color = color;
  return true;
}

void LiveTradesTableModel::announce_profits(int first, int last) {
  // A caller that changed no row can pass -1 for both ends and nothing is sent.
  if (first < 0 || last < first) return;
  emit dataChanged(index(first, LIVE_TRADES_PL_COLUMN), index(last, LIVE_TRADES_PL_COLUMN));
}

const LiveTradeRow* LiveTradesTableModel::row(int at) const {
  if (at < 0 || at >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(at)];
}

int LiveTradesTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LiveTradesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : LIVE_TRADES_COLUMN_COUNT;
}

QVariant LiveTradesTableModel::data(const QModelIndex& index, int role) const {
  const LiveTradeRow* r = row(index.row());
  const int column = index.column();
  // The close column has no entry in texts, so it must be turned away before the array is indexed.
  if (!r || column < 0 || column >= LIVE_TRADES_ACTION_COLUMN) return {};
  const QString& text = r->texts[static_cast<std::size_t>(column)];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return text;
    case Qt::ToolTipRole:
      // Columns 9 to 12 show the row's risk tooltip when it has one; elsewhere the tooltip repeats
      // the text, which helps where a narrow column cuts it off.
      return column >= 9 && column <= 12 && !r->risk_tip.isEmpty() ? r->risk_tip : text;
    case Qt::TextAlignmentRole:
      return QVariant(int(Qt::AlignCenter));
    case Qt::UserRole:
      if (column == 0) return QVariant(r->ticket);
      return {};
    case Qt::ForegroundRole:
      if (column == LIVE_TRADES_PL_COLUMN && r->pl_color) return QBrush(*r->pl_color);
      return {};
    case Qt::FontRole:
      if (column == LIVE_TRADES_PL_COLUMN) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default:
      return {};
  }
}

QVariant LiveTradesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= static_cast<int>(labels_.size())) return {};
  return labels_[static_cast<std::size_t>(section)];
}

}  // namespace vantrel
