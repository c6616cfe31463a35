// The one-click trade tool, the measuring ruler, the parallel stop line,
// the trade-tool cursors and the input steps of every trade gesture.
#include "charting/native/chart_trade_tools.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_geometry.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace chart_trade_tools_cpp {

// Distance in scene units, on either axis, from which a press counts as a drag. From a press at
// (100, 200), a move to (102, 202) is still a click and (103, 200) is a drag.
constexpr double kMagicStartPx = 3.0;
const char* const kToolColor = "#a855f7";
const char* const kParallelId = "__parallel__";

QPen parallel_pen(double width) {
  QPen pen{QColor(kToolColor)};
  pen.setWidthF(width);
  pen.setDashPattern({2.0, 4.0});
  return plot::cosmeticPen(pen);
}

// NaN and infinity become 1.0 first, because std::clamp would let NaN through into the pixel sizes
// computed from this. A scale of 0.1 gives 0.5 and 3.0 gives 2.0.
double clamped_scale(double scale) { return std::clamp(std::isfinite(scale) ? scale : 1.0, 0.5, 2.0); }

// " Limit " becomes "limit". Text other than limit or stop, empty text included, falls back to
// "market".
QString normalized_order_type(const QString& type) {
  const QString t = type.trimmed().toLower();
  return t == "limit" || t == "stop" ? t : QStringLiteral("market");
}

}  // namespace chart_trade_tools_cpp

namespace ctt = chart_trade_tools_cpp;

// The view's parts are taken as references, so they must exist before this object and outlive it.
// context_ is the receiver of the lambda connections made below: when it is destroyed, Qt drops
// them, and no lambda can run with a dead this.
ChartTradeTools::ChartTradeTools(NativeChartView& view, ChartTradeLines& lines)
    : view_(view),
      bars_(view.bars()),
      look_(view.look()),
      scene_(view.scene()),
      editor_(view.drawing_editor()),
      lines_(lines),
      context_(std::make_unique<QObject>()) {}

// The override cursor belongs to the whole application, so it has to be given back here or it
// would outlast the chart. The overlay holds a pointer to the trade lines and is detached from
// them. Its QPointer is null if the scene has already deleted it.
ChartTradeTools::~ChartTradeTools() {
  release_override_cursor();
  if (parallel_overlay_) parallel_overlay_->detach_host();
}

void ChartTradeTools::emit_mode(const char* tool, bool active) {
  capture("trade tools: mode", [&] { Q_EMIT view_.chart_bridge()->trade_tool_mode_changed(tool, active); });
}

// An armed one-click tool or a resting parallel line is not a gesture; one begins with a press
// that starts a drag or a ruler.
bool ChartTradeTools::gesture_active() const {
  return magic_drag_active_ || bracket_.active || ruler_active_;
}

// --- Modes --------------------------------------------------------------------------

void ChartTradeTools::set_magic_trade_mode(bool enabled, const QString& order_type) {
  // The order type is stored on disabling too. The one-click tool and the parallel line exclude
  // each other, so arming this one removes the line. Both inner calls pass false, which leaves the
  // message at the end as the only one sent from here.
  magic_order_type_ = ctt::normalized_order_type(order_type);
  magic_enabled_ = enabled;
  if (!enabled && magic_drag_active_) cancel_magic_trade_drag(false);
  if (enabled) clear_parallel_line(false);
  refresh_cursor();
  emit_mode("magic", enabled);
}

void ChartTradeTools::set_parallel_trade_mode(bool enabled) {
  if (enabled) {
    // Cleared before the cancel below, because that call refreshes the cursor and refresh_cursor
    // chooses it by this flag.
    magic_enabled_ = false;
    if (magic_drag_active_) cancel_magic_trade_drag(false);
    ensure_parallel_line();
  } else {
    clear_parallel_line(false);
  }
  refresh_cursor();
  emit_mode("parallel", enabled);
}

// --- Input ----------------------------------------------------------------------------

bool ChartTradeTools::start_refused(std::optional<QPointF> scene_pos) const {
  // The test for a missing position must stay first, since the other two dereference it.
  return !scene_pos || view_.is_in_price_scale_area(*scene_pos) || editor_.scene_hits_focus_ui(*scene_pos);
}

// Shift ends only the one-click tool, and passes on unconsumed when that tool is idle. Escape ends
// the one-click tool, a bracket drag and the parallel line in a single press, and is consumed if
// at least one of them was active.
bool ChartTradeTools::handle_key(QKeyEvent* event) {
  if (!event) return false;
  if (event->key() == Qt::Key_Shift) {
    if (!magic_enabled_ && !magic_drag_active_) return false;
    magic_enabled_ = false;
    cancel_magic_trade_drag(true);
    return true;
  }
  if (event->key() != Qt::Key_Escape) return false;
  bool consumed = false;
  if (magic_enabled_ || magic_drag_active_) {
    magic_enabled_ = false;
    cancel_magic_trade_drag(true);
    consumed = true;
  }
  if (bracket_.active) {
    cancel_trade_bracket_drag(true);
    consumed = true;
  }
  if (parallel_active_) {
    clear_parallel_line(true);
    consumed = true;
  }
  return consumed;
}

// Handles the one-click drag from press to release and starts the cursor tool's ruler. Bracket
// drags start in handle_scene_mouse, but once running they can be moved and finished from either
// handler.
bool ChartTradeTools::handle_viewport_mouse(QMouseEvent* event) {
  plot::PlotWidget* plot = scene_.plot();
  if (!event || !plot) return false;
  const QPointF scene_pos = plot->mapToScene(event->position().toPoint());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (event->button() != Qt::LeftButton) return false;
      // The armed tool gets the press first. If it cannot start there, the press may still open a
      // plain ruler when the view is in cursor mode.
      if (magic_enabled_ && try_start_magic_trade(scene_pos)) return true;
      if (view_.tool_mode() == "cursor" && !start_refused(scene_pos) &&
          start_transient_ruler(scene_pos, QStringLiteral("cursor")))
        return true;
      return false;
    case QEvent::MouseMove:
      if (magic_drag_active_) return update_magic_trade_drag(scene_pos);
      if (bracket_.active) return update_trade_bracket_drag(scene_pos);
      return false;
    case QEvent::MouseButtonRelease:
      // Releasing another button does not end the one-click drag, while a bracket drag ends on the
      // release of whichever button comes first.
      if (magic_drag_active_ && event->button() == Qt::LeftButton) return finish_magic_trade_drag();
      if (bracket_.active) return finish_trade_bracket_drag();
      return false;
    default:
      return false;
  }
}

// A left press tries the one-click tool, then a bracket drag from an entry or order line. The
// bracket needs pointer or cursor mode, no unfinished drawing, and a position off the price scale.
// Moves and releases go to the bracket before the ruler.
bool ChartTradeTools::handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
  if (!event) return false;
  const QPointF scene_pos = event->scenePos();
  switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
      if (event->button() != Qt::LeftButton) return false;
      if (magic_enabled_ && try_start_magic_trade(scene_pos)) {
        event->accept();
        return true;
      }
      const QString mode = view_.tool_mode();
      if ((mode != "pointer" && mode != "cursor") || editor_.has_drawing_draft() ||
          view_.is_in_price_scale_area(scene_pos))
        return false;
      if (lines_.on_movable_line(scene_pos)) return false;  // the Parallel line's own drag
      const Json* shape = trade_entry_shape_at_scene_pos(scene_pos);
      // The drag gets its own copy of the shape, so changes to the stored shapes during the call
      // cannot alter what it reads.
      if (!shape || !start_trade_bracket_drag(Json(*shape), scene_pos)) return false;
      event->accept();
      return true;
    }
    case QEvent::GraphicsSceneMouseMove:
      if (bracket_.active) return update_trade_bracket_drag(scene_pos);
      if (ruler_active_) return update_transient_ruler(scene_pos);
      return false;
    case QEvent::GraphicsSceneMouseRelease:
      if (bracket_.active) return finish_trade_bracket_drag();
      if (ruler_active_) {
        // The ruler leaves nothing behind: letting go removes its items and restores the cursor
        // before the level bands are shown again.
        finish_transient_ruler(true);
        view_.drawing_tools().show_level_band_overlays();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// --- One-click drag ---------------------------------------------------------------------

bool ChartTradeTools::try_start_magic_trade(std::optional<QPointF> scene_pos) {
  if (start_refused(scene_pos)) return false;
  return start_magic_trade_drag(*scene_pos);
}

bool ChartTradeTools::start_magic_trade_drag(QPointF scene_pos) {
  // The press fixes the entry price, and the stop starts equal to it, so a plain click has no
  // distance to trade on. The ruler's result is ignored: the drag goes on even if no ruler could
  // be drawn.
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point || !std::isfinite(point->y())) return false;
  magic_entry_price_ = magic_stop_price_ = point->y();
  magic_drag_active_ = true;
  magic_drag_started_ = false;
  magic_start_scene_ = scene_pos;
  start_transient_ruler(scene_pos, QStringLiteral("magic"), ctt::kToolColor);
  update_preview_icon(scene_pos);
  return true;
}

bool ChartTradeTools::update_magic_trade_drag(QPointF scene_pos) {
  if (!magic_drag_active_) return false;
  // A position without a chart point is not consumed and keeps the last stop price.
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return false;
  // The flag latches: once the pointer has moved far enough, returning to the start does not turn
  // the drag back into a click.
  if (std::fabs(scene_pos.x() - magic_start_scene_.x()) >= ctt::kMagicStartPx ||
      std::fabs(scene_pos.y() - magic_start_scene_.y()) >= ctt::kMagicStartPx)
    magic_drag_started_ = true;
  // The stop takes the pointer's own price. The ruler asks the magnet for its end point
  // separately, so the two values need not match.
  magic_stop_price_ = point->y();
  update_transient_ruler(scene_pos);
  return true;
}

// Sends a request only for a real drag with finite prices more than 1e-9 apart. Dragging from
// 100.0 to 98.5 requests entry 100.0 and stop 98.5, then disarms the tool. A click sends nothing
// and leaves it armed for another try.
bool ChartTradeTools::finish_magic_trade_drag() {
  if (!magic_drag_active_) return false;
  // Read before the cancel below, which resets it. Cancelling first also means that receivers of
  // the request find no one-click drag in progress.
  const bool started = magic_drag_started_;
  const double entry = magic_entry_price_, stop = magic_stop_price_;
  const QString type = magic_order_type_;
  cancel_magic_trade_drag(false);
  if (started && std::isfinite(entry) && std::isfinite(stop) && std::fabs(entry - stop) > 1e-9) {
    capture("trade tools: request",
            [&] { Q_EMIT view_.chart_bridge()->magic_trade_requested(entry, stop, type); });
    magic_enabled_ = false;
    refresh_cursor();
    emit_mode("magic", false);
  } else {
    refresh_cursor();
  }
  return true;
}

// Ends the drag but leaves magic_enabled_ alone. A caller that wants the tool off clears that flag
// first, and passes true only then, because the message always reports the mode as inactive.
void ChartTradeTools::cancel_magic_trade_drag(bool notify_mode) {
  magic_drag_active_ = false;
  magic_drag_started_ = false;
  finish_transient_ruler(false);
  update_preview_icon(std::nullopt);
  refresh_cursor();
  if (notify_mode) emit_mode("magic", false);
}

// A single item is created on first use and then moved or hidden, never rebuilt. No position means
// hide.
void ChartTradeTools::update_preview_icon(std::optional<QPointF> scene_pos) {
  plot::PlotWidget* plot = scene_.plot();
  if (!scene_pos || !plot) {
    if (preview_icon_) preview_icon_->hide();
    return;
  }
  if (!preview_icon_) {
    preview_icon_ = new QGraphicsPixmapItem();
    preview_icon_->setZValue(146.0);
    // Without this the icon, which lies under the pointer, could take presses meant for the items
    // below it.
    preview_icon_->setAcceptedMouseButtons(Qt::NoButton);
    preview_icon_->hide();
    plot->plotScene()->addItem(preview_icon_);
  }
  const double s = ctt::clamped_scale(view_.viewport().ui_scale_factor());
  // Scale 1.0 gives 18 pixels and 0.5 gives 9. At 2.0 the product is 36, which the upper bound
  // cuts to 28.
  const int size = std::clamp(int(std::lround(18.0 * s)), 9, 28);
  const QString file = look_.theme() == "light" ? "magic.png" : "magic_gold.png";
  const QPixmap pixmap = view_.tools().load_icon(file).pixmap(size, size);
  // Hiding keeps an earlier picture from staying at an old position when the icon cannot be
  // loaded.
  if (pixmap.isNull()) {
    preview_icon_->hide();
    return;
  }
  preview_icon_->setPixmap(pixmap);
  preview_icon_->setOffset(-pixmap.width() / 2.0, -pixmap.height() / 2.0);
  preview_icon_->setPos(*scene_pos);
  preview_icon_->show();
}

// --- Transient ruler ----------------------------------------------------------------------

std::optional<std::pair<qint64, double>> ChartTradeTools::ruler_point(QPointF scene_pos) const {
  // Reads ruler_source_ to choose how the magnet is called, so the source must be set before this
  // runs. Returns nothing when the position has no chart point or the snapped price is not finite.
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return std::nullopt;
  const std::pair<qint64, double> snapped =
      view_.magnet().snap_point("ruler", point->x(), point->y(), ruler_source_ != "magic");
  if (!std::isfinite(snapped.second)) return std::nullopt;
  return snapped;
}

bool ChartTradeTools::start_transient_ruler(QPointF scene_pos, const QString& source, const QString& color) {
  const QString previous = ruler_source_;
  // Set ahead of ruler_point, which depends on it, and put back below if the start fails, so that
  // a failed start leaves the state as it was.
  ruler_source_ = source.trimmed().toLower();
  const std::optional<std::pair<qint64, double>> at = ruler_point(scene_pos);
  if (!at) {
    ruler_source_ = previous;
    return false;
  }
  Json style = editor_.default_shape_style("ruler");
  // The colour is written by key, which needs an object; an empty one stands in for any other kind
  // of value.
  if (!style.is_object()) style = Json::object();
  if (!color.isEmpty()) style["strokeColor"] = to_std(color);
  // Both ends start at the same point. Later moves change only t2 and p2, so t1 and p1 stay where
  // the press was.
  ruler_shape_ = Json{{"id", "__transient_ruler__"},
                      {"type", "ruler"},
                      {"src", view_.panel_id()},
                      {"locked", true},
                      {"t1", at->first},
                      {"p1", at->second},
                      {"t2", at->first},
                      {"p2", at->second},
                      {"style", std::move(style)}};
  ruler_active_ = true;
  view_.hide_local_crosshair();
  // The one-click tool keeps its own cursor during the drag. Any other source shows an arrow until
  // finish_transient_ruler restores the cursor.
  if (ruler_source_ == "magic") {
    refresh_cursor();
  } else if (scene_.plot()) {
    scene_.plot()->viewport()->setCursor(Qt::ArrowCursor);
  }
  draw_transient_ruler();
  return true;
}

bool ChartTradeTools::update_transient_ruler(QPointF scene_pos) {
  if (!ruler_active_) return false;
  // A position that gives no point leaves the last drawn ruler in place.
  const std::optional<std::pair<qint64, double>> at = ruler_point(scene_pos);
  if (!at) return false;
  ruler_shape_["t2"] = at->first;
  ruler_shape_["p2"] = at->second;
  draw_transient_ruler();
  return true;
}

// Harmless without a running ruler, as when a cancel arrives outside a drag. The cursor is
// refreshed only if a ruler was active; callers that refresh it themselves pass false.
void ChartTradeTools::finish_transient_ruler(bool restore_cursor) {
  const bool was_active = ruler_active_;
  ruler_active_ = false;
  ruler_source_.clear();
  ruler_shape_ = Json();
  remove_ruler_items();
  if (restore_cursor && was_active) refresh_cursor();
}

void ChartTradeTools::remove_ruler_items() {
  for (QGraphicsItem* item : ruler_items_) scene_.remove_item(item);
  // The pointers must go together with the items, or tracked_scene_items would go on listing
  // removed ones.
  ruler_items_.clear();
}

// Each move replaces the whole set of items instead of shifting the old ones.
void ChartTradeTools::draw_transient_ruler() {
  remove_ruler_items();
  ruler_items_ = editor_.build_ruler_preview_items(ruler_shape_);
}

// --- Parallel stop line -------------------------------------------------------------------

void ChartTradeTools::ensure_parallel_line() {
  // The mode counts as active even without a plot; parallel_line_price then returns nothing
  // because there is no line.
  parallel_active_ = true;
  plot::PlotWidget* plot = scene_.plot();
  if (!plot) return;
  // An existing line keeps its price. A new one starts at the last close, or at 1.0 when there is
  // none. Writing the test as !(price > 0) catches NaN as well as zero and negative values.
  double price = parallel_line_ ? parallel_line_->value() : 0.0;
  if (!(price > 0) || !std::isfinite(price)) price = last_close().value_or(1.0);
  const QPen pen = ctt::parallel_pen(1.0);
  if (!parallel_line_) {
    parallel_line_ = new plot::InfiniteLine(price, Qt::Horizontal, pen, true);
    parallel_line_->setHoverPen(pen);
    parallel_line_->setLabel(QStringLiteral("Market Stop"), 0.98, QColor(ctt::kToolColor));
    // Above the trade lines (140 at most): the line of the tool in use takes a press on both.
    parallel_line_->setZValue(141.0);
    // Moving the line refreshes the trade overlays. The connection is tied to context_, which lets
    // clear_parallel_line cut it without touching the line's other connections.
    QObject::connect(parallel_line_, &plot::InfiniteLine::sigPositionChanged, context_.get(),
                     [this] { lines_.refresh_managed_trade_overlays(false); });
    plot->addItem(parallel_line_, true);
  }
  parallel_line_->setPen(pen);
  parallel_line_->setHoverPen(ctt::parallel_pen(1.3));
  parallel_line_->setMovable(true);
  parallel_line_->setValue(price);
  parallel_line_->show();
  if (!parallel_overlay_) {
    auto* overlay = new ManagedTradeActionOverlayItem(&lines_, ctt::kParallelId, look_.theme());
    QObject::connect(overlay, &ManagedTradeActionOverlayItem::action_requested, context_.get(),
                     [this](const QString& id, const QString& action) {
                       lines_.on_managed_trade_action_requested(id, action);
                     });
    plot->plotScene()->addItem(overlay);
    parallel_overlay_ = overlay;
  }
  // Repeated for an overlay that already existed, since the theme may have changed after it was
  // built.
  parallel_overlay_->set_theme(look_.theme());
  parallel_overlay_->sync_geometry();
}

// Can be called with nothing to clear. The price is dropped with the line, so the next one starts
// again from the last close. With notify_mode the message is sent even if no line was present.
void ChartTradeTools::clear_parallel_line(bool notify_mode) {
  parallel_active_ = false;
  if (parallel_line_) {
    parallel_line_->hide();
    // The null signal and slot remove every connection from the line to context_, so its removal
    // cannot set off an overlay refresh.
    QObject::disconnect(parallel_line_, nullptr, context_.get(), nullptr);
    scene_.remove_item(parallel_line_);
    parallel_line_ = nullptr;
  }
  if (parallel_overlay_) {
    parallel_overlay_->hide_menu();
    scene_.remove_item(parallel_overlay_.data());
    parallel_overlay_ = nullptr;
  }
  if (notify_mode) emit_mode("parallel", false);
}

std::optional<double> ChartTradeTools::parallel_line_price() const {
  if (!parallel_active_ || !parallel_line_) return std::nullopt;
  const double value = parallel_line_->value();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

ManagedTradeActionOverlayItem* ChartTradeTools::parallel_overlay() const { return parallel_overlay_.data(); }

// No price gives a hidden state with no other fields. A line dragged to zero or below is hidden
// too, but still reports its price and actions. The action ids are those that on_parallel_action
// compares against.
Json ChartTradeTools::parallel_overlay_state() const {
  const std::optional<double> price = parallel_line_price();
  if (!price) return Json{{"visible", false}};
  return Json{{"visible", *price > 0},
              {"price", *price},
              {"line_color", ctt::kToolColor},
              {"actions", Json::array({Json{{"id", "parallel_set"}, {"label", "SET"}, {"accent", true}},
                                       Json{{"id", "parallel_cancel"}, {"label", "X"}, {"accent", false}}})}};
}

void ChartTradeTools::on_parallel_action(const std::string& action) {
  if (action == "parallel_set") {
    if (!parallel_line_) return;
    // Taken before clear_parallel_line, which removes the line and nulls the pointer. Both actions
    // end the mode and report it; other ids are ignored.
    const double price = parallel_line_->value();
    capture("trade tools: parallel request",
            [&] { Q_EMIT view_.chart_bridge()->parallel_trade_requested(price); });
    clear_parallel_line(true);
  } else if (action == "parallel_cancel") {
    clear_parallel_line(true);
  }
}

// Lists the items that exist, shown or not: the press icon stays in the list while hidden.
std::vector<QGraphicsItem*> ChartTradeTools::tracked_scene_items() const {
  std::vector<QGraphicsItem*> out(ruler_items_.begin(), ruler_items_.end());
  if (preview_icon_) out.push_back(preview_icon_);
  if (bracket_preview_) out.push_back(bracket_preview_);
  if (parallel_line_) out.push_back(parallel_line_);
  if (parallel_overlay_) out.push_back(parallel_overlay_.data());
  return out;
}

// --- Cursors ------------------------------------------------------------------------------

QCursor ChartTradeTools::magic_cursor() {
  // Cursors are cached by file and size. The theme enters the key through the file name, so a
  // theme change picks another entry without clearing the cache.
  const QString file = look_.theme() == "light" ? "trade_magic_cursor.png" : "trade_magic_cursor_gold.png";
  const double s = ctt::clamped_scale(view_.viewport().ui_scale_factor());
  // Divides by the scale, where the press icon multiplies: scale 2.0 gives 10 pixels, 1.25 gives
  // 16 and 0.5 gives 40.
  const int size = std::clamp(int(round_half_even(20.0 / s)), 10, 40);
  const auto key = std::make_tuple(QStringLiteral("magic"), file, size);
  if (const auto it = cursor_cache_.find(key); it != cursor_cache_.end()) return it->second;
  QPixmap pixmap = view_.tools().load_icon(file).pixmap(size, size);
  if (pixmap.isNull())
    if (const std::optional<QString> path = view_.tools().resolve_icon_path(file))
      pixmap = QPixmap(*path).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QCursor cursor(Qt::ArrowCursor);
  if (!pixmap.isNull()) {
    const int w = pixmap.width(), h = pixmap.height();
    // The hot spot lies right of centre and near the top: a 20 by 20 picture has it at (14, 4).
    // The clamp keeps it inside the picture.
    const int x = std::clamp(int(std::lround(0.72 * w)), 0, std::max(0, w - 1));
    const int y = std::clamp(int(std::lround(0.22 * h)), 0, std::max(0, h - 1));
    cursor = QCursor(pixmap, x, y);
  }
  // The arrow used when no picture loads is cached too, so that key is not looked up again.
  cursor_cache_.emplace(key, cursor);
  return cursor;
}

// The pointer leads into active_cursor_ and holds only until refresh_cursor next changes or resets
// it, so callers should not keep it.
const QCursor* ChartTradeTools::active_trade_tool_cursor() const {
  return magic_enabled_ && active_cursor_ ? &*active_cursor_ : nullptr;
}

// Qt keeps override cursors on a stack shared by the application. The flag pairs each push with
// one restore; a second restore could remove a cursor that other code pushed. The tool itself
// stays armed.
void ChartTradeTools::release_override_cursor() {
  if (!override_pushed_) return;
  override_pushed_ = false;
  QApplication::restoreOverrideCursor();
}

void ChartTradeTools::refresh_cursor() {
  plot::PlotWidget* plot = scene_.plot();
  if (!plot || !plot->viewport()) return;
  QWidget* viewport = plot->viewport();
  bool over_scale = false;
  if (magic_enabled_) {
    const QCursor cursor = magic_cursor();
    active_cursor_ = cursor;
    // An override already pushed is replaced in place, so this view never has more than one on the
    // stack. A new one is pushed only while the view is visible, which keeps a hidden chart from
    // changing the application's cursor.
    if (override_pushed_) {
      QApplication::changeOverrideCursor(cursor);
    } else if (view_.isVisible()) {
      QApplication::setOverrideCursor(cursor);
      override_pushed_ = true;
    }
    view_.refresh_pointer_hover_state();
    view_.hide_local_crosshair();
    viewport->setCursor(cursor);
  } else {
    active_cursor_.reset();
    release_override_cursor();
    const std::optional<QPointF> pointer = scene_.current_cursor_pos();
    // A scale drag keeps the resize cursor even after the pointer has left the price scale.
    over_scale = view_.price_scale_drag_active() || (pointer && view_.is_in_price_scale_area(*pointer));
    viewport->setCursor(over_scale ? Qt::SizeVerCursor : Qt::ArrowCursor);
  }
  // Runs after active_cursor_ has been set or reset, so the editor can read the current cursor.
  // What follows is for the plain modes only and must not bring back the crosshair over an armed
  // tool or the price scale.
  editor_.refresh_trade_tool_item_cursors();
  if (magic_enabled_ || over_scale) return;
  if (view_.tool_mode() == "cursor") {
    view_.show_cursor_immediately();
  } else if (view_.tool_mode() == "pointer") {
    view_.refresh_pointer_hover_state();
  }
}

}  // namespace vantrel::charting

// --- The view's entry points ------------------------------------------------------------------

namespace vantrel::charting {

void NativeChartView::set_magic_trade_mode(bool enabled, const QString& order_type) {
  capture("chart view: magic mode", [&] { trade_overlays_->set_magic_trade_mode(enabled, order_type); });
}

void NativeChartView::set_parallel_trade_mode(bool enabled) {
  capture("chart view: parallel mode", [&] { trade_overlays_->set_parallel_trade_mode(enabled); });
}

// Drops the line without a mode message to the bridge.
void NativeChartView::clear_parallel_trade_draft() {
  capture("chart view: parallel clear", [&] { trade_overlays_->clear_parallel_trade_draft(); });
}

// A chart closed or hidden while the one-click tool is armed leaves the
// application cursor alone; shown again, the tool's cursor comes back.
void NativeChartView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!disposed_) trade_overlays_->refresh_trade_cursor();
}

void NativeChartView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // There is no disposed_ test here, so trade_overlays_ has to outlive the last hide event.
  trade_overlays_->release_trade_cursor();
}

}  // namespace vantrel::charting
