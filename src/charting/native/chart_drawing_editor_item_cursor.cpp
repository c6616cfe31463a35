// Cursors of drawing items. While the one-click trade mode is on, drawings
// show its cursor and stop taking the mouse, so a press over a drawing still
// reaches the trade tool; what an item accepted is remembered on the item
// and given back when the override ends.
#include <QGraphicsItem>
#include <QVariant>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "core/result.h"

namespace vantrel::charting {
namespace chart_drawing_editor_item_cursor_cpp {

// Item data keys; QGraphicsItem::setData keeps them on the item itself.
enum Key : int {
  kRememberedButtons = 0x56540001,
  kRememberedHover = 0x56540002,
  kOverrideCursor = 0x56540003,
};

}  // namespace chart_drawing_editor_item_cursor_cpp

namespace ncvic = chart_drawing_editor_item_cursor_cpp;

bool ChartDrawingEditor::_trade_tool_cursor_active() const {
  return view_.trade_overlays().active_trade_tool_cursor() != nullptr;
}

std::optional<QCursor> ChartDrawingEditor::_drawing_item_cursor(const std::string& kind) const {
  if (const QCursor* trade = view_.trade_overlays().active_trade_tool_cursor()) return *trade;
  if (kind == "rr" || kind == "fib") return QCursor(Qt::ArrowCursor);
  return std::nullopt;
}

void ChartDrawingEditor::_apply_graphics_item_cursor(QGraphicsItem* item,
                                                     const std::optional<QCursor>& cursor,
                                                     bool trade_override) {
  if (!item) return;
  if (trade_override) {
    if (!item->data(ncvic::kRememberedButtons).isValid()) {
      item->setData(ncvic::kRememberedButtons, int(item->acceptedMouseButtons()));
      item->setData(ncvic::kRememberedHover, item->acceptHoverEvents());
    }
    item->setAcceptedMouseButtons(Qt::NoButton);
    item->setAcceptHoverEvents(false);
  } else if (const QVariant buttons = item->data(ncvic::kRememberedButtons); buttons.isValid()) {
    item->setAcceptedMouseButtons(Qt::MouseButtons(buttons.toInt()));
    item->setAcceptHoverEvents(item->data(ncvic::kRememberedHover).toBool());
    item->setData(ncvic::kRememberedButtons, QVariant());
    item->setData(ncvic::kRememberedHover, QVariant());
  }
  if (cursor) {
    if (!item->hasCursor() || cursor->shape() == Qt::BitmapCursor ||
        item->cursor().shape() != cursor->shape())
      item->setCursor(*cursor);
    item->setData(ncvic::kOverrideCursor, trade_override);
  } else if (item->data(ncvic::kOverrideCursor).toBool()) {
    item->unsetCursor();
    item->setData(ncvic::kOverrideCursor, QVariant());
  }
}

void ChartDrawingEditor::refresh_trade_tool_item_cursors() {
  const bool armed = _trade_tool_cursor_active();
  for (auto& [id, record] : drawing_items_) {
    const std::optional<QCursor> cursor = _drawing_item_cursor(record.type);
    for (QGraphicsItem* item : render_items_from_info(record))
      _apply_graphics_item_cursor(item, cursor, armed && cursor.has_value());
    _style_roi_handles(record.item, cursor);
  }
}

}  // namespace vantrel::charting
