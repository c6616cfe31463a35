// Which charts show a position: the charts of a symbol, a Darid-Izor
// position's charts under the account's symbol aliases, the one chart a
// position belongs to, and the order ticket behind a pending order's client
// tag. GUI thread; the ticket lookup with a fresh list reads the account on
// a worker and waits for it, bounded.
#include <QComboBox>
#include <QString>
#include <QThread>

#include <algorithm>
#include <memory>

#include "application/trading_runtime/local_meta_trade_lines.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/value_rules.h"
#include "trading/account_selection.h"
#include "trading/money/mm_position_state.h"
#include "trading/order_comments.h"
#include "trading/relay/relay_transport.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/primary_chart_symbol.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace ui_positions_monitor_charts_cpp {

constexpr const char* PENDING_TICKET_THREAD = "vantrel-pending-ticket-lookup";
constexpr const char* PENDING_TICKET_SLOT = "_pending_ticket_lookup_worker";
// The relay's own time-out and a margin: the list answers or fails by then.
constexpr int PENDING_TICKET_WAIT_MS = static_cast<int>(relay::TARVOSK_DEFAULT_TIMEOUT_S * 1000) + 3000;

std::string chart_symbol_key(const std::string& symbol) {
  return to_upper(trim(symbol));
}

// The first occurrence of each positive id, in order.
std::vector<int> distinct_positive_chart_ids(const std::vector<int>& ids) {
  std::vector<int> out;
  for (const int id : ids) {
    if (id > 0 && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

void add_symbol_alias(std::vector<std::string>& aliases, const std::string& symbol) {
  const std::string upper = chart_symbol_key(symbol);
  const auto add = [&](const std::string& text) {
    if (!text.empty() && std::find(aliases.begin(), aliases.end(), text) == aliases.end())
      aliases.push_back(text);
  };
  add(upper);
  if (const auto dot = upper.find('.'); dot != std::string::npos) add(upper.substr(0, dot));
}

bool is_symbol_alias(const std::vector<std::string>& aliases, const std::string& symbol) {
  return std::find(aliases.begin(), aliases.end(), chart_symbol_key(symbol)) != aliases.end();
}

int positive_chart_id(const Json& record) {
  if (!record.is_object()) return 0;
  for (const char* field : {"chart_id", "chartId"}) {
    if (const long long id = _proxy_row_int(record.value(field, Json()), 0); id > 0)
      return static_cast<int>(id);
  }
  return 0;
}

}  // namespace ui_positions_monitor_charts_cpp

using namespace ui_positions_monitor_charts_cpp;

// ---- charts of a symbol

std::shared_ptr<const PositionsMonitor::ChartPanelList>
PositionsMonitor::_chart_panel_list() {
  if (pass_panels_) return pass_panels_;
  ChartPanelList panels;
  if (s_.chart_panels)
    for (const ChartPanel* panel : *s_.chart_panels)
      if (panel) panels.emplace_back(panel->chart_id(), panel->symbol().toStdString());
  return std::make_shared<const ChartPanelList>(std::move(panels));
}

std::string PositionsMonitor::_single_chart_symbol() const {
  return s_.single_symbol_combo ? s_.single_symbol_combo->currentText().toStdString() : std::string();
}

std::string PositionsMonitor::_primary_chart_symbol() const {
  static const std::vector<ChartPanel*> none;
  return primary_chart_symbol(s_.chart_panels ? *s_.chart_panels : none, s_.single_symbol_combo);
}

TradeRays* PositionsMonitor::_trade_rays() const {
  return s_.drawings ? dynamic_cast<TradeRays*>(s_.drawings->trade_rays()) : nullptr;
}

std::vector<int> PositionsMonitor::_candidate_chart_ids_for_symbol(const std::string& symbol) {
  const std::string wanted = chart_symbol_key(symbol);
  if (wanted.empty()) return {};
  std::vector<int> ids;
  const std::shared_ptr<const ChartPanelList> panels = _chart_panel_list();
  for (const auto& [id, panel_symbol] : *panels)
    if (id > 0 && chart_symbol_key(panel_symbol) == wanted) ids.push_back(id);
  if (ids.empty() && s_.single_symbol_combo && chart_symbol_key(_single_chart_symbol()) == wanted)
    ids.push_back(1);
  return distinct_positive_chart_ids(ids);
}

bool PositionsMonitor::_chart_id_matches_symbol(int chart_id, const std::string& symbol) {
  const std::string wanted = chart_symbol_key(symbol);
  if (wanted.empty() || chart_id <= 0) return false;
  const std::shared_ptr<const ChartPanelList> panels = _chart_panel_list();
  for (const auto& [id, panel_symbol] : *panels) {
    if (id == chart_id) return chart_symbol_key(panel_symbol) == wanted;
  }
  return false;
}

// ---- Darid-Izor keys, aliases and charts

long long PositionsMonitor::_local_meta_account_id_from_key(const std::string& account_key) {
  const SelectedTradeAccount parsed = parse_selected_trade_account_state(trim(account_key));
  if (parsed.local_account_id > 0) return parsed.local_account_id;
  const long long selected = s_.account ? s_.account->_selected_trade_account_local_id() : 0;
  return selected > 0 ? selected : 0;
}

std::string PositionsMonitor::_local_meta_account_key_canonical(const std::string& account_key) {
  return local_meta_account_key_canonical(account_key);
}

bool PositionsMonitor::_local_meta_account_keys_match(const std::string& a, const std::string& b) {
  return local_meta_account_keys_match(a, b);
}

std::vector<std::string> PositionsMonitor::_local_meta_symbol_aliases_for_account(
    const std::string& symbol, const std::string& account_key) {
  std::vector<std::string> aliases;
  add_symbol_alias(aliases, symbol);
  const long long account_id = _local_meta_account_id_from_key(account_key);
  if (account_id <= 0 || !s_.account) return aliases;
  const std::string wanted = chart_symbol_key(symbol);
  for (const auto& [system, broker] : s_.account->_get_local_meta_account_symbol_map(account_id)) {
    const std::string left = chart_symbol_key(system);
    const std::string right = chart_symbol_key(broker);
    if (left.empty() || right.empty() || (left != wanted && right != wanted)) continue;
    add_symbol_alias(aliases, left);
    add_symbol_alias(aliases, right);
  }
  return aliases;
}

std::vector<int> PositionsMonitor::_candidate_chart_ids_for_local_meta_position_symbol(
    const std::string& symbol, const std::string& account_key) {
  const std::vector<std::string> aliases = _local_meta_symbol_aliases_for_account(symbol, account_key);
  if (aliases.empty()) return {};
  const long long account_id = _local_meta_account_id_from_key(account_key);
  SymbolMap map;
  if (account_id > 0 && s_.account) map = s_.account->_get_local_meta_account_symbol_map(account_id);
  const auto shows_alias = [&](const std::string& panel_symbol) {
    const std::string mapped = to_upper(mapped_broker_symbol(map, chart_symbol_key(panel_symbol)));
    return is_symbol_alias(aliases, panel_symbol) || (!mapped.empty() && is_symbol_alias(aliases, mapped));
  };
  std::vector<int> ids;
  const std::shared_ptr<const ChartPanelList> panels = _chart_panel_list();
  for (const auto& [id, panel_symbol] : *panels)
    if (id > 0 && !trim(panel_symbol).empty() && shows_alias(panel_symbol)) ids.push_back(id);
  if (ids.empty() && s_.single_symbol_combo) {
    const std::string single = _single_chart_symbol();
    if (!trim(single).empty() && shows_alias(single)) ids.push_back(1);
  }
  return distinct_positive_chart_ids(ids);
}

bool PositionsMonitor::_local_meta_chart_id_matches_position_symbol(
    int chart_id, const std::string& symbol, const std::string& account_key) {
  const std::string wanted = chart_symbol_key(symbol);
  if (wanted.empty() || chart_id <= 0) return false;
  const std::shared_ptr<const ChartPanelList> panels = _chart_panel_list();
  for (const auto& [id, panel_symbol] : *panels) {
    if (id != chart_id) continue;
    const std::string shown = chart_symbol_key(panel_symbol);
    if (shown.empty()) return false;
    return shown == wanted ||
           is_symbol_alias(_local_meta_symbol_aliases_for_account(symbol, account_key), shown);
  }
  return false;
}

int PositionsMonitor::_local_meta_owner_chart_id_from_position_row(const Json& row,
                                                                             const std::string& symbol,
                                                                             const std::string& account_key) {
  if (!row.is_object()) return 0;
  int chart_id = positive_chart_id(_trade_row_mm_risk_snapshot(row));
  if (chart_id <= 0) chart_id = positive_chart_id(row);
  if (chart_id <= 0) return 0;
  return _local_meta_chart_id_matches_position_symbol(chart_id, symbol, account_key) ? chart_id : 0;
}

// ---- the one chart of a position

void PositionsMonitor::note_classic_latency_context(long long ticket, const Json& context) {
  if (ticket <= 0) return;
  classic_latency_by_ticket_[ticket] = context;
  ++classic_records_revision_;
}

void PositionsMonitor::note_classic_provisional_visual(long long ticket, const Json& visual) {
  if (ticket <= 0) return;
  classic_provisional_visuals_[ticket] = visual;
  ++classic_records_revision_;
}

int PositionsMonitor::_preferred_trade_chart_id_for_position(
    long long ticket, const std::string& account_key, const std::string& symbol, const Json& snapshot,
    const std::vector<int>& fallback_chart_ids) {
  const auto valid = [&](int id) { return id > 0 && _chart_id_matches_symbol(id, symbol); };
  if (ticket > 0) {
    for (const auto* recorded : {&classic_latency_by_ticket_, &classic_provisional_visuals_}) {
      const auto at = recorded->find(ticket);
      if (at != recorded->end() && valid(positive_chart_id(at->second))) return positive_chart_id(at->second);
    }
  }
  const std::string uid = _mm_position_uid(trim(account_key), ticket);
  // Read in place: every poll asks this for each open position.
  if (const Json* state = s_.money_management ? s_.money_management->peek_position_state(uid) : nullptr;
      state && state->is_object()) {
    if (const int id = static_cast<int>(_proxy_row_int(state->value("chart_id", Json()), 0)); valid(id)) return id;
  }
  // The snapshot handed in, else what the trade rays hold of the position.
  std::vector<int> snapshot_ids;
  const bool have_snapshot = snapshot.is_object() && !snapshot.empty();
  const Json drawn = !have_snapshot && ticket > 0 && s_.chart_rays
                         ? s_.chart_rays->get_position_snapshot(ticket, account_key)
                         : Json::object();
  const Json& listed = have_snapshot ? snapshot : drawn;
  const Json ids = listed.is_object() ? listed.value("chart_ids", Json::array()) : Json::array();
  if (ids.is_array())
    for (const Json& id : ids) snapshot_ids.push_back(static_cast<int>(_proxy_row_int(id, 0)));
  if (s_.drawings) {
    const int idx = s_.drawings->last_interacted_panel_idx();
    const std::shared_ptr<const ChartPanelList> held = _chart_panel_list();
    const ChartPanelList& panels = *held;
    if (idx >= 0 && idx < static_cast<int>(panels.size())) {
      const int id = panels[static_cast<std::size_t>(idx)].first;
      const bool listed = std::find(snapshot_ids.begin(), snapshot_ids.end(), id) != snapshot_ids.end();
      if (valid(id) && (snapshot_ids.empty() || listed)) return id;
    }
  }
  for (const int id : snapshot_ids)
    if (valid(id)) return id;
  std::vector<int> fallback = fallback_chart_ids;
  std::sort(fallback.begin(), fallback.end());
  for (const int id : fallback)
    if (valid(id)) return id;
  const std::vector<int> showing = _candidate_chart_ids_for_symbol(symbol);
  return showing.empty() ? 0 : showing.front();
}

// ---- pending-order ticket from a client tag

std::optional<long long> PositionsMonitor::_ticket_in_orders(const Json& orders,
                                                                       const std::string& tag,
                                                                       const std::string& symbol) {
  if (tag.empty() || !orders.is_array()) return std::nullopt;
  for (const Json& order : orders) {
    if (!order.is_object()) continue;
    long long ticket = _proxy_row_int(order.value("ticket", Json()), 0);
    if (ticket <= 0) ticket = _proxy_row_int(order.value("order", Json()), 0);
    if (ticket <= 0) continue;
    const std::string order_symbol = chart_symbol_key(to_text(order.value("symbol", Json())));
    if (!symbol.empty() && !order_symbol.empty() && order_symbol != symbol) continue;
    if (_extract_pending_client_tag_from_comment(order.value("comment", Json())) == tag) return ticket;
  }
  return std::nullopt;
}

long long PositionsMonitor::_resolve_pending_order_ticket(const std::string& client_tag,
                                                                    const std::string& symbol,
                                                                    const std::optional<Json>& current_orders,
                                                                    bool refresh_proxy) {
  const std::string tag = trim(client_tag);
  const std::string sym = chart_symbol_key(symbol);
  PositionsAccount* accounts = s_.account;
  if (!accounts) return 0;
  if (!tag.empty()) {
    const JsonSnapshot states = accounts->live_trade_lists().pending_order_states();
    const auto at = states->find(tag);
    if (at != states->end() && at->is_object()) {
      if (const long long ticket = _proxy_row_int(at->value("order_ticket", Json()), 0); ticket > 0)
        return ticket;
    }
  }
  const Json listed = current_orders ? *current_orders : *live_pending_orders();
  if (const std::optional<long long> ticket = _ticket_in_orders(listed, tag, sym)) return *ticket;
  if (!refresh_proxy || tag.empty()) return 0;
  const TradeConnectionContext connection = accounts->mt5_proxy_connection();
  if (!connection.is_ready()) return 0;
  const relay::RelayEndpoint endpoint{connection.host, relay::relay_port(connection.port), connection.session};
  const long long account_id = connection.account_id;
  // The one blocking read of the GUI thread here: on a worker, waited for
  // within the relay's time-out while events keep turning.
  auto answer = std::make_shared<std::optional<Result<Json>>>();
  run_off_thread(
      alive_.data(), "PositionsMonitor._proxy_pending_orders_list_blocking",
      [accounts, endpoint, sym, account_id] {
        return accounts->list_pending_orders(endpoint, sym, account_id);
      },
      [answer](Result<Json> done) { *answer = std::move(done); },
      _tracked_launcher(PENDING_TICKET_THREAD, PENDING_TICKET_SLOT));
  wait_until([answer] { return answer->has_value(); }, PENDING_TICKET_WAIT_MS);
  if (!answer->has_value() || !(*answer)->ok) return 0;
  return _ticket_in_orders((**answer).data, tag, sym).value_or(0);
}

}  // namespace vantrel
