// Bar records and their times as servers and stored payloads send them.
#include "core/json.h"
#include "domain/bar_json.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_bar_records) {
  using namespace vantrel;
  const auto value = parse_json(fuzz::text_of(data, size));
  if (!value) return 0;
  (void)coerce_epoch_seconds(*value);
  (void)whole_number(*value);
  (void)offset_seconds_from_payload(*value);
  if (value->is_string()) (void)parse_iso_epoch_seconds(value->get_ref<const std::string&>());
  if (auto bar = bar_from_json(*value)) (void)bar_to_json(*bar);
  (void)bars_to_json(bars_from_json(*value));
  return 0;
}
