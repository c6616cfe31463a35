#pragma once
// The time left in the current bar, for the chart panel's "Close: " badge
// and the last-price tag. Driven by the bar times of live packets and, when
// a packet or a control snapshot carries a server or broker clock reading,
// by that trusted clock; without one the wall clock runs shifted by the lag
// of the live packets, eased in over one bar. At a bar close it rolls over
// by itself.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel {

class Clock;

namespace candle_countdown {

// Seconds of a timeframe code ("M1" when blank); 0 when unknown.
qint64 timeframe_seconds(std::string_view timeframe);
// Epoch milliseconds from seconds, milliseconds, microseconds or ISO text.
qint64 coerce_epoch_ms(const Json& value);
// The bar's open (its time, else its UTC open), in milliseconds; 0 when unknown.
qint64 bar_open_ms(const Bar& bar);
// Its UTC close when after the open, else the open plus the period.
qint64 bar_close_ms(const Bar& bar, qint64 open_ms, qint64 period_ms);
bool bar_is_closed(const Bar& bar);
// "04:07" or "01:04:07" (hours not wrapped), with ".250" when asked.
std::string format_remaining(qint64 remaining_ms, bool with_hours, bool with_millis);
// The single shot's delay to the next 100 ms monotonic boundary.
int refresh_delay_ms(qint64 monotonic_ms);
// The display sync offset's bound for a period.
qint64 clamp_display_sync_ms(qint64 value, qint64 period_ms);

}  // namespace candle_countdown

class CandleCloseCountdown {
 public:
  explicit CandleCloseCountdown(const Clock& clock) : clock_(clock) {}

  // Takes the bar as anchor when it can; false when the countdown must clear.
  bool anchor_from_bar(const Bar& bar, qint64 period_s);
  // A control snapshot's clock; true when a running anchor should refresh.
  bool update_clock(const Json& payload);

  struct Reading {
    std::string label;  // "Close: 00:42.500"
    std::string view;   // "00:42"
  };
  // Advances a passed anchor; nothing without an anchor.
  std::optional<Reading> read();

  // Forgets the anchor and the easing; the trusted clock and offset stay.
  void clear();
  bool has_anchor() const { return close_ms_ > 0; }
  bool predicted() const { return predicted_; }
  bool has_trusted_clock() const { return trusted_now_ms_ > 0 && trusted_now_mono_ms_ > 0; }
  std::optional<int> broker_offset_minutes() const { return broker_offset_minutes_; }
  qint64 anchor_open_ms() const { return open_ms_; }
  qint64 display_sync_target_ms() const { return sync_target_ms_; }

  qint64 trusted_now_ms(const Json* payload, qint64 mono_ms);
  qint64 display_now_ms(qint64 mono_ms);

 private:
  qint64 wall_ms() const;
  qint64 mono_ms() const;
  qint64 remember_trusted_now(qint64 epoch_ms, qint64 mono_ms);
  std::optional<int> broker_offset_for(const Json& payload);
  qint64 trusted_now_from_payload(const Json& payload, qint64 mono_ms);
  qint64 display_sync_ms(qint64 mono_ms) const;
  qint64 anchored_now_ms(qint64 mono_ms);

  const Clock& clock_;
  qint64 open_ms_ = 0, close_ms_ = 0, period_ms_ = 0;
  qint64 recv_wall_ms_ = 0, recv_mono_ms_ = 0;
  bool predicted_ = false;
  qint64 trusted_now_ms_ = 0, trusted_now_mono_ms_ = 0;
  std::optional<int> broker_offset_minutes_;
  qint64 sync_start_ms_ = 0, sync_target_ms_ = 0, sync_start_mono_ms_ = 0, sync_duration_ms_ = 0;
};

}  // namespace vantrel
