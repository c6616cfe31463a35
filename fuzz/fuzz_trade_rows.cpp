// Trade rows as the relay, the broker gateway, the Darid-Izor terminal and
// the demo broker send them (positions, orders, deals, account information,
// order results, any key spelling): the first byte picks the account kind,
// the rest is the reply's JSON; the previous positions are the rows read
// once before, as the positions monitor would hold them.
#include "application/trading_runtime/trade_rows.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_trade_rows) {
  using namespace vantrel;
  if (size == 0) return 0;
  const std::optional<Json> parsed = parse_json(fuzz::text_of(data + 1, size - 1));
  if (!parsed) return 0;
  const Json rows = parsed->is_array() ? *parsed : Json::array({*parsed});
  TradeRowsPassInputs inputs;
  inputs.account_id = (data[0] & 1) ? 3 : 0;
  inputs.local_meta_symbols = (data[0] & 2) != 0;
  inputs.broker_gateway_session = (data[0] & 4) != 0;
  inputs.symbols.account_id = inputs.account_id;
  inputs.symbols.family = (data[0] & 8) ? "darid-izor" : "broker";
  inputs.symbols.mapping = {{"EURUSD", "EURUSD.X"}, {"XAUUSD", "GOLD"}};
  inputs.symbols.local_meta.cached_symbols = {"EURUSD.x", "GOLD", "US30"};
  if (parsed->is_object()) inputs.symbols.local_meta.feed_metadata = *parsed;
  const Json first = _normalize_proxy_trade_rows_for_account(rows, inputs, false);
  fuzz::check(first.is_array() && first.size() == rows.size());
  inputs.previous_positions = first;
  const Json second = _normalize_proxy_trade_rows_for_account(rows, inputs, true);
  fuzz::check(second.is_array() && second.size() == rows.size());
  for (const Json& row : rows) {
    (void)_normalize_proxy_account_info_fields(row);
    (void)_normalize_proxy_order_result_fields(row);
    (void)_proxy_row_volume_lots(row);
    if (!row.is_object()) continue;
    for (const auto& item : row.items()) {
      (void)_proxy_row_int(item.value());
      (void)_proxy_row_float(item.value());
    }
  }
  return 0;
}
