#pragma once
// Where incoming bars go in the stored series: the cheap tail changes (the
// forming bar replaced, new bars appended, recent bars corrected in place)
// and the cases that need a full merge. Plans look only at the recent end of
// the series, so a live tick costs the same at any history length.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "charting/native/models.h"

namespace vantrel::charting {

struct SetCandlesStatePlan {
  std::size_t input_count = 0;
  std::size_t parsed_count = 0;
  qint64 first_time = 0;
  qint64 last_time = 0;
  // During replay: the replay index limited to the last parsed index.
  std::optional<long long> replay_current_index;
};
SetCandlesStatePlan set_candles_state_plan(std::span<const Candle> candles, std::size_t input_count,
                                           bool replay_active, std::optional<long long> replay_current_index);

struct SingleCandleStoragePlan {
  // "skip", "replace_tail", "append", "replace_existing" or "insert".
  std::string action;
  std::size_t index = 0;  // where the candle goes
};
SingleCandleStoragePlan single_candle_storage_plan(std::span<const qint64> timestamps,
                                                   const std::optional<Candle>& candle);

struct LiveTailRoutePlan {
  std::string action;  // "skip", "batch" or "parse_live_tail"
};
// `bar_count`: the bars given.
LiveTailRoutePlan live_tail_route_plan(std::size_t bar_count, const std::string& update_mode,
                                       bool replay_active, std::size_t existing_count);

struct LiveTailStoragePlan {
  std::string action;  // "skip", "fallback" or "apply"
  std::vector<std::pair<std::size_t, Candle>> replacements;
  std::vector<Candle> appends;
  bool appended = false;
};
// The incoming candles, last one per time, against the last max(32, k + 4)
// stored bars: replaced there, appended after the newest, "fallback" for
// anything older.
LiveTailStoragePlan live_tail_storage_plan(const CandleSeries& stored, std::span<const Candle> parsed);

// Whether the bars older than the tail time change a stored closed bar.
bool historical_candle_render_changed(const CandleSeries& stored, std::span<const Candle> parsed,
                                      qint64 live_tail_time);

}  // namespace vantrel::charting
