/*
 * Turns the open panel slots into replay participants by reading each panel through its port and
 * normalising what it answers. collect_replay_participants walks the slots in order and runs
 * participant_of for each non-null one; that helper fills one participant or gives nothing. The
 * participants point at the panel and its view without owning them, so both must outlive the list.
 */
#include "application/chart_replay/participants.h"

#include <algorithm>
#include <optional>

#include "application/chart_replay/ports.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel::chart_replay {

namespace participants_cpp {

std::string upper_trimmed(const std::string& text) {
  return to_upper(trim(text));
}

// The lookup has its own capture, so a throw here costs only the full symbol; without it the outer
// capture would drop the whole participant.
std::string full_symbol_of(const std::string& symbol, const FullSymbolFor& full_symbol_for) {
  if (!full_symbol_for) return symbol;
  const Result<std::string> full =
      capture("collect_replay_participants full symbol", [&] { return full_symbol_for(symbol); });
  const std::string text = full.ok ? upper_trimmed(full.data) : std::string();
  return text.empty() ? symbol : text;
}

std::optional<ReplayParticipant> participant_of(ReplayPanelPort& panel, int idx,
                                                const FullSymbolFor& full_symbol_for) {
  ReplayViewPort* view = panel.view();
  if (!view) return std::nullopt;
  ReplayParticipant p;
  p.symbol = upper_trimmed(panel.symbol());
  if (p.symbol.empty()) return std::nullopt;
  p.panel_idx = idx;
  p.view = view;
  p.panel = &panel;
  p.full_symbol = full_symbol_of(p.symbol, full_symbol_for);
  p.timeframe = upper_trimmed(panel.timeframe());
  if (p.timeframe.empty()) p.timeframe = "M1";
  p.timeframe_seconds = std::max<qint64>(1, timeframe_seconds(p.timeframe, 60));
  const std::optional<int> minutes = panel.timeframe_minutes();
  // The panel's own minutes win over the derived value. A timeframe of 30 seconds gives 30 / 60 =
  // 0, which is raised to 1; a reported 0 or negative count is raised too.
  p.timeframe_minutes = std::max<qint64>(1, minutes ? qint64(*minutes) : p.timeframe_seconds / 60);
  p.chart_id = panel.chart_id().value_or(qint64(idx) + 1);
  // Unreadable times leave local_timestamps unset and the participant is still kept.
  if (std::optional<std::vector<qint64>> times = view->replay_available_times())
    p.local_timestamps = distinct_positive_times(std::move(*times));
  return p;
}

}  // namespace participants_cpp

std::vector<ReplayParticipant> collect_replay_participants(const std::vector<ReplayPanelPort*>& panels,
                                                           const FullSymbolFor& full_symbol_for) {
  std::vector<ReplayParticipant> out;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (!panels[i]) continue;
    // A panel that cannot be read is left out; the others still replay.
    Result<std::optional<ReplayParticipant>> read = capture("collect_replay_participants", [&] {
      return participants_cpp::participant_of(*panels[i], int(i), full_symbol_for);
    });
    if (read.ok && read.data) out.push_back(std::move(*read.data));
  }
  return out;
}

}  // namespace vantrel::chart_replay
