#pragma once
// The per-slot job queues of the window's chart loading: the chart-body
// attach queue (first in, first out) and, without a load coordinator, the
// chart-init queue (newest first), each with the newest job requested per
// slot and the jobs being carried out. Also the rules of the init path's
// time-out, live retry and status lines. Pure: no widgets, no timers.
#include <QtGlobal>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr int CHART_INIT_TIMEOUT_MS = 12000;
inline constexpr int CHART_INIT_SEED_BARS = 300;
inline constexpr int LIVE_RETRY_BASE_DELAY_MS = 1200;
inline constexpr int LIVE_RETRY_MAX_DELAY_MS = 6000;
inline constexpr int LIVE_RETRY_MAX_ATTEMPTS = 8;
inline constexpr const char* CHART_INIT_TIMEOUT_TEXT = "Timed out waiting for the initial chart snapshot.";

struct SlotJob {
  qint64 seq = 0;
  int idx = 0;
  qint64 workspace_generation = 0;
  qint64 panel_id = 0;
  bool reset_view = true;
  bool clear_existing = true;
  std::string reason = "load";
  // The init path's: the panel's stream id, and once active its pair.
  std::string chart_id;
  std::string full_symbol;
  std::string timeframe;
};

// What the window's identity check of delayed jobs reads.
Json slot_job_identity(const SlotJob& job);

class SlotJobQueue {
 public:
  // Keeps the newest job of its slot, replacing an earlier one.
  void set_pending(const SlotJob& job) { pending_[job.idx] = job; }
  std::optional<SlotJob> take_pending(int slot);
  bool has_pending(int slot) const { return pending_.count(slot) != 0; }
  const SlotJob* pending(int slot) const;
  // Appends the slot unless it is active or already queued.
  void enqueue_back(int slot);
  // Moves the slot to the front unless it is active.
  void move_to_front(int slot);
  void remove_queued(int slot);
  std::optional<int> take_front();
  bool queued(int slot) const;

  void set_active(const SlotJob& job) { active_[job.idx] = job; }
  const SlotJob* active(int slot) const;
  SlotJob* active(int slot);
  void drop_active(int slot) { active_.erase(slot); }
  std::size_t active_count() const { return active_.size(); }
  const std::map<int, SlotJob>& active_jobs() const { return active_; }

  // Queued, pending or active.
  bool busy(int slot) const { return queued(slot) || has_pending(slot) || active(slot) != nullptr; }
  qint64 next_sequence() { return ++sequence_; }
  qint64 sequence() const { return sequence_; }
  const std::deque<int>& queue() const { return queue_; }

 private:
  std::deque<int> queue_;
  std::map<int, SlotJob> pending_;
  std::map<int, SlotJob> active_;
  qint64 sequence_ = 0;
};

namespace chart_init {

// The wait before live retry `attempt` (1-based): base x attempt, capped.
// The base is at least 250 ms and the cap at least the base.
int live_retry_delay_ms(int attempt, int base_ms = LIVE_RETRY_BASE_DELAY_MS,
                        int max_ms = LIVE_RETRY_MAX_DELAY_MS);
// "<message> | retrying <attempt>/<max>", "live unavailable" for an empty message.
std::string live_retry_status(std::string_view message, int attempt, int max_attempts);
// "history load failed", with the first 160 characters of the trimmed error.
std::string history_load_failed_status(std::string_view error);
// The first-snapshot size of the init path: at most 300 (300 for a setting
// of 0 or less), never below 60.
int seed_size(int initial_chart_load_setting);
// A time-out is at least one second.
int init_timeout_ms(int configured);
// Whether a panel's reload in progress already targets the chart asked for:
// symbols compared without their exchange prefix, case-insensitively.
bool same_reload_target(std::string_view target_symbol, std::string_view target_timeframe,
                        std::string_view panel_symbol, std::string_view panel_timeframe);

}  // namespace chart_init

}  // namespace vantrel
