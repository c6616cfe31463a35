#include "bootstrap/settings_standin.h"

#include "core/value_rules.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace settings_standin_cpp {
constexpr const char* kTokenKey = "general.desktop_token";
}

std::string set_desktop_token(CandleStore& store, std::string_view token) {
  const std::string clean = trim(token);
  std::string stored;
  if (!clean.empty()) {
    const ProtectedSecret secret = _protect_broker_secret(clean);
    if (!secret.blob.empty()) stored = secret.tag + ":" + secret.blob;
  }
  store.set_state(settings_standin_cpp::kTokenKey, stored);
  return clean;
}

std::string get_desktop_token(CandleStore& store) {
  const std::string value = store.get_state(settings_standin_cpp::kTokenKey);
  if (value.empty()) return {};
  for (const char* tag : {SECRET_TAG_WIN32_DPAPI, platform::PROTECTED_SECRET_TAG}) {
    const std::string prefix = std::string(tag) + ":";
    if (value.rfind(prefix, 0) == 0) return trim(_unprotect_broker_secret(value.substr(prefix.size()), tag));
  }
  const std::string bare = trim(value);
  set_desktop_token(store, bare);
  return bare;
}

}  // namespace vantrel
