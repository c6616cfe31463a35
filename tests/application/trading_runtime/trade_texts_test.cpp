/*
 * Checks the functions that turn loosely typed JSON trade values into display texts: times,
 * clocks, prices, digit counts, money and percentages. The tests mostly walk tables of inputs and
 * wanted texts, with SCOPED_TRACE naming the failing row. The locale fixture swaps a process-wide
 * setting around its tests and puts it back, so a decimal comma slipping into a text fails them.
 * The calendar test takes its wanted texts from Qt instead, and the last test feeds the zone id
 * kept for a store into the time texts.
 */
#include "application/trading_runtime/trade_texts.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"

namespace vantrel {
namespace trade_texts_test {

// The texts are read by people in every locale; Qt puts the process's
// numeric locale to the user's, so the tables run under a comma locale.
class TradeTextsUnderCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // Passing nullptr only queries the locale. The name is copied into a std::string because a
    // later setlocale call may overwrite the buffer it returns.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
    // The probe proves that C formatting now writes a comma; if it still wrote 2.5, the tables
    // would pass without testing the locale at all. A failed ASSERT in SetUp makes gtest skip the
    // test body but still run TearDown.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");
  }
  // Without this, tests that run later in the same process would inherit the comma.
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

 private:
  std::string saved_;
};

// Being even matters to the rounding rows: T + 0.5 goes down to T, while T + 1.5 goes up to T + 2.
constexpr long long T = 1'700'000'000;  // 2023-11-14 22:13:20 UTC, an even second

// A number up to 9,999,999,999 counts as seconds and a larger one as milliseconds, so
// 10,000,000,000 becomes 10,000,000. Numeric strings are trimmed and read by the same rule.
// Negative, unreadable, infinite or far too large values give 0, which the time texts show as a
// dash.
TEST_F(TradeTextsUnderCommaLocale, TimestampsCoerceToWholeSeconds) {
  const struct {
    Json value;
    long long seconds;
  } cases[] = {
      {T, T},
      {T * 1000, T},
      {T * 1000 + 500, T},  // half a second to the even one
      {(T + 1) * 1000 + 500, T + 2},
      {Json(static_cast<double>(T) + 0.5), T},
      {Json("1700000000"), T},
      {Json(" 1700000000500 "), T},
      {9'999'999'999LL, 9'999'999'999LL},  // still seconds
      {10'000'000'000LL, 10'000'000LL},    // milliseconds
      {0, 0},
      {-5, 0},
      {Json("soon"), 0},
      {Json(), 0},
      {Json(std::numeric_limits<double>::infinity()), 0},
      {Json(1e300), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(_coerce_trade_timestamp_seconds(c.value), c.seconds);
  }
}

// The zone shifts the date as well as the clock: 22:13:20 UTC plus nine hours is 07:13:20 on the
// next day in Tokyo. The 1e18 row is read as milliseconds, leaving 10^15 seconds, and both
// functions then print that bare count.
TEST_F(TradeTextsUnderCommaLocale, DateTimeAndClockTextsInTheZone) {
  const struct {
    Json value;
    const char* zone;
    const char* date_time;
    const char* clock;
  } cases[] = {
      {T, "utc", "2023-11-14 22:13:20", "22:13:20"},
      {T * 1000, "utc", "2023-11-14 22:13:20", "22:13:20"},
      {T, "Asia/Tokyo", "2023-11-15 07:13:20", "07:13:20"},
      {T, "fixed:-03:30", "2023-11-14 18:43:20", "18:43:20"},
      {T, "UTC+02 (UTC+02:00)", "2023-11-15 00:13:20", "00:13:20"},
      {0, "utc", "-", "-"},
      {Json("later"), "utc", "-", "-"},
      // Past the last year the texts can show: the seconds themselves.
      {Json(1e18), "utc", "1000000000000000", "1000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump() + " in " + c.zone);
    EXPECT_EQ(_format_trade_time_text(c.value, c.zone), c.date_time);
    EXPECT_EQ(_format_trade_clock_text(c.value, c.zone), c.clock);
  }
  // A zone nobody knows shows the machine's local time, as "system" does.
  const std::string local =
      QDateTime::fromSecsSinceEpoch(T).toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  // The wanted text is computed in the machine's own zone, so these checks do not depend on where
  // the test runs.
  EXPECT_EQ(_format_trade_time_text(T, "system"), local);
  EXPECT_EQ(_format_trade_time_text(T, "Nowhere/Atlantis"), local);

  // The raw broker text is the wall clock of the seconds whatever the zone.
  EXPECT_EQ(_format_broker_raw_time_text(T), "2023-11-14 22:13:20");
  // 499 ms is less than half a second, so it rounds down to T.
  EXPECT_EQ(_format_broker_raw_time_text(T * 1000 + 499), "2023-11-14 22:13:20");
  EXPECT_EQ(_format_broker_raw_time_text(-1), "-");
}

// UTC and fixed offsets are turned into calendar texts without QDateTime;
// Qt's calendar is the reference across leap days, month and year ends,
// the largest offsets and the last second a text can show.
TEST(TradeTimeTexts, FixedOffsetTextsMatchQtsCalendar) {
  // 4,107,542,399 is 2100-02-28 23:59:59; 2100 is no leap year, so the next second must be March
  // 1. The last entry is 9999-12-31 23:59:59 UTC.
  std::vector<long long> seconds = {1, 59, 86'399, 86'400, 951'782'400 /* 2000-02-29 */, 4'107'542'399,
                                    253'402'300'799LL};
  // Tripling covers the whole range in a few dozen steps, and the added 7,777 keeps the times of
  // day irregular.
  for (long long s = 1; s < 253'402'300'799LL; s = s * 3 + 7'777) seconds.push_back(s);
  for (int year : {1972, 1999, 2000, 2024, 2100, 2400, 9999})
    for (int month : {1, 2, 3, 12})
      for (int day : {1, 28, 29, 31}) {
        const QDate date(year, month, day);
        // Dates that do not exist, such as 2100-02-29 or any February 31, are left out here.
        if (date.isValid()) seconds.push_back(QDateTime(date, QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch());
      }
  const std::pair<const char*, int> zones[] = {
      {"utc", 0}, {"fixed:+03:30", 12'600}, {"fixed:-05:00", -18'000}, {"fixed:+14:00", 50'400},
      {"fixed:-14:00", -50'400}};
  for (const long long s : seconds)
    for (const auto& [zone, offset] : zones) {
      SCOPED_TRACE(std::to_string(s) + " in " + zone);
      // Past 9,999,999,999 a count reads as milliseconds.
      const Json value = s <= 9'999'999'999LL ? Json(s) : Json(s * 1000);
      const QDateTime at = QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toOffsetFromUtc(offset);
      const std::string year = std::to_string(at.date().year());
      // The year is padded by hand to at least four digits and a longer one is kept whole. The
      // last second at +14:00 falls in year 10000, so the wanted text is "10000-01-01 13:59:59".
      const std::string want = std::string(4 - std::min<size_t>(4, year.size()), '0') + year +
                               at.toString("-MM-dd HH:mm:ss").toStdString();
      EXPECT_EQ(_format_trade_time_text(value, zone), want);
      // The clock is cut from the end because a five-digit year moves its position from the front.
      EXPECT_EQ(_format_trade_clock_text(value, zone), want.substr(want.size() - 8));
      // The raw broker text takes no zone, so it can only match the rows with offset 0.
      if (offset == 0) { EXPECT_EQ(_format_broker_raw_time_text(value), want); }
    }
}

// An exact zero means no price and shows a dash, while 1e-11 is a price that merely rounds to "0".
// Negative prices are allowed here, unlike in the live trade price text.
TEST_F(TradeTextsUnderCommaLocale, PlainPricesAndDigitsOfAPoint) {
  const struct {
    Json value;
    const char* text;
  } prices[] = {
      {1.085, "1.085"}, {100, "100"}, {0.01, "0.01"},         {0.30000000000000004, "0.3"},
      {-1.5, "-1.5"},   {0, "-"},     {Json("1.25"), "1.25"}, {Json("n/a"), "-"},
      {Json(), "-"},    {1e-11, "0"},
  };
  for (const auto& c : prices) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(_format_trade_price_text(c.value), c.text);
  }
  // Digits are the decimals needed to write the point, capped at 8: 0.25 needs 2, and 0.000000001
  // would need 9 but gives 8. nullopt means the point is unusable, which differs from the valid
  // answer 0 for a point of 1.
  const struct {
    Json point;
    std::optional<int> digits;
  } points[] = {
      {0.00001, 5},
      {0.01, 2},
      {0.25, 2},
      {0.5, 1},
      {0.000000001, 8},
      {1, 0},
      {25, 0},
      {1e-13, 8},
      {0, std::nullopt},
      {-0.1, std::nullopt},
      {Json("tick"), std::nullopt},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.point.dump());
    EXPECT_EQ(_price_digits_from_point_value(c.point), c.digits);
  }
}

TEST_F(TradeTextsUnderCommaLocale, LiveTradeDigitsAndPrices) {
  // The symbol's trade math answers for two symbols only.
  const SymbolTradeMath math = [](const std::string& symbol) -> Json {
    if (symbol == "US30") return Json{{"digits", 1}, {"point", 0.1}};
    if (symbol == "GER40") return Json{{"digits", "x"}, {"trade_tick_size", 0.01}};
    return Json::object();
  };
  // Unusable digits fall through to the next source: true is not taken as a number, so point 0.001
  // gives 3, and -2 gives way to "Point". Usable ones are cut and capped, "3.9" to 3 and 12 to 8.
  // With neither, the symbol decides: 3 for the JPY pairs, 5 for EURUSD, 2 for metals and the
  // other rows.
  const struct {
    Json row;
    const char* symbol;
    bool with_math;
    int digits;
  } cases[] = {
      {{{"digits", true}, {"point", 0.001}}, "", false, 3},
      {{{"digits", 12}}, "", false, 8},
      {{{"digits", -2}, {"Point", 0.01}}, "", false, 2},
      {{{"priceDigits", "3.9"}}, "", false, 3},
      {{{"tick_size", 0.25}}, "", false, 2},
      {Json(), "USDJPY", false, 3},
      {Json(), "EURUSD", false, 5},
      {Json(), "XAUUSD", false, 2},
      {Json(), "US30", false, 2},
      {Json(), ":GBPJPY", false, 3},
      {Json(), "BTCUSD", false, 2},
      {Json(), "XAGEUR", false, 2},
      {Json(), "", false, 2},
      {{{"symbol", "usdjpy"}}, "", false, 3},
      {Json(), "US30", true, 1},
      {Json(), "ger40", true, 2},
      {Json(), "EURUSD", true, 5},  // math without an answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump() + " " + c.symbol);
    // A default-constructed SymbolTradeMath stands for a caller without trade math. US30 then gets
    // 2 digits, while the math's own answer gives 1.
    EXPECT_EQ(_live_trade_price_digits(c.row, c.symbol, c.with_math ? math : SymbolTradeMath()), c.digits);
  }
  EXPECT_EQ(_format_live_trade_price_text(38000, Json{{"digits", 0}}), "38000");
  EXPECT_EQ(_format_live_trade_price_text(1.085, Json(), "EURUSD"), "1.085");
  // The digits limit the decimals but do not pad them: 2350.10 loses its last zero, while the
  // zeros of a whole number such as 2000 stay.
  EXPECT_EQ(_format_live_trade_price_text(2350.10, Json(), "XAUUSD"), "2350.1");
  EXPECT_EQ(_format_live_trade_price_text(2000, Json(), "XAUUSD"), "2000");
  EXPECT_EQ(_format_live_trade_price_text(149.1236, Json(), "USDJPY"), "149.124");
  EXPECT_EQ(_format_live_trade_price_text(42000.05, Json(), "US30", math), "42000.1");
  EXPECT_EQ(_format_live_trade_price_text(0, Json(), "EURUSD"), "-");
  EXPECT_EQ(_format_live_trade_price_text(-1.2, Json(), "EURUSD"), "-");
  EXPECT_EQ(_format_live_trade_price_text(Json("x"), Json(), "EURUSD"), "-");
}

// The sign flag adds a plus to positive amounts only. -0.004 rounds to zero yet keeps its minus,
// but 1e-13 counts as zero and gets no plus.
TEST_F(TradeTextsUnderCommaLocale, MoneyAndPercent) {
  const struct {
    Json value;
    const char* plain;
    const char* with_sign;
  } money[] = {
      {-0.004, "-0.00", "-0.00"},   {0, "0.00", "0.00"},      {1e-13, "0.00", "0.00"},
      {12.5, "12.50", "+12.50"},    {-3.2, "-3.20", "-3.20"}, {1234.567, "1234.57", "+1234.57"},
      {Json("7"), "7.00", "+7.00"}, {Json("much"), "—", "—"}, {Json(), "—", "—"},
  };
  for (const auto& c : money) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(_format_trade_account_money_text(c.value), c.plain);
    EXPECT_EQ(_format_trade_account_money_text(c.value, true), c.with_sign);
  }
  EXPECT_EQ(_format_trade_percent_text(120), "120.00%");
  EXPECT_EQ(_format_trade_percent_text(245.314), "245.31%");
  EXPECT_EQ(_format_trade_percent_text(Json(std::numeric_limits<double>::infinity())), "∞");
  EXPECT_EQ(_format_trade_percent_text(Json("inf")), "∞");
  EXPECT_EQ(_format_trade_percent_text(Json("nan")), "∞");
  EXPECT_EQ(_format_trade_percent_text(Json("level")), "—");
}

using TradeDisplayZone = test::TempStoreTest;

// The setter returns the id in its kept form, here trimmed of spaces, and also writes it to the
// store.
TEST_F(TradeDisplayZone, ASetZoneChangesTheNextTextWithoutARestart) {
  EXPECT_EQ(_trade_display_time_zone_id(*store), "system");
  EXPECT_EQ(general_settings::set_time_zone(*store, "utc"), "utc");
  EXPECT_EQ(_format_trade_time_text(T, _trade_display_time_zone_id(*store)), "2023-11-14 22:13:20");

  EXPECT_EQ(general_settings::set_time_zone(*store, " Asia/Tokyo "), "Asia/Tokyo");
  EXPECT_EQ(_trade_display_time_zone_id(*store), "Asia/Tokyo");
  EXPECT_EQ(_format_trade_time_text(T, _trade_display_time_zone_id(*store)), "2023-11-15 07:13:20");
  EXPECT_EQ(store->get_state(general_settings::KEY_TIME_ZONE), "Asia/Tokyo");

  // The texts read the kept copy, not the store: a value written past the
  // setter shows once the settings apply refreshes it.
  ASSERT_TRUE(store->set_state(general_settings::KEY_TIME_ZONE, "GMT"));
  EXPECT_EQ(_trade_display_time_zone_id(*store), "Asia/Tokyo");
  // The refresh also normalizes what it reads, so the stored "GMT" comes back as "utc".
  EXPECT_EQ(general_settings::refresh_cached_time_zone(*store), "utc");
  EXPECT_EQ(_format_trade_clock_text(T, _trade_display_time_zone_id(*store)), "22:13:20");

  // Another database file has its own zone.
  const QString other_path = home_path() + "/other.sqlite";
  CandleStore other(other_path);
  EXPECT_EQ(_trade_display_time_zone_id(other), "system");
  (void)general_settings::set_time_zone(other, "fixed:+01:00");
  // The kept copy belongs to one database: setting +01:00 on the other store leaves this one at
  // "utc".
  EXPECT_EQ(_trade_display_time_zone_id(*store), "utc");
}

}  // namespace trade_texts_test
}  // namespace vantrel
