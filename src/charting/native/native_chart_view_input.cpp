// The chart view's input routing: the event filter's key and mouse blocks
// in their order of precedence (the drawing and trade steps go to those
// families; a digit opens the timeframe quick input).
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_themes.h"
#include "charting/native/native_chart_view.h"
#include "domain/timeframes.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
// Routes each key and mouse event by offering it to handlers in a fixed order until one returns
// true. The event filter passes key presses from the chart surface, mouse events of the viewport
// and mouse events of the scene to separate handlers, while finished clicks arrive through their
// own callback. Qt makes the scene events from the viewport events, so what the viewport handler
// consumes does not reach the scene handler. Both handlers share the time axis drag flag, and the
// order of the checks decides which tool wins.
bool NativeChartView::handle_key_press(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt_or_meta = mods & (Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  // Escape closes an open quick input before the drawings or the trade side can see the key.
  if (tf_input_.visible() && key == Qt::Key_Escape) {
    tf_input_.hide();
    return true;
  }
  // Ctrl, Alt and Meta combinations skip the quick input, so shortcuts that carry a digit go on to
  // the later steps.
  if (!ctrl && !alt_or_meta && ChartTimeframeInput::opens_on(event->text())) {
    tf_input_.show(event->text());
    return true;
  }
  if (key == Qt::Key_Shift && trade_overlays_->handle_key(event)) return true;
  // Undo, redo, copy, paste and delete of the chart's drawings.
  if (drawings_->handle_drawings_key(event)) return true;
  const QString t = event->text();
  // Text and key code are both tested, so layouts that report the plus differently still zoom; "="
  // counts too, so Shift is not needed where both share a key.
  if (t == "+" || t == "=" || key == Qt::Key_Plus || key == Qt::Key_Equal) {
    viewport_.keyboard_zoom(true);
    return true;
  }
  if (t == "-" || t == "_" || key == Qt::Key_Minus || key == Qt::Key_Underscore) {
    viewport_.keyboard_zoom(false);
    return true;
  }
  // Reached only when the quick input was closed and the drawings left Escape alone.
  if (key == Qt::Key_Escape) return trade_overlays_->handle_key(event);
  return false;
}

// Running drags come first, then new drags by button and place, then the trade, draft and tool
// handlers. Moving a step changes which tool gets a press that several could take.
bool NativeChartView::handle_viewport_mouse(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QPointF scene_pos = scene_.plot()->mapToScene(pos);
  const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
  const bool ctrl_shift = (event->modifiers() & both) == both;
  // A running time axis drag takes moves and releases before anything else; a release of whichever
  // button ends it. A press still goes to the switch.
  if (time_axis_drag_active_) {
    if (event->type() == QEvent::MouseMove) return update_bottom_time_axis_drag(scene_pos);
    if (event->type() == QEvent::MouseButtonRelease) {
      finish_bottom_time_axis_drag(scene_pos);
      return true;
    }
  }
  switch (event->type()) {
    case QEvent::MouseMove:
      if (price_scale_drag_active_) {
        apply_price_scale_drag(scene_pos);
        return true;
      }
      if (viewport_.zoom_box_active()) {
        // The zoom box lives only while Ctrl and Shift are both held. The first move without them
        // cancels it, and that move is consumed as well.
        ctrl_shift ? viewport_.update_zoom_box(pos) : viewport_.cancel_zoom_box();
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (price_scale_drag_active_ && event->button() == Qt::LeftButton) {
        finish_price_scale_drag();
        return true;
      }
      if (viewport_.zoom_box_active() && event->button() == Qt::LeftButton) {
        // Letting go of a modifier before the button cancels the box instead of zooming; the level
        // bands are shown again either way.
        ctrl_shift ? viewport_.finish_zoom_box(pos) : viewport_.cancel_zoom_box();
        drawing_tools_->show_level_band_overlays();
        return true;
      }
      break;
    case QEvent::MouseButtonPress: {
      // A press outside the quick input closes it and then carries on as a normal press.
      if (tf_input_.visible() && !tf_input_.contains(pos)) tf_input_.hide(false);
      // Focus goes to the plot so that the next key presses reach the chart.
      scene_.plot()->setFocus();
      // While the replay start is picked, a left click is that pick and no tool's.
      if (replay_.selecting() && event->button() == Qt::LeftButton) return false;
      if (event->button() == Qt::MiddleButton) {
        _toggle_pointer_cursor_mode();
        return true;
      }
      // If the drag may start here but begin refuses, the press moves on to the checks below.
      if (event->button() == Qt::LeftButton && can_start_bottom_time_axis_drag(scene_pos) &&
          begin_bottom_time_axis_drag(scene_pos))
        return true;
      // On the price scale a path click still adds a vertex.
      const bool path = tool_mode_ == "path" ||
                        (drawings_->draft_shape().is_object() && drawings_->draft_shape().value("type", std::string()) == "path");
      if (event->button() == Qt::LeftButton && !path && start_price_scale_drag(scene_pos)) return true;
      if (trade_overlays_->handle_viewport_mouse(event)) return true;
      // The zoom box comes after the trade side, so a trade handle under the pointer wins even
      // with Ctrl and Shift held.
      if (event->button() == Qt::LeftButton && ctrl_shift &&
          !scene_.right_axis_scene_rect().contains(scene_pos) && viewport_.start_zoom_box(pos))
        return true;
      if (drawings_->handle_draft_viewport_mouse(event)) return true;
      return drawing_tools_->handle_viewport_mouse(event);
    }
    default:
      return false;
  }
  // Moves and releases that no drag above consumed. The bands are shown again when the trade side
  // takes a release or nobody does; a release taken by the draft or tool handler returns before
  // that.
  if (trade_overlays_->handle_viewport_mouse(event)) {
    if (event->type() == QEvent::MouseButtonRelease) drawing_tools_->show_level_band_overlays();
    return true;
  }
  if (drawings_->handle_draft_viewport_mouse(event)) return true;
  if (drawing_tools_->handle_viewport_mouse(event)) return true;
  if (event->type() == QEvent::MouseButtonRelease) drawing_tools_->show_level_band_overlays();
  return false;
}

// Handles what the viewport handler let through, in scene coordinates. Tools come before the draft
// here, while the viewport handler asks the draft first.
bool NativeChartView::handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
  const QPointF scene_pos = event->scenePos();
  switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
      if (event->button() == Qt::LeftButton && can_start_bottom_time_axis_drag(scene_pos) &&
          begin_bottom_time_axis_drag(scene_pos))
        return true;
      break;
    case QEvent::GraphicsSceneMouseMove:
      if (time_axis_drag_active_) return update_bottom_time_axis_drag(scene_pos);
      // The live button state is checked too, so the footprint stops following the pointer once
      // the left button is up.
      if (drawings_->fib_rr_footprint_drag_active() && (QGuiApplication::mouseButtons() & Qt::LeftButton) &&
          drawings_->update_fib_rr_footprint_drag(scene_pos))
        return true;
      break;
    case QEvent::GraphicsSceneMouseRelease:
      if (time_axis_drag_active_) {
        finish_bottom_time_axis_drag(scene_pos);
        return true;
      }
      if (event->button() == Qt::LeftButton && drawings_->finish_fib_rr_footprint_drag()) return true;
      // Before any draft commit: the draft of a trend edit is no new drawing.
      // The scene still takes the release, so its drag of the hidden item ends.
      if (event->button() == Qt::LeftButton && drawings_->finish_trend_shift_edit_session()) return false;
      break;
    default:
      return false;
  }
  if (trade_overlays_->handle_scene_mouse(event)) return true;
  if (drawings_->handle_drawing_selection_press(event)) return true;
  if (drawing_tools_->handle_scene_mouse(event)) return true;
  if (drawings_->handle_draft_scene_mouse(event)) return true;
  // The hover cursor is refreshed only by moves that no handler took.
  if (event->type() == QEvent::GraphicsSceneMouseMove) drawings_->refresh_fib_rr_hover_cursor(scene_pos);
  return false;
}

void NativeChartView::_on_mouse_clicked(plot::MouseClickEvent* event) {
  if (disposed_ || !event) return;
  // The other half of the replay pick: the viewport handler lets the left press through so that it
  // can become this click, which is accepted before any selection or tool sees it.
  if (replay_.selecting() && event->button() == Qt::LeftButton) {
    replay_.choose_start(event->scenePos());
    event->accept();
    return;
  }
  scene_.plot()->setFocus();
  if (drawings_->handle_drawing_selection_click(*event) || drawing_tools_->handle_click(*event)) event->accept();
}

bool NativeChartView::eventFilter(QObject* watched, QEvent* event) {
  // After disposal only the base filter runs, so the scene and the helpers are no longer touched.
  if (disposed_) return QWidget::eventFilter(watched, event);
  const bool chart_surface =
      watched == this || watched == scene_.plot() || watched == scene_.plot()->viewport();
  if (chart_surface && event->type() == QEvent::ContextMenu) {
    // No context menu ever opens; on the viewport a right click on the price axis asks for an alert.
    if (watched == scene_.plot()->viewport())
      price_alerts_.request_add_at(scene_.plot()->mapToScene(static_cast<QContextMenuEvent*>(event)->pos()));
    return true;
  }
  if (chart_surface && event->type() == QEvent::KeyPress && handle_key_press(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == scene_.plot()->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
        if (handle_viewport_mouse(static_cast<QMouseEvent*>(event))) return true;
        break;
      case QEvent::Leave:
        // The crosshair is hidden, but the leave event is not consumed.
        _hide_local_crosshair();
        break;
      default:
        break;
    }
  }
  if (watched == scene_.plot()->scene()) {
    switch (event->type()) {
      case QEvent::GraphicsSceneContextMenu:
        price_alerts_.request_add_at(static_cast<QGraphicsSceneContextMenuEvent*>(event)->scenePos());
        return true;
      case QEvent::GraphicsSceneMousePress:
      case QEvent::GraphicsSceneMouseMove:
      case QEvent::GraphicsSceneMouseRelease:
        if (handle_scene_mouse(static_cast<QGraphicsSceneMouseEvent*>(event))) return true;
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vantrel::charting
