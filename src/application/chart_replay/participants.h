#pragma once
// The open chart panels as replay participants.
#include <functional>
#include <string>
#include <vector>

#include "application/chart_replay/models.h"

namespace vantrel::chart_replay {

class ReplayPanelPort;

using FullSymbolFor = std::function<std::string(const std::string& display_symbol)>;

// One participant per slot (null entries allowed; a slot's position is its
// panel index) that has a chart view and a symbol. The full symbol is the
// display symbol when full_symbol_for is empty, fails or answers nothing.
// Never fails; empty when no chart can replay.
std::vector<ReplayParticipant> collect_replay_participants(const std::vector<ReplayPanelPort*>& panels,
                                                           const FullSymbolFor& full_symbol_for);

}  // namespace vantrel::chart_replay
