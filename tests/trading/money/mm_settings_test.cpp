/*
 * Feeds stored settings text to money_management_payload_from_text and checks the flat payload
 * that comes out. Values from nested groups such as risk and defaults become single top-level
 * keys, and one that is missing or unreadable gets its own default without disturbing its
 * neighbours. Apart from the raw texts of the first test, records go through payload_of, so they
 * too are read from text.
 */
#include "trading/money/mm_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace mm_settings_test {

Json payload_of(const Json& record) { return money_management_payload_from_text(dump_compact(record)); }

TEST(MoneyManagementSettings, NothingStoredGivesTheDefaults) {
  // Empty, blank, broken and non-object texts give the same checked values as {}, so a caller
  // needs no separate path for them.
  for (const std::string& text : {std::string(), std::string("  "), std::string("{not json"), std::string("[1,2]"),
                                  std::string("\"fixed\""), std::string("{}")}) {
    SCOPED_TRACE(text);
    const Json p = money_management_payload_from_text(text);
    EXPECT_EQ(p["risk_mode"], "fixed");
    EXPECT_EQ(p["risk_value"], 0.0);
    EXPECT_EQ(p["boost_pct"], 0.0);
    EXPECT_EQ(p["lot_risk"], 0.0);
    EXPECT_EQ(p["min_lot_loss_cap_pct"], 50.0);
    EXPECT_EQ(p["lot_002_upgrade_cap_pct"], 50.0);
    EXPECT_EQ(p["trail_enabled"], false);
    EXPECT_EQ(p["trail_value"], 0.0);
    EXPECT_EQ(p["default_tp_enabled"], false);
    EXPECT_EQ(p["default_tp_value"], 0.0);
    EXPECT_EQ(p["auto_rr_enabled"], true);
    EXPECT_EQ(p["auto_rr_candles"], 3);
    EXPECT_EQ(p["auto_rr_remove_after_close"], true);
    EXPECT_EQ(p["auto_exit_enabled"], false);
    EXPECT_EQ(p["auto_exit_round_mode"], "round_high");
    EXPECT_EQ(p["auto_exit_rows"], Json::array());
  }
}

TEST(MoneyManagementSettings, OnlyTheChosenModesRowIsRead) {
  const Json risk = {{"fixed", {{"value", 25}, {"boost", 5}, {"lot_risk", 1.5}}},
                     {"percent", {{"value", "1.5"}, {"boost", 2}, {"lot_risk", 0.7}}}};
  // The mode is trimmed and lower-cased before its row is picked, and the text "1.5" becomes a
  // number. An unknown mode falls back to fixed together with that row: 25 and 5, not the percent
  // figures.
  const Json percent = payload_of({{"risk_mode", "  PerCent "}, {"risk", risk}});
  EXPECT_EQ(percent["risk_mode"], "percent");
  EXPECT_EQ(percent["risk_value"], 1.5);
  EXPECT_EQ(percent["boost_pct"], 2.0);
  EXPECT_EQ(percent["lot_risk"], 0.7);
  const Json other = payload_of({{"risk_mode", "martingale"}, {"risk", risk}});
  EXPECT_EQ(other["risk_mode"], "fixed");
  EXPECT_EQ(other["risk_value"], 25.0);
  EXPECT_EQ(other["boost_pct"], 5.0);
  // A row that is not an object counts as empty; the others stay.
  const Json broken = payload_of({{"risk", {{"fixed", "25"}}}, {"defaults", {{"default_tp", {{"enabled", true}}}}}});
  EXPECT_EQ(broken["risk_value"], 0.0);
  EXPECT_EQ(broken["default_tp_enabled"], true);
}

TEST(MoneyManagementSettings, EachKeyFallsBackOnItsOwn) {
  // A cap of 0 is a real setting and stays 0, while the unreadable "many" gives 50. The flag 1
  // reads as true, "2" as 2.0 and 7.9 candles as 7. The auto-exit entry is switched on and has a
  // row, yet the payload reports it off with no rows.
  const Json p = payload_of({{"risk", {{"fixed", {{"value", "x"}, {"boost", 3}}}}},
                             {"risk_controls", {{"min_lot_loss_cap_pct", 0}, {"lot_002_upgrade_cap_pct", "many"}}},
                             {"defaults",
                              {{"risk_free", {{"enabled", true}, {"value", 1.5}}},
                               {"default_tp", {{"enabled", 1}, {"value", "2"}}},
                               {"auto_rr", {{"enabled", false}, {"candles", 7.9}}}}},
                             {"auto_exit", {{"enabled", true}, {"rows", {{{"r", 1}, {"pct", 50}}}}}}});
  EXPECT_EQ(p["risk_value"], 0.0);
  EXPECT_EQ(p["boost_pct"], 3.0);
  EXPECT_EQ(p["min_lot_loss_cap_pct"], 0.0);
  EXPECT_EQ(p["lot_002_upgrade_cap_pct"], 50.0);
  EXPECT_EQ(p["trail_enabled"], true);
  EXPECT_EQ(p["trail_value"], 1.5);
  EXPECT_EQ(p["default_tp_enabled"], true);
  EXPECT_EQ(p["default_tp_value"], 2.0);
  EXPECT_EQ(p["auto_rr_enabled"], false);
  EXPECT_EQ(p["auto_rr_candles"], 7);
  EXPECT_EQ(p["auto_exit_enabled"], false);
  EXPECT_EQ(p["auto_exit_rows"], Json::array());

  // A trail entry of its own wins over the older risk-free one; an empty one does not.
  const Json both = payload_of({{"defaults",
                                 {{"trail", {{"enabled", false}, {"value", 0.5}}},
                                  {"risk_free", {{"enabled", true}, {"value", 1.5}}}}}});
  EXPECT_EQ(both["trail_enabled"], false);
  EXPECT_EQ(both["trail_value"], 0.5);
  const Json empty_trail =
      payload_of({{"defaults", {{"trail", Json::object()}, {"risk_free", {{"enabled", true}, {"value", 1}}}}}});
  EXPECT_EQ(empty_trail["trail_value"], 1.0);
}

TEST(MoneyManagementSettings, CandlesAreAtLeastOne) {
  // Zero and negative part ways here: 0 counts as not set and gives the default 3, while -4 is
  // raised to the minimum 1. Fractions are cut, not rounded.
  const struct {
    Json candles;
    long long expected;
  } cases[] = {{Json(0), 3}, {Json(-4), 1}, {Json(7.9), 7}, {Json("5"), 5}, {Json("x"), 3}, {Json(), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candles.dump());
    Json auto_rr = Json::object();
    // For the null case the key is left out altogether, so it covers a missing entry and not a
    // stored null.
    if (!c.candles.is_null()) auto_rr["candles"] = c.candles;
    EXPECT_EQ(payload_of({{"defaults", {{"auto_rr", auto_rr}}}})["auto_rr_candles"], c.expected);
  }
}

}  // namespace mm_settings_test
}  // namespace vantrel
