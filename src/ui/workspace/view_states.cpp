#include "ui/workspace/view_states.h"

#include <QVariant>

#include <cmath>
#include <optional>

#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"

namespace vantrel {
namespace view_states_cpp {

std::string norm_symbol(std::string_view symbol) {
  return to_upper(trim(symbol));
}

std::string norm_timeframe(std::string_view timeframe) {
  std::string tf = to_upper(trim(timeframe));
  return tf.empty() ? "M1" : tf;
}

std::string cache_key(const std::string& symbol, const std::string& timeframe) {
  return symbol + "|" + timeframe;
}

// An exported state without candles behind it says nothing about the view.
bool has_time_range(const Json& state) {
  if (!state.is_object()) return false;
  const auto it = state.find("x_time");
  return it != state.end() && !it->is_null() && !(it->is_array() && it->empty()) &&
         !(it->is_string() && it->get<std::string>().empty());
}

}  // namespace view_states_cpp

bool view_state_json_is_usable(std::string_view text) {
  const std::optional<Json> parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return false;
  const Json& state = *parsed;
  const auto engine = state.find("engine");
  if (engine == state.end() || to_lower(trim(to_text(*engine))) != "native") return false;
  const auto x_time = state.find("x_time");
  if (x_time == state.end() || !x_time->is_array() || x_time->size() != 2) return false;
  const std::optional<double> a = to_finite((*x_time)[0]);
  const std::optional<double> b = to_finite((*x_time)[1]);
  if (!a || !b) return false;
  const double lo = std::trunc(std::min(*a, *b));
  const double hi = std::trunc(std::max(*a, *b));
  if (lo < static_cast<double>(VIEW_STATE_MIN_TIME_S) || hi <= lo) return false;
  const auto y = state.find("y");
  if (y != state.end() && y->is_array() && y->size() == 2) {
    if (!to_finite((*y)[0]) || !to_finite((*y)[1])) return false;
  }
  return true;
}

std::string view_state_db_key(std::string_view symbol, std::string_view timeframe) {
  using namespace view_states_cpp;
  return "view_state:" + norm_symbol(symbol) + ":" + norm_timeframe(timeframe);
}

ViewStates::ViewStates(Dependencies dependencies) : d_(std::move(dependencies)) {}

void ViewStates::store_usable(const std::string& symbol, const std::string& timeframe,
                                        const std::string& state) {
  using namespace view_states_cpp;
  cache_[cache_key(symbol, timeframe)] = state;
  // A failed write leaves the cache: the next report or the flush writes it again.
  (void)d_.store.set_kv(view_state_db_key(symbol, timeframe), state);
}

void ViewStates::on_panel_view_state(int slot, const std::string& symbol,
                                               const std::string& timeframe, const std::string& state) {
  using namespace view_states_cpp;
  d_.drawings.set_last_interacted_panel_idx(slot);
  const std::string sym = norm_symbol(symbol);
  const std::string tf = norm_timeframe(timeframe);
  const std::string text = trim(state);
  if (sym.empty() || text.empty()) return;
  if (!view_state_json_is_usable(text)) {
    clear_saved_view_state(sym, tf);
    return;
  }
  store_usable(sym, tf, text);
}

std::string ViewStates::get_saved_view_state(const std::string& symbol,
                                                       const std::string& timeframe) {
  using namespace view_states_cpp;
  const std::string sym = norm_symbol(symbol);
  const std::string tf = norm_timeframe(timeframe);
  if (sym.empty()) return {};
  if (const auto it = cache_.find(cache_key(sym, tf)); it != cache_.end()) {
    if (view_state_json_is_usable(it->second)) return it->second;
    clear_saved_view_state(sym, tf);
    return {};
  }
  std::string stored;
  stored = trim(d_.store.get_kv(view_state_db_key(sym, tf)).value_or(""));
  if (stored.empty()) return {};
  if (!view_state_json_is_usable(stored)) {
    clear_saved_view_state(sym, tf);
    return {};
  }
  cache_[cache_key(sym, tf)] = stored;
  return stored;
}

void ViewStates::clear_saved_view_state(const std::string& symbol, const std::string& timeframe) {
  using namespace view_states_cpp;
  const std::string sym = norm_symbol(symbol);
  const std::string tf = norm_timeframe(timeframe);
  if (sym.empty()) return;
  cache_.erase(cache_key(sym, tf));
  (void)d_.store.set_kv(view_state_db_key(sym, tf), "");
}

void ViewStates::apply_view_state_to_panel_obj(ChartPanel& panel) {
  charting::NativeChartView* view = panel.view();
  if (!view) return;
  if (panel.property("_force_reset_view_once").toBool() || panel.property("_skip_saved_view_once").toBool()) {
    view->view_state().set_pending(QString());
    return;
  }
  const std::string symbol = panel.symbol().toStdString();
  if (trim(symbol).empty()) return;
  const std::string saved = get_saved_view_state(symbol, panel.timeframe().toStdString());
  if (saved.empty()) return;
  view->view_state().set_pending(QString::fromStdString(saved));
}

void ViewStates::persist_view_export(const std::string& symbol, const std::string& timeframe,
                                               const Json& exported) {
  using namespace view_states_cpp;
  const std::string sym = norm_symbol(symbol);
  const std::string tf = norm_timeframe(timeframe);
  if (sym.empty()) return;
  std::string text;
  if (exported.is_string()) {
    text = trim(exported.get<std::string>());
  } else if (!exported.is_null()) {
    text = dump_compact(exported);
  }
  if (text.empty() || text.size() > VIEW_STATE_EXPORT_MAX_CHARS) return;
  const std::optional<Json> parsed = parse_json(text);
  if (parsed && parsed->is_object() && !has_time_range(*parsed)) return;
  if (!view_state_json_is_usable(text)) {
    clear_saved_view_state(sym, tf);
    return;
  }
  store_usable(sym, tf, text);
}

void ViewStates::flush_panel(int slot, ChartPanel& panel) {
  using namespace view_states_cpp;
  const std::string sym = norm_symbol(panel.symbol().toStdString());
  const std::string tf = norm_timeframe(panel.timeframe().toStdString());
  if (sym.empty()) return;
  d_.drawings.flush_panel_drawings(slot);
  if (const auto it = cache_.find(cache_key(sym, tf)); it != cache_.end()) {
    const std::string cached = it->second;
    if (view_state_json_is_usable(cached)) {
      (void)d_.store.set_kv(view_state_db_key(sym, tf), cached);
    } else if (!trim(cached).empty()) {
      clear_saved_view_state(sym, tf);
    }
  }
  charting::NativeChartView* view = panel.view();
  if (!view) return;
  persist_view_export(sym, tf, Json(view->view_state().json().toStdString()));
}

void ViewStates::flush_open_chart_states_best_effort() {
  const std::vector<ChartPanel*> panels = d_.panels;
  if (panels.empty()) return;
  for (int slot = 0; slot < static_cast<int>(panels.size()); ++slot) {
    ChartPanel* panel = panels[static_cast<std::size_t>(slot)];
    if (panel) flush_panel(slot, *panel);
  }
  d_.drawings.flush_pending();
}

}  // namespace vantrel
