#pragma once
// The drawing editor's undo and redo: the snapshot steps of every recorded
// drawings change (the newest 120), and putting a step's state back. Owned
// by the editor; it reads the editor's payload and selection, and the editor
// puts a state back through the restore it passes in.
#include <cstddef>
#include <functional>
#include <string>

#include "charting/native/policy/drawing_history.h"
#include "core/json.h"

namespace vantrel::charting {

class ChartDrawingEditor;

class ChartDrawingHistory {
 public:
  // Shows a recorded payload with its selected id; nothing it sets off may
  // record or emit.
  using Restore = std::function<void(const Json& payload, const std::string& selected_id)>;
  ChartDrawingHistory(ChartDrawingEditor& editor, Restore restore)
      : editor_(editor), restore_(std::move(restore)) {}
  ChartDrawingHistory(const ChartDrawingHistory&) = delete;
  ChartDrawingHistory& operator=(const ChartDrawingHistory&) = delete;

  // Forgets every undo and redo step.
  void clear();
  // The editor's payload and selection now; the newest step's state is shared
  // when nothing changed since, which is the usual case.
  SharedDrawingsHistoryEntry make_entry() const;
  // A change from one state to another; nothing when it changed nothing,
  // repeats the newest step or comes from a step being put back.
  void record(const Json& op, SharedDrawingsHistoryEntry before, SharedDrawingsHistoryEntry after,
              const Json& meta = Json());
  // Puts the state before (after) the newest step back and emits the
  // payload once; false when there is no step.
  bool undo();
  bool redo();
  // A step's state is being put back.
  bool applying() const { return applying_; }
  std::size_t undo_depth() const { return stacks_.undo.size(); }
  std::size_t redo_depth() const { return stacks_.redo.size(); }
  // The newest undo step's operation; empty when there is none.
  std::string last_op() const;

 private:
  bool apply(const Json& entry);

  ChartDrawingEditor& editor_;
  Restore restore_;
  DrawingsHistoryStacks stacks_;
  int limit_ = 120;
  bool applying_ = false;
};

}  // namespace vantrel::charting
