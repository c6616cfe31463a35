#include "application/workspace/chart_slot_jobs.h"

#include <algorithm>

#include "core/value_rules.h"
#include "domain/symbols.h"

namespace vantrel {

Json slot_job_identity(const SlotJob& job) {
  return {{"slot", job.idx}, {"workspace_generation", job.workspace_generation}, {"panel_id", job.panel_id}};
}

std::optional<SlotJob> SlotJobQueue::take_pending(int slot) {
  const auto it = pending_.find(slot);
  if (it == pending_.end()) return std::nullopt;
  SlotJob job = std::move(it->second);
  pending_.erase(it);
  return job;
}

const SlotJob* SlotJobQueue::pending(int slot) const {
  const auto it = pending_.find(slot);
  return it == pending_.end() ? nullptr : &it->second;
}

bool SlotJobQueue::queued(int slot) const {
  return std::find(queue_.begin(), queue_.end(), slot) != queue_.end();
}

void SlotJobQueue::enqueue_back(int slot) {
  if (active(slot) || queued(slot)) return;
  queue_.push_back(slot);
}

void SlotJobQueue::move_to_front(int slot) {
  remove_queued(slot);
  if (!active(slot)) queue_.push_front(slot);
}

void SlotJobQueue::remove_queued(int slot) {
  queue_.erase(std::remove(queue_.begin(), queue_.end(), slot), queue_.end());
}

std::optional<int> SlotJobQueue::take_front() {
  if (queue_.empty()) return std::nullopt;
  const int slot = queue_.front();
  queue_.pop_front();
  return slot;
}

const SlotJob* SlotJobQueue::active(int slot) const {
  const auto it = active_.find(slot);
  return it == active_.end() ? nullptr : &it->second;
}

SlotJob* SlotJobQueue::active(int slot) {
  const auto it = active_.find(slot);
  return it == active_.end() ? nullptr : &it->second;
}

namespace chart_init {

int live_retry_delay_ms(int attempt, int base_ms, int max_ms) {
  const int base = std::max(250, base_ms);
  const int cap = std::max(base, max_ms);
  const long long wanted = static_cast<long long>(base) * std::max(1, attempt);
  return static_cast<int>(std::min<long long>(cap, wanted));
}

std::string live_retry_status(std::string_view message, int attempt, int max_attempts) {
  std::string text = trim(message);
  if (text.empty()) text = "live unavailable";
  return text + " | retrying " + std::to_string(attempt) + "/" + std::to_string(max_attempts);
}

std::string history_load_failed_status(std::string_view error) {
  const std::string text = trim(error);
  if (text.empty()) return "history load failed";
  return "history load failed: " + left_chars(text, 160);
}

int seed_size(int initial_chart_load_setting) {
  const int setting = initial_chart_load_setting > 0 ? initial_chart_load_setting : CHART_INIT_SEED_BARS;
  return std::max(60, std::min(CHART_INIT_SEED_BARS, setting));
}

int init_timeout_ms(int configured) {
  return std::max(1000, configured);
}

bool same_reload_target(std::string_view target_symbol, std::string_view target_timeframe,
                        std::string_view panel_symbol, std::string_view panel_timeframe) {
  const auto bare = [](std::string_view symbol) { return to_upper(trim(display_symbol_from_full(symbol))); };
  const auto tf = [](std::string_view timeframe) {
    const std::string text = to_upper(trim(timeframe));
    return text.empty() ? std::string("M1") : text;
  };
  const std::string symbol = bare(target_symbol);
  return !symbol.empty() && symbol == bare(panel_symbol) && tf(target_timeframe) == tf(panel_timeframe);
}

}  // namespace chart_init

}  // namespace vantrel
