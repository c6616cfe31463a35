/*
 * Turns optional window and dock measurements into pixel widths and looks up which docks share an
 * edge. sidebar_clamp_width takes its limits from the minimum and maximum functions, and both the
 * default width and the remembered width pass through it, so they obey the same bounds. No state
 * is kept: the shared width comes in as an argument and goes out as a result.
 */
#include "presentation/shell/dock_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vantrel {
namespace dock_policy_cpp {

// The result is a view into the caller's text, valid only as long as that text. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

template <std::size_t N>
bool holds(const std::array<const char*, N>& names, std::string_view value) {
  return std::any_of(names.begin(), names.end(), [value](const char* name) { return value == name; });
}

}  // namespace dock_policy_cpp

// Case counts here, unlike in edge_tab_group_keys: " symbolListDock " matches, "symbollistdock"
// does not.
bool is_wide_sidebar_dock_name(std::string_view name) {
  return dock_policy_cpp::holds(WIDE_SIDEBAR_DOCK_NAMES, dock_policy_cpp::trimmed(name));
}

int sidebar_min_width(bool is_wide_sidebar) {
  return is_wide_sidebar ? SIDEBAR_MIN_WIDTH : 0;
}

int sidebar_max_width(bool is_wide_sidebar, std::optional<int> window_width, std::optional<int> min_width) {
  if (!is_wide_sidebar) return 0;
  const int m = min_width.value_or(SIDEBAR_MIN_WIDTH);
  const int w = window_width.value_or(0);
  if (w <= 0) return std::max(m, SIDEBAR_MAX_WIDTH_CAP);
  const int share = static_cast<int>(std::floor(static_cast<double>(w) * SIDEBAR_MAX_WINDOW_SHARE));
  // The minimum is applied last, so it wins in a narrow window: 600 px gives a share of 270 and a
  // result of 280. 1000 px gives 450, and 1300 px gives 585, cut to 540.
  return std::max(m, std::min(SIDEBAR_MAX_WIDTH_CAP, share));
}

int sidebar_clamp_width(std::optional<int> width, bool is_wide_sidebar, std::optional<int> window_width) {
  const int m = sidebar_min_width(is_wide_sidebar);
  int max = sidebar_max_width(is_wide_sidebar, window_width, m);
  // A maximum of 0 stands for "not a wide sidebar", not for a real limit; without this line such a
  // dock would clamp to 0.
  if (max == 0) max = std::max(m, SIDEBAR_MAX_WIDTH_CAP);
  int w = width.value_or(0);
  if (w <= 0) w = SIDEBAR_DEFAULT_WIDTH;
  return std::max(m, std::min(max, w));
}

int sidebar_default_width(std::optional<int> shared_width, bool is_wide_sidebar,
                          std::optional<int> window_width) {
  if (!is_wide_sidebar) return 0;
  int shared = shared_width.value_or(0);
  if (shared == 0) shared = SIDEBAR_DEFAULT_WIDTH;
  return sidebar_clamp_width(shared, true, window_width);
}

bool should_resize_sidebar(std::optional<int> current_width, std::optional<int> target_width, int tolerance) {
  if (!current_width || !target_width || *target_width <= 0) return false;
  // The comparison is strict: with a tolerance of 8, a difference of 8 leaves the dock alone and 9
  // resizes it.
  return std::abs(*current_width - *target_width) > std::max(0, tolerance);
}

std::optional<int> remember_sidebar_width(std::optional<int> previous_shared_width,
                                          std::optional<int> observed_width, bool is_wide_sidebar,
                                          std::optional<int> window_width, int min_delta) {
  if (!is_wide_sidebar || !observed_width || *observed_width <= 0) return std::nullopt;
  const int clamped = sidebar_clamp_width(observed_width, true, window_width);
  // The clamped width is compared, not the observed one: in a 1000 px window with 450 shared,
  // dragging to 600 clamps back to 450 and stores nothing.
  if (std::abs(clamped - previous_shared_width.value_or(0)) < std::max(0, min_delta)) return std::nullopt;
  return clamped;
}

std::vector<std::string> edge_tab_group_keys(std::string_view key) {
  std::string k(dock_policy_cpp::trimmed(key));
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  if (dock_policy_cpp::holds(LEFT_EDGE_DOCK_KEYS, k))
    return {LEFT_EDGE_DOCK_KEYS.begin(), LEFT_EDGE_DOCK_KEYS.end()};
  if (dock_policy_cpp::holds(BOTTOM_EDGE_DOCK_KEYS, k))
    return {BOTTOM_EDGE_DOCK_KEYS.begin(), BOTTOM_EDGE_DOCK_KEYS.end()};
  return {};
}

int first_visible_edge_tab_index(const std::vector<std::string>& keys,
                                 const std::map<std::string, bool>& visibility_by_key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = visibility_by_key.find(keys[i]);
    // A key absent from the map counts as hidden.
    if (it != visibility_by_key.end() && it->second) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vantrel
