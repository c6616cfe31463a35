/*
 * Checks the rules for leaving or changing an open position: how much a partial close may take,
 * which stop and target a change sends, and how line actions and close errors are read. The volume
 * tests turn symbol information into limits first and pass those to the quantiser, which returns
 * no value when nothing may be closed. In the plan for a change, an absent level means "not asked
 * for" while 0 means "cancel", and the tests keep the two apart throughout.
 */
#include "application/trading_runtime/position_exit_rules.h"

#include <gtest/gtest.h>

namespace vantrel {

namespace {

// Limits as the close reads them from a symbol's information.
PartialCloseLimits limits_of(double minimum, double maximum, double current) {
  return partial_close_limits(Json{{"volume_min", minimum}, {"volume_max", maximum}}, current);
}

}  // namespace

TEST(PositionExitRules, PartialCloseQuantisationKeepsBothPartsWithinTheLimits) {
  struct Case {
    double current, requested, minimum, maximum;
    const char* mode;
    std::optional<double> expected;
  };
  // A null mode lets the volume move to a nearby valid one or grow to the whole position, whereas
  // a named mode gives its own step or nothing. Round low turns 0.125 into 0.12, but 0.25 out of
  // 0.30 would leave 0.05, under the 0.10 minimum, and is refused. Mode names are trimmed and
  // compared without regard to case; the unknown name "something" gives the same 0.20 as no mode.
  const Case cases[] = {
      // A quarter of 0.07 rounds to the nearer step.
      {0.07, 0.0175, 0.01, 100, nullptr, 0.02},
      // Half of the smallest position is the whole position.
      {0.01, 0.005, 0.01, 100, nullptr, 0.01},
      // 0.07 and 0.08 fall below the minimum; 0.20 is nearer than 0.30.
      {0.30, 0.075, 0.10, 100, nullptr, 0.20},
      // Every part of 0.15 would break the minimum for the part closed or left.
      {0.15, 0.075, 0.10, 100, nullptr, 0.15},
      {0.30, 0.15, 0.10, 100, nullptr, 0.15},
      {0.40, 0.10, 0.01, 100, nullptr, 0.10},
      // Above the symbol's maximum nothing closes.
      {2.00, 1.50, 0.01, 1.0, nullptr, std::nullopt},
      {0, 0.1, 0.01, 100, nullptr, std::nullopt},
      {0.1, -1, 0.01, 100, nullptr, std::nullopt},
      // Explicit modes either hit their step or give nothing.
      {0.30, 0.125, 0.01, 100, "round_high", 0.13},
      {0.30, 0.125, 0.01, 100, " Round_Low ", 0.12},
      {0.30, 0.125, 0.01, 100, "exact", std::nullopt},
      {0.30, 0.12, 0.01, 100, "EXACT", 0.12},
      {0.30, 0.25, 0.10, 100, "round_low", std::nullopt},
      {0.30, 0.075, 0.10, 100, "something", 0.20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.requested << " " << (c.mode ? c.mode : "-"));
    // A std::string must not be built from a null pointer, so a missing mode becomes an empty
    // optional first.
    const std::optional<std::string> mode = c.mode ? std::optional<std::string>(c.mode) : std::nullopt;
    const std::optional<double> got = quantize_partial_close_volume(
        c.current, c.requested, limits_of(c.minimum, c.maximum, c.current), mode);
    // Stops here on a mismatch, since the next line reads the expected value whenever a volume
    // came back.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) { EXPECT_DOUBLE_EQ(*got, *c.expected); }
  }
}

TEST(PositionExitRules, CloseLimitsWithoutSymbolInformation) {
  // With no symbol data the minimum falls back to 0.01 and the maximum to the current volume of
  // 0.3.
  const PartialCloseLimits none = partial_close_limits(Json::object(), 0.3);
  EXPECT_DOUBLE_EQ(none.minimum, 0.01);
  EXPECT_DOUBLE_EQ(none.maximum, 0.3);
  // A maximum below the minimum gives way to the current volume.
  const PartialCloseLimits odd = partial_close_limits(Json{{"volume_min", 0.5}, {"volume_max", 0.2}}, 0.3);
  EXPECT_DOUBLE_EQ(odd.minimum, 0.5);
  // The current 0.3 is itself under the minimum of 0.5, so the maximum is raised to 0.5 and the
  // range does not turn upside down.
  EXPECT_DOUBLE_EQ(odd.maximum, 0.5);
  EXPECT_EQ(partial_exit_round_mode_label(std::string("exact")), "Exact Vol");
  EXPECT_EQ(partial_exit_round_mode_label(std::string("round_low")), "Round Low");
  EXPECT_EQ(partial_exit_round_mode_label(std::nullopt), "Round High");
  // The volume is printed with three decimals, so 0.0175 appears as 0.018.
  EXPECT_EQ(partial_exit_invalid_text(0.0175, std::string("exact")),
            "Partial exit volume 0.018 is not valid with Exact Vol. Partial exit cannot be executed.");
}

TEST(PositionExitRules, ModifyPlanAddsTheDefaultTakeProfitOnlyToAStopWithout) {
  const Json settings{{"default_tp_enabled", true}, {"default_tp_value", 2.0}};
  const Json math{{"digits", 5}, {"point", 0.00001}};
  const Json buy{{"ticket", 7}, {"type", 0}, {"price_open", 1.10000}, {"sl", 1.09}};

  // The risk is measured to the new stop, not the old one: 1.10000 - 1.09503 = 0.00497, doubled to
  // 0.00994 and added to the entry. The old stop at 1.09 would have given 1.12.
  const PositionModifyPlan moved = plan_position_modify(buy, 1.09503, std::nullopt, settings, math);
  EXPECT_EQ(moved.send_sl, 1.09503);
  ASSERT_TRUE(moved.send_tp);
  EXPECT_DOUBLE_EQ(*moved.send_tp, 1.10994);  // entry + 2 x risk, at five digits
  EXPECT_EQ(moved.current_sl, 1.09);
  EXPECT_FALSE(moved.current_tp);

  Json with_tp = buy;
  with_tp["tp"] = 1.12;
  // An existing target is neither replaced nor sent again, but the plan still carries 1.12 so that
  // its line can stay on the chart.
  const PositionModifyPlan kept = plan_position_modify(with_tp, 1.095, std::nullopt, settings, math);
  EXPECT_FALSE(kept.send_tp);
  EXPECT_EQ(kept.optimistic_tp, 1.12);

  // A stop exactly at the entry leaves no risk to multiply, so no default target can be derived.
  EXPECT_FALSE(plan_position_modify(buy, 1.1, std::nullopt, settings, math).send_tp);
  EXPECT_FALSE(
      plan_position_modify(buy, 1.095, std::nullopt, Json{{"default_tp_enabled", false}}, math).send_tp);

  // A cancel sends 0 and shows no line for the level.
  const PositionModifyPlan cancel = plan_position_modify(with_tp, 1.09, 0.0, settings, math);
  EXPECT_EQ(cancel.send_tp, 0.0);
  EXPECT_FALSE(cancel.optimistic_tp);
  EXPECT_FALSE(cancel.effective_tp);
  // A cancelled level is written as 0, while a level that was not part of the change is left out
  // of the text.
  EXPECT_EQ(sl_tp_updated_text(7, 1.09, 0.0), "SL/TP updated (ticket=7). SL=1.09 TP=0");
  EXPECT_EQ(sl_tp_updated_text(7, 150.12, std::nullopt), "SL/TP updated (ticket=7). SL=150.12");
}

TEST(PositionExitRules, ChartSnapshotFillsOnlyTheGaps) {
  const Json chart{{"entry", 1.2},  {"side", "sell"}, {"symbol", "gbpusd"},
                   {"volume", 0.4}, {"sl", 1.21},     {"tp", nullptr}};
  // The position's own stop of 1.25 wins over the chart's 1.21, and the chart's null target adds
  // no key. The entry arrives under the name price_open, the side also sets the numeric type, and
  // the symbol is put in upper case.
  const Json filled = fill_position_from_chart(Json{{"ticket", 3}, {"sl", 1.25}}, chart, std::nullopt);
  EXPECT_EQ(filled["price_open"], 1.2);
  EXPECT_EQ(filled["side"], "sell");
  EXPECT_EQ(filled["type"], 1);
  EXPECT_EQ(filled["symbol"], "GBPUSD");
  EXPECT_EQ(filled["sl"], 1.25);
  EXPECT_FALSE(filled.contains("tp"));
  EXPECT_EQ(position_side(filled), "sell");
}

TEST(PositionExitRules, LineActionsAndCloseErrors) {
  struct Case {
    const char* text;
    std::optional<TradeLineActionKind> kind;
    int percent;
  };
  // An empty kind means the text must be refused. Close_25 and close_75 are accepted but close_40
  // is not, so the number is not simply parsed from the name. Spaces and letter case do not
  // matter, and percent stays 0 for the other actions.
  const Case cases[] = {{"close", TradeLineActionKind::close, 0},
                        {" CLOSE_25 ", TradeLineActionKind::close_percent, 25},
                        {"close_75", TradeLineActionKind::close_percent, 75},
                        {"close_40", std::nullopt, 0},
                        {"Rf", TradeLineActionKind::move_to_entry, 0},
                        {"cancel_tp", TradeLineActionKind::cancel_tp, 0},
                        {"cancel_sl", TradeLineActionKind::cancel_sl, 0},
                        {"", std::nullopt, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TradeLineAction> action = parse_trade_line_action(c.text);
    ASSERT_EQ(action.has_value(), c.kind.has_value());
    if (!action) continue;
    EXPECT_EQ(action->kind, *c.kind);
    EXPECT_EQ(action->percent, c.percent);
  }
  EXPECT_TRUE(close_error_means_closed("Position not found"));
  EXPECT_TRUE(close_error_means_closed("ticket 5 NOT FOUND"));
  // "Not found" is not enough by itself: a lost session says nothing about the position, which may
  // still be open.
  EXPECT_FALSE(close_error_means_closed("session not found"));
  EXPECT_FALSE(close_error_means_closed("timeout"));
}

TEST(PositionExitRules, MoveToEntryNeedsThePricePastEntryByAQuarterPoint) {
  // With a point of 0.00001 the threshold is 0.0000025. A gain of 0.0000024 falls short and
  // 0.000003 is enough; for a sell the same distance counts downwards.
  EXPECT_FALSE(price_past_entry("buy", 1.1, 1.1000024, 0.00001));
  EXPECT_TRUE(price_past_entry("buy", 1.1, 1.100003, 0.00001));
  EXPECT_FALSE(price_past_entry("sell", 1.1, 1.0999976, 0.00001));
  EXPECT_TRUE(price_past_entry("sell", 1.1, 1.09, 0.00001));
  // A price of 0 means that none is known, and the check then does not hold the move back.
  EXPECT_TRUE(price_past_entry("buy", 1.1, 0, 0.00001));
  EXPECT_EQ(position_current_price(Json{{"current_price", 2.0}, {"price", 3.0}}), 2.0);
}

}  // namespace vantrel
