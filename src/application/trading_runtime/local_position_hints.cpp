/*
 * Edits a list of live position rows to show the outcome of an open, a volume change, a level
 * change or a close. The functions find rows by ticket, work on a new list and leave the caller's
 * rows untouched. An empty optional means that nothing was applied, so the caller keeps the list
 * it has. Only the open hint can add a row; the other three need the ticket to be listed already.
 */
#include "application/trading_runtime/local_position_hints.h"

#include <cmath>
#include <initializer_list>

#include "core/value_rules.h"

namespace vantrel {

namespace local_position_hints_cpp {

constexpr int DEFAULT_MAGIC = 2026;

Json given(const Json& hint, const char* key) {
  const auto it = hint.find(key);
  return it == hint.end() ? Json() : *it;
}

double number_or(const Json& value, double fallback) {
  const std::optional<double> number = to_finite(value);
  return number ? *number : fallback;
}

// The hint's time when it is a number other than 0, else now.
Json time_or_now(const Json& value, qint64 now) {
  const std::optional<double> number = to_finite(value);
  // The hint's own value is returned, not the parsed number, so a time given as text stays text.
  return number && *number != 0 ? value : Json(now);
}

long long row_ticket(const Json& row) {
  for (const char* key : {"ticket", "position"}) {
    // A zero or unreadable ticket falls back to position. The 0 returned at the end means no
    // ticket, and the callers refuse it or never match it.
    const std::optional<long long> ticket = to_whole_int(given(row, key));
    if (ticket && *ticket > 0) return *ticket;
  }
  return 0;
}

// A level as the hints write it: a positive finite price, else 0.0 (none).
double hinted_level(std::optional<double> level) {
  return level && std::isfinite(*level) && *level > 0 ? *level : 0.0;
}

// The rows with `write` run on a copy of each row of the ticket; nothing when none had it.
template <class Write>
std::optional<Json> with_ticket_rows(const Json& rows, long long ticket, Write&& write) {
  if (ticket <= 0 || !rows.is_array()) return std::nullopt;
  Json out = rows;
  bool found = false;
  for (Json& row : out) {
    if (!row.is_object() || row_ticket(row) != ticket) continue;
    write(row);
    found = true;
  }
  if (!found) return std::nullopt;
  return out;
}

}  // namespace local_position_hints_cpp

std::optional<Json> live_positions_with_open_hint(const Json& rows, const Json& hint, qint64 now_ms) {
  namespace lph = local_position_hints_cpp;
  if (!hint.is_object()) return std::nullopt;
  const long long ticket = lph::row_ticket(hint);
  const std::string symbol = to_upper(trim(to_text(lph::given(hint, "symbol"))));
  if (ticket <= 0 || symbol.empty()) return std::nullopt;
  const qint64 now_s = now_ms / 1000;

  // The fallback to price_current applies only when price_open is not a finite number; a readable
  // 0 stays 0. A hint with price_current 1.2 alone gets 1.2 for both prices.
  const double price_open =
      lph::number_or(lph::given(hint, "price_open"), lph::number_or(lph::given(hint, "price_current"), 0.0));
  const double current = lph::number_or(lph::given(hint, "price_current"), price_open);
  Json row{{"ticket", ticket},
           {"position", ticket},
           {"symbol", symbol},
           {"type", lph::given(hint, "type")},
           {"volume", lph::number_or(lph::given(hint, "volume"), 0.0)},
           {"price_open", price_open},
           {"price_current", current > 0 ? current : price_open},
           {"sl", lph::given(hint, "sl")},
           {"tp", lph::given(hint, "tp")},
           {"swap", lph::number_or(lph::given(hint, "swap"), 0.0)},
           {"profit", lph::number_or(lph::given(hint, "profit"), 0.0)},
           {"time", lph::time_or_now(lph::given(hint, "time"), now_s)},
           {"time_msc", lph::time_or_now(lph::given(hint, "time_msc"), now_ms)},
           {"time_update", lph::time_or_now(lph::given(hint, "time_update"), now_s)},
           {"time_update_msc", lph::time_or_now(lph::given(hint, "time_update_msc"), now_ms)},
           {"comment", trim(to_text(lph::given(hint, "comment")))}};
  const std::optional<double> magic = to_finite(lph::given(hint, "magic"));
  row["magic"] = magic && *magic != 0 ? lph::given(hint, "magic") : Json(lph::DEFAULT_MAGIC);
  // These markers are copied only when the hint has the key, so a row without them does not gain
  // null fields.
  for (const char* key : {"local_meta_async_ack", "post_trade_lookup_skipped", "confirmation_source",
                          "clientRequestId", "commandRequestId"})
    if (hint.contains(key)) row[key] = hint[key];

  Json out = Json::array();
  bool replaced = false;
  // Rows that are not an array count as an empty list, and the hint then yields a list of one row.
  if (rows.is_array()) {
    for (const Json& existing : rows) {
      if (!existing.is_object()) continue;
      if (lph::row_ticket(existing) == ticket) {
        // The old row is replaced whole, not merged, so fields that only it had are gone. Its
        // place in the list is kept.
        out.push_back(row);
        replaced = true;
      } else {
        out.push_back(existing);
      }
    }
  }
  if (!replaced) out.push_back(row);
  return out;
}

std::optional<Json> live_positions_with_volume_hint(const Json& rows, long long ticket, double volume,
                                                    qint64 now_ms) {
  // A volume of 0 is accepted and leaves the row listed; taking a position out is the work of
  // live_positions_with_closed_hint.
  if (!std::isfinite(volume) || volume < 0) return std::nullopt;
  const qint64 now_s = now_ms / 1000;
  return local_position_hints_cpp::with_ticket_rows(rows, ticket, [&](Json& row) {
    row["volume"] = volume;
    row["time_update"] = now_s;
  });
}

std::optional<Json> live_positions_with_level_hint(const Json& rows, long long ticket,
                                                   std::optional<double> sl, std::optional<double> tp,
                                                   qint64 now_ms) {
  namespace lph = local_position_hints_cpp;
  const qint64 now_s = now_ms / 1000;
  return lph::with_ticket_rows(rows, ticket, [&](Json& row) {
    // Both levels are written on each call, so passing only a stop loss sets tp to 0.0. To change
    // one level, pass the current value of the other as well.
    row["sl"] = lph::hinted_level(sl);
    row["tp"] = lph::hinted_level(tp);
    row["time_update"] = now_s;
    // Cut to the whole second so that it agrees with time_update: 12345 ms gives 12 and 12000.
    row["time_update_msc"] = now_s * 1000;
  });
}

std::optional<Json> live_positions_with_closed_hint(const Json& rows, long long ticket) {
  if (ticket <= 0 || !rows.is_array()) return std::nullopt;
  Json out = Json::array();
  bool removed = false;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    if (local_position_hints_cpp::row_ticket(row) == ticket) {
      removed = true;
    } else {
      out.push_back(row);
    }
  }
  // Without a removed row the filtered copy is thrown away, even if it left out entries that are
  // not mappings.
  if (!removed) return std::nullopt;
  return out;
}

}  // namespace vantrel
