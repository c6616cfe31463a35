#pragma once
// What a delayed per-panel job is checked against before it runs: the
// generation of the workspace it was queued in and the identity of its
// panel. A job queued for a workspace or a panel that has gone since is
// dropped. GUI thread only.
#include <QtGlobal>

#include <vector>

#include "core/json.h"

namespace vantrel {

class ChartPanel;

class PanelJobs {
 public:
  // The workspace's panels in slot order, read on every call.
  explicit PanelJobs(const std::vector<ChartPanel*>& panels) : panels_(panels) {}

  qint64 generation() const { return generation_; }
  // A workspace is torn down: its jobs are stale from now on.
  void next_generation() { ++generation_; }
  // The panel's own number, given on first ask and kept on the panel.
  qint64 panel_identity(ChartPanel& panel);
  // {slot, workspace_generation, panel_id} of a job for the slot now.
  Json job_for(int slot);
  // A generation or panel id of 0 matches any.
  bool job_matches_panel(const Json& job, int slot) const;

 private:
  const std::vector<ChartPanel*>& panels_;
  qint64 generation_ = 0;
  qint64 identity_counter_ = 0;
};

}  // namespace vantrel
