#include "ui/trading/position_actions.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "application/trading_runtime/position_exit_rules.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/async.h"
#include "core/value_rules.h"
#include "trading/engines/base.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/relay_command_runner.h"
#include "ui/common/traces.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/journal/journal_feature.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/monitor_reads.h"

namespace vantrel {

namespace position_actions_cpp {

constexpr int PROGRESS_MS = 4000;
constexpr int PARTIAL_PROGRESS_MS = 5000;
constexpr int SUCCESS_MS = 7000;
constexpr int NOT_CONNECTED_MS = 8000;
constexpr int FAILED_MS = 9000;
constexpr int RF_NOTICE_MS = 5000;
constexpr int PARTIAL_INVALID_TOAST_MS = 10000;
constexpr int RECENTLY_CLOSED_HOLD_MS = 7000;
constexpr int LEVEL_CANCEL_FOLLOWUP_MS = 180;
constexpr int CLOSE_FOLLOWUP_MS = 260;

std::string ticket_text(long long ticket) {
  return "(ticket=" + std::to_string(ticket) + ")";
}

std::optional<std::string> upper_symbol(const std::string& symbol) {
  const std::string text = to_upper(trim(symbol));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> symbol_or_row(const std::string& given, const Json& row) {
  if (auto symbol = upper_symbol(given)) return symbol;
  return upper_symbol(to_text(row.value("symbol", Json())));
}

std::string or_default(const std::string& text, const char* fallback) {
  return trim(text).empty() ? std::string(fallback) : text;
}

// A level of the command's answer where it names one; 0 there removes it.
std::optional<double> live_level(const Json& result, const char* key, std::optional<double> effective) {
  if (!result.is_object() || !result.contains(key) || !to_finite(result[key])) return effective;
  return set_level(result[key]);
}

}  // namespace position_actions_cpp

namespace mwte = position_actions_cpp;

struct PositionActions::Connection {
  relay::RelayEndpoint endpoint;
  long long account_id = 0;
  bool ready = false;
};

PositionActions::PositionActions(Dependencies dependencies)
    : s_(std::move(dependencies)), alive_(std::make_unique<QObject>()) {}

PositionActions::~PositionActions() = default;

PositionActions::Connection PositionActions::connection() const {
  Connection out;
  const TradeConnection& connection = s_.connection;
  out.endpoint = {trim(connection.host()), relay::relay_port(connection.port()), trim(connection.session())};
  out.account_id = connection.account_id();
  out.ready = !out.endpoint.host.empty() && out.endpoint.port > 0 && !out.endpoint.session.empty();
  return out;
}

TradeRaysManager* PositionActions::rays() const {
  return s_.drawings ? s_.drawings->trade_rays() : nullptr;
}

std::string PositionActions::account_key() const {
  return trade_monitor_key(s_.monitor, BlankMonitorKey::kept).value_or("");
}

void PositionActions::show(const std::string& text, int timeout_ms) {
  emit status_message(QString::fromStdString(text), timeout_ms);
}

void PositionActions::redraw_lines(long long ticket, std::optional<double> sl,
                                            std::optional<double> tp) {
  const auto level = [](std::optional<double> price) { return price ? Json(*price) : Json(); };
  if (TradeRaysManager* manager = rays())
    manager->refresh_position_lines(ticket, account_key(), level(sl), level(tp));
}

void PositionActions::remove_lines(long long ticket) {
  if (TradeRaysManager* manager = rays()) manager->remove_position_lines(ticket, account_key());
}

void PositionActions::lookup_position(long long ticket, const std::optional<std::string>& symbol,
                                               std::function<void(const Json&, const std::string&)> then) {
  const auto [cached, error] = s_.commands._find_open_position_snapshot(ticket, symbol, false);
  if (!cached.is_null()) return then(cached, "");
  RelayCommandRunner* commands = &s_.commands;
  run_off_thread(
      alive_.get(), "PositionActions._find_open_position_snapshot",
      [commands, ticket, symbol] { return commands->_find_open_position_snapshot(ticket, symbol, true); },
      [then = std::move(then)](const Result<std::pair<Json, std::string>>& answer) {
        const Json row = answer.ok ? answer.data.first : Json();
        const std::string why = answer.ok ? answer.data.second : answer.error;
        (void)capture("PositionActions._find_open_position_snapshot.done", [&] { then(row, why); });
      },
      s_.launch);
}

// ---- modify and level cancel

ChartPanel* PositionActions::_get_panel_by_chart_id(const Json& chart_id) const {
  const std::optional<long long> id = to_whole_int(chart_id);
  if (!id || *id <= 0) return nullptr;
  for (ChartPanel* panel : s_.panels)
    if (panel && panel->chart_id() == *id) return panel;
  return nullptr;
}

PositionActions::ModifyRequest PositionActions::ModifyRequest::of(long long ticket,
                                                                                    const std::string& symbol,
                                                                                    std::optional<double> sl,
                                                                                    std::optional<double> tp,
                                                                                    bool show_status) {
  ModifyRequest request;
  request.ticket = ticket;
  if (!symbol.empty()) request.symbol = symbol;
  request.sl = sl;
  request.tp = tp;
  request.show_status = show_status;
  return request;
}

void PositionActions::_proxy_position_modify(const ModifyRequest& request, ModifyDone done) {
  const Connection at = connection();
  if (!at.ready) {
    if (request.show_status)
      show("Cannot modify position: not connected to a Trade Account.", mwte::NOT_CONNECTED_MS);
    if (done) done(false);
    return;
  }
  const long long ticket = request.ticket;
  Json position = s_.commands._find_open_position_snapshot(ticket, request.symbol, false).first;
  if (!position.is_object()) position = Json::object();
  if (TradeRaysManager* manager = rays())
    position = fill_position_from_chart(
        std::move(position), manager->get_position_snapshot(ticket, account_key()), request.symbol);
  Json settings = Json::object();
  Json math = Json::object();
  if (request.sl && *request.sl > 0 && !request.tp && !set_level(position.value("tp", Json()))) {
    settings = s_.money_management._money_management_state_payload();
    if (truthy(settings.value("default_tp_enabled", Json(false)))) {
      const std::optional<std::string> symbol =
          request.symbol ? mwte::upper_symbol(*request.symbol) : mwte::symbol_or_row("", position);
      math = s_.money_management._mm_symbol_trade_math(symbol.value_or(""));
    }
  }
  const PositionModifyPlan plan = plan_position_modify(position, request.sl, request.tp, settings, math);
  // A position opened moments ago may be in no list yet: its default take
  // profit is measured from the entry and side the account reports, and goes
  // in the same modify as the stop.
  const bool ask_entry = truthy(settings.value("default_tp_enabled", Json(false))) &&
                         (!(position_entry(position) > 0) || position_side(position).empty());
  bool redrawn = false;
  if (plan.sends_level()) {
    redraw_lines(ticket, plan.optimistic_sl, plan.optimistic_tp);
    emit position_levels_hinted(ticket, plan.optimistic_sl, plan.optimistic_tp);
    redrawn = rays() != nullptr;
  }
  const qint64 token = ++next_modify_token_;
  modify_tokens_[ticket] = token;
  RelayCommandRunner* commands = &s_.commands;
  run_off_thread(
      alive_.get(), "PositionActions._proxy_position_modify",
      [commands, at, request, plan, ask_entry, position, settings, math] {
        PositionModifyPlan sent = plan;
        if (ask_entry) {
          const auto [row, why] = commands->_find_open_position_snapshot(request.ticket, request.symbol, true);
          if (row.is_object() && position_entry(row) > 0 && !position_side(row).empty()) {
            Json known = row;
            for (const auto& [key, value] : position.items())
              if (!known.contains(key)) known[key] = value;
            sent = plan_position_modify(known, request.sl, request.tp, settings, math);
          }
        }
        return std::pair{sent, commands->_proxy_position_modify_blocking(at.endpoint, request.ticket, request.symbol,
                                                                         sent.send_sl, sent.send_tp,
                                                                         at.account_id)};
      },
      [this, request, first_plan = plan, redrawn, token,
       done = std::move(done)](const Result<std::pair<PositionModifyPlan, Result<Json>>>& outcome) {
        const PositionModifyPlan plan = outcome.ok ? outcome.data.first : first_plan;
        const Result<Json> answer = outcome.ok ? outcome.data.second : Result<Json>(Failure{outcome.error});
        const auto it = modify_tokens_.find(request.ticket);
        if (it == modify_tokens_.end() || it->second != token) return;  // a newer modify owns the lines
        modify_tokens_.erase(it);
        (void)capture("PositionActions._proxy_position_modify.done", [&] {
          const long long ticket = request.ticket;
          if (request.show_status) {
            if (answer.ok) {
              show(sl_tp_updated_text(ticket, plan.send_sl, plan.send_tp), mwte::SUCCESS_MS);
            } else {
              show("Modify failed " + mwte::ticket_text(ticket) + ": " +
                       mwte::or_default(answer.error, "error"),
                   mwte::FAILED_MS);
            }
          }
          if (answer.ok) {
            const std::optional<double> sl = mwte::live_level(answer.data, "sl", plan.effective_sl);
            const std::optional<double> tp = mwte::live_level(answer.data, "tp", plan.effective_tp);
            // Compared with what the lines were given before the send.
            if (!(redrawn && same_level(sl, first_plan.optimistic_sl) && same_level(tp, first_plan.optimistic_tp))) {
              redraw_lines(ticket, sl, tp);
              emit position_levels_hinted(ticket, sl, tp);
            }
            // A removal must reach the traces as one: its effective level is
            // empty, which alone would read as "left alone".
            const auto traced = [](const std::optional<double>& given, const std::optional<double>& effective) {
              if (given && *given <= 0) return Json(0.0);
              return effective ? Json(*effective) : Json();
            };
            emit level_modify_recorded(ticket, traced(request.sl, plan.effective_sl),
                                       traced(request.tp, plan.effective_tp));
            emit levels_modified(ticket, request.symbol, sl, tp);
            emit positions_poll_wanted();
          } else if (plan.sends_level()) {
            redraw_lines(ticket, plan.current_sl, plan.current_tp);
            emit position_levels_hinted(ticket, plan.current_sl, plan.current_tp);
          }
          if (done) done(answer.ok);
        });
      },
      s_.launch);
}

void PositionActions::_cancel_position_level(long long ticket,
                                                      const std::optional<std::string>& symbol,
                                                      const std::string& role_in) {
  const std::string role = to_lower(trim(role_in));
  if ((role != "sl" && role != "tp") || ticket <= 0) return;
  lookup_position(ticket, symbol, [this, ticket, symbol, role](const Json& row, const std::string& error) {
    if (row.is_null()) {
      remove_lines(ticket);
      emit trade_monitor_followup_wanted(mwte::LEVEL_CANCEL_FOLLOWUP_MS);
      show(trim("Position not found " + mwte::ticket_text(ticket) + ". " + error), mwte::NOT_CONNECTED_MS);
      return;
    }
    const std::optional<double> other = set_level(row.value(role == "sl" ? "tp" : "sl", Json()));
    ModifyRequest request;
    request.ticket = ticket;
    request.symbol = mwte::symbol_or_row(symbol.value_or(""), row);
    (role == "sl" ? request.sl : request.tp) = 0.0;
    (role == "sl" ? request.tp : request.sl) = other;
    _proxy_position_modify(request, [this, ticket, role, other](bool ok) {
      if (!ok) {
        show("Failed to cancel " + to_upper(role) + " " + mwte::ticket_text(ticket) + ".", mwte::FAILED_MS);
        return;
      }
      if (role == "sl") {
        redraw_lines(ticket, std::nullopt, other);
      } else {
        redraw_lines(ticket, other, std::nullopt);
      }
      emit trade_sync_burst_wanted();
    });
  });
}

// ---- closes

void PositionActions::_request_position_close(long long ticket, const std::string& symbol_in,
                                              const std::string& source_in) {
  if (ticket <= 0) return;
  std::optional<std::string> symbol = mwte::upper_symbol(symbol_in);
  const Connection at = connection();
  if (!at.ready) {
    show("Cannot close position: not connected to a Trade Account.", mwte::NOT_CONNECTED_MS);
    return;
  }
  const long long account_id = s_.commands._resolve_proxy_mapping_account_id(at.account_id);
  std::optional<double> volume, position_volume;
  std::optional<std::string> side;
  if (trade_session_kind(at.endpoint.session) == TradeSessionKind::broker_gateway) {
    // The cached row gives what it can at once; the close wrapper asks the
    // account for the rest on the worker.
    const Json row = s_.commands._find_open_position_snapshot(ticket, symbol, false).first;
    if (row.is_object()) {
      if (!symbol) symbol = mwte::upper_symbol(to_text(row.value("symbol", row.value("instrument", Json()))));
      side = close_hint_side_of_snapshot(row);
      position_volume = position_row_close_volume(row);
      volume = position_volume;
    }
    if (!volume)
      volume = s_.commands._resolve_position_close_volume_hint(ticket, symbol, std::nullopt, false);
  }
  if (!close_inflight_.insert(ticket).second) return;
  emit live_trades_refresh_wanted();
  const std::string source = mwte::or_default(source_in, "ui");
  show(volume ? "Closing position " + format_g(*volume) + " lots " + mwte::ticket_text(ticket) + "... [" +
                    source + "]"
              : "Closing position " + mwte::ticket_text(ticket) + "... [" + source + "]",
       mwte::PROGRESS_MS);
  RelayCommandRunner* commands = &s_.commands;
  run_off_thread(
      alive_.get(), "PositionActions._request_position_close",
      [commands, at, ticket, symbol, volume, side, position_volume, account_id] {
        return commands->_proxy_position_close_blocking(at.endpoint, ticket, symbol, volume, side,
                                                        position_volume, account_id);
      },
      [this, ticket](const Result<Json>& answer) {
        (void)capture("PositionActions._request_position_close.done",
                      [&] { finish_full_close(ticket, answer.ok, answer.error); });
      },
      s_.launch);
}

void PositionActions::finish_full_close(long long ticket, bool ok, const std::string& error) {
  close_inflight_.erase(ticket);
  emit live_trades_refresh_wanted();
  const bool vanished = !ok && close_error_means_closed(error);
  if (!ok && !vanished) {
    show("Close failed " + mwte::ticket_text(ticket) + ": " + mwte::or_default(error, "error"),
         mwte::FAILED_MS);
    return;
  }
  const std::string key = account_key();
  emit journal_after_close_wanted(ticket, key);
  emit recently_closed_hold_wanted(ticket, mwte::RECENTLY_CLOSED_HOLD_MS);
  emit position_closed_hinted(ticket);
  remove_lines(ticket);
  emit trade_monitor_followup_wanted(mwte::CLOSE_FOLLOWUP_MS);
  show((vanished ? "Position already closed " : "Position closed ") + mwte::ticket_text(ticket) + ".",
       mwte::SUCCESS_MS);
}

std::optional<double> PositionActions::_quantize_partial_close_volume(
    const std::optional<std::string>& symbol, double current_volume, double requested_volume,
    const std::optional<std::string>& mode) {
  if (!(current_volume > 0) || !(requested_volume > 0)) return std::nullopt;
  Json info = Json::object();
  const Connection at = connection();
  if (at.ready && symbol && !trim(*symbol).empty()) {
    const Result<Json> reply =
        s_.commands._proxy_symbol_info_blocking(at.endpoint, to_upper(trim(*symbol)), at.account_id);
    if (reply.ok) info = reply.data;
  }
  return quantize_partial_close_volume(current_volume, requested_volume,
                                       partial_close_limits(info, current_volume), mode);
}

void PositionActions::_show_partial_exit_invalid_toast(const Json& state, double requested_volume,
                                                                const std::optional<std::string>& mode) {
  ChartPanel* panel = _get_panel_by_chart_id(state.value("chart_id", Json()));
  // Else the first chart of the position's symbol.
  const std::string symbol = to_upper(trim(to_text(state.value("symbol", Json()))));
  for (ChartPanel* candidate : s_.panels) {
    if (panel || symbol.empty()) break;
    if (candidate && candidate->chart_id() > 0 && to_upper(trim(candidate->symbol().toStdString())) == symbol)
      panel = candidate;
  }
  emit toast_wanted(QString::fromStdString(partial_exit_invalid_text(requested_volume, mode)),
                    mwte::PARTIAL_INVALID_TOAST_MS, panel);
}

void PositionActions::_request_position_close_volume(long long ticket, const std::string& symbol_in,
                                                              double volume, const std::string& source) {
  if (ticket <= 0 || !(volume > 0) || close_inflight_.count(ticket)) return;
  const std::optional<std::string> given = mwte::upper_symbol(symbol_in);
  struct Lookup {
    Json row;
    std::string error;
    std::optional<double> quantised;
  };
  RelayCommandRunner* commands = &s_.commands;
  run_off_thread(
      alive_.get(), "PositionActions._request_position_close_volume.lookup",
      [this, commands, ticket, given, volume] {
        Lookup out;
        std::tie(out.row, out.error) = commands->_find_open_position_snapshot(ticket, given, true);
        if (out.row.is_object()) {
          const double current = to_finite(out.row.value("volume", Json())).value_or(0);
          out.quantised = _quantize_partial_close_volume(mwte::symbol_or_row(given.value_or(""), out.row),
                                                         current, volume);
        }
        return out;
      },
      [this, ticket, given, source](const Result<Lookup>& answer) {
        (void)capture("PositionActions._request_position_close_volume", [&] {
          if (close_inflight_.count(ticket)) return;
          const Lookup found = answer.ok ? answer.data : Lookup{Json(), answer.error, std::nullopt};
          if (!found.row.is_object()) {
            show("Cannot partially close position " + mwte::ticket_text(ticket) + ": " +
                     mwte::or_default(found.error, POSITION_NOT_FOUND_ERROR),
                 mwte::FAILED_MS);
            return;
          }
          if (!found.quantised || !(*found.quantised > 0)) {
            show("Cannot quantize partial-close volume for ticket=" + std::to_string(ticket) + ".",
                 mwte::FAILED_MS);
            return;
          }
          start_partial_close(ticket, mwte::symbol_or_row(given.value_or(""), found.row), found.row,
                              *found.quantised, source);
        });
      },
      s_.launch);
}

void PositionActions::start_partial_close(long long ticket, const std::optional<std::string>& symbol,
                                                   const Json& row, double quantised,
                                                   const std::string& source) {
  const double current = to_finite(row.value("volume", Json())).value_or(0);
  if (quantised >= current - 1e-12) return _request_position_close(ticket, symbol.value_or(""), source);
  const Connection at = connection();
  if (!at.ready) {
    show("Cannot partially close position: not connected to a Trade Account.", mwte::NOT_CONNECTED_MS);
    return;
  }
  const long long account_id = s_.commands._resolve_proxy_mapping_account_id(at.account_id);
  show("Closing " + format_g(quantised) + " lots from position " + mwte::ticket_text(ticket) + "...",
       mwte::PARTIAL_PROGRESS_MS);
  const double expected = std::max(0.0, current - quantised);
  const std::optional<std::string> side = close_hint_side_of_snapshot(row);
  const std::string key = account_key();
  const bool gateway = trade_session_kind(at.endpoint.session) == TradeSessionKind::broker_gateway;
  _broker_partial_trace("windows.partial_request.start",
                        Json{{"account_key", key},
                             {"ticket", ticket},
                             {"symbol", symbol ? Json(*symbol) : Json()},
                             {"source", source},
                             {"current_volume", current},
                             {"close_volume", quantised},
                             {"expected_volume", expected},
                             {"side", side.value_or("")},
                             {"session_type", gateway ? "broker_gateway" : "proxy"}});
  emit partial_close_hold_wanted(key, ticket, expected);
  RelayCommandRunner* commands = &s_.commands;
  run_off_thread(
      alive_.get(), "PositionActions._request_position_close_volume",
      [commands, at, ticket, symbol, quantised, side, current, account_id] {
        return commands->_proxy_position_close_blocking(at.endpoint, ticket, symbol, quantised, side, current,
                                                        account_id);
      },
      [this, ticket, symbol, key, quantised, expected, current](const Result<Json>& answer) {
        (void)capture("PositionActions._request_position_close_volume.done", [&] {
          emit live_trades_refresh_wanted();
          Json trace{
              {"account_key", key}, {"ticket", ticket},          {"symbol", symbol ? Json(*symbol) : Json()},
              {"ok", answer.ok},    {"close_volume", quantised}, {"expected_volume", expected}};
          if (answer.ok) {
            const Json& data = answer.data.is_object() ? answer.data : Json::object();
            trace["response_position_closed"] = data.value("position_closed", Json());
            trace["response_closed_volume"] = data.value("closed_volume", data.value("volume", Json()));
            trace["response_deal"] = data.value("deal", Json());
            _broker_partial_trace("windows.partial_request.finish", trace);
            emit position_volume_hinted(ticket, expected);
            emit trade_sync_burst_wanted();
            show("Partial close sent (ticket=" + std::to_string(ticket) + ", volume=" + format_g(quantised) +
                     ").",
                 mwte::SUCCESS_MS);
            return;
          }
          trace["error"] = answer.error;
          _broker_partial_trace("windows.partial_request.finish", trace);
          emit partial_close_hold_cleared(key, ticket);
          emit position_volume_hinted(ticket, current);
          show("Partial close failed " + mwte::ticket_text(ticket) + ": " +
                   mwte::or_default(answer.error, "error"),
               mwte::FAILED_MS);
        });
      },
      s_.launch);
}

// ---- line actions and move to entry

void PositionActions::_on_trade_line_action(int panel_index, long long ticket,
                                                     const std::string& symbol,
                                                     const std::string& action_text) {
  (void)panel_index;
  const std::optional<TradeLineAction> action = parse_trade_line_action(action_text);
  if (!action) return;
  switch (action->kind) {
    case TradeLineActionKind::close:
      return _request_position_close(ticket, symbol, "chart");
    case TradeLineActionKind::cancel_tp:
    case TradeLineActionKind::cancel_sl:
      return _cancel_position_level(ticket, mwte::upper_symbol(symbol),
                                    action->kind == TradeLineActionKind::cancel_tp ? "tp" : "sl");
    case TradeLineActionKind::close_percent:
    case TradeLineActionKind::move_to_entry:
      break;
  }
  const TradeLineAction picked = *action;
  lookup_position(ticket, mwte::upper_symbol(symbol),
                  [this, ticket, symbol, picked](const Json& row, const std::string&) {
                    if (!row.is_object()) return;
                    if (picked.kind == TradeLineActionKind::close_percent) {
                      const double volume = to_finite(row.value("volume", Json())).value_or(0);
                      if (volume > 0)
                        _request_position_close_volume(ticket, symbol, volume * picked.percent / 100.0,
                                                       "chart-" + std::to_string(picked.percent) + "%");
                      return;
                    }
                    if (to_finite(row.value("profit", Json())).value_or(0) > 1e-9)
                      return _request_position_rf(ticket, symbol, "chart");
                    show(RF_PROFIT_ONLY_TEXT, mwte::RF_NOTICE_MS);
                  });
}

void PositionActions::_request_position_rf(long long ticket, const std::string& symbol_in,
                                                    const std::string& source) {
  if (ticket <= 0) return;
  lookup_position(
      ticket, mwte::upper_symbol(symbol_in),
      [this, ticket, symbol_in, source](const Json& row, const std::string& error) {
        if (!row.is_object()) {
          show("Cannot move stop to entry " + mwte::ticket_text(ticket) + ": " +
                   mwte::or_default(error, POSITION_NOT_FOUND_ERROR),
               mwte::FAILED_MS);
          return;
        }
        const std::optional<std::string> symbol = mwte::symbol_or_row(symbol_in, row);
        const double entry = to_finite(row.value("price_open", Json())).value_or(0);
        const std::optional<double> tp = set_level(row.value("tp", Json()));
        if (!(entry > 0)) return;
        if (trade_session_kind(connection().endpoint.session) == TradeSessionKind::demo) {
          std::string side = position_side(row);
          if (side.empty()) side = to_lower(trim(to_text(row.value("type_name", Json()))));
          const Json math = s_.money_management._mm_symbol_metadata_trade_math(symbol.value_or(""));
          if (!price_past_entry(side, entry, position_current_price(row),
                                set_level(math.value("point", Json())))) {
            show(
                "Cannot move SL to entry " + mwte::ticket_text(ticket) + ": current price is not past entry.",
                mwte::FAILED_MS);
            return;
          }
        }
        ModifyRequest request;
        request.ticket = ticket;
        request.symbol = symbol;
        request.sl = entry;
        request.tp = tp;
        _proxy_position_modify(request, [this, ticket, entry, tp, source](bool ok) {
          if (!ok) {
            show("Failed to move SL to entry " + mwte::ticket_text(ticket) + ".", mwte::FAILED_MS);
            return;
          }
          redraw_lines(ticket, entry, tp);
          emit trade_sync_burst_wanted();
          show("SL moved to entry " + mwte::ticket_text(ticket) + "." +
                   (trim(source).empty() ? "" : " [" + source + "]"),
               mwte::SUCCESS_MS);
        });
      });
}

}  // namespace vantrel
