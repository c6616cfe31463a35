#pragma once
// Per-position stop-loss and take-profit level traces: every distinct level a
// position had, whether a change moved it in the trade's favour, against it
// or took it away, and whether a snapshot or the user's own modify showed it.
// Positions snapshots and modify results write them; closed-trade history
// rows read them as histogram texts and level lists. The whole set lives in
// one app-state value, parsed once per process and written whole only when a
// level or a pending hold changed. GUI thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class Clock;

inline constexpr const char* STATE_KEY_TRADE_LEVEL_TRACES = "trade_history.level_traces.v1";

namespace trade_level_traces {

inline constexpr int MAX_EVENTS = 128;
// How long a modify's level wins over snapshots that still show the old one.
inline constexpr long long PENDING_HOLD_MS = 7000;
// A modify, a stale live echo and the modify's level again within this gap
// read as the modify alone.
inline constexpr long long ECHO_GAP_MS = 8000;
inline constexpr const char* NO_LEVELS_TOOLTIP = "No recorded levels.";
inline constexpr const char* OLDER_TRADE_TOOLTIP = "Saved histogram is not available for this older trade yet.";

// A finite number above 0, else no level.
std::optional<double> normalize_level(const Json& value);
bool levels_match(std::optional<double> a, std::optional<double> b);
// "set", "same", "better" or "worse"; a side that is not "sell" reads as buy.
std::string change_direction(std::string_view side, std::optional<double> previous,
                             std::optional<double> current);
// Events after the first that moved the level ("better", "worse", "same").
int histogram_change_count(const Json& events);

struct Summary {
  Json events = Json::array();
  std::string text;
  int change_count = 0;
  std::string tooltip = NO_LEVELS_TOOLTIP;
};
// One kind's events normalised, echoes collapsed and directions rebuilt,
// with its marks text, change count and tooltip (times in `zone_id`).
Summary render_summary(const Json& trace, std::string_view kind, std::string_view zone_id);

struct HistogramCell {
  std::string text;
  int change_count = 0;
  std::string tooltip;
};
HistogramCell histogram_cell(const Json* trace, std::string_view kind, int fallback_count,
                             std::string_view zone_id);

}  // namespace trade_level_traces

class TradeLevelTraces {
 public:
  // `zone_id` gives the display zone of the tooltips' times.
  TradeLevelTraces(CandleStore& store, const Clock& clock, std::function<std::string()> zone_id);

  // The traces by account key, then ticket text; loaded and repaired once.
  const std::map<std::string, std::map<std::string, Json>>& load();
  // Re-renders every trace and writes the value whole; false when not stored.
  bool save();

  // The trace, created when missing; null for an empty key or a ticket not above 0.
  Json* ensure_trace(const std::string& account_key, long long ticket, const Json& symbol = Json(),
                     const Json& side = Json(), const Json& open_time = Json(), const Json& open_time_msc = Json());
  const Json* find_trace(const std::string& account_key, long long ticket);

  struct Guard {
    bool track = true;
    std::optional<double> level;
    bool pending_changed = false;
  };
  static Guard live_value_guard(Json& trace, std::string_view kind, std::optional<double> live, long long now_ms);
  // `removed` asks for a removal event when the level is missing.
  bool append_event(Json& trace, std::string_view kind, std::optional<double> level, long long time_ms,
                    std::string_view side, std::string_view source = "live", bool removed = false);
  // Stores the rendered events and summaries of both kinds; whether any changed.
  bool sync_summary(Json& trace);

  // After a successful positions poll or snapshot: whether it saved.
  bool track_from_positions(const std::string& account_key, const Json& positions);
  // Tickets gone from the snapshots: whether any trace was marked.
  bool mark_closed(const std::string& account_key, const Json& closed_tickets);
  // After the account accepted a modify: a null level is left alone, one
  // that is not a positive finite number is recorded as removed.
  // `live_positions` gives side, symbol and open times when the ticket is there.
  void record_modify_result(const std::string& account_key, long long ticket, const Json& sl, const Json& tp,
                            const Json& live_positions);
  // Copies of the history rows with their histogram texts and level lists.
  Json attach_history_traces(const Json& rows, const std::string& account_key);
  // The same on a list the caller gives up: its rows are moved, not copied.
  Json attach_history_traces(Json&& rows, const std::string& account_key);

  // What the history rows read of one account's traces, frozen: any thread
  // may attach from it while this object goes on changing.
  struct HistoryTraces {
    std::string account_key;
    std::string zone_id;
    long long revision = 0;
    std::map<std::string, Json> traces;  // by ticket text
  };
  // The account's traces as of now; the same snapshot while nothing the
  // rows read has changed (a copy is made only after a change).
  std::shared_ptr<const HistoryTraces> history_traces(const std::string& account_key);
  // Whether the snapshot still reads as the traces and zone of now.
  bool current(const HistoryTraces& snapshot);
  static Json attach_history_traces(Json&& rows, const HistoryTraces& snapshot);

  // Store writes so far (what a snapshot without changes must not add to).
  int writes() const { return writes_; }

 private:
  std::string zone() const;
  bool write();

  CandleStore& store_;
  const Clock& clock_;
  std::function<std::string()> zone_id_;
  bool loaded_ = false;
  // The display zone every stored tooltip was rendered in.
  std::string synced_zone_;
  Json other_top_level_ = Json::object();
  std::map<std::string, std::map<std::string, Json>> accounts_;
  int writes_ = 0;
  // Moves with every change of what the history rows read (not with `last_seen_ms`).
  long long revision_ = 0;
  std::shared_ptr<const HistoryTraces> snapshot_;
};

}  // namespace vantrel
