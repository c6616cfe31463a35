// The one JSON parse helper every reader uses, and the writers after it.
#include "core/json.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_json) {
  using namespace vantrel;
  const auto value = parse_json(fuzz::text_of(data, size));
  if (!value) return 0;
  const std::string compact = dump_compact(*value);
  (void)dump_canonical(*value);
  (void)dump_pretty(*value);
  (void)dump_ascii(*value);
  // What the writer gives reads back and writes the same text again.
  const auto again = parse_json(compact);
  fuzz::check(again.has_value() && dump_compact(*again) == compact);
  return 0;
}
