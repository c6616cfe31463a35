/*
 * Turns trading requests for one account into calls on a local MetaTrader terminal client. A
 * typical request resolves the account id, loads that account's record through the injected
 * lookup, builds a client from the record and runs one operation on it, with the outcome
 * repackaged as a TradeEngineResult. Creating an order adds a consent check on the same kind of
 * record before the terminal is reached. Market orders leave this path at the end: they are handed
 * to a background submission and answered before the terminal has dealt with them. Engines keep no
 * client between calls, so changes to the stored record take effect on the next request.
 */
#include "local_meta/engine.h"

#include "core/field_rules.h"
#include "core/value_rules.h"
#include "local_meta/activity_gate.h"
#include "local_meta/async_orders.h"
#include "local_meta/consent.h"
#include "local_meta/session.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace engine_cpp {

// A null payload becomes an empty object, so results made here hold a non-null `data` even when
// the client reports only an error.
TradeEngineResult from_client(const LocalMetaResult& result) {
  return TradeEngineResult{result.ok, result.data.is_null() ? Json::object() : result.data, result.error};
}

// Keeps "not given" apart from zero: an absent stop loss stays nullopt, while 0.0 becomes the JSON
// number 0.0 and reaches the client as a value.
std::optional<Json> optional_number(const std::optional<double>& value) {
  return value ? std::optional<Json>(Json(*value)) : std::nullopt;
}

// The fallback key is used when the first one is blank after trimming, not only when it is
// missing. With `account_number` "  " and `login` " 123 " the answer is "123"; with both blank it
// is empty, which the caller must handle.
std::string account_text(const Json& config, const char* key, const char* fallback) {
  std::string text = trimmed(text_of(config, key));
  return text.empty() ? trimmed(text_of(config, fallback)) : text;
}

}  // namespace engine_cpp

// The activity epoch is read once, here, and passed to each client built later. An engine kept
// across an epoch change therefore goes on presenting the epoch it started with; a new epoch needs
// a new engine.
LocalMetaTradeEngine::LocalMetaTradeEngine(SelectedTradeAccount selection, TradeGateway* gateway,
                                           LocalMetaAccountLookup accounts,
                                           std::shared_ptr<const Mt5TerminalLibrary> mt5)
    : TradeEngine(std::move(selection), gateway),
      accounts_(std::move(accounts)),
      mt5_(std::move(mt5)),
      runtime_epoch_(current_local_meta_activity_epoch()) {}

// Picks the first positive id in the order connection account, connection session, `given`,
// selection. For example, a connection with account id 0 and a session that parses to 7 yields 7,
// even if `given` is 9. A connection that names no account does not stop the search. The result is
// 0 when nothing matches, and `_account_config` answers 0 with an empty object.
qint64 LocalMetaTradeEngine::_resolve_account_id(const std::optional<TradeConnectionContext>& connection,
                                                 qint64 given) const {
  if (connection) {
    if (connection->account_id > 0) return connection->account_id;
    if (const qint64 id = parse_local_meta_session_account_id(connection->session); id > 0) return id;
  }
  if (given > 0) return given;
  return selection().local_account_id > 0 ? selection().local_account_id : 0;
}

// Folds a non-positive id, an unset lookup, a failed lookup, an unknown account and a non-object
// record into one answer, the empty object. Callers need only that one case: `client_for` refuses
// it, and the consent check finds no receipt in it.
Json LocalMetaTradeEngine::_account_config(qint64 account_id) const {
  if (account_id <= 0 || !accounts_) return Json::object();
  const Result<std::optional<Json>> found =
      capture("local meta account lookup", [&] { return accounts_(account_id); });
  // `ok` tells whether the lookup ran through, and `data` whether it found an account, so both
  // must be tested before the value is dereferenced.
  if (!found.ok || !found.data || !found.data->is_object()) return Json::object();
  return *found.data;
}

// For callers that have not read the account record yet; one that already holds it calls
// `client_for` directly and saves a second lookup.
Result<std::shared_ptr<LocalMetaTerminalClient>> LocalMetaTradeEngine::_client(qint64 account_id) const {
  return client_for(account_id, _account_config(account_id));
}

// Fails with the first missing item, in the order record, terminal path, account number. The
// server name is not checked here and may be passed on empty.
Result<std::shared_ptr<LocalMetaTerminalClient>> LocalMetaTradeEngine::client_for(qint64 account_id,
                                                                                  const Json& config) const {
  if (config.empty()) return Failure{"Darid-Izor account configuration is not available."};
  const std::string path = trimmed(text_of(config, "terminal_path"));
  if (path.empty()) return Failure{"MetaTrader executable path is required."};
  const std::string number = engine_cpp::account_text(config, "account_number", "login");
  if (number.empty()) return Failure{"MetaTrader account number is required."};
  LocalMetaClientOptions options;
  options.mt5_module = mt5_;
  options.account_id = account_id;
  options.server_name = engine_cpp::account_text(config, "server_name", "server");
  // This is the epoch stored at construction, not the current one, so that the client is tied to
  // the period its engine belongs to.
  options.runtime_epoch = Json(runtime_epoch_);
  return Result<std::shared_ptr<LocalMetaTerminalClient>>::success(
      std::make_shared<LocalMetaTerminalClient>(path, number, std::move(options)));
}

// Runs `call` synchronously, and only once a client exists; otherwise the client's error becomes
// the result. Because `call` has finished on return, the lambdas passed in may capture their
// caller's arguments by reference.
TradeEngineResult LocalMetaTradeEngine::_call(const std::optional<TradeConnectionContext>& connection,
                                              const ClientCall& call) const {
  const auto client = _client(_resolve_account_id(connection));
  if (!client.ok) return TradeEngineResult::failure(client.error);
  return engine_cpp::from_client(call(*client.data));
}

// An empty string means the order may go ahead. The account is read again on each call, so a newly
// stored receipt counts without rebuilding the engine.
std::string LocalMetaTradeEngine::_new_order_consent_error(qint64 account_id) const {
  return has_current_local_meta_consent(_account_config(account_id)) ? std::string()
                                                                     : LOCAL_META_CONSENT_REQUIRED_ERROR;
}

TradeEngineResult LocalMetaTradeEngine::get_account_state(
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [](LocalMetaTerminalClient& c) { return c.account_info(); });
}
TradeEngineResult LocalMetaTradeEngine::list_positions(
    const std::string& symbol, const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [&](LocalMetaTerminalClient& c) { return c.list_positions(symbol); });
}
TradeEngineResult LocalMetaTradeEngine::list_pending_orders(
    const std::string& symbol, const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [&](LocalMetaTerminalClient& c) { return c.list_pending_orders(symbol); });
}
TradeEngineResult LocalMetaTradeEngine::get_history(
    long long from_utc, long long to_utc, const std::string& symbol,
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection,
               [&](LocalMetaTerminalClient& c) { return c.history_deals(from_utc, to_utc, symbol); });
}
TradeEngineResult LocalMetaTradeEngine::symbol_info(
    const std::string& symbol, const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [&](LocalMetaTerminalClient& c) { return c.symbol_info(symbol); });
}
TradeEngineResult LocalMetaTradeEngine::symbol_tick(
    const std::string& symbol, const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [&](LocalMetaTerminalClient& c) { return c.symbol_tick(symbol); });
}
TradeEngineResult LocalMetaTradeEngine::symbol_costs(
    const std::string& symbol, const Json& lot,
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [&](LocalMetaTerminalClient& c) { return c.symbol_costs(symbol, lot); });
}
TradeEngineResult LocalMetaTradeEngine::list_symbols(
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection, [](LocalMetaTerminalClient& c) { return c.list_symbols(); });
}
TradeEngineResult LocalMetaTradeEngine::symbols_metadata(
    const std::optional<std::vector<std::string>>& symbols,
    const std::optional<TradeConnectionContext>& connection, bool cache_result) const {
  return _call(connection,
               [&](LocalMetaTerminalClient& c) { return c.symbols_metadata(symbols, cache_result); });
}

// Success means the order was handed over, not that the terminal executed it.
TradeEngineResult LocalMetaTradeEngine::open_market_order(const MarketOrderRequest& request) const {
  return _submit_market_order_async(request);
}

// One reading of the account serves the consent gate and the client, so the
// acknowledgement does not wait on the store twice.
TradeEngineResult LocalMetaTradeEngine::_submit_market_order_async(const MarketOrderRequest& request) const {
  const qint64 account_id = _resolve_account_id(request.connection);
  const Json config = _account_config(account_id);
  // Consent comes before the checks on the request itself, so an order with both no consent and a
  // bad side reports the missing consent.
  if (!has_current_local_meta_consent(config))
    return TradeEngineResult::failure(LOCAL_META_CONSENT_REQUIRED_ERROR);
  const auto client = client_for(account_id, config);
  if (!client.ok) return TradeEngineResult::failure(client.error);
  // Folding lets " BUY " pass as "buy"; the folded side and trimmed symbol are what both the
  // terminal call and the order record receive.
  const std::string side = case_fold(trimmed(request.side));
  const std::string symbol = trimmed(request.symbol);
  if (side != "buy" && side != "sell")
    return TradeEngineResult::failure("Unsupported Darid-Izor market side.");
  if (symbol.empty()) return TradeEngineResult::failure("symbol is required");
  // Written as a negated comparison so that NaN is refused too: `NaN > 0` is false, whereas a test
  // for `volume <= 0` would let it through.
  if (!(request.volume > 0)) return TradeEngineResult::failure("Invalid lot size.");

  LocalMetaOrderOptions options;
  options.price = engine_cpp::optional_number(request.price);
  options.sl = engine_cpp::optional_number(request.sl);
  options.tp = engine_cpp::optional_number(request.tp);
  options.comment = request.comment.value_or("");
  LocalMetaAsyncOrder order{account_id,    symbol,     side,       request.volume,
                            request.price, request.sl, request.tp, request.comment};
  // The task can outlive this method, so it captures copies: the shared pointer keeps the client
  // alive, and the volume is copied because `request` belongs to the caller. Capturing by
  // reference here would leave the task reading dead objects.
  std::shared_ptr<LocalMetaTerminalClient> terminal = client.data;
  const Json ack = submit_local_meta_async_order(
      [terminal, symbol, side, volume = request.volume, options] {
        return terminal->create_order(symbol, side, volume, options);
      },
      order);
  return TradeEngineResult{true, ack, {}};
}

// Routes by the folded type. "Buy" becomes a market order and returns an acknowledgement, while
// any other type is sent to the client as given, and the caller waits for its answer.
TradeEngineResult LocalMetaTradeEngine::create_order(
    const std::string& symbol, const std::string& order_type, const Json& volume,
    const LocalMetaOrderOptions& options, const std::optional<TradeConnectionContext>& connection) const {
  const std::string type = case_fold(trimmed(order_type));
  if (type == "buy" || type == "sell") {
    MarketOrderRequest request;
    request.symbol = symbol;
    request.side = type;
    // A boolean, or a value `to_finite` gives nothing for, becomes 0.0, which
    // `_submit_market_order_async` then turns down as "Invalid lot size." instead of trading a
    // made-up amount.
    request.volume = volume.is_boolean() ? 0.0 : to_finite(volume).value_or(0.0);
    const auto number = [](const std::optional<Json>& v) -> std::optional<double> {
      return v && !v->is_boolean() ? to_finite(*v) : std::nullopt;
    };
    request.price = number(options.price);
    request.sl = number(options.sl);
    request.tp = number(options.tp);
    // An empty comment stays absent in the request, so the asynchronous order record sees no
    // comment instead of a blank one.
    if (!options.comment.empty()) request.comment = options.comment;
    request.connection = connection;
    return _submit_market_order_async(request);
  }
  // Only this branch checks consent here, since the market branch has its own check in
  // `_submit_market_order_async`.
  if (const std::string error = _new_order_consent_error(_resolve_account_id(connection)); !error.empty())
    return TradeEngineResult::failure(error);
  return _call(connection, [&](LocalMetaTerminalClient& c) {
    return c.create_order(symbol, order_type, volume, options);
  });
}

// Needs no consent, as do closing and cancelling: a user without a current receipt can still
// manage or leave existing trades. A missing symbol is passed as an empty string.
TradeEngineResult LocalMetaTradeEngine::modify_position(const PositionModifyRequest& request) const {
  return _call(request.connection, [&](LocalMetaTerminalClient& c) {
    return c.modify_position(request.ticket, request.symbol.value_or(""),
                             engine_cpp::optional_number(request.sl),
                             engine_cpp::optional_number(request.tp));
  });
}

TradeEngineResult LocalMetaTradeEngine::close_position(const PositionCloseRequest& request) const {
  return _call(request.connection, [&](LocalMetaTerminalClient& c) {
    LocalMetaCloseOptions options;
    options.side = request.side.value_or("");
    // `position_volume` travels in the options, apart from the `volume` argument that asks how
    // much to close; the two must not be swapped.
    options.position_volume = engine_cpp::optional_number(request.position_volume);
    return c.close_position(request.ticket, request.symbol.value_or(""),
                            engine_cpp::optional_number(request.volume), options);
  });
}

// Takes the same path as a normal close; the request's volume alone carries the part to be closed.
TradeEngineResult LocalMetaTradeEngine::partial_close_position(const PositionCloseRequest& request) const {
  return close_position(request);
}

TradeEngineResult LocalMetaTradeEngine::modify_pending_order(
    long long ticket, const std::string& symbol, const LocalMetaOrderOptions& levels,
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection,
               [&](LocalMetaTerminalClient& c) { return c.modify_pending_order(ticket, symbol, levels); });
}

TradeEngineResult LocalMetaTradeEngine::cancel_pending_order(
    long long ticket, const std::string& symbol,
    const std::optional<TradeConnectionContext>& connection) const {
  return _call(connection,
               [&](LocalMetaTerminalClient& c) { return c.cancel_pending_order(ticket, symbol); });
}

// The engine gets its own copy of the lookup, so it does not depend on the bridge staying alive.
// No terminal library is passed, which leaves the engine's `mt5_` null.
std::unique_ptr<TradeEngine> LocalMetaTradeBridge::build_trade_engine(const SelectedTradeAccount& selection,
                                                                      TradeGateway* gateway) const {
  return std::make_unique<LocalMetaTradeEngine>(selection, gateway, accounts_);
}

// The lambda holds a reference and queries the store at each account read, not at installation, so
// copies of it in different engines all see the same store.
void install_local_meta_trade_bridge(CandleStore& store) {
  install_local_meta_bridge(std::make_shared<LocalMetaTradeBridge>(
      [&store](qint64 account_id) { return store.get_local_meta_account_cache(account_id); }));
}

}  // namespace vantrel
