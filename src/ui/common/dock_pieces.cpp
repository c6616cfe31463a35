#include "ui/common/dock_pieces.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace vantrel {

namespace dock_pieces_cpp {

bool is_light(const QString& mode) {
  return mode.trimmed().toLower() == QLatin1String("light");
}

}  // namespace dock_pieces_cpp

PlCellColors trade_pl_cell_colors(std::optional<bool> positive, const QString& mode) {
  if (!positive) return {};
  const bool light = dock_pieces_cpp::is_light(mode);
  return {QColor(*positive ? (light ? "#15803D" : "#4ADE80") : (light ? "#B91C1C" : "#FB7185")),
          std::nullopt};
}

std::optional<QColor> trade_hit_row_background(const QString& hit_kind, const QString& mode) {
  const QString kind = hit_kind.trimmed().toLower();
  const bool light = dock_pieces_cpp::is_light(mode);
  if (kind == QLatin1String("tp")) return QColor(light ? "#16A34A" : "#4ADE80");
  if (kind == QLatin1String("sl")) return QColor(light ? "#DC2626" : "#FB7185");
  return std::nullopt;
}

QPoint centred_position(const QRect& base, const QSize& size) {
  // Integer division truncates toward zero, also for a wider widget.
  return {base.x() + (base.width() - size.width()) / 2, base.y() + (base.height() - size.height()) / 2};
}

QWidget* make_trade_table_cell_widget(const TradeTableCell& cell, QWidget* parent) {
  auto* wrap = new QWidget(parent);
  auto* layout = new QHBoxLayout(wrap);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->setSpacing(0);
  auto* label = new QLabel(cell.text, wrap);
  const QString align = cell.align.trimmed().toLower();
  if (align == QLatin1String("center")) {
    label->setAlignment(Qt::AlignCenter);
  } else if (align == QLatin1String("right")) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  QString css = QStringLiteral("background:transparent;");
  if (cell.color && cell.color->isValid())
    css += QStringLiteral("color:") + cell.color->name(QColor::HexRgb) + ";";
  if (cell.bold) css += QStringLiteral("font-weight:700;");
  label->setStyleSheet(css);
  if (!cell.tooltip.isEmpty()) {
    label->setToolTip(cell.tooltip);
    wrap->setToolTip(cell.tooltip);
  }
  layout->addWidget(label);
  return wrap;
}

void center_on(const QWidget& on, QWidget* widget) {
  if (!widget) return;
  QRect base = on.frameGeometry();
  if (base.width() <= 0 || base.height() <= 0) base = on.geometry();
  if (base.width() <= 0 || base.height() <= 0) {
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    base = screen->availableGeometry();
  }
  widget->move(centred_position(base, widget->size()));
}

}  // namespace vantrel
