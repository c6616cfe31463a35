#pragma once
// Width and tab-group rules of the window's edge docks, over plain values:
// the two wide sidebars (symbols, accounts) share one width that follows the
// user's last resize within fixed limits, and each edge shows one of its
// docks at a time. A missing width is an empty optional. Pure; never fails.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/shell/bottom_dock.h"

namespace vantrel {

inline constexpr std::array<const char*, 2> WIDE_SIDEBAR_DOCK_NAMES = {"symbolListDock", "tradeAccountsDock"};
inline constexpr std::array<const char*, 2> LEFT_EDGE_DOCK_KEYS = {"symbols", "accounts"};

inline constexpr int SIDEBAR_MIN_WIDTH = 280;
inline constexpr int SIDEBAR_MAX_WIDTH_CAP = 540;
inline constexpr double SIDEBAR_MAX_WINDOW_SHARE = 0.45;
inline constexpr int SIDEBAR_DEFAULT_WIDTH = 360;
inline constexpr int SIDEBAR_RESIZE_TOLERANCE = 8;
inline constexpr int SIDEBAR_REMEMBER_MIN_DELTA = 4;
// Qt's largest widget size: no maximum.
inline constexpr int SIDEBAR_UNBOUNDED_WIDTH = 16777215;

bool is_wide_sidebar_dock_name(std::string_view name);
int sidebar_min_width(bool is_wide_sidebar);
// 0 for a dock that is not a wide sidebar.
int sidebar_max_width(bool is_wide_sidebar, std::optional<int> window_width,
                      std::optional<int> min_width = std::nullopt);
int sidebar_clamp_width(std::optional<int> width, bool is_wide_sidebar, std::optional<int> window_width);
// 0 for a dock that is not a wide sidebar.
int sidebar_default_width(std::optional<int> shared_width, bool is_wide_sidebar,
                          std::optional<int> window_width);
bool should_resize_sidebar(std::optional<int> current_width, std::optional<int> target_width,
                           int tolerance = SIDEBAR_RESIZE_TOLERANCE);
// The new shared width, or nothing when the observed one is not worth keeping.
std::optional<int> remember_sidebar_width(std::optional<int> previous_shared_width,
                                          std::optional<int> observed_width, bool is_wide_sidebar,
                                          std::optional<int> window_width,
                                          int min_delta = SIDEBAR_REMEMBER_MIN_DELTA);

// The whole edge group of a key (trimmed, any case); empty for any other key.
std::vector<std::string> edge_tab_group_keys(std::string_view key);
// The first key, in order, marked visible; -1 when none is.
int first_visible_edge_tab_index(const std::vector<std::string>& keys,
                                 const std::map<std::string, bool>& visibility_by_key);

}  // namespace vantrel
