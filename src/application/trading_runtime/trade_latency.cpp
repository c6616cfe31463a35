/*
 * Decides, from JSON records and the environment alone, what a latency trace reports, when a
 * provisional order visual is let go and how the autotest is set up. A trace event is widened by
 * collecting its tickets and joining them with the contexts kept per ticket. Visuals are judged
 * against one positions snapshot, and the result is a plan for the caller to carry out; the
 * records passed in are not changed. The readers in the inner namespace turn absent or malformed
 * members into null, empty text or zero, which the rules above them treat as unknown.
 */
#include "application/trading_runtime/trade_latency.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace trade_latency_cpp {

std::optional<long long> positive_ticket(const Json& value) {
  const std::optional<long long> ticket = to_whole_int(value);
  if (ticket && *ticket > 0) return ticket;
  return std::nullopt;
}

// A missing key, a null member and a parent that is not an object all come back as null, so
// callers need a single test.
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return Json();
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

std::string text(const Json& object, const char* key) {
  return trim(to_text(member(object, key)));
}

// The first of the keys holding a value.
Json first_present(const Json& object, std::initializer_list<const char*> keys) {
  // Only null is passed over: {"ticket": 0, "position": 7} gives 0, and positive_ticket() then
  // finds no ticket in that row.
  for (const char* key : keys) {
    const Json value = member(object, key);
    if (!value.is_null()) return value;
  }
  return Json();
}

double positive_or_zero(const Json& value) {
  const std::optional<double> number = to_finite(value);
  return number && *number > 0 ? *number : 0.0;
}

// A row that confirms the record: a new ticket that contradicts none of its
// symbol, side and volume where both sides know them.
bool row_confirms(const Json& row, const Json& record, const std::set<long long>& known) {
  // A value that either side lacks counts as agreement, so a row with nothing but a new ticket
  // confirms the record. Volumes are compared with a margin of 1e-8 because decimal lots have no
  // exact binary form.
  if (!row.is_object()) return false;
  const std::optional<long long> ticket = positive_ticket(first_present(row, {"ticket", "position"}));
  if (!ticket || known.count(*ticket)) return false;
  const std::string row_symbol = to_upper(text(row, "symbol"));
  const std::string symbol = to_upper(text(record, "symbol"));
  if (!row_symbol.empty() && !symbol.empty() && row_symbol != symbol) return false;
  const std::string row_side = _classic_provisional_side_from_row(row);
  const std::string side = to_lower(text(record, "side"));
  if (!row_side.empty() && !side.empty() && row_side != side) return false;
  const double row_volume = positive_or_zero(first_present(row, {"volume", "qty"}));
  const double volume = positive_or_zero(member(record, "volume"));
  return !(row_volume > 0 && volume > 0 && std::fabs(row_volume - volume) > 1e-8);
}

bool row_carries_ticket(const Json& rows, long long ticket) {
  if (!rows.is_array()) return false;
  // A row without a usable ticket yields an empty optional, which equals no number and so cannot
  // match.
  return std::any_of(rows.begin(), rows.end(), [&](const Json& row) {
    return row.is_object() && positive_ticket(first_present(row, {"ticket", "position"})) == ticket;
  });
}

std::string env_text(const char* name) {
  return qEnvironmentVariable(name).toStdString();
}

std::optional<double> env_number(const std::string& raw) {
  const std::optional<double> number = to_number(std::string_view(trim(raw)));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

}  // namespace trade_latency_cpp

namespace tlc = trade_latency_cpp;

// A repeated ticket keeps its first place: ticket 5, order 9 and position_tickets [9, 7] give 5,
// 9, 7.
std::vector<long long> trade_latency_tickets(const Json& fields) {
  std::vector<long long> out;
  const auto add = [&](const Json& value) {
    const std::optional<long long> ticket = tlc::positive_ticket(value);
    if (ticket && std::find(out.begin(), out.end(), *ticket) == out.end()) out.push_back(*ticket);
  };
  if (!fields.is_object()) return out;
  for (const char* key : {"ticket", "position", "order"}) add(tlc::member(fields, key));
  const Json listed = tlc::member(fields, "position_tickets");
  if (listed.is_array())
    for (const Json& value : listed) add(value);
  return out;
}

Json enrich_trade_latency_fields(const Json& fields, const std::map<long long, Json>& contexts,
                                 double now_perf_s) {
  Json out = fields.is_object() ? fields : Json::object();
  Json elapsed = Json::object();
  std::vector<std::string> trace_ids;
  // Tickets without a context are passed over. A context started at 12.0 s and read at 12.3456 s
  // gives 345.6, stored as 346 under the ticket's text, since JSON keys are strings.
  for (const long long ticket : trade_latency_tickets(out)) {
    const auto at = contexts.find(ticket);
    if (at == contexts.end() || !at->second.is_object()) continue;
    const Json& context = at->second;
    const std::optional<double> started = to_finite(tlc::member(context, "started_perf"));
    if (started && *started > 0)
      elapsed[std::to_string(ticket)] =
          static_cast<long long>(round_half_even((now_perf_s - *started) * 1000.0));
    const std::string id = tlc::text(context, "trace_id");
    if (!id.empty() && std::find(trace_ids.begin(), trace_ids.end(), id) == trace_ids.end())
      trace_ids.push_back(id);
  }
  if (!elapsed.empty()) out["elapsed_by_ticket_ms"] = std::move(elapsed);
  // An id the event already carries wins; otherwise the first one found in ticket order is taken,
  // even when the tickets belong to several traces.
  if (!trace_ids.empty() && tlc::text(out, "trace_id").empty()) out["trace_id"] = trace_ids.front();
  return out;
}

std::string _classic_provisional_side_from_row(const Json& row) {
  if (!row.is_object()) return {};
  const Json type = tlc::member(row, "type");
  // A boolean is kept away from the whole-number reading so that true cannot pass for 1, a sell.
  // Any number other than 0 and 1 falls through to the text keys.
  if (!type.is_boolean()) {
    if (const std::optional<long long> kind = to_whole_int(type)) {
      if (*kind == 0) return "buy";
      if (*kind == 1) return "sell";
    }
  }
  for (const char* key : {"side", "order_type"}) {
    const std::string side = to_lower(tlc::text(row, key));
    if (side == "buy" || side == "sell") return side;
  }
  return {};
}

// Each visual gets at most one drop, from the first test that holds: a malformed record, a row
// with its own ticket, its age, then a row that confirms it. The ticket test comes before the age
// test because it alone leaves the lines in place.
std::vector<ProvisionalVisualDrop> plan_provisional_visual_drops(const std::map<long long, Json>& visuals,
                                                                 const std::string& account_key,
                                                                 const Json& rows, qint64 now_ms) {
  std::vector<ProvisionalVisualDrop> drops;
  const std::string account = trim(account_key);
  for (const auto& [ticket, record] : visuals) {
    if (!record.is_object()) {
      drops.push_back({ticket, true, account});
      continue;
    }
    const std::string own = tlc::text(record, "account_key");
    // Accounts differ only when both are named. The snapshot's rows say nothing about another
    // account's visual, so that one can leave by age only.
    const bool other_account = !account.empty() && !own.empty() && own != account;
    // The lines were drawn under the record's account.
    const std::string lines_key = own.empty() ? account : own;
    if (!other_account && tlc::row_carries_ticket(rows, ticket)) {
      drops.push_back({ticket, false, lines_key});
      continue;
    }
    // A visual created at 100000 is kept at 120000 and dropped at 120001. One without a positive
    // creation time does not age out.
    const std::optional<long long> created = to_int(tlc::member(record, "created_ms"));
    if (created && *created > 0 && now_ms - *created > PROVISIONAL_VISUAL_MAX_AGE_MS) {
      drops.push_back({ticket, true, lines_key});
      continue;
    }
    if (other_account || !rows.is_array()) continue;
    // Tickets the record lists as already live cannot confirm it; otherwise an older position with
    // the same symbol, side and volume would.
    std::set<long long> known;
    const Json listed = tlc::member(record, "known_live_tickets");
    if (listed.is_array())
      for (const Json& value : listed)
        if (const std::optional<long long> t = tlc::positive_ticket(value)) known.insert(*t);
    for (const Json& row : rows) {
      if (!tlc::row_confirms(row, record, known)) continue;
      drops.push_back({ticket, true, lines_key});
      break;
    }
  }
  return drops;
}

// An unset or unusable text ends in a default here: any side but "sell" is a buy, a volume must be
// above 0 or becomes 0.01, and an unknown mode is "classic". The raw texts are kept beside the
// cleaned values.
ClassicLatencyAutotestSettings read_classic_latency_autotest_settings() {
  ClassicLatencyAutotestSettings s;
  s.max_attempts = static_cast<int>(env_int("VANTREL_CLASSIC_LATENCY_AUTOTEST_ATTEMPTS", 90, 1, 1'000'000));
  s.env_symbol = tlc::env_text("VANTREL_CLASSIC_LATENCY_SYMBOL");
  s.env_side = tlc::env_text("VANTREL_CLASSIC_LATENCY_SIDE");
  s.env_volume = tlc::env_text("VANTREL_CLASSIC_LATENCY_VOLUME");
  s.symbol = to_upper(trim(s.env_symbol));
  const std::string side = to_lower(trim(s.env_side));
  s.side = side == "sell" ? "sell" : "buy";
  const std::optional<double> volume = tlc::env_number(s.env_volume);
  s.volume = volume && *volume > 0 ? *volume : 0.01;
  const std::optional<double> price = tlc::env_number(tlc::env_text("VANTREL_CLASSIC_LATENCY_PRICE"));
  s.price = price ? std::fabs(*price) : 0.0;
  const std::string mode = to_lower(trim(tlc::env_text("VANTREL_CLASSIC_LATENCY_MODE")));
  s.mode = mode == "magic" || mode == "parallel" ? mode : "classic";
  const std::optional<double> gap = tlc::env_number(tlc::env_text("VANTREL_CLASSIC_LATENCY_STOP_GAP"));
  // Only the size of the gap counts, as the side decides its direction: -3 gives 3.0, while 0 or
  // no number gives 2.0.
  s.stop_gap = gap && *gap != 0 ? std::fabs(*gap) : 2.0;
  return s;
}

bool classic_latency_autotest_enabled() {
  return env_flag(CLASSIC_LATENCY_AUTOTEST_ENV, false);
}

// With price 100 and gap 2 a sell gets 102 and a buy 98; a buy at 1.5 would get -0.5 and is held
// at 0.
double classic_latency_autotest_stop_price(const std::string& side, double price, double gap) {
  return side == "sell" ? price + gap : std::max(0.0, price - gap);
}

std::string classic_latency_session_tag(std::string_view session) {
  // Trimming comes before the hash, so surrounding spaces do not change the tag.
  const std::string text = trim(session);
  if (text.empty()) return {};
  return sha256_hex(text).substr(0, 8);
}

}  // namespace vantrel
