#pragma once
// The Trade History table as a model over the typed rows: one line per
// closed trade in the given order, its partial closes under it when
// expanded. A new list resets the model in one step; each line's cells are
// made the first time a view asks for them, so only what is shown costs.
// GUI thread only.
#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/history/trade_history_cells.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

class TradeHistoryTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Line {
    const Json* trade = nullptr;
    long long trade_id = 0;
    // 0 on the trade's own line; from 1 on its partial closes.
    long long partial_index = 0;
  };

  using QAbstractTableModel::QAbstractTableModel;

  // The shown columns and their header labels (sort marks included). Other
  // columns remake every line's cells; the same ones only change the labels.
  void set_columns(std::vector<TradeTableColumn> shown, std::vector<QString> labels);
  // `order` points into `listed`, which the model keeps while it shows it.
  void set_rows(std::shared_ptr<const Json> listed, const std::vector<const Json*>& order,
                const std::set<long long>& expanded, std::vector<TradeTableColumn> shown, bool light,
                std::string zone);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Null past the end.
  const Line* line(int row) const;
  // How many lines had their cells made.
  int made_lines() const { return made_; }

 private:
  const std::vector<TradeHistoryCell>& cells(int row) const;

  std::shared_ptr<const Json> listed_;
  std::vector<TradeTableColumn> shown_;
  std::vector<QString> labels_;
  TradeHistoryCellContext context_;
  std::vector<Line> lines_;
  mutable std::vector<std::optional<std::vector<TradeHistoryCell>>> cells_;
  mutable int made_ = 0;
};

}  // namespace vantrel
