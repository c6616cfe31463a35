#pragma once
// What chart replay uses of a chart panel and its chart view. The calls every
// panel and view has are pure; the ones a view or panel may lack answer "not
// offered" by default, so the widgets plug in (ui/chart_replay/replay_ports.h)
// without this layer knowing them.
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

#include "domain/bars.h"

namespace vantrel::chart_replay {

struct PartialCandle;

class ReplayViewPort {
 public:
  virtual ~ReplayViewPort() = default;

  // --- What replay reads
  // The view's bar times above 0, in order; nothing when they cannot be read.
  virtual std::optional<std::vector<qint64>> replay_available_times() const = 0;
  // Time, prices and volume of the view's last bar opening at or before the
  // time; nothing when there is none or the view does not offer it.
  virtual std::optional<Bar> replay_candle_payload_for_time(qint64 time) const {
    (void)time;
    return std::nullopt;
  }
  // The view's own bars with first <= time <= last, oldest first.
  virtual std::vector<Bar> candles_between(qint64 first, qint64 last) const {
    (void)first, (void)last;
    return {};
  }
  // The reset view's bar counts; nothing when unreadable.
  virtual std::optional<int> default_visible_candles() const { return std::nullopt; }
  virtual std::optional<int> default_right_margin_bars() const { return std::nullopt; }

  // --- What replay asks of the view
  virtual void enter_chart_replay_select_mode() = 0;
  virtual void start_chart_replay_at_time(qint64 replay_time, bool show_controls, bool preserve_view,
                                          bool emit_event) = 0;
  // The partial candle (null for none) stands in for the cursor's bar.
  virtual void sync_chart_replay_to_time(qint64 replay_time, const PartialCandle* partial) = 0;
  virtual void set_chart_replay_playback_state(bool playing, int speed) = 0;
  virtual void stop_chart_replay(bool restore_full_view, bool emit_event) = 0;
  // Nothing when not offered, else whether the view replays the bars.
  virtual std::optional<bool> enter_chart_replay_dataset(const std::vector<Bar>& bars, qint64 replay_time,
                                                         bool show_controls, bool preserve_view,
                                                         bool emit_event) {
    (void)bars, (void)replay_time, (void)show_controls, (void)preserve_view, (void)emit_event;
    return std::nullopt;
  }
  virtual std::optional<bool> update_chart_replay_dataset(const std::vector<Bar>& bars, qint64 replay_time) {
    (void)bars, (void)replay_time;
    return std::nullopt;
  }
  // False when not offered.
  virtual bool set_replay_live_render_suspended(bool suspended) {
    (void)suspended;
    return false;
  }
};

class ReplayPanelPort {
 public:
  virtual ~ReplayPanelPort() = default;
  // Null while the panel has no chart view.
  virtual ReplayViewPort* view() const = 0;
  // The display symbol and the timeframe as the panel shows them; empty when unreadable.
  virtual std::string symbol() const = 0;
  virtual std::string timeframe() const = 0;
  // Nothing when the panel cannot say.
  virtual std::optional<int> timeframe_minutes() const { return std::nullopt; }
  virtual std::optional<qint64> chart_id() const { return std::nullopt; }
  // False when not offered.
  virtual bool apply_replay_default_position() { return false; }
  // The panel's status shows the replayed bar, or the live feed again for
  // none; false when not offered.
  virtual bool show_replay_bar(const Bar* bar) {
    (void)bar;
    return false;
  }
};

}  // namespace vantrel::chart_replay
