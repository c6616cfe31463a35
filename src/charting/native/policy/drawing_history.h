#pragma once
// Snapshot undo history of a chart's drawings: entries, actions, their
// comparison keys, the record, undo and redo plans, and the tolerant
// comparison that tells whether an edit changed anything.
#include <deque>
#include <memory>
#include <string>

#include "core/json.h"

namespace vantrel::charting {

Json default_drawings_payload();
Json default_drawings_history_entry();

Json make_drawings_history_entry(const Json& payload, const Json& selected_id);
std::string drawings_history_entry_key(const Json& entry);
std::string drawings_history_action_key(const Json& action);
Json make_drawings_history_action(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta = Json(), const Json& fallback_entry = Json());
// The action to record, or null when nothing changed or it was just recorded.
Json plan_drawings_history_record(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta = Json(), const Json& latest_undo_action = Json());
long long drawings_history_stack_limit(const Json& limit);
// Plans are {action, undo_stack, redo_stack} and, for undo and redo, entry.
Json plan_drawings_history_record_stack(const Json& action, const Json& undo_stack, const Json& limit);
Json plan_drawings_history_undo(const Json& undo_stack, const Json& redo_stack, const Json& limit);
Json plan_drawings_history_redo(const Json& undo_stack, const Json& redo_stack, const Json& limit);

// The chart's own stacks: each step is made once and never changed, shared
// when it moves between the stacks, and a step's entries are shared with
// its neighbours when they hold the same state.
using SharedDrawingsHistoryEntry = std::shared_ptr<const Json>;
struct DrawingsHistoryStep {
  std::string op;
  SharedDrawingsHistoryEntry before;
  SharedDrawingsHistoryEntry after;
  Json meta;
  // {op, before, after, meta}
  Json action() const;
};
using SharedDrawingsHistoryStep = std::shared_ptr<const DrawingsHistoryStep>;
struct DrawingsHistoryStacks {
  std::deque<SharedDrawingsHistoryStep> undo;  // most recent first
  std::deque<SharedDrawingsHistoryStep> redo;
};
// The entry of the payload and selection: `reuse` itself when it holds them.
SharedDrawingsHistoryEntry share_drawings_history_entry(const Json& payload, const Json& selected_id,
                                                        const SharedDrawingsHistoryEntry& reuse);
// The step to record, or null when nothing changed or it was just recorded.
SharedDrawingsHistoryStep plan_drawings_history_step(const Json& op, SharedDrawingsHistoryEntry before_entry,
                                                     SharedDrawingsHistoryEntry after_entry, const Json& meta,
                                                     const DrawingsHistoryStep* latest);
// The step goes in front of the undo stack (cut to the limit); redo empties.
void record_drawings_history_step(DrawingsHistoryStacks& stacks, SharedDrawingsHistoryStep step,
                                  const Json& limit);
// Moves the front step across and answers it (its "before" entry is put back
// for undo, "after" for redo), or null when there is none; a malformed front
// step is dropped.
SharedDrawingsHistoryStep step_drawings_history(DrawingsHistoryStacks& stacks, bool undo, const Json& limit);

// Prices (p, p1, p2 and point prices) within a twentieth of the minimum
// move, times within a millisecond, every other number within 1e-9.
bool values_equivalent(const Json& left, const Json& right, const Json& price_min_move = Json(0.01),
                       const Json& plot_bar_step = Json(1.0));

}  // namespace vantrel::charting
