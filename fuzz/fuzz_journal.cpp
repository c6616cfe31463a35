// Journal settings and entries as the store keeps them.
#include "core/journal_settings.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_journal) {
  using namespace vantrel;
  fuzz::ensure_app();
  const std::string text(fuzz::text_of(data, size));
  (void)_journal_settings_from_text(text);
  (void)_journal_entries_from_text(text);
  return 0;
}
