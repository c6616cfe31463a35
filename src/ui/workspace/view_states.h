#pragma once
// A chart reopens where the user left it: the visible range each chart view
// reports is checked, kept per symbol and timeframe in memory and in the
// key-value store, and handed to a view as its pending state before a
// chart of that pair is rendered on it. Before the layout is torn down,
// before a settings archive is exported and at close, the latest drawings
// and view states of every open panel are written out. GUI thread only.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class ChartPanel;
class DrawingsGlue;

// An exported state longer than this is not stored.
inline constexpr std::size_t VIEW_STATE_EXPORT_MAX_CHARS = 200000;
// 2000-01-01 00:00:00 UTC: a visible range starting earlier is not a real one.
inline constexpr long long VIEW_STATE_MIN_TIME_S = 946684800;

// Native engine, `x_time` two finite edges at or after 2000 and at least
// one whole second apart (either order), and a two-item `y` of finite numbers.
bool view_state_json_is_usable(std::string_view text);
// "view_state:<SYMBOL>:<TF>".
std::string view_state_db_key(std::string_view symbol, std::string_view timeframe);

class ViewStates {
 public:
  struct Dependencies {
    CandleStore& store;
    // The workspace's panels in slot order, read on every call.
    const std::vector<ChartPanel*>& panels;
    // A view that reports its state is the one last used; a flush writes its
    // drawings out with its view.
    DrawingsGlue& drawings;
  };
  explicit ViewStates(Dependencies dependencies);

  void on_panel_view_state(int slot, const std::string& symbol, const std::string& timeframe,
                           const std::string& state);
  // The usable saved state, or empty text; an unusable one is cleared.
  std::string get_saved_view_state(const std::string& symbol, const std::string& timeframe);
  void apply_view_state_to_panel_obj(ChartPanel& panel);
  void clear_saved_view_state(const std::string& symbol, const std::string& timeframe);
  // A view's exported state, as text or as a mapping.
  void persist_view_export(const std::string& symbol, const std::string& timeframe, const Json& exported);
  void flush_open_chart_states_best_effort();

  // "<SYMBOL>|<TF>" -> usable state text.
  const std::map<std::string, std::string>& view_state_by_symbol_tf() const { return cache_; }

 private:
  void store_usable(const std::string& symbol, const std::string& timeframe, const std::string& state);
  void flush_panel(int slot, ChartPanel& panel);

  Dependencies d_;
  std::map<std::string, std::string> cache_;
};

}  // namespace vantrel
