#include "application/workspace/splitter_layouts.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "core/value_rules.h"

namespace vantrel {

namespace splitter_layouts_cpp {

// Sizes of a stored item: `count` whole numbers (negative as 0) adding up
// to more than 0; nothing otherwise.
std::optional<std::vector<int>> stored_sizes(const Json& item, std::size_t count) {
  const auto it = item.find("sizes");
  if (it == item.end() || !it->is_array() || it->size() != count) return std::nullopt;
  std::vector<int> sizes;
  long long sum = 0;
  for (const Json& value : *it) {
    const std::optional<long long> n = to_whole_int(value);
    if (!n) return std::nullopt;
    const int size = static_cast<int>(std::clamp<long long>(*n, 0, 1'000'000));
    sizes.push_back(size);
    sum += size;
  }
  if (sum <= 0) return std::nullopt;
  return sizes;
}

}  // namespace splitter_layouts_cpp

std::string workspace_layout_key(std::string_view mode, std::optional<qint64> plan_id) {
  if (to_lower(trim(mode)) == "single") return "single";
  if (plan_id) return "plan:" + std::to_string(*plan_id);
  return {};
}

Json parse_splitter_layouts(std::string_view stored) {
  const Json parsed = parse_json_object(stored);
  return parsed.is_object() ? parsed : Json::object();
}

std::string dump_splitter_layouts(const Json& layouts) {
  return dump_spaced(layouts.is_object() ? layouts : Json::object());
}

std::string workspace_splitter_id(const std::string& object_name, std::size_t position) {
  const std::string id = trim(object_name);
  return id.empty() ? "splitter:" + std::to_string(position) : id;
}

Json workspace_splitter_state(const std::vector<WorkspaceSplitterReading>& splitters) {
  Json items = Json::array();
  for (std::size_t i = 0; i < splitters.size(); ++i) {
    const WorkspaceSplitterReading& s = splitters[i];
    if (s.orientation.empty() || s.sizes.size() < 2) continue;
    Json sizes = Json::array();
    long long sum = 0;
    for (const int size : s.sizes) {
      sizes.push_back(std::max(0, size));
      sum += std::max(0, size);
    }
    if (sum <= 0) continue;
    items.push_back({{"id", workspace_splitter_id(s.id, i)},
                     {"orientation", s.orientation},
                     {"count", s.sizes.size()},
                     {"sizes", sizes}});
  }
  return {{"v", 1}, {"items", items}};
}

std::vector<std::optional<std::vector<int>>> workspace_splitter_sizes_to_restore(
    const Json& state, const std::vector<WorkspaceSplitterReading>& splitters) {
  std::vector<std::optional<std::vector<int>>> out(splitters.size());
  if (!state.is_object() || !state.contains("items") || !state.at("items").is_array()) return out;
  std::map<std::string, const Json*> by_id;
  for (const Json& item : state.at("items")) {
    if (!item.is_object()) continue;
    const std::string id = trim(to_text(item.value("id", Json(""))));
    if (!id.empty()) by_id[id] = &item;
  }
  for (std::size_t i = 0; i < splitters.size(); ++i) {
    const WorkspaceSplitterReading& s = splitters[i];
    const auto found = by_id.find(workspace_splitter_id(s.id, i));
    if (found == by_id.end()) continue;
    const Json& item = *found->second;
    const std::optional<long long> count = to_whole_int(item.value("count", Json()));
    if (!count || *count < 2 || static_cast<std::size_t>(*count) != s.sizes.size()) continue;
    if (s.orientation.empty() || to_text(item.value("orientation", Json(""))) != s.orientation) continue;
    out[i] = splitter_layouts_cpp::stored_sizes(item, s.sizes.size());
  }
  return out;
}

}  // namespace vantrel
