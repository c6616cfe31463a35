/*
 * Opens a market position with its levels and returns one result that describes the position as
 * fully as possible. The order goes out once; gaps in the reply are then filled from the request,
 * and unless the reply was complete or asks to skip it, the live positions are polled for the row
 * that fits best. Rows are scored on ticket, price, magic, comment, volume and stop, and the
 * chosen row's fields overwrite the filled-in ones. A position that turns out to face the other
 * way is marked, not refused. Two further functions derive the trade side from the stop and the
 * default take profit from the risk distance.
 */
#include "application/trading_runtime/market_open.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "application/trading_runtime/trade_rows.h"
#include "core/attempt.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "trading/money/volume_sizing.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

namespace {

double num(const Json& value) { return _proxy_row_float(value, 0.0); }

// 0 stands for not given throughout the order path, so a missing, infinite or NaN level ends as 0
// and a negative one loses its sign.
double abs_or_zero(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return 0.0;
  return std::fabs(*value);
}

std::string lower_trimmed(const Json& value) {
  return value.is_string() ? to_lower(trimmed(value.get<std::string>())) : std::string();
}

std::string upper_trimmed(const Json& value) {
  return value.is_string() ? to_upper(trimmed(value.get<std::string>())) : std::string();
}

// A `type` of 0 or 1 as read from a row; -1 otherwise.
int side_type(const Json& value) {
  // Booleans are refused before the number is read, since false could otherwise pass for type 0, a
  // buy.
  if (value.is_null() || value.is_boolean()) return -1;
  if (!value.is_number() && !value.is_string()) return -1;
  const long long type = _proxy_row_int(value, -1);
  return type == 0 || type == 1 ? static_cast<int>(type) : -1;
}

// Anything but 0 gives "sell", so a type of -1 has to be ruled out by the caller first.
const char* side_name(int type) { return type == 0 ? "buy" : "sell"; }

bool missing_level(const Json& result, const char* key) {
  if (!result.contains(key)) return true;
  const Json& value = result.at(key);
  if (value.is_null()) return true;
  if (value.is_string()) return trimmed(value.get<std::string>()).empty() || num(value) == 0.0;
  // A level of 0 counts as missing, just like null or blank text, so the requested level may take
  // its place.
  return num(value) == 0.0;
}

void mark_netting(Json& target, const std::string& requested, const std::string& actual) {
  target["_netting_position_direction_mismatch"] = true;
  target["_requested_order_side"] = requested;
  target["_actual_position_side"] = actual;
}

// The fields a found row may write into the order result; others are left behind. The three
// netting marks are listed so that a mismatch noted during scoring reaches the result.
constexpr const char* POSITION_FIELDS[] = {
    "ticket", "symbol", "type", "volume", "volume_raw", "volume_ext", "price_open", "price_current", "price",
    "sl", "tp", "swap", "profit", "time", "time_msc", "time_update", "time_update_msc", "magic", "comment", "login",
    "_netting_position_direction_mismatch", "_requested_order_side", "_actual_position_side"};

}  // namespace

MarketSide _risk_trade_market_side_from_levels(const std::string& source, std::optional<double> entry,
                                               double stop, double market_price, std::optional<double> point) {
  const std::string kind_source = to_lower(trimmed(source));
  double reference = market_price;
  bool entry_kind = false;
  // Only the source "magic" with a positive entry measures the stop against that entry; other
  // cases use the market price. The choice also decides which error a stop that is too close gets.
  if (kind_source == "magic" && entry && std::isfinite(*entry) && *entry > 0) {
    reference = *entry;
    entry_kind = true;
  }
  if (!(stop > 0) || !(reference > 0) || !std::isfinite(stop) || !std::isfinite(reference))
    return {"", NO_VALID_MARKET_PRICE_ERROR};
  // The wider of the two tolerances is used, so the answer does not depend on which price is the
  // more coarsely rounded.
  const double tolerance =
      std::max(_price_tolerance_from_point(stop, point), _price_tolerance_from_point(reference, point));
  // A stop below the reference means a buy, one above it a sell. Inside the tolerance band neither
  // side is certain, so an error comes back with an empty side.
  if (stop < reference - tolerance) return {"buy", ""};
  if (stop > reference + tolerance) return {"sell", ""};
  return {"", entry_kind ? ENTRY_STOP_TOO_CLOSE_ERROR : STOP_TOO_CLOSE_TO_MARKET_ERROR};
}

std::optional<double> _risk_trade_default_tp_price(double entry, double stop, const std::string& side,
                                                   std::optional<int> digits, std::optional<double> point,
                                                   const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const Json enabled = settings.value("default_tp_enabled", Json(false));
  // The switch has to be a real boolean; a 1 or the text "true" does not turn the default on here.
  if (!enabled.is_boolean() || !enabled.get<bool>()) return std::nullopt;
  const double multiple = num(settings.value("default_tp_value", Json(0)));
  if (!(multiple > 0) || !std::isfinite(multiple)) return std::nullopt;
  const std::string direction = to_lower(trimmed(side));
  if (direction != "buy" && direction != "sell") return std::nullopt;
  if (!(entry > 0) || !(stop > 0) || !std::isfinite(entry) || !std::isfinite(stop)) return std::nullopt;
  const double distance = std::fabs(entry - stop);
  if (!(distance > 0)) return std::nullopt;
  // For a sell at 100 with a stop at 102 and a multiple of 1.5 this gives 100 - 2 * 1.5 = 97. If
  // rounding to the digits yields nothing, the unrounded price is kept.
  double tp = direction == "buy" ? entry + distance * multiple : entry - distance * multiple;
  if (digits) {
    if (const std::optional<double> rounded = _round_price_for_digits(tp, *digits)) tp = *rounded;
  }
  const double tolerance = _price_tolerance_from_point(tp, point);
  // Checked after rounding, because a small distance can round back onto the entry. Such a target
  // would give no profit, so none is returned.
  if (direction == "buy" ? tp <= entry + tolerance : tp >= entry - tolerance) return std::nullopt;
  return tp;
}

bool _order_result_has_live_position_snapshot(const Json& result) {
  if (!result.is_object()) return false;
  // The first key that holds a value, as the relays spell the same field.
  const auto first = [&result](std::initializer_list<const char*> keys) {
    return num(_proxy_row_first(result, keys));
  };
  // Ticket, price, volume and side must all be present, since a reply that passes makes the later
  // position lookup unnecessary. The sign of price and volume does not matter.
  if (!(first({"position", "ticket"}) > 0)) return false;
  if (!(std::fabs(first({"price_open", "price", "price_current"})) > 0)) return false;
  if (!(std::fabs(num(result.value("volume", Json()))) > 0)) return false;
  if (side_type(result.value("type", Json())) >= 0) return true;
  const std::string word = lower_trimmed(_proxy_row_first(result, {"side", "type_name"}));
  return word == "buy" || word == "sell" || word == "long" || word == "short";
}

std::optional<OpenedPositionScore> _score_opened_position_row(const Json& raw, const std::string& symbol,
                                                              const std::string& side, long long hinted_ticket,
                                                              double expected_price, double expected_sl,
                                                              double expected_volume,
                                                              const std::string& trade_kind) {
  if (!raw.is_object()) return std::nullopt;
  Json row = _normalize_proxy_trade_row_fields(raw);
  if (!row.is_object()) return std::nullopt;
  // The row's symbol is upper-cased but the argument is not, so the caller must pass it trimmed
  // and in upper case.
  if (upper_trimmed(row.value("symbol", Json())) != symbol) return std::nullopt;
  long long ticket = _proxy_row_int(row.value("ticket", Json()), 0);
  if (ticket == 0) ticket = _proxy_row_int(row.value("position", Json()), 0);
  const bool exact = hinted_ticket > 0 && ticket == hinted_ticket;
  const int wanted = side == "buy" ? 0 : 1;
  const int type = side_type(row.value("type", Json()));
  // A row on the other side, or without a readable type, is dropped unless its ticket is the one
  // the reply named.
  if (!exact && type != wanted) return std::nullopt;
  // The named ticket may face the other way when the order only reduced an existing netted
  // position. The row stays a candidate and carries both sides.
  if (exact && type >= 0 && type != wanted) mark_netting(row, side, side_name(type));

  // The other signals add up to at most 96 points (20 + 12 + 20 + 18 + 26), so the row with the
  // hinted ticket outranks rows without it.
  int score = exact ? 140 : 0;
  const double open_price = num(_proxy_row_first(row, {"price_open", "price"}));
  if (expected_price > 0 && open_price > 0) {
    // The band is at least 0.05% of the price to allow for slippage. At 2000 that is 1.0, so
    // unless the point tolerance is wider, a fill at 2000.8 earns 20 points and one at 2003 earns
    // 8.
    const double t = std::max(_price_tolerance_from_point(expected_price), expected_price * 0.0005);
    const double off = std::fabs(open_price - expected_price);
    score += off <= t ? 20 : off <= 4 * t ? 8 : 0;
  }
  if (_proxy_row_int(row.value("magic", Json()), 0) == PENDING_ORDER_OWN_MAGIC) score += 12;
  const std::string comment = lower_trimmed(row.value("comment", Json()));
  // The comment was lower-cased above, so trade_kind has to be in lower case to match. A tag of
  // the same kind earns 20, the bare prefix 8.
  if (!trade_kind.empty() && comment.find("vantrel-" + trade_kind) != std::string::npos) {
    score += 20;
  } else if (comment.find("vantrel-") != std::string::npos) {
    score += 8;
  }
  const double volume = std::fabs(num(row.value("volume", Json())));
  if (expected_volume > 0 && volume > 0) {
    // For 1.00 lot the limits are 0.02, 0.06 and 0.08; for 0.10 lot the fixed floors apply and
    // they are 0.005, 0.015 and 0.03.
    const double t = std::max(0.005, expected_volume * 0.02);
    const double off = std::fabs(volume - expected_volume);
    score += off <= t ? 18 : off <= 3 * t ? 8 : off <= std::max(0.03, expected_volume * 0.08) ? 2 : 0;
  }
  const double sl = num(row.value("sl", Json()));
  if (expected_sl > 0 && sl > 0) {
    // A matching stop is the strongest signal after the ticket, worth up to 26 points. A missing
    // stop on either side costs nothing; the row just earns no points for it.
    const double t = std::max(_price_tolerance_from_point(expected_sl), expected_sl * 1e-7);
    const double off = std::fabs(sl - expected_sl);
    score += off <= t ? 26 : off <= 8 * t ? 14 : off <= 25 * t ? 4 : 0;
  }
  // The time adds no points. It is handed back so that the caller can put the later of two equally
  // scored rows first.
  double time = num(row.value("time_update_msc", Json()));
  if (time == 0) time = num(row.value("time_update", Json()));
  if (time == 0) time = num(row.value("time", Json()));
  return OpenedPositionScore{score, time, std::move(row)};
}

Json _augment_market_result_with_position_static(const std::string& host, int port, const std::string& session,
                                                 const std::string& symbol_in, const std::string& side_in,
                                                 const Json& result_in, double expected_price, double expected_sl,
                                                 double expected_volume, const std::string& comment,
                                                 const PositionLookupOptions& lookup) {
  Json result = result_in.is_object() ? result_in : Json::object();
  const std::string symbol = to_upper(trimmed(symbol_in));
  const std::string side = to_lower(trimmed(side_in));
  // Without a symbol, a valid side or a fetch function there is nothing to search with, so the
  // reply goes back as it came.
  if (symbol.empty() || (side != "buy" && side != "sell") || !lookup.fetch) return result;

  long long hinted = _proxy_row_int(result.value("position", Json()), 0);
  if (hinted <= 0) hinted = _proxy_row_int(result.value("ticket", Json()), 0);
  expected_sl = std::isfinite(expected_sl) ? std::fabs(expected_sl) : 0.0;
  expected_price = std::isfinite(expected_price) ? std::fabs(expected_price) : 0.0;
  expected_volume = std::isfinite(expected_volume) ? std::fabs(expected_volume) : 0.0;
  // The kind comes from the comment that was sent; the reply's comment is used only when that one
  // yields none.
  std::string kind = _extract_open_trade_kind_from_comment(Json(comment));
  if (kind.empty()) kind = _extract_open_trade_kind_from_comment(result.value("comment", Json()));

  int attempts = std::max(1, lookup.max_attempts);
  std::chrono::milliseconds pause = lookup.pause.count() > 0 ? lookup.pause : std::chrono::milliseconds(180);
  // Over an HTTP proxy the limits can only shrink: at most 4 attempts with pauses of 80 ms or
  // less, so the pauses add up to no more than 240 ms.
  if (relay::is_http_proxy_endpoint(host)) {
    attempts = std::min(attempts, 4);
    pause = std::min(pause, std::chrono::milliseconds(80));
  }
  std::optional<Json> taken;
  for (int attempt = 0; attempt < attempts && !taken; ++attempt) {
    const Result<Json> fetched = lookup.fetch(host, port, session, symbol);
    std::vector<OpenedPositionScore> scored;
    // A failed fetch leaves the candidate list empty and uses up one attempt, so the loop goes on
    // instead of giving up.
    if (fetched.ok && fetched.data.is_array()) {
      for (const Json& row : fetched.data) {
        std::optional<OpenedPositionScore> one = _score_opened_position_row(
            row, symbol, side, hinted, expected_price, expected_sl, expected_volume, kind);
        if (!one) continue;
        long long ticket = _proxy_row_int(one->row.value("ticket", Json()), 0);
        if (ticket == 0) ticket = _proxy_row_int(one->row.value("position", Json()), 0);
        // A position that was there before the order is not the one it
        // opened, unless the reply names it (the netting case).
        if (ticket != hinted && std::find(lookup.tickets_before.begin(), lookup.tickets_before.end(), ticket) !=
                                    lookup.tickets_before.end())
          continue;
        scored.push_back(std::move(*one));
      }
    }
    if (!scored.empty()) {
      // The highest score comes first, then the latest time; rows equal in both keep the order in
      // which they were fetched.
      std::stable_sort(scored.begin(), scored.end(), [](const OpenedPositionScore& a, const OpenedPositionScore& b) {
        return a.score != b.score ? a.score > b.score : a.time > b.time;
      });
      // A lone candidate is taken whatever its score, as it has already passed the symbol, side
      // and earlier-ticket checks. With several, the best needs 8 points: scores of 4 and 2 lead
      // to another attempt.
      if (scored.front().score >= 8 || scored.size() == 1) {
        taken = std::move(scored.front().row);
        break;
      }
    }
    // No pause follows the last attempt, as nothing would be fetched after it.
    if (attempt + 1 < attempts) {
      if (lookup.sleep) {
        lookup.sleep(pause);
      } else {
        std::this_thread::sleep_for(pause);
      }
    }
  }
  if (!taken) return result;
  long long position = _proxy_row_int(taken->value("ticket", Json()), 0);
  if (position == 0) position = _proxy_row_int(taken->value("position", Json()), 0);
  if (position != 0) result["position"] = position;
  for (const char* key : POSITION_FIELDS) {
    // Null fields of the row are passed over, so they cannot erase a value that the reply or the
    // request supplied.
    if (taken->contains(key) && !taken->at(key).is_null()) result[key] = taken->at(key);
  }
  return result;
}

Result<Json> _open_market_position_and_apply_sl_static(const MarketOpenRequest& request,
                                                       const MarketOrderSender& send,
                                                       const PositionLookupOptions& lookup) {
  const double price = abs_or_zero(request.expected_price);
  const double sl = abs_or_zero(request.expected_sl);
  const double tp = abs_or_zero(request.expected_tp);
  const std::string side = to_lower(trimmed(request.side));
  if (!send) return Failure{"order transport is not available"};

  MarketOrderSend order{request.host, request.port, request.session, request.symbol, side, request.volume};
  // Levels that are 0 stay unset in the order, so the sender can tell no level from a price.
  if (price > 0) order.price = price;
  if (sl > 0) order.sl = sl;
  if (tp > 0) order.tp = tp;
  order.comment = request.comment;
  const Result<Json> sent = send(order);
  Json result = sent.data.is_object() ? sent.data : Json::object();
  // The reply's data is returned along with the error, so details of the refusal are not lost.
  if (!sent.ok) return Result<Json>::failure(sent.error, result);

  // Has to be asked before the gaps are filled. Symbol, type, volume and price are added below,
  // and after that a reply with a bare ticket would look like a complete snapshot and the lookup
  // would be skipped.
  const bool live = _order_result_has_live_position_snapshot(result);
  const int wanted = side == "buy" ? 0 : 1;
  if (!result.contains("symbol") || result["symbol"].is_null()) result["symbol"] = to_upper(trimmed(request.symbol));
  if (!result.contains("type") || result["type"].is_null()) result["type"] = wanted;
  if (!result.contains("volume") || result["volume"].is_null()) result["volume"] = request.volume;
  if (price > 0) {
    for (const char* key : {"price", "price_open", "price_current"})
      if (!result.contains(key) || result[key].is_null()) result[key] = price;
  }
  // Unlike the fields above, a level of 0 in the reply is replaced too, so the result shows the
  // level that was requested.
  if (sl > 0 && missing_level(result, "sl")) result["sl"] = sl;
  if (tp > 0 && missing_level(result, "tp")) result["tp"] = tp;

  const auto flag = [&](const char* key) {
    const Json value = result.value(key, Json(false));
    return value.is_boolean() && value.get<bool>();
  };
  const bool skip =
      live || flag("local_meta_async_ack") || flag("post_trade_lookup_skipped") || flag("position_lookup_skipped");
  if (!skip) {
    // The lookup gets its own copy and can only improve the result: if it fails, the values filled
    // in above stand. The order is already placed by then, so a failed lookup must not turn it
    // into an error.
    const Json before = result;
    const Result<Json> augmented = attempt([&] {
      return _augment_market_result_with_position_static(request.host, request.port, request.session,
                                                         request.symbol, side, before, price, sl, request.volume,
                                                         request.comment, lookup);
    });
    if (augmented.ok && augmented.data.is_object()) result = augmented.data;
  }

  // Read again after the lookup, because the found row may have replaced the requested type with
  // the real one.
  const int type = side_type(result.value("type", Json()));
  const bool mismatch = type >= 0 && type != wanted;
  if (mismatch) mark_netting(result, side, side_name(type));
  // The requested stop belongs to the requested side, so for a position facing the other way the
  // result says that it was not applied. The open itself still counts as successful.
  if (mismatch && sl > 0 && _proxy_row_int(result.value("position", Json()), 0) > 0) {
    result["_sl_apply_skipped"] = true;
    result["_sl_apply_error"] = NETTING_SL_NOT_APPLIED_ERROR;
  }
  return Result<Json>{true, std::move(result), sent.error};
}

}  // namespace vantrel
