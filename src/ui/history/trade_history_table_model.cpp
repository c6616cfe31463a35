/*
 * Flattens closed trades and their expanded partial closes into lines, and keeps beside each line
 * an optional slot for its cells. set_rows replaces the lines and the list they point into under
 * one model reset, while set_columns swaps only columns or labels. Both empty the slots when the
 * cells could differ, and data() fills a slot on the first request for that line. The lines hold
 * raw pointers into the shared list, so the two must be replaced together.
 */
#include "ui/history/trade_history_table_model.h"

#include <QBrush>
#include <QFont>

#include <algorithm>
#include <utility>

#include "ui/trade_tables/trade_history_rows.h"

namespace vantrel {

void TradeHistoryTableModel::set_columns(std::vector<TradeTableColumn> shown, std::vector<QString> labels) {
  if (trade_column_keys(shown) != trade_column_keys(shown_)) {
    // Columns out and in, not a reset: the lines keep their row heights.
    if (!shown_.empty()) {
      // The old columns must go between begin and end, since views read columnCount() around these
      // calls. The last index is inclusive: five columns are removed as 0 to 4.
      beginRemoveColumns({}, 0, static_cast<int>(shown_.size()) - 1);
      shown_.clear();
      endRemoveColumns();
    }
    labels_ = std::move(labels);
    // Cells made for the former columns would no longer match by position, so each slot is emptied
    // before the new columns are announced.
    cells_.assign(lines_.size(), std::nullopt);
    if (shown.empty()) return;
    beginInsertColumns({}, 0, static_cast<int>(shown.size()) - 1);
    shown_ = std::move(shown);
    endInsertColumns();
    return;
  }
  if (labels == labels_) return;
  labels_ = std::move(labels);
  if (!shown_.empty()) emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(shown_.size()) - 1);
}

void TradeHistoryTableModel::set_rows(std::shared_ptr<const Json> listed, const std::vector<const Json*>& order,
                                      const std::set<long long>& expanded, std::vector<TradeTableColumn> shown,
                                      bool light, std::string zone) {
  beginResetModel();
  listed_ = std::move(listed);
  // Labels of other columns would sit over the wrong cells. With none held, headerData falls back
  // to each column's own label until set_columns brings new ones.
  if (trade_column_keys(shown) != trade_column_keys(shown_)) labels_.clear();
  shown_ = std::move(shown);
  // The context points at the member shown_, not at a copy, so cells made after a later
  // set_columns follow the new columns without a new context.
  context_ = TradeHistoryCellContext{&shown_, light, std::move(zone)};
  lines_.clear();
  lines_.reserve(order.size());
  for (const Json* trade : order) {
    if (!trade) continue;
    const long long id = trade_history_row_id(*trade);
    lines_.push_back(Line{trade, id, 0});
    // A trade without a positive id still gets its own line, but cannot be expanded.
    if (id <= 0 || !expanded.count(id)) continue;
    // A count that promises more partials than the row holds lists only those it holds.
    const Json partials = trade_history_partials_of(*trade);
    const long long count = std::min<long long>(trade_history_partial_count_of(*trade, partials),
                                                static_cast<long long>(partials.size()));
    for (long long i = 1; i <= count; ++i) lines_.push_back(Line{trade, id, i});
  }
  cells_.assign(lines_.size(), std::nullopt);
  made_ = 0;
  endResetModel();
}

int TradeHistoryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TradeHistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

const TradeHistoryTableModel::Line* TradeHistoryTableModel::line(int row) const {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return nullptr;
  return &lines_[static_cast<std::size_t>(row)];
}

const std::vector<TradeHistoryCell>& TradeHistoryTableModel::cells(int row) const {
  // The row is not checked here; data() asks line() first. The slots are mutable because a const
  // read fills them.
  std::optional<std::vector<TradeHistoryCell>>& slot = cells_[static_cast<std::size_t>(row)];
  if (!slot) {
    const Line& l = lines_[static_cast<std::size_t>(row)];
    if (l.partial_index == 0) {
      // The arrow points down when the trade's partials follow it.
      const Line* next = line(row + 1);
      // Partial lines carry the same trade pointer as their trade's line, so comparing addresses
      // with the next line tells whether this trade is expanded.
      slot = trade_history_trade_cells(context_, *l.trade, next && next->trade == l.trade);
    } else {
      const Json partials = trade_history_partials_of(*l.trade);
      slot = trade_history_partial_cells(context_, *l.trade, partials[static_cast<std::size_t>(l.partial_index - 1)],
                                         l.partial_index);
    }
    ++made_;
  }
  return *slot;
}

QVariant TradeHistoryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !line(index.row()) || index.column() < 0 || index.column() >= columnCount()) return {};
  const std::vector<TradeHistoryCell>& row = cells(index.row());
  // A line may have fewer cells than there are columns; the columns beyond them show nothing.
  if (index.column() >= static_cast<int>(row.size())) return {};
  const TradeHistoryCell& cell = row[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return cell.text;
    case Qt::ForegroundRole:
      return cell.color ? QVariant(QBrush(*cell.color)) : QVariant();
    case Qt::BackgroundRole:
      return cell.background ? QVariant(QBrush(*cell.background)) : QVariant();
    case Qt::FontRole: {
      if (!cell.bold && !cell.italic) return {};
      QFont font;
      font.setBold(cell.bold);
      font.setItalic(cell.italic);
      return font;
    }
    case Qt::ToolTipRole:
      return cell.tooltip.isEmpty() ? QVariant() : QVariant(cell.tooltip);
    case Qt::TextAlignmentRole:
      return QVariant(static_cast<int>(cell.alignment));
    default:
      return {};
  }
}

QVariant TradeHistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= static_cast<int>(shown_.size())) return {};
  const std::size_t at = static_cast<std::size_t>(section);
  return at < labels_.size() ? labels_[at] : QString::fromStdString(shown_[at].label);
}

}  // namespace vantrel
