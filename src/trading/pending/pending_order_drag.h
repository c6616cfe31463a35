#pragma once
// A stop-loss or take-profit drag of a placed pending order, as the drag
// keys of its meta record it: the live preview while the line is held, the
// queued modify, its success or failure, and the hold that decides on every
// poll whether the line shows the broker's levels or the dragged ones.
// Each function takes a meta and answers a new one; none throws, and a
// level that is not a finite number above 0 counts as none. Any thread.
#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

inline constexpr long long PENDING_DRAG_PREVIEW_HOLD_MS = 1800;
inline constexpr long long PENDING_DRAG_QUEUED_HOLD_MS = 7000;
inline constexpr int PENDING_DRAG_MODIFY_DELAY_MS = 280;
inline constexpr int PENDING_DRAG_REDRAW_DELAY_MS = 35;
inline constexpr long long PENDING_DRAG_SUCCESS_HOLD_MS = 5000;
inline constexpr long long PENDING_DRAG_SUCCESS_ECHO_MS = 300;
inline constexpr long long PENDING_DRAG_FAILURE_ECHO_MS = 800;
inline constexpr int PENDING_DRAG_FAILURE_STATUS_MS = 9000;

inline constexpr const char* PENDING_DRAG_KEYS[] = {
    "drag_token",         "drag_dirty",      "drag_inflight",  "drag_hold_until_ms", "drag_change_sl",
    "drag_change_tp",     "drag_prev_price", "drag_prev_sl",   "drag_prev_tp",       "drag_prev_volume",
    "drag_desired_price", "drag_desired_sl", "drag_desired_tp"};

// Two missing levels match, a missing and a present one do not, two present
// ones unless the price changed enough.
bool _pending_order_drag_values_match(const Json& a, const Json& b);
// A copy without the drag keys.
Json _pending_order_clear_drag_state(const Json& meta);
// The meta with the levels the line must show against the live order's.
Json _pending_order_apply_drag_hold(const Json& meta, const Json& live_price, const Json& live_sl,
                                    const Json& live_tp, long long now_ms);
// The meta while the user still holds its stop-loss or take-profit line.
Json _pending_order_apply_drag_preview(const Json& meta, const Json& desired_price, const Json& desired_sl,
                                       const Json& desired_tp, bool change_sl, bool change_tp,
                                       long long now_ms);

// What a drag asks to send; a null level is left as it is.
struct PendingDragModify {
  std::string client_tag;
  int chart_id = 0;
  std::string symbol;
  std::optional<std::string> account_key;
  Json desired_price;
  Json desired_sl;
  Json desired_tp;
  Json previous_price;
  Json previous_sl;
  Json previous_tp;
};
// The meta queued under `token`, or none when the drag queues nothing (no
// tag, price, chart or symbol, or an echo window still open).
std::optional<Json> pending_order_queued_drag_meta(const Json& meta, const PendingDragModify& drag,
                                                   long long token, long long now_ms);

// What the flush of a queued meta sends; none while it cannot be sent.
struct PendingDragSend {
  long long ticket = 0;
  std::string symbol;
  double price = 0.0;
  std::optional<double> sl;  // none: unchanged
  std::optional<double> tp;
  Json final_sl;  // the levels the order has once the modify succeeds
  Json final_tp;
};
std::optional<PendingDragSend> pending_order_drag_send(const Json& meta);
Json pending_order_drag_succeeded(const Json& meta, const PendingDragSend& sent, long long now_ms);
// The levels before the drag back, the drag state gone.
Json pending_order_drag_failed(const Json& meta, long long now_ms);

}  // namespace vantrel
