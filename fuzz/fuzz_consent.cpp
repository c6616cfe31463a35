// Risk-statement consent receipts as an account record carries them.
#include "core/clock.h"
#include "core/json.h"
#include "fuzz_support.h"
#include "local_meta/consent.h"

VANTREL_FUZZ_TARGET(fuzz_consent) {
  using namespace vantrel;
  const auto value = parse_json(fuzz::text_of(data, size));
  if (!value) return 0;
  (void)normalize_local_meta_consent_record(*value);
  (void)bind_local_meta_consent_account_id(*value, 7);
  (void)consent_account_display(*value);
  (void)has_current_local_meta_consent(*value);
  // The same value as the receipt of a plain account.
  const Json account = {{"local_account_id", 7}, {"account_number", "1234"}, {"server", "Demo"}};
  const Json applied = apply_local_meta_consent_record(account, *value);
  (void)has_current_local_meta_consent(applied);
  return 0;
}
