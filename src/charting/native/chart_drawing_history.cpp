// Steps are shared between the two stacks and never copied, so a change
// costs at most its two entries.
#include "charting/native/chart_drawing_history.h"

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "core/value_rules.h"

namespace vantrel::charting {

void ChartDrawingHistory::clear() {
  stacks_.undo.clear();
  stacks_.redo.clear();
}

SharedDrawingsHistoryEntry ChartDrawingHistory::make_entry() const {
  // The front of the undo stack is the newest step, so its after state is what the editor last
  // recorded. With an empty stack there is nothing to share and a null entry is passed.
  const SharedDrawingsHistoryEntry latest = stacks_.undo.empty() ? nullptr : stacks_.undo.front()->after;
  const std::string& selected = editor_.selected_drawing_id();
  // No selection is stored as a JSON null, which apply turns back into an empty id.
  return share_drawings_history_entry(editor_.drawings_payload(), selected.empty() ? Json() : Json(selected),
                                      latest);
}

void ChartDrawingHistory::record(const Json& op, SharedDrawingsHistoryEntry before,
                                 SharedDrawingsHistoryEntry after, const Json& meta) {
  // Restoring a state can change drawings; recorded, those changes would become new steps in the
  // middle of an undo or redo.
  if (applying_) return;
  const DrawingsHistoryStep* latest = stacks_.undo.empty() ? nullptr : stacks_.undo.front().get();
  SharedDrawingsHistoryStep step =
      plan_drawings_history_step(op, std::move(before), std::move(after), meta, latest);
  record_drawings_history_step(stacks_, std::move(step), limit_);
}

bool ChartDrawingHistory::undo() {
  // The local pointer shares ownership, so the step stays alive while its state is put back,
  // whatever happens to the stacks.
  const SharedDrawingsHistoryStep step = step_drawings_history(stacks_, true, limit_);
  return step && apply(*step->before);
}

bool ChartDrawingHistory::redo() {
  const SharedDrawingsHistoryStep step = step_drawings_history(stacks_, false, limit_);
  return step && apply(*step->after);
}

std::string ChartDrawingHistory::last_op() const {
  return stacks_.undo.empty() ? std::string() : stacks_.undo.front()->op;
}

bool ChartDrawingHistory::apply(const Json& entry) {
  const Json& payload = record_field(entry, "payload");
  if (!payload.is_object()) return false;
  const Json& selected = record_field(entry, "selected_id");
  applying_ = true;
  restore_(payload, selected.is_null() ? std::string() : trim(to_text(selected)));
  applying_ = false;
  // Emitted after the flag drops, so listeners already see applying() as false.
  editor_.emit_drawings_state();
  return true;
}

}  // namespace vantrel::charting
