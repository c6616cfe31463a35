#pragma once
// The Trade History's date range over plain values: the presets and their
// dates from a given day, the per-account preference keys and how their
// stored texts read, the saved and the current range, the fetch window's
// padding around a broker clock, the exact-range filter of fetched rows and
// the first-fetch rule. Nothing here touches a widget or the store.
#include <QDate>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* TRADE_HISTORY_PREF_PREFIX = "trade_history_pref:";
inline constexpr const char* TRADE_HISTORY_DATE_FORMAT = "yyyy-MM-dd";
inline constexpr int TRADE_HISTORY_RR_CANDLES_DEFAULT = 3;
inline constexpr int TRADE_HISTORY_RR_CANDLES_MAX = 500;
inline constexpr int TRADE_HISTORY_RR_APPLY_DELAY_MS = 180;

struct TradeHistoryPreset {
  const char* label;
  const char* key;
  bool dynamic;  // its dates follow the current day before every fetch
};
// In the range combo's order.
const std::vector<TradeHistoryPreset>& trade_history_presets();
bool trade_history_is_known_preset(std::string_view key);
bool trade_history_is_dynamic_preset(std::string_view key);

using TradeHistoryDates = std::pair<QDate, QDate>;  // From, To (exclusive)
// The preset's dates on `today`; an unknown key gets today's; nothing for "custom".
std::optional<TradeHistoryDates> trade_history_dates_for_preset(std::string_view key, const QDate& today);

// "trade_history_pref:" and the selected account's key, or "global" with no
// selection or the data-only one.
std::string trade_history_pref_prefix(std::string_view selected_key);

// The four stored texts as read: the preset ("today" unless one of the
// eight keys), the dates trimmed and the RR candles (3 when unreadable,
// within 1..500).
struct TradeHistoryPref {
  std::string preset = "today";
  std::string from;
  std::string to;
  int rr_candles = TRADE_HISTORY_RR_CANDLES_DEFAULT;
};
TradeHistoryPref read_trade_history_pref(std::string_view preset, std::string_view from, std::string_view to,
                                         std::string_view rr_candles);
int trade_history_rr_candles_from_text(std::string_view text);
// Null unless the text is a "yyyy-MM-dd" day.
QDate trade_history_parse_date(std::string_view text);
std::string trade_history_date_text(const QDate& date);

// The range the saved preference names: a custom range whose To is later
// than its From, else the preset's dates ("today"'s for a failing custom one).
TradeHistoryDates trade_history_saved_range_dates(const TradeHistoryPref& pref, const QDate& today);
// The range of the next fetch from two dates: an invalid From is today, an
// invalid or not later To is From + 1 day.
TradeHistoryDates trade_history_bounded_range(const QDate& from, const QDate& to, const QDate& today);

// How far a fetch reaches past the range on a broker clock: the absolute
// broker offset plus two hours within 6 h..72 h; 0 without broker time or a
// known, non-zero offset.
int trade_history_time_padding_seconds(bool uses_broker_time, const Json& broker_time_context);

// Copies of the mapping rows whose close time (else open time) lies in
// [from, to) seconds; every mapping row when the bounds make no range.
Json filter_trade_history_rows_for_visible_range(const Json& rows, long long from_s, long long to_s);
// The same, moving the kept rows out of a list the caller gives up.
Json filter_trade_history_rows_for_visible_range(Json&& rows, long long from_s, long long to_s);

// Whether a poll asks for the account's history: its first time (the key
// is then remembered in `asked`), a change of account, or for a demo
// account any change of its positive tickets.
bool trade_history_bootstrap_needed(std::set<std::string>& asked, std::string_view account_key,
                                    std::string_view previous_key,
                                    const std::vector<long long>& previous_tickets,
                                    const std::vector<long long>& new_tickets, bool is_demo_monitor);

}  // namespace vantrel
