// The trading operations of the terminal client: positions, pending orders
// and deals as normalised rows, and the trade requests sent to the terminal.
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "domain/order_types.h"
#include "local_meta/client.h"
#include "local_meta/trace.h"
#include "platform/mt5_terminal.h"

namespace vantrel {

namespace client_trading_cpp {

// A constant the library does not have reads as 0, so a caller that compares against the result
// must rule out 0 first, as _send_order does.
qint64 constant(const Mt5TerminalLibrary& mt5, const char* name) {
  return mt5_constant(mt5, name).value_or(0);
}

// Null counts as absent, 0 does not: {"ticket": null, "identifier": 7} gives 7, but {"ticket": 0,
// "identifier": 7} gives 0. The order of the keys is therefore the order of preference.
Json first_present(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = row.find(key);
    if (it != row.end() && !it->is_null()) return *it;
  }
  return nullptr;
}

// Serves tickets, ids and codes as well as times. The fraction is cut off, so 123.9 gives 123, and
// a boolean or unreadable value gives 0, which the trade methods refuse as a ticket.
qint64 _timestamp(const Json& value) {
  const auto number = value.is_boolean() ? std::nullopt : to_finite(value);
  return number ? truncated_int(*number).value_or(0) : 0;
}

// Drops the sign, so -0.3 gives 0.3; in the rows the direction is told by the side or type. An
// unreadable value gives 0, which the order methods then refuse as a lot size.
double _volume(const Json& value) {
  const auto number = value.is_boolean() ? std::nullopt : to_finite(value);
  return number ? std::fabs(*number) : 0.0;
}

// For prices and stops, where 0 means "not set". Unlike _volume it does not flip a negative value:
// -1.2 gives 0, not 1.2.
double _level(const Json& value) {
  const auto number = value.is_boolean() ? std::nullopt : to_finite(value);
  return number && *number > 0 ? *number : 0.0;
}

// Keeps the sign, which profit, commission and swap need.
double as_float(const Json& value) {
  const auto number = value.is_boolean() ? std::nullopt : to_finite(value);
  return number.value_or(0.0);
}

// A missing or unreadable type gives -1 and not 0, because 0 is the code of a buy.
qint64 type_of(const Json& row) {
  const Json type = row.value("type", Json());
  if (type.is_boolean()) return -1;
  return to_int(type).value_or(-1);
}

// The MetaTrader order types pair up, even for buy and odd for sell: 0 and 1 market, 2 and 3
// limit, 4 and 5 stop, 6 and 7 stop limit. Position types use the same 0 and 1. Any other code,
// the -1 of type_of included, has no side and gives empty text.
std::string _side_from_type(qint64 type) {
  if (type == 0 || type == 2 || type == 4 || type == 6) return "buy";
  if (type == 1 || type == 3 || type == 5 || type == 7) return "sell";
  return {};
}

std::string _order_kind_from_type(qint64 type) { return pending_order_kind_from_type(type); }

// Milliseconds from "time_msc" when the row has it, else "time" in seconds times 1000, so
// 1700000000 gives 1700000000000. A time_msc of 0 is present and is kept.
qint64 time_msc_of(const Json& row) {
  const Json msc = row.value("time_msc", Json());
  if (!msc.is_null()) return _timestamp(msc);
  return _timestamp(row.value("time", Json())) * 1000;
}

// Starts from a copy and overwrites the known fields, so whatever else the terminal sent passes
// through. The ticket is also given as "position", the field name the trade requests use. A record
// that is no object still gives a row, with zeros and blank text.
Json position_row(const Json& record) {
  Json row = record.is_object() ? record : Json::object();
  const qint64 ticket = _timestamp(first_present(row, {"ticket", "identifier"}));
  const std::string side = _side_from_type(type_of(row));
  row["ticket"] = ticket;
  row["position"] = ticket;
  row["symbol"] = trimmed(text_of(row, "symbol"));
  row["side"] = side;
  row["position_side"] = side;
  row["volume"] = _volume(row.value("volume", Json()));
  row["price_open"] = as_float(first_present(row, {"price_open", "price"}));
  row["price_current"] = as_float(row.value("price_current", Json()));
  row["sl"] = as_float(row.value("sl", Json()));
  row["tp"] = as_float(row.value("tp", Json()));
  row["time_msc"] = time_msc_of(row);
  row["time"] = _timestamp(row.value("time", Json()));
  return row;
}

// Works like position_row, with the ticket under three names and the volume and price under two
// each, so readers of either name see the same number.
Json order_row(const Json& record) {
  Json row = record.is_object() ? record : Json::object();
  const qint64 ticket = _timestamp(first_present(row, {"ticket", "order"}));
  const qint64 type = type_of(row);
  // The current volume comes first because it is what is still unfilled: an order for 1.0 with 0.4
  // left shows 0.4. The initial volume serves only when the current one is absent or null.
  const double volume = _volume(first_present(row, {"volume_current", "volume_initial", "volume"}));
  const double price = as_float(first_present(row, {"price_open", "price"}));
  row["ticket"] = ticket;
  row["order"] = ticket;
  row["order_ticket"] = ticket;
  row["symbol"] = trimmed(text_of(row, "symbol"));
  row["side"] = _side_from_type(type);
  row["order_kind"] = _order_kind_from_type(type);
  row["volume"] = volume;
  row["volume_current"] = volume;
  row["price"] = price;
  row["price_open"] = price;
  row["sl"] = as_float(row.value("sl", Json()));
  row["tp"] = as_float(row.value("tp", Json()));
  row["time_setup"] = _timestamp(first_present(row, {"time_setup", "time"}));
  return row;
}

// Brings a deal to fixed number types. The "type", "entry" and "reason" codes stay numbers and no
// side is derived from them; the money fields keep their sign, so a loss stays negative.
Json deal_row(const Json& record) {
  Json row = record.is_object() ? record : Json::object();
  row["ticket"] = _timestamp(row.value("ticket", Json()));
  row["order"] = _timestamp(row.value("order", Json()));
  // "position" stands in when the record has no "position_id"; this is the field that ties a deal
  // to its position.
  row["position_id"] = _timestamp(first_present(row, {"position_id", "position"}));
  row["symbol"] = trimmed(text_of(row, "symbol"));
  for (const char* key : {"type", "entry", "reason"}) row[key] = _timestamp(row.value(key, Json()));
  row["volume"] = _volume(row.value("volume", Json()));
  for (const char* key : {"price", "profit", "commission", "swap"})
    row[key] = as_float(row.value(key, Json()));
  row["time_msc"] = time_msc_of(row);
  row["time"] = _timestamp(row.value("time", Json()));
  return row;
}

// Gives one row per record in the same order. The callers test for an array first.
Json rows_of(const Json& records, Json (*normalise)(const Json&)) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(normalise(record));
  return out;
}

// A listing's answer: the normalised rows, or the library's error.
LocalMetaResult listed(const Mt5TerminalLibrary& mt5, const Json& records, const char* failed,
                       Json (*normalise)(const Json&)) {
  // An empty array is a valid answer meaning there is nothing to list; a reply that is no array
  // means the call failed. The failure still carries an empty array as data, so a reader can loop
  // over it.
  if (!records.is_array()) {
    const std::string error = LocalMetaTerminalClient::_last_error_text(mt5);
    return LocalMetaResult::failure(error.empty() ? failed : error, Json::array());
  }
  return LocalMetaResult::success(rows_of(records, normalise));
}

// Blank text takes the default comment. Other text is used as given, outer spaces included, and
// either is cut to 31 characters.
std::string order_comment(const std::string& given) {
  const std::string text = trimmed(given).empty() ? std::string(LOCAL_META_ORDER_COMMENT) : given;
  return left_chars(text, 31);
}

// Tells from the error text whether the filling mode was refused, which is what makes
// send_with_filling_modes try the next one. Case is folded, so "Unsupported filling mode" matches.
bool names_filling(const std::string& error) {
  const std::string folded = case_fold(error);
  return folded.find("filling") != std::string::npos || folded.find("unsupported") != std::string::npos;
}

// The part market and pending orders share.
Json new_order_request(const Mt5TerminalLibrary& mt5, const char* action, const std::string& symbol,
                       double volume, qint64 type, double price, const LocalMetaOrderOptions& options) {
  // Leaves "type_filling" out: open_market_order gets it from send_with_filling_modes, and
  // place_pending_order sets it itself. A stop that is missing or not above 0 goes out as 0, which
  // means none.
  return Json{{"action", constant(mt5, action)},
              {"symbol", symbol},
              {"volume", volume},
              {"type", type},
              {"price", price},
              {"sl", _level(options.sl.value_or(Json()))},
              {"tp", _level(options.tp.value_or(Json()))},
              {"deviation", LOCAL_META_ORDER_DEVIATION},
              {"magic", LOCAL_META_ORDER_MAGIC},
              {"comment", order_comment(options.comment)},
              {"type_time", constant(mt5, "ORDER_TIME_GTC")}};
}

}  // namespace client_trading_cpp

// Turns one end of a deal range into Unix seconds, from a number, numeric text or ISO text.
// Anything else, null and blank text included, means the present moment.
qint64 LocalMetaTerminalClient::deal_range_seconds(const Json& value) const {
  if (value.is_string()) {
    const std::string text = trimmed(value.get_ref<const std::string&>());
    // Numeric text goes round once more as a number, so "1700000000000" also gets the milliseconds
    // rule below. The second call sees no string, so it goes no deeper.
    if (const auto number = to_number(std::string_view(text))) return deal_range_seconds(Json(*number));
    QDateTime moment = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (moment.isValid()) {
      // A time without a zone reads in local time; it is meant as UTC.
      if (moment.timeSpec() == Qt::LocalTime) moment.setTimeZone(QTimeZone::utc());
      // Text that names its own offset is converted by that offset.
      return moment.toSecsSinceEpoch();
    }
    return clock_->wall_ms() / 1000;
  }
  const auto number = value.is_boolean() ? std::nullopt : to_finite(value);
  const std::optional<long long> whole = number ? truncated_int(*number) : std::nullopt;
  if (!whole) return clock_->wall_ms() / 1000;
  qint64 seconds = *whole;
  // A count above ten billion is taken as milliseconds: 1700000000000 becomes 1700000000, while
  // 1700000000 stays as it is.
  if (seconds > 10'000'000'000LL) seconds /= 1000;
  return seconds;
}

// A blank symbol lists the positions of all symbols. The name is resolved to the broker's spelling
// but not selected, as nothing is quoted here.
LocalMetaResult LocalMetaTerminalClient::list_positions(std::string_view symbol) {
  const std::string asked = trimmed(symbol);
  return _call(
      [this, asked](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = asked.empty() ? std::string() : _resolve_broker_symbol(mt5, asked, false);
        return client_trading_cpp::listed(mt5, mt5.positions_get({name, std::nullopt}),
                                          "positions_get failed.", client_trading_cpp::position_row);
      },
      "list_positions");
}

// Gives the positions together with the account of the same call frame and the time the read took.
// Unlike list_positions it also detaches from the terminal when the read fails.
LocalMetaResult LocalMetaTerminalClient::positions_and_account_info(std::string_view symbol) {
  const std::string asked = trimmed(symbol);
  return _call(
      [this, asked](const Mt5TerminalLibrary& mt5, const Json& account) {
        const std::string name = asked.empty() ? std::string() : _resolve_broker_symbol(mt5, asked, false);
        // Started after the name is resolved, so the time covers positions_get alone and not a
        // catalog load.
        const qint64 start = clock_->monotonic_ms();
        const Json records = mt5.positions_get({name, std::nullopt});
        const qint64 elapsed = clock_->monotonic_ms() - start;
        const Json timing = {{"positions_get_elapsed_ms", elapsed}};
        if (!records.is_array()) {
          // Read before detach, while the library's last error still belongs to the failed call.
          const std::string last_error = _last_error_text(mt5);
          const std::string error = last_error.empty() ? std::string("positions_get failed.") : last_error;
          trace("positions_get_failed_reset_session",
                Json{{"symbol", name}, {"elapsed_ms", elapsed}, {"error", error}});
          // Still inside the frame, so under the process lock.
          detach(mt5);
          // Has the same keys as the success below, so a reader finds the account and the timing
          // in both cases.
          return LocalMetaResult::failure(
              error, Json{{"positions", Json::array()}, {"account", account}, {"_timing", timing}});
        }
        return LocalMetaResult::success(
            Json{{"positions", client_trading_cpp::rows_of(records, client_trading_cpp::position_row)},
                 {"account", account},
                 {"_timing", timing}});
      },
      "positions_and_account_info");
}

// Follows the path of list_positions, with orders_get and order_row in place of the position
// calls.
LocalMetaResult LocalMetaTerminalClient::list_pending_orders(std::string_view symbol) {
  const std::string asked = trimmed(symbol);
  return _call(
      [this, asked](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = asked.empty() ? std::string() : _resolve_broker_symbol(mt5, asked, false);
        return client_trading_cpp::listed(mt5, mt5.orders_get({name, std::nullopt}), "orders_get failed.",
                                          client_trading_cpp::order_row);
      },
      "list_pending_orders");
}

// Both ends are worked out before the frame is entered, so an end that means "now" is the time of
// the call and not the time the frame got its turn.
LocalMetaResult LocalMetaTerminalClient::history_deals(const Json& from, const Json& to,
                                                       std::string_view symbol) {
  const qint64 from_s = deal_range_seconds(from);
  const qint64 to_s = deal_range_seconds(to);
  const std::string asked = trimmed(symbol);
  return _call(
      [this, asked, from_s, to_s](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = asked.empty() ? std::string() : _resolve_broker_symbol(mt5, asked, false);
        return client_trading_cpp::listed(mt5, mt5.history_deals_get(from_s, to_s, name),
                                          "history_deals_get failed.", client_trading_cpp::deal_row);
      },
      "history_deals");
}

// Sends "buy" and "sell" to the market path and everything else to the pending path, which refuses
// kinds it does not know. No frame is entered here, because each of the two methods enters its
// own.
LocalMetaResult LocalMetaTerminalClient::create_order(std::string_view symbol, std::string_view order_type,
                                                      const Json& volume,
                                                      const LocalMetaOrderOptions& options) {
  const std::string type = case_fold(trimmed(order_type));
  if (type == "buy" || type == "sell") return open_market_order(symbol, type, volume, options);
  return place_pending_order(symbol, type, volume, options);
}

// The trade requests built by the methods below all go out through here, which gives them one
// trace and one rule for success. It has to be called inside a frame, as it uses the library
// handle passed in. The result holds the terminal's reply whether or not the order went through.
LocalMetaResult LocalMetaTerminalClient::_send_order(const Mt5TerminalLibrary& mt5, const Json& request) {
  const std::string symbol = text_of(request, "symbol");
  trace("order_send_enter", Json{{"symbol", symbol},
                                 {"order_type", request.value("type", Json())},
                                 {"volume", request.value("volume", Json())},
                                 {"price", request.value("price", Json())},
                                 {"sl", request.value("sl", Json())},
                                 {"tp", request.value("tp", Json())},
                                 {"comment", request.value("comment", Json())}});
  const qint64 start = clock_->monotonic_ms();
  Json reply;
  try {
    reply = mt5.order_send(request);
  } catch (const std::exception& e) {
    trace("order_send_exception",
          Json{{"symbol", symbol}, {"elapsed_ms", clock_->monotonic_ms() - start}, {"error", e.what()}});
    // Passed on and not turned into a result, so send_with_filling_modes stops too and does not
    // send the request a second time.
    throw;
  }
  // A reply that is no object, null included, is wrapped so the lookups below work. It then has no
  // retcode and counts as failed.
  const Json data = reply.is_object() ? reply : Json{{"result", reply}};
  const qint64 retcode =
      data.contains("retcode") && !data["retcode"].is_boolean() ? to_int(data["retcode"]).value_or(0) : 0;
  // The test against 0 has to stay: constant gives 0 for a name the library does not have, and a
  // reply without a retcode would otherwise match it. A partial fill counts as success, so ok does
  // not promise the full volume.
  const bool ok =
      retcode != 0 && (retcode == client_trading_cpp::constant(mt5, "TRADE_RETCODE_DONE") ||
                       retcode == client_trading_cpp::constant(mt5, "TRADE_RETCODE_PLACED") ||
                       retcode == client_trading_cpp::constant(mt5, "TRADE_RETCODE_DONE_PARTIAL"));
  std::string error;
  if (!ok) {
    // The most specific text wins: the comment in the reply, then the library's last error, then
    // the bare retcode. An order that went through keeps the error empty.
    error = trimmed(text_of(data, "comment"));
    if (error.empty()) error = _last_error_text(mt5);
    if (error.empty())
      error = "MetaTrader retcode " + (data.contains("retcode") ? to_text(data["retcode"]) : "none");
    // Autotrading that is switched off can show in the code or just in the text; both lead to the
    // same fixed message.
    if (retcode == MT5_RETCODE_AUTOTRADING_DISABLED ||
        case_fold(error).find("autotrading disabled") != std::string::npos)
      error = LOCAL_META_ALGO_TRADING_DISABLED_ERROR;
  }
  trace("order_send_done", Json{{"symbol", symbol},
                                {"ok", ok},
                                {"retcode", retcode},
                                {"order", data.value("order", Json())},
                                {"deal", data.value("deal", Json())},
                                {"elapsed_ms", clock_->monotonic_ms() - start},
                                {"error", error}});
  return LocalMetaResult{ok, data, error};
}

// Sends the request with one filling mode after another, since symbols differ in the modes they
// allow. It goes on only when the error names the filling; success or any other refusal is
// returned at once, so a request refused for lack of money is not repeated. The request is taken
// by value because each try overwrites its mode.
LocalMetaResult LocalMetaTerminalClient::send_with_filling_modes(const Mt5TerminalLibrary& mt5,
                                                                 Json request) {
  std::vector<qint64> modes;
  for (const char* name : {"ORDER_FILLING_RETURN", "ORDER_FILLING_IOC", "ORDER_FILLING_FOK"}) {
    const qint64 mode = client_trading_cpp::constant(mt5, name);
    // Modes with equal values are tried once. If the library had none of the three constants, each
    // would read 0 and a single try would remain, so the list is not empty and "last" is set by
    // the loop.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
  }
  LocalMetaResult last;
  for (const qint64 mode : modes) {
    request["type_filling"] = mode;
    last = _send_order(mt5, request);
    if (last.ok || !client_trading_cpp::names_filling(last.error)) return last;
  }
  return last;
}

// Checks side, symbol and size before entering the frame, so a bad request does not reach the
// terminal. Inside, it selects the symbol, reads a tick and sends a deal.
LocalMetaResult LocalMetaTerminalClient::open_market_order(std::string_view symbol, std::string_view side,
                                                           const Json& volume,
                                                           const LocalMetaOrderOptions& options) {
  namespace t = client_trading_cpp;
  const std::string direction = case_fold(trimmed(side));
  if (direction != "buy" && direction != "sell") return Failure{"Unsupported Darid-Izor market side."};
  const std::string asked = trimmed(symbol);
  if (asked.empty()) return Failure{"symbol is required"};
  const double lots = t::_volume(volume);
  if (!(lots > 0)) return Failure{"Invalid lot size."};
  return _call(
      [this, asked, direction, lots, options](const Mt5TerminalLibrary& mt5, const Json&) {
        const std::string name = _ensure_symbol_selected(mt5, asked, false);
        const Json tick = mt5.symbol_info_tick(name);
        // Without a tick nothing is sent, even if the caller gave a price.
        if (!tick.is_object() || tick.empty()) {
          const std::string error = _last_error_text(mt5);
          return LocalMetaResult(Failure{error.empty() ? name + " tick is not available." : error});
        }
        const bool buy = direction == "buy";
        double price = t::_level(options.price.value_or(Json()));
        // Without a price above 0 from the caller, a buy takes the ask and a sell the bid: with
        // bid 1.1000 and ask 1.1002 a buy goes out at 1.1002.
        if (price <= 0) price = t::as_float(tick.value(buy ? "ask" : "bid", Json(0)));
        return send_with_filling_modes(
            mt5, t::new_order_request(mt5, "TRADE_ACTION_DEAL", name, lots,
                                      t::constant(mt5, buy ? "ORDER_TYPE_BUY" : "ORDER_TYPE_SELL"), price,
                                      options));
      },
      "open_market_order");
}

// Places a limit or stop order. The price must come from the caller, since no tick is read here to
// supply one.
LocalMetaResult LocalMetaTerminalClient::place_pending_order(std::string_view symbol, std::string_view kind,
                                                             const Json& volume,
                                                             const LocalMetaOrderOptions& options) {
  namespace t = client_trading_cpp;
  const std::string asked = trimmed(symbol);
  if (asked.empty()) return Failure{"symbol is required"};
  const double lots = t::_volume(volume);
  if (!(lots > 0)) return Failure{"Invalid lot size."};
  const double price = t::_level(options.price.value_or(Json()));
  if (!(price > 0)) return Failure{"Pending order price is required."};
  const std::string order_kind = case_fold(trimmed(kind));
  return _call(
      [this, asked, order_kind, lots, price, options](const Mt5TerminalLibrary& mt5, const Json&) {
        // Stop limit orders can be listed, as _side_from_type knows their codes 6 and 7, but these
        // four kinds are what can be placed. An unknown kind is refused before a symbol is
        // selected.
        static const std::map<std::string, const char*> types{{"buy_limit", "ORDER_TYPE_BUY_LIMIT"},
                                                              {"sell_limit", "ORDER_TYPE_SELL_LIMIT"},
                                                              {"buy_stop", "ORDER_TYPE_BUY_STOP"},
                                                              {"sell_stop", "ORDER_TYPE_SELL_STOP"}};
        const auto type = types.find(order_kind);
        if (type == types.end())
          return LocalMetaResult(Failure{"Unsupported Darid-Izor pending order type: " + order_kind});
        const std::string name = _ensure_symbol_selected(mt5, asked, false);
        Json request = t::new_order_request(mt5, "TRADE_ACTION_PENDING", name, lots,
                                            t::constant(mt5, type->second), price, options);
        // The mode is fixed, so the order is sent once and not through send_with_filling_modes.
        request["type_filling"] = t::constant(mt5, "ORDER_FILLING_RETURN");
        return _send_order(mt5, request);
      },
      "place_pending_order");
}

// Asks for the ticket directly and, if that gives nothing, lists the positions of the symbol, or
// of all symbols when it is blank, and searches them. An empty object means not found, which also
// covers a failed listing.
Json LocalMetaTerminalClient::_position_by_ticket(const Mt5TerminalLibrary& mt5, qint64 ticket,
                                                  const std::string& symbol) {
  Json records = mt5.positions_get({std::string(), ticket});
  if (!records.is_array() || records.empty()) {
    const std::string name = symbol.empty() ? std::string() : _resolve_broker_symbol(mt5, symbol, false);
    records = mt5.positions_get({name, std::nullopt});
  }
  if (!records.is_array()) return Json::object();
  for (const auto& record : records) {
    if (!record.is_object()) continue;
    const Json id = client_trading_cpp::first_present(record, {"ticket", "identifier"});
    // Checked for the direct answer as well as the listing, so a record of another position is not
    // taken for this one.
    if (client_trading_cpp::_timestamp(id) == ticket) return record;
  }
  return Json::object();
}

// Changes the stops of an open position. The request carries both levels, so one the caller leaves
// out is filled from the position; sent without it, the other stop would be lost. With a new sl of
// 1.05 and a position tp of 1.20, both go out as 1.05 and 1.20. A level given as 0 removes that
// stop.
LocalMetaResult LocalMetaTerminalClient::modify_position(long long ticket, std::string_view symbol,
                                                         const std::optional<Json>& sl,
                                                         const std::optional<Json>& tp) {
  namespace t = client_trading_cpp;
  if (ticket <= 0) return Failure{"position ticket is required"};
  const qint64 id = ticket;
  const std::string asked = trimmed(symbol);
  return _call(
      [this, id, asked, sl, tp](const Mt5TerminalLibrary& mt5, const Json&) {
        const Json position = _position_by_ticket(mt5, id, asked);
        if (position.empty()) return LocalMetaResult(Failure{"position not found"});
        // The position's own symbol is preferred; the caller's serves when the record has none.
        std::string name = trimmed(text_of(position, "symbol"));
        if (name.empty()) name = asked;
        const Json request = {{"action", t::constant(mt5, "TRADE_ACTION_SLTP")},
                              {"symbol", _resolve_broker_symbol(mt5, name, false)},
                              {"position", id},
                              {"sl", t::_level(sl ? *sl : position.value("sl", Json()))},
                              {"tp", t::_level(tp ? *tp : position.value("tp", Json()))},
                              {"magic", LOCAL_META_ORDER_MAGIC},
                              {"comment", LOCAL_META_ORDER_COMMENT}};
        return _send_order(mt5, request);
      },
      "modify_position");
}

// Closes a position, whole or in part, with a deal in the opposite direction that names the
// position's ticket. Without that ticket the deal would not be tied to this position.
LocalMetaResult LocalMetaTerminalClient::close_position(long long ticket, std::string_view symbol,
                                                        const std::optional<Json>& volume,
                                                        const LocalMetaCloseOptions& options) {
  namespace t = client_trading_cpp;
  if (ticket <= 0) return Failure{"position ticket is required"};
  const qint64 id = ticket;
  // A volume that was asked for but is no number above 0 (a partial close
  // computed as 0) must not turn into closing everything.
  if (volume && !(t::_level(*volume) > 0)) return Failure{"Position close volume is not available."};
  const std::string asked = trimmed(symbol);
  return _call(
      [this, id, asked, volume, options](const Mt5TerminalLibrary& mt5, const Json&) {
        const Json position = _position_by_ticket(mt5, id, asked);
        if (position.empty()) return LocalMetaResult(Failure{"position not found"});
        std::string side = case_fold(trimmed(options.side));
        // A side given by the caller wins; else it comes from the position's type.
        if (side.empty()) side = t::_side_from_type(t::type_of(position));
        // A buy is closed by selling at the bid, a sell by buying at the ask.
        const bool sell = side == "buy";
        double lots = volume ? t::_level(*volume) : 0.0;
        // The size comes from the asked volume, then the caller's known position volume, then the
        // position record. Asking 0.3 of a position of 1.0 closes 0.3; asking for nothing closes
        // what the other two say is open.
        if (!(lots > 0) && options.position_volume) lots = t::_level(*options.position_volume);
        if (!(lots > 0)) lots = t::_volume(position.value("volume", Json()));
        if (!(lots > 0)) return LocalMetaResult(Failure{"Position close volume is not available."});
        std::string name = trimmed(text_of(position, "symbol"));
        if (name.empty()) name = asked;
        name = _resolve_broker_symbol(mt5, name, false);
        const Json tick = mt5.symbol_info_tick(name);
        // A missing tick does not stop the close as it stops an opening; the price then goes out
        // as 0.
        const double price = tick.is_object() ? t::as_float(tick.value(sell ? "bid" : "ask", Json(0))) : 0.0;
        const Json request = {{"action", t::constant(mt5, "TRADE_ACTION_DEAL")},
                              {"symbol", name},
                              {"volume", lots},
                              {"type", t::constant(mt5, sell ? "ORDER_TYPE_SELL" : "ORDER_TYPE_BUY")},
                              {"position", id},
                              {"price", price},
                              {"deviation", LOCAL_META_ORDER_DEVIATION},
                              {"magic", LOCAL_META_ORDER_MAGIC},
                              {"comment", std::string(LOCAL_META_ORDER_COMMENT) + " close"},
                              {"type_time", t::constant(mt5, "ORDER_TIME_GTC")}};
        return send_with_filling_modes(mt5, request);
      },
      "close_position");
}

// Moves a pending order. Price, sl and tp go out together, so those the caller leaves out are
// copied from the order: a new price of 1.10 on an order with sl 1.08 sends both. The lookup is by
// ticket alone, with no listing by symbol to fall back on.
LocalMetaResult LocalMetaTerminalClient::modify_pending_order(long long ticket, std::string_view symbol,
                                                              const LocalMetaOrderOptions& levels) {
  namespace t = client_trading_cpp;
  if (ticket <= 0) return Failure{"order ticket is required"};
  const qint64 id = ticket;
  const std::string asked = trimmed(symbol);
  return _call(
      [this, id, asked, levels](const Mt5TerminalLibrary& mt5, const Json&) {
        Json order = Json::object();
        const Json records = mt5.orders_get({std::string(), id});
        if (records.is_array())
          for (const auto& record : records)
            if (record.is_object() && t::_timestamp(t::first_present(record, {"ticket", "order"})) == id) {
              order = record;
              break;
            }
        // A failed orders_get ends here as well, as no record was taken from it.
        if (order.empty()) return LocalMetaResult(Failure{"pending order not found"});
        std::string name = trimmed(text_of(order, "symbol"));
        if (name.empty()) name = asked;
        const Json price = levels.price ? *levels.price : t::first_present(order, {"price_open", "price"});
        const Json request = {{"action", t::constant(mt5, "TRADE_ACTION_MODIFY")},
                              {"symbol", _resolve_broker_symbol(mt5, name, false)},
                              {"order", id},
                              {"price", t::_level(price)},
                              {"sl", t::_level(levels.sl ? *levels.sl : order.value("sl", Json()))},
                              {"tp", t::_level(levels.tp ? *levels.tp : order.value("tp", Json()))},
                              {"magic", LOCAL_META_ORDER_MAGIC},
                              {"comment", std::string(LOCAL_META_ORDER_COMMENT) + " modify"}};
        return _send_order(mt5, request);
      },
      "modify_pending_order");
}

// Removes a pending order by its ticket. The lookup serves just to find the symbol, so unlike
// modify_pending_order this goes on when the order is not found, and the terminal decides.
LocalMetaResult LocalMetaTerminalClient::cancel_pending_order(long long ticket, std::string_view symbol) {
  namespace t = client_trading_cpp;
  if (ticket <= 0) return Failure{"order ticket is required"};
  const qint64 id = ticket;
  const std::string asked = trimmed(symbol);
  return _call(
      [this, id, asked](const Mt5TerminalLibrary& mt5, const Json&) {
        std::string name;
        // Wrapped in attempt so that a failing lookup is traced and the removal is still sent.
        auto found = attempt([&] { return mt5.orders_get({std::string(), id}); });
        if (!found) trace("orders_get_failed", Json{{"order", id}, {"error", found.error}});
        const Json records = found ? std::move(found.data) : Json();
        if (records.is_array() && !records.empty() && records.front().is_object())
          name = trimmed(text_of(records.front(), "symbol"));
        // The caller's symbol is the second choice. If that is blank too, the request goes out
        // with an empty symbol and rests on the ticket.
        if (name.empty()) name = asked;
        const Json request = {
            {"action", t::constant(mt5, "TRADE_ACTION_REMOVE")},
            {"symbol", name.empty() ? std::string() : _resolve_broker_symbol(mt5, name, false)},
            {"order", id},
            {"magic", LOCAL_META_ORDER_MAGIC},
            {"comment", std::string(LOCAL_META_ORDER_COMMENT) + " cancel"}};
        return _send_order(mt5, request);
      },
      "cancel_pending_order");
}

}  // namespace vantrel
