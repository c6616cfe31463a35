// The cached trading-session times and their expiry in app state, as an
// older build, a settings archive or a broken write left them: the first
// byte picks the key, the rest is its stored text.
#include <memory>

#include "core/config.h"
#include "core/sessions_settings.h"
#include "fuzz_support.h"
#include "storage/sqlite_store.h"

VANTREL_FUZZ_TARGET(fuzz_sessions_settings) {
  using namespace vantrel;
  namespace ss = sessions_settings;
  fuzz::ensure_app();
  if (size == 0) return 0;
  static const std::unique_ptr<CandleStore> store = std::make_unique<CandleStore>(config::db_file());
  store->set_state(ss::KEY_SESSIONS_PAYLOAD_CACHE, "{}");
  store->set_state(ss::KEY_SESSIONS_PAYLOAD_EXP, "0");
  const char* key = (data[0] & 1) ? ss::KEY_SESSIONS_PAYLOAD_EXP : ss::KEY_SESSIONS_PAYLOAD_CACHE;
  if (!store->set_state(key, fuzz::text_of(data + 1, size - 1))) return 0;
  const std::optional<Json> payload = ss::get_cached_session_payload(*store);
  fuzz::check(!payload || payload->is_object());
  const long long expiry = ss::get_cache_expiry(*store);
  // What was read stores and reads back the same.
  if (payload && ss::set_cached_session_payload(*store, *payload, expiry)) {
    fuzz::check(ss::get_cached_session_payload(*store) == payload);
    fuzz::check(ss::get_cache_expiry(*store) == expiry);
  }
  return 0;
}
