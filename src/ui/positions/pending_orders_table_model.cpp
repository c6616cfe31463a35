/*
 * Turns pending-order JSON entries into display rows and serves them to a Qt table view. The texts
 * of a row are formatted once, when the row is built, so painting only reads stored strings.
 * set_rows compares keys position by position to choose between a full reset and per-row change
 * signals, and reports its choice to the caller. Pointers from row() lead into the stored vector,
 * so a reset leaves them dangling.
 */
#include "ui/positions/pending_orders_table_model.h"

#include <utility>

#include "application/trading_runtime/pending_order_book.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/value_rules.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

PendingOrderRow pending_order_row(const Json& order, const std::string& zone) {
  PendingOrderRow out;
  out.ticket = pending_book_row_ticket(order);
  // Ticket 512 gives the key "512", while an order without a ticket and with client tag 512 gives
  // "tag:512", so the two cannot match.
  out.key = out.ticket != 0 ? std::to_string(out.ticket) : "tag:" + trim(to_text(json_member(order, "client_tag")));
  const std::string symbol = trim(to_text(json_member(order, "symbol")));
  // The order of these entries is the column order; the action column comes right after them and
  // has no text.
  const std::string texts[PENDING_ORDERS_ACTION_COLUMN] = {
      out.ticket == 0 ? "-" : std::to_string(out.ticket),
      symbol.empty() ? "-" : symbol,
      pending_book_type_text(order),
      _format_trade_price_text(pending_book_first(order, {"volume_current", "volume_initial", "volume"})),
      _format_trade_price_text(pending_book_first(order, {"price_open", "price_current", "price"})),
      _format_trade_price_text(json_member(order, "sl")),
      _format_trade_price_text(json_member(order, "tp")),
      _format_trade_time_text(pending_book_first(order, {"time_setup_msc", "time_setup", "time"}), zone)};
  for (int column = 0; column < PENDING_ORDERS_ACTION_COLUMN; ++column)
    out.texts[static_cast<std::size_t>(column)] = QString::fromStdString(texts[column]);
  out.order = order;
  return out;
}

PendingOrdersTableModel::PendingOrdersTableModel(QObject* parent) : QAbstractTableModel(parent) {
  for (const TradeTableColumn& column : trade_monitor_table_config("pending_orders").columns)
    labels_.push_back(QString::fromStdString(column.label));
}

PendingOrdersTableModel::Update PendingOrdersTableModel::set_rows(std::vector<PendingOrderRow> rows) {
  Update update;
  bool same_keys = rows.size() == rows_.size();
  // The size test comes first, so rows_[i] stays in range, and the loop ends at the first key that
  // differs.
  for (std::size_t i = 0; same_keys && i < rows.size(); ++i) same_keys = rows[i].key == rows_[i].key;
  if (!same_keys) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    update.reset = true;
    return update;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    const int at = static_cast<int>(i);
    update.changed.push_back(at);
    // The signal spans the whole row, action column included, because a changed order may differ
    // in several cells.
    emit dataChanged(index(at, 0), index(at, PENDING_ORDERS_COLUMN_COUNT - 1));
  }
  return update;
}

const PendingOrderRow* PendingOrdersTableModel::row(int at) const {
  if (at < 0 || at >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(at)];
}

int PendingOrdersTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PendingOrdersTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : PENDING_ORDERS_COLUMN_COUNT;
}

QVariant PendingOrdersTableModel::data(const QModelIndex& index, int role) const {
  const PendingOrderRow* r = row(index.row());
  const int column = index.column();
  // The action column leaves here with an empty value, which also keeps the index into texts
  // within bounds.
  if (!r || column < 0 || column >= PENDING_ORDERS_ACTION_COLUMN) return {};
  switch (role) {
    case Qt::DisplayRole:
      return r->texts[static_cast<std::size_t>(column)];
    case Qt::TextAlignmentRole:
      if (column == 0 || (column >= 3 && column <= 6)) return QVariant(int(Qt::AlignCenter));
      return {};
    case Qt::UserRole:
      // The raw ticket, 0 for an order that has none yet, spares readers from parsing the shown
      // text.
      if (column == 0) return QVariant(r->ticket);
      return {};
    default:
      return {};
  }
}

QVariant PendingOrdersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= static_cast<int>(labels_.size())) return {};
  return labels_[static_cast<std::size_t>(section)];
}

}  // namespace vantrel
