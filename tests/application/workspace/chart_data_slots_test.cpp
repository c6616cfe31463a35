/*
 * Checks two steps that chart data passes through: deciding whether a reply or error from the
 * local meta feed still belongs to the current epoch and selected account, and stamping the live
 * bars at the end of a series. The currency tests combine a payload or error text with a gate
 * state and a parsed account selection. The stamping test feeds bars around a fixed now and checks
 * which are kept, confirmed or dropped.
 */
#include <gtest/gtest.h>

#include "application/workspace/chart_data_slots.h"
#include "trading/account_selection.h"

namespace vantrel {
namespace chart_data_slots_test {

// Both arguments are Json rather than integers so that rows can pass null or "seven" as a broken
// identity.
Json identity(Json epoch, Json account) {
  return {{LOCAL_META_RUNTIME_EPOCH_FIELD, std::move(epoch)},
          {LOCAL_META_ACCOUNT_ID_FIELD, std::move(account)}};
}

// A payload without identity fields is current whatever the gate says. Once a field is present,
// even as null, the gate must be open and both epoch and account must match. Epoch 0 is refused
// even when the gate holds 0 too.
TEST(LocalMetaCurrency, PayloadTable) {
  const SelectedTradeAccount local12 = parse_selected_trade_account_state("darid-izor:local:12");
  const SelectedTradeAccount data_only = parse_selected_trade_account_state("vantrel:data-only");
  const LocalMetaGateState open7{true, 7};
  const LocalMetaGateState closed7{false, 7};
  // One bar from epoch 6 makes the whole reply stale, although the other bar matches.
  Json stale_bar_reply = {{"request_id", "r"}, {"bars", Json::array({identity(7, 12), identity(6, 12)})}};
  // The reply itself carries no identity, so its bars are checked; the bar without one does not
  // spoil the match of the other.
  Json bars_only_reply = {{"request_id", "r"}, {"bars", Json::array({identity(7, 12), {{"time", 1}}})}};
  struct Case {
    const char* name;
    Json payload;
    LocalMetaGateState gate;
    const SelectedTradeAccount* selected;
    bool current;
  };
  const Case cases[] = {
      {"data-server reply", {{"bars", Json::array({{{"time", 1}}})}}, closed7, &local12, true},
      {"data-server list", Json::array({{{"time", 1}}}), closed7, &data_only, true},
      {"not a mapping", "text", closed7, &data_only, true},
      {"current reply", identity(7, 12), open7, &local12, true},
      {"reply checked by its bars", bars_only_reply, open7, &local12, true},
      {"one stale bar", stale_bar_reply, open7, &local12, false},
      {"older epoch", identity(6, 12), open7, &local12, false},
      {"other account", identity(7, 13), open7, &local12, false},
      {"gate closed", identity(7, 12), closed7, &local12, false},
      {"no Darid-Izor selection", identity(7, 12), open7, &data_only, false},
      {"epoch 0", identity(0, 12), {true, 0}, &local12, false},
      {"present but null", identity(nullptr, 12), open7, &local12, false},
      {"not a whole number", identity("seven", 12), open7, &local12, false},
      {"list of bars", Json::array({identity(7, 12), identity(7, 12)}), open7, &local12, true},
      {"snapshot of one identity", Json::array({identity(7, 12)}), open7, &data_only, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_meta_feed_payload_is_current(c.payload, c.gate, *c.selected), c.current) << c.name;
}

// After the prefix comes epoch:account, then a bar and the text. "7:12|" keeps its empty text,
// while "7:12" without the bar gets the fallback text. The numbers must be whole, so "12a" is not
// read as 12. The text is still decoded when the error is not current, and a message without the
// prefix passes unchanged even with the gate closed.
TEST(LocalMetaCurrency, SnapshotErrorDecodingTable) {
  const SelectedTradeAccount local12 = parse_selected_trade_account_state("darid-izor:local:12");
  const std::string prefix = LOCAL_META_SNAPSHOT_ERROR_PREFIX;
  struct Case {
    std::string message;
    LocalMetaGateState gate;
    bool current;
    std::string text;
  };
  const Case cases[] = {
      {prefix + "7:12|Terminal not ready", {true, 7}, true, "Terminal not ready"},
      {prefix + "7:12|Terminal not ready", {true, 8}, false, "Terminal not ready"},
      {prefix + "7:12|", {true, 7}, true, ""},
      {prefix + "7:12", {true, 7}, true, "darid-izor-history-error"},
      {prefix + "7-12|oops", {true, 7}, false, "oops"},
      {prefix + "x:12|", {true, 7}, false, "darid-izor-history-error"},
      {prefix + "7:12a|oops", {true, 7}, false, "oops"},
      {"history request failed", {false, 0}, true, "history request failed"},
      {"", {false, 0}, true, ""},
  };
  for (const Case& c : cases) {
    const DecodedSnapshotError decoded = decode_current_local_meta_snapshot_error(c.message, c.gate, local12);
    EXPECT_EQ(decoded.current, c.current) << c.message;
    EXPECT_EQ(decoded.text, c.text) << c.message;
  }
  // The same text is not current for another selected account.
  EXPECT_FALSE(decode_current_local_meta_snapshot_error(
                   prefix + "7:12|x", {true, 7}, parse_selected_trade_account_state("darid-izor:local:3"))
                   .current);
}

// A flat bar is enough because the stamping checks look at times; time 0 stands for a bar without
// one.
Bar live_bar(qint64 time, double close = 1.0) {
  Bar bar;
  bar.time = time;
  bar.open = bar.high = bar.low = bar.close = close;
  return bar;
}

TEST(LiveTailStamping, MaturityAndThePreviousBar) {
  constexpr qint64 now = 1'700'000'000;
  // Unsorted, one without a time.
  LiveTailStamp out = stamp_live_tail({live_bar(now), live_bar(0), live_bar(now - 120), live_bar(now - 119)},
                                      now - 60, now, 60);
  ASSERT_EQ(out.bars.size(), 3u);
  // The bars come back sorted. This one opened exactly two bar lengths ago and is confirmed; the
  // one at now - 119 is a second short and stays live.
  EXPECT_EQ(out.bars[0].time, now - 120);
  EXPECT_TRUE(out.bars[0].confirmed);
  EXPECT_EQ(out.bars[0].source, "live_recovery");
  EXPECT_FALSE(out.bars[1].confirmed);
  EXPECT_EQ(out.bars[1].source, "live");
  EXPECT_TRUE(out.newest_is_state);
  EXPECT_EQ(out.grace, 120);

  // More than two bar lengths older than the previous live bar: dropped.
  out = stamp_live_tail({live_bar(now - 181)}, now, now, 60);
  EXPECT_TRUE(out.bars.empty());
  out = stamp_live_tail({live_bar(now - 120)}, now, now, 60);
  // 120 seconds behind the previous bar is exactly the limit, so the bar is kept. It is older than
  // that bar, though, and so does not become the state.
  ASSERT_EQ(out.bars.size(), 1u);
  EXPECT_FALSE(out.newest_is_state);

  // A previous bar beyond now plus the grace is forgotten.
  out = stamp_live_tail({live_bar(now - 3600)}, now + 121, now, 60);
  // The previous time is 121 seconds ahead with a grace of 120. Had it still counted, the hour-old
  // bar would have been dropped.
  EXPECT_TRUE(out.forget_previous);
  EXPECT_EQ(out.previous_time, 0);
  ASSERT_EQ(out.bars.size(), 1u);
  EXPECT_TRUE(out.newest_is_state);
  // Two bar lengths would be only 2 seconds here; the grace does not go below 10.
  EXPECT_EQ(stamp_live_tail({live_bar(now)}, now, now, 1).grace, 10);
  EXPECT_TRUE(stamp_live_tail({live_bar(0)}, 0, now, 60).bars.empty());
}

}  // namespace chart_data_slots_test
}  // namespace vantrel
