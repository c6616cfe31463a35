/*
 * Decides which days the Trade History covers and which fetched rows fall inside them. Stored
 * texts become a preference, the preference becomes a pair of dates, and rows are later cut to a
 * range in seconds. The end is exclusive throughout, so adjoining ranges share no trade. The
 * padding and the bootstrap test are separate decisions about a fetch. Nothing but the constant
 * preset table is kept between calls; the set of accounts already asked belongs to the caller.
 */
#include "ui/trade_tables/trade_history_range.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "application/trading_runtime/broker_time_context.h"
#include "core/value_rules.h"
#include "trading/account_selection.h"

namespace vantrel {

namespace trade_history_range_cpp {

constexpr long long PADDING_EXTRA_S = 7200;
constexpr long long PADDING_MIN_S = 21600;
constexpr long long PADDING_MAX_S = 259200;

// Matches the exact text, case included, so stored keys have to be trimmed and lower-cased first,
// as `read_trade_history_pref` does. The pointer refers into the static preset table.
const TradeHistoryPreset* find_preset(std::string_view key) {
  for (const TradeHistoryPreset& preset : trade_history_presets()) {
    if (key == preset.key) return &preset;
  }
  return nullptr;
}

// The first positive of the row's times in milliseconds; 0 when none is.
long long row_time_ms(const Json& row) {
  // A field that is missing or does not convert yields 0, which sends the search on to the next
  // one.
  const auto ms = [&](const char* key, long long scale) -> long long {
    const std::optional<double> n = to_finite(json_member(row, key));
    return n ? truncated_int(*n * static_cast<double>(scale)).value_or(0) : 0;
  };
  // Close time outranks open time, and milliseconds outrank seconds. A row with only close_time
  // 1700000000 gives 1700000000000; the open time counts only when neither close field is
  // positive.
  for (const auto& [key, scale] : {std::pair{"close_time_msc", 1LL}, std::pair{"close_time", 1000LL},
                                   std::pair{"open_time_msc", 1LL}, std::pair{"open_time", 1000LL}}) {
    const long long t = ms(key, scale);
    if (t > 0) return t;
  }
  return 0;
}

// A set makes the later comparison ignore order and repeats: 5, 3, 0, 5 equals 3, 5.
std::set<long long> positive(const std::vector<long long>& tickets) {
  std::set<long long> out;
  for (const long long ticket : tickets) {
    if (ticket > 0) out.insert(ticket);
  }
  return out;
}

}  // namespace trade_history_range_cpp

const std::vector<TradeHistoryPreset>& trade_history_presets() {
  static const std::vector<TradeHistoryPreset> presets = {
      {"All Trades", "all", true},
      {"Today", "today", true},
      {"Yesterday", "yesterday", false},
      {"Last 7 Days", "7d", true},
      {"Last 30 Days", "30d", true},
      {"This Month", "this_month", true},
      {"Previous Month", "prev_month", false},
      {"Custom", "custom", false},
  };
  return presets;
}

bool trade_history_is_known_preset(std::string_view key) {
  return trade_history_range_cpp::find_preset(key) != nullptr;
}

bool trade_history_is_dynamic_preset(std::string_view key) {
  const TradeHistoryPreset* preset = trade_history_range_cpp::find_preset(key);
  return preset && preset->dynamic;
}

// The end is the day after the last one included: on the 15th, "7d" runs from the 9th up to the
// 16th, seven days with today. "custom" is the only key without dates, which callers that
// dereference the result rely on.
std::optional<TradeHistoryDates> trade_history_dates_for_preset(std::string_view key, const QDate& today) {
  const QDate tomorrow = today.addDays(1);
  const QDate month_start(today.year(), today.month(), 1);
  if (key == "custom") return std::nullopt;
  if (key == "all") return TradeHistoryDates{QDate(2000, 1, 1), tomorrow};
  if (key == "yesterday") return TradeHistoryDates{today.addDays(-1), today};
  if (key == "7d") return TradeHistoryDates{today.addDays(-6), tomorrow};
  if (key == "30d") return TradeHistoryDates{today.addDays(-29), tomorrow};
  if (key == "this_month") return TradeHistoryDates{month_start, tomorrow};
  // Stepping back from the 1st lands on a day that every month has, and this month's 1st is the
  // exclusive end.
  if (key == "prev_month") return TradeHistoryDates{month_start.addMonths(-1), month_start};
  return TradeHistoryDates{today, tomorrow};
}

std::string trade_history_pref_prefix(std::string_view selected_key) {
  const std::string key = trim(selected_key);
  const bool global = key.empty() || key == VANTREL_DATA_ONLY_KEY;
  return std::string(TRADE_HISTORY_PREF_PREFIX) + (global ? std::string("global") : key);
}

int trade_history_rr_candles_from_text(std::string_view text) {
  const std::optional<long long> value = to_whole_int(Json(std::string(text)));
  if (!value) return TRADE_HISTORY_RR_CANDLES_DEFAULT;
  // Clamped while still a long long, so a huge number becomes 500 instead of wrapping in the cast;
  // "0" becomes 1.
  return static_cast<int>(std::clamp<long long>(*value, 1, TRADE_HISTORY_RR_CANDLES_MAX));
}

TradeHistoryPref read_trade_history_pref(std::string_view preset, std::string_view from, std::string_view to,
                                         std::string_view rr_candles) {
  TradeHistoryPref out;
  // " 7D " reads as "7d". The date texts are only trimmed here and are parsed when a custom range
  // is resolved.
  const std::string key = to_lower(trim(preset));
  out.preset = trade_history_is_known_preset(key) ? key : std::string("today");
  out.from = trim(from);
  out.to = trim(to);
  out.rr_candles = trade_history_rr_candles_from_text(rr_candles);
  return out;
}

QDate trade_history_parse_date(std::string_view text) {
  // The size is passed because a string_view need not end in a null character.
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  return QDate::fromString(t, QString::fromLatin1(TRADE_HISTORY_DATE_FORMAT));
}

std::string trade_history_date_text(const QDate& date) {
  return date.toString(QString::fromLatin1(TRADE_HISTORY_DATE_FORMAT)).toStdString();
}

TradeHistoryDates trade_history_saved_range_dates(const TradeHistoryPref& pref, const QDate& today) {
  if (pref.preset == "custom") {
    const QDate from = trade_history_parse_date(pref.from);
    const QDate to = trade_history_parse_date(pref.to);
    // Equal dates fail too, since an exclusive end would leave the range empty.
    if (from.isValid() && to.isValid() && to > from) return {from, to};
    return *trade_history_dates_for_preset("today", today);
  }
  // "custom" has returned above, so the optional holds a value here.
  return *trade_history_dates_for_preset(pref.preset, today);
}

TradeHistoryDates trade_history_bounded_range(const QDate& from, const QDate& to, const QDate& today) {
  const QDate start = from.isValid() ? from : today;
  // Compared with the corrected start, not the raw From: the 10th to the 10th becomes the 10th to
  // the 11th, so the range covers at least one day.
  const QDate end = to.isValid() && to > start ? to : start.addDays(1);
  return {start, end};
}

int trade_history_time_padding_seconds(bool uses_broker_time, const Json& broker_time_context) {
  namespace r = trade_history_range_cpp;
  if (!uses_broker_time || !broker_time_context_has_offset(broker_time_context)) return 0;
  const std::optional<double> offset = to_finite(json_member(broker_time_context, "broker_utc_offset_sec"));
  if (!offset) return 0;
  // Capped before the cast, so an extreme offset still fits the integer; a fraction of a second
  // then truncates to 0 and counts as no offset.
  const double magnitude = std::min(std::fabs(*offset), static_cast<double>(r::PADDING_MAX_S));
  const long long seconds = static_cast<long long>(magnitude);
  if (seconds == 0) return 0;
  // An offset of 7200 gives 14400, raised to 21600; 36000 gives 43200 unchanged.
  return static_cast<int>(std::clamp(seconds + r::PADDING_EXTRA_S, r::PADDING_MIN_S, r::PADDING_MAX_S));
}

Json filter_trade_history_rows_for_visible_range(const Json& rows, long long from_s, long long to_s) {
  Json copy = rows;
  // `copy` is an lvalue, so without std::move this call would pick this same overload and recurse
  // without end.
  return filter_trade_history_rows_for_visible_range(std::move(copy), from_s, to_s);
}

Json filter_trade_history_rows_for_visible_range(Json&& rows, long long from_s, long long to_s) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  const long long start = from_s * 1000;
  const long long end = to_s * 1000;
  const bool ranged = start > 0 && end > start;
  for (Json& row : rows) {
    if (!row.is_object()) continue;
    if (ranged) {
      const long long t = trade_history_range_cpp::row_time_ms(row);
      // A row without a usable time has t = 0, below any valid start, so it is dropped here but
      // kept when the bounds form no range.
      if (t < start || t >= end) continue;
    }
    out.push_back(std::move(row));
  }
  return out;
}

bool trade_history_bootstrap_needed(std::set<std::string>& asked, std::string_view account_key,
                                    std::string_view previous_key,
                                    const std::vector<long long>& previous_tickets,
                                    const std::vector<long long>& new_tickets, bool is_demo_monitor) {
  const std::string key = trim(account_key);
  // `insert` reports true only for a key not yet in the set, so this both tests and records the
  // first request. A blank key is not recorded and leaves only the demo ticket test.
  if (!key.empty() && asked.insert(key).second) return true;
  // Returning to an account asked before still fetches: for A, B, A the third poll differs from
  // the previous key.
  if (!key.empty() && key != trim(previous_key)) return true;
  if (!is_demo_monitor) return false;
  return trade_history_range_cpp::positive(previous_tickets) !=
         trade_history_range_cpp::positive(new_tickets);
}

}  // namespace vantrel
