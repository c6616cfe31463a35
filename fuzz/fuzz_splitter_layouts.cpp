// The stored chart sizes of the plan workspaces (app state, also brought in
// by a settings archive): every layout's state is matched against the
// splitters of a window, and what restores keeps to the splitter's count and
// to sizes a widget can take.
#include "application/workspace/splitter_layouts.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_splitter_layouts) {
  using namespace vantrel;
  const Json layouts = parse_splitter_layouts(fuzz::text_of(data, size));
  fuzz::check(layouts.is_object());
  const std::string written = dump_splitter_layouts(layouts);
  fuzz::check(parse_splitter_layouts(written) == layouts);
  static const std::vector<WorkspaceSplitterReading> splitters = {
      {"charts", "h", {400, 400}}, {"", "v", {100, 200, 300}}, {"side", "", {1, 1}}, {"", "h", {0, 0}}};
  for (const auto& item : layouts.items()) {
    const auto sizes = workspace_splitter_sizes_to_restore(item.value(), splitters);
    fuzz::check(sizes.size() == splitters.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (!sizes[i]) continue;
      fuzz::check(sizes[i]->size() == splitters[i].sizes.size());
      for (const int s : *sizes[i]) fuzz::check(s >= 0 && s <= 1'000'000);
    }
  }
  const Json state = workspace_splitter_state(splitters);
  const auto restored = workspace_splitter_sizes_to_restore(state, splitters);
  fuzz::check(restored[0] && *restored[0] == splitters[0].sizes);
  return 0;
}
