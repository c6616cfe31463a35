// The view's side of copy and paste: the selected drawing goes to the
// clipboard, and a pasted one is a new drawing with an id of this chart.
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_geometry.h"

namespace vantrel::charting {

bool ChartDrawingEditor::_is_copyable_shape(const Json& shape) const {
  return is_copyable_drawing_shape(shape);
}

Json ChartDrawingEditor::_clone_shape_with_offsets(const Json& shape, long long time_shift,
                                                   double price_shift) const {
  return clone_shape_with_offsets(normalize_shape(shape), _generate_shape_id(), view_.panel_id(), time_shift,
                                  price_shift);
}

bool ChartDrawingEditor::copy_selected_shape_to_clipboard() {
  const Json* shape = shape_by_id(selected_drawing_id_);
  return shape && clipboard_.copy(*shape);
}

bool ChartDrawingEditor::paste_shape_from_clipboard() {
  const std::optional<Json> source = clipboard_.paste_source();
  if (!source) return false;
  const auto [time_shift, price_shift] = clipboard_.offsets();
  _append_shape(_clone_shape_with_offsets(*source, time_shift, price_shift), true);
  return true;
}

}  // namespace vantrel::charting
