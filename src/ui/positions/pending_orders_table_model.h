#pragma once
// The Pendings table as a model over typed rows: one row per pending order
// of the book, its cells' texts made once when the rows are set. Rows with
// the same keys in the same order are compared one by one and only the
// changed ones are announced; any other list resets the model. The Edit and
// Delete cells are the view's widgets, not the model's. GUI thread only.
#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr int PENDING_ORDERS_COLUMN_COUNT = 9;
inline constexpr int PENDING_ORDERS_ACTION_COLUMN = 8;

struct PendingOrderRow {
  long long ticket = 0;
  // The ticket, or the client tag of an order not yet placed.
  std::string key;
  // Ticket, symbol, type, volume, price, SL, TP and time as shown.
  std::array<QString, PENDING_ORDERS_ACTION_COLUMN> texts;
  // The book's row, which Edit and Delete are asked with.
  Json order;
  bool operator==(const PendingOrderRow&) const = default;
};

// The row of one book entry, its time in `zone`.
PendingOrderRow pending_order_row(const Json& order, const std::string& zone);

class PendingOrdersTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  // What `set_rows` did: a reset (every row is new) or the rows that changed.
  struct Update {
    bool reset = false;
    std::vector<int> changed;
    bool any() const { return reset || !changed.empty(); }
  };

  explicit PendingOrdersTableModel(QObject* parent = nullptr);

  Update set_rows(std::vector<PendingOrderRow> rows);
  // Null past the end.
  const PendingOrderRow* row(int at) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<PendingOrderRow> rows_;
  std::vector<QString> labels_;
};

}  // namespace vantrel
