#pragma once
// The small theme-aware pieces every dock and its trade table share:
// profit/loss colours, the hit-row background, the trade-table cell and the
// centring of a window on another.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace vantrel {

struct PlCellColors {
  std::optional<QColor> text;
  std::optional<QColor> background;  // always none
};
PlCellColors trade_pl_cell_colors(std::optional<bool> positive, const QString& mode);
std::optional<QColor> trade_hit_row_background(const QString& hit_kind, const QString& mode);
// Position that centres `size` on `base`, truncated toward zero.
QPoint centred_position(const QRect& base, const QSize& size);
// Moves the widget to the centre of `base` (its screen's free area while
// `base` has no size yet).
void center_on(const QWidget& base, QWidget* widget);

struct TradeTableCell {
  QString text;
  QString align = QStringLiteral("left");
  std::optional<QColor> color;
  bool bold = false;
  QString tooltip;
};
QWidget* make_trade_table_cell_widget(const TradeTableCell& cell, QWidget* parent = nullptr);

}  // namespace vantrel
