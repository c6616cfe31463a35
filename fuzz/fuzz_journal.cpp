// Journal settings and entries as the store keeps them. Normalising is a
// fixed point: entries read back from what was saved are what was saved.
#include "core/journal_settings.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_journal) {
  using namespace vantrel;
  fuzz::ensure_app();
  const std::string text(fuzz::text_of(data, size));
  (void)_journal_settings_from_text(text);
  const Json entries = _journal_entries_from_text(text);
  fuzz::check(load_entries_from_mapping(entries) == entries);
  fuzz::check(_journal_entries_from_text(_journal_text(Json{{"entries", entries}})) == entries);
  return 0;
}
