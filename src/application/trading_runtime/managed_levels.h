#pragma once
// The two automations that move a managed position's levels: the default
// take profit at a multiple of the risk distance, which respects every
// later change of the user, and the trailing stop in whole steps of that
// distance counted from the initial stop loss. Each step reads a position
// state (with its `mm` settings) and the position's row, updates the state
// and names the modify to send, if any. Pure, any thread; none throws.
#include <QtGlobal>

#include <optional>

#include "core/json.h"

namespace vantrel {

// A failed default take-profit modify is sent again no sooner than this.
inline constexpr qint64 DEFAULT_TP_RETRY_MS = 3000;
// Nor a trailing step sooner than this after the last attempt.
inline constexpr qint64 TRAIL_RETRY_MS = 2500;

// The levels one automation sends; an empty level is sent as null.
struct ManagedModify {
  std::optional<double> sl;
  std::optional<double> tp;
};

// A Darid-Izor position: the terminal's row of the confirmed TP adopted as
// the default one, when default TP is on and nothing settled it yet.
// Whether it changed the state.
bool adopt_local_meta_confirmed_default_tp(Json& state, const Json& row);

// What the default take profit of a Darid-Izor position reads of the
// terminal: the terminal's latest row of the ticket (null: not listed yet)
// and the take profit the trade-line materialisation set (0: none).
struct LocalMetaTakeProfitView {
  Json confirmed_row;
  double materialized_tp = 0.0;
};

// Settles the default take profit; a modify to send only on other
// accounts, after which `default_tp_last_attempt_ms` is `now_ms`. A
// Darid-Izor position (`local_meta` set) never sends one.
std::optional<ManagedModify> default_tp_step(Json& state, const Json& row,
                                             const std::optional<LocalMetaTakeProfitView>& local_meta,
                                             qint64 now_ms);
// The sent default take profit was accepted.
void default_tp_sent(Json& state, double tp);

// The next trailing stop to send, with the steps it reaches; on a send
// `trail_last_attempt_ms` is `now_ms`.
struct TrailModify {
  ManagedModify levels;
  long long steps = 0;
};
std::optional<TrailModify> trail_step(Json& state, const Json& row, qint64 now_ms);
// The sent step was accepted.
void trail_sent(Json& state, long long steps, double sl);

}  // namespace vantrel
