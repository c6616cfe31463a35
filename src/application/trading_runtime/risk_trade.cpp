/*
 * Turns a risk request and a stop level into an order volume, with price checks, a JSON record of
 * the numbers and status texts. Data runs one way: settings, symbol parameters and reconciled
 * prices come first, the target risk and the levels build on them, then one of two sizings picks
 * the volume, and the record gathers the results. Steps that can refuse a trade fill an `error`
 * string in their result, and that string has to be read before the other fields, which may be
 * half filled. The functions share no state, so the caller carries each result to the next step.
 */
#include "application/trading_runtime/risk_trade.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "application/trading_runtime/market_open.h"
#include "core/value_rules.h"
#include "trading/money/dynamic_risk_plan.h"
#include "trading/money/mm_trade_math.h"
#include "trading/money/volume_sizing.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {

namespace risk_trade_cpp {

// A non-object, a missing key and a stored null all come back as null, so callers need one test
// for "not given". The value is returned as a copy.
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return Json();
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// Zero stands for "no usable value" here, so a source that really holds 0 or a negative number
// looks the same as one without the key.
double positive(const Json& value) {
  const std::optional<double> n = to_finite(value);
  return n && *n > 0 ? *n : 0.0;
}

// The first positive value of (mapping, key) pairs; 0 when none.
double first_positive(std::initializer_list<std::pair<const Json*, const char*>> sources) {
  // The order of the pairs is the priority: the search stops at the first positive value, and a
  // zero in an early source lets a later one answer.
  for (const auto& [object, key] : sources)
    if (const double v = positive(member(*object, key)); v > 0) return v;
  return 0.0;
}

// The finite test matters beside the sign test, because a division by a tiny per-lot risk can give
// infinity, which is greater than 0.
bool usable(double value) { return std::isfinite(value) && value > 0; }

std::string hex10() {
  // Id128 prints 32 hex digits without braces or dashes, so the first ten characters are all
  // digits of the id.
  return QUuid::createUuid().toString(QUuid::Id128).toLower().left(10).toStdString();
}

std::string upper_side(const std::string& side) { return to_upper(side); }

// The prefix brings its own leading space, so with no take profit the sentence around it closes up
// without a double blank.
std::string tp_part(const char* prefix, std::optional<double> tp) {
  return tp ? std::string(prefix) + format_g(*tp) : std::string();
}

}  // namespace risk_trade_cpp

namespace rtc = risk_trade_cpp;

RiskTradeSettings read_risk_trade_settings(const Json& payload) {
  RiskTradeSettings s;
  // A payload that is not an object becomes an empty one, and each lookup below then gives its
  // default.
  s.payload = payload.is_object() ? payload : Json::object();
  const Json& p = s.payload;
  std::string mode = to_lower(trim(to_text(rtc::member(p, "risk_mode"))));
  // An unknown mode is kept as written. risk_trade_target compares with "percent" and takes the
  // value of any other mode as a money amount.
  s.risk_mode = mode.empty() ? "fixed" : mode;
  s.risk_value = to_finite(rtc::member(p, "risk_value")).value_or(0.0);
  s.lot_risk = to_finite(rtc::member(p, "lot_risk")).value_or(0.0);
  s.default_tp_enabled = truthy(rtc::member(p, "default_tp_enabled"));
  s.default_tp_value = to_finite(rtc::member(p, "default_tp_value")).value_or(0.0);
  // The fallback serves a missing or non-numeric value. An explicit 0 is a number and stays 0, so
  // a cap set to 0 does not turn into 50 before the controls see it.
  const auto pct = [&](const char* key, double fallback) {
    const Json v = rtc::member(p, key);
    return v.is_null() ? fallback : to_finite(v).value_or(fallback);
  };
  // The three percentages depend on the mode, so risk_mode must be set before this call. The raw
  // numbers remain in the payload.
  const RiskOverrunControls controls = _effective_risk_overrun_controls(
      s.risk_mode, pct("boost_pct", 0.0), pct("min_lot_loss_cap_pct", 50.0), pct("lot_002_upgrade_cap_pct", 50.0));
  s.boost_pct = controls.boost_pct;
  s.min_lot_loss_cap_pct = controls.min_lot_loss_cap_pct;
  s.lot_002_upgrade_cap_pct = controls.lot_002_upgrade_cap_pct;
  return s;
}

RiskSymbolParams resolve_risk_symbol_params(const Json& math, const Json& info, const Json& costs,
                                            int fast_digits) {
  // The costs may carry a nested symbol_info. When it is absent or not an object, an empty object
  // takes its place, so the lookups below need no special case.
  const Json ci_held = rtc::member(costs, "symbol_info");
  const Json ci = ci_held.is_object() ? ci_held : Json::object();
  const Json* m = &math;
  const Json* i = &info;
  const Json* c = &costs;
  const Json* k = &ci;
  RiskSymbolParams r;
  // A digits value of 0 counts as missing here, so a symbol quoted in whole numbers ends at
  // `fast_digits`, with negative values raised to 0.
  const double digits = rtc::first_positive({{i, "digits"}, {k, "digits"}, {m, "digits"}});
  r.digits = digits > 0 ? static_cast<int>(std::llround(digits)) : std::max(0, fast_digits);
  r.point = rtc::first_positive({{i, "point"}, {k, "point"}, {m, "point"}});
  // Without a point from any source it follows from the digits: 5 digits give 0.00001, and 0
  // digits give 1.0. The point is therefore above zero from here on, which the divisions below
  // rely on.
  if (!(r.point > 0)) r.point = r.digits > 0 ? std::pow(10.0, -r.digits) : 1.0;
  // Both spellings are tried in one source before the next source is asked, so math's short key
  // beats info's long one.
  const auto lookup = [&](const char* a, const char* b) {
    return rtc::first_positive({{m, a}, {m, b}, {i, a}, {i, b}, {k, a}, {k, b}});
  };
  r.tick_size = lookup("trade_tick_size", "tick_size");
  r.tick_value = lookup("trade_tick_value", "tick_value");
  // Here the plain key is tried in all three sources first; the "_lots" spelling is a second round
  // over info and the nested symbol info.
  const auto volume = [&](const char* a, const char* lots) {
    return rtc::first_positive({{m, a}, {i, a}, {k, a}, {i, lots}, {k, lots}});
  };
  const double min = volume("volume_min", "volume_min_lots");
  const double step = volume("volume_step", "volume_step_lots");
  const double max = volume("volume_max", "volume_max_lots");
  // Step and minimum stand in for each other, so the step must be settled first. A minimum of 0.1
  // with no step gives a step of 0.1; a step of 0.01 with no minimum gives a minimum of 0.01; with
  // neither, both are 0.01.
  r.volume_step = step > 0 ? step : (min > 0 ? min : 0.01);
  r.volume_min = min > 0 ? min : r.volume_step;
  // A maximum below the minimum is discarded like a missing one. The replacement is at least the
  // minimum: with a minimum of 200 it is 200, not 100, so the range is not empty.
  r.volume_max = max > 0 && max >= r.volume_min ? max : std::max(r.volume_min, 100.0);
  // This takes the first non-zero level, not the first positive one. A negative level ends the
  // search too, and plan_risk_trade_levels then ignores it because it asks for a level above 0.
  for (const auto& [object, key] : std::initializer_list<std::pair<const Json*, const char*>>{
           {i, "stops_level"}, {i, "StopsLevel"}, {k, "stops_level"}, {k, "StopsLevel"}}) {
    const std::optional<long long> level = to_int(rtc::member(*object, key));
    if (level && *level != 0) {
      r.stops_level = *level;
      break;
    }
  }
  // Pip size is read from math alone; otherwise it is derived from the digits and point settled
  // above, so this has to follow them.
  r.pip_size = rtc::positive(rtc::member(math, "pip_size"));
  if (!(r.pip_size > 0)) r.pip_size = _mm_pip_size_from_digits_point(Json(r.digits), Json(r.point));
  // Unlike the tick lookups, this one reads the costs object itself ahead of its nested symbol
  // info and does not ask info.
  r.pip_value_per_lot = rtc::first_positive({{m, "pip_value_per_lot"},
                                             {m, "pip_value"},
                                             {c, "pip_value_per_lot"},
                                             {c, "pip_value"},
                                             {k, "pip_value_per_lot"},
                                             {k, "pip_value"}});
  // The absolute value lets a commission reported as a negative charge count as a cost. The symbol
  // costs win over the metadata, and with neither the source text stays empty.
  const double cost_commission = std::fabs(to_finite(rtc::member(costs, "commission_per_lot")).value_or(0.0));
  const double meta_commission = std::fabs(to_finite(rtc::member(math, "commission_per_lot")).value_or(0.0));
  if (cost_commission > 0) {
    r.commission_per_lot = cost_commission;
    r.commission_source = "symbol_costs";
  } else if (meta_commission > 0) {
    r.commission_per_lot = meta_commission;
    r.commission_source = "symbol_metadata";
  }
  r.point_value = rtc::first_positive({{m, "point_value_usd"},
                                       {i, "point_value_usd"},
                                       {c, "point_value_usd"},
                                       {c, "point_value"},
                                       {k, "point_value_usd"},
                                       {k, "point_value"}});
  if (!(r.point_value > 0)) {
    // Scales a known money value down to one point. A pip value of 10 with point 0.00001 and pip
    // size 0.0001 gives 10 * 0.00001 / 0.0001 = 1. The tick pair is the second choice; if that is
    // incomplete too, the value stays 0 and size_local_meta_risk_trade refuses the trade.
    if (r.pip_value_per_lot > 0 && r.point > 0 && r.pip_size > 0)
      r.point_value = r.pip_value_per_lot * r.point / r.pip_size;
    else if (r.tick_value > 0 && r.point > 0 && r.tick_size > 0)
      r.point_value = r.tick_value * r.point / r.tick_size;
  }
  return r;
}

RiskPrices reconcile_risk_trade_prices(const Json& quote, double chart_price, bool market, bool local_meta,
                                       const std::string& symbol) {
  RiskPrices p;
  const auto price = [&](const char* key) {
    const double v = to_finite(rtc::member(quote, key)).value_or(0.0);
    return std::isfinite(v) ? v : 0.0;
  };
  p.bid = price("bid");
  p.ask = price("ask");
  p.last = price("last");
  // Pending orders skip this check, since their entry comes from the setup and is compared with
  // the quote in plan_risk_trade_levels.
  if (market && chart_price > 0) {
    const bool both = p.bid > 0 && p.ask > 0;
    // The middle of the book when both sides exist, otherwise the one side there is, or 0 when the
    // quote is empty.
    const double reference = both ? (p.bid + p.ask) / 2.0 : (p.ask > 0 ? p.ask : p.bid);
    const double spread = both ? std::fabs(p.ask - p.bid) : 0.0;
    // The quote may stray from the chart by five spreads or 0.1% of the chart price, whichever is
    // larger. With bid 1.1000, ask 1.1002 and chart 1.1020, five spreads are 0.0010 and 0.1% is
    // 0.001102; the middle 1.1001 is 0.0019 away, so the quote counts as out of step.
    const double gap = std::max(5.0 * spread, chart_price * 0.001);
    if (reference <= 0 || std::fabs(reference - chart_price) > gap) {
      // Reached when the quote is empty or too far from the chart. A one-sided quote close to the
      // chart passes here, but the local sizing later asks for both sides and refuses it.
      if (local_meta && (p.bid <= 0 || p.ask <= 0)) {
        p.error = "Darid-Izor quote for " + symbol + " is still syncing. Try again in a moment.";
        return p;
      }
      if (local_meta) {
        p.last = chart_price;  // the terminal's book still prices the entry and the spread
      } else {
        // Setting all three to the chart price also makes the spread 0, so the entry and the
        // sizing record see no spread cost.
        p.bid = p.ask = p.last = chart_price;
      }
    }
  }
  // `last` falls back to the chart price, then the middle of the book, then ask, then bid. It
  // matters because the side of a market order is judged against it.
  if (p.last <= 0) p.last = chart_price;
  if (p.last <= 0 && p.bid > 0 && p.ask > 0) p.last = (p.bid + p.ask) / 2.0;
  if (p.last <= 0) p.last = p.ask > 0 ? p.ask : p.bid;
  // Written as a negated test so that a NaN chart price, which passes the `<= 0` tests above, is
  // refused as well.
  if (!(p.last > 0)) p.error = "No valid market price available for " + symbol + ".";
  return p;
}

RiskTarget risk_trade_target(const RiskTradeSettings& settings, const Json& account) {
  RiskTarget t;
  if (settings.risk_mode == "percent") {
    const double equity = rtc::positive(rtc::member(account, "equity"));
    // Balance is used when equity is missing, zero or negative.
    const double value = equity > 0 ? equity : rtc::positive(rtc::member(account, "balance"));
    if (!(value > 0)) {
      t.error = RISK_PERCENT_ACCOUNT_MISSING_MESSAGE;
      return t;
    }
    t.account_value = value;
    // An account value of 10000 with a risk value of 0.5 gives a target of 50. In the other modes
    // the risk value is the money amount itself.
    t.target = value * settings.risk_value / 100.0;
  } else {
    t.target = settings.risk_value;
  }
  // A risk value of zero or below is caught here. In percent mode the account value is already
  // filled in by then, so it is no sign of success.
  if (!rtc::usable(t.target)) t.error = RISK_INVALID_AMOUNT_MESSAGE;
  return t;
}

namespace risk_trade_cpp {

// The four checks of a pending entry against the quote with the gap; empty when it passes.
std::string pending_quote_error(const std::string& side, const std::string& type, double entry, double gap,
                                const RiskPrices& q, int digits) {
  // The messages show the raw quote, not the limit after the gap, so an entry just below the ask
  // can still be answered with "must be below current Ask".
  const auto at = [&](double v) { return format_fixed(v, std::max(0, digits)); };
  // Buys are measured against the ask and sells against the bid. With ask 1.1002 and a gap of
  // 0.0003 a buy limit must lie below 1.0999, and an entry exactly on that limit fails. A quote
  // side of 0 means unknown and skips its check.
  if (side == "buy" && type == "limit" && q.ask > 0 && !(entry < q.ask - gap))
    return "BUY LIMIT entry must be below current Ask (" + at(q.ask) + ").";
  if (side == "sell" && type == "limit" && q.bid > 0 && !(entry > q.bid + gap))
    return "SELL LIMIT entry must be above current Bid (" + at(q.bid) + ").";
  if (side == "buy" && type == "stop" && q.ask > 0 && !(entry > q.ask + gap))
    return "BUY STOP entry must be above current Ask (" + at(q.ask) + ").";
  if (side == "sell" && type == "stop" && q.bid > 0 && !(entry < q.bid - gap))
    return "SELL STOP entry must be below current Bid (" + at(q.bid) + ").";
  // A type other than limit or stop matches none of the tests and passes; the order kind lookup in
  // the planner decides about it.
  return {};
}

}  // namespace risk_trade_cpp

RiskLevels plan_risk_trade_levels(const RiskLevelsInput& in) {
  RiskLevels l;
  const RiskSymbolParams& prm = in.params;
  const RiskPrices& q = in.prices;
  const std::optional<double> point = prm.point > 0 ? std::optional<double>(prm.point) : std::nullopt;
  // The entry is not settled yet for a market order, so the first tolerance is taken at the stop
  // price. It is worked out again from the rounded entry further down.
  const double t = _price_tolerance_from_point(in.stop, point);
  const bool market = in.trade_type == "market";
  double entry = 0.0;
  double order_price = 0.0;
  if (market) {
    // A market order has its side worked out from the setup's levels and the last price, which is
    // why the prices must be reconciled first.
    const MarketSide found = _risk_trade_market_side_from_levels(in.source, in.entry, in.stop, q.last, point);
    if (found.side.empty()) {
      l.error = found.error.empty() ? "Cannot determine trade direction from entry/stop levels." : found.error;
      return l;
    }
    l.side = found.side;
    if (l.side == "buy") {
      // A buy is priced at the ask and a sell at the bid; `last` and then the opposite side serve
      // when that side is missing.
      entry = q.ask > 0 ? q.ask : (q.last > 0 ? q.last : q.bid);
      if (!(in.stop < entry - t)) {
        l.error = "For a market BUY, stop loss must be below the current price.";
        return l;
      }
    } else {
      entry = q.bid > 0 ? q.bid : (q.last > 0 ? q.last : q.ask);
      if (!(in.stop > entry + t)) {
        l.error = "For a market SELL, stop loss must be above the current price.";
        return l;
      }
    }
    l.order_kind = l.side;
  } else {
    if (!in.entry || !(*in.entry > 0)) {
      l.error = "Entry price is missing for this pending setup.";
      return l;
    }
    entry = *in.entry;
    // For a pending order the stop alone tells the side: entry 1.1000 with stop 1.0950 is a buy,
    // with stop 1.1050 a sell. A stop within the tolerance of the entry tells neither and is
    // refused.
    if (in.stop < entry - t) {
      l.side = "buy";
    } else if (in.stop > entry + t) {
      l.side = "sell";
    } else {
      l.error = ENTRY_STOP_TOO_CLOSE_ERROR;
      return l;
    }
    // First pass on the raw entry with the small tolerance; the second pass below uses the rounded
    // order price and the stops level.
    if (std::string e = rtc::pending_quote_error(l.side, in.trade_type, entry, t, q, prm.digits); !e.empty()) {
      l.error = e;
      return l;
    }
    const std::optional<std::string> kind = _normalize_pending_order_kind(l.side, in.trade_type);
    if (!kind) {
      l.error = "Unsupported pending order type.";
      return l;
    }
    l.order_kind = *kind;
    order_price = entry;
  }
  const std::optional<double> rounded_entry = _round_price_for_digits(entry, prm.digits);
  const std::optional<double> rounded_stop = _round_price_for_digits(in.stop, prm.digits);
  if (!rounded_entry || !rounded_stop) {
    l.error = "Cannot normalize entry/stop prices for this symbol.";
    return l;
  }
  l.entry = *rounded_entry;
  l.stop = *rounded_stop;
  // A market order leaves the order price at 0, and its execution price is in `entry`.
  l.order_price = market ? 0.0 : _round_price_for_digits(order_price, prm.digits).value_or(l.entry);
  if (!market) {
    double gap = _price_tolerance_from_point(l.order_price != 0 ? l.order_price : l.entry, point);
    // The gap grows to one point more than the stops level: level 10 with point 0.00001 asks for
    // 0.00011.
    if (prm.point > 0 && prm.stops_level > 0)
      gap = std::max(gap, static_cast<double>(prm.stops_level + 1) * prm.point);
    if (std::string e = rtc::pending_quote_error(l.side, in.trade_type, l.order_price, gap, q, prm.digits);
        !e.empty()) {
      l.error = e;
      return l;
    }
  }
  const double te = _price_tolerance_from_point(l.entry, point);
  // The side checks are repeated because rounding can pull the levels together. At 2 digits, 1.104
  // and 1.096 both become 1.10 and leave no distance to size from.
  if (l.side == "buy" && !(l.stop < l.entry - te)) {
    l.error = "Stop loss must stay below entry for BUY trades.";
    return l;
  }
  if (l.side == "sell" && !(l.stop > l.entry + te)) {
    l.error = "Stop loss must stay above entry for SELL trades.";
    return l;
  }
  l.distance = std::fabs(l.entry - l.stop);
  if (!(l.distance > te)) {
    l.error = "Risk distance is too small to size a trade.";
    return l;
  }
  l.default_tp = _risk_trade_default_tp_price(l.entry, l.stop, l.side, prm.digits, point, in.settings_payload);
  // A local market order goes out without a take profit, but `default_tp` keeps the price, so the
  // caller can still tell that one was computed.
  if (!in.local_meta_market) l.send_tp = l.default_tp;
  return l;
}

RiskSizing size_risk_trade_per_lot(double distance, double target_risk, double boost_pct,
                                   const RiskSymbolParams& p, const std::string& symbol) {
  RiskSizing s;
  // The pip pair is preferred, and it also fills `stop_pips`. A distance of 0.0050 with pip size
  // 0.0001 is 50 pips, and at 10 per pip that is 500 per lot. The tick route gives the same kind
  // of sum but leaves `stop_pips` empty.
  if (p.pip_size > 0 && p.pip_value_per_lot > 0) {
    s.stop_pips = distance / p.pip_size;
    s.risk_per_lot = *s.stop_pips * p.pip_value_per_lot;
  } else if (p.tick_size > 0 && p.tick_value > 0) {
    s.risk_per_lot = distance / p.tick_size * p.tick_value;
  } else {
    s.error = "Cannot calculate monetary risk for " + symbol + ". Proxy returned no valid pip/tick value.";
    return s;
  }
  s.risk_per_lot_total = s.risk_per_lot + p.commission_per_lot;
  // The boost raises the cost of a lot, commission included, and so lowers the volume. With 500
  // per lot, commission 7 and a boost of 10, the total is 507 * 1.1 = 557.7, and a target of 100
  // gives about 0.179 lots.
  if (boost_pct > 0) s.risk_per_lot_total *= 1.0 + boost_pct / 100.0;
  if (!rtc::usable(s.risk_per_lot_total)) {
    s.error = "Calculated per-lot risk is invalid.";
    return s;
  }
  s.target_volume = target_risk / s.risk_per_lot_total;
  if (!rtc::usable(s.target_volume)) {
    s.error = "Calculated volume target is invalid.";
    return s;
  }
  // Asked before the choice so that lot settings which allow no volume get their own message.
  if (_volume_candidates_for_target(s.target_volume, p.volume_min, p.volume_max, p.volume_step).empty()) {
    s.error = "No valid trade volume could be derived from symbol lot settings.";
    return s;
  }
  const std::optional<RiskVolumeChoice> choice = _choose_volume_for_risk(
      s.target_volume, target_risk, s.risk_per_lot_total, p.volume_min, p.volume_max, p.volume_step);
  if (!choice) {
    s.error = "Unable to normalize the order volume for this symbol.";
    return s;
  }
  // The chosen volume obeys the lot limits and step, so the actual risk can differ from the
  // target; the unrounded figure remains in `target_volume`.
  s.volume = choice->volume;
  s.actual_risk = choice->actual_risk;
  if (!rtc::usable(s.volume)) s.error = "Normalized trade volume is invalid.";
  return s;
}

RiskSizing size_local_meta_risk_trade(const LocalMetaSizingInput& in, DynamicRiskPlan& plan) {
  RiskSizing s;
  // The four pointers are read before any check, so the caller must set each of them.
  const RiskLevels& l = *in.levels;
  const RiskPrices& q = *in.prices;
  const RiskSymbolParams& p = *in.params;
  const RiskTradeSettings& st = *in.settings;
  // Both sides are required because the spread is an input of the plan, and the point because the
  // spread is divided by it.
  if (!(q.bid > 0 && q.ask > 0 && p.point > 0)) {
    s.error = "Darid-Izor bid/ask is not available for " + in.symbol + ". Try again in a moment.";
    return s;
  }
  if (!(p.point_value > 0)) {
    s.error = "Cannot calculate monetary risk for " + in.symbol + ". Darid-Izor returned no valid point value.";
    return s;
  }
  DynamicRiskPlanParams params;
  params.side = l.side;
  params.entry_price = l.entry;
  params.stop_loss = l.stop;
  params.target_risk = in.target_risk;
  params.point = p.point;
  params.point_value_per_lot = p.point_value;
  params.volume_min = p.volume_min;
  params.volume_max = p.volume_max;
  params.volume_step = p.volume_step;
  // Bid 1.10000 and ask 1.10020 with point 0.00001 make 20 points.
  params.spread_points = std::fabs(q.ask - q.bid) / p.point;
  // This is the opposite side of the book from the entry: the bid for a buy, the ask for a sell.
  // The distance between the two is the spread, which is passed on its own above.
  params.price_risk_entry = _round_price_for_digits(l.side == "buy" ? q.bid : q.ask, p.digits);
  params.commission_per_lot = p.commission_per_lot;
  params.boost_pct = st.boost_pct;
  params.min_lot_risk_cap = st.lot_risk;
  params.min_lot_loss_cap_pct = st.min_lot_loss_cap_pct;
  params.lot_002_upgrade_cap_pct = st.lot_002_upgrade_cap_pct;
  const DynamicRiskPlanOutcome outcome = _calculate_dynamic_risk_components_plan(params);
  // On failure `plan` stays as the caller passed it, so its numbers mean nothing unless the error
  // is empty.
  if (const auto* failed = std::get_if<MoneyManagementError>(&outcome)) {
    s.error = failed->error.empty() ? "Money management calculation failed." : failed->error;
    return s;
  }
  plan = std::get<DynamicRiskPlan>(outcome);
  s.volume = plan.volume;
  s.actual_risk = plan.actual_risk;
  // Both per-lot figures take the plan's base risk, whereas the other sizing puts commission and
  // boost into the total.
  s.risk_per_lot = s.risk_per_lot_total = plan.base_risk_per_lot;
  s.target_volume = plan.target_volume;
  // The pips count from the plan's price risk distance, not from `levels.distance`.
  if (plan.price_risk_distance > 0 && p.pip_size > 0) s.stop_pips = plan.price_risk_distance / p.pip_size;
  if (!rtc::usable(s.volume)) s.error = "Normalized trade volume is invalid.";
  return s;
}

void add_local_meta_sizing_keys(Json& r, const DynamicRiskPlan& plan, const RiskTradeSettings& settings,
                                const std::string& commission_source, bool default_tp_computed) {
  // Needs a record already filled by risk_trade_sizing_record, since this line and
  // max_allowed_risk fall back to its risk_actual and risk_target. Calling in the reverse order
  // would also let the general values overwrite the plan's.
  r["sizing_actual_risk"] = plan.sizing_actual_risk > 0 ? plan.sizing_actual_risk : r.value("risk_actual", 0.0);
  r["raw_target_volume"] = plan.raw_target_volume;
  // Clears the take profit the general record wrote, because the order carries none;
  // default_tp_deferred_to_pl tells whether one was computed.
  r["risk_default_tp"] = Json();
  r["source"] = "darid-izor";
  r["risk_formula"] = plan.risk_formula;
  r["spread_included_in_total"] = plan.spread_included_in_total;
  r["execution_entry"] = plan.execution_entry;
  r["price_risk_entry"] = plan.price_risk_entry;
  r["price_risk_distance"] = plan.price_risk_distance;
  r["price_risk_per_lot"] = plan.price_risk_per_lot;
  r["spread_cost_per_lot"] = plan.spread_cost_per_lot;
  r["base_risk_per_lot"] = plan.base_risk_per_lot;
  r["point_value_per_lot"] = plan.point_value_per_lot;
  r["spread_points"] = plan.spread_points;
  r["price_risk"] = plan.price_risk;
  r["spread_risk"] = plan.spread_risk;
  r["commission_risk"] = plan.commission_risk;
  r["lot_risk_cap"] = settings.lot_risk;
  // lot_risk_cap is the setting itself, while this is the cap the plan reports, with the setting
  // in its place when the plan gives none.
  r["min_lot_risk_cap"] = plan.min_lot_risk_cap > 0 ? plan.min_lot_risk_cap : settings.lot_risk;
  r["lot_002_risk_cap"] = plan.lot_002_risk_cap;
  r["volume_rule"] = plan.volume_rule;
  r["raw_price_target_volume"] = plan.raw_price_target_volume;
  r["boost_applied"] = plan.boost_applied;
  r["acceptable_under_risk_pct"] = plan.acceptable_under_risk_pct;
  r["acceptable_under_risk"] = plan.acceptable_under_risk;
  r["max_allowed_risk"] = plan.max_allowed_risk > 0 ? plan.max_allowed_risk : r.value("risk_target", 0.0);
  r["commission_source"] = commission_source;
  r["default_tp_deferred_to_pl"] = default_tp_computed;
  r["default_tp_r"] = settings.default_tp_value;
}

Json risk_trade_sizing_record(const RiskRecordInput& in) {
  // Settings, params, levels and sizing must be set; `prices` is the one pointer that may be null.
  const RiskTradeSettings& st = *in.settings;
  const RiskSymbolParams& p = *in.params;
  const RiskLevels& l = *in.levels;
  const RiskSizing& z = *in.sizing;
  Json r = Json::object();
  r["book_authoritative"] = true;
  r["risk_mode"] = st.risk_mode;
  r["risk_value"] = st.risk_value;
  r["risk_target"] = in.target_risk;
  r["risk_actual"] = z.actual_risk;
  r["sizing_actual_risk"] = z.actual_risk;
  r["risk_entry"] = l.entry;
  r["risk_stop"] = l.stop;
  r["risk_distance"] = l.distance;
  r["risk_per_lot"] = z.risk_per_lot;
  r["risk_per_lot_total"] = z.risk_per_lot_total;
  r["commission_per_lot"] = p.commission_per_lot;
  r["boost_pct"] = st.boost_pct;
  r["pip_size"] = p.pip_size;
  r["pip_value_per_lot"] = p.pip_value_per_lot;
  // Null means the pips are unknown, as after tick sizing, and keeps that apart from a real 0. The
  // point value and take profit below follow the same rule.
  r["stop_pips"] = z.stop_pips ? Json(*z.stop_pips) : Json();
  r["tick_size"] = r["trade_tick_size"] = p.tick_size;
  r["tick_value"] = r["trade_tick_value"] = p.tick_value;
  r["point"] = p.point;
  r["digits"] = p.digits;
  r["point_value_usd"] = p.point_value > 0 ? Json(p.point_value) : Json();
  r["volume_min"] = p.volume_min;
  r["volume_max"] = p.volume_max;
  r["volume_step"] = p.volume_step;
  r["target_volume"] = r["raw_target_volume"] = z.target_volume;
  r["risk_default_tp"] = l.default_tp ? Json(*l.default_tp) : Json();
  r["calculation_ms"] = round_half_even(in.calculation_ms, 6);
  // Outside percent mode the key is left out, not written as null.
  if (in.account_value) r["risk_account_value"] = *in.account_value;
  PerLotRiskInput parts;
  parts.volume = z.volume;
  parts.distance = l.distance;
  parts.risk_per_lot = z.risk_per_lot;
  parts.commission_per_lot = p.commission_per_lot;
  parts.boost_pct = st.boost_pct;
  if (const RiskPrices* q = in.prices; q && q->bid > 0 && q->ask > 0)
    parts.spread = std::fabs(q->ask - q->bid);
  parts.point = p.point;
  // The helper receives the record itself, so the split into parts lands beside the keys above.
  mm_put_per_lot_risk_parts(r, parts);
  return r;
}

// The key list decides what survives into the snapshot: a sizing key added elsewhere is dropped
// here until it is listed too.
Json risk_sizing_snapshot_of_pending_meta(const Json& meta) {
  // The keys the sizing record and a stop-loss re-sizing write.
  static constexpr std::string_view keys[] = {"book_authoritative",
                                              "risk_mode",
                                              "risk_value",
                                              "risk_target",
                                              "risk_actual",
                                              "sizing_actual_risk",
                                              "risk_entry",
                                              "risk_stop",
                                              "risk_distance",
                                              "risk_per_lot",
                                              "risk_per_lot_total",
                                              "commission_per_lot",
                                              "boost_pct",
                                              "pip_size",
                                              "pip_value_per_lot",
                                              "stop_pips",
                                              "tick_size",
                                              "trade_tick_size",
                                              "tick_value",
                                              "trade_tick_value",
                                              "point",
                                              "digits",
                                              "point_value_usd",
                                              "volume_min",
                                              "volume_max",
                                              "volume_step",
                                              "target_volume",
                                              "raw_target_volume",
                                              "risk_default_tp",
                                              "calculation_ms",
                                              "risk_account_value",
                                              "price_risk_per_lot",
                                              "spread_cost_per_lot",
                                              "price_risk",
                                              "spread_risk",
                                              "commission_risk",
                                              "spread_points"};
  Json snapshot = Json::object();
  // Either risk key marks the meta as sized. Without both the answer is an empty object, even if
  // other listed keys such as "digits" are present.
  if (!meta.is_object() || !(meta.contains("risk_target") || meta.contains("risk_actual"))) return snapshot;
  // Walking the meta and not the list means absent keys stay absent instead of turning into nulls.
  for (auto it = meta.begin(); it != meta.end(); ++it)
    if (std::find(std::begin(keys), std::end(keys), std::string_view(it.key())) != std::end(keys))
      snapshot[it.key()] = it.value();
  return snapshot;
}

std::string risk_source_title(const std::string& source) {
  if (source.empty()) return source;
  std::string out = source;
  // toupper is undefined for negative values, so the cast is needed where char is signed. The
  // empty case has returned already, as there is no first letter to change.
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string risk_kind_title(const std::string& kind) {
  std::string out = to_upper(kind);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

std::string risk_money_text(double value) { return format_fixed(value, 2); }

std::string risk_server_sending_text(const std::string& side, const std::string& symbol, double stop,
                                     std::optional<double> tp, double target) {
  // Gives for example "Sending BUY EURUSD with SL 1.095 with default TP 1.11 (target risk 50.00)
  // ...". Volume and actual risk appear in the local text instead.
  return "Sending " + rtc::upper_side(side) + " " + symbol + " with SL " + format_g(stop) +
         rtc::tp_part(" with default TP ", tp) + " (target risk " + risk_money_text(target) + ") ...";
}

std::string risk_local_sending_text(const std::string& side, double volume, const std::string& symbol, double stop,
                                    std::optional<double> tp, double target, double actual) {
  return "Sending " + rtc::upper_side(side) + " " + format_g(volume) + " " + symbol + " with SL " +
         format_g(stop) + rtc::tp_part(" TP ", tp) + " (target risk " + risk_money_text(target) + ", actual " +
         risk_money_text(actual) + ") ...";
}

std::string risk_pending_placing_text(const std::string& kind, double volume, const std::string& symbol,
                                      double price, double stop, std::optional<double> tp) {
  return "Placing " + risk_kind_title(kind) + " " + format_g(volume) + " " + symbol + " @ " + format_g(price) +
         " with SL " + format_g(stop) + rtc::tp_part(" TP ", tp) + " ...";
}

std::string risk_pending_placed_text(const std::string& source, const std::string& kind, double volume,
                                     const std::string& symbol, double price, double actual, double target,
                                     long long ticket) {
  // The risk pair reads actual first, then target: "Magic BUY LIMIT placed: 0.17 EURUSD @ 1.1 |
  // risk 94.81/100.00".
  std::string text = risk_source_title(source) + " " + risk_kind_title(kind) + " placed: " + format_g(volume) +
                     " " + symbol + " @ " + format_g(price) + " | risk " + risk_money_text(actual) + "/" +
                     risk_money_text(target);
  // Ticket 0 means no number is known, and the text then ends at the risk pair.
  if (ticket != 0) text += " | ticket=" + std::to_string(ticket);
  return text;
}

std::string risk_result_volume_text(const Json& result) {
  // A result that is not an object also gives null here, and so ends as "-".
  const Json v = rtc::member(result, "volume");
  if (v.is_null()) return "-";
  if (const std::optional<double> n = to_finite(v)) return format_g(*n);
  const std::string text = to_text(v);
  return trim(text).empty() ? "-" : text;
}

// The source goes in unchanged, so its spelling and case become part of the tag.
std::string make_risk_client_tag(const std::string& source) { return source + "_" + rtc::hex10(); }

std::string make_risk_flow_id() { return "lm_" + rtc::hex10(); }

}  // namespace vantrel
