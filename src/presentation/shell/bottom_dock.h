#pragma once
// The window's bottom docks, named by what they are. Their texts are the
// bottom edge tabs' keys, which the docks are registered and stored under;
// code asks for a dock by its value and meets the text only at that edge.
#include <array>
#include <optional>
#include <string_view>

namespace vantrel {

// In the bottom edge tabs' order.
enum class BottomDock { LiveTrades, Pendings, TradeHistory };

inline constexpr std::array<BottomDock, 3> BOTTOM_DOCKS = {BottomDock::LiveTrades, BottomDock::Pendings,
                                                           BottomDock::TradeHistory};
inline constexpr std::array<const char*, 3> BOTTOM_EDGE_DOCK_KEYS = {"live", "pendings", "history"};

constexpr const char* bottom_dock_key(BottomDock dock) {
  return BOTTOM_EDGE_DOCK_KEYS[static_cast<std::size_t>(dock)];
}

// The dock an edge tab key names exactly; none for any other text.
constexpr std::optional<BottomDock> bottom_dock_of_key(std::string_view key) {
  for (BottomDock dock : BOTTOM_DOCKS)
    if (key == bottom_dock_key(dock)) return dock;
  return std::nullopt;
}

}  // namespace vantrel
