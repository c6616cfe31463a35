/*
 * Stamps a job with the live generation and panel number, and later compares that stamp with the
 * slot's present state. The number sits in a dynamic property on the panel itself, so another
 * panel put into the same slot fails the check though the slot is unchanged.
 */
#include "ui/workspace/panel_jobs.h"

#include <QVariant>

#include <optional>

#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"

namespace vantrel {

namespace panel_jobs_cpp {

constexpr const char* kIdentity = "_vantrel_panel_identity";

}  // namespace panel_jobs_cpp

qint64 PanelJobs::panel_identity(ChartPanel& panel) {
  using panel_jobs_cpp::kIdentity;
  qint64 identity = panel.property(kIdentity).toLongLong();
  if (identity <= 0) {
    // Counting up first makes 1 the lowest number, which leaves 0 free for a slot without a panel.
    identity = ++identity_counter_;
    panel.setProperty(kIdentity, identity);
  }
  return identity;
}

Json PanelJobs::job_for(int slot) {
  Json job = {{"slot", slot}, {"workspace_generation", generation_}, {"panel_id", 0}};
  if (slot >= 0 && slot < static_cast<int>(panels_.size()) && panels_[static_cast<std::size_t>(slot)])
    job["panel_id"] = panel_identity(*panels_[static_cast<std::size_t>(slot)]);
  return job;
}

bool PanelJobs::job_matches_panel(const Json& job, int slot) const {
  if (!job.is_object()) return false;
  const std::optional<long long> generation = to_whole_int(job.value("workspace_generation", Json(0)));
  const std::optional<long long> panel_id = to_whole_int(job.value("panel_id", Json(0)));
  if (!generation || !panel_id) return false;
  if (*generation != 0 && *generation != generation_) return false;
  if (slot < 0 || slot >= static_cast<int>(panels_.size())) return false;
  ChartPanel* panel = panels_[static_cast<std::size_t>(slot)];
  if (!panel) return false;
  // A panel not yet numbered reads as 0 here, so a job stamped 3 is refused on it.
  if (*panel_id != 0 && *panel_id != panel->property(panel_jobs_cpp::kIdentity).toLongLong()) return false;
  return true;
}

}  // namespace vantrel
