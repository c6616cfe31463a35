/*
 * Turns the loosely typed values of trade rows into the text a table cell shows: times, prices,
 * money and percents. Each formatter first coerces its Json value to a number and gives a dash or
 * another placeholder when that fails. Times become whole seconds, which then go through plain
 * calendar arithmetic for UTC and fixed offsets, or through Qt for zones with rules. Live prices
 * first need a digit count, sought in the row, then in the symbol's trade math, then in the
 * symbol's name. The only state kept between calls is the last resolved zone of each thread.
 */
#include "application/trading_runtime/trade_texts.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/general_settings.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "domain/symbols.h"

namespace vantrel {

namespace trade_texts_cpp {

// Counts above this are taken as milliseconds: 1,700,000,000 stays as seconds, while
// 1,700,000,000,000 is divided by 1000.
constexpr double kMillisecondsAbove = 9'999'999'999.0;
// The calendar the texts can show: years 1 to 9999.
constexpr long long kLastShownSecond = 253'402'300'799LL;

// "YYYY-MM-DD hh:mm:ss" or "hh:mm:ss"; tables write thousands of these, so
// the digits are written by hand rather than through printf.
std::string clock_text(long long year, int month, int day, int hour, int minute, int second, bool with_date) {
  // The digit writer below handles exactly four year digits, so other years go through printf.
  // Year 10000 can occur when a positive offset is added to a time in the last hours of 9999. The
  // clock is then cut from the end, because the date's length varies.
  if (year < 0 || year > 9999) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    std::string text = buf;
    return with_date ? text : text.substr(text.size() - 8);
  }
  // Exactly the 19 characters of the long form, with no terminator; the string is built from the
  // range written, which is 8 characters without the date.
  char buf[19];
  char* out = buf;
  const auto two = [&out](int value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
  };
  if (with_date) {
    two(static_cast<int>(year / 100));
    two(static_cast<int>(year % 100));
    *out++ = '-';
    two(month);
    *out++ = '-';
    two(day);
    *out++ = ' ';
  }
  two(hour);
  *out++ = ':';
  two(minute);
  *out++ = ':';
  two(second);
  return std::string(buf, out);
}

std::string date_time_text(const QDateTime& at, bool with_date) {
  const QDate d = at.date();
  const QTime t = at.time();
  return clock_text(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), with_date);
}

// The proleptic Gregorian calendar of a second count, without QDateTime:
// UTC and fixed offsets need no zone rules.
std::string civil_text(long long seconds, bool with_date) {
  // Division truncates toward zero, so second -1 gives day 0 with remainder -1; the correction
  // makes it day -1 at 86399, which is 23:59:59 on 1969-12-31. A small positive time with a
  // negative offset gets here.
  long long days = seconds / 86400;
  long long in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  // Counting years from 1 March puts the leap day at the end of the year, so month starts need no
  // leap test. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year,
  // month index 10, which comes out as 1970-01-01.
  days += 719468;  // from 1970-01-01 to 0000-03-01
  // An era is 400 years, always 146097 days; the subtraction for negative counts makes the
  // division round down instead of toward zero.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long of_era = days - era * 146097;
  // The terms take out the leap days gathered so far in the era, so that dividing by 365 gives the
  // right year on its boundaries too.
  const long long year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const long long day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, each five months last 153 days, which lets one linear formula give the month
  // and, reversed, the month's first day.
  const long long month_index = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February close the year that began the March before, so they belong to the next
  // calendar year.
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return clock_text(year, month, day, static_cast<int>(in_day / 3600), static_cast<int>(in_day % 3600 / 60),
                    static_cast<int>(in_day % 60), with_date);
}

// Offsets Qt's own conversion takes; beyond them the texts keep Qt's
// fall-back.
constexpr long long kQtOffsetLimit = 14 * 3600;

// A table shows thousands of times in one zone: the zone is resolved once
// per thread and id rather than per text (the machine's own zone included,
// which Qt would otherwise look up again for every conversion).
const ZoneResolution& resolved_zone(std::string_view zone_id) {
  // Holds one zone per thread without a lock. The returned reference keeps its meaning only until
  // the same thread asks for another id. The filled flag is needed because an empty id would
  // otherwise match the initial empty string before anything was resolved.
  thread_local std::string resolved_id;
  thread_local ZoneResolution resolved;
  thread_local bool filled = false;
  if (!filled || resolved_id != zone_id) {
    resolved = resolve_zone_id(zone_id);
    resolved_id = std::string(zone_id);
    filled = true;
  }
  return resolved;
}

// The route for zones with rules and for offsets beyond the limit above. The result can still be
// invalid after the last attempt, so the caller has to test it.
std::optional<QDateTime> in_zone(long long seconds, const ZoneResolution& resolved,
                                 std::string_view zone_id) {
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  QDateTime at;
  if (resolved.offset_s)
    at = utc.toOffsetFromUtc(*resolved.offset_s);
  else if (resolved.valid && resolved.zone.isValid())
    at = utc.toTimeZone(resolved.zone);
  else
    at = utc.toLocalTime();  // an unknown id shows the machine's time
  if (at.isValid()) return at;
  return datetime_for_zone_id(static_cast<double>(seconds), zone_id);
}

std::string zoned_text(const Json& value, std::string_view zone_id, bool with_date) {
  const long long seconds = _coerce_trade_timestamp_seconds(value);
  if (seconds <= 0) return "-";
  if (seconds <= kLastShownSecond) {
    const ZoneResolution& resolved = resolved_zone(zone_id);
    // Adding the offset and laying the sum out as UTC gives the zone's wall clock, with no date
    // object per cell.
    if (resolved.offset_s && std::llabs(*resolved.offset_s) <= kQtOffsetLimit)
      return civil_text(seconds + *resolved.offset_s, with_date);
    if (const auto at = in_zone(seconds, resolved, zone_id); at && at->isValid())
      return date_time_text(*at, with_date);
    // The last attempt uses the machine's time; the year is checked because a local offset can
    // push the end of 9999 into year 10000. When this fails as well, the bare second count is
    // shown.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    if (local.isValid() && local.date().year() <= 9999) return date_time_text(local, with_date);
  }
  return std::to_string(seconds);
}

// Fixed notation with the decimals' trailing zeros and then a bare point
// dropped; the whole part keeps its digits.
std::string trimmed_fixed(double value, int digits) {
  std::string text = format_fixed(value, digits);
  // Zeros are stripped only when there is a point, or 1500 with no decimals would become 15. With
  // five digits 1.10500 becomes 1.105, and 2.00000 becomes 2.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text.empty() ? "0" : text;
}

// A digits value that is a whole number of 0 or more, cut toward zero;
// booleans and unreadable values give nothing.
std::optional<int> digits_value(const Json& value) {
  if (value.is_boolean() || value.is_null()) return std::nullopt;
  const auto whole = to_int(value);
  if (!whole || *whole < 0) return std::nullopt;
  // The cap is applied while the value is still a long long, so a huge count cannot overflow the
  // int.
  return static_cast<int>(std::min<long long>(*whole, 8));
}

// The order of the keys is their priority, and a key whose value is unusable does not end the
// search.
std::optional<int> digits_from_points(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return std::nullopt;
  for (const char* key : keys) {
    const auto it = record.find(key);
    if (it == record.end()) continue;
    if (const auto digits = _price_digits_from_point_value(*it)) return digits;
  }
  return std::nullopt;
}

// The row's own digits, else those of its point, found in one walk over its
// fields: a Live Trades row has many, and every price cell asks.
std::optional<int> row_digits(const Json& row) {
  // Matches are stored in the slot of their name and read afterwards in this order, so the row's
  // own field order does not matter. Any usable digits field wins over every point field. The row
  // must be an object, which the caller checks.
  static constexpr std::string_view digit_names[] = {"digits", "Digits", "price_digits", "priceDigits"};
  static constexpr std::string_view point_names[] = {"point",           "Point",      "tick_size",
                                                     "trade_tick_size", "price_step", "min_tick"};
  const Json* digits[std::size(digit_names)] = {};
  const Json* points[std::size(point_names)] = {};
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string_view key = it.key();
    for (std::size_t i = 0; i < std::size(digit_names); ++i)
      if (key == digit_names[i]) digits[i] = &*it;
    for (std::size_t i = 0; i < std::size(point_names); ++i)
      if (key == point_names[i]) points[i] = &*it;
  }
  for (const Json* value : digits)
    if (value)
      if (const auto found = digits_value(*value)) return found;
  for (const Json* value : points)
    if (value)
      if (const auto found = _price_digits_from_point_value(*value)) return found;
  return std::nullopt;
}

bool six_letters(std::string_view symbol) {
  return symbol.size() == 6 &&
         std::all_of(symbol.begin(), symbol.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The last guess, from the name alone. Metals and coins are tested before the six-letter rule,
// which would otherwise give XAUUSD 5 digits instead of 2. EURUSD gets 5 and USDJPY 3.
int digits_by_symbol_kind(const std::string& display) {
  const auto has = [&](std::string_view part) { return display.find(part) != std::string::npos; };
  const auto begins = [&](std::string_view part) { return display.rfind(part, 0) == 0; };
  if (begins("XAU") || begins("XAG") || has("GOLD") || has("SILVER")) return 2;
  if (begins("BTC") || begins("ETH") || begins("LTC") || begins("XRP") || has("CRYPTO")) return 2;
  if (six_letters(display)) return display.compare(3, 3, "JPY") == 0 ? 3 : 5;
  return 2;
}

// A JSON number as a double; null and booleans are none.
std::optional<double> live_trades_number_of(const Json& value) {
  if (value.is_null() || value.is_boolean()) return std::nullopt;
  return to_finite(value);
}

}  // namespace trade_texts_cpp

// Zero stands for no usable time, and the formatters test for it. A positive value that rounds
// down to zero counts as none too.
long long _coerce_trade_timestamp_seconds(const Json& value) {
  const auto number = to_finite(value);
  if (!number || *number <= 0.0) return 0;
  double seconds = *number;
  if (seconds > trade_texts_cpp::kMillisecondsAbove) seconds /= 1000.0;
  const double whole = round_half_even(seconds);
  // Past what a whole second count holds: no time anyone traded at.
  if (!(whole < 9.2e18)) return 0;
  return static_cast<long long>(whole);
}

std::string _trade_display_time_zone_id(CandleStore& store) {
  std::string zone = trim(general_settings::cached_time_zone(store));
  return zone.empty() ? std::string(general_settings::DEFAULT_TIME_ZONE) : zone;
}

std::string _format_trade_time_text(const Json& value, std::string_view zone_id) {
  return trade_texts_cpp::zoned_text(value, zone_id, true);
}

std::string _format_trade_clock_text(const Json& value, std::string_view zone_id) {
  return trade_texts_cpp::zoned_text(value, zone_id, false);
}

// No offset is applied: the count is laid out as it stands, so the text does not depend on the
// chosen display zone.
std::string _format_broker_raw_time_text(const Json& value) {
  const long long seconds = _coerce_trade_timestamp_seconds(value);
  if (seconds <= 0) return "-";
  if (seconds <= trade_texts_cpp::kLastShownSecond) return trade_texts_cpp::civil_text(seconds, true);
  return std::to_string(seconds);
}

// Only zero and unreadable values give a dash here; a negative price is shown, unlike in the live
// price texts below.
std::string _format_trade_price_text(const Json& value) {
  const auto price = to_finite(value);
  if (!price || *price == 0.0) return "-";
  return trade_texts_cpp::trimmed_fixed(*price, 10);
}

// Counts the decimals the step needs: 0.00001 gives 5, 0.25 gives 2, and a step of 1 or more gives
// 0.
std::optional<int> _price_digits_from_point_value(const Json& point) {
  const auto size = to_finite(point);
  if (!size || *size <= 0.0) return std::nullopt;
  if (*size >= 1.0) return 0;
  // Twelve decimals round away the binary noise of the double, so the trailing zeros can be
  // stripped reliably.
  std::string text = format_fixed(*size, 12);
  while (!text.empty() && text.back() == '0') text.pop_back();
  const std::size_t dot = text.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  if (decimals > 0) return std::clamp(decimals, 0, 8);
  // Reached when no decimals survive, as with 1e-13, whose logarithm gives 13 and is clamped to 8.
  // The small subtraction keeps noise from lifting an exact power of ten by one.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(*size) - 1e-12)), 0, 8);
}

int _live_trade_price_digits(const Json& row, std::string_view symbol, const SymbolTradeMath& trade_math) {
  using namespace trade_texts_cpp;
  if (row.is_object())
    if (const auto digits = row_digits(row)) return *digits;
  // The given symbol comes first and the row's own is used only when that is blank.
  std::string name = to_upper(trim(symbol));
  if (name.empty() && row.is_object()) name = to_upper(trim(to_text(row.value("symbol", Json()))));
  if (!name.empty() && trade_math) {
    const Json math = trade_math(name);
    // An empty answer, or one without usable digits or point, falls through to the guess by name,
    // so a digit count always comes back.
    if (math.is_object() && !math.empty()) {
      if (const auto it = math.find("digits"); it != math.end())
        if (const auto digits = digits_value(*it)) return *digits;
      if (const auto digits = digits_from_points(math, {"point", "trade_tick_size", "tick_size"}))
        return *digits;
    }
  }
  return digits_by_symbol_kind(display_symbol_from_full(name));
}

std::string _format_live_trade_price_text(const Json& value, const Json& row, std::string_view symbol,
                                          const SymbolTradeMath& trade_math) {
  // Tested before the digits are sought, so a cell that shows a dash costs no lookup.
  const auto price = to_finite(value);
  if (!price || *price <= 0.0) return "-";
  return _format_live_trade_price_text_with_digits(value, _live_trade_price_digits(row, symbol, trade_math));
}

std::string _format_live_trade_price_text_with_digits(const Json& value, int digits) {
  const auto price = to_finite(value);
  if (!price || *price <= 0.0) return "-";
  // The digits are an upper limit, not a fixed width, since trailing zeros are dropped.
  return trade_texts_cpp::trimmed_fixed(*price, std::clamp(digits, 0, 8));
}

std::string _format_trade_account_money_text(const Json& value, bool with_sign) {
  const auto money = to_finite(value);
  if (!money) return "—";
  if (std::fabs(*money) < 1e-12) return "0.00";
  std::string text = format_fixed(*money, 2);
  if (with_sign && text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

std::string _format_trade_percent_text(const Json& value) {
  // Read without the finite test used elsewhere, so that an infinite ratio can show its own sign
  // instead of the missing mark. The value is already a percentage: 12.5 gives 12.50%.
  const auto percent = to_number(value);
  if (!percent) return "—";
  if (!std::isfinite(*percent)) return "∞";
  return format_fixed(*percent, 2) + "%";
}

std::string live_trades_number_text(const Json& value) {
  return _format_trade_price_text(value);
}

// Gains always carry a plus, so 1234.5 gives +1234.50; a missing value is a plain hyphen here, not
// the long dash of the account texts.
std::string live_trades_money_text(const Json& value) {
  const std::optional<double> n = trade_texts_cpp::live_trades_number_of(value);
  if (!n) return "-";
  if (std::fabs(*n) < 1e-12) return "0.00";
  const std::string text = format_fixed(*n, 2);
  return *n > 0 ? "+" + text : text;
}

// Empty means neither gain nor loss, or no number; the threshold equals that of the money text,
// and the two must change together.
std::optional<bool> live_trades_profit_sign(const Json& value) {
  const std::optional<double> n = trade_texts_cpp::live_trades_number_of(value);
  // What reads "0.00" is no gain and no loss.
  if (!n || std::fabs(*n) < 1e-12) return std::nullopt;
  return *n > 0;
}

}  // namespace vantrel
