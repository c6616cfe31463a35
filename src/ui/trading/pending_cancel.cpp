// The cancel of a whole pending order and the removal of one of its levels,
// from the chart's line buttons and the Pendings table. A cancel the account
// took (or whose order it no longer knows) drops the meta, the live rows and
// the line at once and holds the order hidden while polls catch up; a
// refusal changes nothing but the status bar.
#include <algorithm>
#include <memory>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/async.h"
#include "core/value_rules.h"
#include "trading/engines/base.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"
#include "ui/common/relay_command_runner.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/pending_orders.h"

namespace vantrel {

namespace pending_cancel_cpp {

// The launcher behind workers() is handed this name with the job; the level name below serves both
// the snapshot read and the modify that follows it.
constexpr const char* CANCEL_WORKER_NAME = "_PendingCancelWorker";
constexpr const char* LEVEL_WORKER_NAME = "_PendingLevelCancelWorker";
// How long each status text is asked to stay, in milliseconds: 6000 is six seconds. The failure of
// a level cancel has the longest time of the list, 12 seconds.
constexpr int DRAFT_CANCELED_MS = 6000;
constexpr int NOT_CONNECTED_MS = 8000;
constexpr int CANCELING_MS = 5000;
constexpr int CANCELED_MS = 7000;
constexpr int CANCEL_FAILED_MS = 9000;
constexpr int LEVEL_REFUSED_MS = 9000;
constexpr int LEVEL_NOT_SET_MS = 7000;
constexpr int LEVEL_SNAPSHOT_FAILED_MS = 10000;
constexpr int LEVEL_CANCELED_MS = 9000;
constexpr int LEVEL_FAILED_MS = 12000;

// Trimmed, so a value of blanks counts as empty where callers test empty() to fall back to another
// source.
std::string pc_text_of(const Json& record, const char* key) {
  return trim(to_text(json_member(record, key)));
}

long long pc_ticket_of_meta(const Json& meta) {
  // An unreadable ticket becomes 0, which the callers test with <= 0 as "no ticket known".
  return to_int(json_member(meta, "order_ticket")).value_or(0);
}

// Symbols are compared in this form: " eurusd " gives "EURUSD", and blanks give none, which
// pc_order_row_for takes as "any symbol".
std::optional<std::string> pc_upper_or_none(const std::string& text) {
  const std::string upper = to_upper(trim(text));
  return upper.empty() ? std::nullopt : std::optional<std::string>(upper);
}

// A "not found" that names the order or its ticket: the order is already
// gone. Any other (a session, an account) is a failure.
bool pc_order_already_gone(const std::string& error) {
  // "Order 123 not found" returns true, "Session not found for order 123" returns false because
  // the session test comes first, and "Position not found" returns false as it names neither an
  // order nor a ticket. A true here makes finish_cancel treat the refusal as a success and drop
  // the order, so a wider match would hide orders that still stand.
  const std::string text = to_lower(error);
  if (text.find("not found") == std::string::npos || text.find("session") != std::string::npos) return false;
  return text.find("order") != std::string::npos || text.find("ticket") != std::string::npos;
}

std::string pc_error_or_default(const std::string& error) {
  return trim(error).empty() ? std::string("error") : error;
}

// The first row, in list order, of the ticket or the client tag that does
// not name another symbol.
std::optional<Json> pc_order_row_for(const Json& rows, long long ticket, const std::string& tag,
                                  const std::optional<std::string>& symbol) {
  if (!rows.is_array()) return std::nullopt;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const std::string row_symbol = to_upper(pc_text_of(row, "symbol"));
    // A row without a symbol passes, since it contradicts nothing; one that names another symbol
    // is skipped even if its ticket or tag fits.
    if (symbol && !row_symbol.empty() && row_symbol != *symbol) continue;
    // Both tests run on a row before the next row is looked at, so an earlier row with the tag
    // wins over a later one with the ticket. An unknown ticket (0) or an empty tag matches no row.
    if (ticket > 0 && _pending_order_row_ticket(row) == ticket) return row;
    if (!tag.empty() && _extract_pending_client_tag_from_comment(json_member(row, "comment")) == tag) return row;
  }
  return std::nullopt;
}

// The listed rows of an orders answer: the list itself or its "orders".
Json pc_listed_rows(const Json& data) {
  // An answer of any other shape becomes an empty list, which continue_level_cancel then reports
  // as an order that was not found.
  if (data.is_array()) return data;
  const Json& orders = json_member(data, "orders");
  return orders.is_array() ? orders : Json::array();
}

}  // namespace pending_cancel_cpp

namespace mwpc = pending_cancel_cpp;

// What a cancel needs after the request has returned. The worker and the answer each hold their
// own copy, so a meta changed or removed in between does not alter which order is cancelled or
// cleaned up.
struct PendingOrders::CancelJob {
  std::string tag;
  long long ticket = 0;
  std::optional<std::string> symbol;
  // The meta's own account, else the monitor's; without either it stays unset and is used as an
  // empty key.
  std::optional<std::string> account_key;
};

// What a level cancel carries through up to two worker jobs, the snapshot read and the modify.
struct PendingOrders::LevelJob {
  std::string tag;
  long long ticket = 0;
  std::optional<std::string> symbol;
  std::string kind;   // "sl" or "tp"
  std::string label;  // "SL" or "TP"
  // The connection as it was when the user asked. Both jobs use it with account_id, so a
  // connection switched between them cannot send the modify to a different account.
  relay::RelayEndpoint endpoint;
  long long account_id = 0;
};

void PendingOrders::refresh_pendings_window() {
  emit pending_orders_window_refresh_wanted();
}

// ---- the chart's requests

void PendingOrders::request_cancel(const PendingOrderCancelRequest& request) {
  _request_pending_order_cancel(trim(request.client_tag), request.order_ticket,
                                mwpc::pc_upper_or_none(request.symbol.value_or("")), request.source);
}

void PendingOrders::request_line_action(const PendingOrderLineAction& action) {
  // The action's name is matched without regard to case or outer blanks; a name that is none of
  // the three does nothing and shows no status.
  const std::string what = to_lower(trim(action.action));
  const std::string tag = trim(action.client_tag);
  const std::optional<std::string> sym = mwpc::pc_upper_or_none(action.symbol);
  if (what == "cancel") return _request_pending_order_cancel(tag, action.order_ticket, sym, "chart-context");
  if (what == "cancel_tp") return _cancel_pending_order_level(tag, action.order_ticket, sym, "tp");
  if (what == "cancel_sl") return _cancel_pending_order_level(tag, action.order_ticket, sym, "sl");
}

// ---- the cancel

void PendingOrders::_request_pending_order_cancel(const std::string& client_tag, long long order_ticket,
                                                  const std::optional<std::string>& symbol_in,
                                                  const std::string& source) {
  using namespace pending_cancel_cpp;
  CancelJob job;
  job.tag = trim(client_tag);
  // A negative ticket becomes 0, so "no ticket" has a single form from here on.
  job.ticket = std::max(0LL, order_ticket);
  // A copy: what is changed in it reaches the shared metas through store_pending_order_state and
  // not before.
  Json meta = job.tag.empty() ? Json::object() : pending_order_state(job.tag);
  // The order's own account goes before the one on the monitor. finish_cancel compares the other
  // metas with this key, so the wrong account here would clean up the wrong orders.
  if (const std::string own = pc_text_of(meta, "account_key"); !own.empty()) {
    job.account_key = own;
  } else if (const std::optional<std::string> key = monitor_account_key()) {
    job.account_key = trim(*key);
  }
  job.symbol = pc_upper_or_none(symbol_in.value_or(""));
  if (!job.symbol) job.symbol = pc_upper_or_none(pc_text_of(meta, "symbol"));
  const bool draft = to_lower(pc_text_of(meta, "state")) == "draft";

  // A meta that is not a draft may not have learned its ticket yet, so the monitor is asked by tag
  // and symbol. A ticket found is stored at once, and later requests for the order need no search.
  if (job.ticket <= 0 && !meta.empty() && !draft) {
    job.ticket = resolve_ticket(job.tag, job.symbol);
    if (job.ticket > 0) {
      meta["order_ticket"] = job.ticket;
      store_pending_order_state(job.tag, meta);
    }
  }
  // A draft goes this way even when the request brought a ticket with it.
  if (job.ticket <= 0 || draft) {
    // Nothing at the account to cancel: the order only leaves the window.
    remove_pending_order_state(job.tag);
    if (TradeRays* rays = trade_rays())
      rays->remove_pending_order_line(job.tag, job.ticket, job.account_key.value_or(""));
    refresh_pendings_window();
    const std::string from = trim(source);
    show_status("Pending-order draft canceled." + (from.empty() ? std::string() : " [" + from + "]"),
                DRAFT_CANCELED_MS);
    return;
  }
  // Tested before anything is dropped: without a connection the meta, the row and the line all
  // stay as they are.
  const Connection at = connection();
  if (!at.ready) {
    show_status("Cannot cancel pending order: not connected to a Trade Account.", NOT_CONNECTED_MS);
    return;
  }
  const long long account_id = at.account_id;
  show_status("Canceling pending order (ticket=" + std::to_string(job.ticket) + ")...", CANCELING_MS);
  // The worker gets this pointer and copies of the job's data but not this object, whose members
  // belong to the answer's side.
  RelayCommandRunner* commands = &d_.commands;
  // The true given to workers() runs the job right here if the launcher refuses to start it, so
  // the cancel the user asked for is still sent, at the price of blocking the caller.
  run_off_thread(
      alive_.get(), "PendingOrders._PendingCancelWorker.run",
      [commands, endpoint = at.endpoint, job, account_id] {
        return commands->_proxy_pending_order_cancel_blocking(endpoint, job.ticket, job.symbol,
                                                              account_id);
      },
      [this, job](const Result<Json>& answer) {
        (void)capture("PendingOrders._PendingCancelWorker.resultReady",
                      [&] { finish_cancel(job, answer.ok, answer.error); });
      },
      workers(CANCEL_WORKER_NAME, true));
}

// Settles the answer of the account. The local copies of the order go in turn: the hold is asked
// for, the metas, the line and the live rows are removed, and then the window and the polls are
// told.
void PendingOrders::finish_cancel(const CancelJob& job, bool ok, const std::string& error) {
  using namespace pending_cancel_cpp;
  const std::string number = std::to_string(job.ticket);
  // A refusal returns before any local change, so the order stays visible and can be cancelled
  // again.
  if (!ok && !pc_order_already_gone(error)) {
    show_status("Pending-order cancel failed (ticket=" + number + "): " + pc_error_or_default(error), CANCEL_FAILED_MS);
    return;
  }
  const std::string account = job.account_key.value_or("");
  emit recently_canceled_hold_wanted(job.tag, job.ticket, job.symbol.value_or(""), account);
  // Its own meta, and the account's other metas of the ticket or, without
  // a ticket, of the symbol; other accounts' metas stay.
  Json states = pending_order_states();
  // The order's own meta goes by its tag, whatever account or ticket it names; the loop below
  // looks for others by content.
  if (!job.tag.empty()) states.erase(job.tag);
  for (auto it = states.begin(); it != states.end();) {
    const Json& meta = it.value();
    const std::string own = pc_text_of(meta, "account_key");
    const bool same_account = own.empty() || own == account;
    const long long ticket = pc_ticket_of_meta(meta);
    // With ticket 555 cancelled on EURUSD, a meta with ticket 555 matches, and so does a EURUSD
    // meta that has no ticket; a EURUSD meta with ticket 777 does not.
    const bool same_order =
        ticket == job.ticket ||
        (ticket <= 0 && job.symbol && to_upper(pc_text_of(meta, "symbol")) == *job.symbol);
    if (meta.is_object() && same_account && same_order) {
      // The erase ends both this iterator and the meta reference into it, so the loop goes on from
      // the iterator it returns and steps forward itself just in the other branch.
      it = states.erase(it);
    } else {
      ++it;
    }
  }
  // Published once, after the loop, so readers see the metas before the cancel or after it and no
  // state between.
  d_.lists.publish_pending_order_states(std::move(states));
  if (TradeRays* rays = trade_rays())
    rays->remove_pending_order_line(job.tag, job.ticket, account);

  // The snapshot may be null before a list was published, and it is read-only, so the remaining
  // rows are copied into a new array.
  const JsonSnapshot listed = d_.lists.pending_orders();
  if (listed && listed->is_array()) {
    Json kept = Json::array();
    for (const Json& row : *listed)
      if (_pending_order_row_ticket(row) != job.ticket) kept.push_back(row);
    // An order that was in no row leaves the list as it is and spares its readers a publish.
    if (kept.size() != listed->size()) d_.lists.publish_pending_orders(std::move(kept));
  }
  refresh_pendings_window();
  (void)capture("PendingOrders._kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(); });
  (void)capture("PendingOrders._schedule_live_trades_poll", [&] { emit positions_poll_wanted(); });
  show_status("Pending order canceled (ticket=" + number + ").", CANCELED_MS);
}

// ---- the level cancel

void PendingOrders::_cancel_pending_order_level(const std::string& client_tag, long long order_ticket,
                                                const std::optional<std::string>& symbol,
                                                const std::string& level_kind) {
  using namespace pending_cancel_cpp;
  LevelJob job;
  job.kind = to_lower(trim(level_kind));
  // Any kind but a stop or a target is ignored here; further down, "not sl" can therefore be read
  // as "tp".
  if (job.kind != "sl" && job.kind != "tp") return;
  job.label = to_upper(job.kind);
  job.tag = trim(client_tag);
  job.ticket = std::max(0LL, order_ticket);
  job.symbol = pc_upper_or_none(symbol.value_or(""));
  if (job.ticket <= 0 && !job.tag.empty()) {
    job.ticket = resolve_ticket(job.tag, job.symbol);
    // The resolved ticket is written into the meta if it had none; a ticket already there is not
    // replaced.
    if (Json meta = pending_order_state(job.tag); job.ticket > 0 && !meta.empty() && pc_ticket_of_meta(meta) <= 0) {
      meta["order_ticket"] = job.ticket;
      store_pending_order_state(job.tag, meta);
    }
  }
  // Unlike the cancel of a whole order, which can still remove a draft locally, a level can be
  // removed just by a modify, and that needs a ticket.
  if (job.ticket <= 0) {
    show_status("Pending order ticket is not available for cancel-" + job.label + ".", LEVEL_REFUSED_MS);
    return;
  }
  const Connection at = connection();
  if (!at.ready) {
    show_status("Cannot cancel " + job.label + " for pending order: not connected to a Trade Account.",
                LEVEL_REFUSED_MS);
    return;
  }
  job.endpoint = at.endpoint;
  job.account_id = at.account_id;
  // The rows of the last poll are tried first, which spares a request when the order is among
  // them.
  const JsonSnapshot listed = d_.lists.pending_orders();
  const Json rows = listed && listed->is_array() ? *listed : Json::array();
  if (pc_order_row_for(rows, job.ticket, job.tag, job.symbol)) return continue_level_cancel(job, rows);
  // Not among the last poll's rows: the account's orders of the symbol, read on a worker.
  RelayCommandRunner* commands = &d_.commands;
  run_off_thread(
      alive_.get(), "PendingOrders._proxy_pending_orders_list_blocking",
      [commands, job] {
        return commands->_proxy_pending_orders_list_blocking(job.endpoint, job.symbol.value_or(""),
                                                             job.account_id);
      },
      [this, job](const Result<Json>& answer) {
        (void)capture("PendingOrders._cancel_pending_order_level.snapshot", [&] {
          // Without the rows the price and the other level are unknown, and the modify has to
          // carry them, so the request ends here with nothing changed.
          if (!answer.ok)
            return show_status("Cannot load pending order snapshot: " + mwpc::pc_error_or_default(answer.error),
                               mwpc::LEVEL_SNAPSHOT_FAILED_MS);
          continue_level_cancel(job, mwpc::pc_listed_rows(answer.data));
        });
      },
      workers(LEVEL_WORKER_NAME, true));
}

// Builds the modify from the order's row. The price and both levels travel in one request, so the
// values that are to stay must be read from the row and sent along. The row is searched again
// because it may come from the poll or from the worker's answer.
void PendingOrders::continue_level_cancel(const LevelJob& job, const Json& rows) {
  using namespace pending_cancel_cpp;
  const std::string number = std::to_string(job.ticket);
  const std::optional<Json> row = pc_order_row_for(rows, job.ticket, job.tag, job.symbol);
  if (!row) return show_status("Pending order snapshot not found (ticket=" + number + ").", LEVEL_REFUSED_MS);
  // The first usable of the three keys is the entry. price_open has to lead, because price_current
  // follows the market.
  std::optional<double> price;
  for (const char* key : {"price_open", "price_current", "price"})
    if (!price) price = _pending_order_norm_level(json_member(*row, key));
  if (!price) return show_status("Pending order entry price is invalid (ticket=" + number + ").", LEVEL_REFUSED_MS);
  const std::optional<double> sl = _pending_order_norm_level(json_member(*row, "sl"));
  const std::optional<double> tp = _pending_order_norm_level(json_member(*row, "tp"));
  if (!(job.kind == "sl" ? sl : tp))
    return show_status("Pending order #" + number + " has no " + job.label + " to cancel.", LEVEL_NOT_SET_MS);
  // A level of 0 removes it at the broker; the other one is sent as it is.
  const std::optional<double> send_sl = job.kind == "sl" ? std::optional<double>(0.0) : sl;
  // With a stop of 1.0950 and a target of 1.1100, cancelling the stop sends 0.0 and 1.1100. A
  // level the order does not have is sent as none, not as 0.
  const std::optional<double> send_tp = job.kind == "tp" ? std::optional<double>(0.0) : tp;
  const std::optional<std::string> symbol = job.symbol ? job.symbol : pc_upper_or_none(pc_text_of(*row, "symbol"));
  RelayCommandRunner* commands = &d_.commands;
  // The row is copied into the answer's handler, since this local one is gone by the time the
  // account replies.
  run_off_thread(
      alive_.get(), "PendingOrders._proxy_pending_order_modify_blocking",
      [commands, job, symbol, price, send_sl, send_tp] {
        return commands->_proxy_pending_order_modify_blocking(job.endpoint, job.ticket, symbol, price,
                                                              send_sl, send_tp, job.account_id);
      },
      [this, job, row = *row](const Result<Json>& answer) {
        (void)capture("PendingOrders._cancel_pending_order_level.done",
                      [&] { finish_level_cancel(job, row, answer.ok, answer.error); });
      },
      workers(LEVEL_WORKER_NAME, true));
}

void PendingOrders::finish_level_cancel(const LevelJob& job, const Json& row, bool ok,
                                        const std::string& error) {
  using namespace pending_cancel_cpp;
  const std::string number = std::to_string(job.ticket);
  if (!ok) {
    show_status("Pending order cancel-" + job.label + " failed (ticket=" + number + "): " + pc_error_or_default(error),
                LEVEL_FAILED_MS);
    return;
  }
  // The surviving level comes from the row the modify was built from, so it is the value that was
  // sent.
  const std::optional<double> sl = job.kind == "sl" ? std::nullopt : _pending_order_norm_level(json_member(row, "sl"));
  const std::optional<double> tp = job.kind == "tp" ? std::nullopt : _pending_order_norm_level(json_member(row, "tp"));
  // A missing level is stored as an explicit null, not left out. The lines sync tests a
  // book_authoritative meta with contains(), so the null keeps a stop that a late row still lists
  // from coming back.
  const auto level = [](std::optional<double> value) { return value ? Json(*value) : Json(); };
  // Without a tag there is no meta to change and no line to redraw; the signals at the end still
  // ask for a trade sync and a poll.
  if (!job.tag.empty()) {
    Json meta = pending_order_state(job.tag);
    meta["sl"] = level(sl);
    meta["tp"] = level(tp);
    store_pending_order_state(job.tag, meta);
    const long long chart_id = to_int(json_member(meta, "chart_id")).value_or(0);
    TradeRays* rays = trade_rays();
    std::optional<double> price;
    for (const char* key : {"price_open", "price_current", "price"})
      if (!price) price = _pending_order_norm_level(json_member(row, key));
    // The line can be redrawn when its chart is known and the row gives a price; otherwise the
    // stored meta alone carries the change.
    if (rays && chart_id > 0 && price) {
      PendingOrderLineRequest line;
      line.chart_id = static_cast<int>(chart_id);
      line.symbol = job.symbol ? *job.symbol : to_upper(pc_text_of(row, "symbol"));
      line.client_tag = job.tag;
      line.order_kind = pc_text_of(meta, "order_kind");
      if (line.order_kind.empty()) line.order_kind = pc_text_of(row, "type");
      line.price = *price;
      line.volume = _pending_order_norm_level(json_member(meta, "volume"));
      line.side = to_lower(pc_text_of(meta, "side"));
      line.account_key = pc_text_of(meta, "account_key");
      // The meta's ticket goes first, and the job's fills in where the meta has none.
      line.order_ticket = pc_ticket_of_meta(meta) > 0 ? pc_ticket_of_meta(meta) : job.ticket;
      line.state = "placed";
      line.sl = level(sl);
      line.tp = level(tp);
      line.delay_ms = 0;
      rays->create_pending_order_line(line);
    }
  }
  (void)capture("PendingOrders._kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(); });
  (void)capture("PendingOrders._schedule_live_trades_poll", [&] { emit positions_poll_wanted(); });
  show_status("Pending order " + job.label + " canceled (ticket=" + number + ").", LEVEL_CANCELED_MS);
}

}  // namespace vantrel
