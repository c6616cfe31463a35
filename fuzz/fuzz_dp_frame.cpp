// Frames of the data proxy's live and history sockets: the decoder of every
// form, then what the feed does next with what it gives (history rows,
// tail merges, the stale rule, epoch readers).
#include "feeds/dp_chart_feed_frames.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_dp_frame) {
  using namespace vantrel;
  const std::string_view bytes = fuzz::text_of(data, size);
  // The first byte chooses a text or a binary frame.
  const bool binary = size == 0 || (data[0] & 1) != 0;
  const DecodedFrame frame = decode_ws_frame(size > 0 ? bytes.substr(1) : bytes, binary);
  fuzz::check(frame.payload.is_object());
  fuzz::check(!frame.over_limit || frame.payload.empty());
  const Json history = expand_history_payload(frame.payload);
  fuzz::check(history.is_object());
  Json bars = frame.payload.value("bars", Json::array());
  if (const auto payload = frame.payload.find("payload");
      payload != frame.payload.end() && payload->is_object())
    bars = payload->value("bars", bars);
  const Json merged = merge_live_bars_by_time(bars, history.value("bars", Json::array()), 0);
  fuzz::check(merged.is_array() && merged.size() <= 11);
  qint64 previous = 0;
  for (const auto& bar : merged) {
    const qint64 key = bar_identity_key_for_merge(bar);
    fuzz::check(key > previous);
    previous = key;
    for (auto field : LIVE_ORDER_FIELDS) (void)live_order_microseconds(bar, field);
    (void)broker_bucket_open_ts(key, "W1");
  }
  for (auto it = frame.payload.begin(); it != frame.payload.end(); ++it) (void)utc_seconds_from_value(*it);
  return 0;
}
