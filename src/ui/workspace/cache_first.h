#pragma once
// A chart shown at once from the bars the store already holds for its
// pair, before the server has answered, and the decision whether the
// chart's saved view fits what it shows. Used by the chart loading that
// runs without a load coordinator; GUI thread only.
#include <QObject>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class CandleStore;
class ChartData;
class ChartLifecycle;
class ChartPanel;
class DpChartFeed;
class TradeHistoryMarks;
class ViewStates;

inline constexpr int LOCAL_FIRST_STARTUP_SEED_CANDLES = 300;
inline constexpr int LOCAL_FIRST_VIEW_HYDRATION_CAP_CANDLES = 2400;
inline constexpr int LOCAL_FIRST_VIEW_HYDRATION_MARGIN_BARS = 120;
inline constexpr int LOCAL_FIRST_VIEW_HYDRATION_STEP_MS = 12;
inline constexpr int STARTUP_VIEW_RESTORE_PAGE_BARS = 300;
inline constexpr int STARTUP_VIEW_RESET_DELAY_MS = 180;

struct StartupViewRestorePlan {
  bool defer = false;  // the saved view needs more bars than the load shows
  std::string view_state;
  int target_bars = 0;
  int page_size = STARTUP_VIEW_RESTORE_PAGE_BARS;
  std::string full_symbol;
  std::string timeframe;
  bool has_more_local = true;
  // Progress of the restore: the server page it waits for, and whether the
  // server's last page said older history exists.
  std::string remote_request_id;
  bool remote_has_more = true;
};

// Bars a saved view needs: its visible span in bars plus the hydration
// margin, within the start-up seed and the hydration cap. `bar_seconds`
// below 1 counts as 60.
int estimate_saved_view_target_bars(long long bar_seconds, const std::string& view_state);

class CacheFirst {
 public:
  struct Dependencies {
    CandleStore& store;
    // Chart loading's host (precision, bar guard, alerts, snapshot marks,
    // its panels' ports); a panel it fills is a ready one.
    ChartData& data;
    const std::vector<ChartPanel*>& panels;
    ViewStates& view_states;
    DpChartFeed* feed;  // null: none was built
    // The lifecycle that owns it: cached-bar repair, history and view resets.
    ChartLifecycle& lifecycle;
    TradeHistoryMarks& history_marks;
  };
  explicit CacheFirst(Dependencies dependencies);

  // True when the panel now shows cached bars.
  bool load_cached_chart_into_panel(ChartPanel& panel, const std::string& full_symbol,
                                    const std::string& timeframe, int count, bool reset_view);
  int estimate_saved_view_target_bars(const std::string& timeframe, const std::string& view_state);
  std::optional<StartupViewRestorePlan> plan_panel_startup_view_restore(ChartPanel& panel,
                                                                        const std::string& full_symbol,
                                                                        const std::string& timeframe,
                                                                        int available_bars, bool reset_view);
  void start_panel_startup_view_restore(ChartPanel& panel, const StartupViewRestorePlan& plan);
  void clear_panel_startup_view_restore(ChartPanel& panel);
  // The restore in progress on a panel; none when there is none.
  std::optional<StartupViewRestorePlan> startup_view_restore_state(const ChartPanel& panel) const;
  const std::map<int, qint64>& startup_view_restore_tokens() const { return tokens_; }
  // A page of older bars the restore of the slot asked of the server has
  // arrived (and was shown); the restore goes on 12 ms later.
  void on_startup_view_restore_page(int slot, const std::string& request_id, bool has_more);
  void reset_startup_view_restore_tokens() { tokens_.clear(); }

 private:
  int slot_of(const ChartPanel& panel) const;
  void continue_restore(ChartPanel* panel, int slot, qint64 token);
  void schedule_continue(ChartPanel& panel, int slot, qint64 token);
  // Applies the saved view, asks for a start-up repair and ends the restore.
  void finish_restore(ChartPanel& panel);
  // False when no server page could be asked.
  bool request_remote_page(ChartPanel& panel, int slot, qint64 token, qint64 before_t, int shown);

  Dependencies d_;
  ChartData& host_;
  std::map<int, qint64> tokens_;                                  // slot -> latest restore token
  std::map<const ChartPanel*, StartupViewRestorePlan> restores_;  // the plan on each panel
  QObject context_;  // context of the family's deferred calls: none outlives the family
};

}  // namespace vantrel
