#pragma once
// The chart sizes a user drags in a plan workspace, per workspace: the
// layout key, the stored object of every layout, the state of the current
// splitters and which stored sizes still fit them.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

// "single", "plan:<id>", or empty when neither can be formed.
std::string workspace_layout_key(std::string_view mode, std::optional<qint64> plan_id);

// The stored object; anything unreadable or not an object reads as empty.
Json parse_splitter_layouts(std::string_view stored);
// The spaced form ("key": value, ...), non-ASCII kept; a non-object as {}.
std::string dump_splitter_layouts(const Json& layouts);

// One workspace splitter as read from the window.
struct WorkspaceSplitterReading {
  std::string id;           // its object name; empty: none
  std::string orientation;  // "h", "v", or empty when unreadable
  std::vector<int> sizes;   // one per child
};

// The splitter's id in the stored state: its name, else "splitter:<position>".
std::string workspace_splitter_id(const std::string& object_name, std::size_t position);

// {v: 1, items: [...]} of the splitters worth keeping: 2 or more children
// with sizes that add up to more than 0 (negative sizes as 0).
Json workspace_splitter_state(const std::vector<WorkspaceSplitterReading>& splitters);

// For each splitter, the stored sizes to give it, or nothing when the state
// holds none that fit (another count or orientation, bad sizes, unknown id).
std::vector<std::optional<std::vector<int>>> workspace_splitter_sizes_to_restore(
    const Json& state, const std::vector<WorkspaceSplitterReading>& splitters);

}  // namespace vantrel
