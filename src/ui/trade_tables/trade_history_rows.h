#pragma once
// The Trade History's rows as its table orders and marks them, over plain
// values: a row's identity and close status, the value each column sorts
// by, the sort keys in force (open time newest first, then the user's), the
// stable multi-key sort with every key read once per row, the header click
// rule and the sort marks of the header. Nothing here touches a widget or
// the store; the journal and video states come in as callbacks.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace vantrel {

struct TradeHistorySortSpec {
  std::string key;
  bool ascending = true;
  bool operator==(const TradeHistorySortSpec& other) const = default;
};
using TradeHistorySortSpecs = std::vector<TradeHistorySortSpec>;

// The first non-zero of `id`, `position_id`, `position` and `deal_ticket`
// read as an integer; 0 when none is.
long long trade_history_row_id(const Json& row);

// `key` from `status_key`, else `close_reason_name` (trimmed, lower case),
// else the deal reason (5 "tp", 4 "sl", anything else "manual"); `label`
// the row's `status` text, else "TP", "SL" or "Manual".
struct TradeHistoryStatus {
  std::string key;
  std::string label;
};
TradeHistoryStatus trade_history_status_info(const Json& row);

// One column's value of one row; a column's values are all of one kind.
using TradeHistorySortValue = std::variant<long long, double, std::string>;

// What the journal and video columns sort by; each default answers 0.
class TradeHistorySortSources {
 public:
  virtual ~TradeHistorySortSources() = default;
  // 2 for a complete journal entry, 1 for a partly filled one, else 0.
  virtual int journal_state(const Json& row) const {
    (void)row;
    return 0;
  }
  // Whether the trade's video file exists.
  virtual bool video_exists(const Json& row) const {
    (void)row;
    return false;
  }
};

TradeHistorySortValue trade_history_sort_value(
    const Json& row, std::string_view key,
    const TradeHistorySortSources& sources = TradeHistorySortSources());

// Open time newest first, then the user's keys in their order without the
// empty and open-time ones.
TradeHistorySortSpecs trade_history_effective_sort_specs(const TradeHistorySortSpecs& user);

// The mapping rows of `rows` (others left out) in display order, as
// pointers into `rows`: one stable sort over the effective keys, each read
// once per row, so rows equal on every key keep their incoming order and a
// descending key does not reverse them. A redraw reads the stored rows
// through it without copying them.
std::vector<const Json*> trade_history_display_order(
    const Json& rows, const TradeHistorySortSpecs& effective,
    const TradeHistorySortSources& sources = TradeHistorySortSources());
// The same order as rows of their own: a copy of a stored list, or the
// rows handed over moved into their places.
Json sorted_trade_history_rows(Json rows, const TradeHistorySortSpecs& effective,
                               const TradeHistorySortSources& sources = TradeHistorySortSources());

// The user's keys after a click on the column `key`: "open_time" clears
// them; with Ctrl the key leaves them; otherwise a present key moves to the
// front with its direction flipped, a new one goes to the front ascending.
TradeHistorySortSpecs trade_history_header_click(TradeHistorySortSpecs user, std::string_view key, bool ctrl);

// The header text of a column: its label, and for a sort key " ▲" or " ▼"
// with the key's 1-based place among the effective keys.
std::string trade_history_header_label(std::string_view label, std::string_view key,
                                       const TradeHistorySortSpecs& effective);

}  // namespace vantrel
