#pragma once
// The Live Trades table as a model over typed rows: one row per shown
// position, its cells' texts and P/L colour made once when the rows are
// set. A new list is matched to the shown one by ticket: rows that went are
// removed, new ones inserted and moved ones moved, so the views' close cells
// follow their positions; a kept row is announced only when it changed. The
// close cells are the view's widgets, not the model's. GUI thread only.
#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vantrel {

inline constexpr int LIVE_TRADES_COLUMN_COUNT = 15;
inline constexpr int LIVE_TRADES_PL_COLUMN = 8;
inline constexpr int LIVE_TRADES_ACTION_COLUMN = 14;

struct LiveTradeRow {
  long long ticket = 0;
  // Every column's text but the close cell's.
  std::array<QString, LIVE_TRADES_ACTION_COLUMN> texts;
  // The tooltip of the risk columns; empty: their texts.
  QString risk_tip;
  // The P/L text's colour; none for no gain or loss.
  std::optional<QColor> pl_color;
  // What the close cell is made for.
  QString symbol;
  bool closing = false;
  // False for a stored entry that is no position: an empty row.
  bool record = false;
  bool operator==(const LiveTradeRow&) const = default;
};

class LiveTradesTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  // What `set_rows` did: whether rows went, came or moved, the kept rows
  // that changed and the new ones (at their final places), and how many
  // cells now answer otherwise.
  struct Update {
    bool rows_moved = false;
    std::vector<int> changed;
    std::vector<int> inserted;
    int cells = 0;
    // A kept row's texts changed (not only a colour or tooltip).
    bool texts_changed = false;
    bool any() const { return rows_moved || !changed.empty(); }
  };

  explicit LiveTradesTableModel(QObject* parent = nullptr);

  Update set_rows(std::vector<LiveTradeRow> rows);
  // The P/L of one row, unannounced; true when its text or colour changed.
  // The caller announces the rows it set with `announce_profits`.
  bool set_profit(int at, const QString& text, const std::optional<QColor>& color);
  void announce_profits(int first, int last);
  // Null past the end.
  const LiveTradeRow* row(int at) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // Removes, inserts and moves rows until the shown tickets are those of `rows`.
  void place_rows(const std::vector<LiveTradeRow>& rows, Update& update);

  std::vector<LiveTradeRow> rows_;
  std::vector<QString> labels_;
};

}  // namespace vantrel
