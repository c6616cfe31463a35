/*
 * Checks the logic behind a trade history table in two halves: reading, identifying and sorting
 * rows, and choosing a date range and the rows that fall in it. Header clicks edit a list of user
 * sort keys, the effective list puts open time before them, and both the sort and the header
 * labels work from that effective list. A preset or saved preference becomes a pair of dates, From
 * included and To excluded, and the row filter follows the same half-open rule. Rows are loose
 * JSON, so many cases feed text, missing fields or entries that are not rows. The bootstrap check
 * records accounts in the set it is given, so its calls depend on their order.
 */
#include "ui/trade_tables/trade_history_rows.h"

#include <gtest/gtest.h>

#include "ui/trade_tables/trade_history_range.h"

namespace vantrel {
namespace trade_history_rows_test {

// A row without an id is listed as 0, so one that was kept by mistake shows up in the comparison
// instead of vanishing.
std::vector<long long> ids_of(const Json& rows) {
  std::vector<long long> out;
  for (const Json& row : rows) out.push_back(row.value("id", 0LL));
  return out;
}

TEST(TradeHistoryRows, CloseStatusAndRowIdentity) {
  struct Case {
    Json row;
    std::string key, label;
  };
  // The named reason outranks the number: SL with close_reason 5 is still sl. An unknown key such
  // as trailing is kept in cleaned form while its label falls back to Manual, and a status text,
  // once trimmed, replaces the label only. Missing or unreadable reasons count as manual.
  const Case cases[] = {
      {{{"close_reason", 5}}, "tp", "TP"},
      {{{"close_reason", 4}}, "sl", "SL"},
      {{{"close_reason", 0}}, "manual", "Manual"},
      {{{"close_reason", "4"}}, "sl", "SL"},
      {{{"close_reason", "x"}}, "manual", "Manual"},
      {Json::object(), "manual", "Manual"},
      {{{"status_key", " Trailing "}}, "trailing", "Manual"},
      {{{"close_reason_name", "SL"}, {"close_reason", 5}}, "sl", "SL"},
      {{{"status_key", "tp"}, {"status", " Target hit "}}, "tp", "Target hit"},
  };
  for (const Case& c : cases) {
    const TradeHistoryStatus status = trade_history_status_info(c.row);
    EXPECT_EQ(status.key, c.key) << c.row.dump();
    EXPECT_EQ(status.label, c.label) << c.row.dump();
  }

  // The id field wins when it holds a usable number, then a position field, then the deal ticket.
  // 0 means no id: it is skipped as input and returned when nothing fits.
  EXPECT_EQ(trade_history_row_id({{"position_id", 77}}), 77);
  EXPECT_EQ(trade_history_row_id({{"id", 0}, {"position", "12"}, {"deal_ticket", 9}}), 12);
  EXPECT_EQ(trade_history_row_id({{"id", 5}, {"position_id", 77}}), 5);
  EXPECT_EQ(trade_history_row_id({{"deal_ticket", 9.0}}), 9);
  EXPECT_EQ(trade_history_row_id({{"id", "x"}}), 0);
  EXPECT_EQ(trade_history_row_id(Json::object()), 0);
  EXPECT_EQ(trade_history_row_id(Json::array()), 0);
}

TEST(TradeHistoryRows, SortValuesByColumn) {
  const Json row = {{"id", "41"},
                    {"partial_count", 2},
                    {"volume", "0.25"},
                    {"profit", "x"},
                    {"swap", -1.5},
                    {"open_time", 1700000000},
                    {"close_time_msc", 1700000123456LL},
                    {"close_time", 1700000123},
                    {"sl_histogram_change_count", 0},
                    {"sl_histogram_count", 3},
                    {"tp_histogram_change_count", 4},
                    {"status_key", "sl"},
                    {"symbol", " EURUSD "},
                    {"money_management", {{"actual_risk", 12.5}, {"calculation_ms", "0.25"}}}};
  // The expected values also fix the type a column sorts by: whole numbers for ids, counts and
  // times, doubles for money and volume, text for status, symbol and comment. Unreadable or
  // missing numbers sort as 0 and a missing text as an empty string, which keeps the values of one
  // column comparable.
  EXPECT_EQ(trade_history_sort_value(row, "id"), TradeHistorySortValue(41LL));
  EXPECT_EQ(trade_history_sort_value(row, "partial_count"), TradeHistorySortValue(2LL));
  EXPECT_EQ(trade_history_sort_value(row, "volume"), TradeHistorySortValue(0.25));
  EXPECT_EQ(trade_history_sort_value(row, "profit"), TradeHistorySortValue(0.0));
  EXPECT_EQ(trade_history_sort_value(row, "commission"), TradeHistorySortValue(0.0));
  EXPECT_EQ(trade_history_sort_value(row, "swap"), TradeHistorySortValue(-1.5));
  // Times are compared in milliseconds. The opening is stored in seconds only, hence the factor
  // 1000; the closing has both fields and the finer one wins, otherwise the result would end in
  // 123000.
  EXPECT_EQ(trade_history_sort_value(row, "open_time"), TradeHistorySortValue(1700000000000LL));
  EXPECT_EQ(trade_history_sort_value(row, "close_time"), TradeHistorySortValue(1700000123456LL));
  // A change count of 0 falls back to the plain count, here 3, whereas the change count of 4 is
  // used as it is.
  EXPECT_EQ(trade_history_sort_value(row, "sl_histogram"), TradeHistorySortValue(3LL));
  EXPECT_EQ(trade_history_sort_value(row, "tp_histogram"), TradeHistorySortValue(4LL));
  EXPECT_EQ(trade_history_sort_value(row, "status"), TradeHistorySortValue(std::string("sl")));
  EXPECT_EQ(trade_history_sort_value(row, "symbol"), TradeHistorySortValue(std::string("eurusd")));
  EXPECT_EQ(trade_history_sort_value(row, "comment"), TradeHistorySortValue(std::string()));
  // The mm_ columns read from the nested money_management object, where a missing entry again
  // counts as 0.
  EXPECT_EQ(trade_history_sort_value(row, "mm_risk"), TradeHistorySortValue(12.5));
  EXPECT_EQ(trade_history_sort_value(row, "mm_calc_ms"), TradeHistorySortValue(0.25));
  EXPECT_EQ(trade_history_sort_value(row, "mm_price_risk"), TradeHistorySortValue(0.0));
  // Not-a-number must not reach the sort: it compares false with everything, which would break the
  // strict ordering that standard sorting requires.
  EXPECT_EQ(trade_history_sort_value({{"volume", "nan"}}, "volume"), TradeHistorySortValue(0.0));

  // Journal and video read through the window's answers; none given: 0.
  EXPECT_EQ(trade_history_sort_value(row, "journal"), TradeHistorySortValue(0LL));
  // The sources receive the row as stored, since the journal answer here depends on the untrimmed
  // symbol. A yes from video_exists becomes 1.
  struct Answers final : TradeHistorySortSources {
    int journal_state(const Json& r) const override { return r.value("symbol", "") == " EURUSD " ? 2 : 0; }
    bool video_exists(const Json&) const override { return true; }
  } sources;
  EXPECT_EQ(trade_history_sort_value(row, "journal", sources), TradeHistorySortValue(2LL));
  EXPECT_EQ(trade_history_sort_value(row, "video", sources), TradeHistorySortValue(1LL));
}

TEST(TradeHistoryRows, OpenTimeLeadsAndUserKeysOrderOnlyTies) {
  // Row 4 has only a millisecond time, 200000, which equals the 200 seconds of row 2. That gives
  // two groups with equal open times, 2 and 4 against 1, 3 and 5; the text entry is left out of
  // the output.
  const Json rows = Json::array({
      {{"id", 1}, {"open_time", 100}, {"profit", 5.0}},
      {{"id", 2}, {"open_time", 200}, {"profit", -1.0}},
      {{"id", 3}, {"open_time", 100}, {"profit", -2.0}},
      "not a row",
      {{"id", 4}, {"open_time_msc", 200000}, {"profit", 3.0}},
      {{"id", 5}, {"open_time", 100}, {"profit", 5.0}},
  });
  // Default: newest opened first, equal times in incoming order.
  TradeHistorySortSpecs user;
  EXPECT_EQ(trade_history_effective_sort_specs(user), (TradeHistorySortSpecs{{"open_time", false}}));
  EXPECT_EQ(ids_of(sorted_trade_history_rows(rows, trade_history_effective_sort_specs(user))),
            (std::vector<long long>{2, 4, 1, 3, 5}));

  // P/L clicked: ascending within equal open times, ties keep their order.
  user = trade_history_header_click(user, "profit", false);
  // In a sort spec true means ascending. The first click on a column adds it ascending and the
  // next one turns it round.
  EXPECT_EQ(user, (TradeHistorySortSpecs{{"profit", true}}));
  const TradeHistorySortSpecs effective = trade_history_effective_sort_specs(user);
  EXPECT_EQ(ids_of(sorted_trade_history_rows(rows, effective)), (std::vector<long long>{2, 4, 3, 1, 5}));
  // The digit is the key's place in the effective list, so open time holds 1 and the user keys
  // start at 2.
  EXPECT_EQ(trade_history_header_label("P/L", "profit", effective), "P/L ▲2");
  EXPECT_EQ(trade_history_header_label("Open Time", "open_time", effective), "Open Time ▼1");
  EXPECT_EQ(trade_history_header_label("Swap", "swap", effective), "Swap");

  // Again: descending, and equal rows still in incoming order.
  user = trade_history_header_click(user, "profit", false);
  const TradeHistorySortSpecs down = trade_history_effective_sort_specs(user);
  EXPECT_EQ(trade_history_header_label("P/L", "profit", down), "P/L ▼2");
  // Reversing the finished ascending list would not do, since it would put 5 before 1 although
  // both have a profit of 5.0.
  EXPECT_EQ(ids_of(sorted_trade_history_rows(rows, down)), (std::vector<long long>{4, 2, 1, 5, 3}));

  // A second key goes in front of the first; Ctrl removes one; Open Time clears.
  user = trade_history_header_click(user, "symbol", false);
  EXPECT_EQ(user, (TradeHistorySortSpecs{{"symbol", true}, {"profit", false}}));
  EXPECT_EQ(trade_history_header_label("P/L", "profit", trade_history_effective_sort_specs(user)), "P/L ▼3");
  // Ctrl on a column that is not in the list changes nothing; it does not add the column.
  EXPECT_EQ(trade_history_header_click(user, "swap", true), user);
  user = trade_history_header_click(user, "symbol", true);
  EXPECT_EQ(user, (TradeHistorySortSpecs{{"profit", false}}));
  EXPECT_TRUE(trade_history_header_click(user, "open_time", true).empty());
  EXPECT_TRUE(trade_history_header_click(user, "open_time", false).empty());

  // Open-time and empty user keys never sort again.
  EXPECT_EQ(trade_history_effective_sort_specs({{"open_time_msc", true}, {"", true}, {"id", false}}),
            (TradeHistorySortSpecs{{"open_time", false}, {"id", false}}));
  // A value that is not a list sorts to an empty result.
  EXPECT_TRUE(sorted_trade_history_rows(Json::object(), effective).empty());
  // The order as pointers into the rows themselves.
  const std::vector<const Json*> order = trade_history_display_order(rows, effective);
  // Index 3 of rows is the text entry, so row 4 is found at rows[4] and row 5 at rows[5]. The
  // pointers are good only while rows is alive and its list unchanged, so the order has to be
  // built again after an edit.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], &rows[1]);
  EXPECT_EQ(order[1], &rows[4]);
  EXPECT_EQ(order[4], &rows[5]);
}

TEST(TradeHistoryRange, PresetsOnAGivenDay) {
  struct Case {
    const char* preset;
    QDate today, from, to;
  };
  const QDate mar15(2024, 3, 15);
  // To is the day after the last one covered: 7d on 15 March runs from the 9th up to the 16th,
  // seven days with today, and 30d takes 15 days of February in a leap year plus 15 of March. In
  // January the previous month lies in the old year.
  const Case cases[] = {
      {"prev_month", mar15, {2024, 2, 1}, {2024, 3, 1}},
      {"prev_month", {2024, 1, 10}, {2023, 12, 1}, {2024, 1, 1}},
      {"7d", mar15, {2024, 3, 9}, {2024, 3, 16}},
      {"30d", mar15, {2024, 2, 15}, {2024, 3, 16}},
      {"this_month", mar15, {2024, 3, 1}, {2024, 3, 16}},
      {"yesterday", {2024, 3, 1}, {2024, 2, 29}, {2024, 3, 1}},
      {"today", mar15, mar15, {2024, 3, 16}},
      {"all", mar15, {2000, 1, 1}, {2024, 3, 16}},
      {"nonsense", mar15, mar15, {2024, 3, 16}},
  };
  for (const Case& c : cases) {
    const std::optional<TradeHistoryDates> dates = trade_history_dates_for_preset(c.preset, c.today);
    ASSERT_TRUE(dates) << c.preset;
    EXPECT_EQ(dates->first, c.from) << c.preset;
    EXPECT_EQ(dates->second, c.to) << c.preset;
  }
  // The custom preset has no dates of its own, so they must come from the saved preference; an
  // unknown name, in contrast, falls back to today.
  EXPECT_FALSE(trade_history_dates_for_preset("custom", mar15));

  std::vector<std::string> keys;
  for (const TradeHistoryPreset& p : trade_history_presets()) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"all", "today", "yesterday", "7d", "30d", "this_month",
                                            "prev_month", "custom"}));
  // Dynamic presets are those whose range takes in today. An unknown name is not dynamic, even
  // though its dates are today's.
  for (const char* dynamic : {"7d", "30d", "all", "today", "this_month"})
    EXPECT_TRUE(trade_history_is_dynamic_preset(dynamic)) << dynamic;
  for (const char* fixed : {"yesterday", "prev_month", "custom", "x"})
    EXPECT_FALSE(trade_history_is_dynamic_preset(fixed)) << fixed;
}

TEST(TradeHistoryRange, PreferencesAndRanges) {
  // The data-only account and a blank one share the global prefix; the other account name becomes
  // part of the key.
  EXPECT_EQ(trade_history_pref_prefix("vantrel:data-only"), "trade_history_pref:global");
  EXPECT_EQ(trade_history_pref_prefix(" "), "trade_history_pref:global");
  EXPECT_EQ(trade_history_pref_prefix("vantrel:demo:1001"), "trade_history_pref:vantrel:demo:1001");

  // Preset names are trimmed and lowercased before the lookup, and an unknown one such as weekly
  // reads as today.
  TradeHistoryPref pref = read_trade_history_pref(" Prev_Month ", " 2024-01-01 ", "", "7");
  EXPECT_EQ(pref.preset, "prev_month");
  EXPECT_EQ(pref.from, "2024-01-01");
  EXPECT_EQ(pref.rr_candles, 7);
  EXPECT_EQ(read_trade_history_pref("weekly", "", "", "").preset, "today");
  // Text that is not a whole number gives the default of 3, whereas whole numbers are pulled into
  // the range 1 to 500.
  for (const auto& [text, candles] :
       {std::pair{"", 3}, std::pair{"x", 3}, std::pair{"2.5", 3}, std::pair{"0", 1}, std::pair{"-4", 1},
        std::pair{" 12 ", 12}, std::pair{"100000", 500}})
    EXPECT_EQ(trade_history_rr_candles_from_text(text), candles) << text;

  const QDate today(2024, 3, 15);
  const auto custom = [&](const char* from, const char* to) {
    TradeHistoryPref p;
    p.preset = "custom";
    p.from = from;
    p.to = to;
    return trade_history_saved_range_dates(p, today);
  };
  // A custom range is used when both dates parse and To lies after From. Equal dates or a month 13
  // give up both dates and fall back to today, even if one of them is valid.
  EXPECT_EQ(custom("2024-01-02", "2024-01-05"), (TradeHistoryDates{{2024, 1, 2}, {2024, 1, 5}}));
  EXPECT_EQ(custom("2024-01-05", "2024-01-05"), (TradeHistoryDates{today, {2024, 3, 16}}));
  EXPECT_EQ(custom("2024-13-01", "2024-01-05"), (TradeHistoryDates{today, {2024, 3, 16}}));
  // The From text read above is still in pref, but with this preset it is ignored.
  pref.preset = "yesterday";
  EXPECT_EQ(trade_history_saved_range_dates(pref, today), (TradeHistoryDates{{2024, 3, 14}, today}));

  // A To not later than From, or none, fetches one day.
  EXPECT_EQ(trade_history_bounded_range({2024, 3, 1}, {2024, 3, 1}, today),
            (TradeHistoryDates{{2024, 3, 1}, {2024, 3, 2}}));
  EXPECT_EQ(trade_history_bounded_range(QDate(), QDate(), today), (TradeHistoryDates{today, {2024, 3, 16}}));
  // A valid From is kept and gets its one day, unlike in the saved range above, where a To that is
  // not later discards From as well.
  EXPECT_EQ(trade_history_bounded_range({2024, 3, 1}, {2024, 2, 1}, today),
            (TradeHistoryDates{{2024, 3, 1}, {2024, 3, 2}}));
  // An impossible day gives the null date, not a neighbouring day.
  EXPECT_EQ(trade_history_parse_date("2024-02-30"), QDate());
  EXPECT_EQ(trade_history_date_text({2024, 2, 9}), "2024-02-09");
}

TEST(TradeHistoryRange, PaddingAroundABrokerClock) {
  struct Case {
    bool broker_time;
    Json context;
    int padding;
  };
  // The padding depends on the size of the offset, not its sign: 3 hours give 6 and 10 hours give
  // 12. It stops at 259200 seconds, three days; 1e300 fits no int, so the limit has to apply
  // before any conversion to one. Without broker time, a valid context or a nonzero offset there
  // is no padding.
  const Case cases[] = {
      {true, {{"broker_utc_offset_sec", 10800}}, 21600},
      {true, {{"broker_utc_offset_sec", 36000}}, 43200},
      {true, {{"broker_utc_offset_sec", -36000}}, 43200},
      {true, {{"broker_utc_offset_sec", 288000}}, 259200},
      {true, {{"broker_utc_offset_sec", 1e300}}, 259200},
      {true, {{"broker_utc_offset_sec", 0}}, 0},
      {true, {{"broker_utc_offset_sec", 10800}, {"valid", false}}, 0},
      {true, Json::object(), 0},
      {false, {{"broker_utc_offset_sec", 10800}}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trade_history_time_padding_seconds(c.broker_time, c.context), c.padding) << c.context.dump();
}

TEST(TradeHistoryRange, ExactFilterAndFirstFetchRule) {
  const long long from = 1'700'000'000, to = from + 86400;
  const Json rows = Json::array({
      {{"id", 1}, {"close_time", to}},               // at To: out
      {{"id", 2}, {"close_time_msc", from * 1000}},  // at From: in
      {{"id", 3}, {"open_time", from + 60}},         // no close time: by its open time
      {{"id", 4}, {"close_time", from - 1}, {"open_time", from + 1}},
      {{"id", 5}},  // no time at all
      7,
  });
  // The close time decides even when the open time would qualify: row 4 opened inside the range
  // but closed one second before it, so it is out.
  EXPECT_EQ(ids_of(filter_trade_history_rows_for_visible_range(rows, from, to)),
            (std::vector<long long>{2, 3}));
  // A From of 0 or a range whose ends are swapped switches the filter off instead of returning
  // nothing. The bare 7 is still dropped, which leaves five rows.
  EXPECT_EQ(ids_of(filter_trade_history_rows_for_visible_range(rows, 0, to)),
            (std::vector<long long>{1, 2, 3, 4, 5}));
  EXPECT_EQ(filter_trade_history_rows_for_visible_range(rows, to, from).size(), 5u);

  std::set<std::string> asked;
  const std::string demo = "trade-account:vantrel:demo:1001";
  const std::string relay = "trade-account:vantrel:remote:3";
  // After the set come the current account, the last one, the open ids before and now, and a flag
  // that lets a new opening count. A change of account calls for a fetch; on the same account a
  // new id does so only with the flag set.
  EXPECT_TRUE(trade_history_bootstrap_needed(asked, demo, "", {}, {}, true));
  EXPECT_FALSE(trade_history_bootstrap_needed(asked, demo, demo, {}, {}, true));
  EXPECT_TRUE(trade_history_bootstrap_needed(asked, demo, demo, {}, {11}, true));  // a demo opening
  // Ids of 0 or below are not openings, so -3 does not count as new.
  EXPECT_FALSE(trade_history_bootstrap_needed(asked, demo, demo, {11, 0}, {11, -3}, true));
  EXPECT_TRUE(trade_history_bootstrap_needed(asked, relay, demo, {11}, {}, false));    // first time
  EXPECT_FALSE(trade_history_bootstrap_needed(asked, relay, relay, {}, {21}, false));  // a relay opening
  // This account is already in asked, yet the switch back from the other one is enough for a new
  // fetch.
  EXPECT_TRUE(trade_history_bootstrap_needed(asked, demo, relay, {}, {}, false));      // back again
  // A blank account is refused and must not enter the set, which the final comparison confirms.
  EXPECT_FALSE(trade_history_bootstrap_needed(asked, " ", "", {}, {}, false));
  EXPECT_EQ(asked, (std::set<std::string>{demo, relay}));
}

}  // namespace trade_history_rows_test
}  // namespace vantrel
