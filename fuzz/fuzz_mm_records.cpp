// The stored money-management records: the settings record and the managed
// positions' store. What the store writes back from what it read reads as
// the same entries.
#include "fuzz_support.h"
#include "trading/money/mm_position_state.h"
#include "trading/money/mm_settings.h"

VANTREL_FUZZ_TARGET(fuzz_mm_records) {
  using namespace vantrel;
  const std::string_view text = fuzz::text_of(data, size);
  fuzz::check(money_management_payload_from_text(text).is_object());
  const Json entries = mm_position_store_entries_from_text(text);
  fuzz::check(entries.is_object());
  fuzz::check(mm_position_store_entries_from_text(mm_position_store_text(entries)) == entries);
  return 0;
}
