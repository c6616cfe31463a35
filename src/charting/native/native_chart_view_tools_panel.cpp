// The chart's tool modes: the switch of tool modes the tools panel asks
// for, the middle-button pointer/crosshair toggle and the chart's keyboard
// shortcuts.
#include <QShortcut>
#include <QToolButton>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/tool_modes.h"
#include "core/result.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

// --- Panel ------------------------------------------------------------------

void NativeChartView::build_tools_panel() {
  tools_panel_.build([this](const QString& mode) { set_tool_mode(mode); });
  magnet_.configure_button(tools_panel_.action_button("magnet"));
}

// --- Modes ------------------------------------------------------------------

void NativeChartView::set_tool_mode(const QString& mode) {
  // The normalized id is what gets stored and shown, so the comparisons with "cursor" and
  // "pointer" further down never see the caller's raw spelling.
  const QString next = to_qstring(normalize_tool_mode(to_std(mode)));
  // The mode is stored before the steps below because freehand_draw_only_mode_active and
  // _set_vertical_pan_enabled both read tool_mode_; set later, they would decide for the mode
  // being left.
  tool_mode_ = next;
  tools_panel_.show_mode(next);
  if (next != "cursor") _hide_local_crosshair();
  if (freehand_draw_only_mode_active() && !drawings_->selected_drawing_id().empty()) {
    // Strokes select nothing, so a selection would only get in their way.
    drawings_->clear_selected_drawing(true);
  }
  if (next == "pointer") _refresh_pointer_hover_state();
  // The unlock flag is passed back unchanged. The call is made for its other effect: it works out
  // again which axes the mouse may drag, and that depends on the new mode.
  _set_vertical_pan_enabled(vertical_pan_unlocked_);
}

bool NativeChartView::freehand_draw_only_mode_active() const {
  return is_freehand_draw_only_mode(to_std(tool_mode_));
}

void NativeChartView::_focus_chart_surface() {
  // The viewport is asked last, after the view and the plot that contain it. The chart shortcuts
  // need focus on the view or one of its children.
  for (QWidget* w :
       {static_cast<QWidget*>(this), static_cast<QWidget*>(scene_.plot()), scene_.plot()->viewport()})
    w->setFocus(Qt::MouseFocusReason);
}

void NativeChartView::_toggle_pointer_cursor_mode() {
  // From a drawing tool the toggle lands on "cursor", as does "pointer"; only "cursor" itself
  // leads to "pointer".
  set_tool_mode(tool_mode_ != "cursor" ? "cursor" : "pointer");
  _show_cursor_immediately();
  _focus_chart_surface();
}

// --- Shortcuts --------------------------------------------------------------

void NativeChartView::_install_chart_shortcuts() {
  const auto add = [this](const char* sequence, auto slot) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
    // This context lets a key fire while the view or a child widget has focus, so the same keys
    // stay free for other widgets in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, slot);
    chart_shortcuts_.push_back(shortcut);
  };
  add("Ctrl+Z", [this] { _request_undo_shortcut(); });
  add("Ctrl+Y", [this] { _request_redo_shortcut(); });
  add("Ctrl+Shift+Z", [this] { _request_redo_shortcut(); });
  add("Ctrl+C", [this] { drawings_->copy_selected_shape_to_clipboard(); });
  add("Ctrl+V", [this] { drawings_->paste_shape_from_clipboard(); });
  add("Delete", [this] { _request_delete_selected_shape_shortcut(); });
  // Both characters of a key are bound, since on common layouts "+" is "=" with Shift and "_" is
  // "-" with Shift; zooming then works with or without Shift.
  for (const char* in : {"+", "="}) add(in, [this] { viewport_.keyboard_zoom(true); });
  for (const char* out : {"-", "_"}) add(out, [this] { viewport_.keyboard_zoom(false); });
}

void NativeChartView::_request_undo_shortcut() {
  _focus_chart_surface();
  drawings_->drawing_history().undo();
}

void NativeChartView::_request_redo_shortcut() {
  _focus_chart_surface();
  drawings_->drawing_history().redo();
}

void NativeChartView::_request_delete_selected_shape_shortcut() {
  _focus_chart_surface();
  drawings_->delete_selected_shape();
}

void NativeChartView::sync_tool_action_states() {
  const bool magnet_on = magnet_.enabled();
  for (const auto& [key, button] : tools_panel_.action_buttons()) {
    // Buttons other than the magnet act on a selected drawing, so they are enabled exactly while
    // one is selected.
    if (key != "magnet") {
      button->setEnabled(!drawings_->selected_drawing_id().empty());
      continue;
    }
    // setChecked would emit toggled when the state differs, and a plain sync would then look like
    // a user's click. The blocker lasts for this pass of the loop.
    const QSignalBlocker block(button);
    button->setEnabled(true);
    button->setChecked(magnet_on);
    button->setToolTip(QString("Magnet %1 (%2) | Click: Off / Soft / Hard")
                           .arg(magnet_on ? "On" : "Off", magnet_.mode_label()));
  }
  magnet_.sync_menu();
}

// A magnet change can move what is already on screen, so an open draft is drawn again and the
// crosshair or hover state is refreshed for the current mode. The buttons are synced last,
// whatever the mode.
void NativeChartView::_on_magnet_changed(bool toggled) {
  if (drawings_->has_drawing_draft()) drawings_->render_draft_preview();
  if (tool_mode_ == "cursor") _show_cursor_immediately();
  if (toggled && tool_mode_ == "pointer") {
    _refresh_pointer_hover_state();
    _hide_local_crosshair();
  }
  sync_tool_action_states();
}

}  // namespace vantrel::charting
