// The chart lifecycle's side of the price alerts: each symbol's active
// alerts in memory, the alerts each chart panel shows, the check of every
// live price (3 s throttle per alert), the trigger (a signal for the sound
// and the tray or status bar; the event, flash, one-shot off) and the alert
// requests of the charts.

#include <algorithm>
#include <cmath>

#include "application/chart_loading/ports.h"
#include "application/price_alerts/runtime.h"
#include "application/price_alerts/triggering.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/workspace_dialogs.h"

namespace vantrel {

namespace price_alerts_cpp {

constexpr int kFlashMs = 900;

// The shortest text that reads back as the same number, "2000.0" for a
// whole one.
std::string number_text(double value) {
  return dump_compact(Json(value));
}

std::optional<double> positive_number(const Json& value) {
  const std::optional<double> n = to_finite(value);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

}  // namespace price_alerts_cpp

// ---- texts

PriceAlertTexts price_alert_trigger_texts(const std::string& symbol, const Json& alert, double price) {
  using price_alerts_cpp::number_text;
  PriceAlertTexts texts;
  texts.title = "Price Alert — " + symbol;
  // An unreadable level is shown as 0.0 instead of stopping the message.
  const double level = to_finite(alert.value("price", Json(0.0))).value_or(0.0);
  texts.message = "Triggered at " + number_text(level) + " (" +
                  price_alert_condition_label(to_text(alert.value("condition", Json("")))) +
                  ")\nCurrent: " + number_text(price);
  // The note gets a line of its own after the current price; a blank one adds no empty line.
  const std::string note = trim(to_text(alert.value("note", Json(""))));
  if (!note.empty()) texts.message += "\n" + note;
  return texts;
}

// ---- refresh and checks

void ChartLifecycle::refresh_price_alerts_for_symbol(const std::string& symbol) {
  const std::string sym = normalize_price_alert_symbol(Json(symbol));
  if (sym.empty()) return;
  std::vector<Json> alerts;
  alerts = c_.store.list_price_alerts(sym, false);
  std::vector<Json> panels;
  for (int i = 0; i < static_cast<int>(c_.panels.size()); ++i) {
    const ChartPanel* panel = panel_at(i);
    if (!panel) continue;
    // Empty slots are skipped, so a panel's place in this list can differ from its slot. The index
    // travels along so that the plan's targets can be mapped back to slots.
    panels.push_back({{"index", i},
                      {"symbol", panel->symbol().toStdString()},
                      {"chart_id", panel->chart_id() > 0 ? panel->chart_id() : i + 1}});
  }
  const PriceAlertRefreshPlan plan = price_alert_panel_refresh_plan(Json(sym), alerts, panels);
  // The cache is replaced even when no panel shows the symbol, because the price check works from
  // it and not from the charts.
  cache_price_alerts(sym, plan.cached_alerts);
  for (const PriceAlertPanelTarget& target : plan.panel_targets) {
    ChartPanel* panel = panel_at(target.panel_index);
    // A target without a view is passed over; its alerts are still checked through the cache.
    if (!panel || !panel->view()) continue;
    Json list = Json::array();
    for (const Json& alert : target.alerts) list.push_back(alert);
    panel->view()->price_alerts().set_alerts(list);
  }
}

void ChartLifecycle::maybe_check_price_alerts(const std::string& symbol, double price, qint64 time,
                                              std::optional<double> high, std::optional<double> low,
                                              bool use_price_range) {
  (void)time;  // alerts fire on the wall clock
  const std::string sym = normalize_price_alert_symbol(Json(symbol));
  if (sym.empty() || !std::isfinite(price) || price <= 0) return;
  const auto last = price_alert_last_price_.find(sym);
  const std::optional<double> previous =
      last == price_alert_last_price_.end() ? std::nullopt : std::optional<double>(last->second);
  // The new price is stored ahead of the returns below, so the next move starts from it even if no
  // alerts exist yet. The first price of a symbol only sets this starting point: a crossing needs
  // two prices.
  price_alert_last_price_[sym] = price;
  if (!previous) return;
  // The store is read only for a symbol that has no cache entry. An empty list is cached as well,
  // so a symbol without alerts does not cause a query on each price.
  auto cached = price_alerts_cache_.find(sym);
  if (cached == price_alerts_cache_.end()) {
    std::vector<Json> alerts;
    alerts = c_.store.list_price_alerts(sym, false);
    cache_price_alerts(sym, std::move(alerts));
    cached = price_alerts_cache_.find(sym);
  }
  if (cached->second.empty()) return;
  // Only a level inside the move can be crossed: the plan sees those alone.
  double bottom = std::min(*previous, price);
  // A move from 1999 to 2001 gives the band 1999 to 2001: a level of 2000 is a candidate and 2005
  // is not. Both ends belong to the band, so a level touched exactly is passed on.
  double top = std::max(*previous, price);
  if (use_price_range) {
    // The range can only widen the band. With a low of 1997 and a high of 2006, the move from 1999
    // to 2001 covers 1997 to 2006 and takes in the level 2005. Missing, zero or negative values
    // leave the band alone.
    if (low && *low > 0) bottom = std::min(bottom, *low);
    if (high && *high > 0) top = std::max(top, *high);
  }
  // Levels and cached alerts are matched by position, so the two lists must keep the same order.
  const std::vector<double>& levels = price_alert_levels_[sym];
  std::vector<Json> candidates;
  for (std::size_t i = 0; i < cached->second.size() && i < levels.size(); ++i) {
    const double level = levels[i];
    // NaN fails both range comparisons, so it needs its own test to reach the plan.
    if (std::isnan(level) || (level >= bottom && level <= top)) candidates.push_back(cached->second[i]);
  }
  if (candidates.empty()) return;
  PriceAlertTriggerRequest request;
  request.symbol = sym;
  request.previous_price = previous.value_or(0.0);
  request.current_price = price;
  request.alerts = std::move(candidates);
  // The plan gets the time each alert last fired, which the throttle needs; the band above knows
  // nothing of it.
  request.last_fired_by_id = price_alert_last_fired_;
  const double now = static_cast<double>(c_.clock.wall_ms() / 1000);
  request.now = now;
  if (high) request.high = *high;
  if (low) request.low = *low;
  request.use_price_range = use_price_range;
  const std::optional<PriceAlertTriggerPlan> plan = price_alert_trigger_plan(request);
  if (!plan) return;
  // Handling a trigger refreshes this symbol's cache, so the loop goes over the plan's list and
  // not over the cached one, which is replaced on the way.
  for (const Json& alert : plan->triggered_alerts) {
    const qint64 id = to_whole_int(alert.value("id", Json(0))).value_or(0);
    if (id <= 0) continue;
    // The time is noted per alert id and before the handling, so the next check already finds it.
    price_alert_last_fired_[id] = now;
    handle_price_alert_trigger(sym, alert, price, static_cast<qint64>(now));
  }
}

void ChartLifecycle::handle_price_alert_trigger(const std::string& symbol, const Json& alert, double price,
                                                qint64 time) {
  using namespace price_alerts_cpp;
  const std::string sym = normalize_price_alert_symbol(Json(symbol));
  const qint64 id = to_whole_int(alert.value("id", Json(0))).value_or(0);
  // Nothing is announced or logged for an alert without a usable symbol and id, since the store
  // calls and the flash below go by the id.
  if (sym.empty() || id <= 0) return;
  const PriceAlertTexts texts = price_alert_trigger_texts(sym, alert, price);
  emit price_alert_fired(texts.title, texts.message);
  std::string condition = to_lower(trim(to_text(alert.value("condition", Json("")))));
  // The event log gets a lower-case condition, with "cross" standing in for a blank one.
  if (condition.empty()) condition = "cross";
  (void)c_.store.log_price_alert_event(id, sym, condition, alert.value("price", Json(0.0)), Json(price),
                                       trim(to_text(alert.value("note", Json("")))), Json(time));
  for (ChartPanel* panel : c_.panels) {
    // Each panel on the symbol is asked to flash, whichever chart owns the alert.
    if (!panel || !panel->view() || to_upper(trim(panel->symbol().toStdString())) != sym) continue;
    panel->view()->price_alerts().flash(id);
  }
  (void)kFlashMs;  // the view's own flash length
  (void)c_.store.mark_price_alert_triggered(id);
  // A missing flag counts as repeating here, whereas the dialog results below take a missing flag
  // as one-shot.
  if (truthy(alert.value("is_one_shot", Json(false)))) {
    (void)c_.store.set_price_alert_active(id, false);
  }
  // This comes after the store writes, so that the cache and the charts pick up the new state.
  // Done earlier, a one-shot alert just switched off would stay in the cache and could fire again.
  refresh_price_alerts_for_symbol(sym);
}

void ChartLifecycle::cache_price_alerts(const std::string& symbol, std::vector<Json> alerts) {
  std::vector<double> levels;
  levels.reserve(alerts.size());
  for (const Json& alert : alerts) {
    // An alert that cannot be read still gets an entry, because skipping it would shift the levels
    // after it onto the wrong alerts.
    const std::optional<double> level =
        alert.is_object() ? to_finite(alert.value("price", Json())) : std::nullopt;
    levels.push_back(level.value_or(std::nan("")));  // unreadable: always handed to the plan
  }
  // Both maps are written here together; changing one alone would break the match by position.
  price_alert_levels_[symbol] = std::move(levels);
  price_alerts_cache_[symbol] = std::move(alerts);
}

double ChartLifecycle::price_alert_seen_price(const std::string& symbol) const {
  const auto it = price_alert_last_price_.find(normalize_price_alert_symbol(Json(symbol)));
  // 0.0 stands for no price seen yet. It cannot be mistaken for a real one, as the check stores
  // only prices above zero.
  return it == price_alert_last_price_.end() ? 0.0 : it->second;
}

// ---- the charts' requests

std::optional<double> ChartLifecycle::price_alert_last_price(const std::string& symbol,
                                                             const std::string& timeframe) {
  // The live price the alert check saw first: the data-proxy stream does not
  // write the store's current bar, which then keeps the price of the last load.
  if (const double seen = price_alert_seen_price(symbol); seen > 0) return seen;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  const auto bar = c_.store.get_current_bar(to_upper(c_.data.full_symbol(symbol)), tf);
  // The stored bar is the second choice, looked up under the full symbol, and counts only with a
  // close above zero. Otherwise the caller gets no price at all rather than 0.
  if (bar.ok && bar.data && bar.data->close > 0) return bar.data->close;
  return std::nullopt;
}

int ChartLifecycle::price_alert_owner_chart_id(int slot) const {
  const ChartPanel* panel = panel_at(slot);
  // A slot without a panel or chart id uses slot plus one, so slot 2 gives 3. The lower bound
  // turns a slot of -1, which would give 0, into 1.
  const int id = panel && panel->chart_id() > 0 ? panel->chart_id() : slot + 1;
  return std::max(1, id);
}

void ChartLifecycle::on_price_alerts(int slot) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  const std::string sym = normalize_price_alert_symbol(Json(panel->symbol().toStdString()));
  if (sym.empty()) return;
  // The crosshair's price where it stands on this chart's symbol.
  std::optional<double> crosshair;
  {
    const auto& state = c_.drawings.crosshair_state();
    const auto shown = state.find(slot);
    // The symbol is compared too, since the crosshair state may belong to another symbol than the
    // panel's, and its price would be meaningless for this alert.
    if (shown != state.end() && shown->second.visible && std::isfinite(shown->second.price) &&
        shown->second.price > 0 && normalize_price_alert_symbol(Json(shown->second.symbol)) == sym)
      crosshair = shown->second.price;
  }
  const std::optional<double> last = price_alert_last_price(sym, panel->timeframe().toStdString());
  // The callback holds the symbol by value, so it refreshes the one the dialog was opened for even
  // if the panel has moved on to another.
  c_.alert_dialogs.open_price_alerts_dialog(sym, crosshair, last, price_alert_owner_chart_id(slot),
                                            [this, sym] { refresh_price_alerts_for_symbol(sym); });
}

void ChartLifecycle::on_price_alert_add_from_chart(int slot, const std::string& symbol,
                                                   const std::string& timeframe, double price) {
  const std::string sym = normalize_price_alert_symbol(Json(symbol));
  if (sym.empty() || !std::isfinite(price) || price <= 0) return;
  const std::optional<double> last = price_alert_last_price(sym, timeframe);
  const Json fresh = {{"symbol", sym}, {"price", price}};
  const std::optional<Json> accepted = c_.alert_dialogs.edit_price_alert(fresh, last, price);
  // No result from the dialog means nothing is created.
  if (!accepted || !accepted->is_object()) return;
  std::string condition = trim(to_text(accepted->value("condition", Json(""))));
  if (condition.empty()) condition = "cross";
  (void)c_.store.create_price_alert(
      sym, accepted->value("price", Json(price)), condition,
      truthy(accepted->value("is_one_shot", Json(true))), truthy(accepted->value("is_active", Json(true))),
      to_text(accepted->value("note", Json(""))), Json(price_alert_owner_chart_id(slot)),
      truthy(accepted->value("sync_all_charts", Json(false))));
  // The new alert reaches the price check and the charts through this reload from the store;
  // nothing is added to the cache by hand.
  refresh_price_alerts_for_symbol(sym);
}

void ChartLifecycle::on_price_alert_edit_from_chart(int slot, qint64 alert_id) {
  if (alert_id <= 0) return;
  std::optional<Json> alert;
  alert = c_.store.get_price_alert(alert_id);
  if (!alert) return;
  // The symbol comes from the stored alert and not from the panel, which is needed here only for
  // its timeframe.
  const std::string sym = normalize_price_alert_symbol(alert->value("symbol", Json("")));
  if (sym.empty()) return;
  const ChartPanel* panel = panel_at(slot);
  const std::optional<double> last =
      price_alert_last_price(sym, panel ? panel->timeframe().toStdString() : std::string("M1"));
  const std::optional<Json> accepted = c_.alert_dialogs.edit_price_alert(*alert, last, std::nullopt);
  if (!accepted || !accepted->is_object()) return;
  PriceAlertChanges changes;
  // Only the price falls back to the stored alert. Any other field missing from the result takes a
  // fixed default: "cross", one-shot, active, no note, not synced. The dialog therefore has to
  // return the fields it means to keep.
  changes.price = accepted->value("price", alert->value("price", Json(0.0)));
  std::string condition = trim(to_text(accepted->value("condition", Json(""))));
  changes.condition = condition.empty() ? "cross" : condition;
  changes.is_one_shot = truthy(accepted->value("is_one_shot", Json(true)));
  changes.is_active = truthy(accepted->value("is_active", Json(true)));
  changes.note = to_text(accepted->value("note", Json("")));
  changes.sync_all_charts = truthy(accepted->value("sync_all_charts", Json(false)));
  (void)c_.store.update_price_alert(alert_id, changes);
  refresh_price_alerts_for_symbol(sym);
}

void ChartLifecycle::on_price_alert_update_from_chart(int slot, qint64 alert_id, double price) {
  (void)slot;
  // A price that is zero, negative or not finite is dropped before the store is touched.
  if (alert_id <= 0 || !std::isfinite(price) || price <= 0) return;
  std::string sym;
  if (const auto alert = c_.store.get_price_alert(alert_id))
    sym = normalize_price_alert_symbol(alert->value("symbol", Json("")));
  PriceAlertChanges changes;
  // Only the price is filled in, while the edit through the dialog also sets the condition, flags
  // and note.
  changes.price = price;
  (void)c_.store.update_price_alert(alert_id, changes);
  if (!sym.empty()) refresh_price_alerts_for_symbol(sym);
}

void ChartLifecycle::on_price_alert_delete_from_chart(int slot, qint64 alert_id) {
  (void)slot;
  if (alert_id <= 0) return;
  // The symbol has to be read before the delete, because the alert can no longer be looked up
  // afterwards and the refresh needs it.
  std::string sym;
  if (const auto alert = c_.store.get_price_alert(alert_id))
    sym = normalize_price_alert_symbol(alert->value("symbol", Json("")));
  (void)c_.store.delete_price_alert(alert_id);
  // If the alert was not found there is no symbol to reload, so the cache and charts stay as they
  // are.
  if (!sym.empty()) refresh_price_alerts_for_symbol(sym);
}

}  // namespace vantrel
