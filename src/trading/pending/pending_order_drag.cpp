/*
 * Turns a pending order's meta into its next version at each stage of a stop-loss or take-profit
 * drag. A preview records the wanted and the earlier levels, queueing marks them dirty under a
 * token, the send step reads them out, and success or failure writes the outcome back. Between
 * these steps the hold function compares live broker levels with the wanted ones and picks which
 * to show. The state lives in the keys of the meta itself, and the input is left untouched, so a
 * caller must store the returned meta for the next step to see it.
 */
#include "trading/pending/pending_order_drag.h"

#include "core/value_rules.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {

namespace pending_order_drag_cpp {

// Returns a reference into the meta, or to one shared null when the meta is no object or lacks the
// key. The result must not outlive the meta passed in.
const Json& field(const Json& meta, const char* key) {
  static const Json none;
  if (!meta.is_object()) return none;
  const auto at = meta.find(key);
  return at == meta.end() ? none : *at;
}

std::optional<double> norm(const Json& meta, const char* key) {
  return _pending_order_norm_level(field(meta, key));
}

// No level becomes a JSON null, so the key stays present. The hold relies on this: a null "sl"
// still counts as contained and is not refilled from the broker.
Json level(std::optional<double> value) {
  return value ? Json(*value) : Json();
}

bool flag(const Json& meta, const char* key) {
  return truthy(field(meta, key));
}

// A missing or unreadable number gives 0, which the callers take as no ticket, no chart or a time
// already past.
long long int_field(const Json& meta, const char* key) {
  return to_int(field(meta, key)).value_or(0);
}

// Anything but an object is replaced by an empty one, so the key writes that follow have an object
// to work on.
Json object_copy(const Json& meta) {
  return meta.is_object() ? meta : Json::object();
}

}  // namespace pending_order_drag_cpp

namespace pod = pending_order_drag_cpp;

// Both sides are normalised first, so null, 0 and a negative number are the same missing level: a
// live stop-loss of 0 matches a wanted null.
bool _pending_order_drag_values_match(const Json& a, const Json& b) {
  const std::optional<double> x = _pending_order_norm_level(a), y = _pending_order_norm_level(b);
  if (!x && !y) return true;
  if (!x || !y) return false;
  return !_pending_order_price_changed_enough(Json(*x), Json(*y));
}

// Price, sl, tp and ignore_until_ms survive, so the caller decides which levels remain. A new drag
// key must also enter PENDING_DRAG_KEYS, or it outlives the drag.
Json _pending_order_clear_drag_state(const Json& meta) {
  Json out = pod::object_copy(meta);
  for (const char* key : PENDING_DRAG_KEYS) out.erase(key);
  return out;
}

// The cases are tried in a fixed order: an authoritative meta without a drag, a confirmed drag, a
// running hold, an authoritative meta after its hold, and last the broker's levels. Each case
// relies on the earlier ones not having applied.
Json _pending_order_apply_drag_hold(const Json& meta, const Json& live_price, const Json& live_sl,
                                    const Json& live_tp, long long now_ms) {
  using namespace pending_order_drag_cpp;
  Json out = object_copy(meta);
  const std::optional<double> lp = _pending_order_norm_level(live_price);
  const std::optional<double> lsl = _pending_order_norm_level(live_sl);
  const std::optional<double> ltp = _pending_order_norm_level(live_tp);
  const std::optional<double> mp = norm(out, "price"), msl = norm(out, "sl"), mtp = norm(out, "tp");
  const std::optional<double> dp = norm(out, "drag_desired_price");
  const std::optional<double> dsl = norm(out, "drag_desired_sl"), dtp = norm(out, "drag_desired_tp");
  const bool change_sl = flag(out, "drag_change_sl"), change_tp = flag(out, "drag_change_tp");
  const bool defined = change_sl || change_tp;
  const bool busy = flag(out, "drag_dirty") || flag(out, "drag_inflight");
  // A dirty or inflight modify holds with no time limit. Otherwise the hold ends at its time: with
  // drag_hold_until_ms at 7000 it is active at 6999 and over at 7000.
  const bool active = defined && (busy || int_field(out, "drag_hold_until_ms") > now_ms);
  // Only the changed levels are compared, so a stop-loss drag is confirmed whatever the live
  // take-profit is. Without the test of defined, two unset flags would pass as a match.
  const bool matches = defined && (!change_sl || _pending_order_drag_values_match(level(dsl), level(lsl))) &&
                       (!change_tp || _pending_order_drag_values_match(level(dtp), level(ltp)));
  const bool book = flag(out, "book_authoritative");

  // Only gaps are filled here. For sl and tp the key is tested, not the value, so a stored null
  // means no level and stays null even when the broker reports one.
  if (book && !defined) {
    if (!mp && lp) out["price"] = *lp;
    if (!out.contains("sl")) out["sl"] = level(lsl);
    if (!out.contains("tp")) out["tp"] = level(ltp);
    return out;
  }
  // A missing live price leaves the stored one, while a missing live sl or tp is written as null,
  // because an order may have neither.
  const auto take_live = [&](Json target) {
    if (lp) target["price"] = *lp;
    target["sl"] = level(lsl);
    target["tp"] = level(ltp);
    return target;
  };
  if (matches && !busy) return take_live(_pending_order_clear_drag_state(out));  // the broker confirmed it
  // A changed level is taken as wanted, even when that is null. An unchanged one shows the stored
  // level and falls back to the live one.
  const auto held = [&](Json target) {
    if (const std::optional<double> price = dp ? dp : mp ? mp : lp) target["price"] = *price;
    target["sl"] = change_sl ? level(dsl) : level(msl ? msl : lsl);
    target["tp"] = change_tp ? level(dtp) : level(mtp ? mtp : ltp);
    return target;
  };
  if (active) return held(std::move(out));
  // Reached only by an unconfirmed drag whose hold is over. The drag keys go, but the wanted
  // levels were read beforehand, so they stay on as the plain sl and tp.
  if (book) return held(_pending_order_clear_drag_state(out));
  return take_live(defined ? _pending_order_clear_drag_state(out) : std::move(out));
}

Json _pending_order_apply_drag_preview(const Json& meta, const Json& desired_price, const Json& desired_sl,
                                       const Json& desired_tp, bool change_sl, bool change_tp,
                                       long long now_ms) {
  using namespace pending_order_drag_cpp;
  Json out = object_copy(meta);
  std::optional<double> price = _pending_order_norm_level(desired_price);
  if (!price) price = norm(out, "drag_desired_price");
  if (!price) price = norm(out, "price");
  const bool had_sl = flag(out, "drag_change_sl"), had_tp = flag(out, "drag_change_tp");
  const bool new_sl = had_sl || change_sl, new_tp = had_tp || change_tp;
  // The level before the drag is taken once. With sl at 1.1000 and previews at 1.0990 and 1.0980,
  // the first stores 1.1000 and overwrites sl; the second finds the flag set and keeps 1.1000
  // instead of picking up 1.0990.
  const std::optional<double> prev_sl = had_sl ? norm(out, "drag_prev_sl") : norm(out, "sl");
  const std::optional<double> prev_tp = had_tp ? norm(out, "drag_prev_tp") : norm(out, "tp");
  // A changed value that is no valid level gives none, which clears sl below. A level not changed
  // by this call keeps what an earlier preview wanted.
  const std::optional<double> want_sl = change_sl ? _pending_order_norm_level(desired_sl)
                                        : had_sl  ? norm(out, "drag_desired_sl")
                                                  : norm(out, "sl");
  const std::optional<double> want_tp = change_tp ? _pending_order_norm_level(desired_tp)
                                        : had_tp  ? norm(out, "drag_desired_tp")
                                                  : norm(out, "tp");
  // The two marks are carried over as plain booleans, so a preview does not cancel a modify
  // already queued.
  out["drag_dirty"] = flag(out, "drag_dirty");
  out["drag_inflight"] = flag(out, "drag_inflight");
  // Each preview renews the hold: at 10000 it runs to 11800.
  out["drag_hold_until_ms"] = now_ms + PENDING_DRAG_PREVIEW_HOLD_MS;
  out["drag_change_sl"] = new_sl;
  out["drag_change_tp"] = new_tp;
  out["drag_prev_price"] = level(price);
  out["drag_prev_sl"] = new_sl ? level(prev_sl) : Json();
  out["drag_prev_tp"] = new_tp ? level(prev_tp) : Json();
  if (price) {
    out["drag_desired_price"] = *price;
    out["price"] = *price;
  }
  out["drag_desired_sl"] = new_sl ? level(want_sl) : Json();
  out["drag_desired_tp"] = new_tp ? level(want_tp) : Json();
  if (new_sl) out["sl"] = level(want_sl);
  if (new_tp) out["tp"] = level(want_tp);
  out["last_seen_ms"] = now_ms;
  out["missing_since_ms"] = 0;
  return out;
}

std::optional<Json> pending_order_queued_drag_meta(const Json& meta, const PendingDragModify& drag,
                                                   long long token, long long now_ms) {
  using namespace pending_order_drag_cpp;
  if (trim(drag.client_tag).empty()) return std::nullopt;
  // The raw value is tested, not the level. Null leaves the stop-loss alone, while 0 marks it
  // changed with no wanted level, so sl is stored as null.
  const bool change_sl = !drag.desired_sl.is_null(), change_tp = !drag.desired_tp.is_null();
  const std::optional<double> want_price = _pending_order_norm_level(drag.desired_price);
  const std::optional<double> want_sl = _pending_order_norm_level(drag.desired_sl);
  const std::optional<double> want_tp = _pending_order_norm_level(drag.desired_tp);
  const std::optional<double> prev_price = _pending_order_norm_level(drag.previous_price);
  const std::optional<double> prev_sl = _pending_order_norm_level(drag.previous_sl);
  const std::optional<double> prev_tp = _pending_order_norm_level(drag.previous_tp);
  // With a previous price of 1.2000 and a desired one of 1.2050, a placed or placing order sends
  // 1.2000 and one in another state 1.2050. Without a valid previous price the desired one is used
  // in either case.
  const std::string state = to_lower(trim(to_text(field(meta, "state"))));
  // A placed order keeps its own price: only its levels move.
  const std::optional<double> send_price =
      (state == "placed" || state == "placing") && prev_price ? prev_price : want_price;
  if (!send_price) return std::nullopt;
  // The chart stored in the meta wins; the drag's own chart counts only when the meta has no
  // positive one.
  const long long own_chart = int_field(meta, "chart_id");
  const long long chart_id = own_chart > 0 ? own_chart : drag.chart_id;
  if (chart_id <= 0) return std::nullopt;
  std::string symbol = to_upper(trim(drag.symbol));
  if (symbol.empty()) symbol = to_upper(trim(to_text(field(meta, "symbol"))));
  if (symbol.empty()) return std::nullopt;
  std::optional<std::string> account = drag.account_key;
  if (!account || trim(*account).empty()) {
    const std::string own = trim(to_text(field(meta, "account_key")));
    account = own.empty() ? std::nullopt : std::optional<std::string>(own);
  }
  if (int_field(meta, "ignore_until_ms") > now_ms) return std::nullopt;  // the echo of an earlier modify

  Json out = object_copy(meta);
  out["client_tag"] = trim(drag.client_tag);
  out["chart_id"] = chart_id;
  out["symbol"] = symbol;
  out["account_key"] = account ? Json(*account) : Json();
  out["price"] = *send_price;
  out["sl"] = change_sl ? level(want_sl) : level(norm(meta, "sl"));
  out["tp"] = change_tp ? level(want_tp) : level(norm(meta, "tp"));
  out["drag_token"] = token;
  out["drag_dirty"] = true;
  out["drag_inflight"] = false;
  out["drag_hold_until_ms"] = now_ms + PENDING_DRAG_QUEUED_HOLD_MS;
  // The flags are replaced here, not merged with earlier ones as in the preview.
  out["drag_change_sl"] = change_sl;
  out["drag_change_tp"] = change_tp;
  out["drag_prev_price"] = level(prev_price);
  out["drag_prev_sl"] = level(prev_sl);
  out["drag_prev_tp"] = level(prev_tp);
  // The volume is kept so that a failure can restore it, and it fills broker_volume when the meta
  // has none yet.
  const std::optional<double> volume = norm(meta, "volume");
  out["drag_prev_volume"] = level(volume);
  out["drag_desired_price"] = *send_price;
  out["drag_desired_sl"] = change_sl ? level(want_sl) : Json();
  out["drag_desired_tp"] = change_tp ? level(want_tp) : Json();
  const std::optional<double> broker = norm(meta, "broker_volume");
  out["broker_volume"] = level(broker ? broker : volume);
  out["last_seen_ms"] = now_ms;
  out["missing_since_ms"] = 0;
  return out;
}

std::optional<PendingDragSend> pending_order_drag_send(const Json& meta) {
  using namespace pending_order_drag_cpp;
  PendingDragSend send;
  send.ticket = int_field(meta, "order_ticket");
  std::optional<double> price = norm(meta, "drag_desired_price");
  if (!price) price = norm(meta, "price");
  send.symbol = to_upper(trim(to_text(field(meta, "symbol"))));
  if (send.ticket <= 0 || !price || send.symbol.empty()) return std::nullopt;
  send.price = *price;
  const bool change_sl = flag(meta, "drag_change_sl"), change_tp = flag(meta, "drag_change_tp");
  if (change_sl) send.sl = norm(meta, "drag_desired_sl");
  if (change_tp) send.tp = norm(meta, "drag_desired_tp");
  // The final levels are what success writes back, so an unchanged level carries the meta's own
  // value here while sl or tp stays none.
  send.final_sl = change_sl && send.sl ? Json(*send.sl) : level(norm(meta, "sl"));
  send.final_tp = change_tp && send.tp ? Json(*send.tp) : level(norm(meta, "tp"));
  return send;
}

// The change flags and wanted levels stay in place, so the hold goes on showing the sent levels
// until the live ones match or the time runs out. At 20000 the hold lasts to 25000, and a new drag
// is refused until 20300.
Json pending_order_drag_succeeded(const Json& meta, const PendingDragSend& sent, long long now_ms) {
  using namespace pending_order_drag_cpp;
  Json out = object_copy(meta);
  const bool change_sl = flag(out, "drag_change_sl"), change_tp = flag(out, "drag_change_tp");
  out["state"] = "placed";
  out["order_ticket"] = sent.ticket;
  out["price"] = sent.price;
  if (change_sl) out["sl"] = sent.final_sl;
  if (change_tp) out["tp"] = sent.final_tp;
  out["drag_dirty"] = false;
  out["drag_inflight"] = false;
  out["drag_hold_until_ms"] = now_ms + PENDING_DRAG_SUCCESS_HOLD_MS;
  out["drag_desired_price"] = sent.price;
  out["drag_desired_sl"] = change_sl ? sent.final_sl : Json();
  out["drag_desired_tp"] = change_tp ? sent.final_tp : Json();
  out["ignore_until_ms"] = now_ms + PENDING_DRAG_SUCCESS_ECHO_MS;
  return out;
}

Json pending_order_drag_failed(const Json& meta, long long now_ms) {
  using namespace pending_order_drag_cpp;
  // The earlier values are read from the input, since the cleared copy no longer has them. Without
  // a previous price the current one stays.
  std::optional<double> price = norm(meta, "drag_prev_price");
  if (!price) price = norm(meta, "price");
  const Json prev_sl = level(norm(meta, "drag_prev_sl"));
  const Json prev_tp = level(norm(meta, "drag_prev_tp"));
  const std::optional<double> prev_volume = norm(meta, "drag_prev_volume");
  const bool change_sl = flag(meta, "drag_change_sl"), change_tp = flag(meta, "drag_change_tp");
  Json out = _pending_order_clear_drag_state(meta);
  if (price) out["price"] = *price;
  if (change_sl) {
    out["sl"] = prev_sl;
    if (prev_volume) out["volume"] = *prev_volume;
  }
  if (change_tp) out["tp"] = prev_tp;
  out["ignore_until_ms"] = now_ms + PENDING_DRAG_FAILURE_ECHO_MS;
  return out;
}

}  // namespace vantrel
