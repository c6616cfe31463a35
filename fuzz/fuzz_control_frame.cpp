// The data proxy's control socket and its storage report: the first byte
// picks a text frame, a binary frame or the report's HTTP body. A frame
// either changes nothing, changes the snapshot's known sections, or is
// refused with a reason.
#include "feeds/dp_control_session.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_control_frame) {
  using namespace vantrel;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  if (data[0] % 3 == 2) {
    const std::optional<Json> seed = dp_control_report_patch(std::string(rest));
    fuzz::check(!seed || (seed->is_object() && seed->contains("storage_state")));
    return 0;
  }
  const Result<Json> patch = dp_control_frame_patch(rest, data[0] % 3 == 1);
  fuzz::check(patch.ok ? patch.data.is_object() && patch.data.size() <= 1 : !patch.error.empty());
  if (!patch.ok) return 0;
  for (const auto& section : patch.data.items()) {
    fuzz::check(section.key() == "storage_state" || section.key() == "storage_time" ||
                section.key() == "catalog");
    fuzz::check(section.value().is_object());
    (void)dump_compact(section.value());
  }
  return 0;
}
