#pragma once
// Panels and views for the table cases of the replay rules: each says only
// what a case sets, the cases a real chart panel cannot be put in included
// (no chart id, a timeframe whose minutes cannot be read).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/chart_replay/ports.h"

namespace vantrel::chart_replay::test {

struct TableView final : ReplayViewPort {
  std::optional<std::vector<qint64>> times;
  std::optional<std::vector<qint64>> replay_available_times() const override { return times; }
  void enter_chart_replay_select_mode() override {}
  void start_chart_replay_at_time(qint64, bool, bool, bool) override {}
  void sync_chart_replay_to_time(qint64, const PartialCandle*) override {}
  void set_chart_replay_playback_state(bool, int) override {}
  void stop_chart_replay(bool, bool) override {}
};

struct TablePanel final : ReplayPanelPort {
  TablePanel(TableView* view, std::string symbol, std::string timeframe, std::optional<int> minutes,
             std::optional<qint64> id)
      : chart_view(view),
        shown_symbol(std::move(symbol)),
        shown_timeframe(std::move(timeframe)),
        minutes(minutes),
        id(id) {}

  TableView* chart_view = nullptr;
  std::string shown_symbol;
  std::string shown_timeframe;
  std::optional<int> minutes;
  std::optional<qint64> id;

  ReplayViewPort* view() const override { return chart_view; }
  std::string symbol() const override { return shown_symbol; }
  std::string timeframe() const override { return shown_timeframe; }
  std::optional<int> timeframe_minutes() const override { return minutes; }
  std::optional<qint64> chart_id() const override { return id; }
};

}  // namespace vantrel::chart_replay::test
