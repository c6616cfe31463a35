/*
 * Pins down how a position gets its uid, which part of its state may go into the store, and how
 * the store text is read back. The reader is also given damaged input: what it cannot use is left
 * out, and an object comes back in each case tried. The three tests share no state.
 */
#include "trading/money/mm_position_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace mm_position_state_test {

// The key is trimmed before the colon and ticket are added. An empty or null key gives the prefix
// "ticket", and a ticket that is no number counts as 0, so Json("abc") without a key ends up as
// "ticket:0".
TEST(MmPositionState, UidIsAccountKeyAndTicket) {
  const struct {
    Json key, ticket;
    const char* uid;
  } cases[] = {
      {Json("trade-account:vantrel:demo:1001"), Json(42), "trade-account:vantrel:demo:1001:42"},
      {Json("  trade-account:broker:local:7 "), Json("42"), "trade-account:broker:local:7:42"},
      {Json(), Json(42), "ticket:42"},
      {Json(""), Json(42.0), "ticket:42"},
      {Json(), Json("abc"), "ticket:0"},
      {Json("k"), Json(), "k:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(_mm_position_uid(c.key, c.ticket), c.uid);
  }
  // The text form names the same uid as the JSON form of the same key.
  for (const char* key : {"darid-izor:local:5", " \tdarid-izor:local:5\n", "", "  ", "\xc3\xa9t\xc3\xa9 ",
                          "\xe2\x80\x83k\xe2\x80\x83"}) {
    SCOPED_TRACE(key);
    for (const long long ticket : {7001LL, 0LL, -3LL})
      EXPECT_EQ(_mm_position_uid(std::string_view(key), ticket), _mm_position_uid(Json(key), Json(ticket)));
  }
}

TEST(MmPositionState, PersistableFormDropsVolatileKeysThroughJson) {
  Json state = {{"uid", "ticket:1"},       {"ticket", 1},           {"symbol", "EURUSD"},
                {"auto_rr_pending", true}, {"current_volume", 0.2}, {"last_seen_ms", 5},
                {"last_seen_volume", 0.2}, {"trail_last_attempt_ms", 1}, {"auto_rr_last_attempt_ms", 1},
                {"default_tp_last_attempt_ms", 1}, {"comment", "Vantrel-magic ünï"},
                {"initial_tp", std::numeric_limits<double>::quiet_NaN()}};
  const Json kept = _mm_persistable_position_state(state);
  // The keys come from the production list, so a key added there but not to the state above passes
  // without having been tested.
  for (const char* key : MM_VOLATILE_POSITION_KEYS) EXPECT_FALSE(kept.contains(key)) << key;
  EXPECT_EQ(kept["symbol"], "EURUSD");
  EXPECT_EQ(kept["comment"], "Vantrel-magic ünï");
  EXPECT_TRUE(kept["initial_tp"].is_null());  // a nan reads back as null
  EXPECT_EQ(_mm_persistable_position_state(Json::array({1})), Json::object());
  EXPECT_EQ(_mm_persistable_position_state(Json{{"auto_rr_pending", true}, {"last_seen_ms", 3}}), Json::object());
}

TEST(MmPositionState, StoreTextRoundTripsAndSkipsWhatIsUnreadable) {
  const Json cache = {{"a:1", {{"ticket", 1}, {"symbol", "GER40"}, {"comment", "äß"}}}};
  const std::string text = mm_position_store_text(cache);
  EXPECT_NE(text.find("äß"), std::string::npos);
  EXPECT_EQ(parse_json(text).value_or(Json())["v"], 1);
  EXPECT_EQ(mm_position_store_entries_from_text(text), cache);

  EXPECT_EQ(mm_position_store_entries_from_text("nope"), Json::object());
  EXPECT_EQ(mm_position_store_entries_from_text(R"({"v":1,"positions":[1]})"), Json::object());
  // Of the three entries one survives: a:1 loses its volatile key, a:2 is not an object, and a:3
  // has nothing left once last_seen_ms is dropped.
  const Json mixed = mm_position_store_entries_from_text(
      R"({"v":1,"positions":{"a:1":{"ticket":1,"auto_rr_pending":true},"a:2":7,"a:3":{"last_seen_ms":1}}})");
  EXPECT_EQ(mixed, (Json{{"a:1", {{"ticket", 1}}}}));
}

}  // namespace mm_position_state_test
}  // namespace vantrel
