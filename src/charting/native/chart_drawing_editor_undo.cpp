// The view's side of the drawings history: what a change records, and
// showing a recorded state again.
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_history.h"

namespace vantrel::charting {

void ChartDrawingEditor::_record_drawings_action(const Json& op, SharedDrawingsHistoryEntry before_entry,
                                                 SharedDrawingsHistoryEntry after_entry, const Json& meta) {
  if (drawings_muted_) return;
  history_.record(op, std::move(before_entry), std::move(after_entry), meta);
}

void ChartDrawingEditor::_restore_drawings_state(const Json& payload, const std::string& selected_id) {
  drawings_muted_ = true;
  touch_drawings();
  drawings_payload_ = payload;
  selected_drawing_id_ = selected_id;
  // Item callbacks fired by the rebuild neither record nor emit.
  render_drawings();
  drawings_muted_ = false;
}

bool ChartDrawingEditor::_values_equivalent(const Json& left, const Json& right) const {
  return values_equivalent(left, right, bars_.price_min_move(), bars_.bar_step());
}

}  // namespace vantrel::charting
