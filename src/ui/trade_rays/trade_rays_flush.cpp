// The trade rays' coalesced chart flushes: the open-position lines payload
// pushed only when it changed or the chart has a new view, the pending-order
// pass after it, the immediate and ready flushes, and the profit badges.
#include <QString>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_neighbours.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/trade_rays/trade_rays.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "ui/trade_rays/trade_rays_reads.h"

namespace vantrel {

namespace trade_rays_flush_cpp {

// Where a view keeps the serial the manager gave it.
constexpr const char* kViewSerialProperty = "vantrelTradeRaysViewSerial";

// The string a value holds, not yet read; null for another value.
inline const std::string* string_of(const Json& value) {
  return value.get_ptr<const std::string*>();
}

// A meta's account key as text, trimmed: a view into the value, or into copy.
std::string_view account_text(const Json& account, std::string& copy) {
  // Other text is trimmed as trim does it, its broken bytes replaced.
  if (const std::string* text = string_of(account); text && ascii_only(*text)) return ascii_trimmed(*text);
  copy = trim(to_text(account));
  return copy;
}

// The same lines: shape by shape the very shape, or an equal one.
bool same_shapes(const charting::TradePositionShapes& a, const charting::TradePositionShapes& b) {
  if (a.version != b.version || a.shapes.size() != b.shapes.size()) return false;
  for (std::size_t i = 0; i < a.shapes.size(); ++i)
    if (a.shapes[i] != b.shapes[i] && (!a.shapes[i] || !b.shapes[i] || *a.shapes[i] != *b.shapes[i])) return false;
  return true;
}

}  // namespace trade_rays_flush_cpp

// ---- services

bool TradeRays::_sync_suspended(int chart_id) const {
  if (TradeChartSync* modes = features_.tool_modes) return modes->trade_chart_sync_is_suspended(chart_id);
  return position_drag_active_on_chart(chart_id);
}

std::string TradeRays::_flush_account(int chart_id, const std::string& given) const {
  const std::string account = trim(given);
  if (!account.empty()) return account;
  const auto remembered = chart_flush_.account.find(chart_id);
  if (remembered != chart_flush_.account.end()) return remembered->second;
  return _get_active_account_key().value_or("");
}

void TradeRays::_schedule_charts(const std::set<int>& chart_ids, const std::string& account_key,
                                 int delay_ms) {
  for (const int id : chart_ids)
    if (id > 0) schedule_chart_flush(id, account_key, std::max(0, delay_ms));
}

std::set<int> TradeRays::_open_chart_ids() const {
  std::set<int> ids;
  for (ChartPanel* panel : _iter_panels())
    if (panel && panel->chart_id() > 0) ids.insert(panel->chart_id());
  return ids;
}

quint64 TradeRays::_view_serial(charting::NativeChartView& view) {
  static quint64 next_serial = 0;
  const QVariant held = view.property(trade_rays_flush_cpp::kViewSerialProperty);
  if (held.isValid()) return held.toULongLong();
  const quint64 serial = ++next_serial;
  view.setProperty(trade_rays_flush_cpp::kViewSerialProperty, QVariant::fromValue(serial));
  return serial;
}

// ---- scheduling

std::optional<std::string> TradeRays::_coalesce(FlushMarks& marks, int chart_id, int delay_ms) {
  const qint64 due = deps_.clock.wall_ms() + delay_ms;
  if (marks.pending[chart_id]) {
    const auto pending_due = marks.due_ms.find(chart_id);
    // A later due time rides on the timer already running.
    if (delay_ms != 0 && pending_due != marks.due_ms.end() && due >= pending_due->second) return std::nullopt;
    marks.due_ms[chart_id] = due;
    return std::string("rescheduled");
  }
  marks.pending[chart_id] = true;
  marks.due_ms[chart_id] = due;
  return std::string("scheduled");
}

void TradeRays::schedule_chart_flush(int chart_id, const std::string& account_key,
                                     std::optional<int> delay_ms) {
  if (chart_id <= 0) return;
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  if (!account.empty()) chart_flush_.account[chart_id] = account;
  const int delay = std::max(0, delay_ms.value_or(0));
  const std::optional<std::string> outcome = _coalesce(chart_flush_, chart_id, delay);
  if (!outcome) return;
  _trace_latency("flush_" + *outcome,
                 {{"chart_id", chart_id}, {"account_key", account}, {"delay_ms", delay}});
  QTimer::singleShot(delay, this, [this, chart_id] {
    (void)capture("TradeRays._flush_chart_trade_shapes", [&] { _flush_chart_trade_shapes(chart_id, 0); });
  });
}

void TradeRays::forget_pushed_positions(int chart_id) {
  chart_position_payload_.erase(chart_id);
  chart_position_payload_view_.erase(chart_id);
  attach_flushed_serial_.erase(chart_id);
}

void TradeRays::on_chart_view_attached(int chart_id) {
  const bool awaited = flush_awaiting_view_.erase(chart_id) > 0;
  // A new body of a chart whose lines went to an earlier one.
  const auto pushed = chart_position_payload_view_.find(chart_id);
  ChartPanel* panel = _panel_for(chart_id);
  charting::NativeChartView* view = panel ? panel->view() : nullptr;
  const bool moved = pushed != chart_position_payload_view_.end() && view &&
                     (pushed->second.view.data() != view || pushed->second.serial != _view_serial(*view));
  if (!awaited && !moved) return;
  if (view) attach_flushed_serial_[chart_id] = _view_serial(*view);
  const auto account = chart_flush_.account.find(chart_id);
  schedule_chart_flush(chart_id, account == chart_flush_.account.end() ? std::string() : account->second, 0);
}

void TradeRays::schedule_chart_ready_flush(int chart_id, const std::string& account_key, int delay_ms) {
  if (chart_id <= 0) return;
  // The first load after an attach that flushed this very body pushes only
  // what changed since, so a load pushes once: the push itself tells
  // whether the body already holds those lines.
  const auto attached = attach_flushed_serial_.find(chart_id);
  if (attached != attach_flushed_serial_.end()) {
    const quint64 serial = attached->second;
    attach_flushed_serial_.erase(attached);
    ChartPanel* panel = _panel_for(chart_id);
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (view && _view_serial(*view) == serial) {
      schedule_chart_flush(chart_id, account_key, std::max(0, delay_ms));
      return;
    }
  }
  forget_pushed_positions(chart_id);
  schedule_chart_flush(chart_id, account_key, std::max(0, delay_ms));
}

// ---- flushes

void TradeRays::_flush_chart_trade_shapes(int chart_id, int attempt) {
  chart_flush_.pending[chart_id] = false;
  chart_flush_.due_ms.erase(chart_id);
  ChartPanel* panel = _panel_for(chart_id);
  charting::NativeChartView* view = panel ? panel->view() : nullptr;
  if (!view) {
    flush_awaiting_view_.insert(chart_id);
    return;
  }
  flush_awaiting_view_.erase(chart_id);
  _trace_latency("flush_enter", {{"chart_id", chart_id}, {"attempt", attempt}});
  if (_sync_suspended(chart_id)) {
    if (attempt < SUSPENDED_RETRIES) {
      chart_flush_.pending[chart_id] = true;
      QTimer::singleShot(SUSPENDED_RETRY_MS, this, [this, chart_id, attempt] {
        (void)capture("TradeRays._flush_chart_trade_shapes",
                      [&] { _flush_chart_trade_shapes(chart_id, attempt + 1); });
      });
    }
    return;
  }
  const std::string account = _flush_account(chart_id, {});
  // A failed push is caught inside, so the pending-order pass always runs.
  _push_positions_payload(chart_id, *view, account);
  (void)capture("TradeRays._pending_drawings_pass",
                [&] { _pending_drawings_pass(chart_id, *view, account); });
}

void TradeRays::flush_position_overlays_now(const std::vector<int>& chart_ids,
                                            const std::string& account_key) {
  std::set<int> ids;
  if (chart_ids.empty()) {
    ids = _open_chart_ids();
  } else {
    for (const int id : chart_ids)
      if (id > 0) ids.insert(id);
  }
  for (const int id : ids) _flush_position_overlay(id, trim(account_key), 0);
}

void TradeRays::_flush_position_overlay(int chart_id, const std::string& account_key, int attempt) {
  ChartPanel* panel = _panel_for(chart_id);
  charting::NativeChartView* view = panel ? panel->view() : nullptr;
  if (!view) return;
  if (_sync_suspended(chart_id)) {
    if (attempt < IMMEDIATE_RETRIES) {
      QTimer::singleShot(IMMEDIATE_RETRY_MS, this, [this, chart_id, account_key, attempt] {
        (void)capture("TradeRays.flush_position_overlays_now",
                      [&] { _flush_position_overlay(chart_id, account_key, attempt + 1); });
      });
    }
    return;
  }
  _push_positions_payload(chart_id, *view, _flush_account(chart_id, account_key));
}

void TradeRays::_push_positions_payload(int chart_id, charting::NativeChartView& view,
                                        const std::string& account_key) {
  PositionsPayload payload = _position_shapes_payload(chart_id, account_key);
  const Json fields = {{"chart_id", chart_id},
                       {"account_key", account_key},
                       {"shape_count", payload.shape_count},
                       {"position_tickets", std::move(payload.tickets)}};
  _trace_latency("set_positions_state", fields);
  const charting::TradePositionShapes& shapes = payload.shapes;
  const quint64 serial = _view_serial(view);
  const auto last = chart_position_payload_.find(chart_id);
  const auto last_view = chart_position_payload_view_.find(chart_id);
  if (last != chart_position_payload_.end() && trade_rays_flush_cpp::same_shapes(last->second, shapes) &&
      last_view != chart_position_payload_view_.end() && last_view->second.view.data() == &view &&
      last_view->second.serial == serial)
    return;
  // Counted as pushed only once the view took it, so a failed push is tried again.
  const bool pushed = capture("TradeRays.set_trade_positions_state",
                              [&] { view.trade_overlays().set_trade_position_shapes(shapes, true); });
  if (!pushed) return;
  // A second push to the body the attach flushed: later loads push as asked.
  if (const auto attached = attach_flushed_serial_.find(chart_id);
      attached != attach_flushed_serial_.end() && last_view != chart_position_payload_view_.end() &&
      last_view->second.view.data() == &view && last_view->second.serial == serial)
    attach_flushed_serial_.erase(attached);
  chart_position_payload_[chart_id] = std::move(payload.shapes);
  chart_position_payload_view_[chart_id] = PushedView{&view, serial};
  _trace_latency("set_positions_state_done", fields);
}

// ---- profit badges

void TradeRays::schedule_profit_badge_flush(int chart_id, const std::string& account_key,
                                            const std::string& uid, std::optional<int> delay_ms) {
  if (chart_id <= 0) return;
  const std::string key = trim(uid);
  if (!key.empty()) _queue_profit_badge_uid(chart_id, key);
  std::string account = trim(account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  if (!account.empty()) profit_badge_flush_.account[chart_id] = account;
  const int delay = std::max(0, delay_ms.value_or(PROFIT_BADGE_FLUSH_INTERVAL_MS));
  const std::optional<std::string> outcome = _coalesce(profit_badge_flush_, chart_id, delay);
  if (!outcome) return;
  if (*outcome == "scheduled")
    _trace_latency("profit_badges_scheduled",
                   {{"chart_id", chart_id}, {"account_key", account}, {"delay_ms", delay}});
  QTimer::singleShot(delay, this, [this, chart_id] {
    (void)capture("TradeRays._flush_chart_profit_badges", [&] { _flush_chart_profit_badges(chart_id, 0); });
  });
}

void TradeRays::schedule_profit_badge_flushes(int chart_id, const std::string& account,
                                              const std::vector<const std::string*>& uids) {
  if (chart_id <= 0 || uids.empty()) return;
  profit_badge_flush_.account[chart_id] = account;
  for (const std::string* uid : uids) {
    _queue_profit_badge_uid(chart_id, *uid);
    const std::optional<std::string> outcome =
        _coalesce(profit_badge_flush_, chart_id, PROFIT_BADGE_FLUSH_INTERVAL_MS);
    if (!outcome) continue;
    if (*outcome == "scheduled")
      _trace_latency("profit_badges_scheduled", {{"chart_id", chart_id},
                                                 {"account_key", account},
                                                 {"delay_ms", PROFIT_BADGE_FLUSH_INTERVAL_MS}});
    QTimer::singleShot(PROFIT_BADGE_FLUSH_INTERVAL_MS, this, [this, chart_id] {
      (void)capture("TradeRays._flush_chart_profit_badges", [&] { _flush_chart_profit_badges(chart_id, 0); });
    });
  }
}

template <class Each>
void TradeRays::_each_profit_badge_update(int chart_id, const std::set<std::string>& uids,
                                          Each&& each) const {
  // One key for every look-up: its text is not allocated again per uid.
  ChartUid key{chart_id, std::string()};
  key.second.reserve(64);
  const bool enabled = _entry_profit_badges_enabled();
  // The uids come in order, and so do the chart's metas. Found first: the
  // paint since the last flush left the metas' texts out of the caches, and
  // each account text is asked for two updates ahead of its use.
  struct Found {
    const std::string* uid;
    const Json* meta;
    const Json* account;
  };
  std::vector<Found> found;
  found.reserve(uids.size());
  auto metas = decltype(meta_)::AscendingFinder(meta_);
  // The metas are written alike: each member is where it was in the one before.
  std::size_t account_at = 0, profit_at = 0, ticket_at = 0;
  for (const std::string& uid : uids) {
    key.second.assign(uid);
    if (const Json* meta = metas.find(key))
      found.push_back({&uid, meta, &json_member_at(*meta, "account_key", account_at)});
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i + 2 < found.size())
      if (const std::string* text = trade_rays_flush_cpp::string_of(*found[i + 2].account))
        __builtin_prefetch(text);
    if (i + 1 < found.size())
      if (const std::string* text = trade_rays_flush_cpp::string_of(*found[i + 1].account))
        __builtin_prefetch(text->data());
    const Json& meta = *found[i].meta;
    // As _entry_profit_badge reads it, without finding the meta again.
    const std::optional<trade_rays::BadgeParts> badge =
        trade_rays::profit_badge_parts(json_member_at(meta, "profit", profit_at), enabled);
    if (!badge) continue;
    each(*found[i].uid, to_int(json_member_at(meta, "ticket", ticket_at)).value_or(0),
         trim(to_text(*found[i].account)), *badge);
  }
}

Json TradeRays::_profit_badge_updates_payload(int chart_id, const std::set<std::string>& uids) const {
  Json updates = Json::array();
  _each_profit_badge_update(chart_id, uids,
                            [&updates](const std::string& uid, long long ticket, std::string_view account,
                                       const trade_rays::BadgeParts& parts) {
                              const trade_rays::Badge badge = parts.badge();
                              updates.push_back(Json{{"id", "trade-" + trade_rays::uid_slug(uid) + "-entry"},
                                                     {"uid", uid},
                                                     {"ticket", ticket},
                                                     {"account_key", std::string(account)},
                                                     {"profitBadgeText", badge.text},
                                                     {"profitBadgeFill", badge.fill},
                                                     {"profitBadgeStroke", badge.stroke},
                                                     {"profitBadgeTextColor", badge.text_color}});
                            });
  return Json{{"v", 1}, {"engine", "native-trade-profit-badges"}, {"updates", std::move(updates)}};
}

void TradeRays::_profit_badge_updates(int chart_id, const std::set<std::string>& uids,
                                      std::vector<charting::ProfitBadgeUpdate>& out) const {
  using trade_rays_flush_cpp::string_of;
  out.clear();
  out.reserve(uids.size());
  auto& heads = profit_badge_heads_[chart_id];
  // Those of positions gone are let go now and then.
  if (heads.size() > 2 * meta_.size() + 64) heads.clear();
  // A meta found before is where it was while no key came or went.
  const unsigned long long keys = meta_.keys_revision();
  ChartUid key{chart_id, std::string()};
  auto metas = decltype(meta_)::AscendingFinder(meta_);
  // Found first, as the payload's updates are: the paint since the last
  // flush left the metas out of the caches, and each account text is asked
  // for ahead of its use.
  struct Found {
    const std::string* uid;
    BadgeHead* head;
    const Json* account;
  };
  std::vector<Found> found;
  found.reserve(uids.size());
  std::size_t account_at = 0, profit_at = 0, ticket_at = 0;
  auto head = heads.begin();
  for (const std::string& uid : uids) {
    // The uids come in order, and so do the heads: a step or two, else a search.
    int order = head == heads.end() ? 1 : head->first.compare(uid);
    for (int steps = 0; order < 0; ++steps) {
      head = steps < 2 ? std::next(head) : heads.lower_bound(uid);
      order = head == heads.end() ? 1 : head->first.compare(uid);
    }
    if (order != 0) {
      head = heads.emplace_hint(head, uid, BadgeHead{});
      head->second.id.assign("trade-");
      trade_rays::append_uid_slug(head->second.id, uid);
      head->second.id += "-entry";
    }
    BadgeHead& h = head->second;
    ++head;
    if (h.meta_keys != keys || !h.meta_known) {
      key.second.assign(uid);
      h.meta = metas.find(key);
      h.meta_keys = keys;
      h.meta_known = true;
    }
    if (h.meta) found.push_back({&uid, &h, &json_member_at(*h.meta, "account_key", account_at)});
  }
  const bool enabled = _entry_profit_badges_enabled();
  std::string copy;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i + 2 < found.size())
      if (const std::string* text = string_of(*found[i + 2].account)) __builtin_prefetch(text);
    if (i + 1 < found.size())
      if (const std::string* text = string_of(*found[i + 1].account)) __builtin_prefetch(text->data());
    BadgeHead& h = *found[i].head;
    const std::optional<trade_rays::BadgeParts> badge =
        trade_rays::profit_badge_parts(json_member_at(*h.meta, "profit", profit_at), enabled);
    if (!badge) continue;
    const std::string_view account = trade_rays_flush_cpp::account_text(*found[i].account, copy);
    if (h.account != account) h.account.assign(account);
    badge->assign_text(h.text);
    out.push_back({h.id, *found[i].uid, h.account,
                   to_int(json_member_at(*h.meta, "ticket", ticket_at)).value_or(0),
                   {h.text, badge->fill, badge->stroke, badge->text_color}});
  }
}

void TradeRays::_queue_profit_badge_uid(int chart_id, const std::string& uid) {
  std::set<std::string>& pending = profit_badge_pending_uids_[chart_id];
  const auto at = pending.lower_bound(uid);
  if (at != pending.end() && *at == uid) return;
  if (profit_badge_spare_uids_.empty()) {
    pending.emplace_hint(at, uid);
    return;
  }
  std::set<std::string>::node_type node = std::move(profit_badge_spare_uids_.back());
  profit_badge_spare_uids_.pop_back();
  // Into the text the node holds: no new memory for a uid as long as the last.
  node.value().assign(uid);
  pending.insert(at, std::move(node));
}

void TradeRays::_recycle_profit_badge_uids(std::set<std::string>& uids) {
  // As many as a poll of every position brings back; more are let go.
  constexpr std::size_t kKept = 4096;
  while (!uids.empty() && profit_badge_spare_uids_.size() < kKept)
    profit_badge_spare_uids_.push_back(uids.extract(uids.begin()));
  uids.clear();
}

void TradeRays::_flush_chart_profit_badges(int chart_id, int attempt) {
  profit_badge_flush_.pending[chart_id] = false;
  profit_badge_flush_.due_ms.erase(chart_id);
  std::set<std::string> uids;
  uids.swap(profit_badge_pending_uids_[chart_id]);
  if (uids.empty()) return;
  ChartPanel* panel = _panel_for(chart_id);
  charting::NativeChartView* view = panel ? panel->view() : nullptr;
  if (!view) return _recycle_profit_badge_uids(uids);
  if (_sync_suspended(chart_id)) {
    // Those queued meanwhile stay; the rest are moved back as they are.
    profit_badge_pending_uids_[chart_id].merge(uids);
    _recycle_profit_badge_uids(uids);
    if (attempt < SUSPENDED_RETRIES)
      QTimer::singleShot(SUSPENDED_RETRY_MS, this, [this, chart_id, attempt] {
        (void)capture("TradeRays._flush_chart_profit_badges",
                      [&] { _flush_chart_profit_badges(chart_id, attempt + 1); });
      });
    return;
  }
  const auto remembered = profit_badge_flush_.account.find(chart_id);
  const std::string account = remembered != profit_badge_flush_.account.end()
                                  ? remembered->second
                                  : _get_active_account_key().value_or("");
  const Result<std::size_t> pushed = capture("TradeRays.set_trade_position_profit_badges", [&] {
    // Views into the uids and the heads, good until the flush ends.
    std::vector<charting::ProfitBadgeUpdate> updates;
    _profit_badge_updates(chart_id, uids, updates);
    if (!updates.empty()) view->trade_overlays().set_trade_position_profit_badge_updates(updates);
    return updates.size();
  });
  _recycle_profit_badge_uids(uids);
  // The full payload carries the badges too.
  if (!pushed.ok) return schedule_chart_flush(chart_id, account, 0);
  if (pushed.data == 0) return;
  _trace_latency("set_profit_badges",
                 {{"chart_id", chart_id}, {"account_key", account}, {"update_count", pushed.data}});
}

}  // namespace vantrel
