// The chart view's drawings history: recording a change, undo and redo, and
// putting a recorded state back. Steps are shared between the two stacks and
// never copied, so a change costs at most its two entries.
#include "application/drawings/payloads.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_history.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::charting {

void NativeChartView::clear_drawings_history() {
  drawings_history_.undo.clear();
  drawings_history_.redo.clear();
}

// The latest step's after entry is taken again when nothing changed since,
// which is the usual case: one edit follows another.
SharedDrawingsHistoryEntry NativeChartView::_make_drawings_history_entry() const {
  const SharedDrawingsHistoryEntry latest =
      drawings_history_.undo.empty() ? nullptr : drawings_history_.undo.front()->after;
  return share_drawings_history_entry(
      drawings_payload_, selected_drawing_id_.empty() ? Json() : Json(selected_drawing_id_), latest);
}

void NativeChartView::_record_drawings_action(const Json& op, SharedDrawingsHistoryEntry before_entry,
                                              SharedDrawingsHistoryEntry after_entry, const Json& meta) {
  if (drawings_muted_ || drawings_history_applying_) return;
  const DrawingsHistoryStep* latest =
      drawings_history_.undo.empty() ? nullptr : drawings_history_.undo.front().get();
  SharedDrawingsHistoryStep step =
      plan_drawings_history_step(op, std::move(before_entry), std::move(after_entry), meta, latest);
  record_drawings_history_step(drawings_history_, std::move(step), drawings_history_limit_);
}

bool NativeChartView::_undo_drawings_history() {
  const SharedDrawingsHistoryStep step =
      step_drawings_history(drawings_history_, true, drawings_history_limit_);
  return step && _apply_drawings_history_entry(*step->before);
}

bool NativeChartView::_redo_drawings_history() {
  const SharedDrawingsHistoryStep step =
      step_drawings_history(drawings_history_, false, drawings_history_limit_);
  return step && _apply_drawings_history_entry(*step->after);
}

bool NativeChartView::_apply_drawings_history_entry(const Json& entry) {
  const Json& payload = record_field(entry, "payload");
  if (!payload.is_object()) return false;
  const Json& selected = record_field(entry, "selected_id");
  drawings_history_applying_ = true;
  drawings_muted_ = true;
  drawings_payload_ = payload;
  selected_drawing_id_ = selected.is_null() ? std::string() : trim(to_text(selected));
  // Item callbacks fired by the rebuild neither record nor emit.
  capture("chart view: history render", [&] { _render_drawings(); });
  drawings_history_applying_ = false;
  drawings_muted_ = false;
  emit_drawings_state();
  return true;
}

bool NativeChartView::_values_equivalent(const Json& left, const Json& right) const {
  return values_equivalent(left, right, price_min_move_, plot_bar_step_);
}

}  // namespace vantrel::charting
